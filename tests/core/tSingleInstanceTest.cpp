/*
 * Checks that tSingleInstance lets one holder per name acquire its lock, reports a second as
 * Running until the first is destroyed, and refuses with Unusable and a reason when someone else
 * prepared the lock's place. tRuntimeDir sets or unsets XDG_RUNTIME_DIR around a guard, so each
 * case chooses whether the lock goes into the runtime folder or into a private folder under the
 * shared one, named after the effective user id.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>

#include "tCoreTestSupport.h"
#include "tSingleInstance.h"

namespace {

TEST(tSingleInstance, SecondHolderIsDetectedUntilTheFirstEnds) {
  // The process id keeps the name apart from other test runs that may hold a lock at the same
  // time.
  const std::string name = "QELSYSSoftx-test-" + std::to_string(getpid());
  const tTempDir shared;  // used when there is no runtime folder
  // optional lets the test destroy the first holder at a chosen point while the later guards stay
  // alive.
  std::optional<tSingleInstance> first(std::in_place, name, shared.path());
  EXPECT_TRUE(first->acquired());
  {
    tSingleInstance second(name, shared.path());
    EXPECT_FALSE(second.acquired());
    EXPECT_EQ(second.state(), tSingleInstance::tState::Running);
  }
  // A different name has its own lock, so it is acquired while the first holder still exists.
  tSingleInstance other(name + "-other", shared.path());
  EXPECT_TRUE(other.acquired());
  // Destroying the first holder releases the name, so a new guard with it acquires again.
  first.reset();
  tSingleInstance third(name, shared.path());
  EXPECT_TRUE(third.acquired());
}

namespace fs = std::filesystem;

// Runs the guard with XDG_RUNTIME_DIR set to `runtime` (empty: unset), restoring it afterwards.
class tRuntimeDir {
 public:
  explicit tRuntimeDir(const std::string& runtime) {
    // The old value is kept before changing it, so the destructor can restore it, or unset the
    // variable if it was not set.
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) fold = old;
    if (runtime.empty()) {
      ::unsetenv("XDG_RUNTIME_DIR");
    } else {
      ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
  }
  ~tRuntimeDir() {
    if (fold) {
      ::setenv("XDG_RUNTIME_DIR", fold->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
  }

 private:
  std::optional<std::string> fold;
};

// A user id other than the test's, given to planted files by chown; the chown calls assert
// success, so those cases need the right to change ownership.
constexpr uid_t kSomeoneElse = 65534;

TEST(tSingleInstance, WithoutARuntimeFolderTheLockLivesInAPrivateFolder) {
  tTempDir shared;
  const tRuntimeDir none("");
  const tSingleInstance first("QELSYSSoftx", shared.path());
  ASSERT_TRUE(first.acquired()) << first.error();
  // Without a runtime folder, the private folder is the shared folder plus the name and the
  // effective user id.
  const fs::path folder = shared.path() / ("QELSYSSoftx-" + std::to_string(::geteuid()));
  EXPECT_EQ(first.path(), folder / "QELSYSSoftx.lock");
  // The private folder is open to its owner alone: read, write and search for the owner, nothing
  // for group or others.
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  const tSingleInstance second("QELSYSSoftx", shared.path());
  EXPECT_EQ(second.state(), tSingleInstance::tState::Running);
  // A second copy is a Running state, not a failure, so error() stays empty.
  EXPECT_TRUE(second.error().empty()) << "another copy is not an error";
}

// Squatting: whatever someone else put where the lock goes makes the guard refuse with a reason,
// never report "another copy is running" and never use it.
TEST(tSingleInstance, ALockPlacePreparedBySomeoneElseIsRefusedWithAReason) {
  const std::string lock = "QELSYSSoftx.lock";
  const std::string uid = std::to_string(::geteuid());
  struct Case {
    const char* what;
    bool runtime;  // the lock goes into XDG_RUNTIME_DIR, otherwise into the private folder
    std::function<void(const fs::path& place)> plant;  // place: the runtime or the shared folder
    const char* reason;
  };
  const auto privateFolder = [uid](const fs::path& place) { return place / ("QELSYSSoftx-" + uid); };
  const Case cases[] = {
      {"lock file of another user", true,
       [&](const fs::path& p) {
         writeFileText(p / lock, "");
         fs::permissions(p / lock, fs::perms::owner_read | fs::perms::owner_write);
         // The file has owner-only permissions, so only its owner makes it unfit.
         ASSERT_EQ(::chown((p / lock).c_str(), kSomeoneElse, kSomeoneElse), 0);
       },
       "owned by another user"},
      {"lock file open to everyone", true,
       [&](const fs::path& p) {
         writeFileText(p / lock, "");
         fs::permissions(p / lock, fs::perms::all);
       },
       "open to other users"},
      {"lock file is a link", true,
       [&](const fs::path& p) {
         writeFileText(p / "elsewhere", "");
         fs::create_symlink(p / "elsewhere", p / lock);
       },
       "Too many levels of symbolic links"},
      {"lock file is a folder", true, [&](const fs::path& p) { fs::create_directory(p / lock); },
       "Is a directory"},
      {"private folder of another user", false,
       [&](const fs::path& p) {
         fs::create_directory(privateFolder(p));
         fs::permissions(privateFolder(p), fs::perms::owner_all);
         ASSERT_EQ(::chown(privateFolder(p).c_str(), kSomeoneElse, kSomeoneElse), 0);
       },
       "owned by another user"},
      {"private folder open to others", false,
       [&](const fs::path& p) {
         fs::create_directory(privateFolder(p));
         fs::permissions(privateFolder(p), fs::perms::owner_all | fs::perms::others_all);
       },
       "open to other users"},
      {"private folder is a link", false,
       [&](const fs::path& p) {
         fs::create_directory(p / "mine");
         fs::permissions(p / "mine", fs::perms::owner_all);
         // A link to a folder that would itself pass is still refused, with "Not a directory" as
         // the reason.
         fs::create_directory_symlink(p / "mine", privateFolder(p));
       },
       "Not a directory"},
      {"private folder is a file", false, [&](const fs::path& p) { writeFileText(privateFolder(p), ""); },
       "Not a directory"},
  };
  for (const Case& c : cases) {
    tTempDir place;
    c.plant(place.path());
    // The runtime folder is set after planting and only for cases that put the lock there;
    // otherwise the variable is unset and the private folder under place is used.
    const tRuntimeDir runtime(c.runtime ? place.path().string() : "");
    const tSingleInstance guard("QELSYSSoftx", place.path());
    EXPECT_EQ(guard.state(), tSingleInstance::tState::Unusable) << c.what;
    EXPECT_NE(guard.error().find("Cannot use the lock file"), std::string::npos)
        << c.what << ": " << guard.error();
    EXPECT_NE(guard.error().find(c.reason), std::string::npos) << c.what << ": " << guard.error();
    // The planted link target must stay empty: the guard must not have written through the link.
    EXPECT_FALSE(fs::exists(place / "elsewhere") && fs::file_size(place / "elsewhere") != 0) << c.what;
  }
}

}  // namespace
