#pragma once
// Composition of the event list's rows, kept free of widgets so that every
// wording can be checked on its own.
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>

// The description column of an event; none when the kind and numbers have no wording.
// `a` is the card number or signal group, `k` the sub-index or PoC port, `flag`
// non-zero when the signal is present, `value` the reading of a power event.
std::optional<QString> eventDescription(uint8_t event, int a, int k, uint16_t flag, double value);

// The colour key kept with a row: the event kind, except for the link events
// (entEoc, entEou, entvec), which are 2 with signal and 1 without.
int eventColourKey(uint8_t event, uint16_t flag);

// Background of a row by colour key: 0xRRGGBB, or none for the list's normal background.
std::optional<uint32_t> eventBackground(int colourKey);

// "yyyy-MM-dd hh:mm:ss" in local time.
QString eventTimeText(const QDateTime& when);
