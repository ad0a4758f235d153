#pragma once
// The console's side of the readings history: a read connection to Trend.dat of its own (opened when
// first needed, given up while the file cannot be used), and the assembly of a chart's data from the
// history, the recorder's held minutes, the port's rule and the port's alarm rows in SysLOG.
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MemoryRecords.h"
#include "TrendSeries.h"

class tApp;
class tTrendDb;

// The port a chart shows; a copy, so it stays valid if the device goes away.
struct tTrendPort {
  int32_t devid = 0;
  std::string ip;
  QString name;
  int port = 1;
  int porttype = 1;
  std::optional<tpowalarm> rule;  // the port's rule settings, when the device has a rule
  std::string site{};             // the chassis's site, "" for the main site
};

class tTrendSource {
 public:
  explicit tTrendSource(tApp& app);
  ~tTrendSource();

  // The history file for reading, or none while it cannot be opened.
  tTrendDb* db();
  tApp& app() { return fapp; }

  tTrendPlotData plot(const tTrendPort& p, tTrendQuantity q, int64_t fromMinute, int64_t toMinute);
  // The power-alarm rows of the port since `fromMinute`, oldest first.
  std::vector<tTrendMark> alarmMarks(const tTrendPort& p, int64_t fromMinute);
  // The problem with the history file, empty while it can be used.
  QString problem() const { return fproblem; }

 private:
  tApp& fapp;
  std::unique_ptr<tTrendDb> fdb;
  QString fproblem;
};
