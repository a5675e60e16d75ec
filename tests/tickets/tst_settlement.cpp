// Settlement and audit between stores against SettlementFixture.h, whose
// every figure is known by hand: a row per settlement case (period,
// activity, forced, gifts, books) and per finding kind.
#include "app/globals.h"
#include "db/BoundSql.h"
#include "db/Connection.h"
#include "tests/common/TestDb.h"
#include "tests/common/TestRegistry.h"
#include "tests/tickets/SettlementFixture.h"
#include "tickets/settlement.h"

#include <QTest>

using namespace ravelo;
using ravelo::test::DbFixture;
using ravelo::test::TestDb;

namespace {

// Rounds to whole units with no decimals, so 1100.0 becomes "1100" and 499.6 becomes "500".
// Expected rows can then be written as plain integers.
QString amount(double v)
{
    return QString::number(v, 'f', 0);
}

// issuer>redeemer:tickets/value/forced/value/gifts/value, then store:out/in/net/gift out/gift in
QStringList lines(const Settlement &s)
{
    // One line per cell, then one per store, in the order ReadSettlement returns them. QCOMPARE
    // against the expected list checks that order as well as the figures.
    QStringList l;
    for (const SettlementCell &c : s.cells)
        l << QStringLiteral("%1>%2:%3/%4/%5/%6/%7/%8")
                 .arg(c.issuer, c.redeemer)
                 .arg(c.count)
                 .arg(amount(c.value))
                 .arg(c.forced)
                 .arg(amount(c.forcedValue))
                 .arg(c.gifts)
                 .arg(amount(c.giftValue));
    // Store lines follow all cell lines. In the expected rows the net column is owedIn minus
    // owedOut. For example, DF1 in May is 1000 − 2200 = −1200, and HL is 1100 − 0 = 1100.
    for (const SettlementStore &st : s.stores)
        l << QStringLiteral("%1:%2/%3/%4/%5/%6")
                 .arg(st.store, amount(st.owedOut), amount(st.owedIn), amount(st.net()), amount(st.giftOut),
                      amount(st.giftIn));
    return l;
}

// kind|ticket|store|till|user|bill|date|value|tickets|detail
QStringList lines(const QList<AuditFinding> &findings)
{
    // Fields are joined with '|' even when empty, so a finding with no bill still keeps its slot,
    // as in "C||2026/05/14".
    QStringList l;
    for (const AuditFinding &f : findings)
        l << QStringList{ AuditKindKey(f.kind), f.tkNo, f.store, f.till, f.user, f.bill, f.date, amount(f.value),
                          QString::number(f.tickets), f.detail }
                 .join(QLatin1Char('|'));
    return l;
}

// Three forced redemptions. The detail column tells a sold ticket from an unsold one, and the
// third was redeemed at HL.
const QStringList kForced{ "forced|222610000600|DF1|05|M1|F01|2026/05/20|500|1|已售出",
                           "forced|222610000700|DF1|05|M1|F02|2026/05/21|500|1|未售出",
                           "forced|222610000300|HL|07|M1|F03|2026/05/22|500|1|已售出" };
// A ticket redeemed at DF2 whose group does not admit that store. The detail names the store the
// group admits.
const QStringList kWrongStore{ "wrong_store|122610001200|DF2|02|C02|B12|2026/05/16|500|1|適用店別: 1" };
// Redeemed on 2026/05/11, one day past its expiry of 2026/05/10. A redemption on the expiry day
// itself is not listed.
const QStringList kExpired{ "expired|222610001300|DF2|02|C02|B13|2026/05/11|500|1|有效期限: 2026/05/10" };
// Three tickets of one book redeemed at till 03 with no bill. The tickets are of different face
// values, so the value column differs per row.
const QStringList kNoBillMay{ "no_bill|112610000101|HL|03|C||2026/05/14|500|1|",
                              "no_bill|112610000102|HL|03|C||2026/05/14|500|1|",
                              "no_bill|112610000103|HL|03|C||2026/05/14|100|1|" };
const QStringList kNoBillJune{ "no_bill|122610001500|DF1|01|C01||2026/06/27|500|1|" };
// A single finding stands for the whole burst. It carries the first ticket, the time span, the
// summed value (4 × 100 = 400) and the ticket count.
const QStringList kBurst{ "burst|232610002000|DF2|09|C09||2026/05/18 10:00:00 – 10:09:00|400|4|" };
// Two tickets redeemed after their void date.
const QStringList kVoidUsed{ "void_used|122610003000|DF1|01|S1|S0030|2026/04/02|500|1|作廢日: 2026/04/01",
                             "void_used|122610003100|DF2|02|C02|B31|2026/04/10|500|1|作廢日: 2026/04/05" };
// One finding covers two tickets redeemed before the pick-up day. The detail names the receive and
// issue numbers and that day.
const QStringList kEarly{ "early_redemption|132610004000|DF1||||2026/05/03|200|2|R260505-0001 S260505-0001 提領日: 2026/05/05" };

} // namespace

// Compares settlement cells, per-ticket listings and audit findings for the fixture's rows with
// hand-worked expectations. Each case runs on every test database, and each starts from a fresh
// DbFixture with the settlement fixture added.
class TestSettlement : public QObject
{
    Q_OBJECT

private slots:
    void settlement_data()
    {
        QTest::addColumn<TestDb>("db");
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<QString>("activity");
        QTest::addColumn<QStringList>("expected");
        test::addDbColumn();
        // Every case is repeated once per test database, and each row is named "database:case".
        for (const TestDb &db : test::testDatabases()) {
            // Adds a named row and returns it, so that the row's values can be streamed in after
            // it.
            auto row = [&db](const char *name) -> QTestData & {
                return QTest::newRow(qPrintable(db.name + QLatin1Char(':') + name));
            };
            // Books per ticket (DF1>HL), a gift apart, a forced redemption of a
            // sold ticket settled, one of an unsold ticket and one of a ticket
            // redeemed before not; a store's own tickets owe nothing.
            row("may") << db << QDate(2026, 5, 1) << QDate(2026, 5, 31) << QString()
                       << QStringList{ "DF1>DF1:3/700/0/0/0/0", "DF1>DF2:3/1100/0/0/1/500", "DF1>HL:3/1100/0/0/0/0",
                                       "DF2>DF1:2/1000/1/500/0/0", "DF2>DF2:10/1400/0/0/0/0",
                                       "DF1:2200/1000/-1200/500/0", "DF2:1000/1100/100/0/500", "HL:0/1100/1100/0/0" };
            // Only activity 2 is settled. HL's May redemptions belong to another activity, so HL
            // and the DF1>HL cell drop out, and both stores net to zero.
            row("may, activity 2") << db << QDate(2026, 5, 1) << QDate(2026, 5, 31) << QStringLiteral("2")
                                   << QStringList{ "DF1>DF1:1/500/0/0/0/0", "DF1>DF2:2/1000/0/0/1/500",
                                                   "DF2>DF1:2/1000/1/500/0/0", "DF2>DF2:1/500/0/0/0/0",
                                                   "DF1:1000/1000/0/500/0", "DF2:1000/1000/0/0/500" };
            // In June only DF1's tickets were redeemed. DF1 owes DF2 500 and owes itself nothing.
            row("june") << db << QDate(2026, 6, 1) << QDate(2026, 6, 30) << QString()
                        << QStringList{ "DF1>DF1:2/1000/0/0/0/0", "DF1>DF2:1/500/0/0/0/0", "DF1:500/0/-500/0/0",
                                        "DF2:0/500/500/0/0" };
            // The last day of a period counts, the next day's does not.
            row("april") << db << QDate(2026, 4, 1) << QDate(2026, 4, 30) << QString()
                         << QStringList{ "DF1>DF2:1/500/0/0/0/0", "DF2>DF1:1/500/0/0/0/0", "DF1:500/500/0/0/0",
                                         "DF2:500/500/0/0/0" };
            // A forced redemption counts on its business day.
            row("the forced day") << db << QDate(2026, 5, 20) << QDate(2026, 5, 20) << QString()
                                  << QStringList{ "DF2>DF1:1/500/1/500/0/0", "DF1:0/500/500/0/0", "DF2:500/0/-500/0/0" };
            // The forced redemption on 2026/05/21 is of an unsold ticket, so that day settles
            // nothing.
            row("the day after") << db << QDate(2026, 5, 21) << QDate(2026, 5, 21) << QString() << QStringList{};
            // An activity with no redemptions yields neither cells nor store lines, not zero rows.
            row("activity without redemptions") << db << QDate(2026, 5, 1) << QDate(2026, 5, 31) << QStringLiteral("4")
                                                << QStringList{};
        }
    }
    void settlement()
    {
        QFETCH(TestDb, db);
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(QString, activity);
        QFETCH(QStringList, expected);
        // Each row gets its own fixture, so no row sees another row's data.
        DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        QVERIFY(test::addSettlementFixture());
        Settlement s;
        // The read runs inside QVERIFY_SQL, so a database error fails the row instead of leaving s
        // empty.
        QVERIFY_SQL(s = ReadSettlement(*gCn, { from, to, activity }));
        QCOMPARE(lines(s), expected);
        // What every store is owed is what the others owe.
        double net = 0;
        for (const SettlementStore &st : s.stores)
            net += st.net();
        // Every figure is a whole number, so an exact compare of the double sum holds. For May:
        // −1200 + 100 + 1100 = 0.
        QCOMPARE(net, 0.0);
    }

    void tickets_data()
    {
        QTest::addColumn<TestDb>("db");
        QTest::addColumn<QString>("issuer");
        QTest::addColumn<QString>("redeemer");
        QTest::addColumn<QStringList>("expected");
        test::addDbColumn();
        for (const TestDb &db : test::testDatabases()) {
            auto row = [&db](const char *name) -> QTestData & {
                return QTest::newRow(qPrintable(db.name + QLatin1Char(':') + name));
            };
            // Lists the DF2 tickets redeemed at DF1 in May: one sale and one forced redemption,
            // each with its till and bill.
            row("sale and forced") << db << "DF2" << "DF1"
                                   << QStringList{ "222610000300|500元抵用券|500|DF2 晨嶺二店|DF1 晨嶺一店|01|B03|銷售|2026/05/01|2026/05/12",
                                                   "222610000600|500元抵用券|500|DF2 晨嶺二店|DF1 晨嶺一店|05|F01|強制回收|2026/05/01|2026/05/20" };
            // A book redeemed whole: its till stands in the bill column, which stays empty.
            row("book") << db << "DF1" << "HL"
                        << QStringList{ "112610000101|500現金券|500|DF1 晨嶺一店|HL 和嶺|03||銷售|2026/05/01|2026/05/14",
                                        "112610000102|500現金券|500|DF1 晨嶺一店|HL 和嶺|03||銷售|2026/05/01|2026/05/14",
                                        "112610000103|100現金券|100|DF1 晨嶺一店|HL 和嶺|03||銷售|2026/05/01|2026/05/14" };
            // Of the four DF1 tickets redeemed at DF2, B04 is the gift. It is listed with its own
            // operation type beside the sales.
            row("gift") << db << "DF1" << "DF2"
                        << QStringList{ "122610000100|500元抵用券|500|DF1 晨嶺一店|DF2 晨嶺二店|02|B01|銷售|2026/05/01|2026/05/10",
                                        "122610000400|500元抵用券|500|DF1 晨嶺一店|DF2 晨嶺二店|02|B04|贈送|2026/05/01|2026/05/13",
                                        "122610001200|500元抵用券|500|DF1 晨嶺一店|DF2 晨嶺二店|02|B12|銷售|2026/05/01|2026/05/16",
                                        "132610000900|100元抵用券|100|DF1 晨嶺一店|DF2 晨嶺二店|02|B09|銷售|2026/05/01|2026/05/15" };
            // The quotes stay part of the store name. No store matches, and the filter is not
            // widened to every store.
            row("a quote as store") << db << "DF1' or '1' = '1" << "DF2" << QStringList{};
        }
    }
    void tickets()
    {
        QFETCH(TestDb, db);
        QFETCH(QString, issuer);
        QFETCH(QString, redeemer);
        QFETCH(QStringList, expected);
        DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        QVERIFY(test::addSettlementFixture());
        QList<SettlementTicket> got;
        // The period is fixed to May with no activity filter; only the issuer and the redeemer
        // vary per row.
        QVERIFY_SQL(got = ReadSettlementTickets(*gCn, { QDate(2026, 5, 1), QDate(2026, 5, 31), QString() }, issuer,
                                                redeemer));
        QStringList l;
        // SettlementTicketTexts gives the displayed columns of one ticket, joined here as one
        // line.
        for (const SettlementTicket &t : got)
            l << SettlementTicketTexts(t).join(QLatin1Char('|'));
        QCOMPARE(l, expected);
    }

    void audit_data()
    {
        QTest::addColumn<TestDb>("db");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<QList<int>>("settings"); // bill days, burst count, burst minutes
        QTest::addColumn<QStringList>("expected");
        test::addDbColumn();
        // A bill is due within 3 days, and a burst is judged with count 3 and 10 minutes. In these
        // rows a burst needs more redemptions than the count: count 3 finds four tickets, while
        // count 4 needs a fifth.
        const QList<int> usual{ 3, 3, 10 };
        for (const TestDb &db : test::testDatabases()) {
            auto row = [&db](const char *name) -> QTestData & {
                return QTest::newRow(qPrintable(db.name + QLatin1Char(':') + name));
            };
            // Null from and to dates put no limit on the period. "every kind" with null dates
            // includes April's void_used and June's no_bill, which the May row drops.
            row("forced") << db << "forced" << QDate() << QDate() << usual << kForced;
            // GroupID "12" at DF2 is fine, "1" is not; an empty one is every store's.
            row("wrong store") << db << "wrong_store" << QDate() << QDate() << usual << kWrongStore;
            // On the expiry day is still in time.
            row("expired") << db << "expired" << QDate() << QDate() << usual << kExpired;
            // A book's till is no bill; two days without one are not yet late.
            row("no bill") << db << "no_bill" << QDate() << QDate() << usual << kNoBillMay + kNoBillJune;
            // With 50 days allowed, no ticket without a bill is late yet, measured from the
            // fixture's fixed today.
            row("no bill after 50 days") << db << "no_bill" << QDate() << QDate() << QList<int>{ 50, 3, 10 }
                                         << QStringList{};
            // Four within nine minutes at till 09; till 08 never has four
            // within ten minutes once the row moved to another day is left out.
            row("burst") << db << "burst" << QDate() << QDate() << usual << kBurst;
            // Widening the window to 31 minutes brings in a fifth redemption at 10:30. The count,
            // the value and the end of the span grow with it.
            row("burst of five in 31 minutes") << db << "burst" << QDate() << QDate() << QList<int>{ 3, 4, 31 }
                                               << QStringList{ "burst|232610002000|DF2|09|C09||2026/05/18 10:00:00 – 10:30:00|500|5|" };
            // With count 4 and 10 minutes, the fifth redemption lies outside the window, so
            // nothing is found.
            row("no burst of five in 10 minutes") << db << "burst" << QDate() << QDate() << QList<int>{ 3, 4, 10 }
                                                  << QStringList{};
            // Sold before its void is fine.
            row("void used") << db << "void_used" << QDate() << QDate() << usual << kVoidUsed;
            row("early redemption") << db << "early_redemption" << QDate() << QDate() << usual << kEarly;
            // An empty kind means every kind. Findings come grouped by kind in the order the
            // constants are added here.
            row("every kind") << db << QString() << QDate() << QDate() << usual
                              << kForced + kWrongStore + kExpired + kNoBillMay + kNoBillJune + kBurst + kVoidUsed + kEarly;
            // May keeps every finding dated in May, and drops June's no_bill and April's
            // void_used.
            row("every kind in may") << db << QString() << QDate(2026, 5, 1) << QDate(2026, 5, 31) << usual
                                     << kForced + kWrongStore + kExpired + kNoBillMay + kBurst + kEarly;
            row("every kind in april") << db << QString() << QDate(2026, 4, 1) << QDate(2026, 4, 30) << usual
                                       << kVoidUsed;
        }
    }
    void audit()
    {
        QFETCH(TestDb, db);
        QFETCH(QString, kind);
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(QList<int>, settings);
        QFETCH(QStringList, expected);
        DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        QVERIFY(test::addSettlementFixture());
        AuditQuery q;
        q.from = from;
        q.to = to;
        // A fixed today keeps the no-bill lateness independent of the day the test runs.
        q.today = test::kSettlementToday;
        q.billDays = settings.at(0);
        q.burstCount = settings.at(1);
        q.burstMinutes = settings.at(2);
        // An empty q.kinds asks for every kind. A key that AuditKindFromKey does not know fails
        // the row.
        if (!kind.isEmpty()) {
            AuditKind k;
            QVERIFY(AuditKindFromKey(kind, k));
            q.kinds << k;
        }
        QList<AuditFinding> got;
        QVERIFY_SQL(got = ReadAudit(*gCn, q));
        QCOMPARE(lines(got), expected);
    }

    // No database column: these cases only build statements and expect them to be refused.
    void refusals_data()
    {
        QTest::addColumn<QString>("activity");
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        // Each row breaks one rule: a missing from date, from after to, an activity of two
        // characters, or a quote as the activity.
        QTest::newRow("no from") << QString() << QDate() << QDate(2026, 5, 1);
        QTest::newRow("backwards") << QString() << QDate(2026, 5, 2) << QDate(2026, 5, 1);
        QTest::newRow("two-digit activity") << QStringLiteral("12") << QDate(2026, 5, 1) << QDate(2026, 5, 1);
        QTest::newRow("quote as activity") << QStringLiteral("'") << QDate(2026, 5, 1) << QDate(2026, 5, 1);
    }
    void refusals()
    {
        QFETCH(QString, activity);
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        // The settlement statement must throw RvError for every row's period or activity.
        QVERIFY_THROWS_EXCEPTION(RvError, SettlementStatement({ from, to, activity }, true));
        AuditQuery q;
        // A burst window of zero minutes makes the audit statement throw, whatever the row holds.
        q.burstMinutes = 0;
        QVERIFY_THROWS_EXCEPTION(RvError, AuditStatement(q, true));
    }
};

RAVELO_TEST(TestSettlement)
#include "tst_settlement.moc"
