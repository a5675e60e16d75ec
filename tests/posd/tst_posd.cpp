// The ticket service over HTTP, on each test database: the answers of
// ravelo-pos as JSON, the till tokens, the idempotency keys, the terminal
// state of concurrent requests, a lost database connection, and (on
// PostgreSQL) many clients of two service processes racing on the same
// tickets.
#include "app/globals.h"
#include "db/Connection.h"
#include "db/Recordset.h"
#include "db/literals.h"
#include "tests/common/TestDb.h"
#include "tests/common/TestRegistry.h"
#include "tests/posd/PosdFixture.h"
#include "tests/tickets/PosFixture.h"
#include "tests/tools/AdminFixture.h"
#include "tools/admin/AdminCommands.h"
#include "tools/posd/PosService.h"
#include "tools/posd/Server.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <httplib.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace ravelo;
using ravelo::test::DbFixture;
using ravelo::test::TestDb;

using namespace ravelo::test::posd;

// Each test starts its own service through Shop, calls it over HTTP and then checks the database
// with count queries.
class TestPosService : public QObject
{
    Q_OBJECT

private slots:
    // The cases of ravelo-pos's own tests, over HTTP: the same results, codes
    // and texts, and an HTTP status that follows its exit status.
    void operations_data() { test::addDbRows(); }
    void operations()
    {
        QFETCH(TestDb, db);
        Shop shop(db);
        QVERIFY2(shop.ok(), qPrintable(shop.error()));
        const DbFixture &fx = shop.fx;
        const QByteArray token = shop.token;
        const int port = shop.port();

        // Each writing call has a key of its own; reusing one would replay an earlier answer
        // instead of running the operation.
        Answer a = call(port, "sale", token, on({{"ticket", "112010000103"}, {"bill", "B'1"}}), "k1");
        QCOMPARE(a.status, 200);
        QCOMPARE(a.json, QJsonObject({{"Operation", "sale"}, {"ExitStatus", 0}, {"Result", true}, {"ReturnMsg", ""},
                                      {"ok", true}, {"outcome", "done"}, {"code", "done"}}));
        // Selling the one ticket ...103 marks twelve rows under its ten-digit prefix with the
        // bill, till and user; the quote in B'1 is doubled inside the SQL literal.
        QCOMPARE(count("select count(*) from Tickets where TKNo like '1120100001%' and SCheckNo = 'B''1' and SPOSID = 'P01' "
                       "and SUserID = 'cashier'"),
                 12);

        // Ticket ...107 lies under the prefix of the book just sold, so this sale is refused with
        // 422 and with the refusal text of ravelo-pos.
        a = call(port, "sale", token, on({{"ticket", "112010000107"}}), "k2");
        QCOMPARE(a.status, 422);
        QCOMPARE(a.json.value("Result"), QJsonValue(false));
        QCOMPARE(a.text("ReturnMsg"), QStringLiteral("票券已售出"));

        a = call(port, "send", token, on({{"ticket", "132010000100"}, {"bill", "G1"}}), "k3");
        QCOMPARE(a.status, 200);
        QCOMPARE(a.text("TKType"), QStringLiteral("TSD1"));
        QCOMPARE(a.text("TKPrice"), QStringLiteral("100"));

        // The book of 10 rows: twelve entries, two of them "9001". Only
        // reads: no key needed.
        a = call(port, "recover-book", token, on({{"ticket", "112010000201"}}));
        // The operation refuses, yet the answer still lists every entry; Result is the number 2
        // here, not a flag.
        QCOMPARE(a.status, 409);
        QCOMPARE(a.json.value("Result"), QJsonValue(2));
        QCOMPARE(a.text("ReturnMsg"), QStringLiteral("有無效票券"));
        QCOMPARE(a.json.value("Entries").toArray().size(), 12);
        // Entries are counted from 1: entry 12 is ticket 112010000212, that is 201 plus 11.
        QCOMPARE(a.entry(10).value("ReturnCode").toString(), QStringLiteral("0000"));
        QCOMPARE(a.entry(11).value("ReturnCode").toString(), QStringLiteral("9001"));
        QCOMPARE(a.entry(12).value("TKNo").toString(), QStringLiteral("112010000212"));

        // Not redeemed while refused, unless forced with a valid card.
        a = call(port, "book-recover", token, on({{"ticket", "112010000201"}}), "k4");
        QCOMPARE(a.status, 409);
        // Two redeemed rows before and after both refused calls: neither a refused redemption nor
        // a bad card redeems anything.
        QCOMPARE(count("select count(*) from Tickets where UseDate is not null"), 2);
        a = call(port, "book-recover", token, on({{"ticket", "112010000201"}, {"force", true}, {"card", "=S789"}}), "k5");
        QCOMPARE(a.status, 422);
        QCOMPARE(a.json.value("CardCheck"), QJsonValue(false));
        // The refused card must not be echoed anywhere in the body.
        QVERIFY(!a.body.contains("S789"));
        QCOMPARE(count("select count(*) from Tickets where UseDate is not null"), 2);
        a = call(port, "book-recover", token, on({{"ticket", "112010000201"}, {"force", true}, {"card", "C456"}}), "k6");
        QCOMPARE(a.status, 200);
        QCOMPARE(a.json.value("CardCheck"), QJsonValue(true));
        // The forced call with a valid card redeems all ten rows of the book, stamped with the
        // till and store of the token.
        QCOMPARE(count("select count(*) from Tickets where TKNo like '1120100002%' and UseDate is not null and UCheckNo = 'P01' "
                       "and UStoreID = 'DF1'"),
                 10);
        QCOMPARE(count("select count(*) from Ticket_Log where OPType = '回收'"), 2);

        // Ticket 122010000200 was never sold: the refusal still carries its name and price.
        a = call(port, "recover", token, on({{"ticket", "122010000200"}, {"order", "ORD5"}}), "k7");
        QCOMPARE(a.status, 409);
        QCOMPARE(a.json.value("Result"), QJsonValue(2));
        QCOMPARE(a.text("ReturnCode"), QStringLiteral("9004"));
        QCOMPARE(a.text("ReturnMsg"), QStringLiteral("票券未售出"));
        QCOMPARE(a.text("TKName"), QStringLiteral("500元抵用券"));
        QCOMPARE(a.text("TKPrice"), QStringLiteral("500"));

        // The card is given with a leading "=", which is accepted here; "=" alone counts as no
        // card at all, as the empty-card row of badRequests shows.
        a = call(port, "recover-force", token, on({{"ticket", "122010000200"}, {"order", "ORD5"}, {"card", "=A123"}}), "k8");
        QCOMPARE(a.status, 200);
        QCOMPARE(a.json.value("Forced"), QJsonValue(true));
        QCOMPARE(count("select count(*) from Ticket_Log where TKNo = '122010000200' and CheckNo = 'ORD5' and POSID = 'P01'"), 1);

        // update-tklog moves the CheckNo ORD5, which the forced redemption just wrote, to NEW5;
        // exactly that one log row must carry the new value.
        a = call(port, "update-tklog", token, on({{"new", "NEW5"}, {"old", "ORD5"}}), "k9");
        QCOMPARE(a.status, 200);
        QCOMPARE(count("select count(*) from Ticket_Log where CheckNo = 'NEW5'"), 1);

        // A lower-case "s" is accepted as the kind; the "X" row of badRequests is refused.
        a = call(port, "update-checkno", token, on({{"ticket", "132010000100"}, {"bill", "N1"}, {"order", "O1"}, {"kind", "s"}}),
                 "k10");
        QCOMPARE(a.status, 200);
        QCOMPARE(count("select count(*) from Tickets where SCheckNo = 'N1' and SOrderPID = 'O1'"), 1);
        // A ten-digit ticket gets 422 with ravelo-pos's own message, not 400: the request itself
        // is well formed, and the operation refuses it.
        a = call(port, "update-checkno", token, on({{"ticket", "1320100001"}, {"bill", "N2"}, {"kind", "U"}}), "k11");
        QCOMPARE(a.status, 422);
        QCOMPARE(a.text("ReturnMsg"), QStringLiteral("票券號必須為12數字"));

        // The whole object is compared: a refused card has no ReturnMsg member, unlike the sale's
        // answer.
        a = call(port, "check-password", token, on({{"card", "F000"}}));
        QCOMPARE(a.status, 422);
        QCOMPARE(a.json, QJsonObject({{"Operation", "check-password"}, {"ExitStatus", 1}, {"Result", false},
                                      {"ok", false}, {"outcome", "not_done"}, {"code", "card_refused"}}));
        a = call(port, "check-password", token, on({{"card", "A123"}}));
        QCOMPARE(a.status, 200);

        // /health needs no token, key or body: all three are sent empty.
        a = send(port, "/health", QByteArray(), QByteArray(), QByteArray());
        QCOMPARE(a.status, 200);
        QCOMPARE(a.text("status"), QStringLiteral("ok"));
    }

    // Requests ravelo-pos would refuse as a bad command line, and those only
    // a service meets: 400 with the reason, nothing changed.
    void badRequests_data()
    {
        // The database comes first; the other columns give each row's operation, raw body, key,
        // expected status, a fragment of the error text and the code.
        test::addDbColumn();
        QTest::addColumn<QString>("op");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("code");
        // Every case is added once for each test database, named "database:case".
        for (const TestDb &db : test::testDatabases()) {
            auto row = [&](const char *name, const char *op, const QByteArray &body, const QByteArray &key, int status,
                           const char *error, const char *code) {
                QTest::newRow(qPrintable(db.name + QLatin1Char(':') + QLatin1String(name)))
                    << db << QString::fromLatin1(op) << body << key << status << QString::fromUtf8(error)
                    << QString::fromLatin1(code);
            };
            row("no json", "sale", "{\"ticket\":", "a", 400, "the body is no JSON object", "invalid_json");
            row("array", "sale", "[]", "a", 400, "the body is no JSON object", "invalid_json");
            // An empty key column sends the request without a usable key; the operation would
            // otherwise run.
            row("no key", "sale", R"({"ticket":"112010000101"})", QByteArray(), 400, "Idempotency-Key header is required", "idempotency_key_missing");
            row("key with blank", "sale", R"({"ticket":"112010000101"})", "a b", 400, "visible ASCII", "idempotency_key_invalid");
            row("unknown member", "sale", R"({"ticket":"112010000101","force":true})", "a", 400, "unknown member \"force\"", "invalid_request");
            // A member naming a connection is refused like any other unknown member, so the body
            // cannot choose the database.
            row("connection", "sale", R"({"ticket":"112010000101","connection":"Provider=SQLite;Data Source=/tmp/x"})", "a",
                400, "unknown member \"connection\"", "invalid_request");
            row("no ticket", "sale", R"({"bill":"B1"})", "a", 400, "TKNO is required", "invalid_request");
            // A text starting with "--" is not accepted as a ticket.
            row("option as ticket", "sale", R"({"ticket":"--force"})", "a", 400, "unexpected ticket", "invalid_request");
            // The ticket must be a JSON string; the same digits as a number are refused.
            row("number", "sale", R"({"ticket":112010000101})", "a", 400, "\"ticket\" is a text", "invalid_request");
            row("no date", "recover", R"({"ticket":"112010000101","opdate":"2024/13/01"})", "a", 400,
                "opdate \"2024/13/01\" is no date", "invalid_request");
            row("kind", "update-checkno", R"({"ticket":"112010000101","bill":"B","kind":"X"})", "a", 400,
                "kind is S (sale) or U (redemption)", "invalid_request");
            row("missing old", "update-tklog", R"({"new":"N"})", "a", 400, "option old is required", "invalid_request");
            row("empty old", "update-tklog", R"({"new":"N","old":" "})", "a", 400, "update-tklog: old may not be empty", "invalid_request");
            // The bill has 31 characters, one above the limit of 30; the user in the next row has
            // 21, one above 20.
            row("long bill", "sale", R"({"ticket":"112010000101","bill":"0123456789012345678901234567890"})", "a", 400,
                "sale: bill is longer than 30 characters", "invalid_request");
            row("long user", "recover", R"({"ticket":"132010000300","user":"012345678901234567890"})", "a", 400,
                "recover: user is longer than 20 characters", "invalid_request");
            row("no card", "recover-force", R"({"ticket":"132010000300"})", "a", 400, "the staff card (\"card\") is missing", "invalid_request");
            // check-password takes no key, so this row reaches the card check without one; "="
            // alone is treated as no card.
            row("empty card", "check-password", R"({"card":"="})", QByteArray(), 400, "the staff card (\"card\") is missing", "invalid_request");
            // An unknown operation gets 404, and in the problem form too.
            row("no operation", "sell", R"({})", "a", 404, "not found", "not_found");
        }
    }
    void badRequests()
    {
        QFETCH(TestDb, db);
        QFETCH(QString, op);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, key);
        QFETCH(int, status);
        QFETCH(QString, error);
        QFETCH(QString, code);
        Shop shop(db);
        QVERIFY2(shop.ok(), qPrintable(shop.error()));
        const DbFixture &fx = shop.fx;
        const QByteArray token = shop.token;
        // Each operation is posted to /v1/ followed by its name.
        const Answer a = send(shop.port(), QStringLiteral("/v1/") + op, token, key, body);
        QCOMPARE(a.status, status);
        QVERIFY2(a.error().contains(error), a.body.constData());
        QCOMPARE(a.code(), code);
        // Every refusal is problem+json without a Result member, so a till cannot mistake it for
        // an operation's answer.
        QCOMPARE(a.contentType, QByteArray("application/problem+json"));
        QVERIFY(!a.json.contains(QStringLiteral("Result")));
        // Nothing was written: no ticket row of user 'svc' and no POS_Request row, so not even the
        // key was claimed.
        QCOMPARE(count("select count(*) from Tickets where SUserID = 'svc' or UUserID = 'svc'"), 0);
        QCOMPARE(count("select count(*) from POS_Request"), 0);
    }

    // The till comes from its token: missing, unknown, revoked and another
    // till's tokens are refused, and a till cannot speak for another store.
    void tokens_data() { test::addDbRows(); }
    void tokens()
    {
        QFETCH(TestDb, db);
        Shop shop(db);
        QVERIFY2(shop.ok(), qPrintable(shop.error()));
        const DbFixture &fx = shop.fx;
        const QByteArray df1 = shop.token;
        // A second till in another store, with a token of its own.
        const QByteArray df2 = addTill(fx.cnStr(), "DF2", "P07");
        QVERIFY(!df1.isEmpty() && !df2.isEmpty() && df1 != df2);
        // Only the hash is stored.
        QCOMPARE(count("select count(*) from POS_Till where TokenHash = " + QuotText(admin::TillTokenHash(df1))), 1);
        QCOMPARE(count("select count(*) from POS_Till where TokenHash = " + QuotText(QString::fromLatin1(df1))), 0);
        const int port = shop.port();
        const QJsonObject recover = on({{"ticket", "132010000300"}});

        Answer a = call(port, "recover", QByteArray(), recover, "t1");
        QCOMPARE(a.status, 401);
        QVERIFY(a.error().contains(QStringLiteral("no till token")));
        // 64 hex characters, well formed but registered nowhere; the next call sends an empty
        // token instead of none at all, and both are 401.
        a = call(port, "recover", "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", recover, "t1");
        QCOMPARE(a.status, 401);
        QCOMPARE(a.error(), QStringLiteral("unknown till token"));
        a = call(port, "recover", "", recover, "t1");
        QCOMPARE(a.status, 401);
        // The other till's registration decides, not the request.
        a = call(port, "recover", df2, on({{"ticket", "132010000300"}, {"pos", "P01"}}), "t1");
        // Asking for another till or another store with DF2's token is 403, and no ticket is
        // redeemed.
        QCOMPARE(a.status, 403);
        a = call(port, "recover", df2, on({{"ticket", "132010000300"}, {"store", "DF1"}}), "t1");
        QCOMPARE(a.status, 403);
        QCOMPARE(count("select count(*) from Tickets where UUserID = 'cashier'"), 0);

        // Group "12" takes DF1 and DF2: the DF2 till redeems, as DF2.
        a = call(port, "recover", df2, on({{"ticket", "132010000300"}, {"store", "DF2"}, {"pos", "P07"}}), "t1");
        QCOMPARE(a.status, 200);
        QCOMPARE(count("select count(*) from Tickets where TKNo = '132010000300' and UStoreID = 'DF2' and UPOSID = 'P07'"), 1);
        // A DF1-only voucher is not valid in the DF2 till's store.
        a = call(port, "recover", df2, on({{"ticket", "122010000200"}}), "t2");
        QCOMPARE(a.text("ReturnCode"), QStringLiteral("9002"));

        // The first revocation returns 0; revoking the same till again returns 1.
        QCOMPARE(revokeTill(fx.cnStr(), "DF1", "P01"), 0);
        QCOMPARE(revokeTill(fx.cnStr(), "DF1", "P01"), 1);
        a = call(port, "recover", df1, recover, "t3");
        QCOMPARE(a.status, 401);
        QCOMPARE(a.error(), QStringLiteral("the till's token is revoked"));
        // A new token for the till: the old one stays refused.
        const QByteArray again = addTill(fx.cnStr(), "DF1", "P01");
        QVERIFY(!again.isEmpty() && again != df1);
        QCOMPARE(call(port, "recover", df1, recover, "t3").status, 401);
        // The new token works: recover-book needs no key and reaches the operation's own 409, not
        // a 401.
        QCOMPARE(call(port, "recover-book", again, recover).status, 409);
    }

    // The same request again (its answer lost on the way) gets the first
    // answer without a second operation; another request under the same key
    // is refused; the key of another business day is another key.
    void idempotentInARow_data() { test::addDbRows(); }
    void idempotentInARow()
    {
        QFETCH(TestDb, db);
        Shop shop(db);
        QVERIFY2(shop.ok(), qPrintable(shop.error()));
        const DbFixture &fx = shop.fx;
        const QByteArray token = shop.token;
        const int port = shop.port();
        const QJsonObject force = on({{"ticket", "132010000400"}, {"order", "O9"}, {"card", "A123"}});

        // Same key, same body: the second call is a replay with the identical bytes, and only one
        // log row is written.
        const Answer first = call(port, "recover-force", token, force, "same");
        QCOMPARE(first.status, 200);
        QVERIFY(!first.replayed);
        const Answer second = call(port, "recover-force", token, force, "same");
        QCOMPARE(second.status, 200);
        QVERIFY(second.replayed);
        QCOMPARE(second.body, first.body);
        QCOMPARE(count("select count(*) from Ticket_Log where TKNo = '132010000400'"), 1);

        // The card is no part of the request's identity, but all else is.
        QJsonObject otherCard = force;
        otherCard.insert(QStringLiteral("card"), QStringLiteral("C456"));
        QCOMPARE(call(port, "recover-force", token, otherCard, "same").body, first.body);
        QJsonObject otherBill = force;
        otherBill.insert(QStringLiteral("order"), QStringLiteral("O10"));
        // Under the same key, a changed order or another operation with the same body is 422, not
        // a replay.
        Answer a = call(port, "recover-force", token, otherBill, "same");
        QCOMPARE(a.status, 422);
        QVERIFY(a.error().contains(QStringLiteral("idempotency key was used for another request")));
        a = call(port, "recover", token, force, "same");
        QCOMPARE(a.status, 422);

        // A sale's key: the second copy answers "sold", not "already sold".
        const QJsonObject sale = on({{"ticket", "122010000200"}, {"bill", "B7"}});
        // The replay of s1 answers Result true although the ticket is now sold; only the new key
        // s2 runs and is refused.
        QCOMPARE(call(port, "sale", token, sale, "s1").status, 200);
        a = call(port, "sale", token, sale, "s1");
        QCOMPARE(a.status, 200);
        QVERIFY(a.replayed);
        QCOMPARE(a.json.value("Result"), QJsonValue(true));
        a = call(port, "sale", token, sale, "s2");
        QCOMPARE(a.status, 422);
        QCOMPARE(a.text("ReturnMsg"), QStringLiteral("票券已售出"));

        // Another business day with another body under the same key is a
        // new request (tills that number their keys anew each day): it runs.
        // The same body again within a day of the first is the first
        // request, across midnight too (posdClock).
        QJsonObject nextDay = force;
        // Only opdate differs from the first request, so the call runs; two rows under 'same' show
        // the key is stored once for each business day.
        nextDay.insert(QStringLiteral("opdate"), QStringLiteral("2024/05/02"));
        a = call(port, "recover-force", token, nextDay, "same");
        QVERIFY(!a.replayed);
        QCOMPARE(a.text("ReturnCode"), QStringLiteral("9005"));
        QCOMPARE(count("select count(*) from POS_Request where IdemKey = 'same'"), 2);
    }

    // Copies arriving together: one operation; a copy that finds the first
    // running is told so at once (409, request_in_progress, Retry-After)
    // and, sent again, gets the first's answer.
    void idempotentAtOnce_data() { test::addDbRows(); }
    void idempotentAtOnce()
    {
        QFETCH(TestDb, db);
        Shop shop(db);
        QVERIFY2(shop.ok(), qPrintable(shop.error()));
        const DbFixture &fx = shop.fx;
        const QByteArray token = shop.token;
        const int port = shop.port();

        // A forced redemption writes a log row each time it runs.
        const QJsonObject force = on({{"ticket", "132010000400"}, {"order", "O9"}, {"card", "A123"}});
        // Eight slots sized in advance; each call writes only its own index, so the calls need no
        // lock.
        QList<Answer> answers(8);
        together(8, [&](int i) { answers[i] = call(port, "recover-force", token, force, "once"); });
        QByteArray first;
        for (const Answer &a : answers) {
            // A copy that found the first one running is skipped; every 200, replayed or not, must
            // carry the same bytes.
            if (a.status == 409) {
                QCOMPARE(a.code(), QStringLiteral("request_in_progress"));
                QVERIFY(a.retryAfter);
                continue;
            }
            QCOMPARE(a.status, 200);
            if (first.isEmpty())
                first = a.body;
            QCOMPARE(a.body, first);
        }
        // Exactly one 200 was not a replay, so the operation ran once; the log count confirms it.
        QCOMPARE(std::count_if(answers.begin(), answers.end(), [](const Answer &a) { return a.status == 200 && !a.replayed; }),
                 1);
        QCOMPARE(count("select count(*) from Ticket_Log where TKNo = '132010000400'"), 1);
        // After the burst no copy is in flight, so a further call gets a replay.
        const Answer again = call(port, "recover-force", token, force, "once");
        QVERIFY(again.replayed);
        QCOMPARE(again.body, first);
    }

    // A copy sent while the first is held in flight (here behind another
    // session's lock) is answered 409 at once, not after the first; keys
    // are compared as sent, so another spelling is another request.
    void inProgress_data() { test::addDbRows(); }
    void inProgress()
    {
        QFETCH(TestDb, db);
        Shop shop(db);
        QVERIFY2(shop.ok(), qPrintable(shop.error()));
        const int port = shop.port();
        const QJsonObject recover = on({{"ticket", "132010000300"}});
        // SQLite: the file's write lock; PostgreSQL: no answer row can be
        // written, so the first copy stays between its operation and its
        // commit.
        const bool pg = gCn->driverName() == QLatin1String("QPSQL");
        // gCn is the test's own session, apart from the service's; it holds the lock until the
        // rollback below.
        if (pg) {
            QVERIFY_SQL(gCn->BeginTrans());
            QVERIFY_SQL(gCn->Execute("lock table POS_Request in share mode"));
        } else {
            QVERIFY_SQL(gCn->BeginTransImmediate());
        }
        QList<Answer> answers(2);
        std::atomic<int> answered{0};
        std::vector<std::thread> copies;
        for (int i = 0; i < 2; ++i)
            copies.emplace_back([&, i] {
                answers[i] = call(port, "recover", shop.token, recover, "held");
                ++answered;
            });
        // The second copy is answered while the first is still held.
        for (int n = 0; n < 2000 && answered.load() == 0; ++n)
            QThread::msleep(10);
        // Read before the rollback: exactly one copy must be answered while the other is still
        // blocked.
        const int whileHeld = answered.load();
        // The rollback frees the lock so the blocked copy can finish; the threads are joined
        // before their answers are read.
        QVERIFY_SQL(gCn->RollbackTrans());
        for (std::thread &t : copies)
            t.join();
        QCOMPARE(whileHeld, 1);
        // Which copy got the 409 depends on timing, so the two are told apart by status.
        const Answer &refused = answers[0].status == 409 ? answers[0] : answers[1];
        const Answer &ran = answers[0].status == 409 ? answers[1] : answers[0];
        QCOMPARE(refused.status, 409);
        QCOMPARE(refused.code(), QStringLiteral("request_in_progress"));
        QCOMPARE(refused.contentType, QByteArray("application/problem+json"));
        QVERIFY(refused.retryAfter);
        QCOMPARE(ran.status, 200);
        QCOMPARE(count("select count(*) from Tickets where TKNo = '132010000300' and UseDate is not null"), 1);
        // One redemption and one request row: the refused copy claimed nothing.
        QCOMPARE(count("select count(*) from POS_Request where IdemKey = 'held'"), 1);
        const Answer again = call(port, "recover", shop.token, recover, "held");
        QVERIFY(again.replayed);
        QCOMPARE(again.body, ran.body);
        // "HELD" is not "held": a request of its own, refused by the
        // ticket's state now.
        const Answer other = call(port, "recover", shop.token, recover, "HELD");
        QVERIFY(!other.replayed);
        // Still 409, but with code already_redeemed from the ticket's state, not
        // request_in_progress.
        QCOMPARE(other.status, 409);
        QCOMPARE(other.code(), QStringLiteral("already_redeemed"));
    }

    // A claim whose answer never came: copies are told to come again (409,
    // not the ticket's state); once the claim is old, a copy takes it over
    // and runs.
    void unansweredClaim_data() { test::addDbRows(); }
    void unansweredClaim()
    {
        QFETCH(TestDb, db);
        Shop shop(db);
        QVERIFY2(shop.ok(), qPrintable(shop.error()));
        const QByteArray token = shop.token;
        RunningService &svc = *shop.svc;
        const QJsonObject recover = on({{"ticket", "132010000300"}});
        // The seed call yields the RequestHash the service computes for this body; reusing it
        // makes the hand-made row match a copy of the same request.
        QVERIFY(call(svc.port(), "recover", token, recover, "seed").status == 200);
        const QString hash = test::sqlValue("select RequestHash from POS_Request where IdemKey = 'seed'").toString();
        // The hash is that of the same request: a copy waits for it.
        QVERIFY_SQL(gCn->Execute("update Tickets set UseDate = NULL where TKNo = '132010000300'"));
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // A fresh claim with ClaimedAt as milliseconds since the epoch and no answer: to the
        // service it looks like a request still in flight.
        QVERIFY_SQL(gCn->Execute("insert into POS_Request (StoreID, POSID, IdemKey, OPDay, Operation, RequestHash, ClaimedAt) "
                                 "values ('DF1', 'P01', 'open', '2024/05/01', 'recover', "
                                 + QuotText(hash) + ", " + QString::number(now) + ")"));
        Answer a = call(svc.port(), "recover", token, recover, "open");
        QCOMPARE(a.status, 409);
        QCOMPARE(a.code(), QStringLiteral("request_in_progress"));
        QVERIFY(a.retryAfter);
        QVERIFY(a.error().contains(QStringLiteral("still running")));
        // The copy was turned away without running: the ticket is still unredeemed.
        QCOMPARE(count("select count(*) from Tickets where TKNo = '132010000300' and UseDate is not null"), 0);

        // The claim is set back 120000 ms, two minutes; the next copy takes it over and redeems,
        // and a third call is a replay.
        QVERIFY_SQL(gCn->Execute("update POS_Request set ClaimedAt = " + QString::number(now - 120000)
                                 + " where IdemKey = 'open'"));
        a = call(svc.port(), "recover", token, recover, "open");
        QCOMPARE(a.status, 200);
        QCOMPARE(count("select count(*) from Tickets where TKNo = '132010000300' and UseDate is not null"), 1);
        QVERIFY(call(svc.port(), "recover", token, recover, "open").replayed);
    }

    // A stop lets the request in flight finish and answer: here one that
    // waits for another session's write lock on the database.
    void stopFinishesRequests()
    {
        Shop shop(test::testDatabases().first());
        QVERIFY2(shop.ok(), qPrintable(shop.error()));
        const QJsonObject recover = on({{"ticket", "132010000300"}});
        const int port = shop.port();
        // The test's session holds the write lock, so the service's request blocks.
        QVERIFY_SQL(gCn->BeginTransImmediate());
        Answer inFlight;
        // The stop starts 300 ms in, while the request is still blocked; the lock is freed at 800
        // ms, so a 200 is possible only if the stop waits for the request.
        std::thread client([&] { inFlight = call(port, "recover", shop.token, recover, "held"); });
        std::thread stopper([&] {
            QThread::msleep(300);
            shop.svc.reset();
        });
        QThread::msleep(800);
        QVERIFY_SQL(gCn->RollbackTrans());
        client.join();
        stopper.join();
        QCOMPARE(inFlight.status, 200);
        QCOMPARE(count("select count(*) from Tickets where TKNo = '132010000300' and UseDate is not null"), 1);
        // The answer was stored too, with HttpStatus 200.
        QCOMPARE(count("select count(*) from POS_Request where IdemKey = 'held' and HttpStatus = 200"), 1);
        // Stopped: nothing listens any more.
        QCOMPARE(send(port, "/health", QByteArray(), QByteArray(), QByteArray()).status, -1);
    }

    // Tills of two stores at once: each request sees only its own terminal
    // (its store and id written into the tickets it redeems) and its own
    // twelve entries.
    void stateOfEachRequest_data() { test::addDbRows(); }
    void stateOfEachRequest()
    {
        QFETCH(TestDb, db);
        Shop shop(db);
        QVERIFY2(shop.ok(), qPrintable(shop.error()));
        const QByteArray df1 = shop.token;
        const QByteArray df2 = addTill(shop.fx.cnStr(), "DF2", "P02");
        const int port = shop.port();

        QStringList tickets[2];
        for (int n = 0; n < 80; ++n) {
            // n = 0 gives "132010020000"; even n go to the first list and odd n to the second,
            // forty each.
            tickets[n % 2].append(QStringLiteral("13201002%1").arg(n, 4, 10, QLatin1Char('0')));
            QVERIFY_SQL(QVERIFY_ERRLOG(test::pos::addTicket(tickets[n % 2].last(), "12", "", "2024/04/01")));
        }

        std::atomic<int> wrong{0};
        QString firstWrong;
        // Even threads use DF1's token and the first list, odd threads DF2's and the second.
        together(8, [&](int i) {
            const bool a = i % 2 == 0;
            // Thread i starts at i / 2 and steps by 4, so the four threads of one till cover
            // indexes 0 to 39 once each; thread 6 takes 3, 7, ..., 39. Both tills send the same
            // keys "r<n>", and both must succeed.
            for (int n = i / 2; n < 40; n += 4) {
                if (call(port, "recover", a ? df1 : df2, on({{"ticket", tickets[i % 2].at(n)}}),
                         QStringLiteral("r%1").arg(n).toLatin1())
                        .status
                    != 200)
                    ++wrong;
            }
            // Then each thread asks 25 times for its own till's book, to catch answers mixed
            // between requests.
            for (int n = 0; n < 25; ++n) {
                const Answer r = call(port, "recover-book", a ? df1 : df2,
                                      on({{"ticket", a ? "112010000101" : "112010000201"}}));
                const QString head = a ? QStringLiteral("1120100001") : QStringLiteral("1120100002");
                // Book A is unsold (9004), book B sold with two rows missing.
                const QString code11 = a ? QStringLiteral("9004") : QStringLiteral("9001");
                // Twelve entries, each sharing that book's prefix: an entry of the other book
                // would show another number.
                bool ok = r.status == 409 && r.json.value("Entries").toArray().size() == 12;
                for (int e = 1; ok && e <= 12; ++e)
                    ok = r.entry(e).value("TKNo").toString().startsWith(head);
                ok = ok && r.entry(11).value("ReturnCode").toString() == code11;
                // Only the thread that raises wrong from 0 writes firstWrong, so the text is
                // written once and shows the first failure.
                if (!ok && wrong++ == 0)
                    firstWrong = QString::fromUtf8(r.body);
            }
        });
        QVERIFY2(wrong == 0, qPrintable(firstWrong));
        // All forty tickets of each list carry the store and pos of the till that redeemed them.
        QCOMPARE(count("select count(*) from Tickets where TKNo in ('" + tickets[0].join("', '")
                       + "') and UStoreID = 'DF1' and UPOSID = 'P01'"),
                 40);
        QCOMPARE(count("select count(*) from Tickets where TKNo in ('" + tickets[1].join("', '")
                       + "') and UStoreID = 'DF2' and UPOSID = 'P02'"),
                 40);
    }

    // A lost connection is opened again; a database that cannot be reached
    // is a 503 with the cause (and without the password).
    void outage_data() { test::addDbRows(); }
    void outage()
    {
        QFETCH(TestDb, db);
        Shop shop(db);
        QVERIFY2(shop.ok(), qPrintable(shop.error()));
        const DbFixture &fx = shop.fx;
        const QByteArray token = shop.token;
        {
            // Port 1 for PostgreSQL, a directory that does not exist for SQLite: neither can be
            // reached, yet the service still starts.
            RunningService down(fx.isPostgres()
                                    ? QStringLiteral("Provider=PostgreSQL;Host=127.0.0.1;Port=1;Database=none;User ID=u;Password=s3cret")
                                    : QStringLiteral("Provider=SQLite;Data Source=") + fx.dir() + QStringLiteral("/no/such/dir/x.db"));
            QVERIFY2(down.ok(), qPrintable(down.error()));
            // Anyone may ask /health: it says only that the database is
            // unavailable; the till's answer gives the kind of cause, neither
            // says where the database is.
            Answer a = send(down.port(), "/health", QByteArray(), QByteArray(), QByteArray());
            QCOMPARE(a.status, 503);
            QVERIFY(a.retryAfter);
            QCOMPARE(a.json, QJsonObject({{"status", "unavailable"}}));
            a = call(down.port(), "recover", token, on({{"ticket", "132010000300"}}), "o1");
            QCOMPARE(a.status, 503);
            QCOMPARE(a.error(), QStringLiteral("database unavailable"));
            // No part of the connection string may show in the till's answer.
            for (const char *secret : {"s3cret", "127.0.0.1", "Port=1", "no/such/dir", "Data Source"})
                QVERIFY2(!a.body.contains(secret), a.body.constData());
            // The cause is written to the activity log instead of the answer.
            QVERIFY(fx.activityLog().contains(QStringLiteral("database unavailable")));
        }
        // The reconnection part needs PostgreSQL, where other sessions can be ended from this one.
        if (!fx.isPostgres())
            return;
        RunningService &svc = *shop.svc;
        // A first request makes the service open its connection before that session is ended.
        QCOMPARE(call(svc.port(), "recover-book", token, on({{"ticket", "112010000201"}})).status, 409);
        // The server ends every other session, as a restart does.
        QVERIFY_SQL(gCn->OpenRecordset("select pg_terminate_backend(pid) from pg_stat_activity where datname = "
                                       "current_database() and pid <> pg_backend_pid()"));
        QThread::msleep(200);
        const Answer a = call(svc.port(), "recover", token, on({{"ticket", "132010000300"}}), "o2");
        QCOMPARE(a.status, 200);
        QCOMPARE(count("select count(*) from Tickets where TKNo = '132010000300' and UseDate is not null"), 1);
    }

    // Two service processes on one PostgreSQL database, sixteen clients
    // redeeming the same fifty sold tickets: each is redeemed once.
    void raceOfTwoInstances()
    {
        const QList<TestDb> dbs = test::testDatabases();
        const auto pg = std::find_if(dbs.begin(), dbs.end(), [](const TestDb &d) { return d.name == QLatin1String("postgresql"); });
        // This test needs the database named "postgresql" and is skipped without it.
        if (pg == dbs.end())
            QSKIP("needs PostgreSQL (RAVELO_TEST_PG)");
        DbFixture fx(*pg);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        QStringList tickets;
        // i from 1: the tickets run from "132010010001" to "132010010050".
        for (int i = 1; i <= 50; ++i) {
            tickets.append(QStringLiteral("13201001%1").arg(i, 4, 10, QLatin1Char('0')));
            QVERIFY_SQL(QVERIFY_ERRLOG(test::pos::addTicket(tickets.last(), "", "", "2024/04/01")));
        }
        const QByteArray token = addTill(fx.cnStr(), "DF1", "P01");
        test::InstallTree tree;
        QVERIFY(tree.ok());
        // Two separate processes from one install tree, each with eight threads and request
        // logging, on the same database.
        std::unique_ptr<PosdProcess> instances[2];
        int ports[2] = {0, 0};
        for (int i = 0; i < 2; ++i) {
            instances[i] = std::make_unique<PosdProcess>(
                tree, QStringList{"--connection", fx.cnStr(), "--threads", "8", "--log-requests"});
            QVERIFY2(instances[i]->start(), qPrintable(instances[i]->said()));
            ports[i] = instances[i]->port();
        }

        std::mutex counting;
        std::vector<int> done(tickets.size(), 0);
        std::atomic<int> unanswered{0};
        together(16, [&](int client) {
            for (int n = 0; n < tickets.size(); ++n) {
                // Client c starts at ticket 3c mod 50 and goes through all fifty; (client + n) mod
                // 2 alternates the process, so each ticket is asked of both. Client 2 asks ticket
                // 6 of process 0 and then ticket 7 of process 1.
                const int t = (n + client * 3) % tickets.size();
                const Answer a = call(ports[(client + n) % 2], "recover", token,
                                      on({{"ticket", tickets.at(t)}, {"order", QStringLiteral("C%1").arg(client)}}),
                                      QStringLiteral("c%1-%2").arg(client).arg(t).toLatin1());
                // A 200 is counted under the mutex; 409 and 422 are the answers of those who lost
                // the race, and any other status is counted as unanswered.
                if (a.status == 200) {
                    std::lock_guard<std::mutex> lock(counting);
                    ++done[t];
                }
                else if (a.status != 409 && a.status != 422)
                    ++unanswered;
            }
        });
        for (auto &p : instances)
            QCOMPARE(p->stop(), 0);
        QCOMPARE(unanswered.load(), 0);
        // Each ticket must have been redeemed exactly once, across both processes.
        for (int t = 0; t < tickets.size(); ++t)
            QVERIFY2(done[t] == 1, qPrintable(tickets.at(t) + QStringLiteral(" redeemed %1 times").arg(done[t])));
        QCOMPARE(count("select count(*) from Tickets where UseDate is not null"), 50);
        QCOMPARE(count("select count(*) from POS_Request where Answer is not null"), 16 * 50);
        QFile log(tree.path(QStringLiteral("LOG/ravelo-posd.LOG")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray logText = log.readAll();
        QVERIFY(logText.contains("ravelo-posd stopped"));
        // The log names the till and the key, never the token.
        QVERIFY(logText.contains("posd POST /v1/recover till DF1/P01 key c0-"));
        QVERIFY(!logText.contains(token));
    }

    // With a certificate the service speaks only HTTPS; a certificate that
    // cannot be loaded keeps it from starting.
    void tls()
    {
        DbFixture fx(test::testDatabases().first());
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        const QString cert = fx.dir() + QStringLiteral("/posd.crt");
        const QString key = fx.dir() + QStringLiteral("/posd.key");
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"), {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                                                  "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                                                  key, "-out", cert});
        // If the openssl program cannot be started, the test is skipped.
        if (!openssl.waitForStarted(10000))
            QSKIP("needs the openssl program");
        QVERIFY(openssl.waitForFinished(60000));
        QCOMPARE(openssl.exitCode(), 0);

        RunningService svc(fx.cnStr(), 30000, cert, key);
        QVERIFY2(svc.ok(), qPrintable(svc.error()));
        // The client trusts only this certificate and verifies the server against it.
        httplib::SSLClient https("127.0.0.1", svc.port());
        https.set_ca_cert_path(cert.toLocal8Bit().constData());
        https.enable_server_certificate_verification(true);
        auto res = https.Get("/health");
        QVERIFY(res);
        QCOMPARE(res->status, 200);
        httplib::Client plain("127.0.0.1", svc.port());
        plain.set_read_timeout(5, 0);
        auto refused = plain.Get("/health");
        // A plain HTTP request to the same port either gets no answer or gets no 200.
        QVERIFY(!refused || refused->status != 200);

        // The certificate file given as the key: loading fails and the service does not start.
        RunningService wrongKey(fx.cnStr(), 30000, cert, cert);
        QVERIFY(!wrongKey.ok());
        QVERIFY(wrongKey.error().contains(QStringLiteral("cannot load the certificate")));
    }

    // The program's command line: plain HTTP only on the loopback address,
    // one-line errors, exit status 64.
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("plain elsewhere") << QStringList{"--listen", "0.0.0.0"}
                                         << "plain HTTP is served on the loopback address only; give --cert";
        QTest::newRow("cert without key") << QStringList{"--cert", "/tmp/x.crt"} << "--cert and --key go together";
        // 70000 is above 65535.
        QTest::newRow("port") << QStringList{"--port", "70000"} << "--port is a number from 0 to 65535";
        QTest::newRow("threads") << QStringList{"--threads", "0"} << "--threads is a number from 1 to 256";
        QTest::newRow("unknown") << QStringList{"--bogus"} << "unknown option --bogus (see ravelo-posd --help)";
        QTest::newRow("no file") << QStringList{"--connection-file", "/no/such/file"} << "cannot read /no/such/file";
        // /etc/hostname is just a readable file, so the error comes from giving both options, not
        // from reading.
        QTest::newRow("two connections") << QStringList{"--connection-file", "/etc/hostname", "--connection", "x"}
                                         << "give --connection or --connection-file, not both";
    }
    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        QProcess p;
        const QStringList connection{"--connection", "Provider=SQLite;Data Source=/tmp/none.db"};
        // A connection is appended only when the row has no --connection-file, so each row fails
        // only on its own option.
        p.start(QStringLiteral(RAVELO_BINARY_DIR "/tools/posd/ravelo-posd"),
                args.contains(QStringLiteral("--connection-file")) ? args : args + connection);
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 64);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        // Standard error must start with the prefix and the message and hold exactly one line.
        QVERIFY2(err.startsWith(QStringLiteral("ravelo-posd: error: ") + message), qPrintable(err));
        QCOMPARE(err.count(QLatin1Char('\n')), 1);
    }

    // ravelo-admin till refuses what would register an unusable till.
    void tillUsage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("action") << QStringList{"remove"} << "the action is add, revoke or list, not \"remove\"";
        QTest::newRow("no action") << QStringList{} << "ACTION is required";
        QTest::newRow("no pos") << QStringList{"add", "--store", "DF1"} << "till add: give --store and --pos";
        QTest::newRow("store") << QStringList{"add", "--store", "XX", "--pos", "P1"} << "unknown store \"XX\"";
        QTest::newRow("long pos") << QStringList{"revoke", "--store", "DF1", "--pos", "P1234567890"}
                                  << "more than 10 characters";
    }
    void tillUsage()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        QString o, e;
        QTextStream out(&o), err(&e);
        // String streams capture the command's output in the process itself.
        admin::AdminIo io{out, err, nullptr};
        // Every refused usage returns 2; err is flushed before its text is read.
        QCOMPARE(admin::runAdmin(QStringList{"till"} + args + QStringList{"--connection", "Provider=SQLite;Data Source=/tmp/none.db"}, io), 2);
        err.flush();
        QVERIFY2(e.contains(message), qPrintable(e));
        // None of the refusals opened the SQLite file, which would have created it.
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/none.db")));
    }
};

RAVELO_TEST(TestPosService)
#include "tst_posd.moc"
