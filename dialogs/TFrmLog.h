#pragma once
// The event log viewer: events of a range of days, optionally of one object and of one site;
// selected rows can be deleted and the rows shown exported to CSV.
//
// With further sites the list shows each row's site and offers the site filter. An installation
// that watches the first site only (none in sys.ini, no row of another site listed) sees the
// viewer as it always was. The export always has the site as its last column, so its layout does
// not depend on sys.ini.
#include <QString>
#include <set>
#include <string>
#include <vector>

#include "tDialogFrame.h"
#include "tSiteConfig.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QTableView;
class QToolButton;
class tApp;
class tLogModel;

class TFrmLog : public tDialogFrame {
  Q_OBJECT

 public:
  TFrmLog(tApp& app, QWidget* parent = nullptr);

  QDateEdit* startDate() const { return fstart; }
  QDateEdit* endDate() const { return fend; }
  QCheckBox* deviceCheck() const { return fdeviceCheck; }
  QLineEdit* deviceEdit() const { return fdevice; }
  // "All sites", "main", then each further site; hidden (and all sites) while there is only the first.
  QComboBox* siteBox() const { return fsite; }
  // Whether the site column and filter are shown.
  bool showsSites() const { return fshowsSites; }
  QPushButton* queryButton() const { return fquery; }
  QToolButton* deleteButton() const { return fdelete; }
  QPushButton* exportButton() const { return fexport; }
  QTableView* view() const { return fview; }
  tLogModel* model() const { return fmodel; }

  void query();
  // Asks first (default answer No), then deletes the selected rows in one transaction.
  void deleteSelected();
  // One CSV cell: a text a spreadsheet would take as a formula is prefixed with ', then RFC 4180 quoting.
  static QString csvField(const QString& text);
  // Writes the rows shown to `path` as UTF-8 CSV with a header row; false when the file cannot be written.
  bool exportCsv(const QString& path) const;

 private:
  void exportClicked();
  // Offers the keys of `sites` not offered yet; shows the site column and filter once there is more
  // than the first site.
  void noteSites(const std::vector<std::string>& sites);
  void showSites();

  tApp& fapp;
  std::vector<tSiteEntry> fconfigured;  // the further sites of sys.ini
  std::set<std::string> fseen;          // keys of further sites met in the rows listed
  bool fshowsSites = false;
  QDateEdit* fstart = nullptr;
  QDateEdit* fend = nullptr;
  QCheckBox* fdeviceCheck = nullptr;
  QLineEdit* fdevice = nullptr;
  QWidget* fsitePanel = nullptr;
  QComboBox* fsite = nullptr;
  QPushButton* fquery = nullptr;
  QToolButton* fdelete = nullptr;
  QPushButton* fexport = nullptr;
  QTableView* fview = nullptr;
  tLogModel* fmodel = nullptr;
};
