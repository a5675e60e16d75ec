// The ticket service under load on PostgreSQL: C concurrent clients each
// redeem N sold tickets through ravelo-posd (HTTP, keep-alive, an
// idempotency key per request), against the limit of the same statements run
// directly through libpq by C threads in the same run (till lookup,
// idempotency claim, ticket read, redemption, answer write), and against
// ravelo-pos processes (one per operation, C at a time).
//
//   bench_posd [clients=16] [ops per client=1000] [ravelo-pos runs per client=10]
//
// The server comes from RAVELO_BENCH_PG, else RAVELO_TEST_PG (a connection
// string to a server database such as "postgres"); a database is created for
// the run and dropped after it.
#include "app/errors.h"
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

#include <httplib.h>
#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using namespace ravelo;

namespace {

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

void resetTickets()
{
    gCn->Execute(QStringLiteral("UPDATE Tickets SET UseDate = NULL, UUserID = '', UStoreID = '', UCheckNo = '', "
                                "UOrderPID = '', UPOSID = ''"));
    gCn->Execute(QStringLiteral("DELETE FROM POS_Request"));
    gCn->Execute(QStringLiteral("VACUUM ANALYZE Tickets"));
    gCn->Execute(QStringLiteral("VACUUM ANALYZE POS_Request"));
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
                          + QStringLiteral(" AND OPDay = '2024/05/01'");
    if (exec(QStringLiteral("SELECT StoreID, POSID, RevokeDate FROM POS_Till WHERE TokenHash = ")
                 + QuotText(admin::TillTokenHash(kToken)),
             PGRES_TUPLES_OK)
            .second
        != "DF1")
        return false;
    if (exec(QStringLiteral("INSERT INTO POS_Request (StoreID, POSID, IdemKey, OPDay, Operation, RequestHash, ClaimedAt, "
                            "FileDate) VALUES ('DF1', 'P01', ")
                 + QuotText(key) + QStringLiteral(", '2024/05/01', 'recover', '")
                 + QString(64, QLatin1Char('0')) + QStringLiteral("', ") + now + QStringLiteral(", now()) ON CONFLICT DO NOTHING"),
             PGRES_COMMAND_OK)
            .second
        != "1")
        return false;
    const auto rno = exec(QStringLiteral("Select * from tickets where tkno = ") + QuotText(tk), PGRES_TUPLES_OK);
    if (!rno.first || rno.second.empty())
        return false;
    if (exec(QStringLiteral("Update tickets  set UseDate = '2024/05/01'   , UUserID =  'bench'   , UStoreID = 'DF1'   , "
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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int clients = args.size() > 1 ? args.at(1).toInt() : 16;
    const int perClient = args.size() > 2 ? args.at(2).toInt() : 1000;
    const int posRuns = args.size() > 3 ? args.at(3).toInt() : 10;
    const QString server = qEnvironmentVariable("RAVELO_BENCH_PG", qEnvironmentVariable("RAVELO_TEST_PG"));
    if (server.isEmpty() || clients < 1 || perClient < 1 || perClient > 99999 || clients > 999) {
        std::fprintf(stderr, "usage: RAVELO_BENCH_PG=\"Provider=PostgreSQL;Host=...;Database=postgres;...\" "
                             "bench_posd [clients] [ops per client] [ravelo-pos runs per client]\n");
        return 2;
    }
    const QString binDir = QCoreApplication::applicationDirPath() + QStringLiteral("/../tools");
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
    QDir(tree.path()).mkpath(QStringLiteral("bin"));
    QDir(tree.path()).mkpath(QStringLiteral("LOG"));
    const QString posd = tree.filePath(QStringLiteral("bin/ravelo-posd"));
    const QString pos = tree.filePath(QStringLiteral("bin/ravelo-pos"));
    QFile::copy(binDir + QStringLiteral("/posd/ravelo-posd"), posd);
    QFile::copy(binDir + QStringLiteral("/pos/ravelo-pos"), pos);
    QProcess service;
    // RAVELO_BENCH_POSD_ARGS: more options of the service ("--log-requests", "--threads 8").
    const QStringList extra = qEnvironmentVariable("RAVELO_BENCH_POSD_ARGS").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    service.start(posd, QStringList{"--connection", cnStr, "--port", "0", "--threads", QString::number(clients)} + extra);
    QString said;
    const QRegularExpression serves(QStringLiteral("serves http://127\\.0\\.0\\.1:(\\d+) "));
    for (int n = 0; n < 300 && !serves.match(said).hasMatch() && service.state() != QProcess::NotRunning; ++n) {
        service.waitForReadyRead(100);
        said += QString::fromUtf8(service.readAllStandardError());
    }
    const int port = serves.match(said).captured(1).toInt();
    if (port <= 0) {
        std::fprintf(stderr, "ravelo-posd did not start: %s\n", qPrintable(said));
        return 1;
    }
    std::vector<std::unique_ptr<httplib::Client>> http(clients);
    const Result svc = run(
        QStringLiteral("ravelo-posd over HTTP"), clients, perClient,
        [&](int c) {
            http[c] = std::make_unique<httplib::Client>("127.0.0.1", port);
            http[c]->set_keep_alive(true);
            http[c]->set_tcp_nodelay(true);
            http[c]->set_read_timeout(60, 0);
        },
        [&](int c, int i) {
            const httplib::Headers h{{"Authorization", "Bearer " + kToken.toStdString()},
                                     {"Idempotency-Key", QStringLiteral("S%1-%2").arg(c).arg(i).toStdString()}};
            const std::string body = QStringLiteral("{\"ticket\":\"%1\",\"order\":\"O1\",\"opdate\":\"2024/05/01\"}")
                                         .arg(ticketNo(c, i))
                                         .toStdString();
            auto res = http[c]->Post("/v1/recover", h, body, "application/json");
            return res && res->status == 200;
        });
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
                          "2024/05/01", "--connection", cnStr});
            return p.waitForFinished(60000) && p.exitCode() == 0;
        });
    print(procs);

    std::printf("\nredeemed: libpq %d, service %d of %d\n", limitDone, svcDone, clients * perClient);
    std::printf("service / libpq throughput  %.2fx (goal >= 0.5)\n", svc.perSecond() / limit.perSecond());
    std::printf("service / libpq p99 latency %.2fx (goal <= 3)\n", svc.p99Ms / limit.p99Ms);
    std::printf("service / ravelo-pos throughput %.1fx (goal >= 10)\n", svc.perSecond() / procs.perSecond());

    gCn.reset();
    try {
        serverCn->Execute(QStringLiteral("DROP DATABASE ") + dbName + QStringLiteral(" WITH (FORCE)"));
    } catch (const RvError &e) {
        std::fprintf(stderr, "could not drop %s: %s\n", qPrintable(dbName), qPrintable(e.description()));
    }
    return 0;
}
