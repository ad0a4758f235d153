#include "tMetricsServer.h"

#include <QHttpServer>
#include <QHttpServerResponse>
#include <QMetaObject>

tMetricsServer::tMetricsServer(Collect collect) : fcollect(std::move(collect)) {
  fthread.setObjectName(QStringLiteral("metrics"));
  fthread.start();
  fcontext = std::make_unique<QObject>();
  fcontext->moveToThread(&fthread);
}

tMetricsServer::~tMetricsServer() {
  // The server and its sockets belong to the thread; they go with it.
  QMetaObject::invokeMethod(
      fcontext.get(),
      [this] {
        delete fserver;
        fserver = nullptr;
      },
      Qt::BlockingQueuedConnection);
  fthread.quit();
  fthread.wait();
}

uint16_t tMetricsServer::listen(const QHostAddress& address, uint16_t port, std::string& error) {
  uint16_t bound = 0;
  QMetaObject::invokeMethod(
      fcontext.get(),
      [&] {
        fserver = new QHttpServer(fcontext.get());
        fserver->route(QStringLiteral("/metrics"), [this] {
          // Reused only once the socket has let go of the previous body.
          QByteArray reuse = flast.isDetached() ? std::move(flast) : QByteArray();
          flast = renderMetrics(fcollect(), std::move(reuse));
          return QHttpServerResponse(QByteArrayLiteral("text/plain; version=0.0.4; charset=utf-8"), flast);
        });
        bound = fserver->listen(address, port);
      },
      Qt::BlockingQueuedConnection);
  if (bound == 0)
    error = "cannot listen on " + address.toString().toStdString() + " port " + std::to_string(port) +
            " (in use or not allowed)";
  return bound;
}
