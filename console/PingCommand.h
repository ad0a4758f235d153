#pragma once
// The "PING" tool: a continuous ping of a device in a terminal window of its own.
#include <QString>
#include <QStringList>
#include <optional>

struct tPingCommand {
  QString program;
  QStringList arguments;
};

// The terminal and its arguments for pinging `ip`; none unless `ip` is a dotted
// IPv4 address, so nothing else can reach the command line. No shell is involved.
std::optional<tPingCommand> pingCommandFor(const QString& ip);
// Starts the command without waiting for it; false when it is refused or cannot start.
bool startPing(const QString& ip);
