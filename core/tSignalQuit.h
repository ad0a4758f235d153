#pragma once
// Turns SIGTERM and SIGINT into a call on the event-loop thread: the handler
// only writes one byte to a pipe; a socket notifier reads it and runs `onSignal`.
// One instance at a time; the previous handlers come back when it is destroyed.
#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>

class tSignalQuit : public QObject {
 public:
  explicit tSignalQuit(std::function<void(int signo)> onSignal);
  ~tSignalQuit() override;
  tSignalQuit(const tSignalQuit&) = delete;
  tSignalQuit& operator=(const tSignalQuit&) = delete;

 private:
  void drain();

  std::function<void(int)> fonSignal;
  int fpipe[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> fnotifier;
};
