/*
 * Words the difference between a copy taken before an administration dialog and the state after
 * it. Users are matched by id through two maps, and their changes are gathered in a third map
 * keyed by id, which fixes the output order; sites are matched by key with a linear search and
 * keep the order of the lists; local parameters are compared field by field, each difference
 * appended through addIfChanged.
 */
#include "AuditChanges.h"

#include <map>

namespace {

std::string arrow(const std::string& a, const std::string& b) {
  return a + " -> " + b;
}

// Differences are joined with "; ": portnum 8088 to 9000 and then offtime 3 to 5 yields "portnum
// 8088 -> 9000; offtime 3 -> 5".
void addIfChanged(std::string& out, const char* name, int32_t a, int32_t b) {
  if (a == b) return;
  if (!out.empty()) out += "; ";
  out += std::string(name) + " " + arrow(std::to_string(a), std::to_string(b));
}

std::string describeChange(const tuser& a, const tuser& b) {
  std::string d;
  auto add = [&](const std::string& part) { d += (d.empty() ? "" : "; ") + part; };
  if (a.username != b.username) add("name " + arrow(a.username, b.username));
  if (a.usergroup != b.usergroup) add("group " + arrow(groupText(a.usergroup), groupText(b.usergroup)));
  // Only whether the password field differs is recorded; neither value reaches the text.
  if (a.password != b.password) add("password changed");
  return d;
}

std::string siteText(const tSiteEntry& s) {
  return s.name + ", " + tSiteConfig::addressText(s);
}

// The first site with the key wins; each lookup scans the whole list.
const tSiteEntry* siteOf(const std::vector<tSiteEntry>& sites, const std::string& key) {
  for (const tSiteEntry& s : sites)
    if (s.key == key) return &s;
  return nullptr;
}

}  // namespace

std::string groupText(int32_t group) {
  switch (group) {
    case 0:
      return "Administrator";
    case 1:
      return "Operator";
    case 2:
      return "Monitor";
    default:
      return std::to_string(group);
  }
}

std::vector<tAuditChange> userChanges(const tusers& before, const tusers& after) {
  // emplace keeps the first account for a repeated id; later ones with that id are not compared.
  std::map<int32_t, const tuser*> was, is;
  for (const tuser& u : before) was.emplace(u.id, &u);
  for (const tuser& u : after) is.emplace(u.id, &u);
  // Deleted, changed and added accounts all go into one id-ordered map, so they come out
  // interleaved by id, not grouped by action.
  std::map<int32_t, tAuditChange> changes;
  for (const auto& [id, u] : was) {
    auto it = is.find(id);
    if (it == is.end()) {
      changes.emplace(id, tAuditChange{"User deleted", u->username, "group " + groupText(u->usergroup)});
      continue;
    }
    const std::string d = describeChange(*u, *it->second);
    // A changed account is named by its name after the change, a deleted one by its name before.
    if (!d.empty()) changes.emplace(id, tAuditChange{"User changed", it->second->username, d});
  }
  for (const auto& [id, u] : is)
    if (!was.count(id))
      changes.emplace(id, tAuditChange{"User added", u->username, "group " + groupText(u->usergroup)});
  std::vector<tAuditChange> out;
  for (auto& [id, c] : changes) out.push_back(std::move(c));
  return out;
}

std::string localParamChanges(const tsysrun& before, const tsysrun& after) {
  std::string out;
  addIfChanged(out, "portnum", before.portnum, after.portnum);
  addIfChanged(out, "logclear", before.logclear, after.logclear);
  addIfChanged(out, "offtime", before.offtime, after.offtime);
  addIfChanged(out, "querytime", before.querytime, after.querytime);
  return out;
}

std::vector<tAuditChange> siteChanges(const std::vector<tSiteEntry>& before,
                                      const std::vector<tSiteEntry>& after) {
  std::vector<tAuditChange> out;
  for (const tSiteEntry& was : before) {
    const tSiteEntry* is = siteOf(after, was.key);
    if (is == nullptr) {
      out.push_back({"Site deleted", was.key, siteText(was)});
      continue;
    }
    std::string d;
    if (was.name != is->name) d = "name " + arrow(was.name, is->name);
    // The address counts as changed when the server address or the port differs, and both sides
    // are shown through addressText.
    if (was.serverip != is->serverip || was.port != is->port)
      d += (d.empty() ? "" : "; ") +
           ("address " + arrow(tSiteConfig::addressText(was), tSiteConfig::addressText(*is)));
    if (!d.empty()) out.push_back({"Site changed", was.key, d});
  }
  for (const tSiteEntry& is : after)
    if (siteOf(before, is.key) == nullptr) out.push_back({"Site added", is.key, siteText(is)});
  return out;
}
