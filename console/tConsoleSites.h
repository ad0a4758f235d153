#pragma once
// The window's further sites: each [site.<key>] of sys.ini runs with its own monitor (see
// tSiteMonitors), gets a server node of its own in the device tree, with its devices under it, and
// is announced to whoever shows or feeds its alarms. The first site is the window's own monitor and
// stays outside this list.
//
// Threads: the user-interface thread only.
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tSiteConfig.h"

class tApp;
class tDeviceNodes;
class tDeviceTree;
class tMonitor;
class tSiteMonitors;

class tConsoleSites : public QObject {
  Q_OBJECT
 public:
  tConsoleSites(tApp& app, tDeviceTree& tree, QObject* parent);
  ~tConsoleSites() override;

  // Runs exactly these sites (see tSiteMonitors::apply); returns the problems met starting them.
  std::vector<std::string> apply(const std::vector<tSiteEntry>& sites);
  // Stops every further site (the window is closing).
  void clear();

  size_t size() const;
  tMonitor& monitor(size_t i);
  // The nodes of the tree's site `site` (its number in the tree model), or none.
  tDeviceNodes* nodesOf(int site) const;
  // The nodes of the site with this key, or none.
  tDeviceNodes* nodesOfKey(const std::string& key) const;
  // What a site's server node shows before its counts: "Name  address:port".
  static QString nodeLabel(const tSiteEntry& site);

 signals:
  // A site's monitor is about to start: its signals may be connected and its alarms watched.
  void siteStarted(tMonitor* monitor);
  // A site's monitor is about to end: let go of it now.
  void siteStopping(tMonitor* monitor);
  // A site's nodes joined the tree; a site's current device was selected in it (see tDeviceNodes).
  void nodesAdded();
  void currentShown(tDeviceNodes* nodes, bool added);

 private:
  void setUp(tMonitor& monitor);
  void tearDown(tMonitor& monitor);
  void relabel(const std::vector<tSiteEntry>& sites);

  tApp& fapp;
  tDeviceTree& ftree;
  std::vector<tDeviceNodes*> fnodes;  // one per running site, children of this object
  std::unique_ptr<tSiteMonitors> fsites;
};
