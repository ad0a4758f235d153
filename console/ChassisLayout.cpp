/*
 * Maps each chassis layout to its table of lamp positions and each port type to a chassis picture
 * file. lampsOf returns a span over one of four constexpr tables, so callers read static data they
 * never own. Each table must hold exactly one entry per status entry of that layout, in the same
 * order, or lamps light for the wrong entry.
 */
#include "ChassisLayout.h"

#include <array>

namespace {

// Twenty-seven entries, all single lamps; it also serves every layout not named in lampsOf.
constexpr std::array kMulti = {
    tEntryLamp{26, 0, 0}, tEntryLamp{25, 0, 0}, tEntryLamp{27, 0, 0}, tEntryLamp{28, 0, 0},
    tEntryLamp{22, 0, 0}, tEntryLamp{21, 0, 0}, tEntryLamp{23, 0, 0}, tEntryLamp{18, 0, 0},
    tEntryLamp{17, 0, 0}, tEntryLamp{19, 0, 0}, tEntryLamp{20, 0, 0}, tEntryLamp{14, 0, 0},
    tEntryLamp{13, 0, 0}, tEntryLamp{15, 0, 0}, tEntryLamp{16, 0, 0}, tEntryLamp{10, 0, 0},
    tEntryLamp{9, 0, 0},  tEntryLamp{11, 0, 0}, tEntryLamp{12, 0, 0}, tEntryLamp{6, 0, 0},
    tEntryLamp{5, 0, 0},  tEntryLamp{7, 0, 0},  tEntryLamp{8, 0, 0},  tEntryLamp{1, 0, 0},
    tEntryLamp{2, 0, 0},  tEntryLamp{3, 0, 0},  tEntryLamp{4, 0, 0},
};

// Twenty entries, all single lamps.
constexpr std::array kMulti10 = {
    tEntryLamp{14, 0, 0}, tEntryLamp{13, 0, 0}, tEntryLamp{26, 0, 0}, tEntryLamp{25, 0, 0},
    tEntryLamp{27, 0, 0}, tEntryLamp{28, 0, 0}, tEntryLamp{22, 0, 0}, tEntryLamp{21, 0, 0},
    tEntryLamp{23, 0, 0}, tEntryLamp{24, 0, 0}, tEntryLamp{10, 0, 0}, tEntryLamp{9, 0, 0},
    tEntryLamp{11, 0, 0}, tEntryLamp{12, 0, 0}, tEntryLamp{6, 0, 0},  tEntryLamp{5, 0, 0},
    tEntryLamp{7, 0, 0},  tEntryLamp{8, 0, 0},  tEntryLamp{1, 0, 0},  tEntryLamp{2, 0, 0},
};

// The third entry lights two lamps, 30 and 38, for one status entry.
constexpr std::array kFour = {
    tEntryLamp{33, 0, 0}, tEntryLamp{58, 0, 0}, tEntryLamp{30, 38, 0}, tEntryLamp{34, 0, 0},
    tEntryLamp{31, 0, 0}, tEntryLamp{36, 0, 0}, tEntryLamp{32, 0, 0},  tEntryLamp{35, 0, 0},
};

// The first eight entries are lamps; the last four draw link pictures 5, 3, 2 and 1 instead and
// have lamp 0.
constexpr std::array kVideo = {
    tEntryLamp{30, 0, 0}, tEntryLamp{31, 0, 0}, tEntryLamp{36, 0, 0}, tEntryLamp{32, 0, 0},
    tEntryLamp{35, 0, 0}, tEntryLamp{33, 0, 0}, tEntryLamp{34, 0, 0}, tEntryLamp{37, 0, 0},
    tEntryLamp{0, 0, 5},  tEntryLamp{0, 0, 3},  tEntryLamp{0, 0, 2},  tEntryLamp{0, 0, 1},
};

}  // namespace

std::span<const tEntryLamp> lampsOf(tLayout layout) {
  switch (layout) {
    case tLayout::Multi10:
      return kMulti10;
    case tLayout::Four:
      return kFour;
    case tLayout::Video:
      return kVideo;
    default:
      return kMulti;  // the eight-port chassis draws the sixteen-port panel with lamps hidden
  }
}

// Any port type not listed, such as 1 or an unknown value, gets the EOC16 picture; the paths are
// relative, so they resolve against the working directory.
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
