#pragma once
// The simulated chassis behind the management server and the server's answers
// to the client's frames. Every change the client cannot learn by polling is
// pushed: the client stops polling a chassis once it has reported.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "FrameCodec.h"
#include "tSimChassis.h"
#include "tSimEvent.h"
#include "tSimOut.h"

// A random fault and the event that undoes it after `recoverAfter` seconds.
struct tSimFault {
  tSimEvent fault;
  tSimEvent recovery;
  double recoverAfter = 0;
};

class tSimFleet {
 public:
  using Log = std::function<void(const std::string&)>;
  static constexpr size_t kListChunk = 1000;  // devices per CMD_RES_LIST frame (16-bit length field)

  // `devices` chassis with ids 1..devices, port types cycling 1..8.
  tSimFleet(int devices, uint32_t seed, Log log);

  // Answers one frame from the client; replies and pushes go to `out`.
  void answer(const tFrame& frame, tSimOut& out);
  // Applies a scheduled, random or injected event and pushes what the client must learn.
  // Silent is the server's business and is ignored here.
  void apply(const tSimEvent& ev, tSimOut& out);

  void drift();                            // readings wander; nothing is pushed
  void storm(int count, tSimOut& out);     // `count` chassis flip a port each, one status push each
  void cardTick(tSimOut& out);             // pushes the card presence of the next chassis in turn
  std::optional<tSimFault> randomFault();  // a fault on a chassis that is not lost, with its undo
  // The server tells whether the pushes made since the last call reached a client (false:
  // no client, or silent); `resync` later pushes the current state of those that did not.
  void pushesDelivered(bool delivered);
  void resync(tSimOut& out);

  size_t size() const { return fchassis.size(); }
  const tSimChassis* find(uint16_t id) const;
  std::vector<uint16_t> ids() const;  // in list order
  void setVerbose(bool v) { fverbose = v; }

 private:
  tSimChassis* findMutable(uint16_t id);
  void addChassis(uint16_t id, int porttype, std::string name, Octets4 ip);
  void sendList(tSimOut& out);
  void onNetSet(tSimChassis& c, std::span<const uint8_t> payload, tSimOut& out);
  void onPocSet(tSimChassis& c, std::span<const uint8_t> payload, tSimOut& out);
  void onAdd(std::span<const uint8_t> payload, tSimOut& out);
  void onEdit(tSimChassis& c, std::span<const uint8_t> payload);
  void onDelete(uint16_t id);
  void pushStatus(tSimChassis& c, tSimOut& out);
  void pushFrame(uint16_t cmd, std::span<const uint8_t> payload, uint16_t id, tSimOut& out);
  std::optional<uint16_t> freeId() const;
  void log(const std::string& line) const;

  Log flog;
  bool fverbose = false;
  std::mt19937 frng;
  std::vector<std::unique_ptr<tSimChassis>> fchassis;  // list order
  std::vector<tSimChassis*> fbyid;                     // 65536 slots
  std::vector<uint16_t> fpushed;                       // ids pushed since pushesDelivered
  std::vector<uint16_t> fundelivered;                  // ids whose last push reached nobody
  std::vector<uint8_t> fisUndelivered;                 // 65536 flags for fundelivered
  size_t fstormNext = 0;
  size_t fcardNext = 0;
  int fnextType = 1;
};
