#pragma once
// Whether a chassis matches a filter text as the operator types it: its name or
// its address contains the text, in any letter case; an empty text matches
// every chassis. The device tree's filter and the maintenance windows' choice of
// chassis use the same rule, so a text picks the chassis the tree shows for it.
#include <QString>

bool deviceMatches(const QString& name, const QString& address, const QString& text);
