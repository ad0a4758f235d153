#pragma once
// A logged-in console on a real application object in a private working
// directory. The workers run but their server address refuses connections and
// the silence limit is an hour, so they stay quiet: frames go straight into the
// registry, and the notifications they post are handled by pumping the event queue.
#include <gtest/gtest.h>

#include <QString>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Commands.h"
#include "DeviceListFrames.h"
#include "Notification.h"
#include "TfrmMain.h"
#include "WireRecords.h"
#include "tApp.h"
#include "tCoreTestSupport.h"
#include "tobjBox.h"

struct tStoredLogRow {
  std::string fip;
  int64_t faddr, fport, fevent, flevel;
  bool operator==(const tStoredLogRow&) const = default;
};

struct tMessage {
  QString text;
  bool yesNo;
};

// A status with every link up, coax links present, no current maximum and every PoC port supplied.
MSG_EOC_STATUS_t healthyStatus();
// The healthy status with PoC port `bit` + 1 not supplied ("POW n no signal").
MSG_EOC_STATUS_t supplyDown(int bit);

// A row of the audit trail as the tests compare it.
struct tAuditLine {
  std::string user, action, object, details;
  bool operator==(const tAuditLine&) const = default;
};
std::ostream& operator<<(std::ostream& os, const tAuditLine& l);

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // The audit trail's rows of one action (every row when empty), oldest first.
  std::vector<tAuditLine> audit(const std::string& action = {});
  // A fresh application object on the same working directory, logged in as admin.
  void newApp();
  void TearDown() override;

  // Logs in a further account of the given group (before the window is built).
  void loginAs(int32_t group);
  void openConsole();
  void pump();
  void frame(uint16_t cmd, const std::vector<uint8_t>& payload, uint16_t trailer = 0);
  // Loads a device list of the given port types (ids 1..n) and reports each device's first status.
  void loadDevices(const std::vector<int>& porttypes, const MSG_EOC_STATUS_t& first = healthyStatus());
  void sendStatus(uint16_t id, const MSG_EOC_STATUS_t& s) { frame(CMD_EOC_STATUS, s.bytes(), id); }
  void post(uint16_t code, uint64_t w, uint64_t l) {
    app->notifier().post(tReceiver::Main, code, w, l);
    pump();
  }
  tobjBox& device(uint16_t id);
  int nodePicture(uint16_t id);
  bool lampOn(int n);
  bool lampVisible(int n);
  int eventRows();
  QString eventText(int row);
  int eventKey(int row);
  std::vector<tStoredLogRow> logRows();
  void clickDevice(uint16_t id);
  // The device tree: selects a device's node (as a right click does), the rows under the server node.
  void selectNode(uint16_t id);
  int treeRows();
  QString treeText(int row);
  QString nodeText(uint16_t id);
  void trigger(const char* actionName);

  tTempDir dir;
  int fclosedPort = -1;  // a bound socket that never listens: connections to its port are refused
  std::unique_ptr<tApp> app;
  std::unique_ptr<TfrmMain> main;
  std::vector<tMessage> messages;
  std::vector<std::string> dialogs;  // class names of the dialogs the console opened
};
