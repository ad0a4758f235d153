/*
 * Reads a MSG_EOC_STATUS_t through a fixed table of entries for each chassis layout. layoutOf maps
 * a port type to a layout and entriesOf maps that layout to its table; for each entry, sourceSet
 * takes one bit of FarEnd_EoC_Present or PoC_SupplyStatus, or whether a P1..P3 link byte is
 * non-zero, entryOn applies the entry's polarity to it, and entryChanged compares two readings.
 * statusEventOf and isReceiver pick the event kind a port type reports under.
 */
#include "StatusEntries.h"

#include <array>

#include "EventKinds.h"

namespace {

using S = tSource;

// Each entry starts with source, bit and onWhenSet. FarEnd bits 4..7 are on when clear and every
// other entry is on when set; FarEnd bits 3 down to 0 come before the links.
constexpr std::array kMulti16 = {
    tStatusEntry{S::FarEnd, 3, true, 1, 1, true},   tStatusEntry{S::FarEnd, 2, true, 1, 2, true},
    tStatusEntry{S::FarEnd, 1, true, 1, 3, true},   tStatusEntry{S::FarEnd, 0, true, 1, 4, true},
    tStatusEntry{S::P1Link, 0, true, 2, 1, true},   tStatusEntry{S::P2Link, 0, true, 2, 2, true},
    tStatusEntry{S::P3Link, 0, true, 2, 3, true},   tStatusEntry{S::FarEnd, 4, false, 3, 1, true},
    tStatusEntry{S::FarEnd, 5, false, 3, 2, true},  tStatusEntry{S::FarEnd, 6, false, 3, 3, true},
    tStatusEntry{S::FarEnd, 7, false, 3, 4, true},  tStatusEntry{S::Supply, 0, true, 4, 1, true},
    tStatusEntry{S::Supply, 1, true, 4, 2, true},   tStatusEntry{S::Supply, 2, true, 4, 3, true},
    tStatusEntry{S::Supply, 3, true, 4, 4, true},   tStatusEntry{S::Supply, 4, true, 4, 5, true},
    tStatusEntry{S::Supply, 5, true, 4, 6, true},   tStatusEntry{S::Supply, 6, true, 4, 7, true},
    tStatusEntry{S::Supply, 7, true, 4, 8, true},   tStatusEntry{S::Supply, 8, true, 4, 9, true},
    tStatusEntry{S::Supply, 9, true, 4, 10, true},  tStatusEntry{S::Supply, 10, true, 4, 11, true},
    tStatusEntry{S::Supply, 11, true, 4, 12, true}, tStatusEntry{S::Supply, 12, true, 4, 13, true},
    tStatusEntry{S::Supply, 13, true, 4, 14, true}, tStatusEntry{S::Supply, 14, true, 4, 15, true},
    tStatusEntry{S::Supply, 15, true, 4, 16, true},
};

// The same 27 entries as kMulti16, in the same order; only the last value differs, false for
// FarEnd bits 0, 1, 6 and 7 and for Supply bits 8..15.
constexpr std::array kMulti8 = {
    tStatusEntry{S::FarEnd, 3, true, 1, 1, true},    tStatusEntry{S::FarEnd, 2, true, 1, 2, true},
    tStatusEntry{S::FarEnd, 1, true, 1, 3, false},   tStatusEntry{S::FarEnd, 0, true, 1, 4, false},
    tStatusEntry{S::P1Link, 0, true, 2, 1, true},    tStatusEntry{S::P2Link, 0, true, 2, 2, true},
    tStatusEntry{S::P3Link, 0, true, 2, 3, true},    tStatusEntry{S::FarEnd, 4, false, 3, 1, true},
    tStatusEntry{S::FarEnd, 5, false, 3, 2, true},   tStatusEntry{S::FarEnd, 6, false, 3, 3, false},
    tStatusEntry{S::FarEnd, 7, false, 3, 4, false},  tStatusEntry{S::Supply, 0, true, 4, 1, true},
    tStatusEntry{S::Supply, 1, true, 4, 2, true},    tStatusEntry{S::Supply, 2, true, 4, 3, true},
    tStatusEntry{S::Supply, 3, true, 4, 4, true},    tStatusEntry{S::Supply, 4, true, 4, 5, true},
    tStatusEntry{S::Supply, 5, true, 4, 6, true},    tStatusEntry{S::Supply, 6, true, 4, 7, true},
    tStatusEntry{S::Supply, 7, true, 4, 8, true},    tStatusEntry{S::Supply, 8, true, 4, 9, false},
    tStatusEntry{S::Supply, 9, true, 4, 10, false},  tStatusEntry{S::Supply, 10, true, 4, 11, false},
    tStatusEntry{S::Supply, 11, true, 4, 12, false}, tStatusEntry{S::Supply, 12, true, 4, 13, false},
    tStatusEntry{S::Supply, 13, true, 4, 14, false}, tStatusEntry{S::Supply, 14, true, 4, 15, false},
    tStatusEntry{S::Supply, 15, true, 4, 16, false},
};

// Twenty entries with the links first; there is no P3Link and no inverted entry, and Supply stops
// at bit 9.
constexpr std::array kMulti10 = {
    tStatusEntry{S::P1Link, 0, true, 2, 1, true},  tStatusEntry{S::P2Link, 0, true, 2, 2, true},
    tStatusEntry{S::FarEnd, 0, true, 1, 5, true},  tStatusEntry{S::FarEnd, 1, true, 1, 6, true},
    tStatusEntry{S::FarEnd, 2, true, 1, 7, true},  tStatusEntry{S::FarEnd, 3, true, 1, 8, true},
    tStatusEntry{S::FarEnd, 4, true, 1, 9, true},  tStatusEntry{S::FarEnd, 5, true, 1, 10, true},
    tStatusEntry{S::FarEnd, 6, true, 1, 11, true}, tStatusEntry{S::FarEnd, 7, true, 1, 12, true},
    tStatusEntry{S::Supply, 0, true, 4, 1, true},  tStatusEntry{S::Supply, 1, true, 4, 2, true},
    tStatusEntry{S::Supply, 2, true, 4, 3, true},  tStatusEntry{S::Supply, 3, true, 4, 4, true},
    tStatusEntry{S::Supply, 4, true, 4, 5, true},  tStatusEntry{S::Supply, 5, true, 4, 6, true},
    tStatusEntry{S::Supply, 6, true, 4, 7, true},  tStatusEntry{S::Supply, 7, true, 4, 8, true},
    tStatusEntry{S::Supply, 8, true, 4, 9, true},  tStatusEntry{S::Supply, 9, true, 4, 10, true},
};

// Eight entries; FarEnd bit 4 is the only one read as on when clear.
constexpr std::array kFour = {
    tStatusEntry{S::FarEnd, 3, true, 1, 0, true}, tStatusEntry{S::P1Link, 0, true, 5, 0, true},
    tStatusEntry{S::P2Link, 0, true, 5, 1, true}, tStatusEntry{S::FarEnd, 4, false, 3, 0, true},
    tStatusEntry{S::Supply, 0, true, 4, 1, true}, tStatusEntry{S::Supply, 1, true, 4, 2, true},
    tStatusEntry{S::Supply, 2, true, 4, 3, true}, tStatusEntry{S::Supply, 3, true, 4, 4, true},
};

// Supply bits only, in the order 11, 0..3, 9, 8, 10, 12..15, with bits 4..7 absent; bit 8 is on
// when clear. These are exactly the k values that videoText words.
constexpr std::array kVideo = {
    tStatusEntry{S::Supply, 11, true, 1, 11, true}, tStatusEntry{S::Supply, 0, true, 1, 0, true},
    tStatusEntry{S::Supply, 1, true, 1, 1, true},   tStatusEntry{S::Supply, 2, true, 1, 2, true},
    tStatusEntry{S::Supply, 3, true, 1, 3, true},   tStatusEntry{S::Supply, 9, true, 1, 9, true},
    tStatusEntry{S::Supply, 8, false, 1, 8, true},  tStatusEntry{S::Supply, 10, true, 1, 10, true},
    tStatusEntry{S::Supply, 12, true, 1, 12, true}, tStatusEntry{S::Supply, 13, true, 1, 13, true},
    tStatusEntry{S::Supply, 14, true, 1, 14, true}, tStatusEntry{S::Supply, 15, true, 1, 15, true},
};

// Only reached for the link sources, since sourceSet handles FarEnd and Supply itself; any other
// source reads 0.
uint8_t linkByte(const MSG_EOC_STATUS_t& s, tSource src) {
  switch (src) {
    case S::P1Link:
      return s.P1.link;
    case S::P2Link:
      return s.P2.link;
    case S::P3Link:
      return s.P3.link;
    default:
      return 0;
  }
}

}  // namespace

// Types 2 and 5 are Multi8, 3 and 6 Four, 7 Video and 8 Multi10; every other value, negative ones
// included, falls to Multi16.
tLayout layoutOf(int porttype) {
  switch (porttype) {
    case 2:
    case 5:
      return tLayout::Multi8;
    case 3:
    case 6:
      return tLayout::Four;
    case 7:
      return tLayout::Video;
    case 8:
      return tLayout::Multi10;
    default:
      return tLayout::Multi16;
  }
}

// The spans point into namespace-scope constexpr arrays, so they stay valid for the whole program.
std::span<const tStatusEntry> entriesOf(tLayout layout) {
  switch (layout) {
    case tLayout::Multi8:
      return kMulti8;
    case tLayout::Multi10:
      return kMulti10;
    case tLayout::Four:
      return kFour;
    case tLayout::Video:
      return kVideo;
    default:
      return kMulti16;
  }
}

uint8_t statusEventOf(int porttype) {
  // Type 7 yields entvec, receiver types 4, 5, 6 and 8 yield entEou, and every other type yields
  // entEoc.
  if (porttype == 7) return entvec;
  return isReceiver(porttype) ? entEou : entEoc;
}

bool isReceiver(int porttype) {
  return porttype == 4 || porttype == 5 || porttype == 6 || porttype == 8;
}

bool sourceSet(const MSG_EOC_STATUS_t& status, const tStatusEntry& e) {
  switch (e.source) {
    case S::FarEnd:
      // For example, a PoC_SupplyStatus of 0x0005 has bits 0 and 2 set, so the Supply entries for
      // bits 0 and 2 read set and the entry for bit 1 reads clear.
      return ((status.FarEnd_EoC_Present >> e.bit) & 1u) != 0;
    case S::Supply:
      return ((status.PoC_SupplyStatus >> e.bit) & 1u) != 0;
    default:
      return linkByte(status, e.source) != 0;
  }
}

bool entryOn(const MSG_EOC_STATUS_t& status, const tStatusEntry& e) {
  // With onWhenSet false the reading is inverted: FarEnd bit 4 clear gives on.
  return sourceSet(status, e) == e.onWhenSet;
}

// Polarity plays no part here: inverting both readings leaves the comparison unchanged.
bool entryChanged(const MSG_EOC_STATUS_t& before, const MSG_EOC_STATUS_t& after, const tStatusEntry& e) {
  // A link byte that changes between two non-zero values is still "up": treating it as a
  // change would report a restored signal and take a fault off the count without cause.
  return sourceSet(before, e) != sourceSet(after, e);
}
