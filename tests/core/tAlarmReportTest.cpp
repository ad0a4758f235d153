// The alarm figures of a period from a small hand-made event log and audit trail.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <string>
#include <vector>

#include "EventKinds.h"
#include "tAlarmControl.h"
#include "tAlarmReport.h"
#include "tApp.h"
#include "tAuditTrail.h"
#include "tClientDb.h"
#include "tCoreTestSupport.h"
#include "tPassword.h"

namespace {

// 2026-03-05 (a Thursday) and the days after it.
tDateTime at(int day, int h, int m, int s = 0) {
  // Every test day falls in March 2026.
  return {2026, 3, day, h, m, s};
}
// The period is one whole day, from its first second up to but not including kDayEnd.
const tDateTime kDayStart = at(5, 0, 0);
const tDateTime kDayEnd = at(6, 0, 0);

// A fault is level 0 of a kind and a restore is level 1 of the same kind; the fields are address,
// group, k, event, level and time.
tLogRow fault(const std::string& ip, int group, int k, const tDateTime& t) {
  return {ip, group, k, entEoc, 0, t};
}
tLogRow restore(const std::string& ip, int group, int k, const tDateTime& t) {
  return {ip, group, k, entEoc, 1, t};
}

// Each test gets a fresh database in a temporary directory, and an audit trail whose clock reads
// auditNow.
class AlarmReport : public ::testing::Test {
 protected:
  AlarmReport()
      : db((dir / "SysDb.dat").string(), [] { return std::string("$argon2id$seed"); }),
        audit(db, [this] { return auditNow; }) {}

  void log(std::vector<tLogRow> rows) { db.log().addRows(rows); }
  // An acknowledgement as the alarm handling words it: "name (address): condition".
  void ack(const tDateTime& t, const std::string& action, const std::string& details) {
    // The audit trail reads its time through the lambda, so auditNow must be set before the row is
    // written.
    auditNow = t;
    audit.write("op", action, "x", details);
  }
  tAlarmReportResult day(const tAlarmReportSettings& s = {}) {
    return tAlarmReport::compute(db, kDayStart, kDayEnd, s);
  }

  tTempDir dir;
  tClientDb db;
  tDateTime auditNow;
  tAuditTrail audit;
};

// Each case adds one row, and the running total is checked after every addition, so a failure
// names the row that counted wrongly.
TEST_F(AlarmReport, OnlyTheFaultRowsOfTheEventListAndThePowerAlarmsCount) {
  struct Case {
    uint8_t event;
    uint16_t level;
    int64_t alarms;
  } cases[] = {
      {entLogin, 0, 0},     {entBoxOff, 0, 1},    {entBoxOn, 0, 0},    {entCardOff, 0, 1}, {entCardON, 0, 0},
      {entPort2Offt, 0, 1}, {entEoc, 0, 1},       {entEoc, 1, 0},      {entEou, 0, 1},     {entvec, 0, 1},
      {entvec, 3, 0},       {entServerOff, 0, 1}, {entServerOn, 0, 0}, {entpow_c, 0, 1},   {entpow_p, 0, 1},
      {entpow_v_r, 0, 0},   {40, 0, 0},
  };
  int64_t expected = 0;
  int hour = 0;
  for (const Case& c : cases) {
    // hour++ gives each row its own hour of the day, so no two rows share a time.
    log({{"10.0.0.1", 1, 2, c.event, c.level, at(5, hour++, 0)}});
    expected += c.alarms;
    EXPECT_EQ(day().alarms, expected) << "event " << int(c.event) << " level " << c.level;
  }
}

// A row at kDayStart belongs to the day and a row at kDayEnd does not, so only the rows for k 2
// and k 3 count.
TEST_F(AlarmReport, ARowOnThePeriodsEndBelongsToTheNextPeriod) {
  log({fault("10.0.0.1", 1, 1, at(4, 23, 59, 59)), fault("10.0.0.1", 1, 2, kDayStart),
       fault("10.0.0.1", 1, 3, at(5, 23, 59, 59)), fault("10.0.0.1", 1, 4, kDayEnd)});
  const tAlarmReportResult r = day();
  EXPECT_EQ(r.alarms, 2);
  // A day holds 24 × 6 = 144 ten-minute periods; the row at 00:00 falls in the first of them and
  // the row at 23:59:59 in the last.
  ASSERT_EQ(r.perPeriod.size(), 144u);
  EXPECT_EQ(r.perPeriod.front(), 1);
  EXPECT_EQ(r.perPeriod.back(), 1);
}

// Each case uses its own database. Every row has its own address, so the rows are separate
// sources.
TEST(AlarmReportFlood, MoreThanTenInTenMinutesIsAFlood) {
  struct Case {
    int alarms;
    int64_t floods;
  } cases[] = {{10, 0}, {11, 1}};
  for (const Case& c : cases) {
    tTempDir dir;
    tClientDb db((dir / "SysDb.dat").string(), [] { return std::string("x"); });
    std::vector<tLogRow> rows;
    // All in the period 00:10 to 00:20, the last one in its last second; one alarm later that day.
    for (int i = 0; i < c.alarms; ++i)
      rows.push_back(fault("10.0.0." + std::to_string(i), 1, 1, at(5, 0, 10, 0)));
    // 00:19:59 is still inside the 00:10 to 00:20 period, so the period holds all c.alarms rows:
    // 10 is no flood and 11 is one.
    rows.back().ftime = at(5, 0, 19, 59);
    rows.push_back(fault("10.0.1.1", 1, 1, at(5, 12, 0)));
    db.log().addRows(rows);
    const tAlarmReportResult r = tAlarmReport::compute(db, kDayStart, kDayEnd);
    SCOPED_TRACE(c.alarms);
    EXPECT_EQ(r.floodPeriods, c.floods);
    EXPECT_DOUBLE_EQ(r.floodShare, static_cast<double>(c.floods) / 144.0);
    EXPECT_EQ(r.peakPerPeriod, c.alarms);
    ASSERT_TRUE(r.peakAt.has_value());
    EXPECT_EQ(*r.peakAt, at(5, 0, 10));
    // Counting the alarm at noon, 11 rows over 144 periods gives an average of 11/144 for the
    // eleven-alarm case.
    EXPECT_DOUBLE_EQ(r.averagePerPeriod, (c.alarms + 1) / 144.0);
  }
}

TEST_F(AlarmReport, AnEmptyPeriodHasNoPeakNorAcknowledgementTimes) {
  const tAlarmReportResult r = day();
  EXPECT_EQ(r.alarms, 0);
  EXPECT_EQ(r.peakPerPeriod, 0);
  EXPECT_FALSE(r.peakAt);
  EXPECT_FALSE(r.ackMedianSeconds);
  EXPECT_FALSE(r.ackP90Seconds);
  EXPECT_TRUE(r.topSources.empty());
}

// With a limit of 3 and a 60-second window, activations at 0, 30 and 59 chatter. Activations at 0,
// 30 and 60 do not, because an activation a full window after the first falls outside it. For 0,
// 100, 130 and 150 the last three chatter; the entry still counts all four alarms, and
// mostInWindow is 3.
TEST(AlarmReportChatter, ThreeActivationsWithinTheWindowChatter) {
  struct Case {
    std::vector<int> seconds;  // activations, each followed by a restore a second later
    int activations;
    int window;
    bool chatters;
    int most;
  } cases[] = {
      {{0, 30}, 3, 60, false, 2},
      {{0, 30, 59}, 3, 60, true, 3},
      {{0, 30, 60}, 3, 60, false, 2},
      {{0, 30}, 2, 60, true, 2},
      {{0, 100, 130, 150}, 3, 60, true, 3},
      {{0, 10, 20, 30}, 0, 60, false, 0},  // 0: chattering is not looked for
  };
  for (const Case& c : cases) {
    tTempDir dir;
    tClientDb db((dir / "SysDb.dat").string(), [] { return std::string("x"); });
    std::vector<tLogRow> rows;
    for (int s : c.seconds) {
      // The offset in seconds is split into minute and second of 08:00, so 59 becomes 08:00:59 and
      // its restore 08:01:00.
      rows.push_back(fault("10.0.0.1", 1, 1, at(5, 8, s / 60, s % 60)));
      rows.push_back(restore("10.0.0.1", 1, 1, at(5, 8, (s + 1) / 60, (s + 1) % 60)));
    }
    // This source has one activation only, so it never chatters.
    rows.push_back(fault("10.0.0.2", 1, 1, at(5, 8, 0, 5)));  // another chassis, once
    db.log().addRows(rows);
    tAlarmReportSettings settings;
    settings.chatterActivations = c.activations;
    settings.chatterSeconds = c.window;
    const tAlarmReportResult r = tAlarmReport::compute(db, kDayStart, kDayEnd, settings);
    SCOPED_TRACE(::testing::PrintToString(c.seconds) + " limit " + std::to_string(c.activations));
    ASSERT_EQ(r.chattering.size(), c.chatters ? 1u : 0u);
    if (!c.chatters) continue;
    EXPECT_EQ(r.chattering[0].source, (tAlarmSource{"10.0.0.1", "C-LINK 1~4 no signal"}));
    EXPECT_EQ(r.chattering[0].alarms, static_cast<int64_t>(c.seconds.size()));
    EXPECT_EQ(r.chattering[0].mostInWindow, c.most);
  }
}

// The period is a week of 7 × 144 periods. An alarm is stale when it has been active for more than
// 86400 seconds; one still active at weekTo is measured up to weekTo. Raised at day 10 00:00 it
// has 2 × 86400 seconds; raised at day 11 01:00 it has only 23 hours, whether it clears later or
// not.
TEST(AlarmReportStale, ActiveLongerThanADayIncludingAtThePeriodsEnd) {
  const tDateTime weekFrom = at(5, 0, 0);
  const tDateTime weekTo = at(12, 0, 0);
  struct Case {
    const char* name;
    tDateTime raised;
    std::optional<tDateTime> cleared;
    bool stale;
    int64_t seconds;
  } cases[] = {
      {"cleared after a day and a second", at(5, 6, 0), at(6, 6, 0, 1), true, 86401},
      {"cleared after exactly a day", at(5, 6, 0), at(6, 6, 0), false, 0},
      {"still active at the end, 2 days", at(10, 0, 0), std::nullopt, true, 2 * 86400},
      {"still active at the end, 23 hours", at(11, 1, 0), std::nullopt, false, 0},
      {"cleared after the end", at(11, 1, 0), at(12, 6, 0), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tTempDir dir;
    tClientDb db((dir / "SysDb.dat").string(), [] { return std::string("x"); });
    // A Device Offline alarm is raised by entBoxOff and cleared by entBoxOn, both at level 0.
    std::vector<tLogRow> rows{{"10.0.0.9", 0, 0, entBoxOff, 0, c.raised}};
    if (c.cleared) rows.push_back({"10.0.0.9", 0, 0, entBoxOn, 0, *c.cleared});
    db.log().addRows(rows);
    const tAlarmReportResult r = tAlarmReport::compute(db, weekFrom, weekTo);
    ASSERT_EQ(r.perPeriod.size(), 7u * 144u);
    ASSERT_EQ(r.stale.size(), c.stale ? 1u : 0u);
    if (!c.stale) continue;
    EXPECT_EQ(r.stale[0].source, (tAlarmSource{"10.0.0.9", "Device Offline"}));
    EXPECT_EQ(r.stale[0].since, c.raised);
    EXPECT_EQ(r.stale[0].activeSeconds, c.seconds);
    // The entry has a clearing time only when the clear came before the end of the period.
    EXPECT_EQ(r.stale[0].cleared.has_value(), c.cleared.has_value() && *c.cleared < weekTo);
  }
}

// A power alarm is keyed by its quantity and port (k), not by the second field, which differs from
// row to row. The restore on port 4 leaves the port-3 current alarm open, the restore on port 3
// clears it, and the later current row on port 3 opens it again. That gives 3 alarms, 1 clear, 2
// current alarms and 1 voltage alarm.
TEST_F(AlarmReport, APowerAlarmIsClearedByItsOwnPortAndQuantityWhateverTheReading) {
  log({{"10.0.0.1", 900000000, 3, entpow_c, 0, at(5, 1, 0)},
       {"10.0.0.1", 5000000, 3, entpow_v, 0, at(5, 1, 0)},
       {"10.0.0.1", 400000000, 4, entpow_c_r, 0, at(5, 2, 0)},  // another port
       {"10.0.0.1", 400000000, 3, entpow_c_r, 0, at(5, 3, 0)},  // this one
       {"10.0.0.1", 950000000, 3, entpow_c, 0, at(5, 4, 0)}});
  const tAlarmReportResult r = day();
  EXPECT_EQ(r.alarms, 3);
  EXPECT_EQ(r.cleared, 1);
  EXPECT_EQ(r.activations, 3);
  ASSERT_EQ(r.topSources.size(), 2u);
  EXPECT_EQ(r.topSources[0].source, (tAlarmSource{"10.0.0.1", "The Current of POC-3"}));
  EXPECT_EQ(r.topSources[0].alarms, 2);
  EXPECT_EQ(r.topSources[1].source, (tAlarmSource{"10.0.0.1", "The Voltage of POC-3"}));
}

TEST_F(AlarmReport, TopTenMostFirstTiesByAddressThenCondition) {
  std::vector<tLogRow> rows;
  // 12 sources: 10.0.0.1 .. 10.0.0.6 with k = 1 and 2; counts 1, 2, 3 ... cut down to ties.
  const int counts[] = {5, 5, 1, 7, 5, 2, 2, 2, 3, 1, 1, 9};
  int minute = 0;
  for (int i = 0; i < 12; ++i) {
    const std::string ip = "10.0.0." + std::to_string(6 - i / 2);
    for (int n = 0; n < counts[i]; ++n) {
      rows.push_back(fault(ip, 1, 1 + i % 2, at(5, 10, minute)));
      rows.push_back(restore(ip, 1, 1 + i % 2, at(5, 10, minute++, 30)));
    }
  }
  log(rows);
  const tAlarmReportResult r = day();
  const std::vector<std::pair<std::string, int64_t>> expected = {
      {"10.0.0.1 C-LINK 5~8 no signal", 9}, {"10.0.0.5 C-LINK 5~8 no signal", 7},
      {"10.0.0.4 C-LINK 1~4 no signal", 5}, {"10.0.0.6 C-LINK 1~4 no signal", 5},
      {"10.0.0.6 C-LINK 5~8 no signal", 5}, {"10.0.0.2 C-LINK 1~4 no signal", 3},
      {"10.0.0.3 C-LINK 1~4 no signal", 2}, {"10.0.0.3 C-LINK 5~8 no signal", 2},
      {"10.0.0.4 C-LINK 5~8 no signal", 2}, {"10.0.0.1 C-LINK 1~4 no signal", 1},
  };
  ASSERT_EQ(r.topSources.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(r.topSources[i].source.address + " " + r.topSources[i].source.condition, expected[i].first)
        << i;
    EXPECT_EQ(r.topSources[i].alarms, expected[i].second) << i;
  }
}

// The quantile is taken at rank (n − 1) × p over the sorted values. For 10, 20, 30, 40 the p90
// rank is 2.7, giving 30 + 0.7 × 10 = 37. For 10, 20, 30 it is 1.8, giving 28. An empty list gives
// no value.
TEST(AlarmReportQuantile, MedianAndP90ByInterpolation) {
  struct Case {
    std::vector<double> values;
    double median;
    double p90;
  } cases[] = {
      {{40, 10, 30, 20}, 25, 37},  // even: the middle two's mean
      {{30, 10, 20}, 20, 28},      // odd: the middle one
      {{7}, 7, 7},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(*tAlarmReport::quantile(c.values, 0.5), c.median);
    EXPECT_DOUBLE_EQ(*tAlarmReport::quantile(c.values, 0.9), c.p90);
  }
  EXPECT_FALSE(tAlarmReport::quantile({}, 0.5));
}

TEST_F(AlarmReport, AcknowledgementTimesEvenAndOddCounts) {
  struct Case {
    std::vector<int> delays;
    double median;
    double p90;
  } cases[] = {{{40, 10, 30, 20}, 25, 37}, {{30, 10, 20}, 20, 28}};
  // Each case uses the next day, so the rows and acknowledgements of the previous case fall
  // outside its period.
  int day = 5;
  for (const Case& c : cases) {
    const tDateTime from = at(day, 0, 0), to = at(day + 1, 0, 0);
    for (size_t i = 0; i < c.delays.size(); ++i) {
      const std::string ip = "10.0.1." + std::to_string(i);
      log({fault(ip, 2, 1, at(day, 9, 0))});
      // The details name two "name (address): condition" pairs. Only the second has an open alarm,
      // so each acknowledgement pairs with one alarm, delays[i] seconds after 09:00.
      ack(at(day, 9, 0, c.delays[i]), "Acknowledge",
          "comment: seen (10.9.9.9): IP-LINK 1 no signal; chassis " + std::to_string(i) + " (" + ip +
              "): IP-LINK 1 no signal");
    }
    const tAlarmReportResult r = tAlarmReport::compute(db, from, to);
    EXPECT_EQ(r.acknowledged, static_cast<int64_t>(c.delays.size()));
    ASSERT_TRUE(r.ackMedianSeconds);
    EXPECT_DOUBLE_EQ(*r.ackMedianSeconds, c.median);
    EXPECT_DOUBLE_EQ(*r.ackP90Seconds, c.p90);
    ++day;
  }
}

TEST_F(AlarmReport, AnAcknowledgementTakesTheOpenAlarmOfItsConditionOnly) {
  log({fault("10.0.0.1", 2, 1, at(5, 9, 0)),
       restore("10.0.0.1", 2, 1, at(5, 9, 5)),
       fault("10.0.0.1", 2, 1, at(5, 9, 10)),
       fault("10.0.0.2", 2, 1, at(5, 9, 0)),
       {"10.0.0.250", 1, 1, entServerOff, 0, at(5, 9, 0)}});
  ack(at(5, 9, 11), "Acknowledge", "a (10.0.0.1): IP-LINK 1 no signal");
  ack(at(5, 9, 12), "Acknowledge", "a (10.0.0.1): IP-LINK 1 no signal");  // already done: nothing more
  ack(at(5, 9, 13), "Acknowledge", "b (10.0.0.2): IP-LINK 2 no signal");  // not its condition
  ack(at(5, 9, 14), "Acknowledge", "Server (10.0.0.250): Server Offline");
  ack(at(5, 8, 0), "Acknowledge", "b (10.0.0.2): IP-LINK 1 no signal");  // before it was raised
  const tAlarmReportResult r = day();
  EXPECT_EQ(r.activations, 4);
  EXPECT_EQ(r.acknowledged, 2);
  // The 09:11 acknowledgement pairs with the alarm raised at 09:10 (60 s) and the server one with
  // its 09:00 alarm (840 s).
  EXPECT_DOUBLE_EQ(*r.ackMedianSeconds, (60 + 14 * 60) / 2.0);
}

TEST_F(AlarmReport, AlarmConfirmAcknowledgesEveryActiveAlarm) {
  log({fault("10.0.0.1", 2, 1, at(5, 9, 0)),
       fault("10.0.0.2", 4, 3, at(5, 9, 1)),
       restore("10.0.0.2", 4, 3, at(5, 9, 2)),
       {"10.0.0.3", 0, 0, entBoxOff, 0, at(5, 9, 3)}});
  ack(at(5, 9, 4), "Alarm Confirm", "2 alarms");
  ack(at(5, 9, 5), "Silence", "a (10.0.0.3): Device Offline");  // not an acknowledgement
  const tAlarmReportResult r = day();
  EXPECT_EQ(r.acknowledged, 2);
  EXPECT_DOUBLE_EQ(*r.ackMedianSeconds, (240 + 60) / 2.0);
}

// What the alarm handling writes when an operator acknowledges is what the report reads.
TEST(AlarmReportAudit, PairsTheRowTheAlarmHandlingWrites) {
  tTempDir dir;
  setPasswordCostForTesting(true);
  tApp app(dir.path());
  tAlarmControl control(app, &app.audit());
  control.alarms().setServerLink(true, {std::string(), "10.0.0.250"}, "Server Offline");
  control.alarms().setConditions(7, tAlarmCause::StatusEntry, {"Hall A", "10.0.0.4"},
                                 {{{7, tAlarmCause::StatusEntry, 1, 2}, "C-LINK 5~8 no signal"}});
  std::vector<quint64> ids;
  for (const tActiveAlarm& a : control.alarms().rows()) ids.push_back(a.id);
  control.acknowledge(QList<quint64>(ids.begin(), ids.end()), "checked (10.0.0.4): on site");
  // Acknowledging the two alarms together writes a single 'Acknowledge' audit row, and its time is
  // the one the test reads back.
  tDbResult written = app.db().query("select ftime from SysAudit where faction='Acknowledge'");
  ASSERT_EQ(written.count(), 1u);
  const tDateTime acked = *tDateTime::parse(written.fieldAsString("ftime"));
  // The event rows of the two alarms, 42 and 90 seconds before the acknowledgement (on the day
  // before when it came just after midnight), counted in plain wall-clock seconds as the log is.
  const auto before = [&](int s) {
    // The arithmetic runs in UTC, where no clock change can skip or repeat an hour, so subtracting
    // seconds gives plain wall-clock time.
    const QDateTime t = QDateTime(QDate(acked.year, acked.month, acked.day),
                                  QTime(acked.hour, acked.minute, acked.second), Qt::UTC)
                            .addSecs(-s);
    return tDateTime{t.date().year(), t.date().month(),  t.date().day(),
                     t.time().hour(), t.time().minute(), t.time().second()};
  };
  std::vector<tLogRow> rows{{"10.0.0.250", 1, 1, entServerOff, 0, before(42)},
                            {"10.0.0.4", 1, 2, entEoc, 0, before(90)}};
  app.db().log().addRows(rows);
  // The period runs from the day before the acknowledgement to the day after it, so rows pushed
  // back across midnight still fall inside it.
  const tAlarmReportResult r =
      tAlarmReport::compute(app.db(), acked.startOfDay().addDays(-1), acked.startOfDay().addDays(1));
  EXPECT_EQ(r.acknowledged, 2);
  EXPECT_DOUBLE_EQ(*r.ackMedianSeconds, (42 + 90) / 2.0);
}

TEST(AlarmReportTimes, SecondsCountAcrossMonthsAndLeapDays) {
  // March 1 plus 28 days is March 29. 2024 is a leap year, so February 28 to March 1 is two days,
  // and the step into a new year is one second.
  EXPECT_EQ(tAlarmReport::secondsOf(at(1, 0, 0)) + 28 * 86400,
            tAlarmReport::secondsOf({2026, 3, 29, 0, 0, 0}));
  EXPECT_EQ(tAlarmReport::secondsOf({2024, 3, 1, 0, 0, 0}) - tAlarmReport::secondsOf({2024, 2, 28, 0, 0, 0}),
            2 * 86400);
  EXPECT_EQ(
      tAlarmReport::secondsOf({2026, 1, 1, 0, 0, 0}) - tAlarmReport::secondsOf({2025, 12, 31, 23, 59, 59}),
      1);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication qapp(argc, argv);  // the alarm handling's timers
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
