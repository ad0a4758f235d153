/*
 * Lists the maintenance windows kept by tMaintenanceControl in a table and lets the operator add,
 * edit or delete them. Add and Edit open TfrmMaintenanceEdit through frunner, which is a modal
 * exec unless a test has replaced it, and hand the editor's window to the control inside
 * guardedAction. Only when that call succeeds is the table rebuilt by fill, which reselects the
 * changed window by its id. Every cell of a row carries the window's id under Qt::UserRole, and
 * currentId reads it from the selected row. So Edit and Delete act on the selected window, not on
 * a row number, and updateButtons enables them only while a row is selected.
 */
#include "TfrmMaintenance.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "MessageBox.h"
#include "TfrmMaintenanceEdit.h"
#include "tActionGuard.h"
#include "tMaintenanceControl.h"

namespace {

// Converts through time_t, so seconds are dropped, and shows the local clock to the minute.
QString timeText(std::chrono::system_clock::time_point t) {
  return QDateTime::fromSecsSinceEpoch(std::chrono::system_clock::to_time_t(t))
      .toString(QStringLiteral("yyyy-MM-dd hh:mm"));
}

// A new window: today, at the next full hour, for an hour.
tMaintenanceWindow freshWindow() {
  // Only the hour of the moment an hour ahead is kept. At 14:37 this gives today and startMinute
  // 900 (15:00). At 23:30 addSecs crosses midnight, so the date is the next day and startMinute is
  // 0.
  const QDateTime next = QDateTime::currentDateTime().addSecs(3600);
  tMaintenanceWindow w;
  w.year = next.date().year();
  w.month = next.date().month();
  w.day = next.date().day();
  w.startMinute = next.time().hour() * 60;
  w.minutes = 60;
  return w;
}

}  // namespace

TfrmMaintenance::TfrmMaintenance(tMaintenanceControl& control, const tActiveAlarms& alarms,
                                 std::vector<tDeviceView> devices, uint64_t selected, const QString& filter,
                                 QWidget* parent)
    : tDialogFrame(parent, QStringLiteral("   Maintenance Windows"), QSize(760, 420)),
      fcontrol(control),
      falarms(alarms),
      fdevices(std::move(devices)),
      fselected(selected),
      ffilter(filter),
      frunner([](TfrmMaintenanceEdit& editor) { return editor.exec(); }) {
  // Rows are made only by fill, and NoEditTriggers keeps the cells read-only, so the table changes
  // only through the editor and the control.
  ftable = new QTableWidget(0, ColCount, body());
  ftable->setObjectName(QStringLiteral("MaintenanceWindows"));
  ftable->setHorizontalHeaderLabels({QStringLiteral("Reason"), QStringLiteral("Schedule"),
                                     QStringLiteral("Chassis"), QStringLiteral("State")});
  ftable->setSelectionBehavior(QAbstractItemView::SelectRows);
  ftable->setSelectionMode(QAbstractItemView::SingleSelection);
  ftable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ftable->setTabKeyNavigation(false);  // Tab leaves the list for the buttons
  ftable->verticalHeader()->hide();
  ftable->horizontalHeader()->setSectionResizeMode(ColSchedule, QHeaderView::Stretch);
  ftable->horizontalHeader()->setSectionResizeMode(ColChassis, QHeaderView::ResizeToContents);
  ftable->horizontalHeader()->setSectionResizeMode(ColState, QHeaderView::ResizeToContents);
  fadd = new QPushButton(QStringLiteral("Add…"), body());
  fedit = new QPushButton(QStringLiteral("Edit…"), body());
  fdelete = new QPushButton(QStringLiteral("Delete"), body());
  connect(fadd, &QPushButton::clicked, this, &TfrmMaintenance::addWindow);
  connect(fedit, &QPushButton::clicked, this, &TfrmMaintenance::editWindow);
  connect(fdelete, &QPushButton::clicked, this, &TfrmMaintenance::deleteWindow);
  // Enter (or a double click) on a window edits it.
  connect(ftable, &QTableWidget::activated, this, &TfrmMaintenance::editWindow);
  connect(ftable, &QTableWidget::itemSelectionChanged, this, &TfrmMaintenance::updateButtons);

  auto* layout = new QVBoxLayout(body());
  layout->setContentsMargins(10, 8, 10, 8);
  addHeading(layout, QStringLiteral("Maintenance windows"));
  layout->addWidget(ftable, 1);
  // The row's last item is taken as the dialog's own closing button; the cast leaves the text
  // alone if that item is not a push button.
  QHBoxLayout* buttons = makeButtonRow({fadd, fedit, fdelete});
  // Closing the list undoes nothing: its button says so.
  if (auto* close = qobject_cast<QPushButton*>(buttons->itemAt(buttons->count() - 1)->widget()))
    close->setText(QStringLiteral("Close"));
  layout->addLayout(buttons);
  // No id is given, so the first window, if there is one, starts selected.
  fill();
}

QString TfrmMaintenance::stateText(const tMaintenanceWindow& w, std::chrono::system_clock::time_point now) {
  // occurrenceFrom gives the start and end of the current or next opening, or nothing when the
  // window never opens again. A start at or before now means the window is open now.
  const auto span = w.occurrenceFrom(now);
  if (!span) return QStringLiteral("Over");
  if (span->first <= now) return QStringLiteral("In force until ") + timeText(span->second);
  return QStringLiteral("Next ") + timeText(span->first);
}

void TfrmMaintenance::fill(int64_t current) {
  const auto now = fcontrol.now();
  // Clearing the rows deletes their items, so the table is rebuilt from the control's list in the
  // control's order on every change.
  ftable->setRowCount(0);
  for (const tMaintenanceWindow& w : fcontrol.windows()) {
    const int row = ftable->rowCount();
    ftable->insertRow(row);
    const QString texts[ColCount] = {QString::fromStdString(w.reason),
                                     QString::fromStdString(w.scheduleText()),
                                     QString::number(w.addresses.size()), stateText(w, now)};
    for (int c = 0; c < ColCount; ++c) {
      auto* item = new QTableWidgetItem(texts[c]);
      item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(w.id));
      ftable->setItem(row, c, item);
    }
    // Selects the row of `current`. With 0, as after a delete, it selects the first row instead.
    // An id that no row has leaves nothing selected, and Edit and Delete then stay disabled.
    if (w.id == current || (current == 0 && row == 0)) ftable->selectRow(row);
  }
  ftable->resizeColumnToContents(ColReason);
  updateButtons();
  // Back to the list after every change, so Enter edits the window just saved and the arrows move on.
  ftable->setFocus();
}

int64_t TfrmMaintenance::currentId() const {
  const auto rows = ftable->selectionModel()->selectedRows();
  // 0 stands for no selection; updateButtons and the find calls below rely on that.
  if (rows.isEmpty()) return 0;
  return ftable->item(rows.front().row(), ColReason)->data(Qt::UserRole).toLongLong();
}

void TfrmMaintenance::updateButtons() {
  const bool any = currentId() != 0;
  fedit->setEnabled(any);
  fdelete->setEnabled(any);
}

bool TfrmMaintenance::runEditor(const tMaintenanceWindow& start, tMaintenanceWindow& out) {
  // The editor gets its own copies of the device list, selection, filter, the alarms as they are
  // now and the control's clock.
  TfrmMaintenanceEdit editor(start, fdevices, fselected, ffilter, falarms.rows(), fcontrol.now(), this);
  // Only an accepted editor yields a window; a cancelled one leaves `out` untouched and the caller
  // does nothing.
  if (frunner(editor) != QDialog::Accepted) return false;
  out = editor.window();
  return true;
}

void TfrmMaintenance::addWindow() {
  tMaintenanceWindow w;
  if (!runEditor(freshWindow(), w)) return;
  int64_t id = 0;
  // The new id comes from the control and is used to select the new row. If the call fails, the
  // table is not rebuilt.
  if (guardedAction(this, [&] { id = fcontrol.add(w); })) fill(id);
}

void TfrmMaintenance::editWindow() {
  const tMaintenanceWindow* stored = fcontrol.find(currentId());
  // Reached from the Edit button and also from activated; with no window found nothing opens.
  if (stored == nullptr) return;
  tMaintenanceWindow w;
  if (!runEditor(*stored, w)) return;
  if (guardedAction(this, [&] { fcontrol.edit(w); })) fill(w.id);
}

void TfrmMaintenance::deleteWindow() {
  const tMaintenanceWindow* stored = fcontrol.find(currentId());
  if (stored == nullptr) return;
  const QString text =
      QStringLiteral("Delete the maintenance window \"%1\"?").arg(QString::fromStdString(stored->reason));
  if (!showmsgbox(this, text)) return;
  // The id is copied before remove, so the call does not read through a pointer into the list it
  // is changing.
  const int64_t id = stored->id;
  if (guardedAction(this, [&] { fcontrol.remove(id); })) fill();
}
