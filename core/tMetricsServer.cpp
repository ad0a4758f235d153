#include "tMetricsServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <isa-l/igzip_lib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "FreeMemory.h"
#include "tWallWeb.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr const char* kContentType = "text/plain; version=0.0.4; charset=utf-8";
constexpr size_t kMaxHeaderBytes = 8192;

// A gzip member (RFC 1952) made piece by piece with ISA-L's igzip at level 1:
// the same size as zlib's fastest level on this text (about an eighth of it)
// at about a seventh of zlib's CPU time, which is what lets the largest fleet's
// scrape fit in half a second (see bench/metrics).
class tGzipWriter {
 public:
  explicit tGzipWriter(const tMetricsSink& body)
      : fbody(body), fout(tMetricsText::kPiece), flevel(ISAL_DEF_LVL1_DEFAULT) {
    isal_deflate_init(&fz);
    fz.level = 1;
    fz.level_buf = flevel.data();
    fz.level_buf_size = static_cast<uint32_t>(flevel.size());
    fz.gzip_flag = IGZIP_GZIP;
  }

  bool write(std::string_view bytes) { return run(bytes, false); }
  bool finish() { return run({}, true); }

 private:
  bool run(std::string_view bytes, bool last) {
    fz.next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data()));
    fz.avail_in = static_cast<uint32_t>(bytes.size());
    fz.end_of_stream = last ? 1 : 0;
    fz.flush = NO_FLUSH;
    while (fok) {
      fz.next_out = reinterpret_cast<uint8_t*>(fout.data());
      fz.avail_out = static_cast<uint32_t>(fout.size());
      fok = isal_deflate(&fz) == COMP_OK && fbody(std::string_view(fout.data(), fout.size() - fz.avail_out));
      const bool drained = fz.avail_in == 0 && fz.avail_out > 0;
      if (drained && (!last || fz.internal_state.state == ZSTATE_END)) break;
    }
    return fok;
  }

  const tMetricsSink& fbody;
  // igzip keeps its history window inside the stream object (some 100 KB): on the
  // heap, not on the server thread's stack.
  std::unique_ptr<isal_zstream> fstream = std::make_unique<isal_zstream>();
  isal_zstream& fz = *fstream;
  std::vector<char> fout;
  std::vector<uint8_t> flevel;  // igzip's work area for level 1
  bool fok = true;
};

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The q value of one Accept-Encoding element's parameters: 0 only for "q=0", "q=0.0" and the like.
bool positiveQuality(std::string_view params) {
  for (size_t at = 0; at < params.size();) {
    const size_t end = std::min(params.find(';', at), params.size());
    const std::string p = lower(trim(params.substr(at, end - at)));
    if (p.rfind("q=", 0) == 0) return p.find_first_not_of("0.", 2) != std::string::npos;
    at = end + 1;
  }
  return true;
}

// One client connection: its socket, its address, what it has sent of its next request, and the
// moment by which that request's headers must be complete.
struct tConn {
  int fd = -1;
  std::string peer;
  std::string received;
  SteadyClock::time_point deadline;
  ~tConn() {
    if (fd >= 0) ::close(fd);
  }
};

struct tRequest {
  std::string method;
  std::string path;
  std::string query;
  std::string token;  // X-Tarvelion-Token, for the wall display
  bool http10 = false;
  bool gzip = false;
  bool close = false;
};

// The request whose headers end `text` at `end` (the offset of the blank line).
std::optional<tRequest> parseRequest(std::string_view text) {
  const size_t eol = text.find("\r\n");
  const std::string_view line = text.substr(0, eol);
  const size_t sp1 = line.find(' ');
  const size_t sp2 = line.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 == sp1) return std::nullopt;
  tRequest r;
  r.method = std::string(line.substr(0, sp1));
  const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  const std::string_view version = line.substr(sp2 + 1);
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return std::nullopt;
  r.http10 = version == "HTTP/1.0";
  const size_t question = target.find('?');
  r.path = std::string(target.substr(0, question));
  if (question != std::string_view::npos) r.query = std::string(target.substr(question + 1));
  r.close = r.http10;
  for (size_t at = eol + 2; at < text.size();) {
    const size_t next = std::min(text.find("\r\n", at), text.size());
    const std::string_view header = text.substr(at, next - at);
    at = next + 2;
    const size_t colon = header.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string name = lower(trim(header.substr(0, colon)));
    const std::string_view value = trim(header.substr(colon + 1));
    if (name == "accept-encoding") r.gzip = r.gzip || tMetricsServer::acceptsGzip(value);
    if (name == "x-tarvelion-token") r.token = std::string(value);
    if (name == "connection" && lower(value).find("close") != std::string::npos) r.close = true;
    // A body would have to be read before the next request; none is expected here.
    if ((name == "content-length" && value != "0") || name == "transfer-encoding") r.close = true;
  }
  return r;
}

bool sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // gone, or took nothing for the send time: dropped
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string peerOf(const sockaddr_storage& sa) {
  char text[INET6_ADDRSTRLEN] = {};
  if (sa.ss_family == AF_INET6)
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(sa).sin6_addr, text, sizeof text);
  else
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(sa).sin_addr, text, sizeof text);
  return text;
}

socklen_t socketAddress(const QHostAddress& address, uint16_t port, sockaddr_storage& sa) {
  sa = {};
  if (address.protocol() == QAbstractSocket::IPv6Protocol) {
    auto& a6 = reinterpret_cast<sockaddr_in6&>(sa);
    a6.sin6_family = AF_INET6;
    a6.sin6_port = htons(port);
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    std::memcpy(&a6.sin6_addr, bytes.c, sizeof a6.sin6_addr);
    return sizeof a6;
  }
  auto& a4 = reinterpret_cast<sockaddr_in&>(sa);
  a4.sin_family = AF_INET;
  a4.sin_port = htons(port);
  a4.sin_addr.s_addr = htonl(address.toIPv4Address());
  return sizeof a4;
}

const char* reasonOf(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    default:
      return "Request Header Fields Too Large";
  }
}

// A response without a body worth streaming: status line, headers, a short text.
std::string shortResponse(int status, bool http10, bool close, std::string_view extraHeaders = {}) {
  const std::string body = status == 405 ? std::string() : std::string(reasonOf(status)) + "\n";
  std::string r = std::string(http10 ? "HTTP/1.0 " : "HTTP/1.1 ") + std::to_string(status) + " " +
                  reasonOf(status) + "\r\n";
  r.append(extraHeaders);
  r += "Content-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  if (close) r += "Connection: close\r\n";
  return r + "\r\n" + body;
}

}  // namespace

// The body most recently rendered in one coding, and when.
struct tKeptBody {
  std::shared_ptr<const std::string> bytes;
  SteadyClock::time_point at;
};

class tMetricsServer::tImpl {
 public:
  tImpl(Collect collect, tLimits limits, Clock clock)
      : fcollect(std::move(collect)), flimits(limits), fclock(std::move(clock)) {
    if (!fclock) fclock = [] { return SteadyClock::now(); };
  }
  ~tImpl() { stop(); }

  uint16_t listen(const QHostAddress& address, uint16_t port, std::string& error);
  uint64_t renders() const { return frenders.load(); }
  size_t keptBytes() {
    std::lock_guard lock(fmutex);
    return (fkept[0].bytes ? fkept[0].bytes->size() : 0) + (fkept[1].bytes ? fkept[1].bytes->size() : 0);
  }
  void setWeb(std::shared_ptr<tWallWeb> web) { fweb = std::move(web); }

 private:
  struct tWork {
    std::unique_ptr<tConn> conn;
    tRequest request;
  };

  void stop();
  void pollLoop();
  void acceptAll();
  void admit(std::unique_ptr<tConn> conn);
  std::optional<tRequest> readFrom(tConn& conn, bool& close);
  bool take(std::unique_ptr<tConn>& conn);
  void wake();
  void workLoop();
  std::optional<tWork> nextWork(std::unique_lock<std::mutex>& lock);
  bool serve(tConn& conn, const tRequest& request);
  bool serveWeb(tConn& conn, const tRequest& request);
  bool sendBody(tConn& conn, bool gzip, bool chunked);
  bool renderBody(bool gzip, const tMetricsSink& out, std::shared_ptr<std::string>& keep);
  void dropStaleBodies(SteadyClock::time_point now);

  Collect fcollect;
  std::shared_ptr<tWallWeb> fweb;  // the wall display, when it is on
  tMetricsText ftext;              // serves concurrent scrapes
  tLimits flimits;
  Clock fclock;
  int flisten = -1;
  int fwakeRead = -1;
  int fwakeWrite = -1;
  std::atomic<bool> fstopping{false};
  std::atomic<uint64_t> frenders{0};
  std::thread fpoller;
  std::vector<std::thread> fworkers;

  // Owned by the polling thread.
  std::vector<std::unique_ptr<tConn>> fwaiting;

  std::mutex fmutex;  // guards what follows
  std::condition_variable fworkReady;
  std::deque<tWork> fwork;
  std::vector<std::unique_ptr<tConn>> freturned;  // kept alive: waiting again for a request
  std::map<std::string, int> fserving;            // scrapes being answered, by client address
  std::vector<int> fbusyFds;                      // sockets being answered (shut down on stop)
  tKeptBody fkept[2];                             // plain, gzip
};

uint16_t tMetricsServer::tImpl::listen(const QHostAddress& address, uint16_t port, std::string& error) {
  auto fail = [&](int err) {
    error = "cannot listen on " + address.toString().toStdString() + " port " + std::to_string(port) +
            " (in use or not allowed: " + std::strerror(err) + ")";
    if (flisten >= 0) ::close(flisten);
    flisten = -1;
    return uint16_t{0};
  };
  sockaddr_storage sa{};
  const socklen_t len = socketAddress(address, port, sa);
  flisten = ::socket(sa.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (flisten < 0) return fail(errno);
  const int on = 1;
  ::setsockopt(flisten, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(flisten, reinterpret_cast<const sockaddr*>(&sa), len) != 0 || ::listen(flisten, 128) != 0)
    return fail(errno);
  sockaddr_storage bound{};
  socklen_t boundLen = sizeof bound;
  ::getsockname(flisten, reinterpret_cast<sockaddr*>(&bound), &boundLen);
  const uint16_t boundPort =
      ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(bound).sin6_port
                                        : reinterpret_cast<sockaddr_in&>(bound).sin_port);
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return fail(errno);
  fwakeRead = pipeFds[0];
  fwakeWrite = pipeFds[1];
  fpoller = std::thread([this] { pollLoop(); });
  for (int i = 0; i < std::max(1, flimits.workers); ++i) fworkers.emplace_back([this] { workLoop(); });
  return boundPort;
}

void tMetricsServer::tImpl::stop() {
  if (!fpoller.joinable()) return;
  {
    std::lock_guard lock(fmutex);
    fstopping = true;
    // A scrape being sent ends at once rather than after its client has read it all.
    for (int fd : fbusyFds) ::shutdown(fd, SHUT_RDWR);
  }
  fworkReady.notify_all();
  wake();
  fpoller.join();
  for (std::thread& t : fworkers) t.join();
  fwaiting.clear();
  fwork.clear();
  freturned.clear();
  ::close(flisten);
  ::close(fwakeRead);
  ::close(fwakeWrite);
}

void tMetricsServer::tImpl::wake() {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(fwakeWrite, &byte, 1);  // full pipe: a wake-up is pending anyway
}

void tMetricsServer::tImpl::pollLoop() {
  std::vector<pollfd> fds;
  while (!fstopping.load()) {
    std::vector<std::unique_ptr<tConn>> returned;
    {
      std::lock_guard lock(fmutex);
      returned.swap(freturned);
    }
    for (auto& c : returned) admit(std::move(c));
    // Requests not complete in time are dropped: a client trickling its headers holds nothing for long.
    const auto now = fclock();
    dropStaleBodies(now);
    std::erase_if(fwaiting, [now](const std::unique_ptr<tConn>& c) { return c->deadline <= now; });
    auto soonest = now + std::chrono::seconds(1);
    for (const auto& c : fwaiting) soonest = std::min(soonest, c->deadline);
    fds.assign({{flisten, POLLIN, 0}, {fwakeRead, POLLIN, 0}});
    for (const auto& c : fwaiting) fds.push_back({c->fd, POLLIN, 0});
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(soonest - now).count();
    if (::poll(fds.data(), fds.size(), static_cast<int>(std::clamp<int64_t>(wait, 1, 1000))) < 0) continue;
    if (fds[1].revents) {
      char drain[64];
      while (::read(fwakeRead, drain, sizeof drain) > 0) {
      }
    }
    // Connections first (their indexes follow fwaiting's order), then the new ones.
    for (size_t i = 0; i < fwaiting.size(); ++i)
      if (fds[i + 2].revents != 0) take(fwaiting[i]);
    std::erase(fwaiting, nullptr);
    if (fds[0].revents) acceptAll();
  }
}

// A kept body is there for scrapes that come within the reuse time of each other; past it, it is
// never sent again, and at the largest fleet it is some 30 MB held for nothing until the next scrape.
void tMetricsServer::tImpl::dropStaleBodies(SteadyClock::time_point now) {
  std::shared_ptr<const std::string> stale[2];
  {
    std::lock_guard lock(fmutex);
    for (size_t i = 0; i < 2; ++i)
      if (fkept[i].bytes && now - fkept[i].at >= flimits.reuse)
        stale[i] = std::exchange(fkept[i].bytes, nullptr);
  }
  if (!stale[0] && !stale[1]) return;
  stale[0].reset();  // a scrape still sending it keeps its own reference
  stale[1].reset();
  giveBackFreeMemory();
}

void tMetricsServer::tImpl::acceptAll() {
  for (;;) {
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    const int fd = ::accept4(flisten, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC);
    if (fd < 0) return;
    auto conn = std::make_unique<tConn>();
    conn->fd = fd;
    conn->peer = peerOf(sa);
    const timeval sendTime{static_cast<time_t>(flimits.sendTime.count() / 1000),
                           static_cast<suseconds_t>(flimits.sendTime.count() % 1000 * 1000)};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTime, sizeof sendTime);
    admit(std::move(conn));
  }
}

// Starts the connection's wait for a request, making room by closing the oldest waiting connection
// of the same address (or of any) when it has too many.
void tMetricsServer::tImpl::admit(std::unique_ptr<tConn> conn) {
  conn->deadline = fclock() + flimits.headerTime;
  // A request sent along with the previous one may be complete already.
  if (conn->received.find("\r\n\r\n") != std::string::npos && take(conn)) return;
  if (!conn) return;
  const auto sameAddress = [&conn](const std::unique_ptr<tConn>& c) { return c->peer == conn->peer; };
  if (std::count_if(fwaiting.begin(), fwaiting.end(), sameAddress) >= std::max(1, flimits.waitingPerAddress))
    fwaiting.erase(std::find_if(fwaiting.begin(), fwaiting.end(), sameAddress));
  if (fwaiting.size() >= static_cast<size_t>(std::max(1, flimits.waitingInAll)))
    fwaiting.erase(fwaiting.begin());
  fwaiting.push_back(std::move(conn));
}

std::optional<tRequest> tMetricsServer::tImpl::readFrom(tConn& conn, bool& close) {
  close = false;
  char buf[4096];
  while (conn.received.size() <= kMaxHeaderBytes) {
    const ssize_t n = ::recv(conn.fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      conn.received.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    close = true;  // closed by the client, or failed
    return std::nullopt;
  }
  const size_t end = conn.received.find("\r\n\r\n");
  if (end == std::string::npos) {
    if (conn.received.size() <= kMaxHeaderBytes) return std::nullopt;  // more to come
    sendAll(conn.fd, shortResponse(431, false, true));
    close = true;
    return std::nullopt;
  }
  std::optional<tRequest> request = parseRequest(std::string_view(conn.received).substr(0, end + 2));
  conn.received.erase(0, end + 4);
  if (!request) {
    sendAll(conn.fd, shortResponse(400, false, true));
    close = true;
  }
  return request;
}

// Reads what the connection sent: hands a complete request to the workers (true), or keeps
// waiting (false, `conn` still owned), or closes it (false, `conn` reset).
bool tMetricsServer::tImpl::take(std::unique_ptr<tConn>& conn) {
  bool close = false;
  std::optional<tRequest> request = readFrom(*conn, close);
  if (close) {
    conn.reset();
    return false;
  }
  if (!request) return false;
  {
    std::lock_guard lock(fmutex);
    fwork.push_back({std::move(conn), std::move(*request)});
  }
  fworkReady.notify_one();
  return true;
}

std::optional<tMetricsServer::tImpl::tWork> tMetricsServer::tImpl::nextWork(
    std::unique_lock<std::mutex>& lock) {
  for (;;) {
    if (fstopping.load()) return std::nullopt;
    // The first request whose address is not already using its share of the workers.
    auto it = std::find_if(fwork.begin(), fwork.end(), [this](const tWork& w) {
      const auto serving = fserving.find(w.conn->peer);
      return serving == fserving.end() || serving->second < std::max(1, flimits.workersPerAddress);
    });
    if (it != fwork.end()) {
      tWork w = std::move(*it);
      fwork.erase(it);
      ++fserving[w.conn->peer];
      fbusyFds.push_back(w.conn->fd);
      return w;
    }
    fworkReady.wait(lock);
  }
}

void tMetricsServer::tImpl::workLoop() {
  std::unique_lock lock(fmutex);
  while (std::optional<tWork> w = nextWork(lock)) {
    const int fd = w->conn->fd;  // gone from the connection when the event stream took it over
    lock.unlock();
    const bool keep = serve(*w->conn, w->request);
    lock.lock();
    const std::string peer = w->conn->peer;
    if (--fserving[peer] == 0) fserving.erase(peer);
    std::erase(fbusyFds, fd);
    if (keep && !fstopping.load()) {
      freturned.push_back(std::move(w->conn));
      wake();
    } else {
      w->conn.reset();
    }
    // A request held back for its address's share may go now.
    fworkReady.notify_all();
  }
}

bool tMetricsServer::tImpl::serve(tConn& conn, const tRequest& request) {
  if (fweb && tWallWeb::owns(request.path)) return serveWeb(conn, request);
  if (request.method != "GET" && request.method != "HEAD") {
    sendAll(conn.fd, shortResponse(405, request.http10, true, "Allow: GET, HEAD\r\n"));
    return false;
  }
  if (request.path != "/metrics")
    return sendAll(conn.fd, shortResponse(404, request.http10, request.close)) && !request.close;
  const bool chunked = !request.http10;
  std::string head = std::string(request.http10 ? "HTTP/1.0" : "HTTP/1.1") +
                     " 200 OK\r\nContent-Type: " + kContentType + "\r\nVary: Accept-Encoding\r\n";
  if (request.gzip) head += "Content-Encoding: gzip\r\n";
  if (chunked) head += "Transfer-Encoding: chunked\r\n";
  if (request.close) head += "Connection: close\r\n";
  head += "\r\n";
  if (!sendAll(conn.fd, head)) return false;
  if (request.method == "HEAD") return !request.close;
  return sendBody(conn, request.gzip, chunked) && !request.close;
}

bool tMetricsServer::tImpl::serveWeb(tConn& conn, const tRequest& request) {
  const tWebRequest r{request.method, request.path,   request.query,
                      request.token,  request.http10, request.close};
  switch (fweb->serve(conn.fd, r)) {
    case tWallWeb::Outcome::Keep:
      return true;
    case tWallWeb::Outcome::Adopted:
      conn.fd = -1;  // the event stream's now
      return false;
    case tWallWeb::Outcome::Close:
      break;
  }
  return false;
}

bool tMetricsServer::tImpl::sendBody(tConn& conn, bool gzip, bool chunked) {
  const tMetricsSink out = [&conn, chunked](std::string_view bytes) {
    if (bytes.empty()) return true;
    if (!chunked) return sendAll(conn.fd, bytes);
    char size[24];
    const int n = std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
    return sendAll(conn.fd, std::string_view(size, static_cast<size_t>(n))) && sendAll(conn.fd, bytes) &&
           sendAll(conn.fd, "\r\n");
  };
  const auto finish = [&] { return !chunked || sendAll(conn.fd, "0\r\n\r\n"); };
  tKeptBody& kept = fkept[gzip ? 1 : 0];
  std::shared_ptr<const std::string> body;
  {
    std::lock_guard lock(fmutex);
    if (kept.bytes && fclock() - kept.at < flimits.reuse) body = kept.bytes;
  }
  if (body) {
    for (size_t at = 0; at < body->size(); at += tMetricsText::kPiece)
      if (!out(std::string_view(*body).substr(at, tMetricsText::kPiece))) return false;
    return finish();
  }
  const auto renderedAt = fclock();
  auto keep = flimits.reuse.count() > 0 ? std::make_shared<std::string>() : nullptr;
  const bool rendered = renderBody(gzip, out, keep);
  if (rendered && keep) {
    std::lock_guard lock(fmutex);
    if (!kept.bytes || kept.at < renderedAt) kept = {std::move(keep), renderedAt};
  }
  keep.reset();
  // The snapshot, the label sets and a body not kept were the largest blocks of the heap.
  giveBackFreeMemory();
  return rendered && finish();
}

// Renders a fresh body to `out`, collecting it in `keep` as long as it stays small enough to keep
// (reset otherwise).
bool tMetricsServer::tImpl::renderBody(bool gzip, const tMetricsSink& out,
                                       std::shared_ptr<std::string>& keep) {
  frenders.fetch_add(1);
  const tMetricsSink sink = [&](std::string_view bytes) {
    if (keep && keep->size() + bytes.size() > flimits.reuseMaxBytes) keep.reset();
    if (keep) keep->append(bytes);
    return out(bytes);
  };
  // The snapshot is taken here, on this thread; the registry lock is held only for its copy.
  const tMetricsSnapshot snapshot = fcollect();
  bool ok = false;
  if (gzip) {
    tGzipWriter zipped(sink);
    ok = ftext.render(snapshot, [&](std::string_view piece) { return zipped.write(piece); }) &&
         zipped.finish();
  } else {
    ok = ftext.render(snapshot, sink);
  }
  return ok;
}

bool tMetricsServer::acceptsGzip(std::string_view header) {
  int gzip = -1;  // -1 not named, 0 refused, 1 accepted
  int any = -1;
  for (size_t at = 0; at <= header.size();) {
    const size_t end = std::min(header.find(',', at), header.size());
    const std::string_view element = trim(header.substr(at, end - at));
    const size_t semi = std::min(element.find(';'), element.size());
    const std::string coding = lower(trim(element.substr(0, semi)));
    const int q = positiveQuality(element.substr(std::min(semi + 1, element.size()))) ? 1 : 0;
    if (coding == "gzip" || coding == "x-gzip")
      gzip = std::max(gzip, q);
    else if (coding == "*")
      any = std::max(any, q);
    at = end + 1;
  }
  return gzip >= 0 ? gzip == 1 : any == 1;
}

tMetricsServer::tMetricsServer(Collect collect) : tMetricsServer(std::move(collect), tLimits{}) {}

tMetricsServer::tMetricsServer(Collect collect, tLimits limits, Clock clock)
    : fimpl(std::make_unique<tImpl>(std::move(collect), limits, std::move(clock))) {}

tMetricsServer::~tMetricsServer() = default;

uint16_t tMetricsServer::listen(const QHostAddress& address, uint16_t port, std::string& error) {
  return fimpl->listen(address, port, error);
}

void tMetricsServer::setWeb(std::shared_ptr<tWallWeb> web) {
  fimpl->setWeb(std::move(web));
}

uint64_t tMetricsServer::renders() const {
  return fimpl->renders();
}

size_t tMetricsServer::keptBytes() const {
  return fimpl->keptBytes();
}
