#include "tools/posd/Server.h"

#include "app/logs.h"
#include "tools/posd/RefusalLog.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace ravelo::posd {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

// Every body an operation takes is a small JSON object; the limit holds for
// a Content-Length and for a chunked body alike, before any token is looked
// at.
constexpr std::uint64_t kBodyLimit = 64 * 1024;
constexpr std::uint32_t kHeaderLimit = 8 * 1024;
// What a connection holds of a request not yet parsed.
constexpr std::size_t kBufferLimit = 16 * 1024;
// What an idle connection holds while it waits for its next request.
constexpr std::size_t kIdleRead = 512;
// Parsing and TLS of every connection take little CPU: two threads keep
// both cores usable without a thread per connection.
constexpr int kIoThreads = 2;
// After a refusal while the client may still be sending (a body too large),
// the rest is read and thrown away for this long before the close, so that
// the client reads the answer instead of a reset connection.
constexpr auto kLinger = std::chrono::seconds(2);
// Connections over the limit that are being answered 503 at once; more
// are closed without an answer.
constexpr int kRefusingLimit = 64;
// accept() failing for lack of descriptors: a pause instead of a busy loop.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);
constexpr auto kFlushEvery = std::chrono::seconds(10);
// Descriptors the process needs beside its connections: database
// connections of every worker (SQLite: the file, its log and its shared
// memory), the logs, the listening socket.
constexpr int kDescriptorsPerWorker = 4;
constexpr int kDescriptorsBeside = 64;

// The refusal log's clock: the wall clock may be moved (tests move it).
qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Text from the client, fit for one log line.
QString printable(const QString &text, int max = 100)
{
    QString s = text.left(max);
    for (QChar &c : s) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char('?');
    }
    return s;
}

QString fromView(beast::string_view v)
{
    return QString::fromUtf8(v.data(), static_cast<int>(v.size()));
}

// RFC 9110's IMF-fixdate for the Date header, in English whatever the
// process's locale.
std::string httpDate()
{
    static const char *const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    gmtime_r(&now, &t);
    char text[32];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[t.tm_wday], t.tm_mday, months[t.tm_mon],
                  t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

// A body the operations read: application/json, with no charset but UTF-8
// (the only one JSON has); other parameters are ignored.
bool jsonMediaType(beast::string_view header)
{
    const QStringList parts = fromView(header).split(QLatin1Char(';'));
    if (parts.first().trimmed().compare(QLatin1String("application/json"), Qt::CaseInsensitive) != 0)
        return false;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString p = parts.at(i).trimmed();
        const qsizetype eq = p.indexOf(QLatin1Char('='));
        if (eq < 0 || p.left(eq).trimmed().compare(QLatin1String("charset"), Qt::CaseInsensitive) != 0)
            continue;
        QString value = p.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        if (value.compare(QLatin1String("utf-8"), Qt::CaseInsensitive) != 0)
            return false;
    }
    return true;
}

// "/v1/<name>" with a name of lower-case letters and dashes: the operation.
std::optional<QString> operationOf(beast::string_view path)
{
    const beast::string_view prefix = "/v1/";
    if (path.size() <= prefix.size() || path.substr(0, prefix.size()) != prefix)
        return std::nullopt;
    const beast::string_view name = path.substr(prefix.size());
    for (const char c : name) {
        if (!((c >= 'a' && c <= 'z') || c == '-'))
            return std::nullopt;
    }
    return fromView(name);
}

// A fixed set of threads for the database work: each keeps its own
// connection (thread_local in the ticket module) from one request to the
// next.
class WorkerPool
{
public:
    void start(int threads)
    {
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { work(); });
    }
    void post(std::function<void()> job)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        m_ready.notify_one();
    }
    // Runs the jobs still queued, then ends the threads.
    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_ready.notify_all();
        for (std::thread &t : m_threads)
            t.join();
        m_threads.clear();
    }

private:
    void work()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_ready.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
                if (m_jobs.empty())
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_threads;
    bool m_stopping = false;
};

class SessionBase : public std::enable_shared_from_this<SessionBase>
{
public:
    virtual ~SessionBase() = default;
    // From any thread.
    virtual void stop() = 0;
};

// What the connections share: the configuration, the service, the worker
// pool, the refusal log and the list of open connections.
struct Hub
{
    Hub(PosService &s, ServerConfig c)
        : service(s), config(std::move(c)), maxConnections(config.maxConnections), acceptStrand(net::make_strand(ioc)),
          acceptor(acceptStrand), acceptPause(acceptStrand), flushTimer(acceptStrand)
    {
    }

    void accept();
    void onAccept(const beast::error_code &ec, tcp::socket socket);
    void flushLater();
    void stopNow();
    void forget(SessionBase *session, bool overLimit);
    // A refusal that anyone who reaches the port can cause: summarised.
    void refused(const QString &cause, const QString &client, const QString &line)
    {
        refusals.refused(cause, client, line, steadyMs());
    }

    PosService &service;
    const ServerConfig config;
    int maxConnections;
    net::io_context ioc{kIoThreads};
    std::unique_ptr<ssl::context> tlsContext;
    net::strand<net::io_context::executor_type> acceptStrand;
    tcp::acceptor acceptor;
    net::steady_timer acceptPause;
    net::steady_timer flushTimer;
    WorkerPool pool;
    RefusalLog refusals;
    std::atomic<bool> running{false};
    int port = 0;

    std::mutex mutex;
    std::unordered_map<SessionBase *, std::weak_ptr<SessionBase>> sessions;
    int connections = 0;
    int refusing = 0;
    bool stopping = false;
};

// The request as the log and the refusal summary name it.
struct Exchange
{
    QString method;
    QString path;  // for the log, shortened
    QString route; // the path when it is one the service has, for the summary
    QString key;
    QString client;
};

// PosService names the till "STORE/POS" once its token is known, "/" before.
bool tillKnown(const Reply &r)
{
    return !r.till.isEmpty() && r.till != QLatin1String("/");
}

QString logLine(const Exchange &x, const Reply &r, qint64 ms)
{
    QString line = QStringLiteral("posd ") + x.method + QLatin1Char(' ') + x.path;
    if (tillKnown(r))
        line += QStringLiteral(" till ") + r.till;
    if (!x.key.isEmpty())
        line += QStringLiteral(" key ") + x.key;
    line += QStringLiteral(" -> %1 (%2 ms) from %3").arg(r.status).arg(ms).arg(x.client);
    return line;
}

// One activity-log line per request not done (or per request with
// --log-requests); never the token, the card or the body. Refusals that need
// no till are summarised; the answers of a known till's operations are
// lines of their own.
void logAnswer(Hub &hub, const Exchange &x, const Reply &r, qint64 ms)
{
    if (r.status == 200) {
        if (hub.config.logAllRequests)
            WriteLog(logLine(x, r, ms));
        return;
    }
    const bool anyone = !tillKnown(r) || r.status == 400 || r.status == 403 || r.status == 404 || r.status == 405
                        || r.status == 413 || r.status == 415 || r.status == 431;
    if (!anyone) {
        WriteLog(logLine(x, r, ms));
        return;
    }
    // One arg() for all: a method from the client may hold "%3".
    hub.refused(QStringLiteral("%1 %2 -> %3").arg(x.method, x.route, QString::number(r.status)), x.client,
                logLine(x, r, ms));
}

template <class Stream> Stream makeStream(tcp::socket &&socket, ssl::context *);
template <> beast::tcp_stream makeStream<beast::tcp_stream>(tcp::socket &&socket, ssl::context *)
{
    return beast::tcp_stream(std::move(socket));
}
template <> TlsStream makeStream<TlsStream>(tcp::socket &&socket, ssl::context *context)
{
    return TlsStream(std::move(socket), *context);
}

// One connection, from its accept to its close. Its handlers run on its
// own strand; the database work of a request runs in the pool, and the
// connection waits without a read meanwhile.
template <class Stream> class Session : public SessionBase
{
    static constexpr bool kTls = std::is_same_v<Stream, TlsStream>;

public:
    Session(Hub &hub, tcp::socket &&socket, std::string client, bool overLimit)
        : m_hub(hub), m_stream(makeStream<Stream>(std::move(socket), hub.tlsContext.get())), m_buffer(kBufferLimit),
          m_client(QString::fromStdString(client)), m_overLimit(overLimit)
    {
    }
    ~Session() override { release(); }

    void begin()
    {
        net::dispatch(m_stream.get_executor(), [self = shared()] { self->start(); });
    }
    void stop() override
    {
        net::post(m_stream.get_executor(), [self = shared()] { self->onStop(); });
    }

private:
    enum class State { Waiting, Busy, Closed };

    std::shared_ptr<Session> shared() { return std::static_pointer_cast<Session>(shared_from_this()); }
    beast::tcp_stream &tcp() { return beast::get_lowest_layer(m_stream); }
    std::chrono::seconds readTimeout() const { return std::chrono::seconds(m_hub.config.readTimeoutS); }

    void start()
    {
        if (m_overLimit) {
            m_hub.refused(QStringLiteral("connection limit"), m_client,
                          QStringLiteral("posd connection refused: %1 connections open (--connections) from %2")
                              .arg(m_hub.maxConnections)
                              .arg(m_client));
            answerAndClose(problemReply(503, QStringLiteral("too_many_connections"),
                                        QStringLiteral("too many connections; send it again later")),
                           11);
            return;
        }
        if constexpr (kTls) {
            tcp().expires_after(readTimeout());
            m_stream.async_handshake(ssl::stream_base::server,
                                     [self = shared()](const beast::error_code &ec) { self->onHandshake(ec); });
        } else {
            readNext();
        }
    }

    void onHandshake(const beast::error_code &ec)
    {
        if (!ec)
            return readNext();
        if (!m_stopping && ec != net::error::eof && ec != net::error::operation_aborted) {
            const QString why = ec == beast::error::timeout ? QStringLiteral("no handshake within %1 s").arg(m_hub.config.readTimeoutS)
                                                             : QString::fromStdString(ec.message());
            m_hub.refused(QStringLiteral("TLS handshake"), m_client,
                          QStringLiteral("posd TLS handshake failed: %1 from %2").arg(printable(why), m_client));
        }
        close();
    }

    // The next request of the connection; an idle connection holds a small
    // buffer and no thread until its first byte comes.
    void readNext()
    {
        if (m_stopping)
            return close();
        m_state = State::Waiting;
        m_parser.emplace();
        m_parser->header_limit(kHeaderLimit);
        m_parser->body_limit(kBodyLimit);
        if (m_buffer.size() > 0)
            return readHead();
        m_buffer.shrink_to_fit();
        tcp().expires_after(std::chrono::seconds(m_hub.config.idleTimeoutS));
        m_stream.async_read_some(m_buffer.prepare(kIdleRead),
                                 [self = shared()](const beast::error_code &ec, std::size_t n) {
                                     if (ec)
                                         return self->close();
                                     self->m_buffer.commit(n);
                                     self->readHead();
                                 });
    }

    void readHead()
    {
        tcp().expires_after(readTimeout());
        http::async_read_header(m_stream, m_buffer, *m_parser,
                                [self = shared()](const beast::error_code &ec, std::size_t) { self->onHead(ec); });
    }

    void onHead(const beast::error_code &ec)
    {
        if (ec)
            return readFailed(ec);
        if (m_parser->is_done())
            return dispatch();
        // A client that asks first (curl does so for larger bodies) is told
        // to send the body; one whose Content-Length is too large was
        // refused above.
        if (beast::iequals(m_parser->get()[http::field::expect], "100-continue")) {
            auto go = std::make_shared<http::response<http::empty_body>>(http::status::continue_, m_parser->get().version());
            http::async_write(m_stream, *go, [self = shared(), go](const beast::error_code &ec, std::size_t) {
                if (ec)
                    return self->close();
                self->readBody();
            });
            return;
        }
        readBody();
    }

    // The body's own time-out starts after the head, so that a slow head and
    // a slow body are each bounded.
    void readBody()
    {
        tcp().expires_after(readTimeout());
        http::async_read(m_stream, m_buffer, *m_parser,
                         [self = shared()](const beast::error_code &ec, std::size_t) {
                             if (ec)
                                 return self->readFailed(ec);
                             self->dispatch();
                         });
    }

    Exchange exchange() const
    {
        const auto &req = m_parser->get();
        const beast::string_view target = req.target();
        const beast::string_view path = target.substr(0, target.find('?'));
        Exchange x;
        x.method = req.method_string().empty() ? QStringLiteral("-") : printable(fromView(req.method_string()), 20);
        x.path = path.empty() ? QStringLiteral("-") : printable(fromView(path));
        const bool known = path == "/health" || (operationOf(path) && PosService::operations().contains(*operationOf(path)));
        x.route = known ? x.path : QStringLiteral("(another path)");
        x.key = printable(fromView(req["Idempotency-Key"]));
        x.client = m_client;
        return x;
    }

    void readFailed(const beast::error_code &ec)
    {
        if (m_stopping || ec == net::error::operation_aborted || ec == net::error::eof || ec == http::error::end_of_stream
            || ec == http::error::partial_message || ec == net::error::connection_reset)
            return close();
        if (ec == beast::error::timeout) {
            m_hub.refused(QStringLiteral("slow client"), m_client,
                          QStringLiteral("posd slow client: no complete request within %1 s from %2")
                              .arg(m_hub.config.readTimeoutS)
                              .arg(m_client));
            return close();
        }
        Reply r;
        if (ec == http::error::body_limit)
            r = problemReply(413, QStringLiteral("content_too_large"),
                             QStringLiteral("the body is larger than %1 KiB").arg(kBodyLimit / 1024));
        else if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
            r = problemReply(431, QStringLiteral("header_too_large"),
                             QStringLiteral("the request head is larger than %1 KiB").arg(kHeaderLimit / 1024));
        else if (&ec.category() == &http::make_error_code(http::error::bad_target).category())
            r = problemReply(400, QStringLiteral("bad_http"),
                             QStringLiteral("bad HTTP request: %1").arg(QString::fromStdString(ec.message())));
        else
            return close();
        logAnswer(m_hub, exchange(), r, 0);
        answerAndClose(r, m_parser->get().version() ? m_parser->get().version() : 11);
    }

    // A complete request: the database work goes to the pool.
    void dispatch()
    {
        tcp().expires_never();
        m_state = State::Busy;
        auto &req = m_parser->get();
        const beast::string_view target = req.target();
        const beast::string_view path = target.substr(0, target.find('?'));
        const Exchange x = exchange();
        m_head = req.method() == http::verb::head;
        std::function<Reply()> work;
        // The routes, then what a route takes: a wrong method is told the
        // right one (Allow), a body must be JSON.
        std::optional<Reply> refused;
        const std::optional<QString> op = operationOf(path);
        if (path == "/health") {
            if (req.method() == http::verb::get || m_head)
                work = [&service = m_hub.service] { return service.health(); };
            else
                refused = notAllowed("GET, HEAD");
        } else if (op && PosService::operations().contains(*op)) {
            if (req.method() != http::verb::post) {
                refused = notAllowed("POST");
            } else if (!req.body().empty() && !jsonMediaType(req[http::field::content_type])) {
                refused = problemReply(415, QStringLiteral("unsupported_media_type"),
                                       QStringLiteral("the body is sent as Content-Type: application/json"));
            } else {
                Call c;
                c.operation = *op;
                const beast::string_view authorization = req[http::field::authorization];
                c.authorization = QByteArray(authorization.data(), static_cast<int>(authorization.size()));
                const beast::string_view key = req["Idempotency-Key"];
                c.idempotencyKey = QByteArray(key.data(), static_cast<int>(key.size()));
                c.body = QByteArray::fromStdString(req.body());
                // One copy of a body while the request waits for a worker.
                std::string().swap(req.body());
                work = [&service = m_hub.service, c] { return service.call(c); };
            }
        } else {
            refused = problemReply(404, QStringLiteral("not_found"), QStringLiteral("not found"));
        }
        if (refused) {
            logAnswer(m_hub, x, *refused, 0);
            return respond(*refused);
        }
        // The pool's job keeps the I/O threads running until its answer
        // is written, a stop included.
        auto guard = std::make_shared<net::executor_work_guard<net::io_context::executor_type>>(m_hub.ioc.get_executor());
        m_hub.pool.post([self = shared(), work = std::move(work), x, guard]() mutable {
            QElapsedTimer t;
            t.start();
            Reply r = work();
            logAnswer(self->m_hub, x, r, t.elapsed());
            // The worker keeps no share of the connection: it may not run
            // again for a while, and the connection should end with its
            // answer.
            const auto strand = self->m_stream.get_executor();
            net::post(strand, [self = std::move(self), r = std::move(r), guard = std::move(guard)] { self->respond(r); });
        });
    }

    static Reply notAllowed(const char *allow)
    {
        Reply r = problemReply(405, QStringLiteral("method_not_allowed"),
                               QStringLiteral("this path takes %1").arg(QLatin1String(allow)));
        r.headers.append(qMakePair(QByteArray("Allow"), QByteArray(allow)));
        return r;
    }

    http::response<http::string_body> response(const Reply &r, unsigned version, bool keepAlive) const
    {
        http::response<http::string_body> res(static_cast<http::status>(r.status), version);
        for (const auto &h : r.headers)
            res.set(beast::string_view(h.first.constData(), static_cast<std::size_t>(h.first.size())),
                    beast::string_view(h.second.constData(), static_cast<std::size_t>(h.second.size())));
        if (r.contentType == "application/json")
            res.set(http::field::content_type, "application/json; charset=utf-8");
        else
            res.set(http::field::content_type, r.contentType.toStdString());
        res.set(http::field::date, httpDate());
        res.body() = r.body.toStdString();
        res.keep_alive(keepAlive);
        if (keepAlive)
            res.set(http::field::keep_alive, "timeout=" + std::to_string(m_hub.config.idleTimeoutS));
        res.prepare_payload();
        return res;
    }

    // The answer of a request read whole: the connection stays for the next
    // one unless the client or a stop ends it.
    void respond(const Reply &r)
    {
        const auto &req = m_parser->get();
        const bool keepAlive = req.keep_alive() && !m_stopping;
        // The answer is the connection's last: its place goes before the
        // client can read the answer and connect again.
        if (!keepAlive)
            release();
        m_response = response(r, req.version(), keepAlive);
        if (m_head)
            m_response->body().clear();
        tcp().expires_after(readTimeout());
        http::async_write(m_stream, *m_response, [self = shared(), keepAlive](const beast::error_code &ec, std::size_t) {
            self->m_response.reset();
            if (ec || !keepAlive)
                return self->close();
            self->readNext();
        });
    }

    // An answer to a request not read whole (or not read at all): then the
    // connection ends.
    void answerAndClose(const Reply &r, unsigned version)
    {
        m_response = response(r, version, false);
        tcp().expires_after(readTimeout());
        http::async_write(m_stream, *m_response, [self = shared()](const beast::error_code &ec, std::size_t) {
            self->m_response.reset();
            if (ec)
                return self->close();
            self->linger();
        });
    }

    void linger()
    {
        if (m_stopping)
            return close();
        beast::error_code ignored;
        tcp().socket().shutdown(tcp::socket::shutdown_send, ignored);
        m_buffer.clear();
        m_buffer.shrink_to_fit();
        tcp().expires_after(kLinger);
        drain();
    }

    void drain()
    {
        tcp().async_read_some(m_buffer.prepare(kBufferLimit), [self = shared()](const beast::error_code &ec, std::size_t) {
            if (ec || self->m_stopping)
                return self->close();
            self->drain();
        });
    }

    // The connection stops counting before the client can see it closed,
    // so that a client that connects again at once finds its place.
    void release()
    {
        if (!m_released)
            m_hub.forget(this, m_overLimit);
        m_released = true;
    }

    void close()
    {
        m_state = State::Closed;
        release();
        beast::error_code ignored;
        tcp().socket().shutdown(tcp::socket::shutdown_both, ignored);
        tcp().close();
    }

    // A request being processed is answered first; all else ends now.
    void onStop()
    {
        m_stopping = true;
        if (m_state != State::Busy)
            close();
    }

    Hub &m_hub;
    Stream m_stream;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
    std::optional<http::response<http::string_body>> m_response;
    const QString m_client;
    const bool m_overLimit;
    State m_state = State::Waiting;
    bool m_stopping = false;
    bool m_head = false;
    bool m_released = false;
};

void Hub::accept()
{
    acceptor.async_accept(net::make_strand(ioc), [this](const beast::error_code &ec, tcp::socket socket) {
        onAccept(ec, std::move(socket));
    });
}

void Hub::onAccept(const beast::error_code &ec, tcp::socket socket)
{
    if (ec == net::error::operation_aborted || !acceptor.is_open())
        return;
    if (ec) {
        const bool outOfResources = ec == net::error::no_descriptors
                                    || ec == boost::system::errc::too_many_files_open_in_system
                                    || ec == net::error::no_buffer_space || ec == net::error::no_memory;
        // A connection reset before its accept is the client's affair.
        if (!outOfResources)
            return accept();
        // The others wait in the listen queue until some connections close.
        refused(QStringLiteral("accept"), QString(),
                QStringLiteral("posd cannot accept a connection: %1").arg(QString::fromStdString(ec.message())));
        acceptPause.expires_after(kAcceptPause);
        acceptPause.async_wait([this](const beast::error_code &e) {
            if (!e)
                accept();
        });
        return;
    }
    beast::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    const tcp::endpoint peer = socket.remote_endpoint(ignored);
    const std::string client = peer.address().to_string();
    bool overLimit = false;
    bool take = true;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (stopping) {
            take = false;
        } else if (connections < maxConnections) {
            ++connections;
        } else if (!tlsContext && refusing < kRefusingLimit) {
            // Plain HTTP: a short answer costs less than the client's retry
            // on a connection closed without one. Over TLS the answer would
            // cost a handshake: closed at once.
            ++refusing;
            overLimit = true;
        } else {
            take = false;
            if (!stopping)
                refused(QStringLiteral("connection limit"), QString::fromStdString(client),
                        QStringLiteral("posd connection closed: %1 connections open (--connections) from %2")
                            .arg(maxConnections)
                            .arg(QString::fromStdString(client)));
        }
    }
    if (take) {
        std::shared_ptr<SessionBase> session;
        if (tlsContext) {
            auto s = std::make_shared<Session<TlsStream>>(*this, std::move(socket), client, overLimit);
            {
                std::lock_guard<std::mutex> lock(mutex);
                sessions.emplace(s.get(), s);
            }
            s->begin();
        } else {
            auto s = std::make_shared<Session<beast::tcp_stream>>(*this, std::move(socket), client, overLimit);
            {
                std::lock_guard<std::mutex> lock(mutex);
                sessions.emplace(s.get(), s);
            }
            s->begin();
        }
    } else {
        socket.close(ignored);
    }
    accept();
}

void Hub::forget(SessionBase *session, bool overLimit)
{
    std::lock_guard<std::mutex> lock(mutex);
    sessions.erase(session);
    if (overLimit)
        --refusing;
    else
        --connections;
}

void Hub::flushLater()
{
    flushTimer.expires_after(kFlushEvery);
    flushTimer.async_wait([this](const beast::error_code &ec) {
        if (ec)
            return;
        refusals.flush(steadyMs());
        flushLater();
    });
}

void Hub::stopNow()
{
    std::vector<std::shared_ptr<SessionBase>> open;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (stopping)
            return;
        stopping = true;
        for (const auto &s : sessions) {
            if (auto p = s.second.lock())
                open.push_back(std::move(p));
        }
    }
    beast::error_code ignored;
    acceptor.close(ignored);
    acceptPause.cancel();
    flushTimer.cancel();
    for (const auto &s : open)
        s->stop();
}

// The soft limit of descriptors raised to the hard one (systemd's
// LimitNOFILE sets both; a shell gives 1024 soft): Asio uses epoll, not
// select, so a descriptor above 1024 does no harm.
rlim_t fileLimit()
{
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0)
        return RLIM_INFINITY;
    if (rl.rlim_cur < rl.rlim_max) {
        rlimit raised = rl;
        raised.rlim_cur = rl.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            rl = raised;
    }
    return rl.rlim_cur;
}

} // namespace

struct PosServer::Impl : Hub
{
    using Hub::Hub;
};

bool isLoopback(const QString &address)
{
    if (address.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress a(address);
    return !a.isNull() && a.isLoopback();
}

PosServer::PosServer(PosService &service, ServerConfig config) : d(std::make_unique<Impl>(service, std::move(config))) {}

PosServer::~PosServer() = default;

bool PosServer::tls() const
{
    return !d->config.certFile.isEmpty();
}

int PosServer::port() const
{
    return d->port;
}

int PosServer::maxConnections() const
{
    return d->maxConnections;
}

bool PosServer::bind(QString &error)
{
    const ServerConfig &config = d->config;
    if (tls()) {
        auto context = std::make_unique<ssl::context>(ssl::context::tls_server);
        context->set_options(ssl::context::default_workarounds | ssl::context::no_compression);
        beast::error_code ec;
        context->use_certificate_chain_file(config.certFile.toLocal8Bit().toStdString(), ec);
        if (!ec)
            context->use_private_key_file(config.keyFile.toLocal8Bit().toStdString(), ssl::context::pem, ec);
        if (ec || SSL_CTX_check_private_key(context->native_handle()) != 1) {
            error = QStringLiteral("cannot load the certificate %1 with the key %2").arg(config.certFile, config.keyFile);
            return false;
        }
        d->tlsContext = std::move(context);
    }

    const QString where = config.port == 0 ? config.listen : QStringLiteral("%1 port %2").arg(config.listen).arg(config.port);
    beast::error_code ec;
    tcp::resolver resolver(d->ioc);
    const auto found = resolver.resolve(config.listen.toStdString(), std::to_string(config.port),
                                        tcp::resolver::passive | tcp::resolver::numeric_service, ec);
    if (ec || found.empty()) {
        error = QStringLiteral("cannot listen on %1: %2").arg(where, QString::fromStdString(ec.message()));
        return false;
    }
    const tcp::endpoint endpoint = found.begin()->endpoint();
    tcp::acceptor &acceptor = d->acceptor;
    acceptor.open(endpoint.protocol(), ec);
    if (!ec)
        acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec)
        acceptor.bind(endpoint, ec);
    if (!ec)
        acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        error = QStringLiteral("cannot listen on %1: %2").arg(where, QString::fromStdString(ec.message()));
        beast::error_code ignored;
        acceptor.close(ignored);
        return false;
    }
    d->port = acceptor.local_endpoint().port();

    const rlim_t files = fileLimit();
    const rlim_t beside = rlim_t(config.threads) * kDescriptorsPerWorker + kDescriptorsBeside + kRefusingLimit;
    if (files != RLIM_INFINITY && rlim_t(config.maxConnections) + beside > files) {
        d->maxConnections = files > beside ? int(files - beside) : 1;
        WriteLog(QStringLiteral("ravelo-posd: the file limit (%1) allows %2 connections, not %3 (raise LimitNOFILE)")
                     .arg(files)
                     .arg(d->maxConnections)
                     .arg(config.maxConnections));
    }
    return true;
}

void PosServer::run()
{
    Hub &hub = *d;
    if (!hub.acceptor.is_open())
        return;
    hub.running = true;
    hub.pool.start(hub.config.threads);
    net::dispatch(hub.acceptStrand, [&hub] {
        hub.accept();
        hub.flushLater();
    });
    auto serve = [&hub] {
        for (;;) {
            try {
                hub.ioc.run();
                return;
            } catch (const std::exception &e) {
                WriteLog(QStringLiteral("ravelo-posd: %1").arg(QString::fromLocal8Bit(e.what())));
            }
        }
    };
    std::vector<std::thread> io;
    for (int i = 1; i < kIoThreads; ++i)
        io.emplace_back(serve);
    serve();
    for (std::thread &t : io)
        t.join();
    hub.pool.stop();
    hub.refusals.flush(steadyMs(), true);
    hub.running = false;
}

bool PosServer::running() const
{
    return d->running;
}

void PosServer::stop()
{
    Hub &hub = *d;
    net::post(hub.acceptStrand, [&hub] { hub.stopNow(); });
}

} // namespace ravelo::posd
