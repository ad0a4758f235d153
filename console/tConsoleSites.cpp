/*
 * Keeps the device tree in step with the site monitors. tSiteMonitors creates and removes one
 * monitor per site and calls back into setUp and tearDown, which add or remove that site in the
 * tree's nodes and keep one tDeviceNodes per monitor. setUp emits siteStarted once the nodes
 * exist, and tearDown emits siteStopping while they still do. apply passes the list on to the
 * monitors and then refreshes the labels of the sites that remain.
 */
#include "tConsoleSites.h"

#include <algorithm>

#include "tAlarmControl.h"
#include "tDeviceNodes.h"
#include "tDeviceTree.h"
#include "tDeviceTreeModel.h"
#include "tMonitor.h"
#include "tSiteLink.h"
#include "tSiteMonitors.h"

tConsoleSites::tConsoleSites(tApp& app, tDeviceTree& tree, QObject* parent)
    : QObject(parent),
      fapp(app),
      ftree(tree),
      fsites(std::make_unique<tSiteMonitors>(
          app, [this](tMonitor& m) { setUp(m); }, [this](tMonitor& m) { tearDown(m); })) {}

tConsoleSites::~tConsoleSites() {
  // The callbacks given to tSiteMonitors capture this object, so the sites are cleared while it is
  // still whole.
  clear();
}

std::vector<std::string> tConsoleSites::apply(const std::vector<tSiteEntry>& sites) {
  std::vector<std::string> problems = fsites->apply(sites);
  relabel(sites);
  return problems;
}

void tConsoleSites::clear() {
  if (fsites) fsites->clear();
}

size_t tConsoleSites::size() const {
  return fsites->size();
}

tMonitor& tConsoleSites::monitor(size_t i) {
  return fsites->monitor(i);
}

tDeviceNodes* tConsoleSites::nodesOf(int site) const {
  // A linear search; a site index with no nodes gives null.
  const auto it =
      std::find_if(fnodes.begin(), fnodes.end(), [site](const tDeviceNodes* n) { return n->site() == site; });
  return it == fnodes.end() ? nullptr : *it;
}

tDeviceNodes* tConsoleSites::nodesOfKey(const std::string& key) const {
  const auto it = std::find_if(fnodes.begin(), fnodes.end(), [&key](const tDeviceNodes* n) {
    return n->monitor().site().siteKey() == key;
  });
  return it == fnodes.end() ? nullptr : *it;
}

// Name "A", server "s" and port 7 give "A  s:7"; the port is filled into %3 by the second arg
// call.
QString tConsoleSites::nodeLabel(const tSiteEntry& site) {
  return QStringLiteral("%1  %2:%3")
      .arg(QString::fromStdString(site.name), QString::fromStdString(site.serverip))
      .arg(site.port);
}

void tConsoleSites::setUp(tMonitor& monitor) {
  const tSiteLink& link = monitor.site();
  const tLinkSettings settings = link.linkSettings();
  // The tree hands out the site index; the nodes keep it, and tearDown uses it to remove the site
  // from the tree.
  const int site = ftree.nodes()->addSite();
  auto* nodes =
      new tDeviceNodes(monitor, ftree, this, site,
                       nodeLabel({link.siteKey(), link.siteName(), settings.serverip, settings.port}));
  fnodes.push_back(nodes);
  connect(nodes, &tDeviceNodes::nodesAdded, this, &tConsoleSites::nodesAdded);
  connect(nodes, &tDeviceNodes::currentShown, this,
          [this, nodes](bool added) { emit currentShown(nodes, added); });
  // Emitted last, so listeners find the site's nodes already in place.
  emit siteStarted(&monitor);
}

void tConsoleSites::tearDown(tMonitor& monitor) {
  // Emitted first, while the site's nodes still exist.
  emit siteStopping(&monitor);
  const auto it = std::find_if(fnodes.begin(), fnodes.end(),
                               [&monitor](const tDeviceNodes* n) { return &n->monitor() == &monitor; });
  // A monitor without nodes gets the signal but changes nothing else.
  if (it == fnodes.end()) return;
  const int site = (*it)->site();
  delete *it;  // no more updates for nodes about to go
  fnodes.erase(it);
  // The tree drops the site only after its nodes are gone.
  ftree.nodes()->removeSite(site);
}

void tConsoleSites::relabel(const std::vector<tSiteEntry>& sites) {
  // A site renamed keeps its link and its nodes; only its server node's text changes.
  for (tDeviceNodes* n : fnodes) {
    const std::string& key = n->monitor().site().siteKey();
    const auto it =
        std::find_if(sites.begin(), sites.end(), [&key](const tSiteEntry& e) { return e.key == key; });
    // A site missing from the list gets an empty label and is left as it is; an unchanged label is
    // not set again.
    const QString label = it == sites.end() ? QString() : nodeLabel(*it);
    if (!label.isEmpty() && label != ftree.nodes()->serverAddress(n->site())) n->setLabel(label);
  }
}
