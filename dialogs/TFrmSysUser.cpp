/*
 * Manages local accounts through a toolbar, an editor row and a two-column list. Each
 * non-spontaneous show fills the list from the application's in-memory user records. Each row
 * keeps its account Id, and selectedUser maps the selection back to a record by that Id. Save
 * either inserts a new account, after Add set fbAdd, or updates the selected one: it writes the
 * database first, then the memory record, then the list cells. Delete removes the account from the
 * database, from memory and from the list, in that order. Typed passwords are held in a
 * tSecretText and stored only as hashes.
 */
#include "TFrmSysUser.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTableWidget>
#include <QVBoxLayout>

#include "FixedText.h"
#include "MessageBox.h"
#include "tActionGuard.h"
#include "tApp.h"
#include "tClientDb.h"
#include "tPassword.h"
#include "tSecretText.h"

namespace {
// The account records hold names of at most 50 bytes.
constexpr size_t kTextBytes = 50;
// The account with this name cannot be renamed or deleted; its group and password can still be
// changed.
const char* const kAdmin = "admin";
const QString kDuplicate = QStringLiteral("This user name already existed!");

// Cuts the box text to at most kTextBytes bytes with cutToBytes.
std::string boxText(const QLineEdit* edit) {
  return cutToBytes(edit->text().toStdString(), kTextBytes);
}

// The first bytes of a text that fit, never splitting a UTF-8 sequence; a view, so no copy is left behind.
std::string_view cutView(std::string_view text, size_t maxBytes) {
  // Beyond this point text.size() > maxBytes, so text[n] is in range.
  if (text.size() <= maxBytes) return text;
  // text[n] is the first byte dropped; stepping back while it is a continuation byte (10xxxxxx)
  // keeps whole characters. For example, with maxBytes 50 and a two-byte character in bytes 49–50,
  // text[50] is a continuation byte, so 49 bytes are kept.
  size_t n = maxBytes;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

QPushButton* toolButton(const QString& text, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setFlat(true);
  b->setCursor(Qt::PointingHandCursor);
  b->setStyleSheet("QPushButton { padding: 3px 12px; } QPushButton:hover { background: #ffe2b8; }");
  return b;
}
}  // namespace

// Values outside 0–2 show as their number, e.g. 5 shows "5".
QString TFrmSysUser::groupText(int32_t group) {
  switch (group) {
    case 0:
      return QStringLiteral("Administrator");
    case 1:
      return QStringLiteral("Operator");
    case 2:
      return QStringLiteral("Monitor");
    default:
      return QString::number(group);
  }
}

TFrmSysUser::TFrmSysUser(tApp& app, QWidget* parent)
    : tDialogFrame(parent, QStringLiteral("   User Management"), QSize(425, 337)), fapp(app) {
  fadd = toolButton("Add", body());
  fdelete = toolButton("Delete", body());
  fsave = toolButton("Save", body());
  // Enter in the editor row saves; it never presses "Add" or "Delete".
  fadd->setAutoDefault(false);
  fdelete->setAutoDefault(false);
  fsave->setAutoDefault(false);
  fsave->setDefault(true);
  auto* tools = new QHBoxLayout;
  tools->addWidget(fadd);
  tools->addWidget(fdelete);
  tools->addWidget(fsave);
  tools->addStretch(1);

  fname = new QLineEdit(body());
  // Only the three groups can be chosen: a typed text has no group value.
  fgroup = new QComboBox(body());
  fgroup->addItems({groupText(0), groupText(1), groupText(2)});
  fgroup->setEditable(false);
  // Stored passwords are hashes: the box never shows one. Left empty, Save keeps the password.
  fpassword = new QLineEdit(body());
  fpassword->setEchoMode(QLineEdit::Password);
  fpassword->setToolTip("Leave empty to keep the current password.");
  auto* editor = new QHBoxLayout;
  editor->addWidget(new QLabel("Name", body()));
  editor->addWidget(fname, 1);
  editor->addWidget(new QLabel("Group", body()));
  editor->addWidget(fgroup, 1);
  editor->addWidget(new QLabel("Password", body()));
  editor->addWidget(fpassword, 1);

  flist = new QTableWidget(0, 2, body());
  flist->setHorizontalHeaderLabels({"Name", "Group"});
  flist->setColumnWidth(0, 120);
  flist->setColumnWidth(1, 284);
  flist->horizontalHeader()->setStretchLastSection(true);
  flist->verticalHeader()->hide();
  flist->verticalHeader()->setDefaultSectionSize(20);
  flist->setShowGrid(true);
  flist->setSelectionBehavior(QAbstractItemView::SelectRows);
  flist->setSelectionMode(QAbstractItemView::SingleSelection);
  flist->setEditTriggers(QAbstractItemView::NoEditTriggers);

  auto* layout = new QVBoxLayout(body());
  layout->setContentsMargins(6, 4, 6, 6);
  layout->addLayout(tools);
  layout->addLayout(editor);
  layout->addWidget(flist, 1);

  connect(fadd, &QPushButton::clicked, this, &TFrmSysUser::onAdd);
  connect(fdelete, &QPushButton::clicked, this, [this] { guardedAction(this, [this] { onDelete(); }); });
  connect(fsave, &QPushButton::clicked, this, [this] { guardedAction(this, [this] { onSave(); }); });
  // Clicks and arrow keys alike fill the editor row from the chosen account.
  connect(flist, &QTableWidget::itemSelectionChanged, this, &TFrmSysUser::fillEditor);
}

void TFrmSysUser::showEvent(QShowEvent* event) {
  tDialogFrame::showEvent(event);
  // Only a programmatic show reloads the list; a spontaneous one, such as a window being restored,
  // keeps the editor's contents.
  if (!event->spontaneous()) fillList();
}

void TFrmSysUser::fillList() {
  // Reloading the list cancels a pending Add.
  fbAdd = false;
  flist->setRowCount(0);
  // The list is capped at kMaxRows, even when more accounts exist.
  const int n = std::min(fapp.userCount(), kMaxRows);
  for (int i = 0; i < n; ++i) addRow(*fapp.Getuser(i));
  // selectRow also fills the editor row from the first account.
  if (flist->rowCount() > 0) selectRow(0);
}

// Each row carries its account's Id: records move in memory when accounts are added.
void TFrmSysUser::addRow(const tuser& user) {
  const int row = flist->rowCount();
  flist->insertRow(row);
  auto* name = new QTableWidgetItem(QString::fromStdString(user.username));
  name->setData(Qt::UserRole, user.id);
  flist->setItem(row, 0, name);
  flist->setItem(row, 1, new QTableWidgetItem(groupText(user.usergroup)));
}

void TFrmSysUser::selectRow(int row) {
  flist->selectRow(row);
  fillEditor();
}

void TFrmSysUser::fillEditor() {
  const tuser* user = selectedUser();
  if (!user) return;
  fname->setText(QString::fromStdString(user->username));
  // A stored group outside 0–2 clears the group box to -1, which saveChanged treats as "keep the
  // stored group".
  fgroup->setCurrentIndex(user->usergroup >= 0 && user->usergroup <= 2 ? user->usergroup : -1);
  // Stored passwords are hashes, so the box is always left empty.
  fpassword->clear();
}

tuser* TFrmSysUser::selectedUser() {
  const auto rows = flist->selectionModel()->selectedRows();
  if (rows.isEmpty()) return nullptr;
  // The Id is looked up by a linear search, because a record's position in memory can change.
  const int id = flist->item(rows.first().row(), 0)->data(Qt::UserRole).toInt();
  for (int i = 0; i < fapp.userCount(); ++i)
    if (fapp.Getuser(i)->id == id) return fapp.Getuser(i);
  return nullptr;
}

// onAdd only clears the name and password and sets the flag; the group box keeps its current
// choice.
void TFrmSysUser::onAdd() {
  fname->clear();
  fpassword->clear();
  fname->setFocus();
  fbAdd = true;
}

void TFrmSysUser::onSave() {
  // An empty name is ignored silently; the check runs before the text is cut to 50 bytes.
  if (fname->text().isEmpty()) return;
  const std::string name = boxText(fname);
  const tSecretText typed(fpassword->text());
  // The view points into typed, so it is only valid while typed exists in this call.
  const std::string_view password = cutView(typed.view(), kTextBytes);
  // -1 when no group is chosen.
  const int group = fgroup->currentIndex();
  if (fbAdd) {
    saveNew(name, password, group);
    return;
  }
  // The selection is read before the lookup; a non-null user implies at least one selected row.
  const auto rows = flist->selectionModel()->selectedRows();
  tuser* user = selectedUser();
  if (!user) return;
  saveChanged(*user, rows.first().row(), name, password, group);
}

void TFrmSysUser::saveNew(const std::string& name, std::string_view password, int group) {
  if (group < 0) {
    showmsgboxW(this, QStringLiteral("Please choose a group."));
    return;
  }
  // A new account passes -1 here, while saveChanged passes the account's own Id.
  if (fapp.db().isuserexist(name, -1)) {
    showmsgboxW(this, kDuplicate);
    return;
  }
  // An account nobody has to type a password for is open to anyone at the login.
  if (password.empty()) {
    showmsgboxW(this, QStringLiteral("Please enter a password for the new account."));
    fpassword->setFocus();
    return;
  }
  const std::string hash = hashPassword(password);
  // The database insert comes first, and its returned Id becomes the memory record's Id.
  const int32_t id = fapp.db().users().insert(group, name, hash);
  // The reference is used right away, because adding accounts can move records in memory.
  tuser& user = fapp.adduser();
  user.id = id;
  user.usergroup = group;
  user.username = name;
  user.password = hash;
  // The new row is appended but not selected, and Add mode ends.
  addRow(user);
  fbAdd = false;
}

void TFrmSysUser::saveChanged(tuser& user, int row, const std::string& name, std::string_view password,
                              int group) {
  if (name != user.username && user.username == kAdmin) {
    showmsgboxW(this, QStringLiteral("please don't edit \"admin\" account name."));
    return;
  }
  // A stored group outside the three lists as its number and stays as it is unless one is chosen.
  const int32_t newGroup = group >= 0 ? group : user.usergroup;
  // Nothing is written when nothing changed; for example, no group chosen with a stored group of 7
  // and the same name keeps 7 and returns.
  if (newGroup == user.usergroup && name == user.username && password.empty()) return;
  if (fapp.db().isuserexist(name, user.id)) {
    showmsgboxW(this, kDuplicate);
    return;
  }
  // An empty password keeps the stored hash.
  const std::string hash = password.empty() ? user.password : hashPassword(password);
  fapp.db().users().update(user.id, newGroup, name, hash);
  user.usergroup = newGroup;
  user.username = name;
  user.password = hash;
  flist->item(row, 0)->setText(QString::fromStdString(name));
  flist->item(row, 1)->setText(groupText(newGroup));
  fpassword->clear();
}

void TFrmSysUser::onDelete() {
  const auto rows = flist->selectionModel()->selectedRows();
  tuser* user = selectedUser();
  if (!user) return;
  if (user->username == kAdmin) {
    showmsgboxW(this, QStringLiteral("The administrator account cannot be deleted."));
    return;
  }
  // The list row number was taken before the memory record was removed.
  fapp.db().users().remove(user->id);
  fapp.deluser(*user);
  flist->removeRow(rows.first().row());
}
