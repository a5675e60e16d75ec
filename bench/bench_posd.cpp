// The ticket service under load on PostgreSQL: C concurrent clients each
// redeem N sold tickets through ravelo-posd (HTTP, keep-alive, an
// idempotency key per request), against the limit of the same statements run
// directly through libpq by C threads in the same run (till lookup,
// idempotency claim, ticket read, redemption, answer write), and against
// ravelo-pos processes (one per operation, C at a time).
//
//   bench_posd [clients=16] [ops per client=1000] [ravelo-pos runs per client=10]
//
// "idle" measures the tills beside connections that send nothing: C clients
// redeem N tickets each through the service without, then with, I idle
// connections open (the service closes them after its idle time-out; they
// are opened again at once), in R interleaved rounds:
//
//   bench_posd idle [idle connections=1000] [rounds=6] [clients=16] [ops per client=500]
//
// "wrk" holds the service against the best raw redemption: wrk (Debian's
// HTTP load tool) posts redemptions over C connections for S seconds, a
// fresh key and an unredeemed ticket each, against C libpq threads running
// the one prepared update with RETURNING (and its log line) for as long, in
// R interleaved rounds; throughput and latency from wrk's own figures:
//
//   bench_posd wrk [rounds=5] [seconds=10] [clients=16]
//
// The server comes from RAVELO_BENCH_PG, else RAVELO_TEST_PG (a connection
// string to a server database such as "postgres"); a database is created for
// the run and dropped after it.
#include "app/errors.h"
#include "bench/best_raw.h"
#include "app/globals.h"
#include "app/settings.h"
#include "db/Connection.h"
#include "db/Recordset.h"
#include "db/basADODB.h"
#include "db/cnstring.h"
#include "db/literals.h"
#include "db/schema.h"
#include "tools/admin/AdminCommands.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <httplib.h>
#include <libpq-fe.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using namespace ravelo;
using namespace ravelo::bench;

namespace {

// The business date of every operation: today, as a till's dates allow.
QString opDay()
{
    return QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd"));
}

const QString kToken = QStringLiteral("b3c1f0e2d4a5968778695a4b3c2d1e0f00112233445566778899aabbccddeeff");

struct Result
{
    QString name;
    int ops = 0;
    int failed = 0;
    double seconds = 0;
    double medianMs = 0;
    double p99Ms = 0;
    double perSecond() const { return seconds > 0 ? ops / seconds : 0; }
};

// Runs op(client, i) for i < perClient on `clients` threads at once; each
// operation timed on its own.
Result run(const QString &name, int clients, int perClient, const std::function<void(int)> &setUp,
           const std::function<bool(int, int)> &op)
{
    std::vector<std::vector<double>> latencies(clients);
    std::atomic<int> failed{0};
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            setUp(c);
            ++ready;
            while (!go.load())
                std::this_thread::yield();
            latencies[c].reserve(perClient);
            for (int i = 0; i < perClient; ++i) {
                QElapsedTimer t;
                t.start();
                if (!op(c, i))
                    ++failed;
                latencies[c].push_back(t.nsecsElapsed() / 1e6);
            }
        });
    }
    while (ready.load() < clients)
        std::this_thread::yield();
    QElapsedTimer wall;
    wall.start();
    go = true;
    for (auto &t : threads)
        t.join();
    Result r;
    r.name = name;
    r.seconds = wall.nsecsElapsed() / 1e9;
    std::vector<double> all;
    for (const auto &l : latencies)
        all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    r.ops = static_cast<int>(all.size());
    r.failed = failed;
    if (!all.empty()) {
        r.medianMs = all[all.size() / 2];
        r.p99Ms = all[std::min(all.size() - 1, static_cast<size_t>(all.size() * 0.99))];
    }
    return r;
}

void print(const Result &r)
{
    std::printf("%-34s %7d ops %4d failed %9.1f ops/s  median %7.2f ms  p99 %7.2f ms\n", qPrintable(r.name), r.ops,
                r.failed, r.perSecond(), r.medianMs, r.p99Ms);
}

QString ticketNo(int client, int i)
{
    return QStringLiteral("1320%1%2").arg(client, 3, 10, QLatin1Char('0')).arg(i, 5, 10, QLatin1Char('0'));
}

QString withDatabase(const QString &cnStr, const QString &db)
{
    QString s = cnStr;
    s.replace(QRegularExpression(QStringLiteral("Database=[^;]*"), QRegularExpression::CaseInsensitiveOption),
              QStringLiteral("Database=") + db);
    return s;
}

QByteArray conninfo(const QString &cnStr)
{
    const QList<CnItem> items = ParseConnectionString(cnStr);
    auto value = [&](std::initializer_list<const char *> keys) {
        QString v = CnValue(items, keys);
        v.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\''), QLatin1String("\\'"));
        return QLatin1Char('\'') + v + QLatin1Char('\'');
    };
    return (QStringLiteral("host=") + value({"Host", "Server"}) + QStringLiteral(" port=") + value({"Port"})
            + QStringLiteral(" dbname=") + value({"Database"}) + QStringLiteral(" user=") + value({"User ID", "UID"})
            + QStringLiteral(" password=") + value({"Password", "PWD"}))
        .toUtf8();
}

// The tickets unredeemed again, the answers kept (each of wrk's rounds has
// keys of its own).
void resetKeepingAnswers()
{
    gCn->Execute(QStringLiteral("UPDATE Tickets SET UseDate = NULL, UUserID = '', UStoreID = '', UCheckNo = '', "
                                "UOrderPID = '', UPOSID = '' WHERE UseDate IS NOT NULL"));
    gCn->Execute(QStringLiteral("VACUUM ANALYZE Tickets"));
    gCn->Execute(QStringLiteral("VACUUM ANALYZE POS_Request"));
}

void resetTickets()
{
    gCn->Execute(QStringLiteral("DELETE FROM POS_Request"));
    resetKeepingAnswers();
}

// The answers a service holds in the middle of a day, for wrk's rounds: a
// table cleared and analysed as empty would make the server plan the key's
// lookup as a scan of a table it believes empty, for as long as the
// service's prepared statement lives, where a running chain has a day of
// answers and statistics that say so.
void seedDayOfAnswers(int rows)
{
    gCn->Execute(QStringLiteral("DELETE FROM POS_Request"));
    gCn->Execute(QStringLiteral("INSERT INTO POS_Request (StoreID, POSID, IdemKey, OPDay, Operation, RequestHash, ClaimedAt, "
                                "HttpStatus, Answer, FileDate, UpdDate) SELECT 'DF1', 'P' || lpad(mod(i, 16)::text, 2, '0'), "
                                "'D-' || i, '%1', 'recover', md5(i::text) || md5(i::text), %2, 200, repeat('x', 600), "
                                "now(), now() FROM generate_series(1, %3) AS i")
                     .arg(opDay())
                     .arg(QDateTime::currentMSecsSinceEpoch() - 3600000)
                     .arg(rows));
}

int redeemed()
{
    return gCn->OpenRecordset(QStringLiteral("SELECT COUNT(*) FROM Tickets WHERE UseDate IS NOT NULL"))->Value(0).toInt();
}

// What the service runs for one redemption with an idempotency key, as
// literal statements on one libpq connection.
bool libpqRedeem(PGconn *pg, int client, int i)
{
    auto exec = [pg](const QString &sql, ExecStatusType want) {
        PGresult *res = PQexec(pg, sql.toUtf8().constData());
        const bool ok = PQresultStatus(res) == want;
        std::string value = ok && want == PGRES_TUPLES_OK && PQntuples(res) > 0 ? PQgetvalue(res, 0, 0) : "";
        const std::string changed = PQcmdTuples(res);
        PQclear(res);
        return std::make_pair(ok, want == PGRES_TUPLES_OK ? value : changed);
    };
    const QString tk = ticketNo(client, i);
    const QString key = QStringLiteral("L%1-%2").arg(client).arg(i);
    const QString now = QString::number(QDateTime::currentMSecsSinceEpoch());
    const QString where = QStringLiteral(" WHERE StoreID = 'DF1' AND POSID = 'P01' AND IdemKey = ") + QuotText(key)
                          + QStringLiteral(" AND OPDay = '") + opDay() + QStringLiteral("'");
    if (exec(QStringLiteral("SELECT StoreID, POSID, RevokeDate FROM POS_Till WHERE TokenHash = ")
                 + QuotText(admin::TillTokenHash(kToken)),
             PGRES_TUPLES_OK)
            .second
        != "DF1")
        return false;
    if (exec(QStringLiteral("INSERT INTO POS_Request (StoreID, POSID, IdemKey, OPDay, Operation, RequestHash, ClaimedAt, "
                            "FileDate) VALUES ('DF1', 'P01', ")
                 + QuotText(key) + QStringLiteral(", '") + opDay() + QStringLiteral("', 'recover', '")
                 + QString(64, QLatin1Char('0')) + QStringLiteral("', ") + now + QStringLiteral(", now()) ON CONFLICT DO NOTHING"),
             PGRES_COMMAND_OK)
            .second
        != "1")
        return false;
    const auto rno = exec(QStringLiteral("Select * from tickets where tkno = ") + QuotText(tk), PGRES_TUPLES_OK);
    if (!rno.first || rno.second.empty())
        return false;
    if (exec(QStringLiteral("Update tickets  set UseDate = '") + opDay() + QStringLiteral("'   , UUserID =  'bench'   , UStoreID = 'DF1'   , "
                            "UCheckNo = 'O1'   , UOrderPID = 'O1'   , UPOSID = 'P01'   , UpdDate = now() where rno = ")
                 + QString::fromStdString(rno.second) + QStringLiteral(" and UseDate is null"),
             PGRES_COMMAND_OK)
            .second
        != "1")
        return false;
    return exec(QStringLiteral("UPDATE POS_Request SET HttpStatus = 200, Answer = ")
                    + QuotText(QStringLiteral("{\"ExitStatus\":0,\"Operation\":\"recover\",\"Result\":0,\"ReturnCode\":\"0000\","
                                              "\"TKNo\":\"%1\"}").arg(tk))
                    + QStringLiteral(", UpdDate = now()") + where + QStringLiteral(" AND ClaimedAt = ") + now,
                PGRES_COMMAND_OK)
               .second
           == "1";
}

// ravelo-posd and ravelo-pos copied into an installation tree of their own
// (its logs on); the service started there with one worker thread per
// client. Its port, or 0 with what it said.
int startService(QProcess &service, const QTemporaryDir &tree, const QString &cnStr, int clients)
{
    const QString binDir = QCoreApplication::applicationDirPath() + QStringLiteral("/../tools");
    QDir(tree.path()).mkpath(QStringLiteral("bin"));
    QDir(tree.path()).mkpath(QStringLiteral("LOG"));
    const QString posd = tree.filePath(QStringLiteral("bin/ravelo-posd"));
    QFile::copy(binDir + QStringLiteral("/posd/ravelo-posd"), posd);
    QFile::copy(binDir + QStringLiteral("/pos/ravelo-pos"), tree.filePath(QStringLiteral("bin/ravelo-pos")));
    // RAVELO_BENCH_POSD_ARGS: more options of the service ("--log-requests", "--threads 8").
    const QStringList extra = qEnvironmentVariable("RAVELO_BENCH_POSD_ARGS").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QStringList args{"--connection", cnStr, "--port", "0"};
    if (!extra.contains(QStringLiteral("--threads")))
        args << "--threads" << QString::number(clients);
    // RAVELO_BENCH_POSD_WRAP: a program the service runs under ("valgrind --tool=callgrind").
    const QStringList wrap = qEnvironmentVariable("RAVELO_BENCH_POSD_WRAP").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (wrap.isEmpty())
        service.start(posd, args + extra);
    else
        service.start(wrap.first(), wrap.mid(1) + QStringList{posd} + args + extra);
    QString said;
    const QRegularExpression serves(QStringLiteral("serves http://127\\.0\\.0\\.1:(\\d+) "));
    for (int n = 0; n < 1200 && !serves.match(said).hasMatch() && service.state() != QProcess::NotRunning; ++n) {
        service.waitForReadyRead(100);
        said += QString::fromUtf8(service.readAllStandardError());
    }
    const int port = serves.match(said).captured(1).toInt();
    if (port <= 0)
        std::fprintf(stderr, "ravelo-posd did not start: %s\n", qPrintable(said));
    return port;
}

// A till's connection: keep-alive, no Nagle delay.
std::unique_ptr<httplib::Client> tillClient(int port)
{
    auto http = std::make_unique<httplib::Client>("127.0.0.1", port);
    http->set_keep_alive(true);
    http->set_tcp_nodelay(true);
    http->set_read_timeout(60, 0);
    return http;
}

// The till's redemption i of client c, its key made with prefix.
bool redeemOverHttp(httplib::Client &http, const QString &prefix, int c, int i)
{
    const httplib::Headers h{{"Authorization", "Bearer " + kToken.toStdString()},
                             {"Idempotency-Key", QStringLiteral("%1%2-%3").arg(prefix).arg(c).arg(i).toStdString()}};
    const std::string body = QStringLiteral("{\"ticket\":\"%1\",\"order\":\"O1\",\"opdate\":\"%2\"}")
                                 .arg(ticketNo(c, i), opDay())
                                 .toStdString();
    auto res = http.Post("/v1/recover", h, body, "application/json");
    return res && res->status == 200;
}

// Connections that send nothing, held open: one that the service closes
// (its idle time-out) is opened again at once.
class IdleConnections
{
public:
    IdleConnections(int port, int n) : m_port(port)
    {
        for (int i = 0; i < n; ++i)
            m_fds.push_back(pollfd{connectOne(), POLLIN, 0});
        m_thread = std::thread([this] { keep(); });
    }
    ~IdleConnections()
    {
        m_stop = true;
        m_thread.join();
        for (const pollfd &p : m_fds) {
            if (p.fd >= 0)
                ::close(p.fd);
        }
    }
    int open() const { return m_open; }
    long reopened() const { return m_reopened; }

private:
    int connectOne()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(m_port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0)
            return fd;
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    void keep()
    {
        while (!m_stop) {
            ::poll(m_fds.data(), m_fds.size(), 100);
            int open = 0;
            for (pollfd &p : m_fds) {
                char byte;
                if (p.fd >= 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) && ::recv(p.fd, &byte, 1, MSG_DONTWAIT) <= 0) {
                    ::close(p.fd);
                    p.fd = -1;
                }
                if (p.fd < 0 && (p.fd = connectOne()) >= 0)
                    ++m_reopened;
                p.revents = 0;
                open += p.fd >= 0;
            }
            m_open = open;
        }
    }

    const int m_port;
    std::vector<pollfd> m_fds;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_open{0};
    std::atomic<long> m_reopened{0};
};

// The soft limit of open files raised to what the idle connections, the
// tills and the rest need; false when the hard limit is lower.
bool enoughFiles(rlim_t need)
{
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0)
        return false;
    if (rl.rlim_cur >= need)
        return true;
    rl.rlim_cur = std::min(need, rl.rlim_max);
    return setrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur >= need;
}

QString minMedianMax(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return QStringLiteral("min %1x  median %2x  max %3x")
        .arg(v.front(), 0, 'f', 2)
        .arg(v[v.size() / 2], 0, 'f', 2)
        .arg(v.back(), 0, 'f', 2);
}

// The tills without and with idle connections, interleaved: the ratios of
// their 99th percentile and median latency and of their throughput.
int idleBench(const QString &cnStr, int idle, int rounds, int clients, int perClient)
{
    const rlim_t need = rlim_t(idle) + rlim_t(clients) * 2 + 256;
    if (!enoughFiles(need)) {
        std::fprintf(stderr, "bench_posd idle needs %lu open files: run \"ulimit -n %lu\" first (as root, or raise the "
                             "hard limit)\n",
                     static_cast<unsigned long>(need), static_cast<unsigned long>(need));
        return 2;
    }
    QTemporaryDir tree;
    QProcess service;
    const int port = startService(service, tree, cnStr, clients);
    if (port <= 0)
        return 1;
    std::printf("%d clients x %d redemptions, without and with %d idle connections, %d rounds\n", clients, perClient, idle,
                rounds);
    std::vector<double> p99s, medians, throughputs;
    for (int round = 1; round <= rounds; ++round) {
        Result side[2];
        long reopened = 0;
        int openAtEnd = 0;
        for (int withIdle = 0; withIdle < 2; ++withIdle) {
            resetTickets();
            std::unique_ptr<IdleConnections> held;
            if (withIdle) {
                held = std::make_unique<IdleConnections>(port, idle);
                // Let the service take them all before the tills start.
                QThread::msleep(500);
            }
            std::vector<std::unique_ptr<httplib::Client>> http(clients);
            const QString prefix = QStringLiteral("I%1%2-").arg(round).arg(withIdle ? 'B' : 'A');
            side[withIdle] = run(
                withIdle ? QStringLiteral("with %1 idle").arg(idle) : QStringLiteral("without"), clients, perClient,
                [&](int c) { http[c] = tillClient(port); }, [&](int c, int i) { return redeemOverHttp(*http[c], prefix, c, i); });
            if (held) {
                openAtEnd = held->open();
                reopened = held->reopened();
            }
        }
        std::printf("round %d: ", round);
        print(side[0]);
        std::printf("         ");
        print(side[1]);
        std::printf("         idle connections open at the end %d, opened again after the service closed them %ld\n",
                    openAtEnd, reopened);
        p99s.push_back(side[1].p99Ms / side[0].p99Ms);
        medians.push_back(side[1].medianMs / side[0].medianMs);
        throughputs.push_back(side[1].perSecond() / side[0].perSecond());
    }
    service.terminate();
    service.waitForFinished(30000);
    std::printf("\nwith / without %d idle connections, %d rounds:\n", idle, rounds);
    std::printf("p99 latency  %s  (goal <= 1.2)\n", qPrintable(minMedianMax(p99s)));
    std::printf("median       %s\n", qPrintable(minMedianMax(medians)));
    std::printf("throughput   %s\n", qPrintable(minMedianMax(throughputs)));
    return 0;
}

// The best raw redemption on `clients` libpq threads for `seconds`: each
// thread redeems its own tickets in turn by the one prepared update.
Result rawFor(const QByteArray &info, const QString &logPath, int clients, int pool, double seconds)
{
    std::vector<std::vector<double>> latencies(clients);
    std::atomic<int> failed{0}, ready{0};
    std::atomic<bool> go{false};
    const QByteArray sql = bestRecoverSql(true);
    const QByteArray day = opDay().toUtf8();
    const QByteArray opDate = day + " 00:00:00";
    std::vector<std::thread> threads;
    QElapsedTimer wall;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            PGconn *pg = PQconnectdb(info.constData());
            PQclear(PQprepare(pg, "best", sql.constData(), 9, nullptr));
            ++ready;
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < pool && wall.nsecsElapsed() < qint64(seconds * 1e9); ++i) {
                QElapsedTimer t;
                t.start();
                const QByteArray tk = ticketNo(c, i).toUtf8();
                const char *v[] = {opDate.constData(), "bench", "DF1", "O1", "O1", "P01", tk.constData(), "1",
                                   day.constData()};
                PGresult *r = PQexecPrepared(pg, "best", 9, v, nullptr, nullptr, 0);
                for (int f = 0; f < PQnfields(r); ++f)
                    PQgetvalue(r, 0, f);
                if (PQresultStatus(r) != PGRES_TUPLES_OK || PQntuples(r) != 1)
                    ++failed;
                PQclear(r);
                rawLogLine(logPath, QStringLiteral("回收-") + QString::fromUtf8(tk));
                latencies[c].push_back(t.nsecsElapsed() / 1e6);
            }
            PQfinish(pg);
        });
    }
    while (ready.load() < clients)
        std::this_thread::yield();
    wall.start();
    go = true;
    for (auto &t : threads)
        t.join();
    Result r;
    r.name = QStringLiteral("best raw, libpq threads");
    r.seconds = wall.nsecsElapsed() / 1e9;
    std::vector<double> all;
    for (const auto &l : latencies)
        all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    r.ops = int(all.size());
    r.failed = failed;
    if (!all.empty()) {
        r.medianMs = all[all.size() / 2];
        r.p99Ms = all[std::min(all.size() - 1, size_t(all.size() * 0.99))];
    }
    return r;
}

// wrk's script: a fresh key and the next unredeemed ticket per request, the
// tickets of connection slots split between wrk's threads; the answers that
// are not 200 counted, and one line of figures at the end.
QString wrkScript(int slotsPerThread, const QString &keyPrefix)
{
    return QStringLiteral(R"(local threads = {}
function setup(thread)
  thread:set("id", #threads)
  table.insert(threads, thread)
end
function init(args)
  n = 0
  bad = 0
end
function request()
  local slot = id * @SLOTS@ + n % @SLOTS@
  local i = math.floor(n / @SLOTS@)
  n = n + 1
  local body = string.format('{"ticket":"1320%03d%05d","order":"O1","opdate":"@DAY@"}', slot, i)
  return wrk.format("POST", "/v1/recover", {
    ["Authorization"] = "Bearer @TOKEN@",
    ["Content-Type"] = "application/json",
    ["Idempotency-Key"] = string.format("@KEY@%d-%d", id, n)
  }, body)
end
function response(status, headers, body)
  if status ~= 200 then
    -- The first refusal of each thread said, so that a run on wrong data shows why.
    if bad == 0 then io.stderr:write(string.format("%d %s\n", status, body)) end
    bad = bad + 1
  end
end
function done(summary, latency, requests)
  local bads = 0
  for _, t in ipairs(threads) do bads = bads + t:get("bad") end
  io.write(string.format("RESULT %d %d %d %d %d %d\n", summary.requests, summary.duration,
    latency:percentile(50), latency:percentile(99), bads,
    summary.errors.connect + summary.errors.read + summary.errors.write + summary.errors.timeout))
end
)")
        .replace(QStringLiteral("@SLOTS@"), QString::number(slotsPerThread))
        .replace(QStringLiteral("@TOKEN@"), kToken)
        .replace(QStringLiteral("@KEY@"), keyPrefix)
        .replace(QStringLiteral("@DAY@"), opDay());
}

// One wrk run against the service; its figures, or ops 0 with what it said.
Result wrkFor(int port, int clients, int threads, double seconds, const QString &keyPrefix)
{
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("redeem.lua"));
    QFile f(script);
    f.open(QIODevice::WriteOnly);
    f.write(wrkScript(clients / threads, keyPrefix).toUtf8());
    f.close();
    QProcess wrk;
    wrk.start(QStringLiteral("wrk"), {QStringLiteral("-t%1").arg(threads), QStringLiteral("-c%1").arg(clients),
                                      QStringLiteral("-d%1s").arg(seconds), QStringLiteral("--timeout"),
                                      QStringLiteral("10s"), QStringLiteral("-s"), script,
                                      QStringLiteral("http://127.0.0.1:%1").arg(port)});
    Result r;
    r.name = QStringLiteral("ravelo-posd, wrk");
    if (!wrk.waitForFinished(int(seconds * 1000) + 60000)) {
        std::fprintf(stderr, "wrk did not finish\n");
        return r;
    }
    const QString out = QString::fromUtf8(wrk.readAllStandardOutput());
    const QRegularExpressionMatch m
        = QRegularExpression(QStringLiteral("RESULT (\\d+) (\\d+) (\\d+) (\\d+) (\\d+) (\\d+)")).match(out);
    if (!m.hasMatch()) {
        std::fprintf(stderr, "wrk said: %s%s\n", qPrintable(out), wrk.readAllStandardError().constData());
        return r;
    }
    const QByteArray refusals = wrk.readAllStandardError();
    if (!refusals.isEmpty())
        std::fprintf(stderr, "wrk: not 200: %s", refusals.left(2000).constData());
    r.ops = m.captured(1).toInt();
    r.seconds = m.captured(2).toDouble() / 1e6;
    r.medianMs = m.captured(3).toDouble() / 1000;
    r.p99Ms = m.captured(4).toDouble() / 1000;
    r.failed = m.captured(5).toInt() + m.captured(6).toInt();
    return r;
}

// The service by wrk against the best raw redemption, interleaved rounds.
int wrkBench(const QString &cnStr, int rounds, double seconds, int clients, int pool)
{
    if (QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("command -v wrk >/dev/null")})
        != 0) {
        std::fprintf(stderr, "bench_posd wrk needs wrk (Debian package wrk)\n");
        return 2;
    }
    QTemporaryDir tree;
    QProcess service;
    const int port = startService(service, tree, cnStr, clients);
    if (port <= 0)
        return 1;
    const QString rawLog = tree.filePath(QStringLiteral("LOG/raw.log"));
    const QByteArray info = conninfo(cnStr);
    std::printf("%d connections for %g s each side, %d rounds (%d sold tickets)\n", clients, seconds, rounds,
                clients * pool);
    std::vector<double> throughput, p99, p50;
    seedDayOfAnswers(50000);
    for (int round = 1; round <= rounds; ++round) {
        resetKeepingAnswers();
        const Result raw = rawFor(info, rawLog, clients, pool, seconds);
        resetKeepingAnswers();
        const Result svc = wrkFor(port, clients, 2, seconds, QStringLiteral("W%1-").arg(round));
        std::printf("round %d: ", round);
        print(raw);
        std::printf("         ");
        print(svc);
        if (raw.ops > 0 && svc.ops > 0) {
            throughput.push_back(svc.perSecond() / raw.perSecond());
            p99.push_back(svc.p99Ms / raw.p99Ms);
            p50.push_back(svc.medianMs / raw.medianMs);
        }
    }
    service.terminate();
    service.waitForFinished(30000);
    if (throughput.empty())
        return 1;
    std::printf("\nravelo-posd by wrk / best raw by libpq threads, %d rounds:\n", int(throughput.size()));
    std::printf("throughput   %s  (goal >= 0.5)\n", qPrintable(minMedianMax(throughput)));
    std::printf("p99 latency  %s  (goal <= 2)\n", qPrintable(minMedianMax(p99)));
    std::printf("median       %s\n", qPrintable(minMedianMax(p50)));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool idleMode = !args.isEmpty() && args.first() == QLatin1String("idle");
    const bool wrkMode = !args.isEmpty() && args.first() == QLatin1String("wrk");
    if (idleMode || wrkMode)
        args.removeFirst();
    auto arg = [&args](int i, int fallback) { return args.size() > i ? args.at(i).toInt() : fallback; };
    const int idle = idleMode ? arg(0, 1000) : 0;
    const int rounds = idleMode ? arg(1, 6) : wrkMode ? arg(0, 5) : 0;
    const double seconds = wrkMode ? arg(1, 10) : 0;
    const int clients = idleMode ? arg(2, 16) : wrkMode ? arg(2, 16) : arg(0, 16);
    // wrk's run needs a ticket per request for as long as it runs.
    const int perClient = idleMode ? arg(3, 500) : wrkMode ? 60000 : arg(1, 1000);
    const int posRuns = idleMode ? 0 : arg(2, 10);
    const QString server = qEnvironmentVariable("RAVELO_BENCH_PG", qEnvironmentVariable("RAVELO_TEST_PG"));
    if (server.isEmpty() || clients < 1 || perClient < 1 || perClient > 99999 || clients > 999
        || (idleMode && (idle < 1 || rounds < 1)) || (wrkMode && (rounds < 1 || seconds < 1 || clients % 2))) {
        std::fprintf(stderr, "usage: RAVELO_BENCH_PG=\"Provider=PostgreSQL;Host=...;Database=postgres;...\" "
                             "bench_posd [clients] [ops per client] [ravelo-pos runs per client]\n"
                             "       bench_posd idle [idle connections] [rounds] [clients] [ops per client]\n"
                             "       bench_posd wrk [rounds] [seconds] [clients, even]\n");
        return 2;
    }
    const QString dbName = QStringLiteral("ravelo_bench_posd_%1").arg(QCoreApplication::applicationPid());
    const QString cnStr = withDatabase(server, dbName);
    auto serverCn = std::make_shared<Connection>();
    try {
        serverCn->Open(server);
        serverCn->Execute(QStringLiteral("CREATE DATABASE ") + dbName);
        gCn = std::make_shared<Connection>();
        gCn->Open(cnStr);
        SetDBType(gCn);
        ApplySchema(*gCn);
        gCn->Execute(QStringLiteral("INSERT INTO Tickets (RecvNo, IssNo, GroupID, TKNo, TKType, TKPrice, SaleDate, FileDate) "
                                    "SELECT 'R1', 'S1', '', '1320' || lpad(c::text, 3, '0') || lpad(i::text, 5, '0'), "
                                    "'TSD1', 100, '2024-04-01', now() FROM generate_series(0, %1) c, "
                                    "generate_series(0, %2) i")
                         .arg(clients - 1)
                         .arg(perClient - 1));
        gCn->Execute(QStringLiteral("INSERT INTO POS_Till (StoreID, POSID, TokenHash) VALUES ('DF1', 'P01', ")
                     + QuotText(admin::TillTokenHash(kToken)) + QLatin1Char(')'));
        resetTickets();
    } catch (const RvError &e) {
        std::fprintf(stderr, "set-up failed: %s\n", qPrintable(e.description()));
        return 1;
    }
    auto dropDatabase = [&] {
        gCn.reset();
        try {
            serverCn->Execute(QStringLiteral("DROP DATABASE ") + dbName + QStringLiteral(" WITH (FORCE)"));
        } catch (const RvError &e) {
            std::fprintf(stderr, "could not drop %s: %s\n", qPrintable(dbName), qPrintable(e.description()));
        }
    };
    if (wrkMode) {
        const int rc = wrkBench(cnStr, rounds, seconds, clients, perClient);
        dropDatabase();
        return rc;
    }
    if (idleMode) {
        const int rc = idleBench(cnStr, idle, rounds, clients, perClient);
        dropDatabase();
        return rc;
    }
    std::printf("%d clients x %d redemptions on PostgreSQL (%d sold tickets)\n", clients, perClient, clients * perClient);

    // 1. The limit: the same statements straight through libpq.
    std::vector<PGconn *> pgs(clients, nullptr);
    const QByteArray info = conninfo(cnStr);
    const Result limit = run(
        QStringLiteral("libpq, same statements"), clients, perClient,
        [&](int c) { pgs[c] = PQconnectdb(info.constData()); },
        [&](int c, int i) { return PQstatus(pgs[c]) == CONNECTION_OK && libpqRedeem(pgs[c], c, i); });
    for (PGconn *pg : pgs)
        PQfinish(pg);
    print(limit);
    const int limitDone = redeemed();
    resetTickets();

    // 2. The service, from an installation tree of its own (its logs on).
    QTemporaryDir tree;
    QProcess service;
    const int port = startService(service, tree, cnStr, clients);
    if (port <= 0) {
        dropDatabase();
        return 1;
    }
    const QString pos = tree.filePath(QStringLiteral("bin/ravelo-pos"));
    std::vector<std::unique_ptr<httplib::Client>> http(clients);
    const Result svc = run(
        QStringLiteral("ravelo-posd over HTTP"), clients, perClient, [&](int c) { http[c] = tillClient(port); },
        [&](int c, int i) { return redeemOverHttp(*http[c], QStringLiteral("S"), c, i); });
    http.clear();
    service.terminate();
    service.waitForFinished(30000);
    print(svc);
    const int svcDone = redeemed();
    resetTickets();

    // 3. A ravelo-pos process per operation.
    const Result procs = run(
        QStringLiteral("ravelo-pos processes"), clients, posRuns, [](int) {},
        [&](int c, int i) {
            QProcess p;
            p.start(pos, {"recover", ticketNo(c, i), "--order", "O1", "--pos", "P01", "--store", "DF1", "--opdate",
                          opDay(), "--connection", cnStr});
            return p.waitForFinished(60000) && p.exitCode() == 0;
        });
    print(procs);

    std::printf("\nredeemed: libpq %d, service %d of %d\n", limitDone, svcDone, clients * perClient);
    std::printf("service / libpq throughput  %.2fx (goal >= 0.5)\n", svc.perSecond() / limit.perSecond());
    std::printf("service / libpq p99 latency %.2fx (goal <= 3)\n", svc.p99Ms / limit.p99Ms);
    std::printf("service / ravelo-pos throughput %.1fx (goal >= 10)\n", svc.perSecond() / procs.perSecond());

    dropDatabase();
    return 0;
}
