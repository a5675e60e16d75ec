// The ticket service on a PostgreSQL cluster with automatic failover
// (tools/pgpatroni.sh, fsync on): 16 tills over two ravelo-posd instances.
//  1. Throughput of redemptions on the synchronous cluster against a single
//     server with the same durability settings (fsync, full_page_writes,
//     wal_log_hints), in R interleaved rounds: the ratio's min/median/max.
//  2. A failover under load, by a killed postmaster and by a frozen node:
//     the time from the primary's death to the first redemption answered 200
//     that was sent after it, and the requests that failed for good (not
//     answered 200 within 150 s of retrying with the same key).
// Needs root (the clusters run as the postgres user).
//
//   bench_failover [rounds] [redemptions per round]
#include "db/basADODB.h"
#include "tests/failover/PatroniCluster.h"
#include "tests/posd/PosdFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include <signal.h>

using namespace ravelo;
using namespace ravelo::test::posd;

namespace {

QStringList soldTickets(int n, int base)
{
    QStringList tickets;
    for (int i = 1; i <= n; ++i) {
        tickets << QStringLiteral("1320%1").arg(base * 10000 + i, 8, 10, QLatin1Char('0'));
        if (!test::pos::addTicket(tickets.last(), QStringLiteral("1"), QString(), QStringLiteral("2024/04/01")))
            return {};
    }
    return tickets;
}

struct Run
{
    double seconds = 0;
    int done = 0;
    int failedForGood = 0;
    double firstAfterDeathMs = -1; // from the death to the first 200 sent after it
};

// 16 tills redeem the tickets; death() runs once a quarter is done and
// returns when the primary is dead (frozen: when it has been resumed).
using Death = std::function<void(const std::function<void()> &dead)>;

Run redeem(const QString &serverCnStr, int n, const Death &death = nullptr)
{
    Run run;
    DbFixture fx(TestDb{QStringLiteral("postgresql"), serverCnStr});
    if (!fx.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(fx.error()));
        return run;
    }
    static int base = 0;
    const QStringList tickets = soldTickets(n, ++base);
    const QByteArray token = addTill(fx.cnStr(), "DF1", "P01");
    test::InstallTree tree;
    const QStringList args{"--connection", fx.cnStr(), "--threads", "8"};
    PosdProcess a(tree, args), b(tree, args);
    if (tickets.size() != n || !a.start() || !b.start()) {
        std::fprintf(stderr, "set-up failed: %s %s\n", qPrintable(a.said()), qPrintable(b.said()));
        return run;
    }
    const int ports[2] = {a.port(), b.port()};
    std::atomic<int> done{0}, failed{0}, finished{0};
    QElapsedTimer died;            // started by death()
    std::atomic<qint64> firstAfter{-1};
    std::mutex m;
    QElapsedTimer clock;
    clock.start();
    std::vector<std::thread> clients;
    for (int client = 0; client < 16; ++client) {
        clients.emplace_back([&, client] {
            for (int i = client; i < n; i += 16) {
                const QByteArray key = QStringLiteral("b%1").arg(i).toLatin1();
                const QJsonObject body = on({{"ticket", tickets.at(i)}, {"order", QStringLiteral("K%1").arg(i)}});
                QElapsedTimer since;
                since.start();
                bool ok = false;
                for (int attempt = 0; !ok && since.elapsed() < 150000; ++attempt) {
                    bool afterDeath;
                    {
                        std::lock_guard<std::mutex> lock(m);
                        afterDeath = died.isValid();
                    }
                    const Answer got = call(ports[(client + attempt) % 2], "recover", token, body, key);
                    ok = got.status == 200;
                    if (ok && afterDeath) {
                        std::lock_guard<std::mutex> lock(m);
                        const qint64 at = died.elapsed();
                        if (firstAfter < 0 || at < firstAfter)
                            firstAfter = at;
                    }
                    if (!ok)
                        QThread::msleep(100);
                }
                ++(ok ? done : failed);
                ++finished;
            }
        });
    }
    if (death) {
        while (finished < n / 4)
            QThread::msleep(20);
        death([&] {
            std::lock_guard<std::mutex> lock(m);
            died.start();
        });
    }
    for (std::thread &t : clients)
        t.join();
    run.seconds = clock.elapsed() / 1000.0;
    run.done = done;
    run.failedForGood = failed;
    run.firstAfterDeathMs = double(firstAfter.load());
    a.stop();
    b.stop();
    return run;
}

QString ratios(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return QStringLiteral("min %1x  median %2x  max %3x")
        .arg(v.front(), 0, 'f', 2)
        .arg(v[v.size() / 2], 0, 'f', 2)
        .arg(v.back(), 0, 'f', 2);
}

// The single server of tools/pgcluster.sh with the cluster's durability.
QString startSingle(QString &dir)
{
    QProcess p;
    p.start(QStringLiteral("bash"),
            {QStringLiteral("-c"), QStringLiteral(". '" RAVELO_SOURCE_DIR "/tools/pgcluster.sh' && "
                                                  "RAVELO_PG_OPTIONS='-c fsync=on -c full_page_writes=on -c wal_log_hints=on "
                                                  "-c synchronous_commit=on -c max_connections=200' ravelo_pg_start >&2 && "
                                                  "printf '%s\\n%s\\n' \"$RAVELO_PG_DIR\" \"$RAVELO_TEST_PG\"")});
    p.waitForFinished(300000);
    const QStringList out = QString::fromUtf8(p.readAllStandardOutput()).trimmed().split(QLatin1Char('\n'));
    if (out.size() != 2)
        return QString();
    dir = out.at(0);
    return out.at(1);
}

void stopSingle(const QString &dir)
{
    QProcess p;
    p.start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral(". '" RAVELO_SOURCE_DIR "/tools/pgcluster.sh' && "
                                                                           "RAVELO_PG_DIR='%1' ravelo_pg_stop")
                                                               .arg(dir)});
    p.waitForFinished(120000);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // rounds 0: the failovers only.
    const int rounds = argc > 1 ? std::max(0, std::atoi(argv[1])) : 3;
    const int n = argc > 2 ? std::max(64, std::atoi(argv[2])) : 320;
    qputenv("RAVELO_PATRONI_FSYNC", "on");
    test::PatroniCluster cluster;
    const QString why = cluster.start();
    if (!why.isEmpty()) {
        std::fprintf(stderr, "no cluster: %s\n", qPrintable(why));
        return 1;
    }
    QString singleDir;
    const QString single = startSingle(singleDir);
    if (single.isEmpty()) {
        std::fprintf(stderr, "no single server\n");
        cluster.stop();
        return 1;
    }

    // 1. Throughput, interleaved.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::vector<double> throughput;
    for (int r = 0; r < rounds; ++r) {
        const Run one = redeem(single, n);
        const Run sync = redeem(cluster.cnStr(), n);
        std::printf("round %d: single %.1f/s, cluster %.1f/s\n", r + 1, one.done / one.seconds, sync.done / sync.seconds);
        throughput.push_back((sync.done / sync.seconds) / (one.done / one.seconds));
    }
    if (!throughput.empty())
        std::printf("16 tills, cluster / single server throughput: %s (goal >= 0.6)\n", qPrintable(ratios(throughput)));

    // 2. Failovers under load.
    // The victims are looked up before the load starts (patronictl takes a
    // second), so that the death comes while the tills are busy.
    qint64 postmaster = 0;
    QList<qint64> pids;
    int timeline = 0;
    const Death kill9 = [&](const std::function<void()> &dead) {
        ::kill(pid_t(postmaster), SIGKILL);
        dead();
    };
    const Death freeze = [&](const std::function<void()> &dead) {
        for (qint64 pid : pids)
            ::kill(pid_t(pid), SIGSTOP);
        dead();
        QElapsedTimer frozen;
        frozen.start();
        while (frozen.elapsed() < 120000 && cluster.timeline() <= timeline)
            QThread::msleep(250);
        for (qint64 pid : pids)
            ::kill(pid_t(pid), SIGCONT);
    };
    for (const auto &[name, death] : {std::make_pair("postmaster killed", kill9), std::make_pair("node frozen", freeze)}) {
        cluster.waitHealthy(180);
        const QString leader = cluster.leader();
        postmaster = cluster.postmaster(leader);
        pids = cluster.nodePids(leader);
        timeline = cluster.timeline();
        const Run f = redeem(cluster.cnStr(), n, death);
        std::printf("%-18s first redemption %.1f s after the death; %d of %d failed for good\n", name,
                    f.firstAfterDeathMs / 1000.0, f.failedForGood, n);
    }
    cluster.waitHealthy(180);
    stopSingle(singleDir);
    cluster.stop();
    return 0;
}
