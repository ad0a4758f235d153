/*
 * Runs tIniFile against real files in a temporary folder. Reads fall back to the given default
 * when the file, section or key is absent, or when the text is not a whole integer in range.
 * Writes change only the named keys and go through a sibling "sys.ini.tmp" that is gone
 * afterwards. They never follow a link planted at that name, keep an existing file's mode, give a
 * new file owner-only permissions, and throw runtime_error naming the path and the system's
 * reason. Sections can also be listed and replaced by a name prefix.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <vector>

#include "tCoreTestSupport.h"
#include "tIniFile.h"

namespace {

// Reading alone must not create the file: the check at the end looks for it on disk.
TEST(tIniFile, MissingFileGivesDefaultsAndIsNotCreated) {
  tTempDir dir;
  const tIniFile ini(dir / "sys.ini");
  EXPECT_EQ(ini.readInteger("sys", "alarmsound", 1), 1);
  EXPECT_EQ(ini.readString("sys", "ServerIP", "127.0.0.1"), "127.0.0.1");
  EXPECT_FALSE(std::filesystem::exists(dir / "sys.ini"));
}

TEST(tIniFile, IntegersThatAreNotNumbersReadAsDefault) {
  tTempDir dir;
  struct Case {
    const char* text;
    int expected;
  };
  // Surrounding spaces are accepted (" 42 " gives 42). Trailing text, an empty value, a fraction,
  // and 99999999999 (beyond a 32-bit int) all give the default 7.
  const Case cases[] = {{"5", 5},   {"-3", -3}, {" 42 ", 42}, {"0", 0},          {"abc", 7},
                        {"12x", 7}, {"", 7},    {"1.5", 7},   {"99999999999", 7}};
  for (const Case& c : cases) {
    // Each case overwrites the file and builds a fresh tIniFile, so no value read earlier can
    // carry over.
    writeFileText(dir / "sys.ini", std::string("[alarm_power]\nalarm_power_Current=") + c.text + "\n");
    EXPECT_EQ(tIniFile(dir / "sys.ini").readInteger("alarm_power", "alarm_power_Current", 7), c.expected)
        << "'" << c.text << "'";
  }
}

TEST(tIniFile, NamesMatchInAnyCaseAndOnlyInTheirSection) {
  tTempDir dir;
  // "[SYS]" matches "sys", and " serverip = " matches "ServerIP" with the spaces trimmed, even
  // with CRLF endings. The ServerIP under "[other]" is never used.
  writeFileText(dir / "sys.ini", "[other]\nServerIP=9.9.9.9\n[SYS]\r\n serverip = 10.1.2.3\r\n");
  const tIniFile ini(dir / "sys.ini");
  EXPECT_EQ(ini.readString("sys", "ServerIP", "x"), "10.1.2.3");
  EXPECT_EQ(ini.readString("missing", "ServerIP", "x"), "x");
}

TEST(tIniFile, WritingKeepsEveryOtherLine) {
  tTempDir dir;
  writeFileText(
      dir / "sys.ini",
      "; site "
      "settings\n[sys]\nAdminPassword=secret\nalarmsound=5\n\n[alarm_power]\nalarm_power_Current=30\n");
  // alarmsound is changed where it stands. ServerIP is new, so it goes after the last key of [sys]
  // and before the blank line; the comment and [alarm_power] stay byte for byte.
  tIniFile(dir / "sys.ini").writeValues("sys", {{"alarmsound", "0"}, {"ServerIP", "10.0.0.2"}});
  EXPECT_EQ(readFileText(dir / "sys.ini"),
            "; site settings\n[sys]\nAdminPassword=secret\nalarmsound=0\nServerIP=10.0.0.2\n\n[alarm_power]\n"
            "alarm_power_Current=30\n");

  // A missing file becomes just the written section and its keys.
  tIniFile(dir / "new.ini").writeValues("sys", {{"alarmsound", "1"}});
  EXPECT_EQ(readFileText(dir / "new.ini"), "[sys]\nalarmsound=1\n");
}

namespace fs = std::filesystem;

// symlink_status reads the link itself rather than its target, and the mask keeps only the
// permission bits.
fs::perms modeOf(const fs::path& p) {
  return fs::symlink_status(p).permissions() & fs::perms::all;
}

TEST(tIniFile, APlantedTemporaryLinkIsNeverFollowed) {
  tTempDir dir;
  writeFileText(dir / "sys.ini", "[sys]\nalarmsound=1\n");
  writeFileText(dir / "victim", "someone else's file\n");
  struct Case {
    const char* name;
    fs::path target;
  };
  const Case cases[] = {{"to a file", dir / "victim"}, {"to nothing yet", dir / "created-through-link"}};
  for (const Case& c : cases) {
    // The link sits at the temporary name before the write; one case points it at an existing
    // file, the other at a name not yet there.
    fs::create_symlink(c.target, dir / "sys.ini.tmp");
    tIniFile(dir / "sys.ini").writeValues("sys", {{"alarmsound", "0"}});
    EXPECT_EQ(readFileText(dir / "victim"), "someone else's file\n") << c.name;
    EXPECT_FALSE(fs::exists(dir / "created-through-link")) << c.name;
    // The write removed the planted link, which is also why the next case's create_symlink can
    // succeed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "sys.ini.tmp"))) << c.name;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "sys.ini"))) << c.name;
    EXPECT_EQ(readFileText(dir / "sys.ini"), "[sys]\nalarmsound=0\n") << c.name;
    // Restores alarmsound=1 so the next case starts from the same file.
    writeFileText(dir / "sys.ini", "[sys]\nalarmsound=1\n");
  }
}

TEST(tIniFile, RewritingKeepsTheModeAndANewFileIsPrivate) {
  tTempDir dir;
  // Under umask 022 a file would normally be readable by group and others; the new file must still
  // be 0600. The old mask is put back at the end.
  const mode_t before = ::umask(022);
  tIniFile(dir / "new.ini").writeValues("sys", {{"alarmsound", "1"}});
  EXPECT_EQ(modeOf(dir / "new.ini"), fs::perms::owner_read | fs::perms::owner_write);
  writeFileText(dir / "sys.ini", "[sys]\n");
  // 0640, a mode a fresh file would not get, so the check below shows the rewrite copied it.
  fs::permissions(dir / "sys.ini", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  tIniFile(dir / "sys.ini").writeValues("sys", {{"alarmsound", "1"}});
  EXPECT_EQ(modeOf(dir / "sys.ini"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_FALSE(fs::exists(dir / "sys.ini.tmp"));
  ::umask(before);
}

TEST(tIniFile, AFileThatCannotBeWrittenRaisesItsReason) {
  tTempDir dir;
  // A regular file stands where the folder should be, so creating folder/sys.ini.tmp fails with
  // ENOTDIR. The message must hold both that path and the system's text.
  writeFileText(dir / "folder", "a file where the folder should be\n");
  try {
    tIniFile(dir / "folder" / "sys.ini").writeValues("sys", {{"alarmsound", "1"}});
    FAIL() << "written";
  } catch (const std::runtime_error& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find((dir / "folder" / "sys.ini.tmp").string()), std::string::npos) << text;
    EXPECT_NE(text.find("Not a directory"), std::string::npos) << text;
  }
  fs::create_directory(dir / "sys.ini.tmp");  // in the way, and not a link that could be removed
  writeFileText(dir / "sys.ini", "[sys]\nalarmsound=1\n");
  // A directory at the temporary name cannot be replaced, so the write throws, and sys.ini is left
  // as it was.
  EXPECT_THROW(tIniFile(dir / "sys.ini").writeValues("sys", {{"alarmsound", "0"}}), std::runtime_error);
  EXPECT_EQ(readFileText(dir / "sys.ini"), "[sys]\nalarmsound=1\n");
}

// Only a missing file counts as empty. One that is there but cannot be read must not be replaced by
// a file holding nothing but the keys being written: its other sections would be lost.
TEST(tIniFile, AFileThatCannotBeReadIsLeftAloneAndTheWriteFails) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> spoil;
    std::function<void(const std::filesystem::path&)> mend;
    const char* reason;
  };
  std::vector<Case> cases = {
      {"link to itself", [](const auto& p) { std::filesystem::create_symlink(p.filename(), p); },
       [](const auto& p) { std::filesystem::remove(p); }, "Too many levels of symbolic links"},
  };
  if (::geteuid() != 0) {  // permissions stop only other users than root
    cases.push_back({"no read permission",
                     [](const auto& p) {
                       writeFileText(p, "[metrics]\nport=9100\n");
                       std::filesystem::permissions(p, std::filesystem::perms::owner_write);
                     },
                     [](const auto& p) { std::filesystem::remove(p); }, "Permission denied"});
  }
  for (const Case& c : cases) {
    tTempDir dir;
    const auto path = dir / "sys.ini";
    c.spoil(path);
    // The file's type is recorded first, so the check after the write can show it was not swapped
    // for a new regular file.
    const auto before = std::filesystem::symlink_status(path).type();
    try {
      tIniFile(path).writeValues("sys", {{"alarmsound", "0"}});
      ADD_FAILURE() << c.name << ": written";
    } catch (const std::runtime_error& e) {
      const std::string text = e.what();
      // The message has the form "Cannot read <path>" followed by the system's reason.
      EXPECT_NE(text.find("Cannot read " + path.string()), std::string::npos) << c.name << ": " << text;
      EXPECT_NE(text.find(c.reason), std::string::npos) << c.name << ": " << text;
    }
    EXPECT_EQ(std::filesystem::symlink_status(path).type(), before) << c.name << ": replaced";
    EXPECT_FALSE(std::filesystem::exists(dir / "sys.ini.tmp")) << c.name;
    // Reading still falls back to the defaults, without a word.
    EXPECT_EQ(tIniFile(path).readInteger("sys", "alarmsound", 1), 1) << c.name;
    // Removes the spoiled path before the temporary folder is cleaned up.
    c.mend(path);
  }
}

TEST(tIniFile, AMissingFileIsWrittenAsNew) {
  tTempDir dir;
  tIniFile(dir / "sys.ini").writeValues("sys", {{"alarmsound", "0"}});
  EXPECT_EQ(readFileText(dir / "sys.ini"), "[sys]\nalarmsound=0\n");
  // A link to a file that is not there is a missing file too: the link itself is replaced.
  std::filesystem::create_symlink("nowhere.ini", dir / "other.ini");
  tIniFile(dir / "other.ini").writeValues("sys", {{"alarmsound", "1"}});
  EXPECT_EQ(readFileText(dir / "other.ini"), "[sys]\nalarmsound=1\n");
  // The dangling link is replaced at its own name; its target is never created.
  EXPECT_FALSE(std::filesystem::exists(dir / "nowhere.ini"));
}

// The prefix matches in any case, so "Site.b" is kept. "[site]" lacks the dot and is skipped, and
// comment and broken lines are dropped. "Site.b" and "site.b" come back as two entries in file
// order, and an empty section comes back with no keys.
TEST(tIniFile, SectionsByPrefixInFileOrder) {
  tTempDir dir;
  writeFileText(dir / "sys.ini",
                "[sys]\nServerIP=1.2.3.4\n[Site.b]\n; note\n Port = 2 \nbroken line\n[site]\nPort=9\n"
                "[site.a]\n[site.b]\nName=again\n");
  const auto sections = tIniFile(dir / "sys.ini").readSections("site.");
  const std::vector<tIniSection> expected = {
      {"Site.b", {{"Port", "2"}}}, {"site.a", {}}, {"site.b", {{"Name", "again"}}}};
  EXPECT_EQ(sections, expected);
  // A missing file gives no sections.
  EXPECT_TRUE(tIniFile(dir / "none.ini").readSections("site.").empty());
}

// A section name with a newline or ']', and a key or value with CR, '=', a leading ';' or only a
// space, each throw invalid_argument. The file is left untouched every time.
TEST(tIniFile, ReplacingSectionsRefusesWhatCannotStandOnALine) {
  tTempDir dir;
  writeFileText(dir / "sys.ini", "[sys]\nalarmsound=1\n");
  const std::vector<std::vector<tIniSection>> bad = {
      {{"site.a\n[sys]", {}}},          {{"site.a]", {}}},
      {{"site.a", {{"Name", "x\ry"}}}}, {{"site.a", {{"Na=me", "x"}}}},
      {{"site.a", {{";Name", "x"}}}},   {{"site.a", {{" ", "x"}}}},
  };
  for (const auto& sections : bad) {
    EXPECT_THROW(tIniFile(dir / "sys.ini").replaceSections("site.", sections), std::invalid_argument)
        << sections.front().name;
    EXPECT_EQ(readFileText(dir / "sys.ini"), "[sys]\nalarmsound=1\n");
  }
}

}  // namespace
