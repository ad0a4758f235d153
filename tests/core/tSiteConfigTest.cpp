// The sites of sys.ini: which sections are sites, which are left out and why, and writing them
// back without touching anything else in the file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tCoreTestSupport.h"
#include "tSiteConfig.h"

namespace {

namespace fs = std::filesystem;

// The first site in every case: 10.0.0.1, port 8088.
tSiteConfig config(const tTempDir& dir) {
  return tSiteConfig(dir / "sys.ini", "10.0.0.1", 8088);
}

// Builds an entry in the field order key, name, server address, port.
tSiteEntry site(const char* key, const char* name, const char* ip, uint16_t port) {
  return {key, name, ip, port};
}

std::string describe(const std::vector<tSiteEntry>& sites) {
  std::string out;
  for (const tSiteEntry& s : sites)
    out += s.key + "|" + s.name + "|" + s.serverip + ":" + std::to_string(s.port) + " ";
  return out;
}

// Valid [site.KEY] sections come back in the order they stand in the file with no problems; [sys]
// and a plain [site] section are not sites.
TEST(tSiteConfig, GoodSectionsAreReadInFileOrder) {
  struct Case {
    const char* name;
    std::optional<std::string> file;  // none: no sys.ini
    std::vector<tSiteEntry> expected;
  };
  // 32 characters is accepted as the longest key; the next test shows 33 is refused.
  const std::string key32(32, 'k');
  const std::vector<Case> cases = {
      {"no file at all", std::nullopt, {}},
      {"no site section", "[sys]\nServerIP=10.0.0.1\n[site]\nServerIP=10.0.0.9\nPort=1\n", {}},
      {"name defaults to the key, order as in the file",
       "[sys]\nServerIP=10.0.0.1\n[site.west]\nServerIP=10.0.0.3\nPort=9000\n"
       "[site.East_2]\nName=East hall\nPort=8088\nServerIP=10.0.0.2\n",
       {site("west", "west", "10.0.0.3", 9000), site("East_2", "East hall", "10.0.0.2", 8088)}},
      {"names in any letter case, blanks around values, CR LF, comments",
       "[SITE.a-1]\r\n; the lab\r\n serverip = 192.168.7.1 \r\nPORT=1\r\nname=\r\n",
       {site("a-1", "a-1", "192.168.7.1", 1)}},
      {"the first site's address on another port, and its port on another address",
       "[site.a]\nServerIP=10.0.0.1\nPort=8089\n[site.b]\nServerIP=10.0.0.2\nPort=8088\n",
       {site("a", "a", "10.0.0.1", 8089), site("b", "b", "10.0.0.2", 8088)}},
      {"longest key, highest port, UTF-8 name",
       "[site." + key32 + "]\nName=Halle Süd\nServerIP=255.255.255.255\nPort=65535\n",
       {site(key32.c_str(), "Halle Süd", "255.255.255.255", 65535)}},
      {"the first of two keys in one section counts",
       "[site.a]\nServerIP=10.0.0.5\nServerIP=junk\nPort=7\n",
       {site("a", "a", "10.0.0.5", 7)}},
  };
  // Each case gets its own folder, so no sys.ini carries over from the case before.
  for (const Case& c : cases) {
    tTempDir dir;
    if (c.file) writeFileText(dir / "sys.ini", *c.file);
    const tSiteRead r = config(dir).read();
    EXPECT_EQ(describe(r.sites), describe(c.expected)) << c.name;
    // Only the first problem is printed, and the conditional keeps front() from being called on an
    // empty list.
    EXPECT_TRUE(r.problems.empty()) << c.name << ": " << (r.problems.empty() ? "" : r.problems.front());
    // Reading without a file must not leave an empty sys.ini behind.
    if (!c.file) {
      EXPECT_FALSE(fs::exists(dir / "sys.ini")) << "reading created the file";
    }
  }
}

// Each bad section sits between two good ones: it is reported once, by name and reason, and both
// good ones stay.
TEST(tSiteConfig, ABadSectionIsReportedOnceAndLeftOut) {
  struct Case {
    const char* section;  // the bad section's text
    const char* heading;  // how the problem names it
    const char* reason;   // a part of what the problem says
  };
  // 33 characters is one past the longest key; its heading is matched only on its start,
  // "[site.kkk".
  const std::string key33(33, 'k');
  const std::string longKey = "[site." + key33 + "]\nServerIP=10.0.0.9\nPort=1\n";
  // 65 characters is one past the longest name.
  const std::string longName = "[site.n]\nName=" + std::string(65, 'n') + "\nServerIP=10.0.0.9\nPort=1\n";
  // Cases go by the field they break: key, server address, port, name, then clashes with
  // [site.first] and with the first server.
  const Case cases[] = {
      {"[site.]\nServerIP=10.0.0.9\nPort=1\n", "[site.]", "The key is empty."},
      {"[site.a b]\nServerIP=10.0.0.9\nPort=1\n", "[site.a b]", "may hold only letters, digits"},
      {"[site.a.b]\nServerIP=10.0.0.9\nPort=1\n", "[site.a.b]", "may hold only letters, digits"},
      {"[site.süd]\nServerIP=10.0.0.9\nPort=1\n", "[site.süd]", "may hold only letters, digits"},
      {longKey.c_str(), "[site.kkk", "longer than 32 characters"},
      {"[site.main]\nServerIP=10.0.0.9\nPort=1\n", "[site.main]", "reserved"},
      {"[site.Main]\nServerIP=10.0.0.9\nPort=1\n", "[site.Main]", "reserved"},
      {"[site.n]\nPort=1\n", "[site.n]", "ServerIP is missing."},
      {"[site.n]\nServerIP=\nPort=1\n", "[site.n]", "ServerIP is missing."},
      {"[site.n]\nServerIP=10.0.0\nPort=1\n", "[site.n]", "ServerIP \"10.0.0\" is not a server address"},
      {"[site.n]\nServerIP=server.example\nPort=1\n", "[site.n]",
       "\"server.example\" is not a server address"},
      {"[site.n]\nServerIP=10.0.0.256\nPort=1\n", "[site.n]", "is not a server address"},
      {"[site.n]\nServerIP=10.0.0.9\n", "[site.n]", "Port is missing."},
      {"[site.n]\nServerIP=10.0.0.9\nPort=http\n", "[site.n]",
       "Port \"http\" is not a whole number from 1 to 65535"},
      {"[site.n]\nServerIP=10.0.0.9\nPort=0\n", "[site.n]", "Port \"0\" is not a whole number"},
      {"[site.n]\nServerIP=10.0.0.9\nPort=65536\n", "[site.n]", "Port \"65536\""},
      {"[site.n]\nServerIP=10.0.0.9\nPort=-1\n", "[site.n]", "Port \"-1\""},
      {"[site.n]\nServerIP=10.0.0.9\nPort=+80\n", "[site.n]", "Port \"+80\""},
      {"[site.n]\nServerIP=10.0.0.9\nPort=80 81\n", "[site.n]", "Port \"80 81\""},
      {"[site.n]\nServerIP=10.0.0.9\nPort=99999999999999999999\n", "[site.n]", "is not a whole number"},
      {longName.c_str(), "[site.n]", "The name is longer than 64 characters."},
      {"[site.n]\nName=bad\xff\nServerIP=10.0.0.9\nPort=1\n", "[site.n]", "not valid UTF-8"},
      {"[site.n]\nName=tab\there\nServerIP=10.0.0.9\nPort=1\n", "[site.n]", "control character"},
      {"[site.First]\nServerIP=10.0.0.7\nPort=1\n", "[site.First]",
       "The key \"First\" is taken by site \"first\""},
      {"[site.n]\nServerIP=10.0.0.7\nPort=7007\n", "[site.n]",
       "10.0.0.7:7007 is already the address of site \"first\"."},
      {"[site.n]\nServerIP=10.0.0.1\nPort=8088\n", "[site.n]",
       "10.0.0.1:8088 is the first server's address."},
      // Several things wrong at once: still one problem, the first in the order keys are checked.
      {"[site.a b]\nServerIP=x\nPort=y\n", "[site.a b]", "may hold only letters"},
  };
  // [site.first] gives the key and address the clash cases collide with, and [site.last] shows
  // that reading goes on after the bad section.
  for (const Case& c : cases) {
    tTempDir dir;
    writeFileText(dir / "sys.ini",
                  std::string("[sys]\nServerIP=10.0.0.1\n[site.first]\nServerIP=10.0.0.7\nPort=7007\n") +
                      c.section + "[site.last]\nServerIP=10.0.0.8\nPort=7008\n");
    const tSiteRead r = config(dir).read();
    EXPECT_EQ(describe(r.sites), "first|first|10.0.0.7:7007 last|last|10.0.0.8:7008 ") << c.section;
    ASSERT_EQ(r.problems.size(), 1u) << c.section;
    const std::string& p = r.problems.front();
    // rfind at position 0 matches only at the start, so the problem must begin with "sys.ini
    // section " and the heading.
    EXPECT_EQ(p.rfind(std::string("sys.ini section ") + c.heading, 0), 0u) << p;
    EXPECT_NE(p.find(c.reason), std::string::npos) << c.section << " -> " << p;
  }
}

// write puts each site as Name, ServerIP and Port lines with a blank line between sections and
// none after the last, and read gives back the same entries.
TEST(tSiteConfig, WrittenSitesReadBackAsWritten) {
  tTempDir dir;
  const std::vector<tSiteEntry> sites = {site("west", "West hall", "10.0.0.3", 9000),
                                         site("a", "a", "10.0.0.1", 8089),
                                         site("Z_9", "Zone 9", "10.0.0.9", 1)};
  // No sys.ini exists yet: write creates it when there are sites to write.
  config(dir).write(sites);
  EXPECT_EQ(readFileText(dir / "sys.ini"),
            "[site.west]\nName=West hall\nServerIP=10.0.0.3\nPort=9000\n\n"
            "[site.a]\nName=a\nServerIP=10.0.0.1\nPort=8089\n\n"
            "[site.Z_9]\nName=Zone 9\nServerIP=10.0.0.9\nPort=1\n");
  const tSiteRead r = config(dir).read();
  EXPECT_EQ(r.sites, sites);
  EXPECT_TRUE(r.problems.empty());

  // An empty name is the key's.
  config(dir).write({site("b", "", "10.0.0.4", 4)});
  EXPECT_EQ(config(dir).read().sites, (std::vector<tSiteEntry>{site("b", "b", "10.0.0.4", 4)}));
}

// write replaces every site section, in any letter case, together with its comments and blank
// lines, and keeps every other section in place; the new sites go where the first old site stood,
// or after a blank line at the end when there was none.
TEST(tSiteConfig, WritingKeepsEverySectionThatIsNotASite) {
  struct Case {
    const char* name;
    const char* before;
    std::vector<tSiteEntry> sites;
    const char* after;
  };
  const std::vector<tSiteEntry> one = {site("new", "New", "10.0.0.5", 5)};
  const std::vector<Case> cases = {
      {"sites put where the first one stood, the rest dropped with their comments and gaps",
       "; settings\n[sys]\nalarmsound=0\nServerIP=10.0.0.1\n\n[site.old]\n; "
       "retired\nServerIP=10.0.0.2\nPort=2\n\n"
       "[alarm_power]\nalarm_power_Current=30\n\n[site.bad key]\nPort=x\n\n[web]\nenabled=1\n",
       one,
       "; "
       "settings\n[sys]\nalarmsound=0\nServerIP=10.0.0.1\n\n[site.new]\nName=New\nServerIP=10.0.0.5\nPort="
       "5\n\n"
       "[alarm_power]\nalarm_power_Current=30\n\n[web]\nenabled=1\n"},
      {"no site before: added at the end after a gap", "[sys]\nServerIP=10.0.0.1\n", one,
       "[sys]\nServerIP=10.0.0.1\n\n[site.new]\nName=New\nServerIP=10.0.0.5\nPort=5\n"},
      {"the last site at the end of the file", "[sys]\nalarmsound=1\n\n[site.x]\nServerIP=10.0.0.2\nPort=2\n",
       one, "[sys]\nalarmsound=1\n\n[site.new]\nName=New\nServerIP=10.0.0.5\nPort=5\n"},
      {"a site right before another section keeps a gap from it",
       "[site.x]\nServerIP=10.0.0.2\nPort=2\n[sys]\nalarmsound=1\n", one,
       "[site.new]\nName=New\nServerIP=10.0.0.5\nPort=5\n\n[sys]\nalarmsound=1\n"},
      {"every site removed",
       "[sys]\nalarmsound=1\n\n[SITE.x]\nServerIP=10.0.0.2\nPort=2\n\n[web]\nport=1\n",
       {},
       "[sys]\nalarmsound=1\n\n[web]\nport=1\n"},
  };
  for (const Case& c : cases) {
    tTempDir dir;
    writeFileText(dir / "sys.ini", c.before);
    config(dir).write(c.sites);
    EXPECT_EQ(readFileText(dir / "sys.ini"), c.after) << c.name;
  }
}

// With no sites and no file, write leaves the file missing rather than create an empty one.
TEST(tSiteConfig, NothingToWriteLeavesAMissingFileMissing) {
  tTempDir dir;
  config(dir).write({});
  EXPECT_FALSE(fs::exists(dir / "sys.ini"));
}

// write throws a runtime_error saying "not saved" for keys equal without letter case, a name with
// a line break, a key holding ']' or port 0, and the file keeps its old text.
TEST(tSiteConfig, AnEntryThatWouldNotReadBackIsRefusedAndTheFileLeftAlone) {
  tTempDir dir;
  const std::string before = "[sys]\nalarmsound=1\n";
  writeFileText(dir / "sys.ini", before);
  const std::vector<std::vector<tSiteEntry>> lists = {
      {site("a", "a", "10.0.0.2", 2), site("A", "A", "10.0.0.3", 3)},
      {site("a", "line\nbreak", "10.0.0.2", 2)},
      {site("a]", "a", "10.0.0.2", 2)},
      {site("a", "a", "10.0.0.2", 0)},
  };
  for (const auto& list : lists) {
    try {
      // ADD_FAILURE records a failure without leaving the loop, so every list is still tried if
      // one is written.
      config(dir).write(list);
      ADD_FAILURE() << describe(list) << " written";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("not saved"), std::string::npos) << e.what();
    }
    // Checked after each list, so a write that changed the file is caught before the next list
    // runs.
    EXPECT_EQ(readFileText(dir / "sys.ini"), before) << describe(list);
  }
}

// Only a missing file counts as empty: one that is there but cannot be read gives no sites and says
// why, and is never replaced by a file that holds the sites alone.
TEST(tSiteConfig, AFileThatCannotBeReadIsReportedAndNotRewritten) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> spoil;
    const char* reason;
  };
  // A link to itself makes the file present but unreadable, failing with the system's message for
  // a link loop.
  std::vector<Case> cases = {
      {"link to itself", [](const fs::path& p) { fs::create_symlink(p.filename(), p); },
       "Too many levels of symbolic links"},
  };
  if (::geteuid() != 0) {  // permissions stop only other users than root
    cases.push_back({"no read permission",
                     [](const fs::path& p) {
                       writeFileText(p, "[site.a]\nServerIP=10.0.0.2\nPort=2\n");
                       // Write-only permission leaves the file in place but unreadable, so read
                       // must report it rather than treat it as missing.
                       fs::permissions(p, fs::perms::owner_write);
                     },
                     "Permission denied"});
  }
  for (const Case& c : cases) {
    tTempDir dir;
    const fs::path path = dir / "sys.ini";
    c.spoil(path);
    const tSiteRead r = config(dir).read();
    EXPECT_TRUE(r.sites.empty()) << c.name;
    ASSERT_EQ(r.problems.size(), 1u) << c.name;
    // The problem names the file's full path as well as the system's reason.
    EXPECT_NE(r.problems.front().find("Cannot read " + path.string()), std::string::npos)
        << r.problems.front();
    EXPECT_NE(r.problems.front().find(c.reason), std::string::npos) << r.problems.front();
    // The type is taken without following links, so the check after write sees whether the link or
    // file itself was replaced.
    const auto type = fs::symlink_status(path).type();
    // A write after a failed read must throw rather than replace the file with the new site alone.
    EXPECT_THROW(config(dir).write({site("b", "b", "10.0.0.3", 3)}), std::runtime_error) << c.name;
    EXPECT_EQ(fs::symlink_status(path).type(), type) << c.name;
    // No temporary file may remain beside sys.ini; symlink_status keeps a dangling link from
    // counting as missing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "sys.ini.tmp"))) << c.name;
    fs::remove(path);
  }
}

// The check the dialog's editor makes of one entry against the other sites.
TEST(tSiteConfig, ProblemOfOneEntryAgainstTheOthers) {
  // problemOf checks one entry against a list of other sites and the first server, and gives the
  // text of the first problem and the field it belongs to.
  tTempDir dir;
  const std::vector<tSiteEntry> others = {site("east", "East", "10.0.0.2", 8088)};
  using F = tSiteField;
  struct Case {
    tSiteEntry entry;
    F field;
    const char* problem;  // empty: none
  };
  // An empty name, or another site's address on a different port, is no problem; a leading zero in
  // an address part is one, and key clashes are found without letter case.
  const Case cases[] = {
      {site("west", "West", "10.0.0.3", 8088), F::None, ""},
      {site("west", "", "10.0.0.3", 8088), F::None, ""},
      {site("west", "West", "10.0.0.2", 8089), F::None, ""},
      {site("", "West", "10.0.0.3", 8088), F::Key, "The key is empty."},
      {site("we st", "West", "10.0.0.3", 8088), F::Key,
       "The key \"we st\" may hold only letters, digits, '-' and '_'."},
      {site("MAIN", "West", "10.0.0.3", 8088), F::Key,
       "The key \"MAIN\" is reserved: it names the first server."},
      {site("EAST", "West", "10.0.0.3", 8088), F::Key,
       "The key \"EAST\" is taken by site \"east\" (keys are compared without letter case)."},
      {site("west", " West", "10.0.0.3", 8088), F::Name, "The name begins or ends with a blank."},
      {site("west", "West", "", 8088), F::Address, "The server address is missing."},
      {site("west", "West", "10.0.0.03", 8088), F::Address,
       "\"10.0.0.03\" is not a server address: enter four numbers from 0 to 255 separated by dots, for "
       "example "
       "192.168.1.10."},
      {site("west", "West", "10.0.0.3", 0), F::Port, "The port must be a whole number from 1 to 65535."},
      {site("west", "West", "10.0.0.1", 8088), F::Address, "10.0.0.1:8088 is the first server's address."},
      {site("west", "West", "10.0.0.2", 8088), F::Address,
       "10.0.0.2:8088 is already the address of site \"east\"."},
  };
  for (const Case& c : cases) {
    const tSiteProblem p = config(dir).problemOf(c.entry, others);
    EXPECT_EQ(p.text, c.problem) << describe({c.entry});
    EXPECT_EQ(p.field, c.field) << describe({c.entry});
    // The problem converts to true exactly when its text is not empty.
    EXPECT_EQ(static_cast<bool>(p), *c.problem != 0) << describe({c.entry});
  }
}

TEST(tSiteConfig, PortText) {
  // Only plain decimal digits from 1 to 65535 give a port; zero, empty text, a leading zero, a
  // sign, trailing letters and values out of range all give 0.
  const std::pair<const char*, uint16_t> cases[] = {{"1", 1},     {"8088", 8088}, {"65535", 65535}, {"0", 0},
                                                    {"65536", 0}, {"", 0},        {"08088", 0},     {"-5", 0},
                                                    {"+5", 0},    {"5x", 0},      {"123456", 0}};
  for (const auto& [text, port] : cases) EXPECT_EQ(tSiteConfig::parsePort(text), port) << text;
}

}  // namespace
