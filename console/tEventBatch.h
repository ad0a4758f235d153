#pragma once
// The event rows of one burst of notifications, gathered in one place: the rows
// for the event list (appended with one model insert) and the rows for the event
// log, written when the burst is done. Each row keeps the time it was raised.
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tEventListModel.h"

class tApp;

struct tPendingLog {
  std::string fip;
  int64_t faddr = 0;
  int32_t fport = 0;
  uint8_t fevent = 0;
  uint16_t flevel = 0;
};

class tEventBatch {
 public:
  void addRow(tEventListModel::Row row) { frows.push_back(std::move(row)); }
  void addLog(tPendingLog row) { flogs.push_back(std::move(row)); }
  bool empty() const { return frows.empty() && flogs.empty(); }
  size_t logCount() const { return flogs.size(); }

  // Writes the log rows in order and appends the list rows, then empties the batch.
  // A database failure abandons the log rows from the failing one on (the list rows
  // still appear) and its text is returned.
  std::optional<QString> flush(tApp& app, tEventListModel& model);

 private:
  std::optional<QString> writeLog(tApp& app);

  std::vector<tEventListModel::Row> frows;
  std::vector<tPendingLog> flogs;
};
