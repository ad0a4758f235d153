// System → Alarm Report: open to administrators and operators, refused to monitors.
#include "ConsoleFixture.h"

namespace {

class AlarmReportMenu : public ConsoleTest {};

// Group 0 is the login the fixture starts with (loginAs is skipped for it), 1 an operator and 2 a
// monitor; only 0 and 1 may open the report.
TEST_F(AlarmReportMenu, OpensTheReportForAdministratorsAndOperatorsOnly) {
  struct {
    int group;
    bool opens;
  } cases[] = {{0, true}, {1, true}, {2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.group);
    // A fresh app for each case keeps one case's login from carrying into the next.
    newApp();
    if (c.group != 0) loginAs(c.group);
    openConsole();
    // What opening the console produced is dropped, so only the menu action's messages and dialogs
    // are checked.
    messages.clear();
    dialogs.clear();
    trigger("AlarmReport");
    if (c.opens) {
      EXPECT_TRUE(messages.empty());
      EXPECT_EQ(dialogs, (std::vector<std::string>{"TfrmAlarmReport"}));
    } else {
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0].text, "Sorry,authority required.");
      EXPECT_TRUE(dialogs.empty());
    }
  }
}

}  // namespace
