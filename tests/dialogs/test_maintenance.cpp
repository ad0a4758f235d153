// The maintenance windows' list and editor: the choice of chassis, the preview, the refusals, the keys.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

#include "DialogTestSupport.h"
#include "TfrmMaintenance.h"
#include "TfrmMaintenanceEdit.h"
#include "tMaintenanceControl.h"

namespace {

using namespace std::chrono_literals;

tDeviceView device(uint64_t handle, const char* name, const char* address) {
  // Builds a device view from ASCII literals: its handle, display name and address.
  tDeviceView d;
  d.handle = handle;
  d.name = QString::fromLatin1(name);
  d.address = QString::fromLatin1(address);
  return d;
}

class Maintenance : public ::testing::Test {
 protected:
  // The alarms read the fixture's clock through this lambda. now is declared before alarms, so it
  // is set by the time alarms is built.
  Maintenance() : alarms([this] { return now; }) {
    // Rack 1 has a status alarm and Core has a lost-device alarm. Rack 2 has none.
    alarms.setConditions(1, tAlarmCause::StatusEntry, {"Rack 1", "10.0.0.1"},
                         {{{1, tAlarmCause::StatusEntry, 4, 1}, "POW 1 no signal"}});
    alarms.setConditions(3, tAlarmCause::DeviceLost, {"Core", "10.0.1.1"},
                         {{{3, tAlarmCause::DeviceLost, 0, 0}, "Device Offline"}});
    // The server link alarm has an empty name and no chassis address.
    alarms.setServerLink(true, {"", "10.0.0.254"}, "Server Offline");
  }
  std::unique_ptr<TfrmMaintenanceEdit> editor(const tMaintenanceWindow& w = {}, uint64_t selected = 0,
                                              const QString& filter = {}) {
    // The editor receives the window, the device list, the handle selected in the tree, the tree's
    // filter text, a snapshot of the alarm rows and the fixed time.
    return std::make_unique<TfrmMaintenanceEdit>(w, devices, selected, filter, alarms.rows(), now);
  }
  tMaintenanceControl control() {
    return {alarms, nullptr,
            [this](const std::set<std::string>& addresses) {
              std::vector<uint64_t> out;
              for (const tDeviceView& d : devices)
                if (addresses.contains(d.address.toStdString())) out.push_back(d.handle);
              return out;
            },
            [this](const std::string&, const std::string& object, const std::string& details) {
              audits.push_back(object + " | " + details);
            },
            [this] { return now; }};
  }

  // A fixed point 20000 hours after the clock's epoch, so every time the tests use is
  // reproducible.
  std::chrono::system_clock::time_point now = std::chrono::system_clock::time_point{} + 20000h;
  tActiveAlarms alarms;
  std::vector<tDeviceView> devices{device(1, "Rack 1", "10.0.0.1"), device(2, "Rack 2", "10.0.0.2"),
                                   device(3, "Core", "10.0.1.1")};
  std::vector<std::string> audits;
  tMessageRecorder boxes;
};

TEST_F(Maintenance, PreviewListsTheChosenChassisAndTheAlarmsItWouldCover) {
  auto e = editor({}, 3, QStringLiteral("10.0.0."));
  EXPECT_TRUE(e->filterChoice()->isChecked()) << "the tree's filter text is where a new window starts";
  EXPECT_EQ(e->matchLabel()->text(), "2 match");
  EXPECT_EQ(e->chosenAddresses(), (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
  const QString text = e->preview()->toPlainText();
  EXPECT_TRUE(
      text.startsWith("Covers 2 chassis:\n  Rack 1 (10.0.0.1)\n  Rack 2 (10.0.0.2)\n"
                      "Active alarms it would cover now: 1\n  Rack 1 (10.0.0.1): POW 1 no signal\n"))
      << text.toStdString();
  EXPECT_FALSE(text.contains("Server Offline")) << "the link belongs to no chassis";

  // The chassis selected in the tree instead.
  e->treeChoice()->setChecked(true);
  EXPECT_EQ(e->chosenAddresses(), (std::vector<std::string>{"10.0.1.1"}));
  EXPECT_TRUE(
      e->preview()->toPlainText().startsWith("Covers 1 chassis:\n  Core (10.0.1.1)\nActive alarms it would "
                                             "cover now: 1\n  Core (10.0.1.1): Device Offline\n"));

  // Typing a filter text chooses the filter; an empty one picks nothing, not the whole fleet.
  e->filterEdit()->clear();
  QTest::keyClicks(e->filterEdit(), "Rack 2");
  EXPECT_TRUE(e->filterChoice()->isChecked());
  EXPECT_EQ(e->chosenAddresses(), (std::vector<std::string>{"10.0.0.2"}));
  EXPECT_TRUE(e->preview()->toPlainText().contains("No active alarm of these chassis now."));
  e->filterEdit()->clear();
  EXPECT_EQ(e->matchLabel()->text(), "0 match");
  EXPECT_TRUE(e->chosenAddresses().empty());
}

TEST_F(Maintenance, EditingKeepsTheSavedChassisEvenWhenOneIsNotListedNow) {
  tMaintenanceWindow w;
  w.id = 4;
  w.reason = "works";
  w.addresses = {"10.0.0.2", "10.9.9.9"};
  w.kind = tMaintenanceKind::Weekly;
  // Bit 2 set, so weekday box 2 is the only day ticked.
  w.weekdays = 0b100;
  auto e = editor(w, 1);
  EXPECT_TRUE(e->savedChoice()->isChecked());
  EXPECT_TRUE(e->dayBox(2)->isChecked());
  EXPECT_TRUE(e->dayBox(2)->isEnabled());
  // Opening and reading back an unchanged window gives the same row as the saved one.
  EXPECT_EQ(e->window().toRow(), w.toRow());
  EXPECT_TRUE(e->preview()->toPlainText().contains("  not listed now: 10.9.9.9"));
  // Unticking the only day: the preview says what is wrong before Save does.
  e->dayBox(2)->setChecked(false);
  EXPECT_TRUE(e->preview()->toPlainText().endsWith("Choose at least one weekday."));
}

TEST_F(Maintenance, SaveRefusesAnEmptyReasonAndNoChassis) {
  auto e = editor({}, 1);
  e->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(e.get()));
  // A reason of only spaces counts as empty. Focus returns to the reason box.
  e->reasonEdit()->setText("   ");
  QTest::mouseClick(e->saveButton(), Qt::LeftButton);
  EXPECT_EQ(boxes.last(), "A reason is required.");
  EXPECT_TRUE(e->isVisible());
  EXPECT_TRUE(e->reasonEdit()->hasFocus());
  e->reasonEdit()->setText("fibre works");
  // A filter text that matches no device leaves no chassis chosen.
  QTest::keyClicks(e->filterEdit(), "nothing like it");
  QTest::mouseClick(e->saveButton(), Qt::LeftButton);
  EXPECT_EQ(boxes.last(), "No chassis is chosen.");
  EXPECT_TRUE(e->isVisible());
  // Enter in any field presses Save.
  e->treeChoice()->setChecked(true);
  QTest::keyClick(e->reasonEdit(), Qt::Key_Return);
  EXPECT_EQ(e->result(), QDialog::Accepted);
  EXPECT_EQ(boxes.boxes.size(), 2u);
}

TEST_F(Maintenance, EscapeCancels) {
  auto e = editor({}, 1);
  e->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(e.get()));
  e->reasonEdit()->setText("fibre works");
  QTest::keyClick(e->reasonEdit(), Qt::Key_Escape);
  EXPECT_EQ(e->result(), QDialog::Rejected);
  EXPECT_FALSE(e->isVisible());
}

TEST_F(Maintenance, ListAddsEditsAndDeletesAfterAsking) {
  tMaintenanceControl c = control();
  TfrmMaintenance list(c, alarms, devices, 0, {});
  EXPECT_FALSE(list.editButton()->isEnabled());
  // The runner stands in for showing the editor and returns the result code the list acts on.
  list.setEditorRunner([](TfrmMaintenanceEdit& e) {
    e.reasonEdit()->setText("fibre works");
    // "Rack" matches Rack 1 and Rack 2, which is why two chassis are stored and shown.
    QTest::keyClicks(e.filterEdit(), "Rack");
    e.kindBox()->setCurrentIndex(e.kindBox()->findText("Daily"));
    return int(QDialog::Accepted);
  });
  list.addWindow();
  ASSERT_EQ(c.windows().size(), 1u);
  EXPECT_EQ(c.windows()[0].addresses, (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
  EXPECT_EQ(c.windows()[0].kind, tMaintenanceKind::Daily);
  ASSERT_EQ(list.table()->rowCount(), 1);
  EXPECT_EQ(list.table()->item(0, TfrmMaintenance::ColReason)->text(), "fibre works");
  EXPECT_EQ(list.table()->item(0, TfrmMaintenance::ColChassis)->text(), "2");
  EXPECT_TRUE(list.editButton()->isEnabled());

  // Edit, by Enter on the list (which has the focus back after the Add): the editor starts from the
  // stored window.
  int edits = 0;
  list.setEditorRunner([&edits](TfrmMaintenanceEdit& e) {
    ++edits;
    EXPECT_TRUE(e.savedChoice()->isChecked());
    e.reasonEdit()->setText("fibre works, north");
    return int(QDialog::Accepted);
  });
  list.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
  list.activateWindow();
  list.table()->setFocus();
  QTest::keyClick(list.table(), Qt::Key_Return);
  EXPECT_EQ(edits, 1);
  EXPECT_EQ(c.windows()[0].reason, "fibre works, north");
  EXPECT_EQ(list.table()->item(0, TfrmMaintenance::ColReason)->text(), "fibre works, north");
  // A cancelled editor changes nothing.
  list.setEditorRunner([](TfrmMaintenanceEdit& e) {
    e.reasonEdit()->setText("other");
    return int(QDialog::Rejected);
  });
  list.editWindow();
  EXPECT_EQ(c.windows()[0].reason, "fibre works, north");

  // A No answer to the confirmation keeps the window. The question is asked as a yes/no box.
  boxes.answer = false;
  list.deleteWindow();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.last(), "Delete the maintenance window \"fibre works, north\"?");
  EXPECT_TRUE(boxes.boxes.back().yesNo);
  EXPECT_EQ(c.windows().size(), 1u);
  boxes.answer = true;
  list.deleteWindow();
  EXPECT_TRUE(c.windows().empty());
  EXPECT_EQ(list.table()->rowCount(), 0);
  EXPECT_EQ(audits.size(), 3u);  // added, changed, deleted (the window was never open)
}

}  // namespace
