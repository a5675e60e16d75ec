// Issued, sold and voided counts of a batch, with and without range bounds,
// and the batch numbers drawn for new stock-in and issue batches.
#include "app/ScriptedUi.h"
#include "app/globals.h"
#include "db/Connection.h"
#include "db/Recordset.h"
#include "db/literals.h"
#include "tests/common/TestDb.h"
#include "tests/common/TestRegistry.h"
#include "tickets/bmDawnfield.h"

#include <QDate>
#include <QTest>

using namespace ravelo;
using ravelo::test::DbFixture;
using ravelo::test::TestDb;

namespace {

// Writes a ticket with only its batch, number, type and sale date set; an empty saleDate leaves it
// unsold, and the sale count leaves unsold tickets out.
bool addTicket(const QString &recvNo, const QString &tkNo, const QString &saleDate)
{
    TicketsRec t;
    t.RecvNo = recvNo;
    t.TKNo = tkNo;
    t.TKType = GetTKType(tkNo);
    t.SaleDate = saleDate;
    return ADD_Tickets(t, gCn);
}

// Writes a log row of the given operation type; all rows share one timestamp, so only the type,
// batch and number decide which count a row enters.
bool addLog(const QString &recvNo, const QString &opType, const QString &tkNo)
{
    TicketLogRec l;
    l.RecvNo = recvNo;
    l.OPType = opType;
    l.TKNo = tkNo;
    l.OPDate = QStringLiteral("2024/05/01 10:00:00");
    return ADD_Ticket_Log(l, gCn);
}

// Writes an issue row carrying only a batch and a count; GetIssue sums these counts per batch.
bool addIssue(const QString &recvNo, const QString &count)
{
    TicketIssueRec i;
    i.RecvNo = recvNo;
    i.TKCount = count;
    return ADD_Ticket_Issue(i, gCn);
}

// Batch R1: sold items 01 of two books, a sold item 02 and 12 (never counted),
// an unsold book, a sold 500-dollar voucher (item 00); batch R2: one sold book.
// Voids of R1: three; one recovery entry of R1; one void of R2.
bool fillFixture()
{
    const QString sold = QStringLiteral("2024/05/01");
    // Sold count of R1 is 3: items 0101 and 0201 of two books and the voucher 0100. Items 0102 and
    // 0112 are neither 00 nor 01, and 0301 is unsold. Void count of R1 is 3, since the 回收 row is
    // another operation type.
    return addTicket("R1", "112010000101", sold) && addTicket("R1", "112010000102", sold)
           && addTicket("R1", "112010000112", sold) && addTicket("R1", "112010000201", sold)
           && addTicket("R1", "112010000301", QString()) && addTicket("R1", "122010000100", sold)
           && addTicket("R2", "112010000401", sold) && addLog("R1", "作廢", "1120100001")
           && addLog("R1", "作廢", "1120100002") && addLog("R1", "作廢", "1120100005")
           && addLog("R1", "回收", "1120100003") && addLog("R2", "作廢", "1120100009") && addIssue("R1", "10")
           && addIssue("R1", "5") && addIssue("R2", "25");
}

} // namespace

// Checks the statements the count routines build, then their results on each test database.
class TestCounts : public QObject
{
    Q_OBJECT

private slots:
    void statements()
    {
        // With no bounds, the issue statement only sums TKCount over one batch.
        QCOMPARE(sqlGetIssue(QStringLiteral("R1")),
                 QStringLiteral("Select sum(TKCount) as sumTKCount from ticket_issue  where recvno = 'R1'"));
        // Each bound gains a two-digit item number chosen by its own activity. The activity-1
        // bound 1120100002 becomes 112010000201, and the activity-2 bound 1220100003 becomes
        // 122010000300, so the range compares whole twelve-digit ticket numbers.
        QCOMPARE(sqlGetSaleCount(QStringLiteral("R1"), QStringLiteral("1120100002"), QStringLiteral("1220100003")),
                 QStringLiteral("Select count(*) as sumRec from tickets  where recvno = 'R1'   and ( substring(TKNo, 11 , "
                                "2) = '00'     or   substring(TKNo, 11 , 2) = '01' )   and not( SaleDate is null )  and "
                                "tkno >= '112010000201' and TKNo <= '122010000300'"));
        // The quote in R'1 is doubled. Void bounds stay ten-digit book numbers as given, matching
        // the book numbers stored in log rows.
        QCOMPARE(sqlGetVoidCount(QStringLiteral("R'1"), QStringLiteral("1120100002")),
                 QStringLiteral("Select count(*) as sumRec from ticket_log  where recvno = 'R''1'   and optype = '作廢'  "
                                "and TKNo >= '1120100002'"));
    }

    // One row per database and case; the expected counts are qlonglong to match the QFETCH types
    // in counts().
    void counts_data()
    {
        test::addDbColumn();
        QTest::addColumn<QString>("recvNo");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<qlonglong>("sold");
        QTest::addColumn<qlonglong>("voided");
        for (const TestDb &db : test::testDatabases()) {
            const QString n = db.name + QLatin1Char(':');
            // Whole R1: sold 3 and voided 3, as traced at the fixture.
            QTest::newRow(qPrintable(n + "whole batch")) << db << "R1" << "" << "" << 3LL << 3LL;
            QTest::newRow(qPrintable(n + "other batch")) << db << "R2" << "" << "" << 1LL << 1LL;
            QTest::newRow(qPrintable(n + "empty batch")) << db << "R9" << "" << "" << 0LL << 0LL;
            // Activity "1": the bounds end in "01".
            QTest::newRow(qPrintable(n + "activity 1, one book")) << db << "R1" << "1120100001" << "1120100001" << 1LL << 1LL;
            // Sold: 112010000201 only. Voided: 1120100002 only, because 1120100003 is a recovery.
            QTest::newRow(qPrintable(n + "activity 1, two books")) << db << "R1" << "1120100002" << "1120100003" << 1LL << 1LL;
            // Sold: 112010000201 and the voucher 122010000100, which sorts above it. Voided: books
            // 0002 and 0005.
            QTest::newRow(qPrintable(n + "first bound only")) << db << "R1" << "1120100002" << "" << 2LL << 2LL;
            // Sold: 112010000101 and 112010000201. Voided: books 0001 and 0002.
            QTest::newRow(qPrintable(n + "last bound only")) << db << "R1" << "" << "1120100002" << 2LL << 2LL;
            // Activity "2": the bounds end in "00", so the voucher's own
            // number is inside.
            QTest::newRow(qPrintable(n + "activity 2")) << db << "R1" << "1220100001" << "1220100001" << 1LL << 0LL;
        }
    }
    // Each case fills a fresh database through DbFixture, checks both counts, then checks that
    // nothing was written to the error log.
    void counts()
    {
        QFETCH(TestDb, db);
        QFETCH(QString, recvNo);
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(qlonglong, sold);
        QFETCH(qlonglong, voided);
        DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        QVERIFY_ERRLOG(fillFixture());
        QCOMPARE(GetSaleCount(recvNo, first, last), sold);
        QCOMPARE(GetVoidCount(recvNo, first, last), voided);
        QVERIFY(fx.errLog().isEmpty());
    }

    void issued_data() { test::addDbRows(); }
    void issued()
    {
        QFETCH(TestDb, db);
        DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        QVERIFY_ERRLOG(fillFixture());
        // 10 + 5 from the two R1 issue rows; a batch with no issue rows gives 0.
        QCOMPARE(GetIssue(QStringLiteral("R1")), 15);
        QCOMPARE(GetIssue(QStringLiteral("R9")), 0);
        // More than a 16-bit count holds.
        QVERIFY_ERRLOG(addIssue("R3", "30000") && addIssue("R3", "5000"));
        // 35000 exceeds 32767, so the sum must not pass through a 16-bit integer anywhere on its
        // way out.
        QCOMPARE(GetIssue(QStringLiteral("R3")), 35000);
        QVERIFY(fx.errLog().isEmpty());
    }

    void countsOfBatches_data() { test::addDbRows(); }
    // The batched reader must agree, batch by batch, with the single-batch routines, including for
    // a name that holds a quote.
    void countsOfBatches()
    {
        QFETCH(TestDb, db);
        DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        QVERIFY_ERRLOG(fillFixture());
        bool ok = false;
        const QStringList batches = {"R1", "R2", "R9", "x'y"};
        const QHash<QString, TKCounts> all = GetCountsOfBatches(batches, &ok);
        QVERIFY_ERRLOG(ok);
        for (const QString &b : batches) {
            const TKCounts c = all.value(b);
            // all.value(b) returns a default TKCounts for an absent batch, so R9 and x'y are
            // compared against their zero single-batch counts.
            QCOMPARE(c.issued, GetIssue(b));
            QCOMPARE(c.sold, GetSaleCount(b));
            QCOMPARE(c.voided, GetVoidCount(b));
        }
        QCOMPARE(all.value("R1").sold, 3);
        // A batch with no rows in any table gets no entry at all, rather than an entry of zeros.
        QVERIFY(!all.contains("R9"));
        // An empty list returns an empty hash and still sets ok to true.
        QVERIFY(GetCountsOfBatches({}, &ok).isEmpty());
        QVERIFY(ok);
    }

    // The counts read with the list's rows, as columns of one statement,
    // give every figure the three count routines give.
    void countColumnsOfBatch_data() { test::addDbRows(); }
    void countColumnsOfBatch()
    {
        QFETCH(TestDb, db);
        DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        QVERIFY_ERRLOG(fillFixture());
        // Each batch needs a Ticket_Recv row, because the count columns are evaluated once per row
        // of that table.
        for (const char *b : {"R1", "R2", "R9", "x'y"})
            QVERIFY_SQL(gCn->Execute(QStringLiteral("INSERT INTO Ticket_Recv (RecvNo) VALUES (%1)").arg(QuotText(b))));
        RecordsetPtr rs;
        // CountColumnsOfBatch takes the outer column's name as text and yields three columns per
        // row: issued, sold and voided, in that order, all read as text.
        QVERIFY_SQL(rs = gCn->OpenRecordsetAsText(QStringLiteral("Select RecvNo, ")
                                                  + CountColumnsOfBatch(QStringLiteral("Ticket_Recv.RecvNo"))
                                                  + QStringLiteral(" from Ticket_Recv order by RNo")));
        QCOMPARE(rs->RecordCount(), 4);
        for (; !rs->EOF_(); rs->MoveNext()) {
            const QString b = rs->Text(0);
            // Both sides are compared as decimal text, so each column must read as a plain integer
            // like QString::number gives.
            QCOMPARE(rs->Text(1), QString::number(GetIssue(b)));
            QCOMPARE(rs->Text(2), QString::number(GetSaleCount(b)));
            QCOMPARE(rs->Text(3), QString::number(GetVoidCount(b)));
        }
        QVERIFY(fx.errLog().isEmpty());
    }

    void failures_data() { test::addDbRows(); }
    void failures()
    {
        QFETCH(TestDb, db);
        DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        ScriptedUi ui;
        ui.install();
        // The counts of a batch whose tables cannot be read are 0 with an
        // error report naming the count.
        gCn->Execute(QStringLiteral("DROP TABLE Ticket_Issue"));
        gCn->Execute(QStringLiteral("DROP TABLE Ticket_Log"));
        gCn->Execute(QStringLiteral("DROP TABLE Tickets"));
        const qint64 issued = GetIssue(QStringLiteral("R1"));
        const qint64 sold = GetSaleCount(QStringLiteral("R1"));
        const qint64 voided = GetVoidCount(QStringLiteral("R1"));
        ScriptedUi::uninstall();
        QCOMPARE(issued, 0);
        QCOMPARE(sold, 0);
        QCOMPARE(voided, 0);
        const QString log = fx.errLog();
        QVERIFY(log.contains(QStringLiteral("處理程序: (fmRavelo_GetIssue)")));
        QVERIFY(log.contains(QStringLiteral("處理程序: (bmDawnfield_GetSaleCount)")));
        QVERIFY(log.contains(QStringLiteral("處理程序: (fmRavelo_GetVoidCount)")));
        // Exactly one message per failed routine: three in all.
        QCOMPARE(ui.shown.size(), 3);
    }
};

class TestBatchNumbers : public QObject
{
    Q_OBJECT

private slots:
    void draws_data() { test::addDbRows(); }
    void draws()
    {
        QFETCH(TestDb, db);
        DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        // The expected numbers carry the current date as yyMMdd, followed by a four-digit
        // sequence.
        const QString today = QDate::currentDate().toString(QStringLiteral("yyMMdd"));
        QString no;
        QVERIFY_ERRLOG(GetTK_IDNo(QStringLiteral("RECV"), no));
        QCOMPARE(no, QStringLiteral("R") + today + QStringLiteral("-0001"));
        // The kind is matched without regard to case, so "recv" continues the RECV sequence at
        // 0002.
        QVERIFY_ERRLOG(GetTK_IDNo(QStringLiteral("recv"), no));
        QCOMPARE(no, QStringLiteral("R") + today + QStringLiteral("-0002"));
        QVERIFY_ERRLOG(GetTK_IDNo(QStringLiteral("ISS"), no));
        QCOMPARE(no, QStringLiteral("S") + today + QStringLiteral("-0001"));
        // An empty kind draws from the S sequence, which counts separately from the R sequence.
        QVERIFY_ERRLOG(GetTK_IDNo(QString(), no));
        QCOMPARE(no, QStringLiteral("S") + today + QStringLiteral("-0002"));
    }

    // Numbers already stored (a counter that was reset) are skipped.
    void skipsStoredNumbers_data() { test::addDbRows(); }
    void skipsStoredNumbers()
    {
        QFETCH(TestDb, db);
        DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        const QString today = QDate::currentDate().toString(QStringLiteral("yyMMdd"));
        // Rows -0001 and -0002 already exist in Ticket_Recv, so the draw must step past both.
        for (const char *seq : {"-0001", "-0002"}) {
            TicketRecvRec r;
            r.RecvNo = QStringLiteral("R") + today + QLatin1String(seq);
            QVERIFY_ERRLOG(ADD_Ticket_Recv(r, gCn));
        }
        TicketIssueRec i;
        i.IssNo = QStringLiteral("S") + today + QStringLiteral("-0001");
        QVERIFY_ERRLOG(ADD_Ticket_Issue(i, gCn));

        QString no;
        QVERIFY_ERRLOG(GetTK_IDNo(QStringLiteral("RECV"), no));
        QCOMPARE(no, QStringLiteral("R") + today + QStringLiteral("-0003"));
        QVERIFY_ERRLOG(GetTK_IDNo(QStringLiteral("ISS"), no));
        // Issue numbers are checked against Ticket_Issue on their own: one stored issue number
        // makes the draw give -0002.
        QCOMPARE(no, QStringLiteral("S") + today + QStringLiteral("-0002"));
    }

    void failedDraw_data() { test::addDbRows(); }
    void failedDraw()
    {
        QFETCH(TestDb, db);
        DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        ScriptedUi ui;
        ui.install();
        gCn->Execute(QStringLiteral("DROP TABLE Ticket_Recv"));
        // Preset so the test can see that a failed draw leaves the output untouched.
        QString no = QStringLiteral("kept");
        const bool drawn = GetTK_IDNo(QStringLiteral("RECV"), no);
        ScriptedUi::uninstall();
        QVERIFY(!drawn);
        QCOMPARE(no, QStringLiteral("kept"));
        QVERIFY(fx.errLog().contains(QStringLiteral("處理程序: (bmDawnfield_GetTK_IDNo)")));
    }
};

RAVELO_TEST(TestCounts)
RAVELO_TEST(TestBatchNumbers)
#include "tst_counts.moc"
