#include "tMonitoringFeeds.h"

#include <QHostAddress>
#include <QMetaObject>
#include <charconv>
#include <iostream>

#include "tAlarmControl.h"
#include "tApp.h"
#include "tIniFile.h"
#include "tMetricsServer.h"
#include "tMetricsText.h"
#include "tMonitor.h"
#include "tSiteLink.h"
#include "tSyslogSender.h"

namespace {

std::string trimmed(std::string s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

}  // namespace

tMonitoringFeeds::tMonitoringFeeds(tApp& app, Options options) : fapp(app) {
  fwallFirst.link = &fapp;
  fwatch.setInterval(200);
  QObject::connect(&fwatch, &QTimer::timeout, &fcontext, [this] { watchRegistry(); });
  fshared->report = [this](const std::string& text) {
    // Any thread may report; the sink is called on the creating thread.
    QMetaObject::invokeMethod(
        &fcontext,
        [this, text] {
          if (fsink)
            fsink(text);
          else
            fpending.push_back(text);
        },
        Qt::QueuedConnection);
  };
  watchRegistry();
  startSyslog(options);
  startMetrics();
  startAlertmanager();
  fapp.addLogObserver([shared = fshared](const tLogRow& r) {
    if (r.fevent < shared->events.size()) shared->events[r.fevent].fetch_add(1, std::memory_order_relaxed);
    if (shared->syslog)
      shared->syslog->send(r.fip, r.faddr, r.fport, r.fevent, r.flevel, r.fsite.empty() ? "main" : r.fsite);
  });
}

tMonitoringFeeds::~tMonitoringFeeds() {
  fwallTimer.stop();
  fmetrics.reset();  // no scrape runs after this
  fweb.reset();      // nor an event stream
  falertFeed.reset();
  falertSender.reset();  // its thread reports no more
  {
    std::lock_guard g(fsiteAlarmsLock);
    for (auto& [control, site] : fsiteAlarms) {
      site->feed.reset();  // the alarms still exist (gone ones left the list): the feed leaves them
      site->sender.reset();
    }
    fsiteAlarms.clear();
  }
  std::lock_guard g(fshared->lock);
  fshared->report = nullptr;
}

std::function<void(const std::string&)> tMonitoringFeeds::reporter() const {
  return [weak = std::weak_ptr<Shared>(fshared)](const std::string& text) {
    if (auto shared = weak.lock()) shared->problem(text);
  };
}

void tMonitoringFeeds::Shared::problem(const std::string& text) {
  std::cerr << "tarvelion: " << text << '\n';
  std::lock_guard g(lock);
  if (report) report(text);
}

void tMonitoringFeeds::watchRegistry() {
  // The registry is created on this thread when the monitoring starts and lives as long as tApp.
  if (tobjBoxMen* reg = fapp.registry()) {
    fregistry.store(reg);
    fwatch.stop();
  } else if (!fwatch.isActive()) {
    fwatch.start();
  }
}

void tMonitoringFeeds::startSyslog(const Options& options) {
  const std::string enabled =
      trimmed(tIniFile(fapp.workdir() / "sys.ini").readString("syslog", "enabled", ""));
  if (enabled.empty() || enabled == "0") return;
  if (enabled != "1") {
    problem("syslog: enabled='" + enabled + "' is not 0 or 1; syslog off");
    return;
  }
  // The sender may outlive this object (see Shared); it reports through the shared part only.
  fshared->syslog = std::make_unique<tSyslogSender>(options.syslogSocket, reporter());
}

void tMonitoringFeeds::startAlertmanager() {
  const std::string list = tIniFile(fapp.workdir() / "sys.ini").readString("alertmanager", "url", "");
  const auto report = reporter();
  std::vector<tAlertmanagerSender::Target> targets = tAlertmanagerSender::parseTargets(list, report);
  if (targets.empty()) {
    if (!trimmed(list).empty()) problem("alertmanager: no usable url; alertmanager off");
    return;
  }
  falertTargets = targets;
  falertSender =
      std::make_unique<tAlertmanagerSender>(std::move(targets), report, tAlertmanagerSender::Options{});
}

void tMonitoringFeeds::watchSite(tMonitor& monitor) {
  tAlarmControl& alarms = monitor.alarms();
  if (monitor.firstSite()) {
    watchAlarms(alarms);
    return;
  }
  auto watched = std::make_shared<SiteAlarms>();
  watched->figures = alarms.alarms().figures();
  if (falertSender) {
    watched->sender =
        std::make_unique<tAlertmanagerSender>(falertTargets, reporter(), tAlertmanagerSender::Options{});
    tAlertmanagerFeed::Options options;
    options.site = monitor.site().siteLabel();
    watched->feed = std::make_unique<tAlertmanagerFeed>(alarms.alarms(), *watched->sender, options);
  }
  {
    std::lock_guard g(fsiteAlarmsLock);
    fsiteAlarms.emplace_back(&alarms, watched);
  }
  auto wall = std::make_unique<WallSource>();
  wall->link = &monitor.site();
  wall->alarms = &alarms;
  QObject::connect(&alarms, &tAlarmControl::stateChanged, &wall->context,
                   [source = wall.get()] { source->alarmsDirty = true; });
  fwallSites.push_back(std::move(wall));
  // As for the first site's alarms: the feeds forget them once they are gone. The monitor owns
  // them and ends before its site, so the site's registry is never read after this.
  QObject::connect(&alarms, &QObject::destroyed, &fcontext, [this, key = &alarms] { forgetSite(key); });
}

void tMonitoringFeeds::forgetSite(const tAlarmControl* key) {
  std::erase_if(fwallSites,
                [key](const auto& source) { return source->alarms.isNull() || source->alarms == key; });
  std::shared_ptr<SiteAlarms> gone;
  {
    std::lock_guard g(fsiteAlarmsLock);
    const auto it = std::find_if(fsiteAlarms.begin(), fsiteAlarms.end(),
                                 [key](const auto& entry) { return entry.first == key; });
    if (it == fsiteAlarms.end()) return;
    gone = std::move(it->second);
    fsiteAlarms.erase(it);
  }
  if (gone->feed) gone->feed->forget();
}

void tMonitoringFeeds::watchAlarms(tAlarmControl& alarms) {
  falarmFigures.store(alarms.alarms().figures());
  fwallFirst.alarms = &alarms;
  fwallFirst.alarmsDirty = true;
  QObject::connect(&alarms, &tAlarmControl::stateChanged, &fwallFirst.context,
                   [this] { fwallFirst.alarmsDirty = true; });
  if (!falertSender) return;
  falertFeed =
      std::make_unique<tAlertmanagerFeed>(alarms.alarms(), *falertSender, tAlertmanagerFeed::Options{});
  // The alarms die with the monitor, which may end first. `destroyed` comes after they are gone,
  // so the feed forgets them before it ends (ending would otherwise leave them as observer).
  QObject::connect(&alarms, &QObject::destroyed, &fcontext, [this] {
    if (!falertFeed) return;
    falertFeed->forget();
    falertFeed.reset();
  });
}

void tMonitoringFeeds::startMetrics() {
  const tIniFile ini(fapp.workdir() / "sys.ini");
  const std::string portText = trimmed(ini.readString("metrics", "port", ""));
  if (portText.empty()) {
    if (webSetting(ini) == "1")
      problem(
          "web: the wall display is served at the metrics endpoint, which is off ([metrics] port=); "
          "wall display off");
    return;
  }
  int port = -1;
  const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  if (ec != std::errc() || end != portText.data() + portText.size() || port < 0 || port > 65535) {
    problem("metrics: port='" + portText + "' is not a port number 0-65535; metrics off");
    return;
  }
  const std::string bindText = trimmed(ini.readString("metrics", "bind", "127.0.0.1"));
  const QHostAddress bind(QString::fromStdString(bindText));
  if (bind.isNull()) {
    problem("metrics: bind='" + bindText + "' is not an IP address; metrics off");
    return;
  }
  fmetrics = std::make_unique<tMetricsServer>([this] { return snapshot(); });
  fweb = makeWeb(ini);
  if (fweb) fmetrics->setWeb(fweb);
  std::string error;
  fmetricsPort = fmetrics->listen(bind, static_cast<uint16_t>(port), error);
  if (fmetricsPort == 0) {
    fmetrics.reset();
    fweb.reset();
    problem("metrics: " + error + "; metrics off");
  } else if (port == 0) {
    // A port the system picked is known only here: say which, so a scraper (or a test) can find it
    // without picking a free port first and racing others for it.
    std::cerr << "tarvelion: metrics: listening on " << bindText << ':' << fmetricsPort << '\n';
  }
}

std::string tMonitoringFeeds::webSetting(const tIniFile& ini) {
  return trimmed(ini.readString("web", "enabled", ""));
}

std::shared_ptr<tWallWeb> tMonitoringFeeds::makeWeb(const tIniFile& ini) {
  const std::string enabled = webSetting(ini);
  if (enabled.empty() || enabled == "0") return nullptr;
  if (enabled != "1") {
    problem("web: enabled='" + enabled + "' is not 0 or 1; wall display off");
    return nullptr;
  }
  tWallWeb::Options options;
  options.token = trimmed(ini.readString("web", "token", ""));
  auto web = std::make_shared<tWallWeb>(options);
  fwallTimer.setInterval(100);
  QObject::connect(&fwallTimer, &QTimer::timeout, &fcontext, [this] { wallTick(); });
  fwallTimer.start();
  return web;
}

// Makes the wall display's next state on this thread (the monitors': the alarms are read here) and
// hands it to the event stream when it differs from the last one. A change of a site's alarms (a
// chassis lost or back, a fault, the link) is taken at the next tenth of a second, for that site
// alone; anything else (readings, a chassis added) within a second: reading 65,535 chassis
// records costs some milliseconds, too much to do ten times a second for nothing. Each viewer still
// gets one update a second at most (the stream's gap). Nothing is made while nobody watches.
void tMonitoringFeeds::wallTick() {
  if (!fweb) return;
  if (fweb->stream().viewers() == 0) {
    if (fwallState) fweb->stream().publish(nullptr);
    fwallState.reset();
    fwallFirst.alarmsDirty = true;
    for (auto& source : fwallSites) source->alarmsDirty = true;
    return;
  }
  const auto steadyNow = std::chrono::steady_clock::now();
  const tWallState* last = fwallState.get();
  // A site that came or went changes the list: every site is read afresh then.
  bool due = !last || steadyNow - fwallMade >= std::chrono::seconds(1) ||
             last->sites.size() != fwallSites.size() + 1;
  bool dirty = fwallFirst.alarmsDirty;
  for (const auto& source : fwallSites) dirty = dirty || source->alarmsDirty;
  if (!due && !dirty) return;
  if (due) fwallMade = steadyNow;
  auto state = std::make_shared<tWallState>();
  const auto wallNow = std::chrono::system_clock::now();
  state->nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(wallNow.time_since_epoch()).count();
  const auto wanted = fweb->stream().wantedChassis();
  state->sites.reserve(fwallSites.size() + 1);
  state->sites.push_back(wallPart(fwallFirst, last, due, wanted, state->nowMs));
  for (auto& source : fwallSites) state->sites.push_back(wallPart(*source, last, due, wanted, state->nowMs));
  if (last && state->sameAs(*last)) return;
  state->version = ++fwallVersion;
  fwallState = state;
  fweb->stream().publish(std::move(state));
}

// One site's part: read afresh when due or its alarms changed, else as the last state had it.
tWallSite tMonitoringFeeds::wallPart(WallSource& source, const tWallState* lastState, bool due,
                                     const std::map<std::string, std::set<int32_t>>& wanted, int64_t nowMs) {
  tSiteLink& link = *source.link;
  const std::string key = link.siteLabel();
  const tWallSite* last = lastState ? lastState->site(key) : nullptr;
  if (last && !due && !source.alarmsDirty) return *last;
  tWallSite part;
  part.key = key;
  part.name = link.siteName();
  const tLinkSettings settings = link.linkSettings();
  part.server = settings.serverip;
  part.port = settings.port;
  const tobjBoxMen* reg = link.registry();
  if (reg) {
    const auto it = wanted.find(key);
    part.collectFleet(*reg, it == wanted.end() ? std::set<int32_t>{} : it->second);
  }
  part.linkSinceMs = last ? last->linkSinceMs : 0;
  if (last && last->linkUp != part.linkUp) part.linkSinceMs = nowMs;
  if (source.alarms && (source.alarmsDirty || !last)) {
    part.collectAlarms(source.alarms->alarms(), reg);
    source.alarmsDirty = false;
  } else if (last) {
    part.keepAlarmsOf(*last);
  }
  // A link already down when the first viewer came: its alarm row knows since when.
  if (!part.linkUp && part.linkSinceMs == 0) part.linkSinceMs = part.linkAlarmSinceMs;
  return part;
}

tMetricsSnapshot tMonitoringFeeds::snapshot() const {
  tMetricsSnapshot s;
  if (const tobjBoxMen* reg = fregistry.load()) {
    s.collect(*reg);
    fapp.forEachSite([&s](tSiteLink& site) {
      if (const tobjBoxMen* siteRegistry = site.registry()) s.collect(*siteRegistry, site.siteLabel());
    });
  }
  for (size_t k = 0; k < s.eventsLogged.size(); ++k)
    s.eventsLogged[k] = fshared->events[k].load(std::memory_order_relaxed);
  if (const auto figures = falarmFigures.load()) s.alarms = figures->load();
  std::lock_guard g(fsiteAlarmsLock);
  for (const auto& [control, site] : fsiteAlarms) s.alarms += site->figures->load();
  s.process = tProcessFigures::read();
  return s;
}

void tMonitoringFeeds::problem(const std::string& text) {
  fshared->problem(text);
}

void tMonitoringFeeds::setProblemSink(ProblemSink sink) {
  fsink = std::move(sink);
  for (const std::string& t : std::exchange(fpending, {})) fsink(t);
}
