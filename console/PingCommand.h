#pragma once
// The "PING" tool: a continuous ping of a device in a terminal window of its own.
// The terminal is the desktop's default one (x-terminal-emulator) or, failing
// that, the first of the common terminals found on PATH; none is bound to exist.
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

struct tPingCommand {
  QString program;
  QStringList arguments;
  bool operator==(const tPingCommand&) const = default;
};

// Every terminal the tool knows, in the order they are tried, each with the
// arguments that make it run `ping <ip>`; none unless `ip` is a dotted IPv4
// address, so nothing else can reach the command line. No shell is involved.
std::optional<std::vector<tPingCommand>> pingCommandsFor(const QString& ip);
// The terminal names in the order they are tried, for messages.
QStringList pingTerminals();

// How a command is started: true when it started. Tests replace the default
// (QProcess::startDetached of the program found on PATH).
using tPingLauncher = std::function<bool(const tPingCommand&)>;

enum class tPingResult { Started, BadAddress, NoTerminal };
// Tries the terminals found on PATH in order until one starts, without waiting for it.
tPingResult startPing(const QString& ip, const tPingLauncher& launch = {});
// The message shown when no terminal could be started.
QString noTerminalMessage(const QString& ip);
