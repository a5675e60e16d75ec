// The stock-in batch without a window: each operation on a database holding
// one stored batch, with what another workstation did meanwhile, gives its
// outcome and leaves the stored rows it promises.
#include "app/globals.h"
#include "db/Connection.h"
#include "db/Recordset.h"
#include "db/literals.h"
#include "tests/common/TestDb.h"
#include "tests/common/TestRegistry.h"
#include "tickets/bmDawnfield.h"
#include "tickets/stockin.h"

#include <QTest>

using namespace ravelo;
using ravelo::test::DbFixture;
using ravelo::test::TestDb;

// Registers StockinStatus with the meta-type system so it can be a QTest data column.
Q_DECLARE_METATYPE(ravelo::StockinStatus)

namespace {

// Builds a batch for group 12 from a first and a last ticket number. The remark holds an
// apostrophe, so every add and update writes a quote through.
StockinBatch batchOf(const QString &first, const QString &last)
{
    StockinBatch b;
    b.groupId = QStringLiteral("12");
    b.tkNoB = first;
    b.tkNoE = last;
    // The count comes from the last five digits. For example, 2320100051 to 2320100060 gives 60 −
    // 51 + 1 = 10.
    b.count = last.right(5).toLongLong() - first.right(5).toLongLong() + 1;
    b.receiveDate = QDate(2024, 5, 1);
    b.expiryDate = QDate(2024, 12, 31);
    b.userId = QStringLiteral("CLERK");
    b.remark = QStringLiteral("O'Neil");
    return b;
}

// The stored batch every case starts from: 2320100001-2320100050.
StockinBatch storeBatch()
{
    StockinBatch b = batchOf(QStringLiteral("2320100001"), QStringLiteral("2320100050"));
    // AddStockin fills in b's rno and recvNo. The checks on stored.rno and stored.recvNo in
    // operations depend on this.
    const StockinOutcome out = AddStockin(*gCn, b);
    // qFatal ends the whole run, since no case can start without the stored batch.
    if (!out.ok())
        qFatal("the fixture batch was not stored: %s", qPrintable(out.message));
    return b;
}

// Issues tickets 1 to 10 of the batch to DF1, with the batch's own expiry date. A failed QVERIFY
// here returns only from this helper, but the running test is still marked failed.
void issueFrom(const StockinBatch &b)
{
    TicketIssueRec issue;
    issue.RecvNo = b.recvNo;
    issue.IssNo = QStringLiteral("S240501-0001");
    issue.TKNoB = QStringLiteral("2320100001");
    issue.TKNoE = QStringLiteral("2320100010");
    issue.TKCount = QStringLiteral("10");
    issue.ExpiryDate = QStringLiteral("2024/12/31");
    issue.StoreID = QStringLiteral("DF1");
    QVERIFY(ADD_Ticket_Issue(issue, gCn));
}

// The batch number after no ("R241214-0001" -> "R241214-0002").
QString nextBatchNumber(const QString &no)
{
    const int dash = no.lastIndexOf(QLatin1Char('-'));
    // The counter is padded to four digits, so "R241214-0009" gives "R241214-0010".
    return no.left(dash + 1) + QStringLiteral("%1").arg(no.mid(dash + 1).toInt() + 1, 4, 10, QLatin1Char('0'));
}

// A batch stored under a number of the day's counter without drawing it,
// as an import or a hand-made row does, away from every tested range.
void storeByHand(const QString &recvNo)
{
    // The range 2330000001–2330000002 overlaps no batch the cases add, so only the number can
    // collide.
    TicketRecvRec rec;
    rec.RecvNo = recvNo;
    rec.TKNoB = QStringLiteral("2330000001");
    rec.TKNoE = QStringLiteral("2330000002");
    rec.TKCount = QStringLiteral("2");
    QVERIFY(ADD_Ticket_Recv(rec, gCn));
}

QTestData &dbRow(const TestDb &db, const char *name)
{
    // Adds the named row and its database value; the caller streams in the rest.
    return QTest::newRow(qPrintable(db.name + QLatin1Char(':') + name)) << db;
}

VoidRequest voidOf(const StockinBatch &b)
{
    VoidRequest request;
    request.recvNo = b.recvNo;
    // The prefix is the first five characters, "23201". first and last are set by each case as
    // numbers after it.
    request.prefix = b.tkNoB.left(5);
    // Every void is dated 2024/05/02, which is the date voidLoop counts Ticket_Log rows by.
    request.opDate = QDate(2024, 5, 2);
    request.userId = QStringLiteral("CLERK");
    return request;
}

int count(const QString &sql)
{
    return test::sqlValue(sql).toInt();
}

} // namespace

// Drives adding, updating, deleting and voiding stock-in batches on each test database. Every case
// starts from the one stored batch made by storeBatch.
class TestStockin : public QObject
{
    Q_OBJECT

private slots:
    // op: what is done to the stored batch; meanwhile: what another
    // workstation did between the read and the write.
    void operations_data()
    {
        test::addDbColumn();
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<StockinStatus>("status");
        QTest::addColumn<int>("batches");     // stored afterwards
        QTest::addColumn<QString>("message"); // part of what the clerk is told
        for (const TestDb &db : test::testDatabases()) {
            auto row = [&db](const char *name) -> QTestData & { return dbRow(db, name); };
            // A range right after the stored one is added, leaving two batches.
            row("add") << "add 2320100051-2320100060" << "" << StockinStatus::Done << 2 << "";
            // The hand-made batch takes the next number, so three batches are stored and the new
            // one skips that number.
            row("add past a number stored by hand") << "add 2320100051-2320100060" << "number" << StockinStatus::Done
                                                    << 3 << "";
            // The refusal message names the stored range that the new range overlaps.
            row("overlapping add") << "add 2320100040-2320100060" << "" << StockinStatus::Overlap << 1
                                   << "2320100001-2320100050)";
            // A range that encloses the whole stored batch is refused as well, with nothing added.
            row("add around a batch") << "add 2320000001-2320199999" << "" << StockinStatus::Overlap << 1
                                      << "此券號在已入庫的票券記錄中";
            row("update") << "update" << "" << StockinStatus::Done << 1 << "";
            // Another workstation changed the row after it was read, so the update is refused and
            // the row keeps the other change.
            row("update of a changed row") << "update" << "change" << StockinStatus::ChangedElsewhere << 1
                                           << "已被其他工作站修改";
            // Another workstation deleted the row, so the update is refused and no batch is left.
            row("update of a deleted row") << "update" << "delete" << StockinStatus::DeletedElsewhere << 0
                                           << "已被其他工作站刪除";
            row("delete") << "delete" << "" << StockinStatus::Done << 0 << "";
            // A batch with an issue range is refused and stays stored.
            row("delete of an issued batch") << "delete" << "issue" << StockinStatus::Issued << 1
                                             << "已有領用記錄,不可以刪除";
        }
    }
    void operations()
    {
        QFETCH(TestDb, db);
        QFETCH(QString, op);
        QFETCH(QString, meanwhile);
        QFETCH(StockinStatus, status);
        QFETCH(int, batches);
        QFETCH(QString, message);
        DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        // The update records this user; the check at the end looks for UpdUserID 'BOSS'.
        gUserID = QStringLiteral("BOSS");
        StockinBatch stored;
        QVERIFY_SQL(stored = storeBatch());
        QVERIFY(stored.rno > 0);
        QVERIFY(stored.recvNo.startsWith(QLatin1Char('R')));

        // asRead is taken before the meanwhile step. UpdateStockin compares it with the row as it
        // stands when writing.
        StockinRowImage asRead;
        QVERIFY_SQL(asRead = ReadStockinRow(*gCn, stored.rno));
        QCOMPARE(asRead.expiryDate(), QDate(2024, 12, 31));
        // Each meanwhile step runs between the read and the write, on the same connection.
        // "change" and "delete" touch every row, which here is only the stored batch.
        if (meanwhile == QLatin1String("change"))
            QVERIFY_SQL(gCn->Execute(QStringLiteral("UPDATE Ticket_Recv SET Remark = 'elsewhere'")));
        else if (meanwhile == QLatin1String("delete"))
            QVERIFY_SQL(gCn->Execute(QStringLiteral("DELETE FROM Ticket_Recv")));
        else if (meanwhile == QLatin1String("issue"))
            issueFrom(stored);
        else if (meanwhile == QLatin1String("number"))
            storeByHand(nextBatchNumber(stored.recvNo));

        StockinOutcome out;
        StockinBatch batch = stored;
        if (op.startsWith(QLatin1String("add "))) {
            // op holds "add first-last", and the two numbers are split at the dash.
            const QStringList range = op.mid(4).split(QLatin1Char('-'));
            batch = batchOf(range.at(0), range.at(1));
            QVERIFY_SQL(out = AddStockin(*gCn, batch));
        } else if (op == QLatin1String("update")) {
            // Two fields change, the expiry date and the group; the checks below look for group
            // '1'.
            batch.expiryDate = QDate(2025, 3, 31);
            batch.groupId = QStringLiteral("1");
            QVERIFY_SQL(out = UpdateStockin(*gCn, stored, batch, asRead, gUserID));
        } else {
            QVERIFY_SQL(out = DeleteStockin(*gCn, batch));
        }
        QCOMPARE(int(out.status), int(status));
        QVERIFY2(out.message.contains(message), qPrintable(out.message));
        // A message is given exactly when the status is not Done.
        QCOMPARE(out.message.isEmpty(), status == StockinStatus::Done);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM Ticket_Recv")), batches);

        if (op.startsWith(QLatin1String("add ")) && out.ok()) {
            QVERIFY(batch.rno > stored.rno);
            QVERIFY(batch.recvNo != stored.recvNo);
            // A number a batch holds is skipped, not stored twice.
            QCOMPARE(batch.recvNo, nextBatchNumber(meanwhile == QLatin1String("number") ? nextBatchNumber(stored.recvNo)
                                                                                         : stored.recvNo));
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM Ticket_Recv WHERE RecvNo = '") + batch.recvNo
                           + QStringLiteral("'")),
                     1);
            // The row holds the new range's first ticket and a count of 10, as batchOf worked it
            // out.
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM Ticket_Recv WHERE RecvNo = '") + batch.recvNo
                           + QStringLiteral("' AND TKNoB = '2320100051' AND TKCount = 10")),
                     1);
        }
        if (op == QLatin1String("update")) {
            // Written over the row as read, with its change-log rows; or not at all.
            const int written = out.ok() ? 1 : 0;
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM Ticket_Recv WHERE GroupID = '1' AND UpdUserID = 'BOSS'")),
                     written);
            // A written update leaves two change-log rows; a refused one leaves none.
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM xxAPLOG WHERE ActionID = '修改記錄'")), 2 * written);
        }
        if (op == QLatin1String("delete"))
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM xxAPLOG WHERE ActionID = '刪除'")), out.ok() ? 1 : 0);
    }

    // A changed expiry date goes to the issue ranges and tickets that still
    // carry the old one, inside the update.
    void expiryCarryOver_data() { test::addDbRows(); }
    void expiryCarryOver()
    {
        QFETCH(TestDb, db);
        DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        StockinBatch stored;
        QVERIFY_SQL(stored = storeBatch());
        // Issue S240501-0001 carries the batch's old expiry of 2024/12/31, so the update must
        // carry the new date over to it.
        issueFrom(stored);
        TicketIssueRec other;
        other.RecvNo = stored.recvNo;
        other.IssNo = QStringLiteral("S240501-0002");
        other.TKNoB = QStringLiteral("2320100011");
        other.TKNoE = QStringLiteral("2320100020");
        other.ExpiryDate = QStringLiteral("2024/06/30"); // given its own date: keeps it
        QVERIFY(ADD_Ticket_Issue(other, gCn));
        StockinBatch batch = stored;
        batch.expiryDate = QDate(2025, 3, 31);
        StockinOutcome out;
        // The row image is read just before the update with nothing in between, so no change from
        // elsewhere is reported.
        QVERIFY_SQL(out = UpdateStockin(*gCn, stored, batch, ReadStockinRow(*gCn, stored.rno), QStringLiteral("BOSS")));
        QVERIFY2(out.ok(), qPrintable(out.message));
        QCOMPARE(ReadDate(test::sqlValue(QStringLiteral("SELECT ExpiryDate FROM Ticket_Issue WHERE IssNo = 'S240501-0001'")))
                     .date(),
                 QDate(2025, 3, 31));
        QCOMPARE(ReadDate(test::sqlValue(QStringLiteral("SELECT ExpiryDate FROM Ticket_Issue WHERE IssNo = 'S240501-0002'")))
                     .date(),
                 QDate(2024, 6, 30));
        // The stored batch itself holds the new expiry date after the update.
        QCOMPARE(ReadStockinRow(*gCn, stored.rno).expiryDate(), QDate(2025, 3, 31));
    }

    // A day the clerk left alone is written as stored, with its time of day;
    // a day changed is written as the day.
    void updateKeepsTheStoredTimeOfDay_data() { test::addDbRows(); }
    void updateKeepsTheStoredTimeOfDay()
    {
        QFETCH(TestDb, db);
        DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        StockinBatch stored;
        QVERIFY_SQL(stored = storeBatch());
        // Times of day are written directly into both dates, which the stock-in code would not
        // write itself.
        QVERIFY_SQL(gCn->Execute(QStringLiteral("UPDATE Ticket_Recv SET ReceiveDate = ")
                                 + QuotDate(QStringLiteral("2024/05/01 13:45:10")) + QStringLiteral(", ExpiryDate = ")
                                 + QuotDate(QStringLiteral("2024/12/31 08:00:00"))));
        StockinBatch batch = stored;
        batch.remark = QStringLiteral("changed");
        batch.expiryDate = QDate(2025, 1, 31);
        StockinOutcome out;
        QVERIFY_SQL(out = UpdateStockin(*gCn, stored, batch, ReadStockinRow(*gCn, stored.rno), QStringLiteral("BOSS")));
        QVERIFY2(out.ok(), qPrintable(out.message));
        // The receive date was left unchanged, so it keeps 13:45:10.
        QCOMPARE(ReadDate(test::sqlValue(QStringLiteral("SELECT ReceiveDate FROM Ticket_Recv"))),
                 QDateTime(QDate(2024, 5, 1), QTime(13, 45, 10)));
        // The expiry date was changed, so it is written at midnight of the new day.
        QCOMPARE(ReadDate(test::sqlValue(QStringLiteral("SELECT ExpiryDate FROM Ticket_Recv"))),
                 QDateTime(QDate(2025, 1, 31), QTime(0, 0)));
    }

    // The void's checks: a range that touches an issue range is refused; the
    // numbers voided before are found, by any workstation.
    void voidChecks_data()
    {
        test::addDbColumn();
        QTest::addColumn<qint64>("first");
        QTest::addColumn<qint64>("last");
        QTest::addColumn<bool>("issued");
        QTest::addColumn<int>("voidedBefore");
        for (const TestDb &db : test::testDatabases()) {
            auto row = [&db](const char *name) -> QTestData & { return dbRow(db, name); };
            // A last of 0 means a single ticket. Ticket 5 lies in the issue range 1–10.
            row("single issued ticket") << qint64(5) << qint64(0) << true << 0;
            row("range ending in an issue range") << qint64(1) << qint64(12) << true << 0;
            // The range 1–50 takes in the issue range 1–10, and ticket 25, voided earlier, is
            // found.
            row("range around an issue range") << qint64(1) << qint64(50) << true << 1;
            // The range 11–30 starts just past the issue range, so it is not issued, but it still
            // contains ticket 25.
            row("range past the issue range") << qint64(11) << qint64(30) << false << 1;
            row("single ticket voided before") << qint64(25) << qint64(0) << false << 1;
            row("range without voids") << qint64(26) << qint64(50) << false << 0;
        }
    }
    void voidChecks()
    {
        QFETCH(TestDb, db);
        QFETCH(qint64, first);
        QFETCH(qint64, last);
        QFETCH(bool, issued);
        QFETCH(int, voidedBefore);
        DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        StockinBatch stored;
        QVERIFY_SQL(stored = storeBatch());
        issueFrom(stored); // 1..10
        VoidRequest request = voidOf(stored);
        // Voids ticket 25 alone before each case; exactly one ticket is written.
        request.first = 25;
        VoidListener quiet;
        // QCOMPARE inside QVERIFY_SQL checks the count while a database error still fails the row.
        QVERIFY_SQL(QCOMPARE(RunVoid(gCn, request, {}, false, quiet).written, qint64(1)));

        request.first = first;
        request.last = last;
        QVERIFY_SQL(QCOMPARE(VoidRangeIssued(*gCn, request), issued));
        QSet<QString> voided;
        QVERIFY_SQL(voided = VoidedNumbers(*gCn, request));
        QCOMPARE(voided.size(), voidedBefore);
        if (voidedBefore)
            QVERIFY(voided.contains(QStringLiteral("2320100025")));
    }

    // The void's loop: voided numbers skipped or asked about, Cancel at a
    // question ending it, the rows as the ticket-by-ticket writes give them.
    void voidLoop_data()
    {
        test::addDbColumn();
        QTest::addColumn<bool>("skip");
        QTest::addColumn<bool>("goOn");     // the answer to "voided before: go on?"
        QTest::addColumn<qint64>("written");
        QTest::addColumn<bool>("ended");
        QTest::addColumn<int>("questions");
        for (const TestDb &db : test::testDatabases()) {
            auto row = [&db](const char *name) -> QTestData & { return dbRow(db, name); };
            // Of the 40 numbers from 11 to 50, tickets 15 and 30 are skipped, so 38 are written
            // and nobody is asked.
            row("skip the voided") << true << true << qint64(38) << false << 0;
            // Asked at 15 and again at 30, and going on both times, all 40 are written.
            row("ask, go on") << false << true << qint64(40) << false << 2;
            // Ending at the first question, at 15, leaves only 11 to 14 written.
            row("ask, end") << false << false << qint64(4) << true << 1;
        }
    }
    void voidLoop()
    {
        QFETCH(TestDb, db);
        QFETCH(bool, skip);
        QFETCH(bool, goOn);
        QFETCH(qint64, written);
        QFETCH(bool, ended);
        QFETCH(int, questions);
        DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        StockinBatch stored;
        QVERIFY_SQL(stored = storeBatch());
        VoidRequest request = voidOf(stored);
        request.remark = QStringLiteral("破損");
        VoidListener quiet;
        // Voids tickets 15 and 30 one at a time, so the range below contains two earlier voids.
        for (const qint64 n : {15, 30}) {
            request.first = n;
            QVERIFY_SQL(RunVoid(gCn, request, {}, false, quiet));
        }
        request.first = 11;
        request.last = 50;
        QSet<QString> voided;
        QVERIFY_SQL(voided = VoidedNumbers(*gCn, request));
        QCOMPARE(voided.size(), 2);

        int asked = 0;
        qint64 told = 0;
        VoidListener listener;
        // Counts each question and gives the row's answer through the comma operator.
        listener.voidedAgain = [&](const QString &) { return ++asked, goOn; };
        listener.failed = [](const QString &) { return false; };
        // Keeps the total that the loop reports when it commits, to compare with result.written.
        listener.committed = [&](const QStringList &, qint64 total) { told = total; };
        VoidResult result;
        QVERIFY_SQL(result = RunVoid(gCn, request, voided, skip, listener));
        QCOMPARE(result.written, written);
        QCOMPARE(result.ended, ended);
        QCOMPARE(told, written);
        QCOMPARE(asked, questions);
        // The voids before the loop, and the loop's: one row each with its log row.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM Ticket_Log WHERE OPType = '作廢' AND OPDate = '2024/05/02'")),
                 int(written) + 2);
        // Each void also leaves one xxAPLOG row, so the same total holds there.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM xxAPLOG WHERE ActionID = '作廢票券'")), int(written) + 2);
    }
};

RAVELO_TEST(TestStockin)
#include "tst_stockin.moc"
