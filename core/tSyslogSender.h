#pragma once
// Sends event rows to the local syslog as RFC 5424 messages with structured
// data, over the unix datagram socket (normally /dev/log). Sending never blocks:
// a full or missing socket loses the message, and the failure is reported once
// (through `onProblem`) until a message goes through again. Thread-safe.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class tSyslogSender {
 public:
  using Problem = std::function<void(const std::string& text)>;

  explicit tSyslogSender(std::string socketPath = "/dev/log", Problem onProblem = {});
  ~tSyslogSender();
  tSyslogSender(const tSyslogSender&) = delete;
  tSyslogSender& operator=(const tSyslogSender&) = delete;

  // `site`: "main" for the first site, the key of a further one.
  void send(std::string_view fip, int64_t faddr, int32_t fport, uint8_t fevent, uint16_t flevel,
            std::string_view site = "main");

  // The message text for one event row (exposed for tests of the format).
  static std::string format(std::string_view fip, int64_t faddr, int32_t fport, uint8_t fevent,
                            uint16_t flevel, std::string_view hostname, int pid, std::string_view timestamp,
                            std::string_view site = "main");
  // RFC 5424 severity of an event: warning for a loss or an alarm, notice for a recovery, info otherwise.
  static int severityOf(uint8_t fevent, uint16_t flevel);

 private:
  std::string fpath;
  Problem fonProblem;
  int ffd = -1;
  std::string fhost;
  std::atomic<bool> ffailing{false};
};
