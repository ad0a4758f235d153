/*
 * Checks the audit texts built from two snapshots of user accounts, of sites and of local
 * parameters. userChanges pairs accounts by id, so a rename is one change reported under the new
 * name; it names groups 0, 1 and 2 as Administrator, Operator and Monitor, and it reports a new
 * hash only as "password changed". siteChanges pairs sites by their first field, with case
 * counting. It lists changes and deletions in the earlier list's order, then additions in the
 * later list's order. localParamChanges returns an empty string when nothing differs.
 */
#include <gtest/gtest.h>

#include "AuditChanges.h"

namespace {

// Takes the fields in a readable order and hands them to tuser in its own order: id, group, name,
// hash.
tuser user(int32_t id, const char* name, int32_t group, const char* hash) {
  return {id, group, name, hash};
}

TEST(AuditChanges, AddedChangedAndDeletedAccountsWithoutSecrets) {
  const tusers before = {user(0, "admin", 0, "$argon2id$A"), user(1, "op", 1, "$argon2id$B"),
                         user(2, "gone", 2, "$argon2id$C")};
  // Admin gets a new group and a new hash, op is unchanged and yields nothing, gone is dropped and
  // new is added.
  const tusers after = {user(0, "admin", 2, "$argon2id$A2"), user(1, "op", 1, "$argon2id$B"),
                        user(3, "new", 1, "$argon2id$D")};
  const auto changes = userChanges(before, after);
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0],
            (tAuditChange{"User changed", "admin", "group Administrator -> Monitor; password changed"}));
  EXPECT_EQ(changes[1], (tAuditChange{"User deleted", "gone", "group Monitor"}));
  EXPECT_EQ(changes[2], (tAuditChange{"User added", "new", "group Operator"}));
  // No details text may carry any part of a stored hash.
  for (const auto& c : changes) EXPECT_EQ(c.details.find("argon2"), std::string::npos);
}

TEST(AuditChanges, RenameIsOneChange) {
  const auto changes = userChanges({user(4, "bob", 1, "h")}, {user(4, "robert", 1, "h")});
  EXPECT_EQ(changes, (std::vector<tAuditChange>{{"User changed", "robert", "name bob -> robert"}}));
  EXPECT_TRUE(userChanges({user(4, "bob", 1, "h")}, {user(4, "bob", 1, "h")}).empty());
}

TEST(AuditChanges, SitesAddedChangedAndDeleted) {
  const std::vector<tSiteEntry> before = {{"east", "East", "10.0.0.2", 8088},
                                          {"west", "West", "10.0.0.3", 8088},
                                          {"lab", "lab", "10.0.0.4", 1},
                                          {"same", "Same", "10.0.0.5", 5}};
  const std::vector<tSiteEntry> after = {{"new", "New hall", "10.0.0.9", 9},
                                         {"same", "Same", "10.0.0.5", 5},
                                         {"east", "East hall", "10.0.0.2", 8089},
                                         {"West", "West", "10.0.0.3", 8088},
                                         {"lab", "lab", "10.0.0.6", 1}};
  EXPECT_EQ(siteChanges(before, after),
            (std::vector<tAuditChange>{
                {"Site changed", "east", "name East -> East hall; address 10.0.0.2:8088 -> 10.0.0.2:8089"},
                {"Site deleted", "west", "West, 10.0.0.3:8088"},
                {"Site changed", "lab", "address 10.0.0.4:1 -> 10.0.0.6:1"},
                {"Site added", "new", "New hall, 10.0.0.9:9"},
                {"Site added", "West", "West, 10.0.0.3:8088"}}));
  EXPECT_TRUE(siteChanges(before, before).empty());
}

TEST(AuditChanges, LocalParameters) {
  tsysrun a;
  a.portnum = 8088;
  a.offtime = 3;
  a.logclear = 10000;
  a.querytime = 1;
  tsysrun b = a;
  EXPECT_EQ(localParamChanges(a, b), "");
  b.portnum = 9000;
  b.querytime = 2;
  // Only the changed fields appear, portnum before querytime, joined by "; ".
  EXPECT_EQ(localParamChanges(a, b), "portnum 8088 -> 9000; querytime 1 -> 2");
}

}  // namespace
