#pragma once
// The audit viewer (administrators): the trail of a range of days, optionally of
// one user and of one site, exported to CSV like the event log.
//
// Like the event log viewer it shows the site column and filter only when there is more than the
// first site (further sites in sys.ini, or rows of one in the trail); the export always has the
// site as its last column.
#include <QString>
#include <set>
#include <string>
#include <vector>

#include "tDialogFrame.h"
#include "tSiteConfig.h"

class QComboBox;
class QDateEdit;
class QPushButton;
class QTableView;
class tAuditModel;
class tAuditTrail;

class TFrmAudit : public tDialogFrame {
  Q_OBJECT

 public:
  TFrmAudit(tAuditTrail& trail, QWidget* parent = nullptr);
  // `sites` are the further sites of sys.ini, offered by the site filter even before they have rows.
  TFrmAudit(tAuditTrail& trail, std::vector<tSiteEntry> sites, QWidget* parent = nullptr);

  QDateEdit* startDate() const { return fstart; }
  QDateEdit* endDate() const { return fend; }
  QComboBox* userBox() const { return fuser; }
  // "All sites", "main", then each further site; hidden (and all sites) while there is only the first.
  QComboBox* siteBox() const { return fsite; }
  // Whether the site column and filter are shown.
  bool showsSites() const { return fshowsSites; }
  QPushButton* queryButton() const { return fquery; }
  QPushButton* exportButton() const { return fexport; }
  QTableView* view() const { return fview; }
  tAuditModel* model() const { return fmodel; }

  void query();
  // Writes the rows shown to `path`; false when the file cannot be written.
  bool exportCsv(const QString& path) const;

 private:
  void fillUsers();
  void exportClicked();
  // Offers the keys of `sites` not offered yet; shows the site column and filter once there is more
  // than the first site.
  void noteSites(const std::vector<std::string>& sites);
  void showSites();

  tAuditTrail& ftrail;
  std::vector<tSiteEntry> fconfigured;
  std::set<std::string> fseen;
  bool fshowsSites = false;
  QDateEdit* fstart = nullptr;
  QDateEdit* fend = nullptr;
  QComboBox* fuser = nullptr;
  QWidget* fsitePanel = nullptr;
  QComboBox* fsite = nullptr;
  QPushButton* fquery = nullptr;
  QPushButton* fexport = nullptr;
  QTableView* fview = nullptr;
  tAuditModel* fmodel = nullptr;
};
