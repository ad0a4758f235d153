#pragma once
// The trend chart of the PoC page: the selected port's current, voltage or power over the last hour,
// day, week or month, with its rule's band and its alarm rows; it follows new readings while shown,
// and exports its data to CSV and itself to PNG.
#include <QWidget>
#include <optional>

#include "tTrendSource.h"

class QButtonGroup;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTimer;
class tApp;
class tMonitor;
class tPocPage;
class tTrendPlot;

class tTrendChart : public QWidget {
  Q_OBJECT
 public:
  enum Range { Hour = 0, Day, Week, Month };
  static constexpr int kRangeMinutes[] = {60, 1440, 7 * 1440, 30 * 1440};

  explicit tTrendChart(tMonitor& monitor, QWidget* parent = nullptr);

  // Shows a port of the current device (1-based); none when there is no current device.
  void showPort(int port);
  // The site of the device the pages show from now on (the chart follows its current device).
  void setMonitor(tMonitor& monitor) { fmonitor = &monitor; }
  void setPort(const tTrendPort& p);
  void setRange(Range r);
  void setQuantity(tTrendQuantity q);
  // Reads the history again (the live minute included); done every few seconds while shown.
  void refresh();

  tTrendPlot* plot() const { return fplot; }
  QLabel* status() const { return fstatus; }
  bool exportCsv(const QString& path) const;
  bool exportPng(const QString& path) const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  static constexpr int kOneRowWidth = 480;
  void arrangeToolRows(bool narrow);
  void exportCsvClicked();
  void exportPngClicked();

  tMonitor* fmonitor;  // the site whose current device the pages show
  tApp& fapp;
  tTrendSource fsource;
  std::optional<tTrendPort> fport;
  Range frange = Day;
  tTrendQuantity fquantity = tTrendQuantity::Current;
  tTrendPlot* fplot;
  QComboBox* fquantityBox;
  QButtonGroup* franges;
  QLabel* fstatus;
  QPushButton* fcsv = nullptr;
  QPushButton* fpng = nullptr;
  QHBoxLayout* fbar = nullptr;
  QHBoxLayout* fsecondBar = nullptr;
  bool farranged = false;
  bool fnarrow = false;
  QTimer* ftimer;
};

// Puts a trend chart under the PoC page's grid; selecting a port row shows that port.
tTrendChart* attachTrendChart(tMonitor& monitor, tPocPage& page);
