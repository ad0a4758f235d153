/*
 * Keeps the simulated chassis, answers the client's frames for them and turns events into pushed
 * frames. fchassis owns each chassis, and fbyid, a table of raw pointers indexed by id, is kept in
 * step by addChassis and onDelete. Every push goes through pushFrame, which records the chassis
 * id; the caller then reports through pushesDelivered whether those frames arrived, and resync
 * later pushes the current state of each chassis whose push was lost.
 */
#include "tSimFleet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "AddressText.h"
#include "ByteIO.h"
#include "Commands.h"
#include "FixedText.h"

namespace {
// Addresses 192.168.1.1 onwards, 250 chassis per /24 so that .254 stays the gateway.
Octets4 defaultIp(size_t index) {
  const uint32_t net = (192u << 8 | 168u) * 256u + 1u + static_cast<uint32_t>(index / 250);
  return {static_cast<uint8_t>(net >> 16), static_cast<uint8_t>(net >> 8), static_cast<uint8_t>(net),
          static_cast<uint8_t>(1 + index % 250)};
}

std::string defaultName(int porttype, uint16_t id) {
  char seq[8];
  // Ids below 10 get a leading zero: type 1 with id 3 gives "EOC16-03", while id 123 gives
  // "EOC16-123".
  std::snprintf(seq, sizeof seq, "%02u", static_cast<unsigned>(id));
  return std::string(simModelOf(porttype)) + "-" + seq;
}

// Dotted text to octets; text that is no IPv4 address gives 0.0.0.0.
Octets4 octetsOf(std::string_view text) {
  if (!isDottedIPv4(text)) return {0, 0, 0, 0};
  std::array<int, 4> n{};
  textToAddr(text, n);
  return {static_cast<uint8_t>(n[0]), static_cast<uint8_t>(n[1]), static_cast<uint8_t>(n[2]),
          static_cast<uint8_t>(n[3])};
}

std::string label(const tSimChassis& c) {
  return "chassis " + std::to_string(c.id()) + " (" + c.name() + ")";
}
}  // namespace

tSimFleet::tSimFleet(int devices, uint32_t seed, Log log)
    : flog(std::move(log)), frng(seed), fbyid(65536, nullptr), fisUndelivered(65536, 0) {
  devices = std::clamp(devices, 0, 65535);
  fchassis.reserve(static_cast<size_t>(devices));
  for (int i = 0; i < devices; ++i) {
    // Types cycle 1..8, and fnextType continues the cycle for chassis added later: 10 devices make
    // types 1..8, 1, 2 and leave 3 next.
    const int type = i % 8 + 1;
    const auto id = static_cast<uint16_t>(i + 1);
    addChassis(id, type, defaultName(type, id), defaultIp(static_cast<size_t>(i)));
  }
  fnextType = devices % 8 + 1;
}

void tSimFleet::addChassis(uint16_t id, int porttype, std::string name, Octets4 ip) {
  // Holding each chassis through unique_ptr keeps its address fixed, so fbyid pointers survive
  // vector growth and the erase of others.
  fchassis.push_back(std::make_unique<tSimChassis>(id, porttype, std::move(name), ip, frng));
  fbyid[id] = fchassis.back().get();
}

const tSimChassis* tSimFleet::find(uint16_t id) const {
  return fbyid[id];
}
tSimChassis* tSimFleet::findMutable(uint16_t id) {
  return fbyid[id];
}

std::vector<uint16_t> tSimFleet::ids() const {
  std::vector<uint16_t> out;
  out.reserve(fchassis.size());
  for (const auto& c : fchassis) out.push_back(c->id());
  return out;
}

void tSimFleet::log(const std::string& line) const {
  if (flog) flog(line);
}

void tSimFleet::answer(const tFrame& frame, tSimOut& out) {
  switch (frame.cmdtype) {
    case CMD_HELLO:
      out.push(CMD_HELLO, {}, 0);
      return;
    case CMD_RES_LIST:
      sendList(out);
      return;
    case CMD_DEV_ADD:
      onAdd(frame.payload, out);
      return;
    default:
      break;
  }
  // Every other command names its chassis in the trailer; an unknown id gets no answer.
  tSimChassis* c = findMutable(frame.trailer);
  if (c == nullptr) {
    if (fverbose)
      log("ignored command " + std::to_string(frame.cmdtype) + " for unknown chassis " +
          std::to_string(frame.trailer));
    return;
  }
  // List operations reach the server's own records even while the chassis is unreachable.
  if (frame.cmdtype == CMD_DEV_DEL) return onDelete(c->id());
  if (frame.cmdtype == CMD_DEV_EDIT) return onEdit(*c, frame.payload);
  if (c->lost()) return;  // an unreachable chassis answers nothing

  switch (frame.cmdtype) {
    case CMD_EOC_STATUS:
      out.push(CMD_EOC_STATUS, c->nextStatus().bytes(), c->id());
      if (fverbose) log(label(*c) + ": status answered");
      break;
    case CMD_NET_QUERY:
      out.push(CMD_NET_QUERY, c->netinfo().bytes(), c->id());
      if (fverbose) log(label(*c) + ": network settings answered");
      break;
    case CMD_POC_CURRENT_VOLTAGE:
      out.push(CMD_POC_CURRENT_VOLTAGE, c->readings().bytes(), c->id());
      if (fverbose) log(label(*c) + ": PoC readings answered");
      break;
    case CMD_NET_SET:
      onNetSet(*c, frame.payload, out);
      break;
    case CMD_POC_SET:
      onPocSet(*c, frame.payload, out);
      break;
    default:
      break;  // the server's own reports, or codes it does not know
  }
}

// The do-while sends one frame with count 0 even for an empty fleet. Each payload is a 2-byte
// count followed by that many Box_Info_t records; with 2*kListChunk+1 chassis three frames go out,
// the last holding one.
void tSimFleet::sendList(tSimOut& out) {
  const size_t n = fchassis.size();
  size_t frames = 0;
  size_t i = 0;
  do {
    const size_t count = std::min(kListChunk, n - i);
    std::vector<uint8_t> payload(2 + count * Box_Info_t::size);
    wr16(payload, 0, static_cast<uint16_t>(count));
    for (size_t k = 0; k < count; ++k) {
      fchassis[i + k]->info().encode(std::span(payload).subspan(2 + k * Box_Info_t::size));
    }
    out.push(CMD_RES_LIST, payload, 0);
    ++frames;
    i += count;
  } while (i < n);
  log("device list: " + std::to_string(n) + " chassis in " + std::to_string(frames) + " frame(s)");
}

void tSimFleet::onNetSet(tSimChassis& c, std::span<const uint8_t> payload, tSimOut& out) {
  auto set = NetCard_InfoQuery_t::parseSet(payload);
  if (!set) return log(label(c) + ": network settings ignored (short payload)");
  c.applyNetSet(*set);
  out.push(CMD_NET_SET, {}, c.id());
  log(label(c) + ": network settings set to " + addrToText(set->IpAddr) + " mask " +
      addrToText(set->SubMask) + " gateway " + addrToText(set->GatewayAddr) + " port " +
      std::to_string(set->PortNum));
}

void tSimFleet::onPocSet(tSimChassis& c, std::span<const uint8_t> payload, tSimOut& out) {
  auto set = PoC_Set_t::parse(payload);
  if (!set) return log(label(c) + ": PoC switch order ignored (short payload)");
  // The status is copied before the switch so a push happens only on a real change; switching on
  // ports that are already on is acknowledged without one.
  const MSG_EOC_STATUS_t before = c.status();
  c.setConfig(set->config);
  out.push(CMD_POC_SET, {}, c.id());
  char word[8];
  std::snprintf(word, sizeof word, "%04X", set->config);
  log(label(c) + ": PoC ports switched to " + word);
  if (!(before == c.status())) pushStatus(c, out);
}

void tSimFleet::onAdd(std::span<const uint8_t> payload, tSimOut& out) {
  auto ident = Box_Ident_t::parse(payload);
  if (!ident) return log("add ignored (short payload)");
  auto id = freeId();
  // freeId hands out the lowest unused id, so ids of removed chassis are reused.
  if (!id) return log("add of " + ident->fname + " refused: every id is taken");
  const int type = fnextType;
  fnextType = fnextType % 8 + 1;
  addChassis(*id, type, cutToBytes(ident->fname, Box_Info_t::nameWidth), octetsOf(ident->ip));
  Box_AddAck_t ack{ident->ip, cutToBytes(ident->fname, Box_AddAck_t::nameWidth), *id};
  out.push(CMD_DEV_ADD, ack.bytes(), 0);
  log(label(*fbyid[*id]) + " added at " + ident->ip + " as " + std::string(simModelOf(type)));
}

void tSimFleet::onEdit(tSimChassis& c, std::span<const uint8_t> payload) {
  auto ident = Box_Ident_t::parse(payload);
  if (!ident) return log(label(c) + ": edit ignored (short payload)");
  const std::string old = label(c);
  c.setName(cutToBytes(ident->fname, Box_Info_t::nameWidth));
  // A non-IPv4 address leaves the old one in place; an edit sends no reply frame.
  if (isDottedIPv4(ident->ip)) c.setIp(octetsOf(ident->ip));
  log(old + " edited: name " + c.name() + ", address " + addrToText(c.ip()));
}

void tSimFleet::onDelete(uint16_t id) {
  auto it = std::find_if(fchassis.begin(), fchassis.end(), [id](const auto& c) { return c->id() == id; });
  if (it == fchassis.end()) return;
  log(label(**it) + " removed");
  // The table entry is cleared before the erase so it never points at a freed chassis; ids still
  // queued for resync are skipped there because the lookup returns null.
  fbyid[id] = nullptr;
  fchassis.erase(it);
}

std::optional<uint16_t> tSimFleet::freeId() const {
  for (uint32_t id = 1; id <= 65535; ++id) {
    if (fbyid[id] == nullptr) return static_cast<uint16_t>(id);
  }
  return std::nullopt;
}

void tSimFleet::pushFrame(uint16_t cmd, std::span<const uint8_t> payload, uint16_t id, tSimOut& out) {
  out.push(cmd, payload, id);
  fpushed.push_back(id);
}

void tSimFleet::pushStatus(tSimChassis& c, tSimOut& out) {
  if (c.lost()) return;  // it is pushed as a whole when the chassis comes back
  pushFrame(CMD_EOC_STATUS, c.status().bytes(), c.id(), out);
}

void tSimFleet::apply(const tSimEvent& ev, tSimOut& out) {
  if (ev.kind == tSimEventKind::Silent) return;
  tSimChassis* c = findMutable(ev.id);
  if (c == nullptr) return log("ignored \"" + ev.text() + "\": no chassis " + std::to_string(ev.id));
  // PoC ports are parsed as 1..16, so a smaller chassis rejects the higher ones here, e.g. port 6
  // on a four-port chassis.
  if ((ev.kind == tSimEventKind::Trip || ev.kind == tSimEventKind::Untrip ||
       ev.kind == tSimEventKind::Reading) &&
      ev.port > c->pocports()) {
    return log("ignored \"" + ev.text() + "\": " + label(*c) + " has " + std::to_string(c->pocports()) +
               " PoC ports");
  }
  switch (ev.kind) {
    case tSimEventKind::LoseLink:
    case tSimEventKind::RestoreLink: {
      const bool up = ev.kind == tSimEventKind::RestoreLink;
      // A link already in the wanted state logs and pushes nothing; the trip case below follows
      // the same rule.
      if (!c->setLink(ev.port, up)) return;
      log(label(*c) + ": " + std::string(simLinkPortName(ev.port)) + (up ? " link up" : " link down"));
      pushStatus(*c, out);
      break;
    }
    case tSimEventKind::Trip:
    case tSimEventKind::Untrip: {
      const bool trip = ev.kind == tSimEventKind::Trip;
      if (!c->setTripped(ev.port, trip)) return;
      log(label(*c) + ": PoC port " + std::to_string(ev.port) + (trip ? " tripped" : " reset"));
      pushStatus(*c, out);
      break;
    }
    case tSimEventKind::Lost:
      if (c->lost()) return;
      c->setLost(true);
      log(label(*c) + " lost");
      pushFrame(CMD_DEV_LOST, {}, c->id(), out);
      break;
    case tSimEventKind::Back: {
      if (!c->lost()) return;
      c->setLost(false);
      log(label(*c) + " back");
      // The status first: to a client that saw the chassis lost it is the return itself
      // (the identity that follows is taken as a first contact and logs nothing).
      pushStatus(*c, out);
      // The identity frame carries the Box_Info_t record followed directly by the status block.
      std::vector<uint8_t> payload(Box_Info_t::size + MSG_EOC_STATUS_t::size);
      c->info().encode(payload);
      c->status().encode(std::span(payload).subspan(Box_Info_t::size));
      pushFrame(CMD_DEV_INFO, payload, c->id(), out);
      break;
    }
    case tSimEventKind::Reading:
      // Normal releases both forced values, while current or voltage replaces only its own, so a
      // forced voltage survives a forced current.
      if (ev.quantity == tSimQuantity::Normal) {
        c->forceReading(ev.port, true, std::nullopt);
        c->forceReading(ev.port, false, std::nullopt);
      } else {
        c->forceReading(ev.port, ev.quantity == tSimQuantity::Current, ev.value);
      }
      log(label(*c) + ": " + ev.text());
      break;
    case tSimEventKind::Card:
      if (c->lost()) return;
      pushFrame(
          CMD_CARD_PRESENT,
          [&] {
            std::vector<uint8_t> b(ServiceCard_Present_t::size);
            c->present().encode(b);
            return b;
          }(),
          c->id(), out);
      log(label(*c) + ": card presence pushed");
      break;
    case tSimEventKind::Name:
      c->setName(ev.name);
      log(label(*c) + ": renamed");
      break;
    case tSimEventKind::Silent:
      break;
  }
}

void tSimFleet::drift() {
  for (auto& c : fchassis) c->drift(frng);
}

// The cursor fstormNext persists across calls, so successive storms move round the fleet; each
// call visits a chassis at most once and skips lost ones, so count 3 on a fleet of 4 with 2 lost
// flips only 2.
void tSimFleet::storm(int count, tSimOut& out) {
  if (fchassis.empty()) return;
  int flipped = 0;
  for (size_t tried = 0; flipped < count && tried < fchassis.size(); ++tried) {
    tSimChassis& c = *fchassis[fstormNext++ % fchassis.size()];
    if (c.lost()) continue;
    c.setLink(0, c.status().P1.link == 0);
    pushStatus(c, out);
    ++flipped;
  }
  log("storm: " + std::to_string(flipped) + " chassis flipped P1");
}

void tSimFleet::cardTick(tSimOut& out) {
  // Pushes card presence for the first reachable chassis at or after the cursor, then stops; the
  // cursor ends just past it, and a fleet with every chassis lost pushes nothing.
  for (size_t tried = 0; tried < fchassis.size(); ++tried) {
    tSimChassis& c = *fchassis[fcardNext++ % fchassis.size()];
    if (c.lost()) continue;
    tSimEvent ev;
    ev.kind = tSimEventKind::Card;
    ev.id = c.id();
    return apply(ev, out);
  }
}

std::optional<tSimFault> tSimFleet::randomFault() {
  if (fchassis.empty()) return std::nullopt;
  std::uniform_int_distribution<size_t> pick(0, fchassis.size() - 1);
  const tSimChassis* c = nullptr;
  // Up to 8 random draws look for a reachable chassis, so a mostly lost fleet can yield no fault
  // even when one chassis still answers.
  for (int i = 0; i < 8 && c == nullptr; ++i) {
    const tSimChassis* cand = fchassis[pick(frng)].get();
    if (!cand->lost()) c = cand;
  }
  if (c == nullptr) return std::nullopt;
  std::uniform_real_distribution<double> after(2.0, 8.0);
  tSimFault f;
  f.fault.id = f.recovery.id = c->id();
  f.recoverAfter = after(frng);
  // The four kinds are equally likely; the lost case adds 2 s, so its return comes 4 to 10 s after
  // the fault instead of 2 to 8 s.
  switch (std::uniform_int_distribution<int>(0, 3)(frng)) {
    case 0:
      f.fault.kind = tSimEventKind::LoseLink;
      f.recovery.kind = tSimEventKind::RestoreLink;
      f.fault.port = f.recovery.port = std::uniform_int_distribution<int>(0, kSimLinkPorts - 1)(frng);
      break;
    case 1:
      f.fault.kind = tSimEventKind::Trip;
      f.recovery.kind = tSimEventKind::Untrip;
      f.fault.port = f.recovery.port = std::uniform_int_distribution<int>(1, c->pocports())(frng);
      break;
    case 2:
      f.fault.kind = tSimEventKind::Lost;
      f.recovery.kind = tSimEventKind::Back;
      f.recoverAfter += 2.0;  // long enough for the client to notice
      break;
    default: {
      f.fault.kind = f.recovery.kind = tSimEventKind::Reading;
      f.fault.port = f.recovery.port = std::uniform_int_distribution<int>(1, c->pocports())(frng);
      f.fault.quantity = tSimQuantity::Current;
      // The forced current is 2.5 times nominal, rounded: a port with nominal 320 mA reads 800.
      f.fault.value = std::round(c->nominalCurrent(f.fault.port) * 2.5);
      f.recovery.quantity = tSimQuantity::Normal;
      break;
    }
  }
  return f;
}

// On failure each recorded id joins fundelivered once, the fisUndelivered flags keeping repeats
// out; on success the record is simply dropped.
void tSimFleet::pushesDelivered(bool delivered) {
  if (!delivered) {
    for (uint16_t id : fpushed) {
      if (!fisUndelivered[id]) {
        fisUndelivered[id] = 1;
        fundelivered.push_back(id);
      }
    }
  }
  fpushed.clear();
}

void tSimFleet::resync(tSimOut& out) {
  if (fundelivered.empty()) return;
  size_t n = 0;
  // The list is emptied before pushing, so the pushes made here are recorded afresh and a failed
  // resync queues them again. Current state is sent, not the lost frames: a lost chassis gets
  // DEV_LOST, others their status; removed chassis are skipped and not counted.
  for (uint16_t id : std::exchange(fundelivered, {})) {
    fisUndelivered[id] = 0;
    tSimChassis* c = findMutable(id);
    if (c == nullptr) continue;
    if (c->lost()) {
      pushFrame(CMD_DEV_LOST, {}, id, out);
    } else {
      pushStatus(*c, out);
    }
    ++n;
  }
  log("resync: state of " + std::to_string(n) + " chassis pushed again");
}
