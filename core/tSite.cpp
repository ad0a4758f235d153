#include "tSite.h"

#include "tApp.h"
#include "tClientDb.h"
#include "tRuleCache.h"
#include "tTrendRecorder.h"
#include "tobjBox.h"
#include "tobjBoxMen.h"

tSite::tSite(tApp& app, tSiteEntry address)
    : fapp(app),
      faddress(std::move(address)),
      ftrendSite(app.trend().siteNumber(faddress.key)),
      frules(std::make_unique<tRuleCache>()),
      fregistry(std::make_unique<tobjBoxMen>(*this)) {
  if (faddress.name.empty()) faddress.name = faddress.key;
}

tSite::~tSite() {
  factive = false;
  fshutdown.set();
  fapp.detachSite(*this);  // the history's sampling no longer reaches the registry
  fregistry.reset();       // joins the workers while the rules they read still exist
}

void tSite::start(bool runWorkers) {
  fshutdown.reset();
  std::string failure;
  try {
    auto hold = fregistry->lock();
    frules->loadrules(fapp.db(), faddress.key);
  } catch (const tDbError& e) {
    failure = e.what();
  }
  if (runWorkers) fregistry->start();
  factive = true;
  fapp.attachSite(*this);
  if (!failure.empty()) throw tDbError(failure);
}

tLinkSettings tSite::linkSettings() const {
  // The silence limit is the program's; address and port are the site's own and never change
  // while it runs (an edited site is a new tSite).
  tLinkSettings s = fapp.linkSettings();
  s.serverip = faddress.serverip;
  s.port = faddress.port;
  return s;
}

pboxpowalarms tSite::getrule(int32_t devid) {
  return frules->getrule(devid);
}

pboxpowalarms tSite::insertrule() {
  return frules->insertrule();
}

void tSite::deleterule(pboxpowalarms rule) {
  frules->deleterule(fapp.db(), rule);
}

void tSite::evalpowalarm(tobjBox& box) {
  fapp.evalpowalarmOf(box, faddress.key, fnotifier);
}

void tSite::recordreadings(tobjBox& box, const MSG_EOC_CURRENT_VOLTAGE_t& readings) {
  fapp.trend().fold(ftrendSite, box.boxRD().Id, pocPortsOf(box.boxporttype()), readings,
                    tTrendRecorder::nowSeconds());
}
