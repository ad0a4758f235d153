#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>

#include "tSingleInstance.h"

namespace {

TEST(tSingleInstance, SecondHolderIsDetectedUntilTheFirstEnds) {
  const std::string name = "QELSYSSoftx-test-" + std::to_string(getpid());
  std::optional<tSingleInstance> first(std::in_place, name);
  EXPECT_TRUE(first->acquired());
  {
    tSingleInstance second(name);
    EXPECT_FALSE(second.acquired());
  }
  tSingleInstance other(name + "-other");
  EXPECT_TRUE(other.acquired());
  first.reset();
  tSingleInstance third(name);
  EXPECT_TRUE(third.acquired());
}

}  // namespace
