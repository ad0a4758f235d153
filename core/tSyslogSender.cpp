/*
 * Builds RFC 5424 messages from event rows and sends each one as a single datagram to a unix
 * socket. The constructor opens a non-blocking datagram socket and reads the host name once. send
 * stamps the local time with its UTC offset, has format assemble the header, the structured data
 * and a plain-text tail, and sends the result to the path given at construction. ffailing is
 * shared by all calls: only the first failure after a success reaches the problem callback.
 */
#include "tSyslogSender.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDateTime>
#include <cerrno>
#include <cstring>

#include "EventKinds.h"
#include "tMetricsText.h"

namespace {

constexpr int kFacilityDaemon = 3;
constexpr const char* kSdId = "tarvelion@32473";  // 32473: the enterprise number reserved for examples

// PARAM-VALUE escaping: '"', '\' and ']' get a backslash.
std::string sdValue(std::string_view v) {
  std::string out;
  out.reserve(v.size());
  for (const char c : v) {
    if (c == '"' || c == '\\' || c == ']') out += '\\';
    out += c;
  }
  return out;
}

// HOSTNAME and similar header fields: printable US-ASCII only, "-" when empty.
std::string headerField(std::string_view v, size_t max) {
  std::string out;
  for (const char c : v)
    if (c > 32 && c < 127 && out.size() < max) out += c;
  return out.empty() ? std::string("-") : out;
}

}  // namespace

tSyslogSender::tSyslogSender(std::string socketPath, Problem onProblem)
    : fpath(std::move(socketPath)), fonProblem(std::move(onProblem)) {
  ffd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  char host[256] = {};
  // Passing one byte less than the buffer keeps its zeroed last byte as a terminator, even when
  // the name is cut. On failure fhost stays empty and headerField writes "-".
  if (::gethostname(host, sizeof host - 1) == 0) fhost = host;
}

tSyslogSender::~tSyslogSender() {
  if (ffd >= 0) ::close(ffd);
}

int tSyslogSender::severityOf(uint8_t fevent, uint16_t flevel) {
  switch (fevent) {
    case entBoxOff:
    case entServerOff:
    case entpow_c:
    case entpow_v:
    case entpow_p:
      return 4;
    case entBoxOn:
    case entServerOn:
    case entpow_c_r:
    case entpow_v_r:
    case entpow_p_r:
      return 5;
    case entEoc:
    case entEou:
    case entvec:
      return flevel == 0 ? 4 : 5;  // level 0: the indicator lost its signal
    default:
      return 6;
  }
}

std::string tSyslogSender::format(std::string_view fip, int64_t faddr, int32_t fport, uint8_t fevent,
                                  uint16_t flevel, std::string_view hostname, int pid,
                                  std::string_view timestamp, std::string_view site) {
  const std::string kind(eventKindName(fevent));
  // PRI is the facility times 8 plus the severity: daemon (3) with a warning (4) gives <28>, and
  // an info event gives <30>.
  const int pri = kFacilityDaemon * 8 + severityOf(fevent, flevel);
  std::string m(1, '<');  // appended, not "<" + ...: g++ 12 warns falsely about that form here
  m += std::to_string(pri) + ">1 " + std::string(timestamp) + ' ' + headerField(hostname, 255) +
       " tarvelion " + std::to_string(pid) + ' ' + headerField(kind, 32) + " [" + kSdId + " device=\"" +
       sdValue(fip) + "\" address=\"" + std::to_string(faddr) + "\" port=\"" + std::to_string(fport) +
       "\" kind=\"" + std::to_string(fevent) + "\" kindName=\"" + kind + "\" level=\"" +
       std::to_string(flevel);
  m.append("\" site=\"").append(sdValue(site)).append("\"] ");
  // The MSG part repeats the fields in plain words; fip is not escaped here, unlike in the
  // structured data.
  m += kind + ' ' + std::string(fip) + " address " + std::to_string(faddr) + " port " +
       std::to_string(fport) + " level " + std::to_string(flevel);
  return m;
}

void tSyslogSender::send(std::string_view fip, int64_t faddr, int32_t fport, uint8_t fevent, uint16_t flevel,
                         std::string_view site) {
  const std::string stamp = QDateTime::currentDateTime()
                                .toOffsetFromUtc(QDateTime::currentDateTime().offsetFromUtc())
                                .toString(Qt::ISODateWithMs)
                                .toStdString();
  const std::string m =
      format(fip, faddr, fport, fevent, flevel, fhost, static_cast<int>(::getpid()), stamp, site);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Copying one byte less than sun_path leaves the zeroed last byte as a terminator; a longer path
  // is cut.
  std::strncpy(addr.sun_path, fpath.c_str(), sizeof addr.sun_path - 1);
  // A short send counts as a failure, as does a socket that failed to open.
  const bool sent =
      ffd >= 0 && ::sendto(ffd, m.data(), m.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr),
                           sizeof addr) == static_cast<ssize_t>(m.size());
  if (sent) {
    ffailing = false;
    return;
  }
  const int err = errno;
  // exchange returns the previous value, so only the call that turns ffailing from false to true
  // reports, even when several threads fail at once.
  if (!ffailing.exchange(true) && fonProblem)
    fonProblem("syslog: cannot send to " + fpath + ": " + std::strerror(err) +
               " (further failures not reported)");
}
