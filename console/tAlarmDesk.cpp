/*
 * Connects a window's alarm page, its status labels and its stale veils to one or more alarm
 * controls: the first site's control from the monitor, and further ones joined with addSite.
 * Requests from the page or the menu first pass allowed(), then ask for a comment or a shelve
 * reason in a modal box, then split the selection by site so each control acts on its own ids.
 * refreshStatus sums counts and gathers notices over every control, on each control's stateChanged
 * and each poll tick. refreshStale veils the chassis and point grid according to the shown
 * monitor's link and current device.
 */
#include "tAlarmDesk.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QStringList>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <optional>

#include "DialogRunner.h"
#include "MessageBox.h"
#include "StaleText.h"
#include "TfrmAckComment.h"
#include "TfrmShelve.h"
#include "UserGroups.h"
#include "tActiveAlarmModel.h"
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

void tAlarmDesk::addSite(tAlarmControl& control, const QString& site) {
  // Adding the first site's control, or a control already added, does nothing, so each control is
  // connected once.
  if (&control == fcontrol) return;
  for (const tSiteDesk& s : fsites)
    if (s.control == &control) return;
  fsites.push_back({&control, site});
  connect(&control, &tAlarmControl::stateChanged, this, &tAlarmDesk::refreshStatus);
  // Without a page yet, the site waits in fsites, and createPage adds every listed site to the
  // page.
  if (fpage) fpage->addSite(control.alarms(), site);
  refreshStatus();
}

void tAlarmDesk::removeSite(tAlarmControl& control) {
  const auto it =
      std::find_if(fsites.begin(), fsites.end(), [&](const tSiteDesk& s) { return s.control == &control; });
  if (it == fsites.end()) return;
  // Disconnects every connection from the control to the desk, the stateChanged one included, so a
  // control that left no longer refreshes the status.
  disconnect(&control, nullptr, this, nullptr);
  if (fpage) fpage->removeSite(control.alarms());
  fsites.erase(it);
  refreshStatus();
}

std::vector<tAlarmControl*> tAlarmDesk::controls() const {
  // The first site comes first, then the others in the order they joined; refreshStatus takes the
  // silence notice of the first control in this order that has one.
  std::vector<tAlarmControl*> all{fcontrol};
  for (const tSiteDesk& s : fsites) all.push_back(s.control);
  return all;
}

std::vector<std::pair<tAlarmControl*, QList<quint64>>> tAlarmDesk::selection() const {
  std::vector<std::pair<tAlarmControl*, QList<quint64>>> out;
  if (fpage == nullptr) return out;
  for (tAlarmControl* c : controls())
    if (QList<quint64> ids = fpage->selectedIds(c->alarms()); !ids.isEmpty())
      out.emplace_back(c, std::move(ids));
  return out;
}

QString tAlarmDesk::countText(size_t n) {
  // For example, 1 gives "1 alarm" and 3 gives "3 alarms".
  return n == 1 ? QStringLiteral("1 alarm") : QStringLiteral("%1 alarms").arg(n);
}

tActiveAlarmPage* tAlarmDesk::createPage(QWidget* parent) {
  fpage = new tActiveAlarmPage(fcontrol->alarms(), parent);
  for (const tSiteDesk& s : fsites) fpage->addSite(s.control->alarms(), s.key);
  fpage->view()->setItemDelegate(new tRowTextDelegate(fpage->view()));
  connect(fpage, &tActiveAlarmPage::deviceActivated, this, &tAlarmDesk::deviceActivated);
  connect(fpage, &tActiveAlarmPage::siteDeviceActivated, this, &tAlarmDesk::siteDeviceActivated);
  connect(fpage, &tActiveAlarmPage::acknowledgeRequested, this, &tAlarmDesk::acknowledgeSelected);
  connect(fpage, &tActiveAlarmPage::acknowledgeAllRequested, this, &tAlarmDesk::acknowledgeAll);
  connect(fpage, &tActiveAlarmPage::silenceRequested, this, &tAlarmDesk::silence);
  connect(fpage, &tActiveAlarmPage::shelveRequested, this, &tAlarmDesk::shelveSelected);
  connect(fpage, &tActiveAlarmPage::unshelveRequested, this, &tAlarmDesk::unshelveSelected);
  return fpage;
}

void tAlarmDesk::addMenuItems(QMenu* alarm) {
  // The desk is the connection's context, so the actions stop calling it once the desk is
  // destroyed.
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
  // Any other group sees the refusal box, and the caller stops.
  if (inGroups(fmonitor.app().userGroup(), {tUserGroup::Administrator, tUserGroup::Operator})) return true;
  showmsgboxW(fwindow, kRefused);
  return false;
}

bool tAlarmDesk::askComment(const QString& what, QString& comment, std::chrono::seconds* lasting) {
  TfrmAckComment box(what, fwindow, lasting != nullptr);
  if (runModal(box) != QDialog::Accepted) return false;
  comment = box.comment();
  // The hold time is asked only when `lasting` is given; an empty answer becomes zero.
  if (lasting != nullptr) *lasting = box.holdFor().value_or(std::chrono::minutes{0});
  return true;
}

void tAlarmDesk::acknowledgeSelected() {
  if (!allowed() || fpage == nullptr) return;
  const auto chosen = selection();
  if (chosen.empty()) return;
  size_t n = 0;
  // For example, 2 selected rows of the first site and 3 of another give one box for "5 alarms"
  // and one comment for all five.
  for (const auto& [control, ids] : chosen) n += static_cast<size_t>(ids.size());
  QString comment;
  std::chrono::seconds lasting{0};
  if (!askComment(countText(n), comment, &lasting)) return;
  // Each site's control acknowledges its own rows, and audits them under its site.
  for (const auto& [control, ids] : chosen) control->acknowledge(ids, comment, lasting);
}

void tAlarmDesk::acknowledgeAll() {
  if (!allowed()) return;
  QString comment;
  if (!askComment(QStringLiteral("all alarms"), comment)) return;
  confirmAll(comment);
}

void tAlarmDesk::confirmAll(const QString& comment) {
  // A confirm function, when one is set, replaces the monitor's for the first site.
  if (fconfirm)
    fconfirm(comment);
  else
    fmonitor.confirmAll(comment);
  // Each further site through its own monitor, which holds that site's registry lock and tells the
  // window of the chassis whose fault counts were cleared.
  for (const tSiteDesk& s : fsites) {
    // A control whose parent is not a monitor confirms by itself.
    if (auto* monitor = qobject_cast<tMonitor*>(s.control->parent()))
      monitor->confirmAll(comment);
    else
      s.control->confirmAll(comment);
  }
}

void tAlarmDesk::silence(int minutes) {
  if (!allowed()) return;
  // The sound is shared: a silence that left one site sounding would not be one.
  for (tAlarmControl* c : controls()) c->silence(minutes);
}

void tAlarmDesk::soundSettingChanged(bool on) {
  fcontrol->soundSettingChanged(on);
  // One setting, audited once; the other sites only follow it.
  for (const tSiteDesk& s : fsites) {
    // Turning the sound on enables each further site, and turning it off uses soundSwitchedOff.
    if (on)
      s.control->alarms().setSoundEnabled(true);
    else
      s.control->alarms().soundSwitchedOff();
  }
}

void tAlarmDesk::shelveSelected() {
  if (!allowed() || fpage == nullptr) return;
  const auto chosen = selection();
  if (chosen.empty()) return;
  size_t n = 0;
  for (const auto& [control, ids] : chosen) n += static_cast<size_t>(ids.size());
  // The longest shelve offered comes from the first site's settings and applies to the rows of
  // every site.
  TfrmShelve box(countText(n), fcontrol->shelveSettings().maxShelve(), fwindow);
  if (runModal(box) != QDialog::Accepted) return;
  for (const auto& [control, ids] : chosen) control->shelve(ids, box.reason(), box.lasting());
}

void tAlarmDesk::unshelveSelected() {
  if (!allowed() || fpage == nullptr) return;
  // Unshelving asks for no comment or reason, only the authority check.
  for (const auto& [control, ids] : selection()) control->unshelve(ids);
}

void tAlarmDesk::refreshStatus() {
  if (fcounts) {
    // "Alarms: x / y" over every site.
    size_t unacknowledged = 0, all = 0;
    for (tAlarmControl* c : controls()) {
      unacknowledged += c->alarms().unacknowledgedCount();
      all += c->alarms().count();
    }
    fcounts->setText(QStringLiteral("Alarms: %1 / %2").arg(unacknowledged).arg(all));
  }
  if (fsilence) {
    // The alarm notices share one panel: the silence, then a shelve about to end (named by its site
    // when there are several).
    QStringList notices;
    for (tAlarmControl* c : controls()) {
      const QString t = c->silenceText();
      if (t.isEmpty()) continue;
      notices << t;
      // Only the first silence text is shown, because silence() silences every control alike.
      break;
    }
    if (const QString t = fcontrol->shelveText(); !t.isEmpty())
      notices << (fsites.empty() ? t : tActiveAlarmModel::kFirstSite + QStringLiteral(": ") + t);
    for (const tSiteDesk& s : fsites)
      if (const QString t = s.control->shelveText(); !t.isEmpty())
        notices << s.key + QStringLiteral(": ") + t;
    const QString text = notices.join(QStringLiteral("; "));
    // This runs on every poll tick, so the label is set only when the text differs.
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
    // A time at the epoch means no reply yet, so the age stays empty.
    if (at.time_since_epoch().count() != 0)
      age = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now() - at);
  });
  const QString reason = staleReason(linkDown, lost);
  if (fchassisVeil) fchassisVeil->setReason(reason);
  if (fpocVeil) fpocVeil->setReason(reason);
  if (fage) fage->setText(readingAgeText(age));
}
