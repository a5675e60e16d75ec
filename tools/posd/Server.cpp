#include "tools/posd/Server.h"

#include "app/logs.h"

#include <QElapsedTimer>
#include <QHostAddress>

#include <httplib.h>

namespace ravelo::posd {

namespace {

void send(httplib::Response &res, const Reply &r)
{
    res.status = r.status;
    for (const auto &h : r.headers)
        res.set_header(h.first.toStdString(), h.second.toStdString());
    res.set_content(r.body.toStdString(), "application/json; charset=utf-8");
}

// One activity-log line per request; never the token, the card or the body.
void logRequest(const httplib::Request &req, const Reply &r, qint64 ms)
{
    QString line = QStringLiteral("posd ") + QString::fromStdString(req.method) + QLatin1Char(' ')
                   + QString::fromStdString(req.path);
    if (!r.till.isEmpty())
        line += QStringLiteral(" till ") + r.till;
    const std::string key = req.get_header_value("Idempotency-Key");
    if (!key.empty())
        line += QStringLiteral(" key ") + QString::fromStdString(key).left(100);
    line += QStringLiteral(" -> %1 (%2 ms)").arg(r.status).arg(ms);
    WriteLog(line);
}

} // namespace

bool isLoopback(const QString &address)
{
    if (address.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress a(address);
    return !a.isNull() && a.isLoopback();
}

PosServer::PosServer(PosService &service, ServerConfig config) : m_service(service), m_config(std::move(config)) {}

PosServer::~PosServer() = default;

bool PosServer::tls() const
{
    return !m_config.certFile.isEmpty();
}

bool PosServer::bind(QString &error)
{
    if (tls()) {
        auto s = std::make_unique<httplib::SSLServer>(m_config.certFile.toLocal8Bit().constData(),
                                                      m_config.keyFile.toLocal8Bit().constData());
        if (!s->is_valid()) {
            error = QStringLiteral("cannot load the certificate %1 with the key %2").arg(m_config.certFile, m_config.keyFile);
            return false;
        }
        m_server = std::move(s);
    } else {
        m_server = std::make_unique<httplib::Server>();
    }
    httplib::Server &svr = *m_server;
    const int threads = m_config.threads;
    svr.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
    svr.set_payload_max_length(64 * 1024);
    svr.set_keep_alive_max_count(1000);
    svr.set_keep_alive_timeout(5);
    svr.set_read_timeout(10, 0);
    svr.set_tcp_nodelay(true);

    const bool logAll = m_config.logAllRequests;
    auto timed = [logAll](const httplib::Request &req, httplib::Response &res, const std::function<Reply()> &work) {
        QElapsedTimer t;
        t.start();
        const Reply r = work();
        send(res, r);
        if (logAll || r.status != 200)
            logRequest(req, r, t.elapsed());
    };
    svr.Get("/health", [this, timed](const httplib::Request &req, httplib::Response &res) {
        timed(req, res, [this] { return m_service.health(); });
    });
    svr.Post(R"(/v1/([a-z-]+))", [this, timed](const httplib::Request &req, httplib::Response &res) {
        timed(req, res, [this, &req] {
            Call c;
            c.operation = QString::fromStdString(req.matches[1].str());
            c.authorization = QByteArray::fromStdString(req.get_header_value("Authorization"));
            c.idempotencyKey = QByteArray::fromStdString(req.get_header_value("Idempotency-Key"));
            c.body = QByteArray::fromStdString(req.body);
            return m_service.call(c);
        });
    });

    const std::string host = m_config.listen.toStdString();
    if (m_config.port == 0) {
        m_port = svr.bind_to_any_port(host);
        if (m_port <= 0) {
            error = QStringLiteral("cannot listen on %1").arg(m_config.listen);
            return false;
        }
    } else {
        if (!svr.bind_to_port(host, m_config.port)) {
            error = QStringLiteral("cannot listen on %1 port %2").arg(m_config.listen).arg(m_config.port);
            return false;
        }
        m_port = m_config.port;
    }
    return true;
}

void PosServer::run()
{
    if (m_server)
        m_server->listen_after_bind();
}

bool PosServer::running() const
{
    return m_server && m_server->is_running();
}

void PosServer::stop()
{
    if (m_server)
        m_server->stop();
}

} // namespace ravelo::posd
