// What the ticket service confirmed stays confirmed, with real processes:
// another program reading the SQLite file while the service sells, an
// instance killed between its commit and its answer, a retry after
// midnight on the service's own clock, a full disk; and what a till may
// send and change (hostile texts, bill numbers of another store).
#include "db/basADODB.h"
#include "tests/common/TestRegistry.h"
#include "tests/common/TmpfsMount.h"
#include "tests/posd/PosdFixture.h"

#include <QDate>
#include <QStandardPaths>
#include <QTest>

#include <mutex>

using namespace ravelo;
using namespace ravelo::test::posd;

namespace {

// count(*) of a statement on a connection of its own, as another program
// would read the file after the service stopped.
int countOn(const QString &cnStr, const QString &sql)
{
    ConnectionPtr cn;
    if (!ConnectADO(cnStr, cn))
        return -1;
    return cn->OpenRecordset(sql)->Value(0).toInt();
}

// Sold, unredeemed, never expiring vouchers of store DF1 for the service
// to redeem: "13201003" + four digits.
QStringList soldVouchers(int n)
{
    QStringList tickets;
    for (int i = 1; i <= n; ++i) {
        tickets << QStringLiteral("13201003%1").arg(i, 4, 10, QLatin1Char('0'));
        if (!test::pos::addTicket(tickets.last(), QStringLiteral("1"), QString(), QStringLiteral("2024/04/01")))
            return {};
    }
    return tickets;
}

QString readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The ticket log lines of the service's installation, of every day.
QString ticketLogs(const test::InstallTree &tree)
{
    QString all;
    for (const QString &name : QDir(tree.path(QStringLiteral("LOG"))).entryList({QStringLiteral("TK_ *.log")}))
        all += readAll(tree.path(QStringLiteral("LOG/") + name));
    return all;
}

} // namespace

class TestPosdDurable : public QObject
{
    Q_OBJECT

private slots:
    // Sales answered 200 stay in the file while another process opens,
    // reads and closes it over and over (the sqlite3 shell): the service's
    // worker threads opening their connections must not drop the locks of
    // the others, or the shell deletes the live write-ahead log.
    void readersBesideTheService()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
            QSKIP("needs the sqlite3 shell (Debian package sqlite3)");
        DbFixture fx(test::testDatabases().first());
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        const QStringList tickets = soldVouchers(160);
        QCOMPARE(tickets.size(), 160);
        const QByteArray token = addTill(fx.cnStr(), "DF1", "P01");
        const QString file = gCn->Property(QStringLiteral("Data Source"));
        // No connection of this process may keep the file's locks meanwhile.
        gCn->Close();
        test::InstallTree tree;
        PosdProcess posd(tree, {"--connection", fx.cnStr(), "--threads", "64"});
        QVERIFY2(posd.start(), qPrintable(posd.said()));

        std::atomic<bool> reading{true};
        std::atomic<int> reads{0};
        std::thread reader([&] {
            while (reading) {
                QProcess shell;
                shell.start(QStringLiteral("sqlite3"), {file, QStringLiteral("select count(*) from Tickets")});
                shell.waitForFinished(30000);
                ++reads;
            }
        });
        std::mutex m;
        QStringList done, malformed;
        together(8, [&](int client) {
            for (int n = client; n < tickets.size(); n += 8) {
                const Answer a = call(posd.port(), "recover", token, on({{"ticket", tickets.at(n)}}),
                                      QStringLiteral("r%1").arg(n).toLatin1());
                std::lock_guard<std::mutex> lock(m);
                if (a.status == 200)
                    done << tickets.at(n);
                if (a.body.contains("malformed") || a.body.contains(QStringLiteral("已損毀").toUtf8()))
                    malformed << QString::fromUtf8(a.body);
            }
        });
        reading = false;
        reader.join();
        QCOMPARE(posd.stop(), 0);
        QVERIFY(reads > 0);
        QVERIFY2(malformed.isEmpty(), qPrintable(malformed.join(QLatin1Char('\n'))));
        QCOMPARE(done.size(), tickets.size());
        QCOMPARE(countOn(fx.cnStr(), QStringLiteral("select count(*) from Tickets where TKNo like '13201003%' and UseDate "
                                                    "is not null")),
                 tickets.size());
        QCOMPARE(countOn(fx.cnStr(), QStringLiteral("select count(*) from POS_Request where HttpStatus = 200")),
                 tickets.size());
        QProcess check;
        check.start(QStringLiteral("sqlite3"), {file, QStringLiteral("pragma integrity_check")});
        QVERIFY(check.waitForFinished(30000));
        QCOMPARE(QString::fromUtf8(check.readAllStandardOutput()).trimmed(), QStringLiteral("ok"));
        gCn->Open();
    }

    // An instance killed while its redemption waits for the ticket's row,
    // then the same request to another instance: it runs there, once, and
    // answers 200 (an answer stored apart from its operation gave "9005").
    // Then instances killed again and again under load, the tills retrying
    // each request with its key: every ticket redeemed by its own request,
    // every answer 200 and stored, a ticket log line for every redemption.
    void killedInstances_data() { test::addDbRows(); }
    void killedInstances()
    {
        QFETCH(TestDb, db);
        DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        const QStringList tickets = soldVouchers(481);
        QCOMPARE(tickets.size(), 481);
        const QByteArray token = addTill(fx.cnStr(), "DF1", "P01");
        test::InstallTree tree;
        const QStringList args{"--connection", fx.cnStr(), "--threads", "8"};
        PosdProcess a(tree, args), b(tree, args);
        QVERIFY2(a.start(), qPrintable(a.said()));
        QVERIFY2(b.start(), qPrintable(b.said()));
        const QJsonObject first = on({{"ticket", tickets.first()}, {"order", "K0"}});

        if (fx.isPostgres()) {
            ConnectionPtr holder;
            QVERIFY(ConnectADO(fx.cnStr(), holder));
            QVERIFY_SQL(holder->BeginTrans());
            QVERIFY_SQL(holder->OpenRecordset(QStringLiteral("select * from Tickets where TKNo = ") + QuotText(tickets.first())
                                              + QStringLiteral(" for update")));
            const int port = a.port();
            std::thread waiting([&] { call(port, "recover", token, first, "k0"); });
            QTRY_COMPARE_WITH_TIMEOUT(countOn(fx.cnStr(), QStringLiteral("select count(*) from pg_locks where not granted")),
                                      1, 10000);
            a.kill();
            waiting.join();
            QVERIFY_SQL(holder->CommitTrans());
            const Answer again = call(b.port(), "recover", token, first, "k0");
            QCOMPARE(again.status, 200);
            QCOMPARE(again.text("ReturnCode"), QStringLiteral("0000"));
            QVERIFY(a.start());
            const Answer replay = call(a.port(), "recover", token, first, "k0");
            QVERIFY(replay.replayed);
            QCOMPARE(replay.body, again.body);
        } else {
            QCOMPARE(call(a.port(), "recover", token, first, "k0").status, 200);
        }

        // The ports of the two instances as they are restarted.
        std::atomic<int> ports[2];
        ports[0] = a.port();
        ports[1] = b.port();
        std::mutex m;
        QMap<QString, QList<int>> answers; // per key, every final answer's status
        std::atomic<int> clientsLeft{8};
        std::vector<std::thread> clients;
        for (int client = 0; client < 8; ++client) {
            clients.emplace_back([&, client] {
                for (int n = 1 + client; n < tickets.size(); n += 8) {
                    const QByteArray key = QStringLiteral("k%1").arg(n).toLatin1();
                    const QJsonObject body = on({{"ticket", tickets.at(n)}, {"order", QStringLiteral("K%1").arg(n)}});
                    // A till whose answer did not come, or whose first copy
                    // still runs, sends the same request again.
                    Answer got;
                    for (int attempt = 0; attempt < 400; ++attempt) {
                        const int port = ports[(n + attempt) % 2];
                        if (port != 0) {
                            got = call(port, "recover", token, body, key);
                            if (got.status != -1 && got.status != 503 && got.code() != QLatin1String("request_in_progress"))
                                break;
                        }
                        QThread::msleep(20);
                    }
                    {
                        std::lock_guard<std::mutex> lock(m);
                        answers[tickets.at(n)] << got.status;
                    }
                    // A till's pace, so that the kills land among the requests.
                    QThread::msleep(20);
                }
                --clientsLeft;
            });
        }
        // The processes belong to this thread: it kills and restarts them.
        int rounds = 0;
        for (; clientsLeft > 0 && rounds < 40; ++rounds) {
            QThread::msleep(80);
            const int round = rounds;
            PosdProcess &victim = round % 2 ? b : a;
            ports[round % 2] = 0;
            victim.kill();
            QVERIFY2(victim.start(), qPrintable(victim.said()));
            ports[round % 2] = victim.port();
        }
        for (std::thread &t : clients)
            t.join();
        QVERIFY2(rounds >= 4, qPrintable(QString::number(rounds)));
        a.stop();
        b.stop();
        QCOMPARE(answers.size(), tickets.size() - 1);
        for (auto it = answers.begin(); it != answers.end(); ++it)
            QVERIFY2(it.value() == QList<int>{200}, qPrintable(it.key() + QStringLiteral(" answered %1").arg(it.value().first())));
        QCOMPARE(countOn(fx.cnStr(), QStringLiteral("select count(*) from Tickets where TKNo like '13201003%' and UseDate "
                                                    "is not null")),
                 tickets.size());
        QCOMPARE(countOn(fx.cnStr(), QStringLiteral("select count(*) from POS_Request where HttpStatus = 200")),
                 tickets.size());
        // Each ticket redeemed by the request of its own key.
        for (int n = 1; n < tickets.size(); ++n)
            QCOMPARE(countOn(fx.cnStr(), QStringLiteral("select count(*) from Tickets where TKNo = ") + QuotText(tickets.at(n))
                                             + QStringLiteral(" and UOrderPID = 'K%1'").arg(n)),
                     1);
        const QString log = ticketLogs(tree);
        for (const QString &t : tickets)
            QVERIFY2(log.contains(QStringLiteral(" => 回收-") + t + QStringLiteral("\r\n")), qPrintable(t));
    }

    // A till that lost the answer of its sale just before midnight sends it
    // again just after: the first answer, not a second sale ("票券已售出").
    // The service's clock is moved by the test (libfaketime); the key's age
    // is measured on it. Another body under the key on the new business
    // day is a new request; the first body a day later is new too.
    void keyAcrossMidnight_data() { test::addDbRows(); }
    void keyAcrossMidnight()
    {
        const QString lib = QStringLiteral("/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1");
        if (!QFile::exists(lib))
            QSKIP("needs libfaketime (Debian package faketime)");
        QFETCH(TestDb, db);
        DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        QVERIFY_SQL(QVERIFY(test::pos::fillFixture()));
        const QByteArray token = addTill(fx.cnStr(), "DF1", "P01");
        test::InstallTree tree;
        const QString clock = tree.path(QStringLiteral("clock"));
        auto setClock = [&](const QString &when) {
            QFile f(clock);
            return f.open(QIODevice::WriteOnly) && f.write(QStringLiteral("@%1\n").arg(when).toLatin1()) > 0;
        };
        QVERIFY(setClock(QStringLiteral("2026-12-13 23:59:57")));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_PRELOAD"), lib);
        env.insert(QStringLiteral("FAKETIME_TIMESTAMP_FILE"), clock);
        env.insert(QStringLiteral("FAKETIME_NO_CACHE"), QStringLiteral("1"));
        // Time-outs and waits keep the real clock.
        env.insert(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
        PosdProcess posd(tree, {"--connection", fx.cnStr(), "--threads", "4"}, env);
        QVERIFY2(posd.start(), qPrintable(posd.said()));

        const QJsonObject sale{{"ticket", "112010000103"}, {"bill", "B1"}};
        const Answer first = call(posd.port(), "sale", token, sale, "S-0001");
        QCOMPARE(first.status, 200);
        QCOMPARE(test::sqlValue(QStringLiteral("select OPDay from POS_Request")).toString(), QStringLiteral("2026/12/13"));
        QVERIFY(setClock(QStringLiteral("2026-12-14 00:00:03")));
        const Answer again = call(posd.port(), "sale", token, sale, "S-0001");
        QCOMPARE(again.status, 200);
        QVERIFY(again.replayed);
        QCOMPARE(again.body, first.body);
        QCOMPARE(count("select count(*) from POS_Request"), 1);
        QCOMPARE(ReadDate(test::sqlValue(QStringLiteral("select SaleDate from Tickets where TKNo = '112010000112'"))).date(),
                 QDate(2026, 12, 13));

        // A till numbering its keys anew each day: another request, run.
        const QJsonObject other{{"ticket", "122010000200"}, {"bill", "B2"}};
        const Answer next = call(posd.port(), "sale", token, other, "S-0001");
        QCOMPARE(next.status, 200);
        QVERIFY(!next.replayed);
        QCOMPARE(count("select count(*) from Tickets where TKNo = '122010000200' and SaleDate is not null"), 1);
        // Past a day the first body is a new request; the sale is refused now.
        QVERIFY(setClock(QStringLiteral("2026-12-15 00:00:04")));
        const Answer late = call(posd.port(), "sale", token, sale, "S-0001");
        QVERIFY(!late.replayed);
        QCOMPARE(late.status, 422);
        QCOMPARE(late.text("ReturnMsg"), QStringLiteral("票券已售出"));
        QCOMPARE(posd.stop(), 0);
    }

    // A full disk under the service on SQLite: 503 with Retry-After (never
    // 500 "internal error"), the cause and the file in the service's log,
    // every sale answered 200 stored; with room again it goes on.
    void fullDisk()
    {
        if (!test::TmpfsMount::whyNot().isEmpty())
            QSKIP(qPrintable(test::TmpfsMount::whyNot()));
        DbFixture fx(test::testDatabases().first());
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        const QStringList tickets = soldVouchers(400);
        QCOMPARE(tickets.size(), 400);
        const QByteArray token = addTill(fx.cnStr(), "DF1", "P01");
        QVERIFY_SQL(gCn->Execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")));
        const QString source = gCn->Property(QStringLiteral("Data Source"));
        gCn->Close();
        QTemporaryDir dir;
        test::TmpfsMount disk(dir.filePath(QStringLiteral("disk")), 1024);
        QVERIFY(disk.ok());
        const QString file = disk.path(QStringLiteral("ravelo.db"));
        QVERIFY(QFile::copy(source, file));
        const QString cnStr = QStringLiteral("Provider=SQLite;Data Source=") + file;
        QStringList done;
        Answer refused;
        {
            RunningService svc(cnStr);
            QVERIFY2(svc.ok(), qPrintable(svc.error()));
            // Its connection open and working before the disk fills.
            QCOMPARE(call(svc.port(), "recover", token, on({{"ticket", tickets.first()}}), "before").status, 200);
            done << tickets.first();
            QVERIFY(disk.fill());
            for (const QString &t : tickets.mid(1, tickets.size() - 2)) {
                const Answer a = call(svc.port(), "recover", token, on({{"ticket", t}}), t.toLatin1());
                if (a.status != 200) {
                    refused = a;
                    break;
                }
                done << t;
            }
            QCOMPARE(refused.status, 503);
            QVERIFY(refused.retryAfter);
            QCOMPARE(refused.error(), QStringLiteral("database unavailable"));
            QVERIFY2(refused.text("cause").contains(QStringLiteral("磁碟已滿")), qPrintable(refused.body));
            QVERIFY(QFile::remove(disk.path(QStringLiteral(".filler"))));
            const Answer after = call(svc.port(), "recover", token, on({{"ticket", tickets.last()}}), "after");
            QCOMPARE(after.status, 200);
        }
        const QString log = fx.activityLog();
        QVERIFY2(log.contains(QStringLiteral("database unavailable: 磁碟已滿")) && log.contains(file), qPrintable(log.right(600)));
        QCOMPARE(countOn(cnStr, QStringLiteral("select count(*) from Tickets where TKNo like '13201003%' and UseDate is not null")),
                 done.size() + 1);
        QCOMPARE(countOn(cnStr, QStringLiteral("select count(*) from POS_Request where HttpStatus = 200")), done.size() + 1);
        gCn->Open();
    }

    // Texts a till sends reach the tickets exactly as sent, whatever they
    // hold; half a character (a lone "\ud800" escape) or a NUL is refused
    // before anything runs, on every operation that takes a text.
    void tillTexts_data()
    {
        test::addDbColumn();
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("stored");
        for (const TestDb &db : test::testDatabases()) {
            const QString n = db.name + QStringLiteral(": ");
            QTest::newRow(qPrintable(n + "set clause"))
                << db << QByteArray("{\"ticket\":\"132010000300\",\"kind\":\"U\",\"bill\":\"B1\",\"order\":\",Remark=TKNo--\"}") << 200
                << ",Remark=TKNo--";
            QTest::newRow(qPrintable(n + "quote"))
                << db << QByteArray("{\"ticket\":\"132010000300\",\"kind\":\"U\",\"bill\":\"B1\",\"order\":\"x' or '1'='1\"}") << 200
                << "x' or '1'='1";
            QTest::newRow(qPrintable(n + "emoji"))
                << db << QByteArray("{\"ticket\":\"132010000300\",\"kind\":\"U\",\"bill\":\"B1\",\"order\":\"\\ud83c\\udfab票\"}") << 200
                << QStringLiteral("🎫票");
            QTest::newRow(qPrintable(n + "lone surrogate"))
                << db << QByteArray("{\"ticket\":\"132010000300\",\"kind\":\"U\",\"bill\":\"\\ud800\",\"order\":\"XYZZY\"}") << 400 << "";
            QTest::newRow(qPrintable(n + "lone low half"))
                << db << QByteArray("{\"ticket\":\"132010000300\",\"kind\":\"U\",\"bill\":\"B1\",\"order\":\"a\\udc00\"}") << 400 << "";
            QTest::newRow(qPrintable(n + "nul"))
                << db << QByteArray("{\"ticket\":\"132010000300\",\"kind\":\"U\",\"bill\":\"B1\",\"order\":\"a\\u0000b\"}") << 400 << "";
            QTest::newRow(qPrintable(n + "surrogate in a member name"))
                << db << QByteArray("{\"ticket\":\"132010000300\",\"kind\":\"U\",\"bill\":\"B1\",\"\\ud800\":\"x\"}") << 400 << "";
        }
    }
    void tillTexts()
    {
        QFETCH(TestDb, db);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, stored);
        Shop shop(db);
        QVERIFY2(shop.ok(), qPrintable(shop.error()));
        // Redeemed by this till first, so that its bill numbers are its own.
        QCOMPARE(call(shop.port(), "recover", shop.token, on({{"ticket", "132010000300"}}), "r").status, 200);
        const Answer a = send(shop.port(), QStringLiteral("/v1/update-checkno"), shop.token, "u", body);
        QCOMPARE(a.status, status);
        if (status == 400)
            QVERIFY2(a.error().contains(QStringLiteral("not valid Unicode")), qPrintable(a.body));
        const QString order = test::sqlValue(QStringLiteral("select UOrderPID from Tickets where TKNo = '132010000300'")).toString();
        QCOMPARE(order, status == 200 ? stored : QString());
        QCOMPARE(count("select count(*) from Tickets where Remark = TKNo"), 0);
        QCOMPARE(count("select count(*) from Tickets where UCheckNo = 'B1'"), status == 200 ? 1 : 0);
    }

    // Bill numbers only of the till's own store: a redemption's of the
    // store that redeemed, a sale's where the ticket is valid and by the
    // terminal that sold it. Refused with 403, nothing changed.
    void billNumbersOfOwnStore_data() { test::addDbRows(); }
    void billNumbersOfOwnStore()
    {
        QFETCH(TestDb, db);
        Shop shop(db);
        QVERIFY2(shop.ok(), qPrintable(shop.error()));
        const int port = shop.port();
        const QByteArray hl = addTill(shop.fx.cnStr(), "HL", "P01");
        const QByteArray df2 = addTill(shop.fx.cnStr(), "DF2", "P02");
        QCOMPARE(call(port, "sale", shop.token, on({{"ticket", "112010000103"}, {"bill", "B1"}}), "s").status, 200);
        QCOMPARE(call(port, "recover", shop.token, on({{"ticket", "132010000300"}}), "r").status, 200);

        struct Case
        {
            QByteArray token;
            const char *ticket;
            const char *kind;
            int status;
        };
        const Case cases[] = {
            {hl, "132010000300", "U", 403},          // redeemed by DF1
            {hl, "112010000105", "S", 403},          // a DF1 book: not valid in HL
            {df2, "112010000105", "S", 403},         // valid in DF2, sold by another terminal
            {df2, "132010000300", "U", 403},
            {shop.token, "132010000300", "U", 200},  // its own
            {shop.token, "112010000105", "S", 200},
        };
        int key = 0;
        for (const Case &c : cases) {
            const Answer a = call(port, "update-checkno", c.token,
                                  on({{"ticket", c.ticket}, {"kind", c.kind}, {"bill", "NEW"}, {"order", "NEW"}}),
                                  QByteArray::number(++key));
            QVERIFY2(a.status == c.status, qPrintable(QStringLiteral("%1 %2: %3").arg(c.ticket, c.kind).arg(a.status)));
            if (c.status == 403)
                QCOMPARE(count("select count(*) from Tickets where SCheckNo = 'NEW' or UCheckNo = 'NEW'"), 0);
        }
        QCOMPARE(count("select count(*) from Tickets where UCheckNo = 'NEW'"), 1);
        QCOMPARE(count("select count(*) from Tickets where SCheckNo = 'NEW'"), 12);
    }
};

RAVELO_TEST(TestPosdDurable)
#include "tst_posd_durable.moc"
