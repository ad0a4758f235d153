#include "tAlarmControl.h"

#include <QTimer>
#include <chrono>

#include "tAlarmSound.h"
#include "tApp.h"
#include "tAuditTrail.h"
#include "tobjBoxMen.h"

namespace {

QString timeText(std::chrono::system_clock::time_point t) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// One audit row names at most this many alarms; the rest are counted.
constexpr size_t kListedAlarms = 50;

std::string subjectText(const tActiveAlarm& a) {
  const std::string who = a.key.cause == tAlarmCause::ServerLink ? "Server" : a.subject.name;
  return who + " (" + a.subject.address + ")";
}

std::string describe(const tActiveAlarm& a) {
  return subjectText(a) + ": " + a.condition;
}

}  // namespace

tAlarmControl::tAlarmControl(tApp& app, tAuditTrail* audit, QObject* parent, tActiveAlarms::Clock clock)
    : QObject(parent),
      fapp(app),
      faudit(audit),
      fclock(clock ? std::move(clock) : [] { return std::chrono::system_clock::now(); }),
      falarms([this] { return fclock(); }),
      ffeed(falarms) {
  falarms.addObserver(this);
  falarms.setSoundEnabled(fapp.sysrun().balarmsound);
  refreshSettings();
  fpoll = new QTimer(this);
  connect(fpoll, &QTimer::timeout, this, [this] {
    refreshSettings();
    falarms.poll();
  });
  fpoll->start(1000);
}

tAlarmControl::~tAlarmControl() {
  falarms.removeObserver(this);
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
  const std::optional<std::filesystem::file_time_type> now =
      ec ? std::nullopt : std::optional<std::filesystem::file_time_type>(written);
  if (fsettingsRead && now == fsettingsTime) return;
  fsettingsRead = true;
  fsettingsTime = now;
  fchatter = tChatterSettings::read(ini);
  falarms.setChatterLimits(fchatter.activations, fchatter.window());
}

void tAlarmControl::setalarm(bool fault) {
  if (fault) {
    falarms.faultRaised(fapp.sysrun().balarmsound);
    return;
  }
  if (!fapp.registry()->checkalarm()) falarms.faultsGone();
}

void tAlarmControl::confirmAll(const QString& comment, const std::function<void(tobjBox&)>& onInited) {
  fapp.registry()->clearalarm(onInited);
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
  return QStringLiteral("silenced until ") + timeText(*until).mid(11, 5);
}

void tAlarmControl::soundChanged(bool on) {
  if (faudible) {
    if (on)
      fapp.sound().play();
    else
      fapp.sound().stop();
  }
  changed();
}

void tAlarmControl::acknowledgementExpired(const tActiveAlarm& was) {
  audit("Acknowledgement expired", subjectText(was),
        describe(was) + "; acknowledged by " + was.ackBy + " at " + timeText(was.ackAt).toStdString());
  changed();
}

void tAlarmControl::changed() {
  if (fpending) return;
  fpending = true;
  QTimer::singleShot(0, this, [this] {
    fpending = false;
    emit stateChanged();
  });
}

void tAlarmControl::audit(const char* action, const std::string& object, const std::string& details) {
  if (faudit != nullptr) faudit->write(fapp.userName(), action, object, details);
}

void tAlarmControl::auditAcknowledged(const char* action, const std::vector<tActiveAlarm>& done,
                                      const QString& comment, const std::string& until) {
  std::string details = comment.isEmpty() ? std::string() : "comment: " + comment.toStdString() + "; ";
  if (!until.empty()) details += "until " + until + "; ";
  for (size_t i = 0; i < done.size() && i < kListedAlarms; ++i)
    details += (i ? "; " : "") + describe(done[i]);
  if (done.size() > kListedAlarms)
    details += "; and " + std::to_string(done.size() - kListedAlarms) + " more";
  const std::string object =
      done.size() == 1 ? subjectText(done.front()) : std::to_string(done.size()) + " alarms";
  audit(action, object, details);
}
