// The ticket service's HTTP side with real connections: clients that hold
// connections idle or send slowly, bodies too large however they are framed,
// the connection limit, a stop among such clients, the refusal lines of the
// log, and the rows of idempotency keys past their lifetime.
#include "tests/common/TestRegistry.h"
#include "tests/posd/PosdFixture.h"
#include "tools/posd/RefusalLog.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QStandardPaths>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

using namespace ravelo;
using namespace ravelo::test::posd;

namespace {

// A client on a bare TCP connection: the bytes the test writes, as written.
class RawConnection
{
public:
    explicit RawConnection(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~RawConnection()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RawConnection(const RawConnection &) = delete;
    RawConnection &operator=(const RawConnection &) = delete;

    bool ok() const { return m_fd >= 0; }

    // False once the service has closed the connection.
    bool send(const QByteArray &bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done), MSG_NOSIGNAL);
            if (n <= 0) {
                if (n < 0 && errno == EINTR)
                    continue;
                return false;
            }
            done += n;
        }
        return true;
    }

    // All the service sends until it closes the connection (or waitMs pass).
    QByteArray readToEnd(int waitMs = 30000)
    {
        QDeadlineTimer deadline(waitMs);
        while (!m_closed && !deadline.hasExpired())
            fill(static_cast<int>(deadline.remainingTime()));
        return m_in;
    }

    // One answer on a connection that stays open: its head and the body its
    // Content-Length gives.
    QByteArray readAnswer(int waitMs = 30000)
    {
        QDeadlineTimer deadline(waitMs);
        for (;;) {
            const qsizetype end = m_in.indexOf("\r\n\r\n");
            if (end >= 0) {
                const QRegularExpression length(QStringLiteral("\r\ncontent-length: *(\\d+)"),
                                                QRegularExpression::CaseInsensitiveOption);
                const qsizetype size = end + 4 + length.match(QString::fromLatin1(m_in.left(end))).captured(1).toInt();
                if (m_in.size() >= size) {
                    const QByteArray answer = m_in.left(size);
                    m_in.remove(0, size);
                    return answer;
                }
            }
            if (m_closed || deadline.hasExpired())
                return QByteArray();
            fill(static_cast<int>(deadline.remainingTime()));
        }
    }

    // Whether the service has closed the connection (what it sent is kept).
    bool closedByService()
    {
        while (!m_closed && fill(0)) {
        }
        return m_closed;
    }

private:
    // Reads what has come, waiting up to waitMs for something; true when
    // something was read.
    bool fill(int waitMs)
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0)
            return false;
        char buf[65536];
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            m_in.append(buf, n);
            return true;
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR))
            m_closed = true;
        return false;
    }

    int m_fd = -1;
    QByteArray m_in;
    bool m_closed = false;
};

// The statuses of the answers in what a connection received, in order.
QString statuses(const QByteArray &received)
{
    QStringList found;
    const QRegularExpression status(QStringLiteral("HTTP/1\\.[01] (\\d{3}) "));
    for (auto it = status.globalMatch(QString::fromLatin1(received)); it.hasNext();)
        found << it.next().captured(1);
    return found.join(QLatin1Char(' '));
}

// A connection held open the way a careless or hostile client holds it:
// "idle" sends nothing, "idle after a request" is answered once and then
// sends nothing, "slow head" and "slow body" send a request a few bytes at
// a time, every 200 ms, until the service closes the connection.
class HeldConnection
{
public:
    HeldConnection(int port, const QString &kind) : m_conn(port)
    {
        if (!m_conn.ok())
            return;
        if (kind == QLatin1String("idle")) {
            m_ok = true;
        } else if (kind == QLatin1String("idle after a request")) {
            m_ok = m_conn.send("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                   && statuses(m_conn.readAnswer()) == QLatin1String("200");
        } else {
            const bool head = kind == QLatin1String("slow head");
            m_ok = m_conn.send(head ? QByteArray("POST /v1/check-password HTTP/1.1\r\nHost: 127.0.0.1\r\n")
                                    : QByteArray("POST /v1/check-password HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                                 "Content-Type: application/json\r\nContent-Length: 4000\r\n\r\n"));
            m_thread = std::thread([this, head] {
                for (int n = 0; !m_stop; ++n) {
                    if (m_conn.closedByService()
                        || !m_conn.send(head ? QStringLiteral("X-Slow-%1: y\r\n").arg(n).toLatin1() : QByteArray(" "))) {
                        m_closed = true;
                        return;
                    }
                    QThread::msleep(200);
                }
            });
        }
    }
    ~HeldConnection()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    bool ok() const { return m_ok; }
    bool closed() { return m_thread.joinable() ? m_closed.load() : m_conn.closedByService(); }

private:
    RawConnection m_conn;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_closed{false};
    bool m_ok = false;
};

bool allClosed(std::vector<std::unique_ptr<HeldConnection>> &held)
{
    for (auto &h : held) {
        if (!h->closed())
            return false;
    }
    return true;
}

// The fixture's shop on the first test database, for ravelo-posd
// processes in an installation tree of their own.
struct ProcessShop
{
    QStringList args(const QStringList &more = QStringList()) const
    {
        return QStringList{"--connection", shop.fx.cnStr()} + more;
    }
    QString log() const
    {
        QFile f(tree.path(QStringLiteral("LOG/ravelo-posd.LOG")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    bool ok() const { return shop.ok() && tree.ok(); }
    QString error() const { return shop.error(); }

    Shop shop{test::testDatabases().first(), false};
    test::InstallTree tree;
    const QByteArray &token = shop.token;
};

// The most memory the process has held (VmHWM), in KiB.
qint64 peakKiB(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpression hwm(QStringLiteral("VmHWM:\\s*(\\d+) kB"));
    return hwm.match(QString::fromLatin1(f.readAll())).captured(1).toLongLong();
}

// The number of refusals a log accounts for under its first line's pattern:
// the lines written one by one plus the counts of the summaries.
int refusalsIn(const QString &log, const QString &firstLine, const QString &summaryHead)
{
    int n = log.count(QRegularExpression(firstLine));
    const QRegularExpression more(QRegularExpression::escape(summaryHead) + QStringLiteral(": (\\d+) more within"));
    for (auto it = more.globalMatch(log); it.hasNext();)
        n += it.next().captured(1).toInt();
    return n;
}

QByteArray checkPasswordBody()
{
    return json(on({{"card", "A123"}}));
}

} // namespace

class TestPosdServer : public QObject
{
    Q_OBJECT

private slots:
    // Requests as they come over the wire: the routes, the framing of the
    // body and its limit (64 KiB, whether by Content-Length or chunked, with
    // a valid token or none), a head too large, and what is no HTTP.
    void rawRequests_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QString>("expected");
        const QByteArray body = checkPasswordBody();
        const QByteArray post = "POST /v1/check-password HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer TOKEN\r\n"
                                "Connection: close\r\nContent-Type: application/json\r\n";
        const QByteArray anonymous = "POST /v1/check-password HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                     "Content-Type: application/json\r\n";
        auto get = [](const char *target, const QByteArray &more = QByteArray()) {
            return QByteArray("GET ") + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + more + "\r\n";
        };
        auto chunked = [](const QByteArray &data, int size) {
            QByteArray out;
            for (qsizetype at = 0; at < data.size(); at += size)
                out += QByteArray::number(qMin<qsizetype>(size, data.size() - at), 16) + "\r\n" + data.mid(at, size) + "\r\n";
            return out + "0\r\n\r\n";
        };
        const QByteArray atLimit = body + QByteArray(64 * 1024 - body.size(), ' ');
        const QByteArray overLimit = body + QByteArray(70000 - body.size(), ' ');

        QTest::newRow("health") << get("/health") << "200";
        QTest::newRow("health with a query") << get("/health?probe=1") << "200";
        QTest::newRow("health, head only") << QByteArray("HEAD /health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
                                           << "200";
        QTest::newRow("two on one connection")
            << QByteArray("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") + get("/health") << "200 200";
        QTest::newRow("health by POST") << QByteArray("POST /health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                                      "Content-Length: 2\r\n\r\n{}")
                                        << "405";
        QTest::newRow("operation by GET") << get("/v1/check-password") << "405";
        QTest::newRow("operation in capitals")
            << QByteArray("POST /v1/Check-Password HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: 2\r\n\r\n{}")
            << "404";
        QTest::newRow("no such operation")
            << QByteArray("POST /v1/sell HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: 2\r\n\r\n{}") << "404";
        QTest::newRow("body without Content-Type")
            << QByteArray("POST /v1/check-password HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer TOKEN\r\n"
                          "Connection: close\r\nContent-Length: ")
                   + QByteArray::number(body.size()) + "\r\n\r\n" + body
            << "415";
        QTest::newRow("no HTTP") << QByteArray("hello there\r\n\r\n") << "400";
        QTest::newRow("length and chunked")
            << post + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked(body, 4) << "400";
        QTest::newRow("head too large") << get("/health", "X-Big: " + QByteArray(9000, 'x') + "\r\n") << "431";
        QTest::newRow("length within the limit")
            << post + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body << "200";
        QTest::newRow("length at the limit")
            << post + "Content-Length: " + QByteArray::number(atLimit.size()) + "\r\n\r\n" + atLimit << "200";
        QTest::newRow("length over the limit")
            << post + "Content-Length: " + QByteArray::number(overLimit.size()) + "\r\n\r\n" + overLimit << "413";
        QTest::newRow("length over the limit, body held back")
            << post + "Expect: 100-continue\r\nContent-Length: 300000000\r\n\r\n" << "413";
        QTest::newRow("length over the limit, no token")
            << anonymous + "Content-Length: " + QByteArray::number(overLimit.size()) + "\r\n\r\n" + overLimit << "413";
        QTest::newRow("asks to continue")
            << post + "Expect: 100-continue\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body
            << "100 200";
        QTest::newRow("chunked within the limit") << post + "Transfer-Encoding: chunked\r\n\r\n" + chunked(body, 5) << "200";
        QTest::newRow("chunked at the limit")
            << post + "Transfer-Encoding: chunked\r\n\r\n" + chunked(atLimit, 1000) << "200";
        QTest::newRow("chunked over the limit")
            << post + "Transfer-Encoding: chunked\r\n\r\n" + chunked(overLimit, 1000) << "413";
        QTest::newRow("chunked over the limit, no token")
            << anonymous + "Transfer-Encoding: chunked\r\n\r\n" + chunked(overLimit, 1000) << "413";
        QTest::newRow("one chunk over the limit")
            << post + "Transfer-Encoding: chunked\r\n\r\n10000000\r\n" + QByteArray(1000, ' ') << "413";
    }
    void rawRequests()
    {
        QFETCH(QByteArray, request);
        QFETCH(QString, expected);
        Shop shop(test::testDatabases().first());
        QVERIFY2(shop.ok(), qPrintable(shop.error()));
        RawConnection c(shop.port());
        QVERIFY(c.ok());
        // The service may refuse before all is sent: what it answered counts.
        c.send(request.replace("TOKEN", shop.token));
        const QByteArray received = c.readToEnd();
        QVERIFY2(statuses(received) == expected, received.left(2000).constData());
        if (QTest::currentDataTag() == QLatin1String("health, head only"))
            QVERIFY(received.endsWith("\r\n\r\n"));
        if (expected.endsWith(QLatin1String("413")))
            QVERIFY(received.contains("the body is larger than 64 KiB"));
    }

    // Three times as many held connections as worker threads: a till is
    // served and /health answers while every one of them stays open (time-outs
    // of ten minutes). With time-outs of a second the service closes each
    // by itself, and logs the slow ones (not the idle ones).
    void heldConnections_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("slow");
        QTest::newRow("idle") << "idle" << false;
        QTest::newRow("idle after a request") << "idle after a request" << false;
        QTest::newRow("slow head") << "slow head" << true;
        QTest::newRow("slow body") << "slow body" << true;
    }
    void heldConnections()
    {
        QFETCH(QString, kind);
        QFETCH(bool, slow);
        ProcessShop shop;
        QVERIFY2(shop.ok(), qPrintable(shop.error()));
        {
            PosdProcess posd(shop.tree, shop.args({"--threads", "2", "--idle-timeout", "600", "--read-timeout", "600"}));
            QVERIFY2(posd.start(), qPrintable(posd.said()));
            std::vector<std::unique_ptr<HeldConnection>> held;
            for (int i = 0; i < 6; ++i) {
                held.push_back(std::make_unique<HeldConnection>(posd.port(), kind));
                QVERIFY(held.back()->ok());
            }
            QCOMPARE(call(posd.port(), "check-password", shop.token, on({{"card", "A123"}})).status, 200);
            QCOMPARE(send(posd.port(), "/health", QByteArray(), QByteArray(), QByteArray()).status, 200);
            for (auto &h : held)
                QVERIFY(!h->closed());
            QCOMPARE(posd.stop(), 0);
        }
        PosdProcess posd(shop.tree, shop.args({"--threads", "2", "--idle-timeout", "1", "--read-timeout", "1"}));
        QVERIFY2(posd.start(), qPrintable(posd.said()));
        std::vector<std::unique_ptr<HeldConnection>> held;
        for (int i = 0; i < 6; ++i) {
            held.push_back(std::make_unique<HeldConnection>(posd.port(), kind));
            QVERIFY(held.back()->ok());
        }
        QTRY_VERIFY_WITH_TIMEOUT(allClosed(held), 30000);
        QCOMPARE(call(posd.port(), "check-password", shop.token, on({{"card", "A123"}})).status, 200);
        QCOMPARE(posd.stop(), 0);
        QCOMPARE(shop.log().contains(QStringLiteral("posd slow client: no complete request within 1 s from 127.0.0.1")), slow);
    }

    // Four clients sending 256 MB chunked bodies at once get 413, and the
    // service's memory stays near where it was (the peak, VmHWM).
    void hugeChunkedBodies()
    {
        ProcessShop shop;
        QVERIFY2(shop.ok(), qPrintable(shop.error()));
        PosdProcess posd(shop.tree, shop.args());
        QVERIFY2(posd.start(), qPrintable(posd.said()));
        QCOMPARE(send(posd.port(), "/health", QByteArray(), QByteArray(), QByteArray()).status, 200);
        const qint64 before = peakKiB(posd.pid());
        QVERIFY(before > 0);
        QString answers[4];
        together(4, [&](int i) {
            RawConnection c(posd.port());
            c.send("POST /v1/recover-book HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                   "Transfer-Encoding: chunked\r\n\r\n");
            const QByteArray chunk = "10000\r\n" + QByteArray(0x10000, '0') + "\r\n";
            for (int n = 0; n < 4096 && c.send(chunk); ++n) {
            }
            answers[i] = statuses(c.readToEnd());
        });
        const qint64 after = peakKiB(posd.pid());
        QVERIFY2(after - before < 64 * 1024, qPrintable(QStringLiteral("VmHWM %1 kB before, %2 kB after").arg(before).arg(after)));
        for (const QString &a : answers)
            QCOMPARE(a, QStringLiteral("413"));
        QCOMPARE(posd.stop(), 0);
    }

    // Beyond --connections a connection is answered 503 with Retry-After at
    // once; when one closes, the next is served.
    void connectionLimit()
    {
        ProcessShop shop;
        QVERIFY2(shop.ok(), qPrintable(shop.error()));
        PosdProcess posd(shop.tree, shop.args({"--connections", "4", "--idle-timeout", "600"}));
        QVERIFY2(posd.start(), qPrintable(posd.said()));
        QVERIFY2(posd.said().contains(QStringLiteral(" at most 4 connections ")), qPrintable(posd.said()));
        std::vector<std::unique_ptr<RawConnection>> open;
        for (int i = 0; i < 4; ++i) {
            open.push_back(std::make_unique<RawConnection>(posd.port()));
            QVERIFY(open.back()->ok());
        }
        Answer a = send(posd.port(), "/health", QByteArray(), QByteArray(), QByteArray());
        QCOMPARE(a.status, 503);
        QVERIFY(a.retryAfter);
        QCOMPARE(a.error(), QStringLiteral("too many connections; send it again later"));
        a = call(posd.port(), "check-password", shop.token, on({{"card", "A123"}}));
        QCOMPARE(a.status, 503);
        open.pop_back();
        QTRY_COMPARE_WITH_TIMEOUT(call(posd.port(), "check-password", shop.token, on({{"card", "A123"}})).status, 200, 30000);
        QCOMPARE(posd.stop(), 0);
        QVERIFY(shop.log().contains(QStringLiteral("posd connection refused: 4 connections open (--connections) from 127.0.0.1")));
    }

    // Under a limit of open files lower than --connections needs, the
    // service lowers its connection limit and refuses beyond it with 503,
    // instead of failing to accept.
    void connectionsWithinFileLimit()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("prlimit")).isEmpty())
            QSKIP("needs prlimit (Debian package util-linux)");
        ProcessShop shop;
        QVERIFY2(shop.ok(), qPrintable(shop.error()));
        PosdProcess posd(shop.tree, shop.args({"--threads", "4", "--idle-timeout", "600"}));
        posd.setLauncher({"prlimit", "--nofile=256:256", "--"});
        QVERIFY2(posd.start(), qPrintable(posd.said()));
        const QRegularExpression most(QStringLiteral(" at most (\\d+) connections "));
        const int limit = most.match(posd.said()).captured(1).toInt();
        QVERIFY2(limit > 0 && limit < 256, qPrintable(posd.said()));
        std::vector<std::unique_ptr<RawConnection>> open;
        for (int i = 0; i < limit; ++i) {
            open.push_back(std::make_unique<RawConnection>(posd.port()));
            QVERIFY(open.back()->ok());
        }
        QCOMPARE(send(posd.port(), "/health", QByteArray(), QByteArray(), QByteArray()).status, 503);
        open.clear();
        QTRY_COMPARE(send(posd.port(), "/health", QByteArray(), QByteArray(), QByteArray()).status, 200);
        QCOMPARE(posd.stop(), 0);
        QVERIFY(shop.log().contains(QStringLiteral("ravelo-posd: the file limit (256) allows %1 connections, not 2048").arg(limit)));
    }

    // SIGTERM with idle and slow clients connected (twice as many as worker
    // threads) and time-outs of ten minutes: the service closes them and
    // ends (PosdProcess waits 30 s).
    void stopWithHeldClients()
    {
        ProcessShop shop;
        QVERIFY2(shop.ok(), qPrintable(shop.error()));
        PosdProcess posd(shop.tree, shop.args({"--threads", "4", "--idle-timeout", "600", "--read-timeout", "600"}));
        QVERIFY2(posd.start(), qPrintable(posd.said()));
        std::vector<std::unique_ptr<HeldConnection>> held;
        for (const char *kind : {"idle after a request", "slow head", "slow body", "idle"}) {
            for (int i = 0; i < 2; ++i) {
                held.push_back(std::make_unique<HeldConnection>(posd.port(), QString::fromLatin1(kind)));
                QVERIFY(held.back()->ok());
            }
        }
        QCOMPARE(posd.stop(), 0);
        QTRY_VERIFY(allClosed(held));
        QVERIFY(shop.log().contains(QStringLiteral("ravelo-posd stopped")));
    }

    // A client refused as fast as it can send: the log accounts for every
    // refusal in a few lines (a first line and a count per cause and client).
    void refusalLogBounded()
    {
        ProcessShop shop;
        QVERIFY2(shop.ok(), qPrintable(shop.error()));
        PosdProcess posd(shop.tree, shop.args());
        QVERIFY2(posd.start(), qPrintable(posd.said()));
        httplib::Client cli("127.0.0.1", posd.port());
        cli.set_keep_alive(true);
        cli.set_tcp_nodelay(true);
        const httplib::Headers wrongToken{{"Authorization", "Bearer 0123456789"}};
        int unauthorised = 0, notFound = 0;
        for (int i = 0; i < 500; ++i) {
            auto res = cli.Post("/v1/recover", wrongToken, "{}", "application/json");
            unauthorised += res && res->status == 401;
        }
        for (int i = 0; i < 300; ++i) {
            auto res = cli.Post(QStringLiteral("/v1/guess-%1").arg(i).toStdString(), "{}", "application/json");
            notFound += res && res->status == 404;
        }
        QCOMPARE(unauthorised, 500);
        QCOMPARE(notFound, 300);
        QCOMPARE(posd.stop(), 0);
        const QString log = shop.log();
        QVERIFY2(log.count(QStringLiteral("-> 401")) <= 4, qPrintable(log.right(2000)));
        QVERIFY2(log.count(QStringLiteral("-> 404")) <= 4, qPrintable(log.right(2000)));
        QCOMPARE(refusalsIn(log, QStringLiteral("posd POST /v1/recover -> 401 \\(\\d+ ms\\) from 127\\.0\\.0\\.1"),
                            QStringLiteral("posd POST /v1/recover -> 401 from 127.0.0.1")),
                 500);
        QCOMPARE(refusalsIn(log, QStringLiteral("posd POST /v1/guess-\\d+ -> 404 \\(\\d+ ms\\) from 127\\.0\\.0\\.1"),
                            QStringLiteral("posd POST (another path) -> 404 from 127.0.0.1")),
                 300);
    }

    // The refusal lines, by the clock: events "MS CAUSE CLIENT" (a first
    // line reads "first CAUSE CLIENT"), then a flush at a time, of every
    // kind or of those whose minute is over.
    void refusalSummaries_data()
    {
        QTest::addColumn<int>("budget");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<int>("flushAt");
        QTest::addColumn<bool>("all");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("one client") << 60 << QStringList{"0 A x", "10 A x", "20 A x"} << 100 << true
                                    << QStringList{"first A x", "posd A from x: 2 more within 60 s"};
        QTest::newRow("two clients") << 60 << QStringList{"0 A x", "1 A y", "2 A x"} << 100 << true
                                     << QStringList{"first A x", "first A y", "posd A from x: 1 more within 60 s"};
        QTest::newRow("two causes") << 60 << QStringList{"0 A x", "1 B x", "2 B x", "3 B x"} << 100 << true
                                    << QStringList{"first A x", "first B x", "posd B from x: 2 more within 60 s"};
        QTest::newRow("next minute") << 60 << QStringList{"0 A x", "10 A x", "60000 A x"} << 60001 << true
                                     << QStringList{"first A x", "posd A from x: 1 more within 60 s", "first A x"};
        QTest::newRow("minute over, quiet") << 60 << QStringList{"0 A x", "10 A x"} << 60000 << false
                                            << QStringList{"first A x", "posd A from x: 1 more within 60 s"};
        QTest::newRow("minute not over") << 60 << QStringList{"0 A x", "10 A x"} << 59999 << false
                                         << QStringList{"first A x"};
        QTest::newRow("budget") << 2 << QStringList{"0 A x", "1 B x", "2 C x", "3 D y", "4 C x", "5 A x"} << 100 << true
                                << QStringList{"first A x", "first B x", "posd A from x: 1 more within 60 s",
                                               "posd: 3 more refusals within 60 s not logged one by one (at most 2 lines)"};
        QTest::newRow("placeholder in the cause") << 60 << QStringList{"0 %3 %1", "1 %3 %1"} << 100 << true
                                                  << QStringList{"first %3 %1", "posd %3 from %1: 1 more within 60 s"};
        QTest::newRow("budget renewed") << 1 << QStringList{"0 A x", "1 B x", "60000 B x"} << 60001 << true
                                        << QStringList{"first A x",
                                                       "posd: 1 more refusals within 60 s not logged one by one (at most 1 lines)",
                                                       "first B x"};
    }
    void refusalSummaries()
    {
        QFETCH(int, budget);
        QFETCH(QStringList, events);
        QFETCH(int, flushAt);
        QFETCH(bool, all);
        QFETCH(QStringList, lines);
        QStringList written;
        ravelo::posd::RefusalLog log([&](const QString &line) { written << line; }, 60000, budget);
        for (const QString &e : events) {
            const QStringList p = e.split(QLatin1Char(' '));
            log.refused(p.at(1), p.at(2), QStringLiteral("first ") + p.at(1) + QLatin1Char(' ') + p.at(2), p.at(0).toLongLong());
        }
        log.flush(flushAt, all);
        QCOMPARE(written, lines);
    }

    // Rows of POS_Request first used more than a day ago are purged by the
    // service (at its start, then hourly); younger ones stay.
    void purgeOldKeys_data() { test::addDbRows(); }
    void purgeOldKeys()
    {
        QFETCH(TestDb, db);
        DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        QVERIFY_SQL(QVERIFY(test::pos::fillFixture()));
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const qint64 hour = 3600 * 1000;
        struct Row
        {
            const char *key;
            qint64 age;
            bool answered;
        };
        const Row rows[] = {{"two days", 48 * hour, true},
                            {"a day and a millisecond", 24 * hour + 1, true},
                            {"claim of a day and an hour", 25 * hour, false},
                            {"a day less a minute", 24 * hour - 60000, true},
                            {"an hour", hour, true}};
        for (const Row &r : rows) {
            QVERIFY_SQL(gCn->Execute(
                QStringLiteral("insert into POS_Request (StoreID, POSID, IdemKey, OPDay, Operation, RequestHash, ClaimedAt, "
                               "HttpStatus, Answer) values ('DF1', 'P01', %1, '2024/05/01', 'recover', 'h', %2, %3, %4)")
                    .arg(QuotText(QString::fromLatin1(r.key)))
                    .arg(now - r.age)
                    .arg(r.answered ? QStringLiteral("200") : QStringLiteral("null"),
                         r.answered ? QStringLiteral("'{}'") : QStringLiteral("null"))));
        }
        test::InstallTree tree;
        PosdProcess posd(tree, {"--connection", fx.cnStr()});
        QVERIFY2(posd.start(), qPrintable(posd.said()));
        QTRY_COMPARE_WITH_TIMEOUT(count("select count(*) from POS_Request"), 2, 30000);
        QCOMPARE(count("select count(*) from POS_Request where IdemKey in ('a day less a minute', 'an hour')"), 2);
        QCOMPARE(posd.stop(), 0);
        QFile log(tree.path(QStringLiteral("LOG/ravelo-posd.LOG")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains("ravelo-posd: 3 requests older than a day purged from POS_Request"));
    }
};

RAVELO_TEST(TestPosdServer)
#include "tst_posd_server.moc"
