#include <gtest/gtest.h>

#include "tCoreTestSupport.h"
#include "tIniFile.h"

namespace {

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
  const Case cases[] = {{"5", 5},   {"-3", -3}, {" 42 ", 42}, {"0", 0},          {"abc", 7},
                        {"12x", 7}, {"", 7},    {"1.5", 7},   {"99999999999", 7}};
  for (const Case& c : cases) {
    writeFileText(dir / "sys.ini", std::string("[alarm_power]\nalarm_power_Current=") + c.text + "\n");
    EXPECT_EQ(tIniFile(dir / "sys.ini").readInteger("alarm_power", "alarm_power_Current", 7), c.expected)
        << "'" << c.text << "'";
  }
}

TEST(tIniFile, NamesMatchInAnyCaseAndOnlyInTheirSection) {
  tTempDir dir;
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
  tIniFile(dir / "sys.ini").writeValues("sys", {{"alarmsound", "0"}, {"ServerIP", "10.0.0.2"}});
  EXPECT_EQ(readFileText(dir / "sys.ini"),
            "; site settings\n[sys]\nAdminPassword=secret\nalarmsound=0\nServerIP=10.0.0.2\n\n[alarm_power]\n"
            "alarm_power_Current=30\n");

  tIniFile(dir / "new.ini").writeValues("sys", {{"alarmsound", "1"}});
  EXPECT_EQ(readFileText(dir / "new.ini"), "[sys]\nalarmsound=1\n");
}

}  // namespace
