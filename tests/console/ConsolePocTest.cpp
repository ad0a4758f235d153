// The PoC page: grid size by port type, values, the periodic query and power-alarm rows.
#include <QTabWidget>
#include <QTimer>

#include "ConsoleFixture.h"
#include "EventKinds.h"
#include "tChassisPanel.h"
#include "tEventListModel.h"
#include "tPocPage.h"
#include "tobjBoxMen.h"

namespace {

// Adds helpers that feed PoC readings to the console and bring the PoC page forward.
class ConsolePoc : public ConsoleTest {
 protected:
  // Sends the reading struct's bytes as a CMD_POC_CURRENT_VOLTAGE frame from the given device id.
  void readings(uint16_t id, const MSG_EOC_CURRENT_VOLTAGE_t& r) {
    frame(CMD_POC_CURRENT_VOLTAGE, r.bytes(), id);
  }
  // Pumps events after the tab change so the page has reacted before the test asserts, for example
  // by rebuilding the grid and starting the query timer.
  void showPocPage() {
    main->pages()->setCurrentWidget(main->pocPage());
    pump();
  }
};

TEST_F(ConsolePoc, GridFollowsThePortTypeOfTheCurrentDevice) {
  openConsole();
  tPocPage& poc = *main->pocPage();
  // Without a device the grid already has four numbered rows, and their value cells are empty.
  ASSERT_EQ(poc.rowCount(), 4);
  EXPECT_EQ(poc.cell(3, 0), QStringLiteral("4"));
  EXPECT_EQ(poc.cell(3, 1), QString());

  // Devices 1 to 5 get port types 3, 4, 7, 8 and 2, and device 1 is current after loading.
  loadDevices({3, 4, 7, 8, 2});
  showPocPage();
  EXPECT_EQ(poc.rowCount(), 4) << "four-port device first";
  EXPECT_TRUE(main->timer()->isActive());

  // Leaving the PoC page for index 0 stops the timer. Each later showPocPage call switches back to
  // the PoC page.
  main->pages()->setCurrentIndex(0);
  pump();
  EXPECT_FALSE(main->timer()->isActive()) << "the chassis page stops the periodic query";
  clickDevice(2);
  showPocPage();
  ASSERT_EQ(poc.rowCount(), 16);
  EXPECT_EQ(poc.cell(15, 0), QStringLiteral("16"));
  EXPECT_EQ(poc.cell(15, 3), QStringLiteral("0.000"));

  clickDevice(3);
  showPocPage();
  EXPECT_EQ(poc.rowCount(), 4) << "video chassis after a 16-port one";
  clickDevice(4);
  showPocPage();
  EXPECT_EQ(poc.rowCount(), 10);
  EXPECT_EQ(poc.cell(9, 0), QStringLiteral("10"));
  clickDevice(5);
  showPocPage();
  EXPECT_EQ(poc.rowCount(), 8);
}

// Every port type, 1 to 8: the front-panel picture the chassis page loads and the rows of the PoC grid.
TEST_F(ConsolePoc, PictureAndGridRowsOfEveryPortType) {
  struct Case {
    int porttype;
    const char* picture;
    int gridRows;
  };
  // Each port type is loaded as the device with the same id, so the id and the type coincide.
  const Case cases[] = {{1, "EOC16.jpg", 16}, {2, "EOC8.jpg", 8}, {3, "EOC4.jpg", 4}, {4, "EOU16.jpg", 16},
                        {5, "EOU8.jpg", 8},   {6, "EOU4.jpg", 4}, {7, "VEC4.jpg", 4}, {8, "EOU10.jpg", 10}};
  openConsole();
  loadDevices({1, 2, 3, 4, 5, 6, 7, 8});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.porttype);
    const auto id = static_cast<uint16_t>(c.porttype);
    ASSERT_EQ(device(id).boxporttype(), c.porttype);
    // Returning to index 0 first makes each showPocPage a real tab change, because Qt emits no
    // change when the already current tab is selected.
    main->pages()->setCurrentIndex(0);
    clickDevice(id);
    const tChassisPanel& panel = *main->chassis();
    // The picture is read from whichever page the chassis panel shows for this port type.
    const QString picture = panel.multiPageShown() ? panel.multiPicture() : panel.fourPicture();
    EXPECT_TRUE(picture.endsWith(QLatin1String(c.picture))) << picture.toStdString();
    showPocPage();
    EXPECT_EQ(main->pocPage()->rowCount(), c.gridRows);
  }
}

TEST_F(ConsolePoc, ValuesOfTheCurrentDevice) {
  openConsole();
  loadDevices({4, 4});
  showPocPage();
  MSG_EOC_CURRENT_VOLTAGE_t r;
  // Port index 0 gets 8192 for both current and voltage. Index 15 gets a current of 1, shown as
  // 0.122 in row 16, the last of the 16 rows.
  r.Port_Current[0] = 8192;
  r.Port_Voltage[0] = 8192;
  r.Port_Current[15] = 1;
  readings(1, r);
  tPocPage& poc = *main->pocPage();
  EXPECT_EQ(poc.cell(0, 1), QStringLiteral("999.997"));
  EXPECT_EQ(poc.cell(0, 2), QStringLiteral("47.800"));
  EXPECT_EQ(poc.cell(0, 3), QStringLiteral("47.800"));
  EXPECT_EQ(poc.cell(15, 1), QStringLiteral("0.122"));

  // Readings of another device do not reach the grid: it always shows the current device.
  MSG_EOC_CURRENT_VOLTAGE_t other;
  // If readings from device 2 reached the grid, this value would change row 1.
  other.Port_Current[0] = 100;
  readings(2, other);
  EXPECT_EQ(poc.cell(0, 1), QStringLiteral("999.997"));
}

TEST_F(ConsolePoc, PowerAlarmRowsChangeNothingElse) {
  openConsole();
  loadDevices({4});
  showPocPage();
  MSG_EOC_CURRENT_VOLTAGE_t r;
  r.Port_Current[1] = 2048;
  r.Port_Voltage[1] = 8099;  // 47.258 V
  readings(1, r);
  const auto log = logRows();
  const int rows = eventRows();
  const uint64_t h = device(1).handle();

  // Port 2 is index 1 of the readings above. Its 2048 shows as 250.0 mA and its voltage rounds to
  // 47.3 V; the power is 47.258 V times 0.250 A, about 11.8 W.
  post(NTF_POW_V_ALARM, h, 2);
  post(NTF_POW_C_CLEAR, h, 2);
  post(NTF_POW_P_ALARM, h, 2);
  post(NTF_POW_V_ALARM, h, 17);  // no such port: dropped
  // There are three rows, not four, because port 17 lies outside the 16 ports of port type 4.
  ASSERT_EQ(eventRows(), rows + 3);
  EXPECT_EQ(eventText(rows), QStringLiteral("The Voltage of POC-2 is 47.3V and Abnormal. "));
  EXPECT_EQ(eventText(rows + 1),
            QStringLiteral("The Current of POC-2 is 250.0mA and has returned to normal. "));
  EXPECT_EQ(eventText(rows + 2), QStringLiteral("The Power of POC-2 is 11.8W and Abnormal. "));
  EXPECT_EQ(eventKey(rows), entpow_v);
  EXPECT_EQ(main->events()->row(rows).object, QStringLiteral("192.168.1.1"));
  EXPECT_EQ(logRows(), log) << "the evaluation logs power events, not the console";
  // Power rows leave the fault count and the tree picture unchanged.
  EXPECT_EQ(device(1).nerror(), 0u);
  EXPECT_EQ(nodePicture(1), 2);
}

}  // namespace
