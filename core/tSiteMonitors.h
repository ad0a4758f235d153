#pragma once
// The further sites that run beside the first one, each with its site (link, registry, workers)
// and its monitor. The service and the window keep one of these; applying a new list of sites at
// run time stops the sites no longer listed (their rows stay), starts the new ones, and restarts a
// site whose server address or port changed. A site that cannot reach its server never holds up
// another: every site has its own workers.
//
// Threads: the event loop's, like the monitors it owns.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tSite.h"

class tApp;
class tMonitor;

class tSiteMonitors {
 public:
  // Called for each new monitor before it starts (connect its signals, feed its alarms ...).
  using Setup = std::function<void(tMonitor& monitor)>;
  // Called for each monitor about to stop.
  using Teardown = std::function<void(tMonitor& monitor)>;

  explicit tSiteMonitors(tApp& app, Setup setup = {}, Teardown teardown = {});
  ~tSiteMonitors();
  tSiteMonitors(const tSiteMonitors&) = delete;
  tSiteMonitors& operator=(const tSiteMonitors&) = delete;

  // Runs exactly these sites, in this order. Returns what went wrong while starting them (a rule
  // table that could not be read, named by its site); the sites run anyway.
  std::vector<std::string> apply(const std::vector<tSiteEntry>& sites);
  // Stops every site.
  void clear() { apply({}); }

  size_t size() const { return fsites.size(); }
  tSite& site(size_t i) { return *fsites.at(i).site; }
  tMonitor& monitor(size_t i) { return *fsites.at(i).monitor; }
  // The monitor of the site with this key, or none.
  tMonitor* find(const std::string& key);

 private:
  struct Running {
    std::unique_ptr<tSite> site;
    std::unique_ptr<tMonitor> monitor;  // ends before its site
  };
  Running start(const tSiteEntry& address, std::vector<std::string>& problems);
  void stop(Running& running);

  tApp& fapp;
  Setup fsetup;
  Teardown fteardown;
  std::vector<Running> fsites;
};
