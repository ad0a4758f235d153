#pragma once
// The application object: owns the database, the user accounts and the
// logged-in user, the run-time settings, the shutdown event, the notification
// receivers, the power-alarm rule cache, the alarm sound and the device registry. It is what the link layer
// sees as its host.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "MemoryRecords.h"
#include "tEvent.h"
#include "tLogRow.h"
#include "tLogStore.h"
#include "tNotifier.h"
#include "tSiteConfig.h"
#include "tSiteLink.h"

class tAuditTrail;
class tClientDb;
class tLoginThrottle;
class tThrottleStore;
class tMaintenanceTable;
class tAlarmSound;
class tRuleCache;
class tTrendRecorder;
class tTrendSampler;
class tobjBoxMen;

class tApp : public tSiteLink {
 public:
  // Create: opens or creates <workdir>/SysDb.dat, loads users and the SysTb row,
  // creates the sound player, computes offtimex, reads <workdir>/sys.ini.
  // Throws tDbError when the database cannot be opened or set up.
  // `resdir` holds res/, ALARM.wav and help/ (empty: the working folder).
  explicit tApp(std::filesystem::path workdir = ".", std::filesystem::path resdir = {});
  // Destroy: clears factive, sets the shutdown event, destroys the registry,
  // closes the database, stops the sound.
  ~tApp() override;

  // Trims the event log, loads the rules, starts the registry's workers, sets factive. A database
  // failure in trimming or loading the rules does not keep the workers from starting: start()
  // finishes, then throws tDbError with the failure's text for the caller to show. With runWorkers
  // false the registry accepts frames fed to it by hand while no worker touches the link.
  void start(bool runWorkers = true) override;

  // Run-time settings. Read freely on the user-interface thread; change the
  // fields the link reads only through the setters below.
  tsysrun& sysrun() { return fsysrun; }
  void setServerIp(const std::string& ip);  // memory only; writeini() stores it
  // The SysTb row first, then fsysrun; offtimex keeps its value until the next start.
  void setLocalParams(int32_t portnum, int32_t offtime, int32_t logclear,
                      int32_t querytime);  // fsysrun and SysTb
  void readini();
  // The further sites' sections of sys.ini, checked against the first site's address and port.
  tSiteConfig siteConfig() const;
  // Throws std::runtime_error (readable text naming the file and the reason) when sys.ini cannot
  // be written; the settings in memory keep their values.
  void writeini();
  // offtime x querytime in 64 bits, clamped to the 32-bit range.
  static int32_t offtimexOf(int32_t offtime, int32_t querytime);

  // Users.
  tuser* Getuser(int32_t index);
  int32_t userCount() const;
  tuser& adduser();
  void deluser(const tuser& user);
  bool checkuser(std::string_view name, std::string_view password);
  // The screen lock: compares with the password typed at login (kept only as a hash).
  bool checklockpassword(std::string_view typed) const;
  // Whether an account of exactly that name exists.
  bool isuser(std::string_view name) const;
  // True after a login with the shipped default password: the caller asks for a new one
  // (changeOwnPassword) before the console opens.
  bool usesDefaultPassword() const { return fusesDefaultPassword; }
  static bool isDefaultPassword(std::string_view password);
  // Stores a new password for the logged-in account (SysUser row, user list, screen lock).
  // Throws std::invalid_argument for an empty or default password or without a login, tDbError
  // when the row cannot be written (nothing changes then).
  void changeOwnPassword(std::string_view newPassword);
  const std::string& userName() const { return fQEL_strUserName; }
  // The unattended service has no login: its rows name this user, with the least rights.
  void setServiceUser(std::string_view name);
  int32_t userGroup() const { return fQEL_userGroup; }

  // Event log. addlog chooses Id = max + 1 and inserts under the database lock; faddr is 64-bit.
  // Throws tDbError (e.g. "database is locked") when the row cannot be written.
  void addlog(std::string_view fip, int64_t faddr, int32_t fport, uint8_t fevent, uint16_t flevel);
  // The same for a row of any site (the row's fsite; its time is now).
  void addlog(tLogRow row);
  // A burst of rows in one transaction, each with its own time and Ids max+1, max+2, ... in order.
  // All rows or none; throws tDbError.
  void addlogs(std::span<const tLogRow> rows);
  void logclear();
  // Called after every stored row, on the thread that wrote it (syslog, metrics counters).
  using tLogObserver = std::function<void(const tLogRow& row)>;
  void addLogObserver(tLogObserver observer);

  // Power-alarm rules (cache entries keep a fixed place in memory). The evaluation runs on the net
  // worker under the registry lock, so a change to a rule is made under that lock too: the monitor
  // (tMonitor::saveRule, deleteRule, removeDevice) is the one place that does it (see tRuleCache.h).
  void loadrules();
  pboxpowalarms getrule(int32_t devid) override;
  pboxpowalarms insertrule() override;
  void deleterule(int32_t id);                   // id 0 deletes nothing: it names no row and no single entry
  void deleterule(pboxpowalarms rule) override;  // by the entry's address; its row too unless its id is 0
  tRuleCache& rules() override { return *fboxpowalarmls; }
  // Evaluates the device's rule for any site: rows name `site`, alarms are posted to `notifier`.
  void evalpowalarmOf(tobjBox& box, const std::string& site, tNotifier& notifier);

  tClientDb& db() { return *fdb; }
  // Who did what (table SysAudit, created with the database's other tables).
  tAuditTrail& audit() { return *faudit; }
  // The maintenance windows (table MaintenanceWindow, created with the database's other tables).
  tMaintenanceTable& maintenanceTable() { return *fmaintenanceTable; }
  // The one count of failed password attempts, for the login dialog and the screen lock; kept in
  // the database, so a restart does not reset it.
  tLoginThrottle& throttle() { return *fthrottle; }
  tTrendRecorder& trend() { return *ftrend; }  // the readings history (Trend.dat)
  tAlarmSound& sound() { return *fsound; }
  tNotifier& notifier() override { return fnotifier; }
  tEvent& shutdownEvent() override { return fhShutdownEvent; }
  bool active() const override { return factive.load(); }
  const std::filesystem::path& workdir() const { return fworkdir; }
  const std::filesystem::path& resdir() const { return fresdir; }

  // The device registry: created with the application object, never null, destroyed here.
  tobjBoxMen& createRegistry() override;
  tobjBoxMen* registry() override { return fregistry.get(); }
  const std::string& siteKey() const override;

  // The further sites, while they run: the readings history samples their chassis too.
  void attachSite(tSiteLink& site);
  void detachSite(tSiteLink& site);
  // Calls `fn` for each further site that runs, in the order they started, with their list locked
  // (a site being removed waits until it returns). Any thread.
  void forEachSite(const std::function<void(tSiteLink&)>& fn);

  // tLinkHost
  tLinkSettings linkSettings() const override;
  void evalpowalarm(tobjBox& box) override;
  void recordreadings(tobjBox& box, const MSG_EOC_CURRENT_VOLTAGE_t& readings) override;
  int64_t logRowCount() override;
  // Deletes the oldest event rows so that `keep` remain; reports a failure on stderr, never throws.
  void shrinkLog(int64_t keep) override;
  // How the size guard slices its work (tests give it small slices and a hook).
  void setLogTrimOptions(tLogTrimOptions options) { flogTrim = std::move(options); }

 private:
  void loadUsers();
  void rehashAfterLogin(tuser& user, std::string_view password);

  std::filesystem::path fworkdir;
  std::filesystem::path fresdir;
  std::vector<tLogObserver> flogObservers;  // set before the workers start, read-only afterwards
  tLogTrimOptions flogTrim;                 // likewise
  std::string fQEl_strUserPwd;              // hash of the password typed at login
  std::string fQEL_strUserName;
  int32_t fQEL_userGroup = 0;
  int32_t fQEL_userId = -1;  // -1: nobody logged in
  bool fusesDefaultPassword = false;
  tusers fuserLs;
  tEvent fhShutdownEvent;
  tNotifier fnotifier;
  tsysrun fsysrun;
  mutable std::mutex fsettingsLock;  // fserverip, portnum and offtimex as the link reads them
  std::atomic<bool> factive{false};
  std::unique_ptr<tRuleCache> fboxpowalarmls;
  std::unique_ptr<tClientDb> fdb;
  std::unique_ptr<tAuditTrail> faudit;
  std::unique_ptr<tThrottleStore> fthrottleStore;
  std::unique_ptr<tMaintenanceTable> fmaintenanceTable;
  std::unique_ptr<tLoginThrottle> fthrottle;
  std::unique_ptr<tAlarmSound> fsound;
  std::unique_ptr<tobjBoxMen> fregistry;
  std::mutex fsitesLock;  // fsites, read by the history's sampling step on its thread
  std::vector<std::pair<tSiteLink*, std::shared_ptr<tTrendSampler>>> fsites;
  std::unique_ptr<tTrendRecorder> ftrend;  // declared last: stopped before the registry goes
};
