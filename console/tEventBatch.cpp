/*
 * Flushes a burst: the log rows go to the app in one addlogs call, then the list rows reach the
 * model, whatever that call's outcome.
 */
#include "tEventBatch.h"

#include <exception>

#include "tApp.h"

std::optional<QString> tEventBatch::flush(tApp& app, tEventListModel& model) {
  auto failure = writeLog(app);
  model.append(std::move(frows));
  frows.clear();
  flogs.clear();
  return failure;
}

std::optional<QString> tEventBatch::writeLog(tApp& app) {
  // No log rows means no database call and no failure.
  if (flogs.empty()) return std::nullopt;
  try {
    app.addlogs(flogs);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  }
  return std::nullopt;
}
