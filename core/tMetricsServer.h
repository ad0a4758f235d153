#pragma once
// The HTTP endpoint /metrics (Prometheus text format), served by Qt HTTP Server
// on a thread of its own so that a large scrape never holds up the console.
// `collect` runs on that thread for every scrape and must be thread-safe.
#include <QHostAddress>
#include <QThread>
#include <functional>
#include <memory>
#include <string>

#include "tMetricsText.h"

class QHttpServer;

class tMetricsServer {
 public:
  using Collect = std::function<tMetricsSnapshot()>;

  explicit tMetricsServer(Collect collect);
  ~tMetricsServer();
  tMetricsServer(const tMetricsServer&) = delete;
  tMetricsServer& operator=(const tMetricsServer&) = delete;

  // Binds and listens; returns the bound port (useful with port 0), or 0 with `error` set.
  uint16_t listen(const QHostAddress& address, uint16_t port, std::string& error);

 private:
  Collect fcollect;
  QThread fthread;
  std::unique_ptr<QObject> fcontext;  // lives on fthread; the server is its child
  QHttpServer* fserver = nullptr;
  QByteArray flast;  // the previous body (metrics thread only): its allocation serves the next scrape
};
