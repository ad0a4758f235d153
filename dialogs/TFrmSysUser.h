/*
 * Declares the user management dialog. Its accessors expose the widgets, and adding() reports
 * whether Save will insert a new account rather than update the selected one.
 */
#pragma once
// User management: add, rename, regroup, re-password and delete local accounts.
#include <string>
#include <string_view>

#include "tDialogFrame.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;
class tApp;
struct tuser;

class TFrmSysUser : public tDialogFrame {
  Q_OBJECT

 public:
  // fillList shows at most this many accounts.
  static constexpr int kMaxRows = 1001;

  TFrmSysUser(tApp& app, QWidget* parent = nullptr);

  QLineEdit* nameEdit() const { return fname; }
  QComboBox* groupBox() const { return fgroup; }
  QLineEdit* passwordEdit() const { return fpassword; }
  QTableWidget* list() const { return flist; }
  QPushButton* addButton() const { return fadd; }
  QPushButton* deleteButton() const { return fdelete; }
  QPushButton* saveButton() const { return fsave; }
  bool adding() const { return fbAdd; }

  // Text shown for a group value: the three group names, or the number itself.
  static QString groupText(int32_t group);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void fillList();
  void addRow(const tuser& user);
  void selectRow(int row);
  void fillEditor();
  tuser* selectedUser();
  void onAdd();
  void onSave();
  void onDelete();
  void saveNew(const std::string& name, std::string_view password, int group);
  void saveChanged(tuser& user, int row, const std::string& name, std::string_view password, int group);

  tApp& fapp;
  QLineEdit* fname = nullptr;
  QComboBox* fgroup = nullptr;
  QLineEdit* fpassword = nullptr;
  QTableWidget* flist = nullptr;
  QPushButton* fadd = nullptr;
  QPushButton* fdelete = nullptr;
  QPushButton* fsave = nullptr;
  // Set by onAdd; cleared by fillList and by a successful saveNew. A refused save leaves it set.
  bool fbAdd = false;
};
