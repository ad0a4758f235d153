#include "ChassisLayout.h"

#include <array>

#include "EventKinds.h"

namespace {

using S = tSource;

constexpr std::array kMulti = {
    tStatusEntry{S::FarEnd, 3, true, 26, 0, 0, 1, 1},  tStatusEntry{S::FarEnd, 2, true, 25, 0, 0, 1, 2},
    tStatusEntry{S::FarEnd, 1, true, 27, 0, 0, 1, 3},  tStatusEntry{S::FarEnd, 0, true, 28, 0, 0, 1, 4},
    tStatusEntry{S::P1Link, 0, true, 22, 0, 0, 2, 1},  tStatusEntry{S::P2Link, 0, true, 21, 0, 0, 2, 2},
    tStatusEntry{S::P3Link, 0, true, 23, 0, 0, 2, 3},  tStatusEntry{S::FarEnd, 4, false, 18, 0, 0, 3, 1},
    tStatusEntry{S::FarEnd, 5, false, 17, 0, 0, 3, 2}, tStatusEntry{S::FarEnd, 6, false, 19, 0, 0, 3, 3},
    tStatusEntry{S::FarEnd, 7, false, 20, 0, 0, 3, 4}, tStatusEntry{S::Supply, 0, true, 14, 0, 0, 4, 1},
    tStatusEntry{S::Supply, 1, true, 13, 0, 0, 4, 2},  tStatusEntry{S::Supply, 2, true, 15, 0, 0, 4, 3},
    tStatusEntry{S::Supply, 3, true, 16, 0, 0, 4, 4},  tStatusEntry{S::Supply, 4, true, 10, 0, 0, 4, 5},
    tStatusEntry{S::Supply, 5, true, 9, 0, 0, 4, 6},   tStatusEntry{S::Supply, 6, true, 11, 0, 0, 4, 7},
    tStatusEntry{S::Supply, 7, true, 12, 0, 0, 4, 8},  tStatusEntry{S::Supply, 8, true, 6, 0, 0, 4, 9},
    tStatusEntry{S::Supply, 9, true, 5, 0, 0, 4, 10},  tStatusEntry{S::Supply, 10, true, 7, 0, 0, 4, 11},
    tStatusEntry{S::Supply, 11, true, 8, 0, 0, 4, 12}, tStatusEntry{S::Supply, 12, true, 1, 0, 0, 4, 13},
    tStatusEntry{S::Supply, 13, true, 2, 0, 0, 4, 14}, tStatusEntry{S::Supply, 14, true, 3, 0, 0, 4, 15},
    tStatusEntry{S::Supply, 15, true, 4, 0, 0, 4, 16},
};

constexpr std::array kMulti10 = {
    tStatusEntry{S::P1Link, 0, true, 14, 0, 0, 2, 1},  tStatusEntry{S::P2Link, 0, true, 13, 0, 0, 2, 2},
    tStatusEntry{S::FarEnd, 0, true, 26, 0, 0, 1, 5},  tStatusEntry{S::FarEnd, 1, true, 25, 0, 0, 1, 6},
    tStatusEntry{S::FarEnd, 2, true, 27, 0, 0, 1, 7},  tStatusEntry{S::FarEnd, 3, true, 28, 0, 0, 1, 8},
    tStatusEntry{S::FarEnd, 4, true, 22, 0, 0, 1, 9},  tStatusEntry{S::FarEnd, 5, true, 21, 0, 0, 1, 10},
    tStatusEntry{S::FarEnd, 6, true, 23, 0, 0, 1, 11}, tStatusEntry{S::FarEnd, 7, true, 24, 0, 0, 1, 12},
    tStatusEntry{S::Supply, 0, true, 10, 0, 0, 4, 1},  tStatusEntry{S::Supply, 1, true, 9, 0, 0, 4, 2},
    tStatusEntry{S::Supply, 2, true, 11, 0, 0, 4, 3},  tStatusEntry{S::Supply, 3, true, 12, 0, 0, 4, 4},
    tStatusEntry{S::Supply, 4, true, 6, 0, 0, 4, 5},   tStatusEntry{S::Supply, 5, true, 5, 0, 0, 4, 6},
    tStatusEntry{S::Supply, 6, true, 7, 0, 0, 4, 7},   tStatusEntry{S::Supply, 7, true, 8, 0, 0, 4, 8},
    tStatusEntry{S::Supply, 8, true, 1, 0, 0, 4, 9},   tStatusEntry{S::Supply, 9, true, 2, 0, 0, 4, 10},
};

constexpr std::array kFour = {
    tStatusEntry{S::FarEnd, 3, true, 33, 0, 0, 1, 0},  tStatusEntry{S::P1Link, 0, true, 58, 0, 0, 5, 0},
    tStatusEntry{S::P2Link, 0, true, 30, 38, 0, 5, 1}, tStatusEntry{S::FarEnd, 4, false, 34, 0, 0, 3, 0},
    tStatusEntry{S::Supply, 0, true, 31, 0, 0, 4, 1},  tStatusEntry{S::Supply, 1, true, 36, 0, 0, 4, 2},
    tStatusEntry{S::Supply, 2, true, 32, 0, 0, 4, 3},  tStatusEntry{S::Supply, 3, true, 35, 0, 0, 4, 4},
};

constexpr std::array kVideo = {
    tStatusEntry{S::Supply, 11, true, 30, 0, 0, 1, 11}, tStatusEntry{S::Supply, 0, true, 31, 0, 0, 1, 0},
    tStatusEntry{S::Supply, 1, true, 36, 0, 0, 1, 1},   tStatusEntry{S::Supply, 2, true, 32, 0, 0, 1, 2},
    tStatusEntry{S::Supply, 3, true, 35, 0, 0, 1, 3},   tStatusEntry{S::Supply, 9, true, 33, 0, 0, 1, 9},
    tStatusEntry{S::Supply, 8, false, 34, 0, 0, 1, 8},  tStatusEntry{S::Supply, 10, true, 37, 0, 0, 1, 10},
    tStatusEntry{S::Supply, 12, true, 0, 0, 5, 1, 12},  tStatusEntry{S::Supply, 13, true, 0, 0, 3, 1, 13},
    tStatusEntry{S::Supply, 14, true, 0, 0, 2, 1, 14},  tStatusEntry{S::Supply, 15, true, 0, 0, 1, 1, 15},
};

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

std::span<const tStatusEntry> entriesOf(tLayout layout) {
  switch (layout) {
    case tLayout::Multi10:
      return kMulti10;
    case tLayout::Four:
      return kFour;
    case tLayout::Video:
      return kVideo;
    default:
      return kMulti;
  }
}

uint8_t statusEventOf(int porttype) {
  if (porttype == 7) return entvec;
  return isReceiver(porttype) ? entEou : entEoc;
}

bool isReceiver(int porttype) {
  return porttype == 4 || porttype == 5 || porttype == 6 || porttype == 8;
}

QString pictureOf(int porttype) {
  switch (porttype) {
    case 2:
      return QStringLiteral("res/EOC8.jpg");
    case 3:
      return QStringLiteral("res/EOC4.jpg");
    case 4:
      return QStringLiteral("res/EOU16.jpg");
    case 5:
      return QStringLiteral("res/EOU8.jpg");
    case 6:
      return QStringLiteral("res/EOU4.jpg");
    case 7:
      return QStringLiteral("res/VEC4.jpg");
    case 8:
      return QStringLiteral("res/EOU10.jpg");
    default:
      return QStringLiteral("res/EOC16.jpg");
  }
}

bool sourceSet(const MSG_EOC_STATUS_t& status, const tStatusEntry& e) {
  switch (e.source) {
    case S::FarEnd:
      return ((status.FarEnd_EoC_Present >> e.bit) & 1u) != 0;
    case S::Supply:
      return ((status.PoC_SupplyStatus >> e.bit) & 1u) != 0;
    default:
      return linkByte(status, e.source) != 0;
  }
}

bool entryOn(const MSG_EOC_STATUS_t& status, const tStatusEntry& e) {
  return sourceSet(status, e) == e.onWhenSet;
}

bool entryChanged(const MSG_EOC_STATUS_t& before, const MSG_EOC_STATUS_t& after, const tStatusEntry& e) {
  // A link byte that changes between two non-zero values is still "up": treating it as a
  // change would report a restored signal and take a fault off the count without cause.
  return sourceSet(before, e) != sourceSet(after, e);
}
