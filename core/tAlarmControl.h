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
#include <memory>
#include <optional>

#include "tActiveAlarms.h"
#include "tAlarmFeed.h"
#include "tChatterSettings.h"
#include "tShelveSettings.h"

class QTimer;
class tApp;
class tSiteLink;
class tAuditTrail;
class tShelfStore;
class tShelfWriter;
struct tShelfRecord;
class tobjBox;

class tAlarmControl : public QObject, private tActiveAlarms::tObserver {
  Q_OBJECT
 public:
  // `audit` may be null (nothing is written).
  // `site`: whose chassis these alarms are about (none: the first site's). Its shelves are restored.
  tAlarmControl(tApp& app, tAuditTrail* audit, QObject* parent = nullptr, tActiveAlarms::Clock clock = {},
                tSiteLink* site = nullptr);
  ~tAlarmControl() override;

  tActiveAlarms& alarms() { return falarms; }
  tAlarmFeed& feed() { return ffeed; }

  // The sound part of a device's alarm indication: a fault raises the sound when it is enabled;
  // no fault stops it when no device of the registry is in fault any more.
  void setalarm(bool fault);

  // "Alarm Confirm": every device's fault count to 0 (`onInited` for each initialised device, as
  // the registry's clearalarm), every alarm acknowledged, the sound stopped (for every site: the
  // sound is shared, and an operator who confirms wants quiet).
  void confirmAll(const QString& comment, const std::function<void(tobjBox&)>& onInited = {});
  // Acknowledges the given alarms; the sound stops when none is left unacknowledged. With `lasting`
  // above zero the acknowledgement lapses after that long while the alarm is still active; the lapse
  // is audited as "Acknowledgement expired".
  void acknowledge(const QList<quint64>& ids, const QString& comment, std::chrono::seconds lasting = {});
  // Shelving (rights and the reason are asked for by the window): each alarm is shelved for `lasting`,
  // cut to MaxShelveHours, or with none until its condition clears. Audited as "Shelve" and kept in
  // SysDb.dat, so a restart keeps it; an empty reason shelves nothing. Returns how many were shelved.
  size_t shelve(const QList<quint64>& ids, const QString& reason,
                std::optional<std::chrono::seconds> lasting);
  // Audited as "Unshelve"; the alarms are back in view at once. Returns how many were unshelved.
  size_t unshelve(const QList<quint64>& ids);
  // A shelve that ends by itself is audited as "Shelve expired" (see tActiveAlarms::tObserver).
  const tShelveSettings& shelveSettings() const { return fshelve; }
  // "shelve of dev3 ends in 4 min" for the shelved alarm that comes back first, when it does within
  // kShelveWarning; empty otherwise.
  QString shelveText() const;
  static constexpr std::chrono::minutes kShelveWarning{5};

  // Stops this site's part of the sound for `minutes` without acknowledging anything (another site
  // still wanting the sound keeps it playing); returns when it ends.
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
  void shelveExpired(const tShelfKey& key, const tAlarmShelf& was, tShelveEnd why) override;
  void restoreShelves();
  // Expiries come in floods (a fleet's shelves or acknowledgements running out in one check): they
  // are audited at the end of the turn, one row for each run of alike ones (same action, same
  // shelve or acknowledgement), not one row and one transaction per alarm.
  void auditExpiry(const char* action, std::string listed, std::string object, std::string suffix);
  void flushExpiryAudits();
  tShelfRecord recordOf(const tShelfKey& key, const tAlarmShelf& shelf) const;
  void changed();
  void audit(const char* action, const std::string& object, const std::string& details);
  // `until`: when the acknowledgements lapse, empty when they last.
  void auditAcknowledged(const char* action, const std::vector<tActiveAlarm>& done, const QString& comment,
                         const std::string& until = {});
  // One row for the alarms of one action: `details` first, then the alarms (at most kListedAlarms).
  void auditAlarms(const char* action, const std::vector<tActiveAlarm>& done, std::string details);

  tApp& fapp;
  tSiteLink* fsite;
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
  tShelveSettings fshelve;
  std::unique_ptr<tShelfStore> fshelfStore;    // null when the table could not be made: shelves last one run
  std::unique_ptr<tShelfWriter> fshelfWriter;  // with fshelfStore; ends first, writing what is queued
  struct tExpiryAudit {
    const char* action;
    std::string suffix;  // what the alike ones share: "; shelved by ... at ...; reason: ..."
    std::vector<std::pair<std::string, std::string>> alarms;  // object, description
  };
  std::vector<tExpiryAudit> fexpiries;
  bool fexpiryFlushQueued = false;
};
