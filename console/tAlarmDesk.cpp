#include "tAlarmDesk.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QStringList>
#include <QTableView>
#include <QTimer>
#include <chrono>
#include <optional>

#include "DialogRunner.h"
#include "MessageBox.h"
#include "StaleText.h"
#include "TfrmAckComment.h"
#include "TfrmShelve.h"
#include "UserGroups.h"
#include "tActiveAlarmPage.h"
#include "tAlarmControl.h"
#include "tAlarmFeed.h"
#include "tApp.h"
#include "tMonitor.h"
#include "tRowTextDelegate.h"
#include "tStaleOverlay.h"
#include "tobjBox.h"

namespace {
const QString kRefused = QStringLiteral("Sorry,authority required.");
}

tAlarmDesk::tAlarmDesk(tMonitor& monitor, QWidget* window)
    : QObject(window), fmonitor(monitor), fwindow(window), fcontrol(&monitor.alarms()) {
  connect(fcontrol, &tAlarmControl::stateChanged, this, &tAlarmDesk::refreshStatus);
  // The age of the readings and the veils follow the clock as well as the notifications.
  connect(fcontrol->pollTimer(), &QTimer::timeout, this, &tAlarmDesk::refreshStale);
  // So does the warning of a shelve about to end.
  connect(fcontrol->pollTimer(), &QTimer::timeout, this, &tAlarmDesk::refreshStatus);
}

tAlarmDesk::~tAlarmDesk() {
  delete fpage.data();
}

tActiveAlarmPage* tAlarmDesk::createPage(QWidget* parent) {
  fpage = new tActiveAlarmPage(fcontrol->alarms(), parent);
  fpage->view()->setItemDelegate(new tRowTextDelegate(fpage->view()));
  connect(fpage, &tActiveAlarmPage::deviceActivated, this, &tAlarmDesk::deviceActivated);
  connect(fpage, &tActiveAlarmPage::acknowledgeRequested, this, &tAlarmDesk::acknowledgeSelected);
  connect(fpage, &tActiveAlarmPage::acknowledgeAllRequested, this, &tAlarmDesk::acknowledgeAll);
  connect(fpage, &tActiveAlarmPage::silenceRequested, this, &tAlarmDesk::silence);
  connect(fpage, &tActiveAlarmPage::shelveRequested, this, &tAlarmDesk::shelveSelected);
  connect(fpage, &tActiveAlarmPage::unshelveRequested, this, &tAlarmDesk::unshelveSelected);
  return fpage;
}

void tAlarmDesk::addMenuItems(QMenu* alarm) {
  auto add = [&](const QString& text, const char* name, auto slot) {
    QAction* a = alarm->addAction(text);
    a->setObjectName(QString::fromLatin1(name));
    connect(a, &QAction::triggered, this, slot);
  };
  alarm->addSeparator();
  add(QStringLiteral("Acknowledge Selected…"), "AlarmAckSelected", [this] { acknowledgeSelected(); });
  add(QStringLiteral("Acknowledge All…"), "AlarmAckAll", [this] { acknowledgeAll(); });
  alarm->addSeparator();
  add(QStringLiteral("Silence for 5 minutes"), "AlarmSilence5", [this] { silence(5); });
  add(QStringLiteral("Silence for 15 minutes"), "AlarmSilence15", [this] { silence(15); });
  add(QStringLiteral("Silence for 60 minutes"), "AlarmSilence60", [this] { silence(60); });
}

void tAlarmDesk::attachStatus(QLabel* counts, QLabel* silence) {
  fcounts = counts;
  fsilence = silence;
  if (fcounts) fcounts->setToolTip(QStringLiteral("unacknowledged / all active alarms"));
  refreshStatus();
}

void tAlarmDesk::attachStale(QWidget* chassis, QWidget* pocGrid, QLabel* age) {
  fchassisVeil = new tStaleOverlay(chassis);
  fpocVeil = new tStaleOverlay(pocGrid);
  fage = age;
  refreshStale();
}

bool tAlarmDesk::allowed() {
  if (inGroups(fmonitor.app().userGroup(), {tUserGroup::Administrator, tUserGroup::Operator})) return true;
  showmsgboxW(fwindow, kRefused);
  return false;
}

bool tAlarmDesk::askComment(const QString& what, QString& comment, std::chrono::seconds* lasting) {
  TfrmAckComment box(what, fwindow, lasting != nullptr);
  if (runModal(box) != QDialog::Accepted) return false;
  comment = box.comment();
  if (lasting != nullptr) *lasting = box.holdFor().value_or(std::chrono::minutes{0});
  return true;
}

void tAlarmDesk::acknowledgeSelected() {
  if (!allowed() || fpage == nullptr) return;
  const QList<quint64> ids = fpage->selectedIds();
  if (ids.isEmpty()) return;
  QString comment;
  const QString what =
      ids.size() == 1 ? QStringLiteral("1 alarm") : QStringLiteral("%1 alarms").arg(ids.size());
  std::chrono::seconds lasting{0};
  if (!askComment(what, comment, &lasting)) return;
  fcontrol->acknowledge(ids, comment, lasting);
}

void tAlarmDesk::acknowledgeAll() {
  if (!allowed()) return;
  QString comment;
  if (!askComment(QStringLiteral("all alarms"), comment)) return;
  if (fconfirm)
    fconfirm(comment);
  else
    fcontrol->confirmAll(comment);
}

void tAlarmDesk::silence(int minutes) {
  if (!allowed()) return;
  fcontrol->silence(minutes);
}

void tAlarmDesk::shelveSelected() {
  if (!allowed() || fpage == nullptr) return;
  const QList<quint64> ids = fpage->selectedIds();
  if (ids.isEmpty()) return;
  const QString what =
      ids.size() == 1 ? QStringLiteral("1 alarm") : QStringLiteral("%1 alarms").arg(ids.size());
  TfrmShelve box(what, fcontrol->shelveSettings().maxShelve(), fwindow);
  if (runModal(box) != QDialog::Accepted) return;
  fcontrol->shelve(ids, box.reason(), box.lasting());
}

void tAlarmDesk::unshelveSelected() {
  if (!allowed() || fpage == nullptr) return;
  const QList<quint64> ids = fpage->selectedIds();
  if (!ids.isEmpty()) fcontrol->unshelve(ids);
}

void tAlarmDesk::refreshStatus() {
  if (fcounts) fcounts->setText(fcontrol->countsText());
  if (fsilence) {
    // The alarm notices share one panel: the silence, then a shelve about to end.
    QStringList notices;
    for (const QString& t : {fcontrol->silenceText(), fcontrol->shelveText()})
      if (!t.isEmpty()) notices << t;
    const QString text = notices.join(QStringLiteral("; "));
    if (fsilence->text() != text) {
      fsilence->setText(text);
      fsilence->setToolTip(text);
    }
  }
}

void tAlarmDesk::setShownMonitor(tMonitor& monitor) {
  fshown = &monitor;
  refreshStale();
}

void tAlarmDesk::refreshStale() {
  // The veils are about the device the pages show, of whichever site it is.
  tMonitor& shown = fshown ? *fshown : fmonitor;
  const bool linkDown = shown.alarms().alarms().findKey({0, tAlarmCause::ServerLink, 0, 0}) != nullptr;
  bool lost = false;
  std::optional<std::chrono::seconds> age;
  shown.withDevice(shown.current(), [&](const tobjBox& cur) {
    lost = tAlarmFeed::isLost(cur);
    // The time of the last reply, repeats included; the epoch before the first.
    const auto at = cur.curvolTime();
    if (at.time_since_epoch().count() != 0)
      age = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now() - at);
  });
  const QString reason = staleReason(linkDown, lost);
  if (fchassisVeil) fchassisVeil->setReason(reason);
  if (fpocVeil) fpocVeil->setReason(reason);
  if (fage) fage->setText(readingAgeText(age));
}
