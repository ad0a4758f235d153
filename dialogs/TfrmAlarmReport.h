#pragma once
// The alarm report (administrators and operators): the alarm figures of a day, a week or a month
// ending at a chosen date, as text, a chart of alarms per 10 minutes and tables of the most
// frequent, chattering and stale sources; exported to CSV like the viewers.
#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

#include "tAlarmReport.h"
#include "tDialogFrame.h"

class QChartView;
class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QDateEdit;
class QLabel;
class QPushButton;
class QTabWidget;
class QTableWidget;
class tApp;

class TfrmAlarmReport : public tDialogFrame {
  Q_OBJECT

 public:
  enum Period { Day = 0, Week = 1, Month = 2 };
  // The name of a chassis by address, empty when unknown.
  using NameOf = std::function<QString(const std::string& address)>;

  TfrmAlarmReport(tApp& app, QWidget* parent = nullptr);

  QComboBox* periodBox() const { return fperiod; }
  QDateEdit* endDate() const { return fend; }
  QPushButton* showButton() const { return fshow; }
  QPushButton* exportButton() const { return fexport; }
  QChartView* chartView() const { return fchart; }
  QTableWidget* topTable() const { return ftop; }
  QTableWidget* chatterTable() const { return fchatter; }
  QTableWidget* staleTable() const { return fstale; }
  // The figure labels by name ("alarms", "rate", "flood", "chattering", "stale", "ack").
  QLabel* figure(const QString& name) const;
  const tAlarmReportResult& report() const { return fresult; }

  // The first and the last-plus-one day of the period that ends on `last`.
  static std::pair<QDate, QDate> periodOf(Period period, const QDate& last);
  // The settings the report counts with: the chatter limits the alarm handling uses (sys.ini).
  static tAlarmReportSettings settingsOf(const tApp& app);

  void compute();
  // Every figure and list as rows of the CSV export (Section, Chassis, Condition, Time, Value).
  static QStringList csvHeader();
  static std::vector<QStringList> csvRows(const tAlarmReportResult& r, const tAlarmReportSettings& s,
                                          const NameOf& nameOf);
  bool exportCsv(const QString& path) const;

 private:
  QHBoxLayout* makeConditionRow();
  QGridLayout* makeFigureGrid();
  void makeChartAndLists();
  void showResult();
  void showChart();
  void fillTables();
  QString nameOf(const std::string& address) const;
  QString chassisText(const std::string& address) const;
  void exportClicked();

  tApp& fapp;
  tAlarmReportSettings fsettings;
  tAlarmReportResult fresult;
  QComboBox* fperiod = nullptr;
  QDateEdit* fend = nullptr;
  QPushButton* fshow = nullptr;
  QPushButton* fexport = nullptr;
  QLabel* fperiodText = nullptr;
  std::vector<std::pair<QString, QLabel*>> ffigures;
  QChartView* fchart = nullptr;
  QTabWidget* ftabs = nullptr;
  QTableWidget* ftop = nullptr;
  QTableWidget* fchatter = nullptr;
  QTableWidget* fstale = nullptr;
};
