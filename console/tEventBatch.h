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
#include "tLogRow.h"

class tApp;

class tEventBatch {
 public:
  void addRow(tEventListModel::Row row) { frows.push_back(std::move(row)); }
  void addLog(tLogRow row) { flogs.push_back(std::move(row)); }
  bool empty() const { return frows.empty() && flogs.empty(); }
  size_t logCount() const { return flogs.size(); }

  // Writes the log rows in one transaction and appends the list rows, then empties the batch.
  // A database failure abandons the burst's log rows, all of them (the list rows still appear),
  // and its text is returned.
  std::optional<QString> flush(tApp& app, tEventListModel& model);

 private:
  std::optional<QString> writeLog(tApp& app);

  std::vector<tEventListModel::Row> frows;
  std::vector<tLogRow> flogs;
};
