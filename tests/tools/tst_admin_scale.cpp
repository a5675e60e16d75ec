// Scale data: exactly the size asked for, history that follows the ticket
// number layout (no two batches share a number), every ticket state present,
// the same data for the same seed, and nothing written when it cannot finish.
#include "app/globals.h"
#include "db/Connection.h"
#include "db/Recordset.h"
#include "db/literals.h"
#include "tests/common/TestDb.h"
#include "tests/common/TestRegistry.h"
#include "tests/tools/AdminFixture.h"
#include "tools/admin/Admin.h"
#include "tools/admin/ScaleData.h"
#include "tickets/settlement.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

using namespace ravelo;
using namespace ravelo::admin;

namespace {

qint64 count(const QString &sql)
{
    return test::sqlValue(sql).toLongLong();
}

// A digest of everything the generator decides, in a stable order.
QByteArray digestOf(const QString &path)
{
    // Opens a separate connection on the file, so a digest can be taken after the connection that
    // generated the data has gone out of scope.
    Connection cn;
    cn.Open(SqliteConnection(path));
    QCryptographicHash hash(QCryptographicHash::Sha1);
    // The four tables are read in a fixed order and each is sorted by RNo. Two databases holding
    // the same rows therefore hash the same, whatever order the rows were stored in.
    for (const char *sql : { "SELECT * FROM Ticket_Recv ORDER BY RNo", "SELECT * FROM Ticket_Issue ORDER BY RNo",
                             "SELECT * FROM Tickets ORDER BY RNo", "SELECT * FROM Ticket_Log ORDER BY RNo" }) {
        RecordsetPtr rs = cn.OpenRecordset(QLatin1String(sql));
        for (; !rs->EOF_(); rs->MoveNext()) {
            // A tab follows every field's text so neighbouring values cannot run together. For
            // example, "1","23" and "12","3" give different byte streams.
            for (int i = 0; i < rs->FieldCount(); ++i)
                hash.addData(rs->Text(i).toUtf8() + '\t');
        }
    }
    return hash.result();
}

} // namespace

class TestAdminScale : public QObject
{
    Q_OBJECT

private slots:
    // Each row added by test::addDbRows runs shape once against a different test database.
    void shape_data() { test::addDbRows(); }
    void shape()
    {
        QFETCH(test::TestDb, db);
        test::DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        // A fixed day keeps every generated date reproducible. The braces below pass 300 batches,
        // 5000 tickets and seed 7 for that day.
        const QDate today(2026, 6, 30);
        ScaleCounts c;
        QVERIFY_SQL(c = CreateScaleData(*gCn, { 300, 5000, 7, today }));

        // Batches and tickets come back exactly as requested. Issues, voids, sold and redeemed are
        // chosen by the generator, so they are checked against the tables rather than against
        // fixed numbers.
        QCOMPARE(c.batches, 300);
        QCOMPARE(c.tickets, 5000);
        QCOMPARE(count("SELECT COUNT(*) FROM Ticket_Recv"), 300);
        QCOMPARE(count("SELECT COUNT(*) FROM Tickets"), 5000);
        QCOMPARE(count("SELECT COUNT(*) FROM Ticket_Issue"), c.issues);
        QCOMPARE(count("SELECT COUNT(*) FROM Ticket_Log WHERE OPType = '作廢'"), c.voids);
        QCOMPARE(count("SELECT COUNT(*) FROM Tickets WHERE SaleDate IS NOT NULL"), c.sold);
        QCOMPARE(count("SELECT COUNT(*) FROM Tickets WHERE UseDate IS NOT NULL"), c.redeemed);
        // When the distinct RecvNo count equals the row count of 300, no two batches share a
        // receipt number.
        QCOMPARE(count("SELECT COUNT(DISTINCT RecvNo) FROM Ticket_Recv"), 300);

        // Sold, redeemed, expired unredeemed, untouched and voided tickets all occur.
        const QString day = QuotDate(QDateTime(today, QTime(0, 0)));
        QVERIFY(c.sold > 0 && c.redeemed > 0 && c.voids > 0);
        // Requires redeemed < sold < tickets, so some sold tickets stay unredeemed and some
        // tickets stay unsold.
        QVERIFY(c.sold < c.tickets && c.redeemed < c.sold);
        // day is a quoted literal from QuotDate and is compared straight against ExpiryDate. This
        // counts tickets that expired before today without being redeemed.
        QVERIFY(count("SELECT COUNT(*) FROM Tickets WHERE UseDate IS NULL AND ExpiryDate < " + day) > 0);
        QVERIFY(count("SELECT COUNT(*) FROM Tickets WHERE SaleDate IS NULL AND ExpiryDate >= " + day) > 0);
        // Every batch must be received strictly before the fixed today.
        QCOMPARE(count("SELECT COUNT(*) FROM Ticket_Recv WHERE ReceiveDate >= " + day), 0);

        // Batches sharing store, activity, year and batch code hold disjoint ranges.
        QCOMPARE(count("SELECT COUNT(*) FROM Ticket_Recv a JOIN Ticket_Recv b ON a.RNo < b.RNo "
                       "AND substr(a.TKNoB, 1, 5) = substr(b.TKNoB, 1, 5) AND a.TKNoB <= b.TKNoE AND b.TKNoB <= a.TKNoE"),
                 0);
        // A batch's start and end numbers are ten characters long and share their first five
        // characters. TKCount must equal the inclusive span of the last five digits: a batch from
        // 00001 to 00050 must hold 50.
        QCOMPARE(count("SELECT COUNT(*) FROM Ticket_Recv WHERE substr(TKNoB, 1, 5) <> substr(TKNoE, 1, 5) "
                       "OR length(TKNoB) <> 10 OR TKCount <> CAST(substr(TKNoE, 6, 5) AS INTEGER) "
                       "- CAST(substr(TKNoB, 6, 5) AS INTEGER) + 1"),
                 0);
        // Issues lie inside their batch, tickets inside their issue; books are twelve tickets.
        QCOMPARE(count("SELECT COUNT(*) FROM Ticket_Issue i JOIN Ticket_Recv r ON r.RecvNo = i.RecvNo "
                       "WHERE i.TKNoB < r.TKNoB OR i.TKNoE > r.TKNoE OR i.IssueDate < r.ReceiveDate"),
                 0);
        // Each ticket number is twelve characters. Its first ten must fall inside an issue range
        // that has the same IssNo and RecvNo as the ticket.
        QCOMPARE(count("SELECT COUNT(*) FROM Tickets t WHERE length(t.TKNo) <> 12 OR NOT EXISTS ("
                       "SELECT 1 FROM Ticket_Issue i WHERE i.IssNo = t.IssNo AND i.RecvNo = t.RecvNo "
                       "AND substr(t.TKNo, 1, 10) BETWEEN i.TKNoB AND i.TKNoE)"),
                 0);
        // Only heads whose second character is '1' are required to hold exactly twelve tickets.
        // Other heads may hold any number.
        QCOMPARE(count("SELECT COUNT(*) FROM (SELECT substr(TKNo, 1, 10) AS head FROM Tickets "
                       "WHERE substr(TKNo, 2, 1) = '1' GROUP BY substr(TKNo, 1, 10) HAVING COUNT(*) <> 12) x"),
                 0);
        // A redeemed ticket must have been sold, and its UseDate must lie between SaleDate and
        // ExpiryDate inclusive.
        QCOMPARE(count("SELECT COUNT(*) FROM Tickets WHERE UseDate IS NOT NULL "
                       "AND (SaleDate IS NULL OR UseDate < SaleDate OR UseDate > ExpiryDate)"),
                 0);
        // Voids only hit unissued tickets.
        QCOMPARE(count("SELECT COUNT(*) FROM Ticket_Log l WHERE EXISTS (SELECT 1 FROM Ticket_Issue i "
                       "WHERE i.RecvNo = l.RecvNo AND l.TKNo BETWEEN i.TKNoB AND i.TKNoE)"),
                 0);
        // Text columns hold empty texts, never NULL.
        QCOMPARE(count("SELECT COUNT(*) FROM Tickets WHERE Remark IS NULL OR SCheckNo IS NULL OR UStoreID IS NULL "
                       "OR VUserID IS NULL"),
                 0);
        // The batch table's text columns follow the same empty-not-NULL rule as the ticket
        // table's.
        QCOMPARE(count("SELECT COUNT(*) FROM Ticket_Recv WHERE Remark IS NULL OR IssueTKNo IS NULL"), 0);

        // A second run refuses the filled database.
        QVERIFY_EXCEPTION_THROWN(CreateScaleData(*gCn, { 10, 10, 1, today }), RvError);
        // The refused second run leaves the 5000 existing tickets in place.
        QCOMPARE(count("SELECT COUNT(*) FROM Tickets"), 5000);
    }

    // Seeds 3 and 3 must produce identical digests, and seed 4 a different one. This shows the
    // seed, not the run, decides the data.
    void seedDecides()
    {
        QTemporaryDir dir;
        const QDate today(2026, 1, 15);
        const QStringList files{ dir.filePath("a.db"), dir.filePath("b.db"), dir.filePath("c.db") };
        const QList<quint32> seeds{ 3, 3, 4 };
        for (int i = 0; i < files.size(); ++i) {
            // The connection lives inside the loop, so each file gets a freshly created database
            // and its own connection.
            Connection cn;
            QVERIFY_SQL(CreateSQLiteDatabase(SqliteConnection(files.at(i))));
            QVERIFY_SQL(cn.Open(SqliteConnection(files.at(i))));
            QVERIFY_SQL(CreateScaleData(cn, { 120, 2000, seeds.at(i), today }));
        }
        QCOMPARE(digestOf(files.at(0)), digestOf(files.at(1)));
        // The same size and day with a different seed must change at least one value somewhere in
        // the four tables.
        QVERIFY(digestOf(files.at(0)) != digestOf(files.at(2)));
    }

    // --cross-store adds redemptions at other stores, their times, bursts
    // and forced rows, and leaves every other value as it was: the other
    // benchmarks' data do not move.
    void crossStore()
    {
        QTemporaryDir dir;
        const QDate today(2026, 1, 15);
        const QStringList files{ dir.filePath("plain.db"), dir.filePath("cross.db") };
        ScaleCounts counts;
        for (int i = 0; i < files.size(); ++i) {
            Connection cn;
            QVERIFY_SQL(CreateSQLiteDatabase(SqliteConnection(files.at(i))));
            QVERIFY_SQL(cn.Open(SqliteConnection(files.at(i))));
            // Both files share the same size, seed and day. The only difference is crossStore, so
            // any difference between them comes from the option.
            ScaleSize size{ 200, 20000, 7, today };
            size.crossStore = i == 1;
            // counts keeps the last iteration, the cross-store run, and the checks below compare
            // against it.
            QVERIFY_SQL(counts = CreateScaleData(cn, size));
        }
        // Each result row becomes one tab-joined line, so QCOMPARE on the lists reports exactly
        // which rows differ.
        auto rows = [](const QString &file, const char *sql) {
            Connection cn;
            cn.Open(SqliteConnection(file));
            QStringList lines;
            for (RecordsetPtr rs = cn.OpenRecordset(QString::fromUtf8(sql)); !rs->EOF_(); rs->MoveNext()) {
                QStringList values;
                for (int i = 0; i < rs->FieldCount(); ++i)
                    values << rs->Text(i);
                lines << values.join(QLatin1Char('\t'));
            }
            return lines;
        };
        // What the option leaves alone.
        for (const char *sql : { "SELECT * FROM Ticket_Recv ORDER BY RNo", "SELECT * FROM Ticket_Issue ORDER BY RNo",
                                 "SELECT RNo, RecvNo, IssNo, GroupID, TKNo, TKType, TKPrice, IssueDate, SaleDate, "
                                 "ExpiryDate, SCheckNo, UCheckNo, SPOSID, StoreID, SUserID, UUserID, UseDate IS NULL "
                                 "FROM Tickets ORDER BY RNo",
                                 "SELECT RecvNo, IssueNo, OPType, TKNo, TKType, OPDate, UserID, StoreID, POSID, CheckNo, Remark, "
                                 "FileDate FROM Ticket_Log WHERE OPType <> '回收' ORDER BY RNo" }) {
            // The Tickets query compares UseDate only as NULL-or-not and leaves out UStoreID,
            // UpdDate and the text columns. The Ticket_Log query drops RNo and the rows with the
            // OPType counted as forced. Everything else must match row for row.
            const QStringList plain = rows(files.at(0), sql), cross = rows(files.at(1), sql);
            // A non-empty check stops the comparison from passing on two empty tables.
            QVERIFY(!plain.isEmpty());
            QCOMPARE(cross, plain);
        }
        // Without the option, no ticket carries an UpdDate at all.
        QVERIFY(rows(files.at(0), "SELECT 1 FROM Tickets WHERE UpdDate IS NOT NULL").isEmpty());
        // What it adds, as counted.
        QVERIFY(counts.crossStore > 0 && counts.bursts > 0 && counts.forced > 0);
        Connection cn;
        QVERIFY_SQL(cn.Open(SqliteConnection(files.at(1))));
        // Each forced row counted by the generator appears as exactly one log row of that OPType.
        QCOMPARE(cn.OpenRecordset("SELECT COUNT(*) FROM Ticket_Log WHERE OPType = '回收'")->Value(0).toLongLong(),
                 counts.forced);
        // A cross-store redemption is a redeemed ticket whose UStoreID differs from its StoreID.
        // There must be exactly as many as counted.
        QCOMPARE(cn.OpenRecordset("SELECT COUNT(*) FROM Tickets WHERE UStoreID <> StoreID AND UseDate IS NOT NULL")
                     ->Value(0)
                     .toLongLong(),
                 counts.crossStore);
        // The audit sees the bursts.
        AuditQuery bursts;
        bursts.kinds << AuditKind::Burst;
        QList<AuditFinding> found;
        // With only the Burst kind requested, the audit's findings must match the generator's
        // burst count one for one.
        QVERIFY_SQL(found = ReadAudit(cn, bursts));
        QVERIFY(!found.isEmpty());
        QCOMPARE(qint64(found.size()), counts.bursts);
        // Each redeemed ticket's UpdDate must fall on the same calendar day as its UseDate,
        // comparing the first ten characters of each.
        QCOMPARE(cn.OpenRecordset("SELECT COUNT(*) FROM Tickets WHERE UseDate IS NOT NULL AND (UpdDate IS NULL OR "
                                  "substr(UpdDate, 1, 10) <> substr(UseDate, 1, 10))")
                     ->Value(0)
                     .toLongLong(),
                 0);
    }

    // One transaction: a size that cannot be built leaves the database empty.
    void failureWritesNothing()
    {
        QTemporaryDir dir;
        Connection cn;
        QVERIFY_SQL(CreateSQLiteDatabase(SqliteConnection(dir.filePath("x.db"))));
        QVERIFY_SQL(cn.Open(SqliteConnection(dir.filePath("x.db"))));
        // Two batches cannot hold 300000 tickets, so the generator throws RvError. The zero counts
        // that follow show nothing was kept.
        QVERIFY_EXCEPTION_THROWN(CreateScaleData(cn, { 2, 300000, 1, QDate(2026, 1, 15) }), RvError);
        QCOMPARE(cn.OpenRecordset("SELECT COUNT(*) FROM Ticket_Recv")->Value(0).toInt(), 0);
        QCOMPARE(cn.OpenRecordset("SELECT COUNT(*) FROM Tickets")->Value(0).toInt(), 0);
    }

    void command_data()
    {
        QTest::addColumn<QStringList>("args");
        // code is the expected exit status: 0 on success, 2 for an argument rejected before
        // running, and 1 for a size or database the command refuses.
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("says");
        QTest::newRow("done") << QStringList{ "--batches", "40", "--tickets", "300" } << 0
                              << "Wrote 40 stock-in batches";
        // Zero tickets is accepted and reported in the summary, unlike zero batches.
        QTest::newRow("no tickets") << QStringList{ "--batches", "5", "--tickets", "0" } << 0 << " 0 tickets";
        QTest::newRow("zero batches") << QStringList{ "--batches", "0", "--tickets", "10" } << 2 << "--batches";
        QTest::newRow("negative") << QStringList{ "--batches", "5", "--tickets", "-1" } << 2 << "--tickets";
        QTest::newRow("not a number") << QStringList{ "--batches", "5x", "--tickets", "1" } << 2 << "\"5x\"";
        QTest::newRow("tickets missing") << QStringList{ "--batches", "5" } << 2 << "--tickets";
        // Arguments that parse but cannot be built exit 1, and the message asks for more batches.
        QTest::newRow("too many for the batches") << QStringList{ "--batches", "1", "--tickets", "150000" } << 1
                                                  << "give more batches";
    }
    void command()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, says);
        QTemporaryDir dir;
        // Each row gets a fresh file in its own temporary directory, so the first run always
        // starts empty.
        const QString cnStr = SqliteConnection(dir.filePath("scale.db"));
        const test::AdminResult r = test::runAdminLine(QStringList{ "scale-data", "--connection", cnStr } + args);
        QCOMPARE(r.code, code);
        // Success text is looked for on standard output and refusals on standard error. The
        // failure message prints both.
        QVERIFY2((code == 0 ? r.out : r.err).contains(says), qPrintable(r.out + r.err));
        if (code != 0)
            return;
        // A successful first run leaves data behind, so repeating the same line must exit 1 with
        // an "already holds" refusal.
        const test::AdminResult again = test::runAdminLine(QStringList{ "scale-data", "--connection", cnStr } + args);
        QCOMPARE(again.code, 1);
        QVERIFY2(again.err.contains("already holds"), qPrintable(again.err));
    }
};

RAVELO_TEST(TestAdminScale)
#include "tst_admin_scale.moc"
