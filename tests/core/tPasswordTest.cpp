/*
 * Checks the password helpers: hashPassword makes $argon2id$ hashes that verify only their own
 * password, stored values are sorted into Hash, Foreign, Empty or ClearText, a hash made at one
 * cost is flagged for rehashing once the cost changes, and the wipe helpers zero bytes in place.
 */
#include <gtest/gtest.h>

#include "tCoreTestSupport.h"
#include "tPassword.h"

namespace {

TEST(tPassword, HashVerifiesOnlyItsPassword) {
  // true selects the cost used for testing; RehashFollowsTheCurrentCost shows that a hash made
  // under it is flagged once false is set.
  setPasswordCostForTesting(true);
  const std::string h = hashPassword("tulpe");
  EXPECT_TRUE(isPasswordHash(h));
  EXPECT_EQ(h.rfind("$argon2id$", 0), 0u);
  EXPECT_TRUE(verifyPassword(h, "tulpe"));
  EXPECT_FALSE(verifyPassword(h, "Tulpe"));
  EXPECT_FALSE(verifyPassword(h, ""));
  EXPECT_NE(hashPassword("tulpe"), h) << "every hash has its own salt";
  EXPECT_TRUE(verifyPassword(hashPassword(""), ""));
}

TEST(tPassword, ClearTextIsNeverTakenForAHash) {
  // A bare prefix, a hash of the other argon2 variant and the algorithm name alone are still no
  // hash, and verifying any of them against itself fails, so clear text never matches itself as if
  // it were a hash.
  for (const char* text : {"", "tulpe", "$argon2id$", "$argon2i$v=19$m=8,t=1,p=1$a$b", "argon2id"}) {
    EXPECT_FALSE(isPasswordHash(text)) << text;
    EXPECT_FALSE(verifyPassword(text, text)) << text;
  }
}

TEST(tPassword, StoredValuesAreSortedByWhatTheyHold) {
  setPasswordCostForTesting(true);
  struct Case {
    std::string stored;
    tStoredPassword kind;
  };
  const Case cases[] = {
      {hashPassword("x"), tStoredPassword::Hash},
      {"$argon2i$v=19$m=8,t=1,p=1$YWJjZGVmZ2g$aGFzaA", tStoredPassword::Foreign},
      {hashPassword("x").substr(0, 30), tStoredPassword::Foreign},  // cut
      {"$1$salt$md5", tStoredPassword::Foreign},
      {"", tStoredPassword::Empty},
      {"plain", tStoredPassword::ClearText},
      {"pass$word", tStoredPassword::ClearText},
  };
  // A hash cut short or of another scheme is Foreign rather than ClearText: here every value
  // starting with '$' is Foreign, while "pass$word", with '$' only inside, stays ClearText.
  for (const Case& c : cases) EXPECT_EQ(classifyStoredPassword(c.stored), c.kind) << c.stored;
}

TEST(tPassword, RehashFollowsTheCurrentCost) {
  setPasswordCostForTesting(true);
  const std::string cheap = hashPassword("pw");
  EXPECT_FALSE(passwordNeedsRehash(cheap));
  // With the cost switched, the hash made at the cheap cost no longer matches the current one;
  // clear text needs a rehash too.
  setPasswordCostForTesting(false);
  EXPECT_TRUE(passwordNeedsRehash(cheap));
  setPasswordCostForTesting(true);
  EXPECT_TRUE(passwordNeedsRehash("plain"));
}

TEST(tPassword, WipingOverwritesTheBytes) {
  char typed[] = "secret";
  // Only the six letters are counted, so the terminating zero is left out.
  wipeBytes(typed, sizeof typed - 1);
  EXPECT_EQ(std::string(typed, sizeof typed - 1), std::string(6, '\0'));
  std::string copy = "secret";
  // bytes keeps the old buffer's address so the check below sees that wipePassword zeroed that
  // buffer before emptying the string.
  const char* bytes = copy.data();
  wipePassword(copy);
  EXPECT_TRUE(copy.empty());
  EXPECT_EQ(std::string(bytes, 6), std::string(6, '\0')) << "the buffer itself, not only the length";
}

}  // namespace
