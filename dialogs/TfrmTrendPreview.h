#pragma once
// What a rule as typed would have raised: the rule editor's boxes (nothing saved) replayed against the
// last day or week of the device's readings history, as alarm-row counts per port and quantity, with a
// chart of the port that would have raised the most.
#include <array>

#include "MemoryRecords.h"
#include "tDialogFrame.h"
#include "tRulePreview.h"
#include "tTrendSource.h"

class QComboBox;
class QLabel;
class QTableWidget;
class tApp;
class tTrendPlot;

class TfrmTrendPreview : public tDialogFrame {
  Q_OBJECT
 public:
  // `device` names the chassis (devid, ip, name, port type); its `port` and `rule` are not used.
  TfrmTrendPreview(tApp& app, const tTrendPort& device, const std::array<tpowalarm, 16>& settings,
                   QWidget* parent = nullptr);

  // Replays the last `hours` hours (24 or 168) and shows the result.
  void run(int hours);
  const tRulePreview& result() const { return fresult; }
  QTableWidget* table() const { return ftable; }
  tTrendPlot* plot() const { return fplot; }
  QLabel* summary() const { return fsummary; }

 private:
  void showChart(int64_t from, int64_t to);

  tTrendSource fsource;
  tTrendPort fdevice;
  std::array<tpowalarm, 16> fsettings;
  tRulePreview fresult;
  QComboBox* fwindow;
  QLabel* fsummary;
  QTableWidget* ftable;
  tTrendPlot* fplot;
};
