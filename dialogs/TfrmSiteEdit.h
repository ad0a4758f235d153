#pragma once
// Adds or edits one site of the "Sites…" list: key (fixed once the site exists), name, server
// address and port. Save checks the entry with tSiteConfig against the other sites and the first
// server and, when something is wrong, says what below the fields and puts the cursor there; from
// then on the text follows every keystroke.
#include <vector>

#include "tDialogFrame.h"
#include "tSiteConfig.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

class TfrmSiteEdit : public tDialogFrame {
  Q_OBJECT

 public:
  // `entry`: the site to edit (`editing`: its key cannot change) or the start of a new one;
  // `others`: every other site of the list.
  TfrmSiteEdit(const tSiteConfig& config, const tSiteEntry& entry, bool editing,
               std::vector<tSiteEntry> others, QWidget* parent = nullptr);

  // The site as the fields say; an empty name is the key.
  tSiteEntry entry() const;

  QLineEdit* keyEdit() const { return fkey; }
  QLineEdit* nameEdit() const { return fname; }
  QLineEdit* addrEdit() const { return faddr; }
  QSpinBox* portSpin() const { return fport; }
  QLabel* problemLabel() const { return fproblem; }
  QPushButton* saveButton() const { return fsave; }

 private:
  void save();
  tSiteProblem check();

  const tSiteConfig& fconfig;
  std::vector<tSiteEntry> fothers;
  bool fchecking = false;  // after the first Save: the problem text follows the fields
  QLineEdit* fkey = nullptr;
  QLineEdit* fname = nullptr;
  QLineEdit* faddr = nullptr;
  QSpinBox* fport = nullptr;
  QLabel* fproblem = nullptr;
  QPushButton* fsave = nullptr;
};
