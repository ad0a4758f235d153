// The shelve box: a reason is required, the times run from 15 minutes to the longest shelve allowed,
// and Enter, Tab and Escape behave.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "TfrmShelve.h"

namespace {

// Reads the time box's entries in display order, so each case compares the whole offer at once.
std::vector<QString> times(const TfrmShelve& dlg) {
  std::vector<QString> out;
  for (int i = 0; i < dlg.timeBox()->count(); ++i) out.push_back(dlg.timeBox()->itemText(i));
  return out;
}

// The dialog is built with a text and a longest shelve of 8 hours; the reason edit has the focus
// from the start, and Shelve stays disabled until a reason is typed.
TEST(ShelveBox, AnEmptyReasonIsRefused) {
  TfrmShelve dlg(QStringLiteral("3 alarms"), std::chrono::hours(8));
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
  EXPECT_EQ(QApplication::focusWidget(), dlg.reasonEdit());
  EXPECT_FALSE(dlg.shelveButton()->isEnabled());
  QTest::keyClick(dlg.reasonEdit(), Qt::Key_Return);
  EXPECT_TRUE(dlg.isVisible()) << "Enter without a reason does nothing";
  // result() is still 0 because neither accept nor reject has run while the dialog stays open.
  EXPECT_EQ(dlg.result(), 0);
  // Blanks alone count as no reason: the button is judged on the text without its surrounding
  // spaces.
  QTest::keyClicks(dlg.reasonEdit(), "   ");
  EXPECT_FALSE(dlg.shelveButton()->isEnabled()) << "blanks are no reason";
  QTest::keyClick(dlg.reasonEdit(), Qt::Key_Return);
  EXPECT_TRUE(dlg.isVisible());
  QTest::keyClicks(dlg.reasonEdit(), "fibre works ");
  EXPECT_TRUE(dlg.shelveButton()->isEnabled());
  // The trailing space typed above is dropped, so reason() returns the trimmed text.
  EXPECT_EQ(dlg.reason(), "fibre works");
  EXPECT_EQ(dlg.reasonEdit()->maxLength(), TfrmShelve::kMaxReason);
  // Until it clears unless chosen otherwise; Tab reaches the choice, Enter shelves.
  EXPECT_FALSE(dlg.lasting().has_value());
  // Tab moves from the reason straight to the time box.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), dlg.timeBox());
  // Chosen by its text, so the check does not depend on where 2 hours sits in the list.
  dlg.timeBox()->setCurrentIndex(dlg.timeBox()->findText(QStringLiteral("2 hours")));
  ASSERT_TRUE(dlg.lasting().has_value());
  EXPECT_EQ(*dlg.lasting(), std::chrono::hours(2));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST(ShelveBox, EscapeShelvesNothing) {
  TfrmShelve dlg(QStringLiteral("1 alarm"), std::chrono::hours(8));
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
  QTest::keyClicks(dlg.reasonEdit(), "works");
  QTest::keyClick(dlg.reasonEdit(), Qt::Key_Escape);
  EXPECT_EQ(dlg.result(), QDialog::Rejected);
}

// Each case gives the longest shelve in hours and the whole expected list; in each one the last
// entry equals that longest shelve, for example 3 ends at "3 hours" right after "2 hours".
TEST(ShelveBox, TimesRunFromAQuarterOfAnHourToTheLongestShelve) {
  const std::vector<std::pair<int, std::vector<QString>>> cases = {
      {8, {"Until it clears", "15 minutes", "30 minutes", "1 hour", "2 hours", "4 hours", "8 hours"}},
      {3, {"Until it clears", "15 minutes", "30 minutes", "1 hour", "2 hours", "3 hours"}},
      {1, {"Until it clears", "15 minutes", "30 minutes", "1 hour"}},
      {24,
       {"Until it clears", "15 minutes", "30 minutes", "1 hour", "2 hours", "4 hours", "8 hours", "12 hours",
        "24 hours"}},
  };
  for (const auto& [hours, want] : cases) {
    TfrmShelve dlg(QStringLiteral("1 alarm"), std::chrono::hours(hours));
    EXPECT_EQ(times(dlg), want) << hours;
    // Picking the last entry must yield the longest shelve itself, e.g. 24 hours compares equal to
    // 86400 seconds.
    dlg.timeBox()->setCurrentIndex(dlg.timeBox()->count() - 1);
    EXPECT_EQ(dlg.lasting(), std::optional<std::chrono::seconds>(std::chrono::hours(hours))) << hours;
  }
}

}  // namespace
