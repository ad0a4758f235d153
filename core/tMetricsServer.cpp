#include "tMetricsServer.h"

#include <arpa/inet.h>
#include <civetweb.h>
#include <isa-l/igzip_lib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr const char* kContentType = "text/plain; version=0.0.4; charset=utf-8";

// Writes body bytes: as chunks of the chunked transfer coding (HTTP/1.1), or as
// they are where the end of the body is the end of the connection (HTTP/1.0).
class tBodyWriter {
 public:
  tBodyWriter(mg_connection* conn, bool chunked) : fconn(conn), fchunked(chunked) {}
  bool write(std::string_view bytes) {
    if (bytes.empty()) return true;
    return fchunked ? mg_send_chunk(fconn, bytes.data(), static_cast<unsigned>(bytes.size())) > 0
                    : mg_write(fconn, bytes.data(), bytes.size()) > 0;
  }
  bool finish() { return !fchunked || mg_send_chunk(fconn, "", 0) >= 0; }

 private:
  mg_connection* fconn;
  bool fchunked;
};

// A gzip member (RFC 1952) made piece by piece with ISA-L's igzip at level 1:
// the same size as zlib's fastest level on this text (about an eighth of it)
// at about a seventh of zlib's CPU time, which is what lets the largest fleet's
// scrape fit in half a second (see bench/metrics).
class tGzipWriter {
 public:
  explicit tGzipWriter(tBodyWriter& body)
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
      fok = isal_deflate(&fz) == COMP_OK &&
            fbody.write(std::string_view(fout.data(), fout.size() - fz.avail_out));
      const bool drained = fz.avail_in == 0 && fz.avail_out > 0;
      if (drained && (!last || fz.internal_state.state == ZSTATE_END)) break;
    }
    return fok;
  }

  tBodyWriter& fbody;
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

std::string listenSpec(const QHostAddress& address, uint16_t port) {
  const std::string host = address.toString().toStdString();
  const bool v6 = address.protocol() == QAbstractSocket::IPv6Protocol;
  return (v6 ? "[" + host + "]" : host) + ':' + std::to_string(port);
}

// Opens and closes a connection to the listener (any address: through loopback).
void poke(const QHostAddress& address, uint16_t port) {
  const bool any = address == QHostAddress::AnyIPv4 || address == QHostAddress::Any;
  const QHostAddress to = any ? QHostAddress(QHostAddress::LocalHost) : address;
  sockaddr_storage sa{};
  socklen_t len = 0;
  if (to.protocol() == QAbstractSocket::IPv6Protocol) {
    auto& a6 = reinterpret_cast<sockaddr_in6&>(sa);
    a6.sin6_family = AF_INET6;
    a6.sin6_port = htons(port);
    const Q_IPV6ADDR bytes = to.toIPv6Address();
    std::memcpy(&a6.sin6_addr, bytes.c, sizeof a6.sin6_addr);
    len = sizeof a6;
  } else {
    auto& a4 = reinterpret_cast<sockaddr_in&>(sa);
    a4.sin_family = AF_INET;
    a4.sin_port = htons(port);
    a4.sin_addr.s_addr = htonl(to.toIPv4Address());
    len = sizeof a4;
  }
  const int fd = ::socket(sa.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  ::connect(fd, reinterpret_cast<const sockaddr*>(&sa), len);
  ::close(fd);
}

void initLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { mg_init_library(0); });
}

}  // namespace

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

tMetricsServer::tMetricsServer(Collect collect) : fcollect(std::move(collect)) {}

tMetricsServer::~tMetricsServer() {
  if (!fcontext) return;
  // civetweb's listening thread sees the stop only between polls of up to 2 s; connections
  // of our own wake it at once, so that a headless service ends promptly on SIGTERM.
  std::atomic<bool> stopped{false};
  std::thread waker([this, &stopped] {
    while (!stopped.load()) {
      poke(faddress, fport);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  mg_stop(fcontext);  // waits for the scrapes in progress; no handler runs after this
  stopped = true;
  waker.join();
}

uint16_t tMetricsServer::listen(const QHostAddress& address, uint16_t port, std::string& error) {
  initLibrary();
  if (address.protocol() == QAbstractSocket::IPv6Protocol && mg_check_feature(8) == 0) {
    // Debian's civetweb is built without IPv6.
    error = "cannot listen on " + address.toString().toStdString() +
            ": the HTTP library has no IPv6; use an IPv4 address such as 0.0.0.0";
    return 0;
  }
  const std::string ports = listenSpec(address, port);
  // A connection has a thread while it lasts (kept alive up to 5 s between requests): four let
  // a Prometheus pair and a person with curl scrape at once. A stalled reader is given 30 s.
  const std::array<const char*, 11> options = {"listening_ports",
                                               ports.c_str(),
                                               "num_threads",
                                               "4",
                                               "request_timeout_ms",
                                               "30000",
                                               "enable_keep_alive",
                                               "yes",
                                               "keep_alive_timeout_ms",
                                               "5000",
                                               nullptr};
  mg_callbacks callbacks{};
  callbacks.log_message = [](const mg_connection*, const char*) { return 1; };  // failures come back below
  mg_init_data init{&callbacks, this, const_cast<const char**>(options.data())};
  std::array<char, 256> text{};
  mg_error_data failure{nullptr, text.data(), text.size()};
  fcontext = mg_start2(&init, &failure);
  if (!fcontext) {
    error = "cannot listen on " + address.toString().toStdString() + " port " + std::to_string(port) +
            " (in use or not allowed" + (text[0] ? ": " + std::string(text.data()) : std::string()) + ")";
    return 0;
  }
  mg_set_request_handler(fcontext, "/metrics$", &tMetricsServer::handle, this);
  mg_server_port bound{};
  if (mg_get_server_ports(fcontext, 1, &bound) != 1) {
    mg_stop(fcontext);
    fcontext = nullptr;
    error = "cannot listen on " + address.toString().toStdString() + " port " + std::to_string(port);
    return 0;
  }
  faddress = address;
  fport = static_cast<uint16_t>(bound.port);
  return fport;
}

int tMetricsServer::handle(mg_connection* conn, void* self) {
  return static_cast<tMetricsServer*>(self)->serve(conn);
}

int tMetricsServer::serve(mg_connection* conn) {
  const mg_request_info* request = mg_get_request_info(conn);
  const std::string_view method = request->request_method;
  if (method != "GET" && method != "HEAD") {
    mg_response_header_start(conn, 405);
    mg_response_header_add(conn, "Allow", "GET, HEAD", -1);
    mg_response_header_add(conn, "Content-Length", "0", -1);
    mg_response_header_send(conn);
    return 405;
  }
  const char* acceptEncoding = mg_get_header(conn, "Accept-Encoding");
  const bool gzip = acceptEncoding && acceptsGzip(acceptEncoding);
  const bool chunked = std::string_view(request->http_version) != "1.0";
  mg_response_header_start(conn, 200);
  mg_response_header_add(conn, "Content-Type", kContentType, -1);
  mg_response_header_add(conn, "Vary", "Accept-Encoding", -1);
  if (gzip) mg_response_header_add(conn, "Content-Encoding", "gzip", -1);
  if (chunked) mg_response_header_add(conn, "Transfer-Encoding", "chunked", -1);
  if (mg_response_header_send(conn) < 0 || method == "HEAD") return 200;

  // The snapshot is taken here, on this thread; the registry lock is held only for its copy.
  const tMetricsSnapshot snapshot = fcollect();
  tBodyWriter body(conn, chunked);
  if (gzip) {
    tGzipWriter zipped(body);
    if (ftext.render(snapshot, [&](std::string_view piece) { return zipped.write(piece); }) &&
        zipped.finish())
      body.finish();
  } else if (ftext.render(snapshot, [&](std::string_view piece) { return body.write(piece); })) {
    body.finish();
  }
  return 200;
}
