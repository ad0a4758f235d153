#pragma once
// The alarm handling of the monitoring, without widgets: the active-alarm state
// and its feed from the device records, the alarm sound (today's rule plus the
// silence), acknowledgement and the sound setting, each written to the audit
// trail. Rights and the comment are asked for by the window before it calls in.
// Thread of the monitor only; callers that pass devices hold the registry lock.
#include <QDateTime>
#include <QList>
#include <QObject>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "tActiveAlarms.h"
#include "tAlarmFeed.h"
#include "tChatterSettings.h"

class QTimer;
class tApp;
class tAuditTrail;
class tobjBox;

class tAlarmControl : public QObject, private tActiveAlarms::tObserver {
  Q_OBJECT
 public:
  // `audit` may be null (nothing is written).
  tAlarmControl(tApp& app, tAuditTrail* audit, QObject* parent = nullptr, tActiveAlarms::Clock clock = {});
  ~tAlarmControl() override;

  tActiveAlarms& alarms() { return falarms; }
  tAlarmFeed& feed() { return ffeed; }

  // The sound part of a device's alarm indication: a fault raises the sound when it is enabled;
  // no fault stops it when no device of the registry is in fault any more.
  void setalarm(bool fault);

  // "Alarm Confirm": every device's fault count to 0 (`onInited` for each initialised device, as
  // the registry's clearalarm), every alarm acknowledged, the sound stopped.
  void confirmAll(const QString& comment, const std::function<void(tobjBox&)>& onInited = {});
  // Acknowledges the given alarms; the sound stops when none is left unacknowledged. With `lasting`
  // above zero the acknowledgement lapses after that long while the alarm is still active; the lapse
  // is audited as "Acknowledgement expired".
  void acknowledge(const QList<quint64>& ids, const QString& comment, std::chrono::seconds lasting = {});
  // Stops the sound for `minutes` without acknowledging anything; returns when it ends.
  QDateTime silence(int minutes);
  // The lasting "Alarm Sound" setting was switched (the window stores it in sys.ini): Off also
  // drops the sound, On waits for the next fault.
  void soundSettingChanged(bool on);

  // Without a listener (the unattended service) the sound's state is kept but nothing is played.
  void setAudible(bool on) { faudible = on; }
  // The chattering limits in force, read from sys.ini; the poll reads them again whenever the
  // file changed (refreshSettings does it at once).
  const tChatterSettings& chatter() const { return fchatter; }
  void refreshSettings();

  // Status-bar texts: "Alarms: 3 / 5" (unacknowledged / all) and "silenced until hh:mm" (empty when not).
  QString countsText() const;
  QString silenceText() const;
  QTimer* pollTimer() const { return fpoll; }
  // The clock the alarms and the silence read from here on (a test moves time on without waiting).
  void setClock(tActiveAlarms::Clock clock);

 signals:
  // Counts, silence or sound changed (coalesced: once per turn of the event loop).
  void stateChanged();

 private:
  void alarmRaised(const tActiveAlarm&) override { changed(); }
  void alarmCleared(uint64_t) override { changed(); }
  void alarmChanged(const tActiveAlarm&) override { changed(); }
  void soundChanged(bool on) override;
  void acknowledgementExpired(const tActiveAlarm& was) override;
  void changed();
  void audit(const char* action, const std::string& object, const std::string& details);
  // `until`: when the acknowledgements lapse, empty when they last.
  void auditAcknowledged(const char* action, const std::vector<tActiveAlarm>& done, const QString& comment,
                         const std::string& until = {});

  tApp& fapp;
  tAuditTrail* faudit;
  tActiveAlarms::Clock fclock;  // read by falarms through a call, so it can be replaced
  tActiveAlarms falarms;
  tAlarmFeed ffeed;
  QTimer* fpoll = nullptr;
  bool fpending = false;
  bool faudible = true;
  tChatterSettings fchatter;
  bool fsettingsRead = false;
  std::optional<std::filesystem::file_time_type> fsettingsTime;  // none: there was no sys.ini
};
