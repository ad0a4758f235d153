#pragma once
// One management server and what is kept per server: its settings, its device registry with the
// workers, its notification queue, its shutdown event and its power-alarm rules. The first site
// ([sys] ServerIP, SysTb.portnum) is the application object itself; every [site.<key>] section of
// sys.ini is a tSite. A monitor watches exactly one site, so chassis ids, rules and rows never mix.
#include <string>

#include "MemoryRecords.h"
#include "tLinkHost.h"

class tRuleCache;
class tobjBoxMen;

class tSiteLink : public tLinkHost {
 public:
  // "" for the first site, the section's key otherwise. Rows of the first site store no site, so
  // what older versions wrote and read stays as it was.
  virtual const std::string& siteKey() const = 0;
  // The key as the monitoring feeds and URLs show it: "main" for the first site.
  std::string siteLabel() const { return siteKey().empty() ? std::string("main") : siteKey(); }
  // What the window and the wall display call the site (its Name=); empty for the first site.
  virtual std::string siteName() const { return {}; }

  // The registry exists as long as the site; its workers start with start().
  virtual tobjBoxMen& createRegistry() = 0;
  virtual tobjBoxMen* registry() = 0;
  // Loads the site's rules and starts its workers (runWorkers false: frames are fed by hand).
  // A database failure is thrown after the workers run.
  virtual void start(bool runWorkers = true) = 0;

  // The site's power-alarm rules; changed only under the registry lock (see tMonitor).
  virtual pboxpowalarms insertrule() = 0;
  virtual void deleterule(pboxpowalarms rule) = 0;
  virtual tRuleCache& rules() = 0;
};
