#pragma once
// The HTTP endpoint /metrics (Prometheus text format), served by civetweb on
// threads of its own so that a large scrape never holds up the console. The
// body is rendered piece by piece straight to the socket (chunked transfer
// coding), gzip-compressed on the way when the scraper accepts gzip, as
// Prometheus does. `collect` runs on a metrics thread for every scrape and
// must be thread-safe.
#include <QHostAddress>
#include <functional>
#include <string>
#include <string_view>

#include "tMetricsText.h"

struct mg_context;
struct mg_connection;

class tMetricsServer {
 public:
  using Collect = std::function<tMetricsSnapshot()>;

  explicit tMetricsServer(Collect collect);
  ~tMetricsServer();
  tMetricsServer(const tMetricsServer&) = delete;
  tMetricsServer& operator=(const tMetricsServer&) = delete;

  // Binds and listens; returns the bound port (useful with port 0), or 0 with `error` set.
  uint16_t listen(const QHostAddress& address, uint16_t port, std::string& error);

  // Whether an Accept-Encoding header value admits gzip ("gzip", "x-gzip" or "*", not with q=0).
  static bool acceptsGzip(std::string_view acceptEncoding);

 private:
  static int handle(mg_connection* conn, void* self);
  int serve(mg_connection* conn);

  Collect fcollect;
  tMetricsText ftext;
  mg_context* fcontext = nullptr;
  QHostAddress faddress;  // where it listens, once it does
  uint16_t fport = 0;
};
