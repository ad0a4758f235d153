#pragma once
// The console's monitoring without its window: receives the workers'
// notifications on the event-loop thread and writes the same event rows the
// main window writes (device lost and back, server link, status changes with
// the fault counts), under the user "service". Power alarms are logged by the
// evaluation itself on the net worker, as in the console.
#include <QObject>
#include <memory>
#include <string>

#include "Notification.h"
#include "tNotifyDispatch.h"
#include "tNotifyHandler.h"

class tApp;
class tobjBox;
class tQtNotifySink;

class tHeadlessService : public QObject, private tNotifyHandler {
 public:
  static constexpr const char* kUser = "service";

  explicit tHeadlessService(tApp& app);
  ~tHeadlessService() override;
  tHeadlessService(const tHeadlessService&) = delete;
  tHeadlessService& operator=(const tHeadlessService&) = delete;

  // Registers for notifications, writes the start row, creates the registry and starts the workers.
  void start();

 protected:
  bool event(QEvent* event) override;

 private:
  // The kinds the service acts on; the rest (PoC page, card presence, power alarms) belong to the window
  // or are logged where they are raised.
  void onServerLink(uint64_t online) override;
  void onCmdReply(uint64_t w, uint64_t l) override;
  void onBoxOn(tobjBox& box, uint64_t firstContact) override;
  void onBoxOff(tobjBox& box) override;
  void onStatusChanged(tobjBox& box) override;
  void log(const std::string& object, int64_t faddr, int32_t fport, uint8_t kind, uint16_t level);

  tApp& fapp;
  std::shared_ptr<tQtNotifySink> fsink;
  std::string fserver;
  tNotifyDispatch fdispatch{*this};
};
