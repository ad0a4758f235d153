#pragma once
// A further management server, from a [site.<key>] section of sys.ini: its own link, registry,
// workers, notification queue and rules. What all sites share (the database, the event log and
// its size guard, the readings history, the alarm sound) stays with the application object.
//
// Threads: created, started and destroyed on the event loop's thread; its workers call the
// tLinkHost part. Destroying it stops its workers and keeps every row it wrote.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "tEvent.h"
#include "tNotifier.h"
#include "tSiteConfig.h"
#include "tSiteLink.h"

class tApp;

class tSite : public tSiteLink {
 public:
  tSite(tApp& app, tSiteEntry address);
  ~tSite() override;
  tSite(const tSite&) = delete;
  tSite& operator=(const tSite&) = delete;

  const tSiteEntry& address() const { return faddress; }
  // What the window shows; the link does not use the name.
  void setName(const std::string& name) { faddress.name = name.empty() ? faddress.key : name; }

  // tSiteLink
  const std::string& siteKey() const override { return faddress.key; }
  std::string siteName() const override { return faddress.name; }
  tobjBoxMen& createRegistry() override { return *fregistry; }
  tobjBoxMen* registry() override { return fregistry.get(); }
  void start(bool runWorkers = true) override;
  pboxpowalarms insertrule() override;
  void deleterule(pboxpowalarms rule) override;
  tRuleCache& rules() override { return *frules; }

  // tLinkHost
  tLinkSettings linkSettings() const override;
  bool active() const override { return factive.load(); }
  tEvent& shutdownEvent() override { return fshutdown; }
  tNotifier& notifier() override { return fnotifier; }
  pboxpowalarms getrule(int32_t devid) override;
  void evalpowalarm(tobjBox& box) override;
  void recordreadings(tobjBox& box, const MSG_EOC_CURRENT_VOLTAGE_t& readings) override;
  // The event log is one table for all sites: the first site's worker guards its size.
  int64_t logRowCount() override { return 0; }
  void shrinkLog(int64_t) override {}

 private:
  tApp& fapp;
  tSiteEntry faddress;
  tEvent fshutdown;
  tNotifier fnotifier;
  std::atomic<bool> factive{false};
  uint32_t ftrendSite;  // the site's number in the readings history
  std::unique_ptr<tRuleCache> frules;
  std::unique_ptr<tobjBoxMen> fregistry;  // last: its workers go before what they use
};
