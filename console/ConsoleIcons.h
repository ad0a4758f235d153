#pragma once
// Pictures of the device tree (indices 1, 2, 3, 4, 7, 8) and of the menus, read from
// the working directory's res/ folder; a plain drawn stand-in when a file is missing.
#include <QDir>
#include <QIcon>

QIcon nodeIcon(const QDir& base, int index);
QIcon menuIcon(const QDir& base, const QString& name);
