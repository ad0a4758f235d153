#pragma once
// The audit trail: who did what to which object, one row per operator action, in
// table SysAudit of SysDb.dat (created when missing; older files open unchanged
// otherwise). Values always travel as bound parameters. Rows never hold a
// password or a password hash: callers pass names, addresses and counts only.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "DateTime.h"
#include "SiteKey.h"

class tClientDb;
class tDbRow;

// Stands for whoever tried a name that is no account: what was typed may be a password.
inline constexpr std::string_view kUnknownUser = "(unknown user)";

struct tAuditRow {
  int64_t id = 0;
  tDateTime time;
  std::string user;
  std::string action;
  std::string object;
  std::string details;
  std::string site{};  // "" for the main site
};

class tAuditTrail {
 public:
  using Clock = std::function<tDateTime()>;

  // Creates SysAudit and its time index when missing. Throws tDbError when that fails.
  explicit tAuditTrail(tClientDb& db, Clock clock = {});

  // Appends one row. A row that cannot be written is reported on stderr and the
  // caller's action goes on (false): the operator is never stopped by the trail.
  bool write(std::string_view user, std::string_view action, std::string_view object,
             std::string_view details = {});
  // The same for an action on a site's equipment ("" is the main site, stored as NULL). A key that is
  // not valid is reported like any failed write (false).
  bool write(std::string_view site, std::string_view user, std::string_view action, std::string_view object,
             std::string_view details);

  // Rows from the start of day `first` to the end of day `last`, optionally of one user, of the sites
  // `sites` names, oldest first.
  std::vector<tAuditRow> read(const tDateTime& first, const tDateTime& last, std::string_view user = {},
                              const tSiteFilter& sites = tSiteFilter::all()) const;
  // Every user name that has rows, in alphabetical order (the viewer's filter choices).
  std::vector<std::string> users() const;
  // Every site other than the first that has rows, in alphabetical order (the viewer's site choices).
  std::vector<std::string> sites() const;

  // Each row of one of `actions` with from <= ftime < to (stored time texts), oldest first, handed to
  // `row` as it is read (columns ftime, faction, fdetails). Reads only: an older file without the
  // trail has no rows, and is left as it is.
  static void scanActions(tClientDb& db, std::string_view from, std::string_view to,
                          std::span<const std::string_view> actions,
                          const std::function<void(const tDbRow&)>& row);

 private:
  tClientDb& fdb;
  Clock fclock;
};
