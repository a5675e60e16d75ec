// The void's writes: a range written as a set gives the very rows the
// ticket-by-ticket writes give, in their order; a range whose statement
// fails leaves nothing of itself and the tickets before it committed.
#include "app/globals.h"
#include "db/Connection.h"
#include "db/Recordset.h"
#include "tests/common/TestDb.h"
#include "tests/common/TestRegistry.h"
#include "tickets/voids.h"

#include <QTest>

using namespace ravelo;
using ravelo::test::DbFixture;
using ravelo::test::TestDb;

namespace {

TicketLogRec voidRow(const QString &recvNo)
{
    TicketLogRec rec;
    rec.RecvNo = recvNo;
    rec.OPType = QStringLiteral("作廢");
    rec.TKType = QStringLiteral("TAD1");
    rec.OPDate = QStringLiteral("2024/05/01");
    rec.UserID = QStringLiteral("clerk");
    rec.Remark = QStringLiteral("破損 '退回'");
    return rec;
}

// The rows of a batch as text, in the order written, without the columns
// that differ by nature (record number, time, batch number).
QStringList rowsOf(const QString &recvNo)
{
    QStringList out;
    const RecordsetPtr rs = gCn->OpenRecordset(
        QStringLiteral("SELECT TKNo, IssueNo, OPType, TKType, OPDate, UserID, StoreID, CheckNo, POSID, Remark FROM "
                       "Ticket_Log WHERE RecvNo = '")
        + recvNo + QStringLiteral("' ORDER BY RNo"));
    for (; !rs->EOF_(); rs->MoveNext()) {
        QStringList row;
        for (int c = 0; c < rs->FieldCount(); ++c)
            row << rs->Text(c);
        out << row.join(QLatin1Char('|'));
    }
    const RecordsetPtr ap = gCn->OpenRecordset(QStringLiteral("SELECT UserID, LoginWS, ProgID, ActionID, LogMsg FROM xxAPLOG "
                                                              "WHERE Remark = '")
                                               + recvNo + QStringLiteral("' ORDER BY RNo"));
    for (; !ap->EOF_(); ap->MoveNext()) {
        QStringList row;
        for (int c = 0; c < ap->FieldCount(); ++c)
            row << ap->Text(c);
        out << row.join(QLatin1Char('|'));
    }
    return out;
}

} // namespace

class TestVoids : public QObject
{
    Q_OBJECT

private slots:
    void rangeAsSet_data() { test::addDbRows(); }
    void rangeAsSet()
    {
        QFETCH(TestDb, db);
        DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        {
            TicketLogBatch each(gCn, voidRow(QStringLiteral("R1")), QStringLiteral("Ravelo"), QStringLiteral("作廢票券"),
                                QStringLiteral("票號:"), QStringLiteral("R1"));
            for (int n = 998; n <= 1003; ++n)
                QVERIFY(each.write(QStringLiteral("11201%1").arg(n, 5, 10, QLatin1Char('0'))));
            each.commit();
        }
        TicketLogBatch set(gCn, voidRow(QStringLiteral("R2")), QStringLiteral("Ravelo"), QStringLiteral("作廢票券"),
                           QStringLiteral("票號:"), QStringLiteral("R2"));
        QVERIFY(set.writesRanges());
        QVERIFY_SQL(QVERIFY(set.writeRange(QStringLiteral("11201"), 998, 1003, 5)));
        QCOMPARE(set.pending(), 6);
        set.commit();
        QCOMPARE(set.takeCommitted().last(), QStringLiteral("1120101003"));
        const QStringList each = rowsOf(QStringLiteral("R1"));
        QCOMPARE(each.size(), 12);
        QCOMPARE(rowsOf(QStringLiteral("R2")), each);
    }

    // A statement of the range fails (here a trigger refuses one ticket):
    // nothing of the range stands, the ticket written before it does, and
    // the range can then be written ticket by ticket around the refused one.
    void failedRange_data() { test::addDbRows(); }
    void failedRange()
    {
        QFETCH(TestDb, db);
        DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        if (fx.isPostgres()) {
            QVERIFY_SQL(gCn->Execute(QStringLiteral(
                "CREATE FUNCTION ravelo_refuse() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'refused %', NEW.TKNo; "
                "END $$ LANGUAGE plpgsql")));
            QVERIFY_SQL(gCn->Execute(QStringLiteral("CREATE TRIGGER refuse_one BEFORE INSERT ON Ticket_Log FOR EACH ROW WHEN "
                                                    "(NEW.TKNo = '1120100015') EXECUTE FUNCTION ravelo_refuse()")));
        } else {
            QVERIFY_SQL(gCn->Execute(QStringLiteral("CREATE TRIGGER refuse_one BEFORE INSERT ON Ticket_Log WHEN NEW.TKNo = "
                                                    "'1120100015' BEGIN SELECT RAISE(ABORT, 'refused'); END")));
        }
        TicketLogBatch batch(gCn, voidRow(QStringLiteral("R3")), QStringLiteral("Ravelo"), QStringLiteral("作廢票券"),
                             QStringLiteral("票號:"), QStringLiteral("R3"));
        QVERIFY(batch.write(QStringLiteral("1120100005")));
        QVERIFY(!batch.writeRange(QStringLiteral("11201"), 6, 20, 5));
        QVERIFY(!batch.inTransaction());
        QVERIFY(!gCn->inTransaction());
        QCOMPARE(batch.takeCommitted(), QStringList{QStringLiteral("1120100005")});
        QCOMPARE(test::sqlValue(QStringLiteral("SELECT COUNT(*) FROM Ticket_Log")).toInt(), 1);
        QCOMPARE(test::sqlValue(QStringLiteral("SELECT COUNT(*) FROM xxAPLOG WHERE Remark = 'R3'")).toInt(), 1);
        int failed = 0;
        for (int n = 6; n <= 20; ++n) {
            if (!batch.write(QStringLiteral("11201%1").arg(n, 5, 10, QLatin1Char('0'))))
                ++failed;
        }
        batch.commit();
        QCOMPARE(failed, 1);
        QCOMPARE(test::sqlValue(QStringLiteral("SELECT COUNT(*) FROM Ticket_Log")).toInt(), 15);
        QCOMPARE(test::sqlValue(QStringLiteral("SELECT COUNT(*) FROM Ticket_Log WHERE TKNo = '1120100015'")).toInt(), 0);
    }
};

RAVELO_TEST(TestVoids)
#include "tst_voids.moc"
