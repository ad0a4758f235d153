#pragma once
// "Sites…", for administrators: the management servers watched besides the first one (whose
// address stays with "Modify" on the tree's server node and its port with "Local Parameter"). The
// list is changed here with Add…, Edit… and Remove (which asks first, No by default); nothing is
// stored until OK, which writes the site sections of sys.ini through tSiteConfig and records each
// change in the audit trail. A failed write is shown and the dialog stays open; Cancel, Escape and
// the "X" store nothing. Sections of sys.ini that could not be read as sites are listed under the
// table: saving a change drops them.
#include <functional>
#include <string>
#include <vector>

#include "tDialogFrame.h"
#include "tSiteConfig.h"

class QLabel;
class QPushButton;
class QTableWidget;
class TfrmSiteEdit;
class tApp;

class TfrmSites : public tDialogFrame {
  Q_OBJECT

 public:
  // Shows the editor modally and returns its result (tests answer it instead of an operator).
  using EditorRunner = std::function<int(TfrmSiteEdit& editor)>;
  enum Column { ColKey = 0, ColName, ColAddress, ColPort, ColCount };

  // Reads the sites from the application's sys.ini; the first server is the application's.
  explicit TfrmSites(tApp& app, QWidget* parent = nullptr);

  void setEditorRunner(EditorRunner runner) { frunner = std::move(runner); }
  void addSite();
  void editSite();
  void removeSite();

  // The list as it stands in the dialog; after OK, as sys.ini now has it.
  const std::vector<tSiteEntry>& sites() const { return fsites; }
  // The sections left out when the dialog read sys.ini, one text each.
  const std::vector<std::string>& problems() const { return fproblems; }

  QTableWidget* table() const { return ftable; }
  QPushButton* addButton() const { return fadd; }
  QPushButton* editButton() const { return fedit; }
  QPushButton* removeButton() const { return fremove; }
  QPushButton* okButton() const { return fok; }
  QLabel* problemLabel() const { return fproblemLabel; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void fill(int current);
  int currentRow() const;
  void updateButtons();
  bool runEditor(const tSiteEntry& start, bool editing, std::vector<tSiteEntry> others, tSiteEntry& out);
  void save();

  tApp& fapp;
  tSiteConfig fconfig;
  std::vector<tSiteEntry> fread;  // as sys.ini had them
  std::vector<tSiteEntry> fsites;
  std::vector<std::string> fproblems;
  EditorRunner frunner;
  QTableWidget* ftable = nullptr;
  QPushButton* fadd = nullptr;
  QPushButton* fedit = nullptr;
  QPushButton* fremove = nullptr;
  QPushButton* fok = nullptr;
  QLabel* fproblemLabel = nullptr;
};
