// ravelo-admin overview: the hand-computed fixture as CSV, JSON and a text
// table, on every test database, and one-line refusals of bad arguments.
#include "app/globals.h"
#include "tests/common/TestDb.h"
#include "tests/common/TestRegistry.h"
#include "tests/tools/AdminFixture.h"
#include "tests/tickets/OverviewFixture.h"
#include "tools/admin/Admin.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>
#include <QTextStream>

using namespace ravelo;
using namespace ravelo::admin;

namespace {

// Puts the subcommand and its connection first, then the test's own options, and runs the admin
// tool on that line through test::runAdminLine; the tests read its exit code, stdout and stderr
// from the result.
test::AdminResult runOverview(const QString &cnStr, const QStringList &args)
{
    return test::runAdminLine(QStringList{ "overview", "--connection", cnStr } + args);
}

} // namespace

class TestAdminOverview : public QObject
{
    Q_OBJECT

private slots:
    // test::addDbRows adds one row per test database, so every check below runs on each database
    // the run has.
    void formats_data() { test::addDbRows(); }
    void formats()
    {
        QFETCH(test::TestDb, db);
        test::DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        // The expected figures below are computed by hand from this fixture and hold only on it.
        QVERIFY(test::addOverviewFixture());

        // The total row leaves the activity and the stock columns from received to in_stock empty
        // and sums the rest over the two activity rows: redeemed_value 500 + 500 = 1000,
        // outstanding_value 700 + 1500 = 2200, expiring_90_value 200 + 1000 = 1200.
        test::AdminResult r = runOverview(fx.cnStr(), { "--as-of", "2026-06-30", "--format", "csv" });
        QCOMPARE(r.code, 0);
        // SkipEmptyParts drops the empty piece after the last newline, so the list is exactly the
        // header and three rows.
        QCOMPARE(r.out.split('\n', Qt::SkipEmptyParts),
                 (QStringList{ "as_of,activity,name,received,issued,voided,sold,in_stock,redeemed,redeemed_value,"
                               "outstanding,outstanding_value,expired,expired_value,expiring_30,expiring_30_value,"
                               "expiring_60,expiring_60_value,expiring_90,expiring_90_value",
                               "2026-06-30,1,白金卡,20,4,1,1,15,1,500,3,700,1,100,2,200,2,200,2,200",
                               "2026-06-30,2,500元抵用券,10,5,1,4,4,1,500,3,1500,0,0,0,0,1,500,2,1000",
                               "2026-06-30,,合計,,,,,,2,1000,6,2200,1,100,2,200,3,700,4,1200" }));

        // The slashed as-of form is accepted too; with the store filter one row is left, and its
        // totals are those of the second CSV row: received 10, outstanding_value 1500, expiring_90
        // 2.
        r = runOverview(fx.cnStr(), { "--as-of", "2026/06/30", "--store", "2", "--format", "json" });
        QCOMPARE(r.code, 0);
        const QJsonObject doc = QJsonDocument::fromJson(r.out.toUtf8()).object();
        QCOMPARE(doc.value("store").toString(), QStringLiteral("2"));
        QCOMPARE(doc.value("rows").toArray().size(), 1);
        QCOMPARE(doc.value("total").toObject().value("outstanding_value").toDouble(), 1500.0);
        QCOMPARE(doc.value("total").toObject().value("expiring_90").toDouble(), 2.0);
        // Sheets only: the numbers add up.
        QCOMPARE(doc.value("total").toObject().value("received").toDouble(), 10.0);
        r = runOverview(fx.cnStr(), { "--as-of", "2026-06-30", "--format", "json" });
        QCOMPARE(r.code, 0);
        // Books and sheets: no number, the tickets still summed.
        const QJsonObject mixed = QJsonDocument::fromJson(r.out.toUtf8()).object().value("total").toObject();
        QVERIFY(mixed.value("received").isNull());
        QVERIFY(mixed.value("in_stock").isNull());
        QCOMPARE(mixed.value("redeemed_value").toDouble(), 1000.0);
        // The months are read from doc, the store-filtered answer, not from the unfiltered one
        // just fetched.
        const QJsonArray months = doc.value("months").toArray();
        QCOMPARE(months.size(), 12);
        QCOMPARE(months.at(9).toObject().value("month").toString(), QStringLiteral("2026-04"));
        QCOMPARE(months.at(9).toObject().value("sold").toDouble(), 3.0);

        // With no format option the output is the text table: a title line with the date in
        // slashed form, the heading line, one line per activity and the total line, five non-empty
        // lines in all.
        r = runOverview(fx.cnStr(), { "--as-of", "20260630" });
        QCOMPARE(r.code, 0);
        const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 5);
        QVERIFY(lines.at(0).contains(QStringLiteral("2026/06/30")));
        QVERIFY(lines.at(1).startsWith(QStringLiteral("活動別")));
        QVERIFY(lines.at(4).contains(QStringLiteral("合計")));
        QVERIFY(lines.at(4).endsWith(QStringLiteral("1200")));
        // The figures line up under their headings.
        auto width = [](const QString &l) { return l.size() + l.count(QRegularExpression("[\\x{2E80}-\\x{FFFF}]")); };
        QCOMPARE(width(lines.at(2)), width(lines.at(3)));
        QCOMPARE(width(lines.at(2)), width(lines.at(1)));
    }

    // The last date there is gives the figures of everything that happened.
    void lastDay_data() { test::addDbRows(); }
    void lastDay()
    {
        QFETCH(test::TestDb, db);
        test::DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        QVERIFY(test::addOverviewFixture());
        // At the far end of the date range the total row changes: the expiring columns are all 0
        // and the expired total rises to 6 with value 2200.
        const test::AdminResult r = runOverview(fx.cnStr(), { "--as-of", "9999-12-31", "--format", "csv" });
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out.split('\n', Qt::SkipEmptyParts).last(),
                 QStringLiteral("9999-12-31,,合計,,,,,,3,1100,1,500,6,2200,0,0,0,0,0,0"));
    }

    void refusals_data()
    {
        // Each row gives the arguments and the option name that stderr must contain.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("says");
        QTest::newRow("two-digit store") << QStringList{ "--store", "12" } << "--store";
        QTest::newRow("quote as store") << QStringList{ "--store", "'" } << "--store";
        QTest::newRow("format") << QStringList{ "--format", "xml" } << "--format";
        QTest::newRow("no date") << QStringList{ "--as-of", "2026-13-01" } << "--as-of";
    }
    void refusals()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, says);
        // The connection names a file that does not exist: the refusal, with exit code 2 and the
        // option's name, is expected from the arguments alone.
        const test::AdminResult r = runOverview(QStringLiteral("Provider=SQLite;Data Source=/nonexistent/x.db"), args);
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains(says), qPrintable(r.err));
    }
};

RAVELO_TEST(TestAdminOverview)
#include "tst_admin_overview.moc"
