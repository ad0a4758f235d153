/*
 * Tests tMaintenanceWindow against Berlin local time: whether a window is active at a UTC instant,
 * when it next opens or closes, which occurrence holds or comes next, the message problem() gives
 * for each invalid field, the stored row form and the schedule text. A global environment fixes
 * the time zone for every test in the program. Each parameterised case first requires problem() to
 * report nothing. It then checks activeAt and nextChange at one instant, so transitions around the
 * spring gap, the autumn repeat, midnight and skipped weekdays are each pinned to exact UTC times.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <optional>
#include <string>

#include "ScopedTimeZone.h"
#include "tMaintenanceWindow.h"

namespace {

using namespace std::chrono_literals;
using time_point = std::chrono::system_clock::time_point;

// The windows are in local time: every case here reads Berlin's clock, whatever the machine's is.
class BerlinTime : public ::testing::Environment {
 public:
  // The zone object lives from SetUp to TearDown, so it spans every test. The optional lets it be
  // built in SetUp instead of when the environment is registered.
  void SetUp() override { fzone.emplace("Europe/Berlin"); }
  void TearDown() override { fzone.reset(); }

 private:
  std::optional<tScopedTimeZone> fzone;
};
// The pointer is kept in a namespace-scope constant only so that registration happens during
// static initialisation, before the tests run; gtest owns the environment object.
const auto* const kBerlin = ::testing::AddGlobalTestEnvironment(new BerlinTime);

// An instant given in UTC, so the cases say exactly which instant they mean.
time_point utc(int y, unsigned m, unsigned d, int hh, int mm) {
  // sys_days counts whole days in UTC and the hours and minutes are added on top, so utc(2026, 3,
  // 29, 1, 0) is 01:00 UTC, which is 03:00 CEST on the spring day.
  const auto day = std::chrono::sys_days{std::chrono::year{y} / std::chrono::month{m} / std::chrono::day{d}};
  return time_point{day} + std::chrono::hours(hh) + std::chrono::minutes(mm);
}

// Fills a reason and one address so problem() accepts the window, which the parameterised test
// asserts before anything else. startMinute is minutes after local midnight: 22:00 gives 1320. The
// default of no weekdays suits only Daily and Once windows.
tMaintenanceWindow window(tMaintenanceKind kind, int y, int m, int d, int hh, int mm, int minutes,
                          uint8_t weekdays = 0) {
  tMaintenanceWindow w;
  w.reason = "fibre works";
  w.addresses = {"10.0.0.1"};
  w.kind = kind;
  w.year = y;
  w.month = m;
  w.day = d;
  w.startMinute = hh * 60 + mm;
  w.minutes = minutes;
  w.weekdays = weekdays;
  return w;
}

// Monday is bit 0 and Sunday bit 6, as the Sunday-only test and the text "Mon, Thu" for kMon |
// kThu show.
constexpr uint8_t kMon = 1 << 0, kThu = 1 << 3, kSun = 1 << 6;

struct tRecurrenceCase {
  const char* name;
  tMaintenanceWindow w;
  time_point at;
  bool active;
  // nullopt means the window never changes again, as for a Once window that is already over.
  std::optional<time_point> next;  // nextChange(at)
};

// gtest prints parameters on failure; giving it only the name keeps the message readable instead
// of a dump of the struct's bytes.
std::ostream& operator<<(std::ostream& o, const tRecurrenceCase& c) {
  return o << c.name;
}

class Recurrence : public ::testing::TestWithParam<tRecurrenceCase> {};

TEST_P(Recurrence, ActiveAndNextChange) {
  const tRecurrenceCase& c = GetParam();
  // ASSERT stops this case if the fixture window is itself invalid, so activeAt and nextChange are
  // never judged on a window problem() rejects.
  ASSERT_EQ(c.w.problem(), "");
  EXPECT_EQ(c.w.activeAt(c.at), c.active);
  EXPECT_EQ(c.w.nextChange(c.at), c.next);
}

const auto daily0200 = window(tMaintenanceKind::Daily, 2026, 3, 1, 2, 0, 120);
const auto daily0230 = window(tMaintenanceKind::Daily, 2026, 3, 1, 2, 30, 60);
// The series starts on 1 January. At 2025-12-31 23:30 UTC (00:30 CET on 1 January), the
// 23:00-01:00 window would hold if an occurrence started the evening before. None exists, so the
// first opening is 22:00 UTC that day.
const auto nightly = window(tMaintenanceKind::Daily, 2026, 1, 1, 23, 0, 120);
// 240 minutes from 22:00 runs past midnight, so Monday's occurrence still holds at 01:30 CET on
// Tuesday and closes at 02:00 CET (01:00 UTC).
const auto weekly = window(tMaintenanceKind::Weekly, 2026, 3, 1, 22, 0, 240, kMon | kThu);
const auto once = window(tMaintenanceKind::Once, 2026, 6, 10, 9, 0, 90);

// Berlin: CET (UTC+1) in winter, CEST (UTC+2) from 2026-03-29 02:00 to 2026-10-25 03:00.
INSTANTIATE_TEST_SUITE_P(
    Windows, Recurrence,
    ::testing::Values(
        // A normal winter day: 02:00-04:00 CET is 01:00-03:00 UTC.
        tRecurrenceCase{"winter_before", daily0200, utc(2026, 3, 10, 0, 59), false, utc(2026, 3, 10, 1, 0)},
        tRecurrenceCase{"winter_opens", daily0200, utc(2026, 3, 10, 1, 0), true, utc(2026, 3, 10, 3, 0)},
        tRecurrenceCase{"winter_closes", daily0200, utc(2026, 3, 10, 3, 0), false, utc(2026, 3, 11, 1, 0)},
        // Spring: 02:00 local does not exist; the window opens when the clock jumps to 03:00 CEST
        // (01:00 UTC) and closes at 04:00 CEST: one hour.
        tRecurrenceCase{"spring_eve", daily0200, utc(2026, 3, 28, 23, 0), false, utc(2026, 3, 29, 1, 0)},
        tRecurrenceCase{"spring_opens_after_gap", daily0200, utc(2026, 3, 29, 1, 0), true,
                        utc(2026, 3, 29, 2, 0)},
        tRecurrenceCase{"spring_half_time_inside_gap", daily0230, utc(2026, 3, 29, 0, 30), false,
                        utc(2026, 3, 29, 1, 0)},
        // The next day is a normal summer day: 02:00-04:00 CEST is 00:00-02:00 UTC.
        tRecurrenceCase{"summer_day", daily0200, utc(2026, 3, 30, 0, 0), true, utc(2026, 3, 30, 2, 0)},
        // Autumn: 02:00 first passes in CEST (00:00 UTC); 04:00 CET is 03:00 UTC: three hours.
        tRecurrenceCase{"autumn_opens_first_pass", daily0200, utc(2026, 10, 24, 23, 59), false,
                        utc(2026, 10, 25, 0, 0)},
        tRecurrenceCase{"autumn_holds_through_repeat", daily0200, utc(2026, 10, 25, 1, 30), true,
                        utc(2026, 10, 25, 3, 0)},
        tRecurrenceCase{"autumn_next_day_winter", daily0200, utc(2026, 10, 25, 3, 0), false,
                        utc(2026, 10, 26, 1, 0)},
        // Across midnight: 23:00-01:00 CET opens one day and closes the next.
        tRecurrenceCase{"midnight_open", nightly, utc(2026, 2, 3, 23, 30), true, utc(2026, 2, 4, 0, 0)},
        tRecurrenceCase{"midnight_after", nightly, utc(2026, 2, 4, 0, 0), false, utc(2026, 2, 4, 22, 0)},
        tRecurrenceCase{"midnight_first_day_only_forward", nightly, utc(2025, 12, 31, 23, 30), false,
                        utc(2026, 1, 1, 22, 0)},
        // Weekly Mon and Thu 22:00-02:00 CET; 2026-03-02 is a Monday. Tuesday night is free.
        tRecurrenceCase{"weekly_monday_night", weekly, utc(2026, 3, 3, 0, 30), true, utc(2026, 3, 3, 1, 0)},
        tRecurrenceCase{"weekly_tuesday_free", weekly, utc(2026, 3, 3, 21, 30), false,
                        utc(2026, 3, 5, 21, 0)},
        tRecurrenceCase{"weekly_sunday_to_monday", weekly, utc(2026, 3, 8, 12, 0), false,
                        utc(2026, 3, 9, 21, 0)},
        // Once: in summer, 09:00-10:30 CEST; never again afterwards.
        tRecurrenceCase{"once_before", once, utc(2026, 6, 1, 0, 0), false, utc(2026, 6, 10, 7, 0)},
        tRecurrenceCase{"once_inside", once, utc(2026, 6, 10, 8, 0), true, utc(2026, 6, 10, 8, 30)},
        tRecurrenceCase{"once_over", once, utc(2026, 6, 10, 8, 30), false, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The series start date, 2026-03-01, is itself a Sunday; 10:00 CET is 09:00 UTC, so 09:30 UTC lies
// inside the first occurrence.
TEST(MaintenanceWindow, WeeklyOnSundayOnlyCountsSundays) {
  const auto w = window(tMaintenanceKind::Weekly, 2026, 3, 1, 10, 0, 60, kSun);
  // 2026-03-01 and 03-08 are Sundays, 03-07 a Saturday (all CET).
  EXPECT_TRUE(w.activeAt(utc(2026, 3, 1, 9, 30)));
  // Saturday 09:30 UTC is the same clock time on a day whose bit is clear, so only the weekday
  // mask can make this false.
  EXPECT_FALSE(w.activeAt(utc(2026, 3, 7, 9, 30)));
  EXPECT_TRUE(w.activeAt(utc(2026, 3, 8, 9, 30)));
}

TEST(MaintenanceWindow, OccurrenceFromGivesTheOneThatHoldsOrComes) {
  // At 00:00 UTC on the spring day the window has not opened yet. The coming occurrence is the
  // shortened one, 03:00-04:00 CEST, which is 01:00-02:00 UTC. The pair holds start and end.
  const auto span = daily0200.occurrenceFrom(utc(2026, 3, 29, 0, 0));
  ASSERT_TRUE(span);
  EXPECT_EQ(span->first, utc(2026, 3, 29, 1, 0));
  EXPECT_EQ(span->second, utc(2026, 3, 29, 2, 0));
  // A Once window has no occurrence after its single one, so the optional is empty.
  EXPECT_FALSE(once.occurrenceFrom(utc(2026, 7, 1, 0, 0)));
}

struct tProblemCase {
  const char* name;
  // spoil breaks one field of a valid copy; problem is the exact message expected for that fault
  // alone.
  std::function<void(tMaintenanceWindow&)> spoil;
  std::string problem;
};

TEST(MaintenanceWindow, ProblemsAreNamed) {
  const tProblemCase cases[] = {
      {"blank reason", [](auto& w) { w.reason = "  "; }, "A reason is required."},
      {"no chassis", [](auto& w) { w.addresses.clear(); }, "No chassis is chosen."},
      {"30 February", [](auto& w) { w.month = 2, w.day = 30; }, "The date is not valid."},
      {"24:00", [](auto& w) { w.startMinute = 24 * 60; }, "The time of day is not valid."},
      {"daily too long",
       [](auto& w) {
         // The copy starts as a Once window, whose length limit differs. The kind must be Daily to
         // reach the 1440-minute message.
         w.kind = tMaintenanceKind::Daily;
         w.minutes = 24 * 60 + 1;
       },
       "The length must be 1 to 1440 minutes."},
      {"no length", [](auto& w) { w.minutes = 0; }, "The length must be 1 to 44640 minutes."},
      {"weekly without days",
       [](auto& w) {
         w.kind = tMaintenanceKind::Weekly;
         w.weekdays = 0;
       },
       "Choose at least one weekday."},
  };
  for (const tProblemCase& c : cases) {
    // A fresh copy for each case keeps the faults from piling up, so each message answers exactly
    // one fault.
    auto w = once;
    c.spoil(w);
    EXPECT_EQ(w.problem(), c.problem) << c.name;
  }
}

TEST(MaintenanceWindow, RowRoundTripAndTexts) {
  // The id and a second address are set so the round trip has to carry both through the row.
  auto w = weekly;
  w.id = 7;
  w.addresses = {"10.0.0.1", "10.0.0.2"};
  const tMaintenanceRow row = w.toRow();
  // start joins the date and the start minute as "YYYY-MM-DD HH:MM". Weekly is stored as kind 2
  // and the weekday mask is stored unchanged.
  EXPECT_EQ(row.start, "2026-03-01 22:00");
  EXPECT_EQ(row.kind, 2);
  EXPECT_EQ(row.weekdays, kMon | kThu);
  const tMaintenanceWindow back = tMaintenanceWindow::fromRow(row);
  // Comparing row with row checks every stored column after fromRow, not only the fields tested by
  // name.
  EXPECT_EQ(back.toRow(), row);
  EXPECT_TRUE(back.covers("10.0.0.2"));
  EXPECT_FALSE(back.covers("10.0.0.3"));
  // 240 and 120 minutes are shown in hours, while 90 stays in minutes. A recurring window names
  // its first date after "from", and a Once window names its date before the time.
  EXPECT_EQ(w.scheduleText(), "Weekly Mon, Thu 22:00 for 4 h from 2026-03-01");
  EXPECT_EQ(once.scheduleText(), "Once 2026-06-10 09:00 for 90 min");
  EXPECT_EQ(daily0200.scheduleText(), "Daily 02:00 for 2 h from 2026-03-01");
}

}  // namespace
