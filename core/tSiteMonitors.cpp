/*
 * Keeps the further sites, each as a tSite and its tMonitor. apply builds the new list in the
 * wanted order. It moves over a running site whose key, address and port all match, starts a new
 * one otherwise, and stops whatever is left over. In stop the teardown callback runs first, then
 * the monitor is destroyed, then its site.
 */
#include "tSiteMonitors.h"

#include <algorithm>

#include "tMonitor.h"

tSiteMonitors::tSiteMonitors(tApp& app, Setup setup, Teardown teardown)
    : fapp(app), fsetup(std::move(setup)), fteardown(std::move(teardown)) {}

tSiteMonitors::~tSiteMonitors() {
  clear();
}

std::vector<std::string> tSiteMonitors::apply(const std::vector<tSiteEntry>& sites) {
  std::vector<std::string> problems;
  std::vector<Running> next;
  next.reserve(sites.size());
  for (const tSiteEntry& wanted : sites) {
    // The name is left out of the match, so a rename does not restart the link; a new address or
    // port does.
    const auto same = std::find_if(fsites.begin(), fsites.end(), [&wanted](const Running& r) {
      const tSiteEntry& a = r.site->address();
      return a.key == wanted.key && a.serverip == wanted.serverip && a.port == wanted.port;
    });
    if (same != fsites.end()) {
      same->site->setName(wanted.name);  // a new name alone keeps the link as it is
      next.push_back(std::move(*same));
      // Erased after it is moved, so a second wanted entry with the same key and address starts a
      // new site rather than reusing this one.
      fsites.erase(same);
    } else {
      next.push_back(start(wanted, problems));
    }
  }
  // Whatever is left was removed or moved to another server.
  for (Running& gone : fsites) stop(gone);
  fsites = std::move(next);
  return problems;
}

tMonitor* tSiteMonitors::find(const std::string& key) {
  for (Running& r : fsites)
    if (r.site->siteKey() == key) return r.monitor.get();
  return nullptr;
}

tSiteMonitors::Running tSiteMonitors::start(const tSiteEntry& address, std::vector<std::string>& problems) {
  Running r;
  r.site = std::make_unique<tSite>(fapp, address);
  r.monitor = std::make_unique<tMonitor>(fapp, *r.site);
  if (fsetup) fsetup(*r.monitor);
  // A failed start is recorded as a problem, but the site is still returned and stays in the list.
  try {
    r.monitor->start();
  } catch (const std::exception& e) {
    problems.push_back("site " + address.key + ": " + e.what());
  }
  return r;
}

void tSiteMonitors::stop(Running& running) {
  if (fteardown) fteardown(*running.monitor);
  // The monitor is destroyed before its site because it holds a reference to the site.
  running.monitor.reset();  // takes no notification any more
  running.site.reset();     // stops the link and waits for the workers
}
