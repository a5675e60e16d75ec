// The stock overview against a fixture whose every figure is known by hand
// (OverviewFixture.h): as-of dates on either side of each event, the store
// filter, the months of the chart, and agreement with the list's counts.
#include "app/globals.h"
#include "db/Connection.h"
#include "db/Recordset.h"
#include "tests/common/TestDb.h"
#include "tests/common/TestRegistry.h"
#include "tests/tickets/OverviewFixture.h"
#include "tickets/bmDawnfield.h"
#include "tickets/overview.h"

#include <QTest>

using namespace ravelo;
using ravelo::test::DbFixture;
using ravelo::test::TestDb;

namespace {

// activity|received|issued|voided|sold|stock|redeemed|value|outstanding|value|expired|value|30d|value|60d|value|90d|value
// The five numbers as shown: a total of books and sheets leaves them empty.
QString line(const OverviewRow &r)
{
    QStringList f{ r.activity.isEmpty() ? QStringLiteral("T") : r.activity };
    f << OverviewRowTexts(r).mid(2, 5);
    auto pair = [&f](qint64 n, double v) { f << QString::number(n) << QString::number(v, 'f', 0); };
    pair(r.redeemed, r.redeemedValue);
    pair(r.outstanding, r.outstandingValue);
    pair(r.expired, r.expiredValue);
    for (size_t w = 0; w < kExpiryWindows.size(); ++w)
        pair(r.expiring[w], r.expiringValue[w]);
    return f.join(QLatin1Char('|'));
}

QStringList lines(const Overview &o)
{
    QStringList l;
    for (const OverviewRow &r : o.rows)
        l << line(r);
    l << line(o.total);
    return l;
}

const QString kNothing = QStringLiteral("T|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0");

} // namespace

class TestOverview : public QObject
{
    Q_OBJECT

private slots:
    void table_data()
    {
        QTest::addColumn<TestDb>("db");
        QTest::addColumn<QDate>("asOf");
        QTest::addColumn<QString>("store");
        QTest::addColumn<QStringList>("expected");
        test::addDbColumn();
        for (const TestDb &db : test::testDatabases()) {
            auto row = [&db](const char *name) -> QTestData & { return QTest::newRow(qPrintable(db.name + QLatin1Char(':') + name)); };
            row("as of the fixture day") << db << test::kOverviewDay << QString()
                                         << QStringList{ "1|20|4|1|1|15|1|500|3|700|1|100|2|200|2|200|2|200",
                                                         "2|10|5|1|4|4|1|500|3|1500|0|0|0|0|1|500|2|1000",
                                                         "T||||||2|1000|6|2200|1|100|2|200|3|700|4|1200" };
            row("store 1") << db << test::kOverviewDay << QStringLiteral("1")
                           << QStringList{ "1|20|4|1|1|15|1|500|3|700|1|100|2|200|2|200|2|200",
                                           "T|20|4|1|1|15|1|500|3|700|1|100|2|200|2|200|2|200" };
            row("store 2") << db << test::kOverviewDay << QStringLiteral("2")
                           << QStringList{ "2|10|5|1|4|4|1|500|3|1500|0|0|0|0|1|500|2|1000",
                                           "T|10|5|1|4|4|1|500|3|1500|0|0|0|0|1|500|2|1000" };
            row("store without tickets") << db << test::kOverviewDay << QStringLiteral("3") << QStringList{ kNothing };
            row("before the first batch") << db << QDate(2026, 1, 9) << QString() << QStringList{ kNothing };
            // A redemption on the as-of day counts; the third batch has arrived.
            row("ten days later") << db << QDate(2026, 7, 10) << QString()
                                  << QStringList{ "1|20|4|1|2|15|2|600|2|1000|2|200|0|0|0|0|0|0",
                                                  "2|10|5|1|4|4|1|500|3|1500|0|0|0|0|1|500|2|1000",
                                                  "3|5|0|0|0|5|0|0|0|0|0|0|0|0|0|0|0|0",
                                                  "T||||||3|1100|5|2500|2|200|0|0|1|500|2|1000" };
            // Everything has happened and expired, the void without a void date too.
            const QStringList farAhead{ "1|20|6|3|2|11|2|600|0|0|4|1200|0|0|0|0|0|0",
                                        "2|10|5|1|4|4|1|500|1|500|2|1000|0|0|0|0|0|0",
                                        "3|5|0|0|0|5|0|0|0|0|0|0|0|0|0|0|0|0",
                                        "T||||||3|1100|1|500|6|2200|0|0|0|0|0|0" };
            row("far ahead") << db << QDate(2099, 12, 31) << QString() << farAhead;
            // The last dates there are: the day after, and the end of an
            // expiry window, lie beyond every date a database keeps.
            row("the last day") << db << QDate(9999, 12, 31) << QString() << farAhead;
            row("the day before the last") << db << QDate(9999, 12, 30) << QString() << farAhead;
            row("the last day, store 2") << db << QDate(9999, 12, 31) << QStringLiteral("2")
                                         << QStringList{ farAhead.at(1), "T" + farAhead.at(1).mid(1) };
        }
    }
    void table()
    {
        QFETCH(TestDb, db);
        QFETCH(QDate, asOf);
        QFETCH(QString, store);
        QFETCH(QStringList, expected);
        DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        QVERIFY(test::addOverviewFixture());
        Overview o;
        QVERIFY_SQL(o = ReadOverview(*gCn, { asOf, store }));
        QCOMPARE(lines(o), expected);
        QCOMPARE(o.total.name, QStringLiteral("合計"));
        const QStringList names{ "白金卡", "500元抵用券", "100元抵用券" };
        for (const OverviewRow &r : o.rows)
            QCOMPARE(r.name, names.at(r.activity.toInt() - 1));
    }

    void months_data() { test::addDbRows(); }
    void months()
    {
        QFETCH(TestDb, db);
        DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        QVERIFY(test::addOverviewFixture());
        Overview o;
        QVERIFY_SQL(o = ReadOverview(*gCn, { test::kOverviewDay, QString() }));
        QCOMPARE(o.months.size(), 12);
        QCOMPARE(o.months.first().month, QDate(2025, 7, 1));
        QCOMPARE(o.months.last().month, QDate(2026, 6, 1));
        QStringList got;
        for (const OverviewMonth &m : o.months)
            got << QStringLiteral("%1:%2/%3").arg(m.month.toString("yyyy/MM")).arg(m.sold).arg(m.redeemed);
        QCOMPARE(got, (QStringList{ "2025/07:0/0", "2025/08:0/0", "2025/09:0/0", "2025/10:0/0", "2025/11:0/0",
                                    "2025/12:0/0", "2026/01:0/0", "2026/02:5/0", "2026/03:1/1", "2026/04:3/1",
                                    "2026/05:0/0", "2026/06:0/0" }));
        // The as-of month ends on the as-of day.
        QVERIFY_SQL(o = ReadOverview(*gCn, { QDate(2026, 7, 5), QString() }));
        QCOMPARE(o.months.last().sold, 1);
        QCOMPARE(o.months.last().redeemed, 0);
        // The last day there is has its twelve months too.
        QVERIFY_SQL(o = ReadOverview(*gCn, { QDate(9999, 12, 31), QString() }));
        QCOMPARE(o.months.size(), 12);
        QCOMPARE(o.months.first().month, QDate(9999, 1, 1));
        QCOMPARE(o.months.last().month, QDate(9999, 12, 1));
    }

    // A ticket that expires on the last day there is is outstanding and
    // expiring within every window on the days before it and on that day.
    void expiringOnTheLastDay_data()
    {
        QTest::addColumn<TestDb>("db");
        QTest::addColumn<QDate>("asOf");
        test::addDbColumn();
        for (const TestDb &db : test::testDatabases()) {
            for (const QDate &d : { QDate(9999, 10, 2), QDate(9999, 12, 30), QDate(9999, 12, 31) })
                QTest::newRow(qPrintable(db.name + QLatin1Char(':') + d.toString(Qt::ISODate))) << db << d;
        }
    }
    void expiringOnTheLastDay()
    {
        QFETCH(TestDb, db);
        QFETCH(QDate, asOf);
        DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        QVERIFY(test::addOverviewFixture());
        QVERIFY(test::addOverviewTicket("R260301-0001", "222620000500", "500", "2026/05/01", "", "9999/12/31"));
        Overview o;
        QVERIFY_SQL(o = ReadOverview(*gCn, { asOf, QStringLiteral("2") }));
        // As far ahead, with the sheet outstanding: 90 days before the last
        // day it expires within 90 days, within 30 and 60 only later.
        const bool near = asOf.daysTo(QDate(9999, 12, 31)) <= 30;
        QCOMPARE(lines(o).last(), QStringLiteral("T|10|5|1|5|4|1|500|2|1000|2|1000|%1|%1|1|500")
                                      .arg(near ? QStringLiteral("1|500") : QStringLiteral("0|0")));
    }

    // The numbers are the sums of the list's columns for the same batches.
    void agreesWithTheList_data() { test::addDbRows(); }
    void agreesWithTheList()
    {
        QFETCH(TestDb, db);
        DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        QVERIFY(test::addOverviewFixture());
        Overview o;
        QVERIFY_SQL(o = ReadOverview(*gCn, { QDate::currentDate().addDays(1), QString() }));
        QMap<QString, OverviewRow> list;
        RecordsetPtr rs;
        QVERIFY_SQL(rs = gCn->OpenRecordset("Select RecvNo, TKNoB, TKCount from Ticket_Recv"));
        for (; !rs->EOF_(); rs->MoveNext()) {
            OverviewRow &r = list[rs->Text(1).mid(1, 1)];
            r.received += rs->Value(2).toLongLong();
            r.issued += GetIssue(rs->Text(0));
            r.sold += GetSaleCount(rs->Text(0));
            r.voided += GetVoidCount(rs->Text(0));
        }
        QCOMPARE(o.rows.size(), list.size());
        for (const OverviewRow &r : o.rows) {
            QCOMPARE(r.received, list[r.activity].received);
            QCOMPARE(r.issued, list[r.activity].issued);
            QCOMPARE(r.sold, list[r.activity].sold);
            QCOMPARE(r.voided, list[r.activity].voided);
        }
    }

    // The store code enters the statements; anything but one digit is refused.
    void storeCodeChecked_data()
    {
        QTest::addColumn<QString>("store");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("digit") << "2" << true;
        QTest::newRow("none") << "" << true;
        QTest::newRow("two digits") << "12" << false;
        QTest::newRow("quote") << "'" << false;
        QTest::newRow("letter") << "A" << false;
    }
    void storeCodeChecked()
    {
        QFETCH(QString, store);
        QFETCH(bool, accepted);
        bool thrown = false;
        try {
            OverviewStatements({ test::kOverviewDay, store });
        } catch (const RvError &) {
            thrown = true;
        }
        QCOMPARE(thrown, !accepted);
    }
};

RAVELO_TEST(TestOverview)
#include "tst_overview.moc"
