// The program's own options and the choice of the data and resource folders.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "tCommandLine.h"
#include "tCoreTestSupport.h"
#include "tDataFolder.h"

namespace fs = std::filesystem;

namespace {

// One row of the command-line table: the arguments, the mode expected, a piece the error text must
// contain (empty means the text is not checked) and whether the per-user flag must be set.
struct OptionCase {
  std::vector<std::string> args;
  tRunMode mode;
  std::string errorPart;
  // Defaults to false, so three-value rows expect the flag to be off.
  bool perUser = false;
};

// Builds the environment lookup that choose() uses from a fixed map, so the test's real
// environment never leaks in. Names not in the map give nullopt. The map is captured by value, so
// the lambda still works after envOf returns.
tDataFolder::Env envOf(std::map<std::string, std::string> vars) {
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

}  // namespace

TEST(CommandLine, Table) {
  // The rows show that the single-dash toolkit pair passes only when --headless is absent. With
  // --headless it is reported as an unexpected argument, wherever --per-user-data stands.
  const std::vector<OptionCase> cases = {
      {{}, tRunMode::Console, ""},
      // Single-dash arguments still go to the toolkit, as before.
      {{"-platform", "offscreen"}, tRunMode::Console, ""},
      {{"--headless"}, tRunMode::Headless, ""},
      {{"--help"}, tRunMode::Help, ""},
      {{"-h"}, tRunMode::Help, ""},
      {{"--version"}, tRunMode::Version, ""},
      {{"-v"}, tRunMode::Version, ""},
      {{"--headless", "--help"}, tRunMode::Help, ""},
      {{"--bogus"}, tRunMode::Error, "unknown option '--bogus'"},
      {{"--headless", "--port=1"}, tRunMode::Error, "unknown option '--port=1'"},
      {{"--headless", "extra"}, tRunMode::Error, "unexpected argument 'extra'"},
      {{"-platform", "offscreen", "--headless"}, tRunMode::Error, "unexpected argument '-platform'"},
      // The menu entry's start: the data in the user's folder, with or without a window.
      {{"--per-user-data"}, tRunMode::Console, "", true},
      {{"-platform", "offscreen", "--per-user-data"}, tRunMode::Console, "", true},
      {{"--headless", "--per-user-data"}, tRunMode::Headless, "", true},
      {{"--per-user-data", "--headless"}, tRunMode::Headless, "", true},
      {{"--per-user-data=1"}, tRunMode::Error, "unknown option '--per-user-data=1'"},
      {{"--per-user-data", "-platform", "offscreen", "--headless"}, tRunMode::Error, "unexpected argument"},
  };
  for (const OptionCase& c : cases) {
    const tCommandLine cl = tCommandLine::parse(c.args);
    std::string joined;
    // Labels a failing row, for example "--headless extra ", because gtest would otherwise not say
    // which table entry broke.
    for (const auto& a : c.args) joined += a + ' ';
    EXPECT_EQ(cl.mode, c.mode) << joined;
    // The flag is compared only for non-error rows, since an error row sets no expectation for it.
    if (c.mode != tRunMode::Error) {
      EXPECT_EQ(cl.perUserData, c.perUser) << joined;
    }
    // The message is matched by substring, so extra words around the quoted option do not break
    // the row.
    if (!c.errorPart.empty()) {
      EXPECT_NE(cl.error.find(c.errorPart), std::string::npos) << cl.error;
    }
  }
  EXPECT_NE(tCommandLine::usage("tarvelion").find("--headless"), std::string::npos);
  EXPECT_NE(tCommandLine::usage("tarvelion").find("--per-user-data"), std::string::npos);
  // rfind with start position 0 returns 0 only when the text begins with "tarvelion ", so this is
  // a prefix check.
  EXPECT_EQ(tCommandLine::version().rfind("tarvelion ", 0), 0u);
}

// With the per-user variable absent or set to "0", data stays in the working folder even though
// HOME and XDG_DATA_HOME are set, and no warning is given.
TEST(DataFolder, FolderStartKeepsTheWorkingFolder) {
  tTempDir cwd;
  tTempDir exe;
  for (const char* flag : {"", "0"}) {
    std::map<std::string, std::string> vars{{"HOME", "/home/x"}, {"XDG_DATA_HOME", "/data"}};
    // An empty flag string means the variable is left out entirely; "0" sets it. Both must behave
    // the same.
    if (*flag) vars["TARVELION_PER_USER_DATA"] = flag;
    // Neither temporary folder has a res/ folder, so no resource candidate exists and resources
    // fall back to the working folder.
    const tDataFolder f = tDataFolder::choose(envOf(vars), cwd.path(), exe.path() / "bin");
    EXPECT_FALSE(f.perUser);
    EXPECT_EQ(f.data, cwd.path());
    EXPECT_EQ(f.resources, cwd.path());  // nothing anywhere: the working folder, as before
    EXPECT_TRUE(f.warning.empty());
  }
}

// With the flag set to "1", data goes to XDG_DATA_HOME/tarvelion when that variable is absolute,
// otherwise to HOME/.local/share/tarvelion.
TEST(DataFolder, MenuStartUsesThePerUserFolder) {
  tTempDir cwd;
  struct Case {
    std::map<std::string, std::string> vars;
    fs::path expected;
  };
  const std::vector<Case> cases = {
      {{{"TARVELION_PER_USER_DATA", "1"}, {"XDG_DATA_HOME", "/x/data"}, {"HOME", "/home/u"}},
       "/x/data/tarvelion"},
      {{{"TARVELION_PER_USER_DATA", "1"}, {"HOME", "/home/u"}}, "/home/u/.local/share/tarvelion"},
      // A relative XDG_DATA_HOME is invalid and ignored.
      {{{"TARVELION_PER_USER_DATA", "1"}, {"XDG_DATA_HOME", "rel"}, {"HOME", "/home/u"}},
       "/home/u/.local/share/tarvelion"},
  };
  for (const Case& c : cases) {
    // A program folder that does not exist keeps installation folders out of the choice.
    const tDataFolder f = tDataFolder::choose(envOf(c.vars), cwd.path(), "/nonexistent/bin");
    EXPECT_TRUE(f.perUser);
    EXPECT_EQ(f.data, c.expected);
  }
}

// An unrecognised flag value is quoted in the warning, and the start falls back to the working
// folder as if no flag were given.
TEST(DataFolder, BadFlagWarnsAndKeepsTheWorkingFolder) {
  tTempDir cwd;
  const tDataFolder f = tDataFolder::choose(envOf({{"TARVELION_PER_USER_DATA", "yes"}, {"HOME", "/h"}}),
                                            cwd.path(), "/none/bin");
  EXPECT_FALSE(f.perUser);
  EXPECT_EQ(f.data, cwd.path());
  EXPECT_NE(f.warning.find("'yes'"), std::string::npos);
}

// The candidates are created from lowest to highest priority, so each assertion shows the newest
// one taking over: bin/res, then prefix/share/tarvelion/res, then the working folder's res.
TEST(DataFolder, ResourcesComeFromTheFirstFolderWithPictures) {
  tTempDir cwd;
  tTempDir prefix;  // an installation: bin/ and share/tarvelion/res
  const fs::path bin = prefix.path() / "bin";
  fs::create_directories(bin);
  // Re-runs the whole choice on every call, because the result depends on which folders exist on
  // disk at that moment.
  const auto choose = [&] { return tDataFolder::choose(envOf({}), cwd.path(), bin).resources; };
  fs::create_directories(bin / "res");  // a build tree keeps res/ beside the program
  // resources names the folder that holds res/, not res/ itself.
  EXPECT_EQ(choose(), bin);
  fs::create_directories(prefix.path() / "share" / "tarvelion" / "res");
  EXPECT_EQ(choose(), prefix.path() / "share" / "tarvelion");
  fs::create_directories(cwd.path() / "res");  // the working folder's own pictures win
  EXPECT_EQ(choose(), cwd.path());
}

// prepare() creates missing parents (here a/b) as well. It must leave an existing folder and its
// files alone.
TEST(DataFolder, PrepareCreatesAPrivateFolderOnce) {
  tTempDir home;
  const tDataFolder f = tDataFolder::choose(
      envOf({{"TARVELION_PER_USER_DATA", "1"}, {"XDG_DATA_HOME", (home.path() / "a" / "b").string()}}),
      home.path(), "/none/bin");
  f.prepare();
  struct stat st {};
  ASSERT_EQ(::stat(f.data.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // Masking with 0777 keeps only the permission bits. 0700 means only the owner may read, write or
  // enter the folder.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  writeFileText(f.data / "sys.ini", "[sys]\n");
  f.prepare();  // a second start keeps what is there
  EXPECT_TRUE(fs::exists(f.data / "sys.ini"));
}

// XDG_DATA_HOME points at a regular file, so no folder can be made beneath it and prepare() must
// throw.
TEST(DataFolder, PrepareFailsWhereNoFolderCanBe) {
  tTempDir home;
  writeFileText(home / "file", "x");
  const tDataFolder f = tDataFolder::choose(
      envOf({{"TARVELION_PER_USER_DATA", "1"}, {"XDG_DATA_HOME", (home.path() / "file").string()}}),
      home.path(), "/none/bin");
  EXPECT_THROW(f.prepare(), std::runtime_error);
}

// shippedManual looks for help/index.html first under the resources folder, then under
// prefix/share/tarvelion, and never beside the program. It returns an empty path when none is
// found.
TEST(DataFolder, ShippedManualIsFoundInTheResourcesOrTheInstallation) {
  tTempDir prefix;
  const fs::path bin = prefix.path() / "bin";
  const fs::path res = prefix.path() / "work";
  fs::create_directories(bin / "help");
  fs::create_directories(res / "help");
  writeFileText(bin / "help" / "index.html", "<html></html>");  // beside the program only: not looked at
  EXPECT_TRUE(tDataFolder::shippedManual(res, bin).empty());
  const fs::path share = prefix.path() / "share" / "tarvelion";
  fs::create_directories(share / "help");
  writeFileText(share / "help" / "index.html", "<html></html>");
  EXPECT_EQ(tDataFolder::shippedManual(res, bin), share / "help" / "index.html");
  writeFileText(res / "help" / "index.html", "<html></html>");
  // The resources copy wins over the installation copy once both exist.
  EXPECT_EQ(tDataFolder::shippedManual(res, bin), res / "help" / "index.html");
}
