// The HTTP side of the ticket service, on cpp-httplib: one POST path per
// operation ("/v1/sale", ...), GET /health, a fixed pool of worker threads
// (each with its own database connection), TLS when a certificate is given.
#pragma once

#include "tools/posd/PosService.h"

#include <QString>

#include <memory>

namespace httplib {
class Server;
}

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
};

class PosServer
{
public:
    PosServer(PosService &service, ServerConfig config);
    ~PosServer();

    // Binds the port. False with the reason (bad certificate, port taken).
    bool bind(QString &error);
    int port() const { return m_port; }
    bool tls() const;
    // Serves until stop(); requests in flight are finished first.
    void run();
    bool running() const;
    // From any thread, a signal handler's thread included.
    void stop();

private:
    PosService &m_service;
    ServerConfig m_config;
    std::unique_ptr<httplib::Server> m_server;
    int m_port = 0;
};

// Plain HTTP is for the machine itself; elsewhere the service needs TLS.
bool isLoopback(const QString &address);

} // namespace ravelo::posd
