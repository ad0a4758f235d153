/*
 * Connects one site's active alarm list, falarms, to the application. It polls the list every
 * second, and it rereads the chatter and shelve limits from sys.ini whenever the file's time
 * changes. It writes an audit row for each operator action and keeps shelves in the database
 * through a tShelfWriter. The list reports back through the observer methods it was registered
 * for, such as soundChanged, acknowledgementExpired and shelveExpired. Expiries that arrive
 * together are gathered and audited as runs on a zero-delay timer, and changed() likewise folds
 * several changes into one stateChanged signal. The alarm sound is shared by every site's control,
 * and each control holds or releases it.
 */
#include "tAlarmControl.h"

#include <QTimer>
#include <chrono>
#include <iostream>

#include "tAlarmSound.h"
#include "tApp.h"
#include "tAuditTrail.h"
#include "tClientDb.h"
#include "tShelfStore.h"
#include "tShelfWriter.h"
#include "tobjBoxMen.h"

namespace {

// Local time to the second. silence() parses this same text back, so the two must use one format.
QString timeText(std::chrono::system_clock::time_point t) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// One audit row names at most this many alarms; the rest are counted.
constexpr size_t kListedAlarms = 50;

std::string subjectText(const tActiveAlarm& a) {
  // The server link alarm has no device name, so "Server" is written in its place, followed by the
  // address in parentheses.
  const std::string who = a.key.cause == tAlarmCause::ServerLink ? "Server" : a.subject.name;
  return who + " (" + a.subject.address + ")";
}

std::string describe(const tActiveAlarm& a) {
  return subjectText(a) + ": " + a.condition;
}

int64_t secondsOf(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

std::chrono::system_clock::time_point timeOf(int64_t seconds) {
  return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
}

// Who a shelve is about, as the alarm named it then (the server link has no name of its own).
std::string shelfSubject(tAlarmCause cause, const tAlarmSubject& s) {
  const std::string who = cause == tAlarmCause::ServerLink ? "Server" : s.name;
  return who + " (" + s.address + ")";
}

}  // namespace

tAlarmControl::tAlarmControl(tApp& app, tAuditTrail* audit, QObject* parent, tActiveAlarms::Clock clock,
                             tSiteLink* site)
    : QObject(parent),
      fapp(app),
      fsite(site != nullptr ? site : &app),
      faudit(audit),
      fclock(clock ? std::move(clock) : [] { return std::chrono::system_clock::now(); }),
      falarms([this] { return fclock(); }),
      ffeed(falarms) {
  falarms.addObserver(this);
  falarms.setSoundEnabled(fapp.sysrun().balarmsound);
  // Must run before restoreShelves, which takes the longest allowed shelve from the fshelve
  // settings read here.
  refreshSettings();
  restoreShelves();
  fpoll = new QTimer(this);
  // Each second, the settings are checked first (a single file-time read when nothing changed),
  // then the list is polled with them.
  connect(fpoll, &QTimer::timeout, this, [this] {
    refreshSettings();
    falarms.poll();
  });
  fpoll->start(1000);
}

tAlarmControl::~tAlarmControl() {
  // A site that goes away no longer holds the shared sound up for the others.
  fapp.sound().release(this);
  falarms.removeObserver(this);
  // Pending expiry audits are written now, because the queued zero-delay flush is tied to this
  // object and will not run after it is gone.
  flushExpiryAudits();
  fshelfWriter.reset();
}

void tAlarmControl::setClock(tActiveAlarms::Clock clock) {
  if (clock) fclock = std::move(clock);
}

void tAlarmControl::refreshSettings() {
  // The Local Parameters dialog writes sys.ini, and so may whoever runs the unattended service: a
  // change in the file's time is what tells either of them apart from the last reading.
  const std::filesystem::path ini = fapp.workdir() / "sys.ini";
  std::error_code ec;
  const auto written = std::filesystem::last_write_time(ini, ec);
  // A time that cannot be read, such as when the file is missing, is kept as nullopt and compared
  // like any other value. A file that appears or vanishes therefore also triggers a reread, and
  // the first call always reads.
  const std::optional<std::filesystem::file_time_type> now =
      ec ? std::nullopt : std::optional<std::filesystem::file_time_type>(written);
  if (fsettingsRead && now == fsettingsTime) return;
  fsettingsRead = true;
  fsettingsTime = now;
  fchatter = tChatterSettings::read(ini);
  falarms.setChatterLimits(fchatter.activations, fchatter.window());
  fshelve = tShelveSettings::read(ini);
  falarms.setShelveLimit(fshelve.maxShelve());
}

void tAlarmControl::setalarm(bool fault) {
  if (fault) {
    falarms.faultRaised(fapp.sysrun().balarmsound);
    return;
  }
  // A cleared fault reaches the list only when the registry's checkalarm() returns false.
  if (!fsite->registry()->checkalarm()) falarms.faultsGone();
}

void tAlarmControl::confirmAll(const QString& comment, const std::function<void(tobjBox&)>& onInited) {
  fsite->registry()->clearalarm(onInited);
  // Clears the registry first, then acknowledges every alarm in the list and audits those
  // acknowledged, then stops the shared sound outright.
  auditAcknowledged("Alarm Confirm", falarms.acknowledgeAll(fapp.userName(), comment.toStdString()), comment);
  fapp.sound().stop();
}

void tAlarmControl::acknowledge(const QList<quint64>& ids, const QString& comment,
                                std::chrono::seconds lasting) {
  const std::vector<uint64_t> list(ids.begin(), ids.end());
  const auto done = falarms.acknowledge(list, fapp.userName(), comment.toStdString(), lasting);
  if (done.empty()) return;
  // Every row acknowledged here lapses at the same time.
  const std::string until = done.front().ackUntil ? timeText(*done.front().ackUntil).toStdString() : "";
  auditAcknowledged("Acknowledge", done, comment, until);
}

QDateTime tAlarmControl::silence(int minutes) {
  const auto until = falarms.silence(minutes);
  const QString end = timeText(until);
  audit("Silence", "Alarm sound", std::to_string(minutes) + " minutes, until " + end.toStdString());
  changed();
  // The value is parsed back from the audited text, so the returned time matches the audit row to
  // the second.
  return QDateTime::fromString(end, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

void tAlarmControl::soundSettingChanged(bool on) {
  if (!on) {
    falarms.soundSwitchedOff();
    fapp.sound().stop();
  } else {
    falarms.setSoundEnabled(true);
  }
  audit("Alarm sound", "Alarm sound", on ? "On" : "Off");
}

QString tAlarmControl::countsText() const {
  return QStringLiteral("Alarms: %1 / %2").arg(falarms.unacknowledgedCount()).arg(falarms.count());
}

QString tAlarmControl::silenceText() const {
  const auto until = falarms.silencedUntil();
  if (!until) return {};
  // mid(11, 5) takes the hh:mm part of the timeText format.
  return QStringLiteral("silenced until ") + timeText(*until).mid(11, 5);
}

void tAlarmControl::soundChanged(bool on) {
  // The sound is shared by every site's control: each holds it while its own alarms want it.
  if (faudible) {
    if (on)
      fapp.sound().play(this);
    else
      fapp.sound().release(this);
  }
  changed();
}

void tAlarmControl::acknowledgementExpired(const tActiveAlarm& was) {
  auditExpiry("Acknowledgement expired", describe(was), subjectText(was),
              "; acknowledged by " + was.ackBy + " at " + timeText(was.ackAt).toStdString());
  changed();
}

void tAlarmControl::auditExpiry(const char* action, std::string listed, std::string object,
                                std::string suffix) {
  // Consecutive expiries with the same action and suffix join one run, and a different one starts
  // a new run, so the order is kept. Only the first expiry queues a flush; later ones join the
  // queue until it runs.
  if (fexpiries.empty() || std::string_view(fexpiries.back().action) != action ||
      fexpiries.back().suffix != suffix)
    fexpiries.push_back({action, std::move(suffix), {}});
  fexpiries.back().alarms.emplace_back(std::move(object), std::move(listed));
  if (fexpiryFlushQueued) return;
  fexpiryFlushQueued = true;
  QTimer::singleShot(0, this, [this] { flushExpiryAudits(); });
}

void tAlarmControl::flushExpiryAudits() {
  fexpiryFlushQueued = false;
  for (const tExpiryAudit& run : fexpiries) {
    if (run.alarms.size() == 1) {
      audit(run.action, run.alarms.front().first, run.alarms.front().second + run.suffix);
      continue;
    }
    // As the other actions on several alarms: what they share first, then the alarms.
    std::string details = run.suffix.substr(2) + "; ";
    // Example: 53 expired alarms list the first 50, then "; and 3 more".
    for (size_t i = 0; i < run.alarms.size() && i < kListedAlarms; ++i)
      details += (i ? "; " : "") + run.alarms[i].second;
    if (run.alarms.size() > kListedAlarms)
      details += "; and " + std::to_string(run.alarms.size() - kListedAlarms) + " more";
    audit(run.action, std::to_string(run.alarms.size()) + " alarms", details);
  }
  fexpiries.clear();
}

void tAlarmControl::changed() {
  // Several changes within one pass of the event loop give one stateChanged signal.
  if (fpending) return;
  fpending = true;
  QTimer::singleShot(0, this, [this] {
    fpending = false;
    emit stateChanged();
  });
}

void tAlarmControl::audit(const char* action, const std::string& object, const std::string& details) {
  // Nothing is written without an audit trail. Each row carries this site's key and the current
  // user.
  if (faudit != nullptr) faudit->write(fsite->siteKey(), fapp.userName(), action, object, details);
}

void tAlarmControl::auditAcknowledged(const char* action, const std::vector<tActiveAlarm>& done,
                                      const QString& comment, const std::string& until) {
  // The details read "comment: ...; until ...; ", each part only when present, followed by the
  // alarms.
  std::string details = comment.isEmpty() ? std::string() : "comment: " + comment.toStdString() + "; ";
  if (!until.empty()) details += "until " + until + "; ";
  auditAlarms(action, done, std::move(details));
}

void tAlarmControl::auditAlarms(const char* action, const std::vector<tActiveAlarm>& done,
                                std::string details) {
  for (size_t i = 0; i < done.size() && i < kListedAlarms; ++i)
    details += (i ? "; " : "") + describe(done[i]);
  if (done.size() > kListedAlarms)
    details += "; and " + std::to_string(done.size() - kListedAlarms) + " more";
  // A single alarm is named as the audit object. Several are counted instead, for example "3
  // alarms".
  const std::string object =
      done.size() == 1 ? subjectText(done.front()) : std::to_string(done.size()) + " alarms";
  audit(action, object, details);
}

// ---------------------------------------------------------------- shelving

tShelfRecord tAlarmControl::recordOf(const tShelfKey& key, const tAlarmShelf& shelf) const {
  // Flattens the shelf key and the shelf into the row the store keeps. Times become whole seconds
  // since the epoch, and an open-ended shelf leaves `until` unset.
  tShelfRecord r;
  r.site = fsite->siteKey();
  r.address = key.address;
  r.cause = static_cast<int>(key.cause);
  r.a = key.a;
  r.k = key.k;
  r.name = shelf.subject.name;
  r.condition = shelf.condition;
  r.user = shelf.by;
  r.reason = shelf.reason;
  if (shelf.until) r.until = secondsOf(*shelf.until);
  r.at = secondsOf(shelf.at);
  return r;
}

void tAlarmControl::restoreShelves() {
  try {
    // Without a usable database, shelves live only in memory: fshelfWriter stays null and every
    // write below is skipped.
    fshelfStore = std::make_unique<tShelfStore>(fapp.db());
  } catch (const tDbError& e) {
    std::cerr << "Shelved alarms are not kept: " << e.what() << '\n';
    return;
  }
  fshelfWriter = std::make_unique<tShelfWriter>(*fshelfStore);
  const auto longest = std::chrono::duration_cast<std::chrono::seconds>(fshelve.maxShelve()).count();
  // Loads the shelves still current at this moment, given the longest shelve the settings allow.
  // Rows for other sites, and cause numbers outside the enum's range up to Power, are skipped.
  for (const tShelfRecord& r : fshelfStore->loadCurrent(secondsOf(fclock()), longest)) {
    if (r.site != fsite->siteKey()) continue;  // another site's chassis
    if (r.cause < 0 || r.cause > static_cast<int>(tAlarmCause::Power)) continue;
    const auto cause = static_cast<tAlarmCause>(r.cause);
    tAlarmShelf shelf;
    shelf.by = r.user;
    shelf.reason = r.reason;
    shelf.at = timeOf(r.at);
    if (r.until) shelf.until = timeOf(*r.until);
    shelf.subject = {r.name, r.address};
    shelf.condition = r.condition;
    falarms.restoreShelf({r.address, cause, r.a, r.k}, std::move(shelf));
  }
}

size_t tAlarmControl::shelve(const QList<quint64>& ids, const QString& reason,
                             std::optional<std::chrono::seconds> lasting) {
  const std::string why = reason.trimmed().toStdString();
  // A reason that is blank after trimming, or an empty selection, shelves nothing.
  if (why.empty() || ids.isEmpty()) return 0;
  const std::vector<uint64_t> list(ids.begin(), ids.end());
  std::optional<std::chrono::system_clock::time_point> until;
  // With no duration, the shelve has no set end, and the audit says it lasts until the condition
  // clears.
  if (lasting) until = fclock() + *lasting;
  const auto done = falarms.shelve(list, fapp.userName(), why, until);
  if (done.empty()) return 0;
  std::vector<tShelfRecord> records;
  records.reserve(done.size());
  // Only the alarms the list actually shelved are stored and audited.
  for (const tActiveAlarm& a : done) records.push_back(recordOf(tActiveAlarms::shelfKeyOf(a), *a.shelf));
  if (fshelfWriter) fshelfWriter->save(std::move(records));
  // Every alarm shelved here ends at the same time.
  const auto& first = *done.front().shelf;
  const std::string end = first.until ? timeText(*first.until).toStdString() : std::string("it clears");
  auditAlarms("Shelve", done, "reason: " + why + "; until " + end + "; ");
  changed();
  return done.size();
}

size_t tAlarmControl::unshelve(const QList<quint64>& ids) {
  const std::vector<uint64_t> list(ids.begin(), ids.end());
  const auto done = falarms.unshelve(list);
  if (done.empty()) return 0;
  std::vector<tShelfRecord> records;
  records.reserve(done.size());
  for (const tActiveAlarm& a : done)
    records.push_back(recordOf({a.shelf->subject.address, a.key.cause, a.key.a, a.key.k}, *a.shelf));
  if (fshelfWriter) fshelfWriter->remove(std::move(records));
  auditAlarms("Unshelve", done, {});
  changed();
  return done.size();
}

void tAlarmControl::shelveExpired(const tShelfKey& key, const tAlarmShelf& was, tShelveEnd why) {
  // The expired shelf's row leaves the store, and the expiry joins the batched audit with who
  // shelved it, when and why.
  if (fshelfWriter) fshelfWriter->removeSoon(recordOf(key, was));
  std::string suffix =
      "; shelved by " + was.by + " at " + timeText(was.at).toStdString() + "; reason: " + was.reason;
  if (why == tShelveEnd::Cleared) suffix += "; the condition cleared";
  const std::string subject = shelfSubject(key.cause, was.subject);
  auditExpiry("Shelve expired", subject + ": " + was.condition, subject, std::move(suffix));
  changed();
}

QString tAlarmControl::shelveText() const {
  const auto now = fclock();
  // Only shelves ending within kShelveWarning of now count, and the first of them is named.
  const auto soon = falarms.shelvedEndingBy(now + kShelveWarning);
  if (soon.empty()) return {};
  const tActiveAlarm& first = soon.front();
  const std::string name = first.key.cause == tAlarmCause::ServerLink ? std::string("Server")
                           : first.subject.name.empty()               ? first.subject.address
                                                                      : first.subject.name;
  // Whole minutes, rounded up: "ends in 0 min" would read as over while it is not.
  const auto left = std::chrono::ceil<std::chrono::minutes>(first.shelf->endsBy - now);
  QString text = QStringLiteral("shelve of %1 ends in %2 min")
                     .arg(QString::fromStdString(name))
                     .arg(std::max<qint64>(1, left.count()));
  if (soon.size() > 1) text += QStringLiteral(" (+%1 more)").arg(soon.size() - 1);
  return text;
}
