#pragma once
// Shared pieces of the dialog tests: an application object in a private working
// directory, a recorder that answers the message boxes, and a device registry
// whose link is connected to a loopback server that records every frame.
#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "LoopbackServer.h"
#include "MemoryRecords.h"
#include "WireRecords.h"

class tApp;
class tMonitor;
class tobjBox;
class tobjBoxMen;

// Records every message box and answers Yes/No boxes with `answer`.
class tMessageRecorder {
 public:
  tMessageRecorder();
  ~tMessageRecorder();
  struct Box {
    QString text;
    bool yesNo;
  };
  std::vector<Box> boxes;
  bool answer = false;
  QString last() const { return boxes.empty() ? QString() : boxes.back().text; }
};

// A device as the server lists it.
struct tTestDevice {
  uint16_t id = 1;
  std::string name = "chassis";
  Octets4 ip{10, 0, 0, 5};
  Octets4 mask{255, 255, 255, 0};
  Octets4 gateway{10, 0, 0, 1};
  uint16_t version = 0x0F00;  // port type 1
};

class DialogTest : public ::testing::Test {
 protected:
  DialogTest();
  ~DialogTest() override;

  // Creates the registry, loads `devices` into it as a server list reply would, and connects
  // its link to the loopback server (no workers run: every frame is one the test caused).
  void connectDevices(const std::vector<tTestDevice>& devices);
  // Hands a frame to the registry as if the server had sent it.
  void receive(uint16_t cmdtype, const std::vector<uint8_t>& payload, uint16_t trailer);
  tobjBox* device(int index) const;
  // Frames of one command the server received, waiting up to a second for `n` of them.
  std::vector<tRecvFrame> framesOf(uint16_t cmdtype, size_t n = 1);
  // Lets posted notifications arrive, and flushes the link: every frame the test caused has arrived.
  void settle();

  QTemporaryDir fdir;
  std::unique_ptr<tApp> app;
  std::unique_ptr<tMonitor> monitor;  // what the device dialogs act through
  tMessageRecorder messages;
  LoopbackServer server;
  tobjBoxMen* registry = nullptr;
};

std::vector<uint8_t> bytesOf(std::initializer_list<int> values);
