#include "StaleText.h"

#include <algorithm>

QString staleReason(bool linkDown, bool lost) {
  // A down server link wins over a lost device, so both true give the link text.
  if (linkDown) return QStringLiteral("Server link down: values are not live");
  if (lost) return QStringLiteral("Device lost: values are not live");
  return {};
}

QString readingAgeText(std::optional<std::chrono::seconds> age) {
  if (!age) return QStringLiteral("no readings yet");
  // Negative ages clamp to 0, and units truncate: 150 s gives "updated 2 min ago", 7200 s gives
  // "updated 2 h ago".
  const long long s = std::max<long long>(0, age->count());
  if (s < 120) return QStringLiteral("updated %1 s ago").arg(s);
  if (s < 7200) return QStringLiteral("updated %1 min ago").arg(s / 60);
  return QStringLiteral("updated %1 h ago").arg(s / 3600);
}
