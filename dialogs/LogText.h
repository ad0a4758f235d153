#pragma once
// How a stored event reads on screen: its description text and its row colour.
// Pure functions, shared by the log viewer and its export.
#include <QColor>
#include <QString>
#include <optional>

#include "MemoryRecords.h"

// The description of an event row; empty for kinds and combinations that have none.
QString logDescription(const tsyslog& log);
// The colour key of a row: the kind, except that kinds 17, 18 and 21 key on the signal level (1 lost, 2
// present).
int logColourKey(const tsyslog& log);
// Row background for a colour key; none means the list's normal background.
std::optional<QColor> logBackground(int key);
// "yyyy-MM-dd hh:mm:ss".
QString logTimeText(const tsyslog& log);
