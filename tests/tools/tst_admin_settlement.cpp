// ravelo-admin settlement and audit: the same figures as the module reads
// (and the page shows) on the hand-made fixture, in JSON, CSV and text, on
// every test database; one-line refusals of bad arguments.
#include "app/globals.h"
#include "tests/common/TestDb.h"
#include "tests/common/TestRegistry.h"
#include "tests/tickets/SettlementFixture.h"
#include "tests/tools/AdminFixture.h"
#include "tickets/overview.h"
#include "tickets/settlement.h"
#include "tools/admin/Admin.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace ravelo;

namespace {

// Puts the command first, then --connection, then the command's own arguments. refusals instead
// appends --connection after them.
test::AdminResult run(const QString &command, const QString &cnStr, const QStringList &args)
{
    return test::runAdminLine(QStringList{ command, "--connection", cnStr } + args);
}

} // namespace

class TestAdminSettlement : public QObject
{
    Q_OBJECT

private slots:
    void settlement_data() { test::addDbRows(); }
    // The module's own figures come from ReadSettlement on the fixture. The admin command's JSON,
    // CSV and text output must agree with them.
    void settlement()
    {
        QFETCH(test::TestDb, db);
        test::DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        QVERIFY(test::addSettlementFixture());
        const SettlementQuery q{ QDate(2026, 5, 1), QDate(2026, 5, 31), QString() };
        Settlement s;
        QVERIFY_SQL(s = ReadSettlement(*gCn, q));
        QVERIFY(s.cells.size() >= 5);

        // --from uses dashes and --to uses slashes. The JSON echoes from back in the dashed form,
        // so both spellings are accepted and normalised.
        test::AdminResult r = run("settlement", fx.cnStr(), { "--from", "2026-05-01", "--to", "2026/05/31", "--format", "json" });
        QCOMPARE(r.code, 0);
        const QJsonObject doc = QJsonDocument::fromJson(r.out.toUtf8()).object();
        QCOMPARE(doc.value("from").toString(), QStringLiteral("2026-05-01"));
        const QJsonArray cells = doc.value("cells").toArray();
        // Cells and stores are compared by position, so the command must keep the module's order.
        QCOMPARE(cells.size(), s.cells.size());
        for (int i = 0; i < cells.size(); ++i) {
            const QJsonObject c = cells.at(i).toObject();
            const SettlementCell &m = s.cells.at(i);
            QCOMPARE(c.value("issuer").toString(), m.issuer);
            QCOMPARE(c.value("redeemer").toString(), m.redeemer);
            // JSON numbers read back as double, so the integer counts are widened before
            // comparison.
            QCOMPARE(c.value("tickets").toDouble(), double(m.count));
            QCOMPARE(c.value("value").toDouble(), m.value);
            QCOMPARE(c.value("forced").toDouble(), double(m.forced));
            QCOMPARE(c.value("gift_value").toDouble(), m.giftValue);
        }
        const QJsonArray stores = doc.value("stores").toArray();
        QCOMPARE(stores.size(), s.stores.size());
        for (int i = 0; i < stores.size(); ++i) {
            const QJsonObject st = stores.at(i).toObject();
            QCOMPARE(st.value("store").toString(), s.stores.at(i).store);
            QCOMPARE(st.value("owed_out").toDouble(), s.stores.at(i).owedOut);
            QCOMPARE(st.value("owed_in").toDouble(), s.stores.at(i).owedIn);
            QCOMPARE(st.value("net").toDouble(), s.stores.at(i).net());
        }
        // The hand-computed net of DF1, once more through the command.
        QCOMPARE(stores.at(0).toObject().value("net").toDouble(), -1200.0);

        // The compact date form is accepted too. --activity 2 limits every row to that activity,
        // which appears in the activity column.
        r = run("settlement", fx.cnStr(), { "--from", "20260501", "--to", "20260531", "--activity", "2", "--format", "csv" });
        QCOMPARE(r.code, 0);
        const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
        // Cell rows and store rows share one header, and the columns that do not apply to a row's
        // kind are left empty.
        QCOMPARE(lines.first(), QStringLiteral("row,from,to,activity,issuer,redeemer,tickets,value,forced,forced_value,"
                                               "gifts,gift_value,store,net,owed_in,owed_out,gift_in,gift_out"));
        // Issuer DF2 and redeemer DF1 hold 2 tickets worth 1000, one of them forced for 500, with
        // no gifts.
        QVERIFY2(lines.contains(QStringLiteral("cell,2026-05-01,2026-05-31,2,DF2,DF1,2,1000,1,500,0,0,,,,,,")),
                 qPrintable(r.out));
        // Store DF1 owes 1000 in and 1000 out, so its net is 1000 - 1000 = 0. It also has gift_out
        // 500.
        QVERIFY2(lines.contains(QStringLiteral("store,2026-05-01,2026-05-31,2,,,,,,,,,DF1,0,1000,1000,0,500")),
                 qPrintable(r.out));
        // One header line, four cell lines and two store lines.
        QCOMPARE(lines.size(), 1 + 4 + 2);

        // With no --format the text output is used, and it must show every cell and store heading.
        r = run("settlement", fx.cnStr(), { "--from", "2026-05-01", "--to", "2026-05-31" });
        QCOMPARE(r.code, 0);
        for (const QString &heading : SettlementCellHeaders() + SettlementStoreHeaders())
            QVERIFY2(r.out.contains(heading), qPrintable(heading));
        QVERIFY(r.out.contains(QStringLiteral("HL 和嶺")));
    }

    void audit_data() { test::addDbRows(); }
    void audit()
    {
        QFETCH(test::TestDb, db);
        test::DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        QVERIFY(test::addSettlementFixture());
        // The command's settings are the defaults here (no KQPARAM.INI), its day today.
        AuditQuery q;
        QList<AuditFinding> all;
        QVERIFY_SQL(all = ReadAudit(*gCn, q));
        // At least ten findings, so the one-for-one comparison below covers more than a trivial
        // case.
        QVERIFY(all.size() >= 10);

        test::AdminResult r = run("audit", fx.cnStr(), { "--format", "json" });
        QCOMPARE(r.code, 0);
        const QJsonArray rows = QJsonDocument::fromJson(r.out.toUtf8()).object().value("findings").toArray();
        // The command must report the same findings in the same order as ReadAudit with default
        // settings.
        QCOMPARE(rows.size(), all.size());
        for (int i = 0; i < rows.size(); ++i) {
            const QJsonObject f = rows.at(i).toObject();
            QCOMPARE(f.value("kind").toString(), AuditKindKey(all.at(i).kind));
            QCOMPARE(f.value("ticket").toString(), all.at(i).tkNo);
            QCOMPARE(f.value("store").toString(), all.at(i).store);
            QCOMPARE(f.value("date").toString(), all.at(i).date);
            QCOMPARE(f.value("value").toDouble(), all.at(i).value);
            QCOMPARE(f.value("tickets").toDouble(), double(all.at(i).tickets));
        }

        // --kind takes a comma list and the dates narrow the findings to May. The CSV must match
        // these rows exactly, forced findings before the expired one.
        r = run("audit", fx.cnStr(), { "--from", "2026-05-01", "--to", "2026-05-31", "--kind", "forced,expired", "--format", "csv" });
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out.split('\n', Qt::SkipEmptyParts),
                 (QStringList{ "kind,ticket,store,till,user,bill,date,value,tickets,detail",
                               "forced,222610000600,DF1,05,M1,F01,2026/05/20,500,1,已售出",
                               "forced,222610000700,DF1,05,M1,F02,2026/05/21,500,1,未售出",
                               "forced,222610000300,HL,07,M1,F03,2026/05/22,500,1,已售出",
                               "expired,222610001300,DF2,02,C02,B13,2026/05/11,500,1,有效期限: 2026/05/10" }));

        // Without --format, the early-redemption finding for ticket 132610004000 appears in the
        // text output.
        r = run("audit", fx.cnStr(), { "--kind", "early_redemption" });
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.contains(QStringLiteral("提領前兌換")) && r.out.contains(QStringLiteral("132610004000")),
                 qPrintable(r.out));
    }

    void refusals_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("says");
        QTest::newRow("no from") << QStringList{ "settlement", "--to", "2026-05-31" } << "--from";
        // The 30th of February is not a date, so --to is the argument named in the refusal.
        QTest::newRow("bad to") << QStringList{ "settlement", "--from", "2026-05-01", "--to", "2026-02-30" } << "--to";
        // When the range runs backwards, the refusal blames --to rather than --from.
        QTest::newRow("backwards") << QStringList{ "settlement", "--from", "2026-05-02", "--to", "2026-05-01" } << "--to";
        QTest::newRow("quote as activity")
            << QStringList{ "settlement", "--from", "2026-05-01", "--to", "2026-05-31", "--activity", "'" } << "--activity";
        QTest::newRow("format") << QStringList{ "audit", "--format", "xml" } << "--format";
        QTest::newRow("kind") << QStringList{ "audit", "--kind", "forced,nonsense" } << "nonsense";
    }
    void refusals()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, says);
        // The connection points at a path that does not exist. Each case must therefore be refused
        // with exit code 2 on its arguments before any database work.
        const test::AdminResult r
            = test::runAdminLine(args + QStringList{ "--connection", "Provider=SQLite;Data Source=/nonexistent/x.db" });
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains(says), qPrintable(r.err));
    }
};

RAVELO_TEST(TestAdminSettlement)
#include "tst_admin_settlement.moc"
