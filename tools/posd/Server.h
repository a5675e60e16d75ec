// The HTTP side of the ticket service, on Boost.Beast over Asio: one POST
// path per operation ("/v1/sale", ...), GET /health, TLS when a certificate
// is given. Two I/O threads hold every connection, so an idle or slow
// client costs a socket and a few kilobytes, never a thread; a complete
// request goes to a fixed pool of worker threads, each with its own database
// connection.
#pragma once

#include "tools/posd/PosService.h"

#include <QString>

#include <memory>

namespace ravelo::posd {

struct ServerConfig
{
    QString listen = QStringLiteral("127.0.0.1");
    int port = 8470; // 0: any free port (tests)
    int threads = 16;
    QString certFile; // PEM; with keyFile, the service speaks HTTPS
    QString keyFile;
    // Every request in the activity log; otherwise only those not done
    // (refused, bad, unauthorised, failed). The done ones are in the ticket
    // log and in POS_Request.
    bool logAllRequests = false;
    // Open connections at most; one more is answered 503 (HTTPS: closed)
    // at once. Lowered at start to what the process's file limit allows.
    int maxConnections = 2048;
    // A connection waits this long for the first byte of its next request.
    int idleTimeoutS = 5;
    // A request's head, and then its body, must each arrive within this.
    int readTimeoutS = 10;
};

class PosServer
{
public:
    PosServer(PosService &service, ServerConfig config);
    ~PosServer();

    // Binds the port. False with the reason (bad certificate, port taken).
    bool bind(QString &error);
    int port() const;
    bool tls() const;
    // The connection limit in force (ServerConfig::maxConnections, or less
    // when the file limit is lower); known after bind().
    int maxConnections() const;
    // Serves until stop(); requests in flight are finished first.
    void run();
    bool running() const;
    // From any thread, a signal handler's thread included. Closes idle and
    // half-received connections at once; the requests being processed are
    // answered, then their connections closed.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Plain HTTP is for the machine itself; elsewhere the service needs TLS.
bool isLoopback(const QString &address);

} // namespace ravelo::posd
