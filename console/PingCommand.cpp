#include "PingCommand.h"

#include <QProcess>

#include "AddressText.h"

std::optional<tPingCommand> pingCommandFor(const QString& ip) {
  if (!isDottedIPv4(ip.toStdString())) return std::nullopt;
  // ping runs until its window is closed, like "ping -t" on the workstation.
  return tPingCommand{QStringLiteral("xterm"),
                      {QStringLiteral("-title"), QStringLiteral("ping ") + ip, QStringLiteral("-e"),
                       QStringLiteral("ping"), ip}};
}

bool startPing(const QString& ip) {
  const auto cmd = pingCommandFor(ip);
  return cmd && QProcess::startDetached(cmd->program, cmd->arguments);
}
