#include <gtest/gtest.h>

#include "tCoreTestSupport.h"
#include "tPassword.h"

namespace {

TEST(tPassword, HashVerifiesOnlyItsPassword) {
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
  for (const char* text : {"", "tulpe", "$argon2id$", "$argon2i$v=19$m=8,t=1,p=1$a$b", "argon2id"}) {
    EXPECT_FALSE(isPasswordHash(text)) << text;
    EXPECT_FALSE(verifyPassword(text, text)) << text;
  }
}

}  // namespace
