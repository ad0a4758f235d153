// The power-alarm rule editor: defaults from readings, save as insert then update, row groups, delete.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <utility>

#include "Commands.h"
#include "DialogTestSupport.h"
#include "TfrmLogRule.h"
#include "tApp.h"
#include "tClientDb.h"
#include "tRuleCache.h"
#include "tSqlite.h"
#include "tobjBox.h"
#include "tobjBoxMen.h"

namespace {
// Compared whole against the confirmation text shown before a rule is deleted.
const QString kDeleteQuestion = QStringLiteral(
    "Are you sure you want to delete the power supply alarm rule for the device? This operation cannot be "
    "reversed. Please confirm whether to continue.");
}

class RuleEditorTest : public DialogTest {
 protected:
  // Connects one device with id 7 and the given version, whose high byte picks the port type. The
  // default 0x0F00 enables all 16 rows.
  void open(uint16_t version = 0x0F00) {
    tTestDevice d;
    d.id = 7;
    d.version = version;
    connectDevices({d});
    registry->setcurbox(device(0));
    dlg = std::make_unique<TfrmLogRule>(*monitor);
    dlg->show();
    framesOf(
        CMD_POC_CURRENT_VOLTAGE);  // the query of the showing has arrived before a test clears the record
  }
  // Readings as the device reports them: port 1 with the given counts, every other port 500/4000.
  void report(uint16_t current1, uint16_t voltage1) {
    MSG_EOC_CURRENT_VOLTAGE_t r;
    r.Port_Current.fill(500);
    r.Port_Voltage.fill(4000);
    r.Port_Current[0] = current1;
    r.Port_Voltage[0] = voltage1;
    // The readings arrive addressed to device 7, the id open() gives the device.
    receive(CMD_POC_CURRENT_VOLTAGE, r.bytes(), 7);
  }
  QString text(int port, TfrmLogRule::Box b) const { return dlg->edit(port, b)->text(); }
  void click(QPushButton* b) { QTest::mouseClick(b, Qt::LeftButton); }
  int64_t rows() { return app->db().getcountbytable("LOGrule"); }
  // Reads the first LOGrule row. The tests keep at most one row when they call this.
  double stored(const char* column) {
    tDbResult r = app->db().query("select * from LOGrule");
    return r.fieldAsDouble(column);
  }
  std::unique_ptr<TfrmLogRule> dlg;
};

TEST_F(RuleEditorTest, ShowQueriesTheReadingsAndStartsWithZeros) {
  open();
  const auto queries = framesOf(CMD_POC_CURRENT_VOLTAGE);
  ASSERT_EQ(queries.size(), 1u);
  // The query on showing carries 64 zero bytes and ends with the device id.
  EXPECT_EQ(queries[0].payload, std::vector<uint8_t>(64, 0));
  EXPECT_EQ(queries[0].trailer, 7);
  for (int port = 1; port <= 16; ++port) {
    EXPECT_EQ(text(port, TfrmLogRule::CurValue), "0");
    EXPECT_EQ(text(port, TfrmLogRule::PowPre), "0");
    EXPECT_TRUE(dlg->edit(port, TfrmLogRule::CurValue)->isEnabled());
  }
}

TEST_F(RuleEditorTest, DefaultProposesFromTheReadingsAndTheIniPercentages) {
  open();
  report(1000, 9000);
  click(dlg->defaultButton());
  // 1000 counts show as 122.1 mA and 500 counts as 61.0 (61.035), so one count is 0.12207 mA,
  // rounded to one decimal.
  EXPECT_EQ(text(1, TfrmLogRule::CurValue), "122.1");
  EXPECT_EQ(text(1, TfrmLogRule::VolValue), "52.5");
  EXPECT_EQ(text(1, TfrmLogRule::PowValue), "6.4");
  EXPECT_EQ(text(1, TfrmLogRule::CurPre), "20");
  EXPECT_EQ(text(1, TfrmLogRule::VolPre), "10");
  EXPECT_EQ(text(1, TfrmLogRule::PowPre), "20");
  EXPECT_EQ(text(16, TfrmLogRule::CurValue), "61.0");  // 500 counts
  EXPECT_EQ(rows(), 0);                                // a proposal stores nothing
}

TEST_F(RuleEditorTest, FirstSaveInsertsSecondUpdatesTheSameRow) {
  open();
  report(1000, 9000);
  click(dlg->defaultButton());
  // Frames are cleared so the readings query sent after the save can be counted alone.
  server.clearFrames();
  ASSERT_TRUE(dlg->save());
  ASSERT_EQ(rows(), 1);
  tboxpowalarm* rule = device(0)->powalarms();
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(rule->devid, 7);
  // A non-zero id shows the first save inserted a row.
  EXPECT_NE(rule->id, 0);
  EXPECT_DOUBLE_EQ(stored("curvlaue_1"), 122.1);
  EXPECT_DOUBLE_EQ(stored("volpre_1"), 10);
  EXPECT_DOUBLE_EQ(stored("devid"), 7);
  // Limits follow the settings at once: 122.1 mA +20 % in counts.
  EXPECT_NEAR(rule->fpowalarmsx[0].alarm_power_Current_v, 1.2 * 122.1 * 1000 / 122.07, 1e-9);
  // The readings are cleared and asked for again.
  EXPECT_EQ(device(0)->curvol(), MSG_EOC_CURRENT_VOLTAGE_t{});
  EXPECT_EQ(framesOf(CMD_POC_CURRENT_VOLTAGE).size(), 1u);

  // The second save keeps the same id and the row count stays 1, so it updates rather than
  // inserts.
  const int id = rule->id;
  dlg->edit(1, TfrmLogRule::CurPre)->setText("12.5");
  ASSERT_TRUE(dlg->save());
  EXPECT_EQ(rows(), 1);
  EXPECT_EQ(device(0)->powalarms()->id, id);
  EXPECT_DOUBLE_EQ(stored("curpre_1"), 12.5);
  EXPECT_EQ(app->db().query("select Id from LOGrule").fieldAsInteger("Id"), id);

  // Opened again, the rule shows in general format.
  dlg = std::make_unique<TfrmLogRule>(*monitor);
  dlg->show();
  EXPECT_EQ(text(1, TfrmLogRule::CurPre), "12.5");
  EXPECT_EQ(text(1, TfrmLogRule::CurValue), "122.1");
  EXPECT_EQ(text(1, TfrmLogRule::VolPre), "10");
}

TEST_F(RuleEditorTest, PortTypeThreeWalksRowsOneToFourOnly) {
  // Version 0x0400 is port type 3, which enables rows 1 to 4 only.
  open(0x0400);
  for (int port = 1; port <= 16; ++port)
    EXPECT_EQ(dlg->edit(port, TfrmLogRule::CurValue)->isEnabled(), port <= 4) << port;
  report(1000, 9000);
  click(dlg->defaultButton());
  // Port 4 reported the default 500 counts, which gives 61.0. Row 5 stays at zero because it is
  // disabled.
  EXPECT_EQ(text(4, TfrmLogRule::CurValue), "61.0");
  EXPECT_EQ(text(5, TfrmLogRule::CurValue), "0");
  EXPECT_EQ(text(5, TfrmLogRule::CurPre), "0");
  // Disabled rows are not read: their text does not matter, their ports stay zero.
  dlg->edit(5, TfrmLogRule::CurValue)->setText("junk");
  ASSERT_TRUE(dlg->save());
  EXPECT_TRUE(messages.boxes.empty());
  EXPECT_DOUBLE_EQ(stored("curvlaue_4"), 61.0);
  EXPECT_DOUBLE_EQ(stored("curvlaue_5"), 0);
  EXPECT_DOUBLE_EQ(stored("powpre_16"), 0);
}

TEST_F(RuleEditorTest, PortTypeTwoWalksEightRowsAndTypeEightAllSixteen) {
  open(0x0800);
  for (int port = 1; port <= 16; ++port)
    EXPECT_EQ(dlg->edit(port, TfrmLogRule::PowPre)->isEnabled(), port <= 8) << port;
  dlg.reset();
  registry->setcurbox(nullptr);
}

// Ten PoC ports fit no row group: the groups stay as a new dialog has them, all enabled.
TEST_F(RuleEditorTest, PortTypeEightKeepsAllSixteenRows) {
  // The high byte 0x1A selects port type 8, as 0x1A05 does in the port-type cases.
  open(0x1A00);
  for (int port = 1; port <= 16; ++port)
    EXPECT_TRUE(dlg->edit(port, TfrmLogRule::PowPre)->isEnabled()) << port;
}

TEST_F(RuleEditorTest, ABadNumberNamesTheBoxAndTheNextGoodSaveWritesANewRow) {
  open();
  dlg->edit(1, TfrmLogRule::CurValue)->setText("100");
  // "1O" holds a letter O, not a digit. The refusal names the port, the quantity and the text as
  // typed.
  dlg->edit(2, TfrmLogRule::VolPre)->setText("1O");
  server.clearFrames();
  EXPECT_FALSE(dlg->save());
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_TRUE(messages.last().contains("Port 2")) << messages.last().toStdString();
  EXPECT_TRUE(messages.last().contains("Voltage")) << messages.last().toStdString();
  EXPECT_TRUE(messages.last().contains("\"1O\"")) << messages.last().toStdString();
  EXPECT_EQ(rows(), 0);
  settle();
  // A refused save sends no new readings query.
  EXPECT_EQ(server.count(CMD_POC_CURRENT_VOLTAGE), 0u);
  // Nothing half-read reaches the evaluation: no entry is appended or bound until every box reads well.
  EXPECT_EQ(device(0)->powalarms(), nullptr);
  EXPECT_EQ(app->rules().size(), 0u);

  dlg->edit(2, TfrmLogRule::VolPre)->setText("10");
  ASSERT_TRUE(dlg->save());
  EXPECT_EQ(rows(), 1);
  EXPECT_NE(device(0)->powalarms()->id, 0);
  EXPECT_DOUBLE_EQ(stored("curvlaue_1"), 100);
  EXPECT_DOUBLE_EQ(stored("volpre_2"), 10);
}

TEST_F(RuleEditorTest, DeleteAnsweredNoKeepsTheRuleAndYesRemovesIt) {
  open();
  dlg->edit(1, TfrmLogRule::CurValue)->setText("100");
  ASSERT_TRUE(dlg->save());
  // A No answer keeps the row, the bound rule and the values on screen. The boxes reset to 0 only
  // after a Yes.
  messages.answer = false;
  click(dlg->deleteButton());
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.last(), kDeleteQuestion);
  EXPECT_TRUE(messages.boxes[0].yesNo);
  EXPECT_EQ(rows(), 1);
  EXPECT_NE(device(0)->powalarms(), nullptr);
  EXPECT_EQ(text(1, TfrmLogRule::CurValue), "100");

  messages.answer = true;
  click(dlg->deleteButton());
  EXPECT_EQ(rows(), 0);
  EXPECT_EQ(device(0)->powalarms(), nullptr);
  EXPECT_EQ(app->getrule(7), nullptr);
  EXPECT_EQ(text(1, TfrmLogRule::CurValue), "0");

  // A save after a delete creates a new rule with a new row.
  dlg->edit(1, TfrmLogRule::CurValue)->setText("50");
  ASSERT_TRUE(dlg->save());
  EXPECT_EQ(rows(), 1);
  EXPECT_DOUBLE_EQ(stored("curvlaue_1"), 50);
}

// A rule delete whose statement fails: the error is shown and nothing changes, in memory or on screen.
TEST_F(RuleEditorTest, AFailingDeleteShowsTheErrorAndKeepsTheRule) {
  open();
  dlg->edit(1, TfrmLogRule::CurValue)->setText("100");
  ASSERT_TRUE(dlg->save());
  // The trigger makes every delete on LOGrule fail with its own message, which must reach the
  // user.
  app->db().execsql(
      "create trigger keep_rules before delete on LOGrule begin select raise(abort, 'rule rows are kept'); "
      "end");
  messages.answer = true;
  click(dlg->deleteButton());
  ASSERT_EQ(messages.boxes.size(), 2u);  // the question, then the error
  EXPECT_TRUE(messages.last().contains("rule rows are kept")) << messages.last().toStdString();
  EXPECT_EQ(rows(), 1);
  ASSERT_NE(device(0)->powalarms(), nullptr);
  // The application's rule for device 7 is still the one bound to the device.
  EXPECT_EQ(app->getrule(7), device(0)->powalarms());
  EXPECT_EQ(text(1, TfrmLogRule::CurValue), "100");
}

// The same through a database that another program holds: abandoned with the error, never fatal.
TEST_F(RuleEditorTest, DeleteOnADatabaseHeldByAnotherConnectionIsAbandoned) {
  open();
  dlg->edit(1, TfrmLogRule::CurValue)->setText("100");
  ASSERT_TRUE(dlg->save());
  tSqliteDb other;
  try {
    other = tSqliteDb(fdir.filePath("SysDb.dat").toStdString());
    // A second connection takes the write lock, so the console's delete meets a locked database.
    // If the file cannot be opened this way, the test is skipped.
    other.exec("BEGIN IMMEDIATE");
  } catch (const tDbError& e) {
    GTEST_SKIP() << "the console's connection keeps the file to itself: " << e.what();
  }
  messages.answer = true;
  click(dlg->deleteButton());
  // The lock is released after the click, before the checks, so the database is usable again.
  other.exec("ROLLBACK");
  ASSERT_EQ(messages.boxes.size(), 2u);
  EXPECT_TRUE(messages.last().contains("locked")) << messages.last().toStdString();
  EXPECT_EQ(rows(), 1);
  EXPECT_NE(device(0)->powalarms(), nullptr);
}

class TwoDeviceRuleTest : public RuleEditorTest {
 protected:
  void SetUp() override {
    // The first device keeps the default address shown as 10.0.0.5. The second gets id 8, its own
    // name and 10.0.0.6.
    tTestDevice a, b;
    a.id = 7;
    b.id = 8;
    b.name = "other";
    b.ip = {10, 0, 0, 6};
    connectDevices({a, b});
    registry->setcurbox(device(0));
    dlg = std::make_unique<TfrmLogRule>(*monitor);
    dlg->show();
    framesOf(CMD_POC_CURRENT_VOLTAGE);
  }
};

TEST_F(TwoDeviceRuleTest, SaveAndDeleteActOnTheDeviceTheDialogWasShownFor) {
  EXPECT_EQ(dlg->deviceLabel()->text(), "chassis (10.0.0.5)");
  registry->setcurbox(device(1));  // an acknowledgement made another device current meanwhile
  server.clearFrames();
  dlg->edit(1, TfrmLogRule::CurValue)->setText("100");
  ASSERT_TRUE(dlg->save());
  EXPECT_EQ(device(1)->powalarms(), nullptr);
  ASSERT_NE(device(0)->powalarms(), nullptr);
  EXPECT_EQ(device(0)->powalarms()->devid, 7);
  const auto queries = framesOf(CMD_POC_CURRENT_VOLTAGE);
  ASSERT_EQ(queries.size(), 1u);
  // The query after the save is addressed to device 7 even though device 8 is current.
  EXPECT_EQ(queries[0].trailer, 7);
  messages.answer = true;
  click(dlg->deleteButton());
  EXPECT_EQ(device(0)->powalarms(), nullptr);
  EXPECT_EQ(rows(), 0);
}

// Two chassis saved with the same values share their rule tables; saving one anew changes only it.
TEST_F(TwoDeviceRuleTest, RulesSavedAlikeShareTheirTablesAndASecondSaveChangesOnlyItsOwn) {
  // Makes the given device current, opens a new dialog for it and saves port 1 with the given
  // nominal current and 20 percent.
  auto saveFor = [&](int index, const char* nominal) {
    registry->setcurbox(device(index));
    dlg = std::make_unique<TfrmLogRule>(*monitor);
    dlg->show();
    dlg->edit(1, TfrmLogRule::CurValue)->setText(nominal);
    dlg->edit(1, TfrmLogRule::CurPre)->setText("20");
    ASSERT_TRUE(dlg->save());
  };
  saveFor(0, "100");
  saveFor(1, "100");
  const pboxpowalarms a = device(0)->powalarms();
  const pboxpowalarms b = device(1)->powalarms();
  // Each device has its own rule object, but the equal values let the two rules share their
  // tables.
  ASSERT_TRUE(a && b && a != b);
  EXPECT_TRUE(a->fpowalarms.sharesWith(b->fpowalarms));
  EXPECT_TRUE(a->fpowalarmsx.sharesWith(b->fpowalarmsx));

  saveFor(1, "150");
  EXPECT_FALSE(a->fpowalarms.sharesWith(b->fpowalarms));
  // Read through std::as_const so the const accessor is used on tables that may be shared.
  EXPECT_EQ(std::as_const(a->fpowalarms)[0].alarm_power_Current_v, 100);
  EXPECT_EQ(std::as_const(b->fpowalarms)[0].alarm_power_Current_v, 150);
  // The first rule keeps its limit: 100 mA plus 20 percent is 120000 / 122.07, about 983.05
  // counts.
  EXPECT_DOUBLE_EQ(std::as_const(a->fpowalarmsx)[0].alarm_power_Current_v, 1.2 * 100 * 1000 / 122.07);
}

// Deleting one device's unsaved rule (id 0) leaves another device's unsaved rule in place and bound.
TEST_F(TwoDeviceRuleTest, DeletingAnUnsavedRuleLeavesAnotherDevicesUnsavedRule) {
  pboxpowalarms mine = nullptr;
  pboxpowalarms theirs = nullptr;
  {
    // The registry is locked while both unsaved rules (id 0) are created and bound.
    auto hold = registry->lock();
    theirs = app->insertrule();
    theirs->devid = 8;
    device(1)->setpowalarms(theirs);
    mine = app->insertrule();
    mine->devid = 7;
    device(0)->setpowalarms(mine);
  }
  messages.answer = true;
  click(dlg->deleteButton());
  EXPECT_EQ(device(0)->powalarms(), nullptr);
  ASSERT_EQ(app->rules().size(), 1u);
  // The rule left is the other device's, and it is still both found by id 8 and bound to device 8.
  EXPECT_EQ(&app->rules().at(0), theirs);
  EXPECT_EQ(app->getrule(8), theirs);
  EXPECT_EQ(device(1)->powalarms(), theirs);
}

TEST_F(TwoDeviceRuleTest, ActionsForADeviceThatLeftTheListAreRefused) {
  {
    auto hold = registry->lock();
    // Removes device 0 from the registry while the dialog for it stays open.
    registry->delbox(tbox(device(0)->boxRD()));
  }
  dlg->edit(1, TfrmLogRule::CurValue)->setText("100");
  EXPECT_FALSE(dlg->save());
  EXPECT_TRUE(messages.last().contains("no longer in the device list")) << messages.last().toStdString();
  messages.answer = true;
  // Default and Delete also change nothing for the removed device: no row and no rule appear.
  click(dlg->defaultButton());
  click(dlg->deleteButton());
  EXPECT_EQ(rows(), 0);
  EXPECT_EQ(app->rules().size(), 0u);
  EXPECT_EQ(device(0)->powalarms(), nullptr);  // the device left is not touched: the survivor is
}

// Enter in any box saves what was typed; it never presses "Default", which would overwrite it.
TEST_F(RuleEditorTest, EnterInABoxSavesOnceAndDoesNotProposeDefaults) {
  open();
  report(1000, 9000);
  EXPECT_TRUE(dlg->saveButton()->isDefault());
  // Default and Delete are neither default nor auto-default, so Enter cannot press them.
  for (QPushButton* b : {dlg->defaultButton(), dlg->deleteButton()}) {
    EXPECT_FALSE(b->isDefault()) << b->text().toStdString();
    EXPECT_FALSE(b->autoDefault()) << b->text().toStdString();
  }
  QApplication::setActiveWindow(dlg.get());
  QLineEdit* box = dlg->edit(1, TfrmLogRule::CurValue);
  box->setFocus();
  box->setText("55");
  // Enter saves the typed 55 exactly once and leaves the dialog open.
  QTest::keyClick(box, Qt::Key_Return);
  EXPECT_EQ(text(1, TfrmLogRule::CurValue), "55");
  EXPECT_EQ(rows(), 1);
  EXPECT_DOUBLE_EQ(stored("curvlaue_1"), 55);
  EXPECT_TRUE(dlg->isVisible());
  // Tab walks along the row, then to the next row.
  QTest::keyClick(box, Qt::Key_Tab);
  EXPECT_TRUE(dlg->edit(1, TfrmLogRule::CurPre)->hasFocus());
  dlg->edit(1, TfrmLogRule::PowPre)->setFocus();
  QTest::keyClick(dlg->edit(1, TfrmLogRule::PowPre), Qt::Key_Tab);
  EXPECT_TRUE(dlg->edit(2, TfrmLogRule::CurValue)->hasFocus());
  // Escape closes the dialog with a Rejected result.
  QTest::keyClick(box, Qt::Key_Escape);
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(dlg->result(), QDialog::Rejected);
}
