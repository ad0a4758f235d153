#include "tApp.h"

#include <algorithm>
#include <iostream>
#include <limits>
#include <stdexcept>

#include "EventKinds.h"
#include "Notification.h"
#include "UserGroups.h"
#include "tAlarmSound.h"
#include "tAuditTrail.h"
#include "tClientDb.h"
#include "tIniFile.h"
#include "tLoginThrottle.h"
#include "tMaintenanceTable.h"
#include "tPassword.h"
#include "tPowerAlarmEval.h"
#include "tRuleCache.h"
#include "tThrottleStore.h"
#include "tTrendRecorder.h"
#include "tTrendSampler.h"
#include "tobjBox.h"
#include "tobjBoxMen.h"

namespace {

constexpr const char* kDefaultAdminPassword = "tulpe";

}  // namespace

tApp::tApp(std::filesystem::path workdir, std::filesystem::path resdir)
    : fworkdir(std::move(workdir)),
      fresdir(resdir.empty() ? fworkdir : std::move(resdir)),
      fboxpowalarmls(std::make_unique<tRuleCache>()) {
  // The administrator's password is asked for only when a new database is seeded.
  const std::filesystem::path ini = fworkdir / "sys.ini";
  fdb = std::make_unique<tClientDb>((fworkdir / "SysDb.dat").string(), [&ini] {
    return hashPassword(tIniFile(ini).readString("sys", "AdminPassword", kDefaultAdminPassword));
  });
  faudit = std::make_unique<tAuditTrail>(*fdb);
  fthrottleStore = std::make_unique<tThrottleStore>(*fdb);
  fmaintenanceTable = std::make_unique<tMaintenanceTable>(*fdb);
  fthrottle = std::make_unique<tLoginThrottle>(tLoginThrottle::Clock{}, fthrottleStore.get());
  loadUsers();
  fdb->initsys(fsysrun);
  fsound = std::make_unique<tAlarmSound>(fresdir / "ALARM.wav");
  fsysrun.offtimex = offtimexOf(fsysrun.offtime, fsysrun.querytime);
  readini();
  ftrend = std::make_unique<tTrendRecorder>(fworkdir / "Trend.dat", tTrendSettings::read(ini));
  // The registry exists as long as the application object: its workers start with start().
  fregistry = std::make_unique<tobjBoxMen>(*this);
}

tobjBoxMen& tApp::createRegistry() {
  return *fregistry;
}

const std::string& tApp::siteKey() const {
  static const std::string first;
  return first;
}

void tApp::attachSite(tSiteLink& site) {
  std::lock_guard g(fsitesLock);
  fsites.emplace_back(&site, std::make_shared<tTrendSampler>());
}

void tApp::forEachSite(const std::function<void(tSiteLink&)>& fn) {
  std::lock_guard g(fsitesLock);
  for (auto& entry : fsites) fn(*entry.first);
}

void tApp::detachSite(tSiteLink& site) {
  // Taken by the sampling step too: once this returns, no step uses the site's registry.
  std::lock_guard g(fsitesLock);
  std::erase_if(fsites, [&site](const auto& entry) { return entry.first == &site; });
}

tApp::~tApp() {
  factive = false;
  fhShutdownEvent.set();
  // A worker in the middle of a long statement gives the connection back at once, so every
  // worker can be waited for before the database goes.
  fdb->interrupt();
  ftrend->stop();  // its sampling step uses the registry; the minutes held so far are written here
  fregistry.reset();
  faudit.reset();
  fthrottle.reset();
  fthrottleStore.reset();
  fmaintenanceTable.reset();
  fdb.reset();
  fsound.reset();
}

int32_t tApp::offtimexOf(int32_t offtime, int32_t querytime) {
  const int64_t product = int64_t{offtime} * int64_t{querytime};
  return static_cast<int32_t>(
      std::clamp<int64_t>(product, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

void tApp::loadUsers() {
  fdb->inituser(fuserLs);
  // Rows from an older installation hold clear text; they are hashed at once and the text is dropped.
  // Anything that is not clear text is left as it is: hashing a foreign or cut hash, or an empty
  // value, would make that text the account's password.
  for (tuser& u : fuserLs) {
    switch (classifyStoredPassword(u.password)) {
      case tStoredPassword::Hash:
        break;
      case tStoredPassword::Empty:
        std::cerr << "Account '" << u.username << "' (Id " << u.id
                  << ") has no password; it cannot log in until one is set.\n";
        break;
      case tStoredPassword::Foreign:
        std::cerr << "Account '" << u.username << "' (Id " << u.id
                  << ") holds a password hash of another form; left unchanged"
                  << (u.password.rfind("$argon2", 0) == 0
                          ? " (renewed at the next login).\n"
                          : " (it cannot be verified; set a new password).\n");
        break;
      case tStoredPassword::ClearText: {
        std::string hash = hashPassword(u.password);
        fdb->users().setPassword(u.id, hash);
        wipePassword(u.password);
        u.password = std::move(hash);
        break;
      }
    }
  }
}

void tApp::start(bool runWorkers) {
  fhShutdownEvent.reset();
  // Trimming and the rules are tried each on its own; monitoring starts whatever they did.
  std::string failures;
  for (void (tApp::*step)() : {&tApp::logclear, &tApp::loadrules}) {
    try {
      (this->*step)();
    } catch (const tDbError& e) {
      if (!failures.empty()) failures += '\n';
      failures += e.what();
    }
  }
  if (runWorkers) fregistry->start();
  factive = true;
  ftrend->start([this, sampler = std::make_shared<tTrendSampler>()] {
    const std::chrono::seconds every(ftrend->settings().sampleSeconds);
    const auto now = tTrendSampler::Clock::now();
    if (fregistry) sampler->step(*fregistry, now, every);
    std::lock_guard g(fsitesLock);
    for (auto& [site, siteSampler] : fsites)
      if (tobjBoxMen* reg = site->registry()) siteSampler->step(*reg, now, every);
  });
  if (!failures.empty()) throw tDbError(failures);
}

void tApp::setServerIp(const std::string& ip) {
  std::lock_guard g(fsettingsLock);
  fsysrun.fserverip = ip;
}

void tApp::setLocalParams(int32_t portnum, int32_t offtime, int32_t logclear, int32_t querytime) {
  // The row first: when it cannot be written the settings in memory stay as stored.
  fdb->settings().save(portnum, offtime, logclear, querytime);
  std::lock_guard g(fsettingsLock);
  fsysrun.portnum = portnum;
  fsysrun.offtime = offtime;
  fsysrun.logclear = logclear;
  fsysrun.querytime = querytime;
}

void tApp::readini() {
  const tIniFile ini(fworkdir / "sys.ini");
  const bool sound = ini.readInteger("sys", "alarmsound", 1) > 0;
  std::string ip = ini.readString("sys", "ServerIP", "127.0.0.1");
  const int current = ini.readInteger("alarm_power", "alarm_power_Current", 20);
  const int voltage = ini.readInteger("alarm_power", "alarm_power_Voltage", 10);
  const int power = ini.readInteger("alarm_power", "alarm_power_Power", 20);
  std::lock_guard g(fsettingsLock);
  fsysrun.balarmsound = sound;
  fsysrun.fserverip = std::move(ip);
  fsysrun.alarm_power_Current = current;
  fsysrun.alarm_power_Voltage = voltage;
  fsysrun.alarm_power_Power = power;
}

void tApp::writeini() {
  std::string ip;
  bool sound;
  {
    std::lock_guard g(fsettingsLock);
    ip = fsysrun.fserverip;
    sound = fsysrun.balarmsound;
  }
  tIniFile(fworkdir / "sys.ini").writeValues("sys", {{"alarmsound", sound ? "1" : "0"}, {"ServerIP", ip}});
}

tSiteConfig tApp::siteConfig() const {
  const tLinkSettings first = linkSettings();
  return tSiteConfig(fworkdir / "sys.ini", first.serverip, first.port);
}

tLinkSettings tApp::linkSettings() const {
  std::lock_guard g(fsettingsLock);
  return {fsysrun.fserverip, static_cast<uint16_t>(fsysrun.portnum), fsysrun.offtimex};
}

tuser* tApp::Getuser(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= fuserLs.size()) return nullptr;
  return &fuserLs[static_cast<size_t>(index)];
}

int32_t tApp::userCount() const {
  return static_cast<int32_t>(fuserLs.size());
}

tuser& tApp::adduser() {
  return fuserLs.emplace_back();
}

void tApp::deluser(const tuser& user) {
  const int32_t id = user.id;  // `user` may be an element of the list itself
  auto it = std::find_if(fuserLs.begin(), fuserLs.end(), [id](const tuser& u) { return u.id == id; });
  if (it != fuserLs.end()) fuserLs.erase(it);
}

bool tApp::checkuser(std::string_view name, std::string_view password) {
  for (tuser& u : fuserLs) {
    if (u.username != name) continue;
    if (!verifyPassword(u.password, password)) continue;
    // The typed password is kept only as a fresh hash, for the screen lock to verify against.
    fQEl_strUserPwd = hashPassword(password);
    fQEL_strUserName = u.username;
    fQEL_userGroup = u.usergroup;
    fQEL_userId = u.id;
    fusesDefaultPassword = isDefaultPassword(password);
    rehashAfterLogin(u, password);
    return true;
  }
  return false;
}

// A hash of another algorithm or an older cost is replaced while the password is at hand. A row
// that cannot be written keeps its old hash, which still verifies; the login goes on.
void tApp::rehashAfterLogin(tuser& user, std::string_view password) {
  if (!passwordNeedsRehash(user.password)) return;
  try {
    std::string hash = hashPassword(password);
    fdb->users().setPassword(user.id, hash);
    user.password = std::move(hash);
  } catch (const tDbError& e) {
    std::cerr << "Password hash of '" << user.username << "' not renewed: " << e.what() << '\n';
  }
}

bool tApp::isDefaultPassword(std::string_view password) {
  return password == kDefaultAdminPassword;
}

void tApp::changeOwnPassword(std::string_view newPassword) {
  if (fQEL_userId < 0) throw std::invalid_argument("Nobody is logged in.");
  if (newPassword.empty()) throw std::invalid_argument("The password must not be empty.");
  if (isDefaultPassword(newPassword))
    throw std::invalid_argument("Please choose a password other than the default one.");
  std::string hash = hashPassword(newPassword);
  fdb->users().setPassword(fQEL_userId, hash);
  const int32_t id = fQEL_userId;
  auto it = std::find_if(fuserLs.begin(), fuserLs.end(), [id](const tuser& u) { return u.id == id; });
  if (it != fuserLs.end()) it->password = hash;
  fQEl_strUserPwd = std::move(hash);
  fusesDefaultPassword = false;
}

void tApp::setServiceUser(std::string_view name) {
  fQEl_strUserPwd.clear();
  fQEL_strUserName = name;
  fQEL_userGroup = static_cast<int32_t>(tUserGroup::Monitor);
}

bool tApp::isuser(std::string_view name) const {
  return std::any_of(fuserLs.begin(), fuserLs.end(), [name](const tuser& u) { return u.username == name; });
}

bool tApp::checklockpassword(std::string_view typed) const {
  return !fQEl_strUserPwd.empty() && verifyPassword(fQEl_strUserPwd, typed);
}

void tApp::addlog(std::string_view fip, int64_t faddr, int32_t fport, uint8_t fevent, uint16_t flevel) {
  addlog(tLogRow{std::string(fip), faddr, fport, fevent, flevel, {}, {}});
}

void tApp::addlog(tLogRow row) {
  row.ftime = tDateTime::now();
  fdb->log().add(row);
  for (const tLogObserver& observe : flogObservers) observe(row);
}

void tApp::addLogObserver(tLogObserver observer) {
  flogObservers.push_back(std::move(observer));
}

void tApp::addlogs(std::span<const tLogRow> rows) {
  fdb->addLogRows(rows);
  for (const tLogRow& r : rows)
    for (const tLogObserver& observe : flogObservers) observe(r);
}

void tApp::logclear() {
  fdb->log().trim(fsysrun.logclear);
}

// The size guard runs on the PoC worker: a locked or unreadable database must not end that thread.
// A failed count skips this round's guard; the next round tries again.
int64_t tApp::logRowCount() {
  try {
    return fdb->getcountbytable("SysLOG");
  } catch (const tDbError& e) {
    std::cerr << "Event log size check skipped: " << e.what() << '\n';
    return 0;
  }
}

// The newest rows are what the operator is looking into when the log fills up, so the guard
// removes the oldest ones, in slices, and gives the write lock back between slices.
void tApp::shrinkLog(int64_t keep) {
  tLogTrimOptions options = flogTrim;
  options.stop = [this] { return fhShutdownEvent.isSet(); };
  try {
    fdb->log().keepNewest(keep, options);
  } catch (const tDbInterrupted&) {
    // Shutdown: the slice in progress was rolled back; the next run's guard goes on from here.
  } catch (const tDbError& e) {
    std::cerr << "Event log not trimmed: " << e.what() << '\n';
  }
}

void tApp::loadrules() {
  std::unique_lock<std::recursive_mutex> hold;
  if (fregistry) hold = fregistry->lock();
  fboxpowalarmls->loadrules(*fdb);
}

pboxpowalarms tApp::getrule(int32_t devid) {
  return fboxpowalarmls->getrule(devid);
}

pboxpowalarms tApp::insertrule() {
  return fboxpowalarmls->insertrule();
}

void tApp::deleterule(int32_t id) {
  fboxpowalarmls->deleterule(*fdb, id);
}

void tApp::deleterule(pboxpowalarms rule) {
  fboxpowalarmls->deleterule(*fdb, rule);
}

void tApp::evalpowalarm(tobjBox& box) {
  evalpowalarmOf(box, siteKey(), fnotifier);
}

void tApp::evalpowalarmOf(tobjBox& box, const std::string& site, tNotifier& notifier) {
  const pboxpowalarms rule = box.powalarms();
  if (!rule) return;
  const std::string ip = box.boxRD().ip;
  const uint64_t handle = box.handle();
  evalPowerAlarm(
      *rule, box.curvol(), box.boxporttype(),
      [&](tenvettype kind, int64_t faddr, int32_t port) {
        try {
          addlog(tLogRow{ip, faddr, port, static_cast<uint8_t>(kind), 0, {}, site});
          return true;
        } catch (const tDbError& e) {
          // The receive thread must keep running; the transition is tried again on the next changed block.
          std::cerr << "Power alarm event not logged for " << ip << " port " << port << ": " << e.what()
                    << '\n';
          return false;
        }
      },
      [&](uint16_t code, int32_t port) {
        notifier.post(tReceiver::Main, code, handle, static_cast<uint64_t>(port));
      });
}

void tApp::recordreadings(tobjBox& box, const MSG_EOC_CURRENT_VOLTAGE_t& readings) {
  ftrend->fold(box.boxRD().Id, pocPortsOf(box.boxporttype()), readings, tTrendRecorder::nowSeconds());
}
