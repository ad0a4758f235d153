#pragma once
// The HTTP endpoint /metrics (Prometheus text format), served on threads of its
// own so that a large scrape never holds up the console. The body is sent in
// chunks (chunked transfer coding), gzip-compressed when the scraper accepts
// gzip, as Prometheus does. `collect` runs on a metrics thread for a scrape
// whose body must be rendered anew and must be thread-safe.
//
// No client can stop the scrapes of others: connections wait for their request
// on one polling thread, not on a thread each, so idle or slow-sending clients
// hold no worker; a request's headers must arrive within a time limit; one
// client address keeps only a few connections waiting (a new one replaces its
// oldest) and has only part of the workers at a time; and a rendered body is
// sent again to the scrapes of the next second instead of being rendered anew.
//
// With the wall display on, its paths are answered by tWallWeb; every other
// path is answered as without it.
#include <QHostAddress>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "tMetricsText.h"

class tWallWeb;

class tMetricsServer {
 public:
  using Collect = std::function<tMetricsSnapshot()>;
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  struct tLimits {
    // From the connection's opening (or the end of the previous response) to the end of the headers.
    std::chrono::milliseconds headerTime{5000};
    // Connections of one client address waiting for their request; a new one closes the oldest.
    int waitingPerAddress = 4;
    // Connections waiting in all; a new one closes the oldest.
    int waitingInAll = 256;
    // Scrapes being answered at once, and of them for one client address.
    int workers = 4;
    int workersPerAddress = 2;
    // A client that takes no bytes for this long is dropped.
    std::chrono::milliseconds sendTime{30000};
    // A rendered body is sent again for this long (0: every scrape renders).
    std::chrono::milliseconds reuse{1000};
    // Bodies larger than this are sent as they are rendered and not kept.
    size_t reuseMaxBytes = size_t{64} << 20;
  };

  explicit tMetricsServer(Collect collect);
  tMetricsServer(Collect collect, tLimits limits, Clock clock = {});
  ~tMetricsServer();
  tMetricsServer(const tMetricsServer&) = delete;
  tMetricsServer& operator=(const tMetricsServer&) = delete;

  // Binds and listens; returns the bound port (useful with port 0), or 0 with `error` set.
  uint16_t listen(const QHostAddress& address, uint16_t port, std::string& error);

  // Whether an Accept-Encoding header value admits gzip ("gzip", "x-gzip" or "*", not with q=0).
  static bool acceptsGzip(std::string_view acceptEncoding);

  // Also serves the wall display's pages and events (see tWallWeb); call it before listen.
  void setWeb(std::shared_ptr<tWallWeb> web);

  // Bodies rendered so far (scrapes that were sent a kept body are not counted).
  uint64_t renders() const;
  // Bytes of the bodies kept for sending again; let go once their reuse time is over.
  size_t keptBytes() const;

 private:
  class tImpl;
  std::unique_ptr<tImpl> fimpl;
};
