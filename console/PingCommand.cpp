#include "PingCommand.h"

#include <QProcess>
#include <QStandardPaths>

#include "AddressText.h"

namespace {

// How each terminal is told to run a program: the options before "ping <ip>".
// Terminals that take the command as one string get it as one argument; it is
// a dotted address and the word "ping", so no quoting is needed.
enum class tStyle { DashE, DashDash, DashX, OneString, Bare, Xterm };

struct tTerminal {
  const char* name;
  tStyle style;
};

constexpr tTerminal kTerminals[] = {
    {"x-terminal-emulator", tStyle::DashE},  // the desktop's choice (Debian alternatives)
    {"gnome-terminal", tStyle::DashDash},
    {"konsole", tStyle::DashE},
    {"xfce4-terminal", tStyle::DashX},
    {"mate-terminal", tStyle::DashX},
    {"lxterminal", tStyle::OneString},
    {"terminator", tStyle::DashX},
    {"tilix", tStyle::OneString},
    {"alacritty", tStyle::DashE},
    {"kitty", tStyle::Bare},
    {"foot", tStyle::Bare},
    {"xterm", tStyle::Xterm},
};

QStringList argumentsFor(tStyle style, const QString& ip) {
  const QString ping = QStringLiteral("ping");
  switch (style) {
    case tStyle::DashE:
      return {QStringLiteral("-e"), ping, ip};
    case tStyle::DashDash:
      return {QStringLiteral("--"), ping, ip};
    case tStyle::DashX:
      return {QStringLiteral("-x"), ping, ip};
    case tStyle::OneString:
      return {QStringLiteral("-e"), ping + QLatin1Char(' ') + ip};
    case tStyle::Bare:
      return {ping, ip};
    case tStyle::Xterm:
      return {QStringLiteral("-title"), ping + QLatin1Char(' ') + ip, QStringLiteral("-e"), ping, ip};
  }
  return {};
}

bool startDetached(const tPingCommand& cmd) {
  // Only a program found on PATH is started; a missing one is skipped without a try.
  const QString path = QStandardPaths::findExecutable(cmd.program);
  return !path.isEmpty() && QProcess::startDetached(path, cmd.arguments);
}

}  // namespace

std::optional<std::vector<tPingCommand>> pingCommandsFor(const QString& ip) {
  if (!isDottedIPv4(ip.toStdString())) return std::nullopt;
  std::vector<tPingCommand> commands;
  for (const tTerminal& t : kTerminals)
    commands.push_back({QLatin1String(t.name), argumentsFor(t.style, ip)});
  return commands;
}

QStringList pingTerminals() {
  QStringList names;
  for (const tTerminal& t : kTerminals) names << QLatin1String(t.name);
  return names;
}

tPingResult startPing(const QString& ip, const tPingLauncher& launch) {
  const auto commands = pingCommandsFor(ip);
  if (!commands) return tPingResult::BadAddress;
  for (const tPingCommand& cmd : *commands)
    if (launch ? launch(cmd) : startDetached(cmd)) return tPingResult::Started;
  return tPingResult::NoTerminal;
}

QString noTerminalMessage(const QString& ip) {
  return QStringLiteral("No terminal program could be started to ping %1.\r\nTried: %2.")
      .arg(ip, pingTerminals().join(QStringLiteral(", ")));
}
