#pragma once
// Where the console draws each status entry: the lamp or link picture of every
// entry of a layout's table (StatusEntries), in the same order, and the chassis
// picture of each port type.
#include <QString>
#include <span>

#include "StatusEntries.h"

struct tEntryLamp {
  int lamp;   // AbLED number, 0 for a link picture
  int lamp2;  // a second lamp showing the same entry, 0 when none
  int image;  // link picture 1, 2, 3 or 5 (Image1...Image5), 0 for a lamp
};

// One per entry of entriesOf(layout), in its order.
std::span<const tEntryLamp> lampsOf(tLayout layout);
// Chassis picture relative to the working directory, e.g. "res/EOU16.jpg".
QString pictureOf(int porttype);
