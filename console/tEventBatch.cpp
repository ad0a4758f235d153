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
  // Row by row for now; the rows of one burst are meant to go in one transaction.
  try {
    for (const tPendingLog& r : flogs) app.addlog(r.fip, r.faddr, r.fport, r.fevent, r.flevel);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  }
  return std::nullopt;
}
