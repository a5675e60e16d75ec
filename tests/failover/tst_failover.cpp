// Sales and redemptions through a failover of the database, on a real
// PostgreSQL cluster managed by Patroni (tools/pgpatroni.sh, started by the
// test): the primary's postmaster killed, the primary frozen longer than
// Patroni's ttl, a switchover. Tills retry with the same idempotency key on
// 503 or a lost connection; afterwards no ticket is sold or redeemed twice,
// every 200 is stored on the new primary, the answers of a key agree, and
// the old primary, back as a standby, holds what the new one holds.
#include "db/basADODB.h"
#include "db/cnstring.h"
#include "tickets/stockin.h"
#include "tickets/posapi.h"
#include "tests/common/TestRegistry.h"
#include "tests/failover/PatroniCluster.h"
#include "tests/posd/PosdFixture.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QProcess>
#include <QTest>

#include <mutex>

#include <signal.h>

using namespace ravelo;
using namespace ravelo::test::posd;

namespace {

test::PatroniCluster &cluster()
{
    static test::PatroniCluster c;
    return c;
}

// Patroni's ttl in packaging/patroni/patroni.yml.in.
constexpr int kTtlSeconds = 20;

QString databaseOf(const QString &cnStr)
{
    return CnValue(ParseConnectionString(cnStr), {"Database"});
}

// One value read on a connection of its own; "" when the server cannot be read.
QString readOn(const QString &cnStr, const QString &sql)
{
    Connection cn;
    cn.ConnectionTimeout = 5;
    try {
        cn.Open(cnStr);
        return cn.OpenRecordset(sql)->Text(0);
    } catch (const RvError &) {
        return QString();
    }
}

// What a server holds of the tickets and the stored answers, as one text.
const QString kContents = QStringLiteral(
    "SELECT (SELECT count(*) || ':' || md5(coalesce(string_agg(t::text, ',' ORDER BY t.TKNo), '')) FROM Tickets t) || '/' "
    "|| (SELECT count(*) || ':' || md5(coalesce(string_agg(r::text, ',' ORDER BY r.IdemKey), '')) FROM POS_Request r)");

// The services' error log, for a failure's message.
QString errLog(const test::InstallTree &tree)
{
    QFile f(tree.path(QStringLiteral("LOG/ravelo-posd.ERR")));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll().right(4000)) : QString();
}

struct Req
{
    QString op;
    QString ticket;
    QByteArray key;
    QJsonObject body;
};

// Sold, never expiring vouchers to redeem and unsold ones to sell, each
// sale ticket of its own book (a sale sells its whole book).
QList<Req> makeRequests(int pairs)
{
    QList<Req> reqs;
    for (int i = 1; i <= pairs; ++i) {
        const QString redeem = QStringLiteral("13201004%1").arg(i, 4, 10, QLatin1Char('0'));
        const QString sell = QStringLiteral("1320200%1").arg(i, 3, 10, QLatin1Char('0')) + QStringLiteral("00");
        if (!test::pos::addTicket(redeem, QStringLiteral("1"), QString(), QStringLiteral("2024/04/01"))
            || !test::pos::addTicket(sell, QStringLiteral("1"), QString(), QString()))
            return {};
        reqs << Req{QStringLiteral("recover"), redeem, QStringLiteral("r%1").arg(i).toLatin1(),
                    on({{"ticket", redeem}, {"order", QStringLiteral("K%1").arg(i)}})};
        reqs << Req{QStringLiteral("sale"), sell, QStringLiteral("s%1").arg(i).toLatin1(),
                    on({{"ticket", sell}, {"bill", QStringLiteral("B%1").arg(i)}})};
    }
    return reqs;
}

} // namespace

class TestFailover : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QString why = cluster().start();
        if (why.isEmpty())
            return;
        if (qEnvironmentVariable("CI") == QLatin1String("true"))
            QFAIL(qPrintable(QStringLiteral("no PostgreSQL cluster for the failover tests: ") + why));
        QSKIP(qPrintable(QStringLiteral("no PostgreSQL cluster for the failover tests: ") + why));
    }

    void cleanupTestCase() { cluster().stop(); }

    // 16 tills over two instances sell and redeem; in the middle the
    // primary fails in the row's way.
    void posdThroughFailover_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("postmaster killed") << "kill";
        QTest::newRow("switchover") << "switchover";
        QTest::newRow("primary frozen longer than ttl") << "freeze";
    }
    void posdThroughFailover()
    {
        QFETCH(QString, failure);
        QVERIFY2(cluster().waitHealthy(180), qPrintable(cluster().list()));
        DbFixture fx(TestDb{QStringLiteral("postgresql"), cluster().cnStr()});
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        const QList<Req> reqs = makeRequests(80);
        QCOMPARE(reqs.size(), 160);
        const QByteArray token = addTill(fx.cnStr(), "DF1", "P01");
        QCOMPARE(token.size(), 64);
        test::InstallTree tree;
        const QStringList args{"--connection", fx.cnStr(), "--threads", "8"};
        PosdProcess a(tree, args), b(tree, args);
        QVERIFY2(a.start(), qPrintable(a.said()));
        QVERIFY2(b.start(), qPrintable(b.said()));
        const int ports[2] = {a.port(), b.port()};
        const QString oldLeader = cluster().leader();
        QVERIFY(!oldLeader.isEmpty());
        const int oldTimeline = cluster().timeline();
        // Should a resumed Patroni leave the cluster without a synchronous
        // standby it may promote (Patroni 3.0.2 did with etcd3), the next
        // test gets a new cluster: the manager's fault, not the programs'.
        const auto healed = qScopeGuard([&] {
            if (failure == QLatin1String("freeze") && !cluster().waitHealthy(60)) {
                qWarning("the cluster did not heal after the freeze:\n%s", qPrintable(cluster().list()));
                cluster().restart();
            }
        });

        std::mutex m;
        QMap<QByteArray, QList<Answer>> answers; // every answer but 503 and none
        std::atomic<int> finished{0};
        std::atomic<int> retried{0};
        std::vector<std::thread> clients;
        // A check that fails early still waits for the tills.
        const auto joined = qScopeGuard([&] {
            for (std::thread &t : clients)
                if (t.joinable())
                    t.join();
        });
        constexpr int kClients = 16;
        for (int client = 0; client < kClients; ++client) {
            clients.emplace_back([&, client] {
                for (int n = client; n < reqs.size(); n += kClients) {
                    const Req &r = reqs.at(n);
                    QElapsedTimer since;
                    since.start();
                    for (int attempt = 0; since.elapsed() < 150000; ++attempt) {
                        // A till whose answer did not come sends the same
                        // request again, to either instance.
                        const Answer got = call(ports[(client + attempt) % 2], r.op, token, r.body, r.key);
                        if (got.status != -1 && got.status != 503) {
                            std::lock_guard<std::mutex> lock(m);
                            answers[r.key] << got;
                            if (got.status == 200)
                                break;
                        }
                        ++retried;
                        QThread::msleep(200);
                    }
                    ++finished;
                    QThread::msleep(30);
                }
            });
        }
        QTRY_VERIFY_WITH_TIMEOUT(finished.load() >= reqs.size() / 4, 120000);
        if (failure == QLatin1String("kill")) {
            QVERIFY(::kill(pid_t(cluster().postmaster(oldLeader)), SIGKILL) == 0);
        } else if (failure == QLatin1String("freeze")) {
            // The whole node, Patroni with its server: a frozen server alone
            // keeps its lock, as Patroni renews it while the postmaster lives.
            const QList<qint64> pids = cluster().nodePids(oldLeader);
            QVERIFY(pids.size() >= 4); // Patroni, the postmaster and its helpers
            for (qint64 pid : pids)
                ::kill(pid_t(pid), SIGSTOP);
            // Frozen until a standby has taken over: longer than ttl, as
            // the leader key lives that long after its last renewal.
            // (Promoted: a standby that takes the key but is not the
            // synchronous one gives it up again.)
            QElapsedTimer frozen;
            frozen.start();
            while (frozen.elapsed() < 120000 && cluster().timeline() <= oldTimeline)
                QThread::msleep(500);
            const qint64 frozenMs = frozen.elapsed();
            for (qint64 pid : pids)
                ::kill(pid_t(pid), SIGCONT);
            QVERIFY2(frozenMs > kTtlSeconds * 1000, qPrintable(QString::number(frozenMs)));
        } else {
            QVERIFY2(cluster().switchover(), qPrintable(cluster().said()));
        }
        for (std::thread &t : clients)
            t.join();
        a.stop();
        b.stop();

        // A failover or switchover happened (a later one may have brought
        // the old primary back as leader). Patroni lists the new leader as
        // running as soon as it holds the key, before its server is
        // promoted; the timeline moves when the promotion is done.
        QTRY_VERIFY2_WITH_TIMEOUT(cluster().timeline() > oldTimeline, qPrintable(cluster().list()), 120000);
        QTRY_VERIFY_WITH_TIMEOUT(!cluster().leader().isEmpty(), 120000);
        const QString newLeader = cluster().leader();
        qInfo("%s -> %s; %d requests sent again", qPrintable(oldLeader), qPrintable(newLeader), retried.load());

        // Every request answered 200 in the end; a key's answers agree.
        QCOMPARE(answers.size(), reqs.size());
        for (const Req &r : reqs) {
            const QList<Answer> &got = answers.value(r.key);
            QVERIFY2(!got.isEmpty() && got.last().status == 200, qPrintable(QString::fromLatin1(r.key)));
            for (const Answer &x : got)
                QVERIFY2(x.status == 200 && x.body == got.first().body,
                         qPrintable(QString::fromLatin1(r.key) + QStringLiteral(": ") + QString::fromUtf8(x.body)
                                    + QStringLiteral("\n") + errLog(tree)));
        }
        // On the new primary: each ticket sold or redeemed once, by its own
        // request, and every answer stored as it was given.
        const QString primary = cluster().nodeCnStr(newLeader, databaseOf(fx.cnStr()));
        ConnectionPtr cn;
        QVERIFY(ConnectADO(primary, cn));
        for (int n = 0; n < reqs.size(); ++n) {
            const Req &r = reqs.at(n);
            const int i = n / 2 + 1;
            const QString done = r.op == QLatin1String("recover")
                                     ? QStringLiteral("UseDate IS NOT NULL AND UOrderPID = 'K%1'").arg(i)
                                     : QStringLiteral("SaleDate IS NOT NULL AND SCheckNo = 'B%1'").arg(i);
            QCOMPARE(cn->OpenRecordset(QStringLiteral("SELECT count(*) FROM Tickets WHERE TKNo = ") + QuotText(r.ticket)
                                       + QStringLiteral(" AND ") + done)
                         ->Value(0)
                         .toInt(),
                     1);
            const RecordsetPtr stored = cn->OpenRecordset(
                QStringLiteral("SELECT HttpStatus, Answer FROM POS_Request WHERE IdemKey = ") + QuotText(QString::fromLatin1(r.key)));
            QVERIFY2(!stored->EOF_(), qPrintable(QString::fromLatin1(r.key)));
            QCOMPARE(stored->Value(0).toInt(), 200);
            QCOMPARE(stored->Text(1).toUtf8(), answers.value(r.key).first().body);
            stored->MoveNext();
            QVERIFY(stored->EOF_());
        }
        // Every server holds the same: the old primary kept no transaction
        // the new one lacks (pg_rewind took it out), once the standbys have
        // replayed all the new primary wrote.
        const QString lsn = readOn(primary, QStringLiteral("SELECT pg_current_wal_lsn()::text"));
        QVERIFY(!lsn.isEmpty());
        const QString contents = readOn(primary, kContents);
        QVERIFY(!contents.isEmpty());
        for (const QString &node : {QStringLiteral("node1"), QStringLiteral("node2"), QStringLiteral("node3")}) {
            if (node == newLeader)
                continue;
            const QString standby = cluster().nodeCnStr(node, databaseOf(fx.cnStr()));
            QTRY_COMPARE_WITH_TIMEOUT(readOn(standby, QStringLiteral("SELECT (pg_last_wal_replay_lsn() >= '%1'::pg_lsn)::text").arg(lsn)),
                                      QStringLiteral("true"), 60000);
            QCOMPARE(readOn(standby, kContents), contents);
        }
    }

    // ravelo-pos run again and again while the primary dies: each run
    // either did nothing (69, the cause on one line) or, once the new
    // primary serves, redeemed the ticket; the ticket is redeemed once.
    void posCommandThroughFailover()
    {
        QVERIFY2(cluster().waitHealthy(180), qPrintable(cluster().list()));
        DbFixture fx(TestDb{QStringLiteral("postgresql"), cluster().cnStr()});
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        const QString ticket = QStringLiteral("132010050001");
        QVERIFY(test::pos::addTicket(ticket, QStringLiteral("1"), QString(), QStringLiteral("2024/04/01")));
        test::InstallTree tree;
        const QString exe = tree.bin() + QStringLiteral("/ravelo-pos");
        QVERIFY(QFile::copy(QStringLiteral(RAVELO_BINARY_DIR "/tools/pos/ravelo-pos"), exe));
        auto run = [&](QString *out, QString *err) {
            QProcess p;
            p.start(exe, {"recover", ticket, "--order", "F1", "--pos", "P01", "--store", "DF1", "--opdate", "2024/05/01",
                          "--connection", fx.cnStr()});
            if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
                return -1;
            *out = QString::fromUtf8(p.readAllStandardOutput());
            *err = QString::fromUtf8(p.readAllStandardError());
            return p.exitCode();
        };
        const QString oldLeader = cluster().leader();
        QVERIFY(::kill(pid_t(cluster().postmaster(oldLeader)), SIGKILL) == 0);
        QList<int> codes;
        QString out, err;
        QElapsedTimer since;
        since.start();
        while (since.elapsed() < 120000) {
            codes << run(&out, &err);
            if (codes.last() != kPosNotStored)
                break;
            // One line naming the cause, nothing done.
            QVERIFY2(err.trimmed().count(QLatin1Char('\n')) == 0 && DbServerLost(err), qPrintable(err));
            QThread::msleep(500);
        }
        QVERIFY2(codes.last() == 0, qPrintable(out + err));
        QVERIFY2(out.contains(QStringLiteral("ReturnCode=0000")), qPrintable(out));
        // Run again on the new primary: the ticket is redeemed already.
        QCOMPARE(run(&out, &err), 2);
        QVERIFY2(out.contains(QStringLiteral("ReturnCode=9005")), qPrintable(out));
        QVERIFY2(cluster().waitHealthy(180), qPrintable(cluster().list()));
        QCOMPARE(readOn(cluster().nodeCnStr(cluster().leader(), databaseOf(fx.cnStr())),
                        QStringLiteral("SELECT count(*) FROM Tickets WHERE TKNo = '%1' AND UOrderPID = 'F1' AND UseDate IS NOT NULL")
                            .arg(ticket)),
                 QStringLiteral("1"));
    }

    // The clerk's stock-in add while the primary dies: an add either
    // stores its batch whole or not at all, a failure is one message with
    // its cause, and the next add works on the new primary through the same
    // connection.
    void screenAddThroughFailover()
    {
        QVERIFY2(cluster().waitHealthy(180), qPrintable(cluster().list()));
        DbFixture fx(TestDb{QStringLiteral("postgresql"), cluster().cnStr()});
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        auto batchOf = [](const QString &first, const QString &last) {
            StockinBatch b;
            b.groupId = QStringLiteral("12");
            b.tkNoB = first;
            b.tkNoE = last;
            b.count = last.right(5).toLongLong() - first.right(5).toLongLong() + 1;
            b.receiveDate = QDate(2024, 5, 1);
            b.expiryDate = QDate(2024, 12, 31);
            b.userId = QStringLiteral("CLERK");
            return b;
        };
        StockinBatch a = batchOf(QStringLiteral("2320100001"), QStringLiteral("2320100050"));
        QVERIFY(AddStockin(*gCn, a).ok());
        const QString oldLeader = cluster().leader();
        QVERIFY(::kill(pid_t(cluster().postmaster(oldLeader)), SIGKILL) == 0);
        int failures = 0;
        QElapsedTimer since;
        since.start();
        bool done = false;
        while (!done && since.elapsed() < 120000) {
            StockinBatch b = batchOf(QStringLiteral("2320100051"), QStringLiteral("2320100099"));
            try {
                const StockinOutcome out = AddStockin(*gCn, b);
                done = out.ok();
                // An earlier try whose commit reached the dying primary's
                // backend and the synchronous standby, its answer lost: the
                // clerk's next try is told the tickets are in stock, in the
                // batch that try stored (counted once below).
                if (!done && failures > 0 && out.status == StockinStatus::Overlap
                    && out.message.contains(QStringLiteral("2320100051-2320100099"))) {
                    qInfo("an add whose answer was lost had stored its batch: %s", qPrintable(out.message));
                    done = true;
                }
                if (!done) {
                    // The batch number could not be drawn, or the batch not
                    // written (both in the add's one transaction): told as such.
                    QVERIFY2(out.status == StockinStatus::NoNumber || out.status == StockinStatus::Failed,
                             qPrintable(out.message));
                    QVERIFY2(!out.message.contains(QLatin1Char('\n')), qPrintable(out.message));
                    ++failures;
                    QThread::msleep(500);
                }
            } catch (const RvError &e) {
                ++failures;
                QVERIFY2(DbServerLost(e.description()) && !e.description().contains(QLatin1Char('\n')),
                         qPrintable(e.description()));
                QThread::msleep(500);
            }
        }
        QVERIFY(done);
        // The adds that met the dead primary (none when one got through to it
        // before its backend noticed the death: committed on the synchronous
        // standby too).
        qInfo("%d adds refused during the failover", failures);
        QVERIFY2(cluster().waitHealthy(180), qPrintable(cluster().list()));
        // The next add works on the new primary through the same connection,
        // once it has found the old one gone.
        StockinBatch c = batchOf(QStringLiteral("2320100101"), QStringLiteral("2320100150"));
        bool added = false;
        for (int i = 0; i < 60 && !added; ++i) {
            try {
                added = AddStockin(*gCn, c).ok();
            } catch (const RvError &e) {
                QVERIFY2(DbServerLost(e.description()), qPrintable(e.description()));
            }
            if (!added)
                QThread::msleep(500);
        }
        QVERIFY(added);
        const QString leader = cluster().nodeCnStr(cluster().leader(), databaseOf(fx.cnStr()));
        for (const char *first : {"2320100001", "2320100051", "2320100101"})
            QCOMPARE(readOn(leader, QStringLiteral("SELECT count(*) FROM Ticket_Recv WHERE TKNoB = '%1'").arg(QLatin1String(first))),
                     QStringLiteral("1"));
    }
};

RAVELO_TEST(TestFailover)
#include "tst_failover.moc"
