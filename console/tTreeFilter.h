#pragma once
// The filter box above the device tree: as the operator types, only the device
// nodes whose name or address contains the text (any letter case) stay shown.
// An empty box shows every node. The server nodes are always shown, one per site;
// a site with a match is opened to show it.
//
// The selection stays sensible: a selected device that the filter hides gives the
// selection to its site's server node (so the popup never acts on a node nobody sees),
// and gets it back when later typing shows it again, unless the operator has
// chosen another node meanwhile. Filtering never changes the device the pages show.
#include <QLineEdit>
#include <cstdint>

class tDeviceTree;

class tTreeFilter : public QLineEdit {
  Q_OBJECT
 public:
  tTreeFilter(tDeviceTree* tree, QWidget* parent);

  // Applies the current text to the tree.
  void apply();

 private:
  void currentChanged();
  void expandMatches();

  tDeviceTree* ftree;
  uint64_t fdisplaced = 0;  // the device whose node the filter took the selection from
  int fdisplacedSite = 0;   // ... and its site
  bool fapplying = false;
};
