#pragma once
// What the console feeds to a site's monitoring, as set in sys.ini:
//   [metrics] port=9464        HTTP /metrics for Prometheus (off when missing; 0: a free port,
//                              written to stderr as "metrics: listening on ADDRESS:PORT")
//   [metrics] bind=127.0.0.1   address to listen on (default loopback only)
//   [syslog]  enabled=1        every event row also goes to the local syslog
//   [alertmanager] url=URL,... the active alarms go to Alertmanager, to every address listed
//                              (the members of a cluster); off when empty or missing
//   [web] enabled=1            the wall display (read-only pages, see tWallWeb) at the metrics
//                              endpoint's address and port; off by default
//   [web] token=TEXT           ... asking viewers for this access token (none when empty)
// A bad value turns that feed off with a message; a feed that fails (port in
// use, no syslog socket) is reported once and never stops the program. Problems
// go to stderr at once and to the problem sink (the console's event list) on
// the thread that created this object.
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class tAlarmControl;
class tIniFile;
class tMonitor;
class tSiteLink;
class tApp;
class tobjBoxMen;
#include "tAlarmFigures.h"
#include "tAlertmanagerFeed.h"
#include "tAlertmanagerSender.h"
#include "tMetricsServer.h"
#include "tSyslogSender.h"
#include "tWallState.h"
#include "tWallWeb.h"

class tMonitoringFeeds {
 public:
  struct Options {
    std::string syslogSocket = "/dev/log";
  };
  using ProblemSink = std::function<void(const std::string& text)>;

  explicit tMonitoringFeeds(tApp& app, Options options);
  explicit tMonitoringFeeds(tApp& app) : tMonitoringFeeds(app, Options{}) {}
  ~tMonitoringFeeds();
  tMonitoringFeeds(const tMonitoringFeeds&) = delete;
  tMonitoringFeeds& operator=(const tMonitoringFeeds&) = delete;

  // Problems met so far are handed over at once, later ones as they happen.
  void setProblemSink(ProblemSink sink);
  uint16_t metricsPort() const { return fmetricsPort; }  // 0 when metrics are off
  bool syslogOn() const { return fshared->syslog != nullptr; }
  bool alertmanagerOn() const { return falertSender != nullptr; }
  bool webOn() const { return fweb != nullptr; }
  // The monitor's alarms, for the metrics (counts by state) and for Alertmanager (when it is on).
  // They may end before these feeds do.
  void watchAlarms(tAlarmControl& alarms);
  // A site's monitoring, the one way a site reaches the feeds. The first site's monitor is taken
  // as watchAlarms takes its alarms. A further site's alarms are counted in the metrics with the
  // others and sent to Alertmanager (when it is on) by a sender of their own, labelled with the
  // site; the wall display shows its chassis, link and alarms beside the first site's. The site
  // is forgotten when its monitor ends (its site, and so its registry, must outlive the monitor).
  void watchSite(tMonitor& monitor);
  tMetricsSnapshot snapshot() const;

 private:
  void startMetrics();
  void startSyslog(const Options& options);
  void startAlertmanager();
  void problem(const std::string& text);
  // Problems of the senders' threads, which may outlive this object (see Shared).
  std::function<void(const std::string&)> reporter() const;
  void watchRegistry();
  // [web] enabled as written (trimmed); the display is on for "1" only.
  static std::string webSetting(const tIniFile& ini);
  std::shared_ptr<tWallWeb> makeWeb(const tIniFile& ini);
  void wallTick();
  struct WallSource;
  tWallSite wallPart(WallSource& source, const tWallState* last, bool due,
                     const std::map<std::string, std::set<int32_t>>& wanted, int64_t nowMs);
  void forgetSite(const tAlarmControl* alarms);

  // What the log observer uses: it stays with tApp, which may log after this object is gone.
  struct Shared {
    std::array<std::atomic<uint64_t>, 28> events{};
    std::unique_ptr<tSyslogSender> syslog;
    std::mutex lock;
    std::function<void(const std::string&)> report;  // cleared when the feeds end
    void problem(const std::string& text);
  };

  tApp& fapp;
  std::shared_ptr<Shared> fshared = std::make_shared<Shared>();
  std::atomic<tobjBoxMen*> fregistry{nullptr};
  // The alarms' counts, read by scrapes on the metrics threads; they outlive the alarms.
  std::atomic<std::shared_ptr<const tAlarmFigures>> falarmFigures;
  QObject fcontext;  // queued problem reports and the registry watch run on the creating thread
  QTimer fwatch;
  std::vector<std::string> fpending;
  ProblemSink fsink;
  // The wall display: its pages and event stream, and the states made for it on this thread.
  std::shared_ptr<tWallWeb> fweb;
  // A site the display shows, read on this thread: its link (registry, address), its alarms.
  struct WallSource {
    tSiteLink* link = nullptr;
    QPointer<tAlarmControl> alarms;
    bool alarmsDirty = true;  // the alarms changed since the last state
    QObject context;          // its connections end with it
  };
  WallSource fwallFirst;                                // the first site (the application object)
  std::vector<std::unique_ptr<WallSource>> fwallSites;  // the further sites, in the order they came
  QTimer fwallTimer;
  std::shared_ptr<const tWallState> fwallState;
  std::chrono::steady_clock::time_point fwallMade{};
  // The last state's version. It keeps rising when nobody watches and the states are dropped: the
  // stream keeps its messages by version, so a new state under an old number would be sent as the old.
  uint64_t fwallVersion = 0;
  std::unique_ptr<tMetricsServer> fmetrics;
  uint16_t fmetricsPort = 0;
  std::unique_ptr<tAlertmanagerSender> falertSender;
  std::unique_ptr<tAlertmanagerFeed> falertFeed;  // ends before the sender it feeds
  std::vector<tAlertmanagerSender::Target> falertTargets;
  // Each further site's alarms. Their alarm ids are their own, so each has its own sender.
  struct SiteAlarms {
    std::shared_ptr<const tAlarmFigures> figures;
    std::unique_ptr<tAlertmanagerSender> sender;
    std::unique_ptr<tAlertmanagerFeed> feed;  // ends before the sender it feeds
  };
  mutable std::mutex fsiteAlarmsLock;  // the list; scrapes read the figures on their threads
  std::vector<std::pair<const tAlarmControl*, std::shared_ptr<SiteAlarms>>> fsiteAlarms;
};
