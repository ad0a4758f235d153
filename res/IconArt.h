#pragma once
// Small pictures of the device tree and the menus, drawn as simple vector shapes.
#include <QImage>
#include <QString>

namespace resgen {

// Device tree pictures by their index: 1 added, 2 normal, 3 fault, 4 unknown (server link down),
// 7 server off line, 8 server on line.
QImage drawNodeIcon(int index);
// Menu pictures by name: lock, users, exit, settings, alarm, soundon, soundoff, log, help, ping.
QImage drawMenuIcon(const QString& name);

}  // namespace resgen
