// The void's writes: a range written as a set gives the very rows the
// ticket-by-ticket writes give, in their order; a range whose statement
// fails leaves nothing of itself and the tickets before it committed.
#include "app/globals.h"
#include "db/Connection.h"
#include "db/Recordset.h"
#include "tests/common/TestDb.h"
#include "tests/common/TestRace.h"
#include "tests/common/TestRegistry.h"
#include "tickets/voids.h"

#include <QDir>
#include <QHash>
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

// The batch of the void races: 20 000 tickets from 1120100001.
const QString kBatchR9 = QStringLiteral(
    "INSERT INTO Ticket_Recv (RecvNo, GroupID, TKType, TKNoB, TKNoE, TKCount, ReceiveDate, UserID) VALUES "
    "('R9', '', 'TAD1', '1120100001', '1120120000', 20000, '2024/04/01', 'early')");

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


    // Two workstations void the same range at the same instant, each having
    // read the range's voided numbers before, as the screen does: a ticket
    // the one wrote meets the other as a voided one (skipped with 全部略過,
    // else asked about), so that every ticket gets one void row and one
    // application-log row, and a second only where a clerk said to go on.
    void sameRangeFromTwoWorkstations_data()
    {
        test::addDbColumn();
        QTest::addColumn<int>("last");
        QTest::addColumn<bool>("skip");
        QTest::addColumn<bool>("voidedBefore");
        for (const TestDb &db : test::testDatabases()) {
            // Two slices written as sets.
            QTest::newRow(qPrintable(db.name + QStringLiteral(":sets"))) << db << 3000 << false << false;
            QTest::newRow(qPrintable(db.name + QStringLiteral(":sets skipping"))) << db << 3000 << true << true;
            // A slice with a voided number goes ticket by ticket, asking.
            QTest::newRow(qPrintable(db.name + QStringLiteral(":ticket by ticket"))) << db << 300 << false << true;
        }
    }

    void sameRangeFromTwoWorkstations()
    {
        QFETCH(TestDb, db);
        QFETCH(int, last);
        QFETCH(bool, skip);
        QFETCH(bool, voidedBefore);
        DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        const QString recvNo = QStringLiteral("R9");
        const QString before = QStringLiteral("1120100007");
        QVERIFY_SQL(gCn->Execute(kBatchR9));
        if (voidedBefore) {
            QVERIFY_SQL(gCn->Execute(QStringLiteral("INSERT INTO Ticket_Log (RecvNo, OPType, TKNo, TKType, OPDate, UserID) "
                                                    "VALUES ('R9', '作廢', '")
                                     + before + QStringLiteral("', 'TAD1', '2024/04/01', 'early')")));
        }
        QList<QStringList> argLists;
        for (int w = 0; w < 2; ++w) {
            // The clerks go on at the ticket voided before only.
            argLists << QStringList{fx.cnStr(), fx.dir(), QStringLiteral("W%1").arg(w), QStringLiteral("void"), recvNo,
                                    QStringLiteral("11201"), QStringLiteral("1"), QString::number(last),
                                    skip ? QStringLiteral("1") : QStringLiteral("0"), before};
        }
        QString failure;
        const QList<test::RacerOutcome> outcomes = test::race(QStringLiteral(RAVELO_POSRACER), argLists, &failure);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));

        qint64 written = 0;
        int againAtBefore = 0;
        for (const test::RacerOutcome &o : outcomes) {
            QVERIFY2(!o.lines.isEmpty() && o.lines.first().startsWith(QStringLiteral("written|")),
                     qPrintable(o.lines.join(QLatin1Char('\n')) + o.errors));
            written += o.lines.first().section(QLatin1Char('|'), 1, 1).toLongLong();
            againAtBefore += int(o.lines.contains(QStringLiteral("asked|") + before));
        }
        // Every number of the range voided once, the one voided before once
        // more for each clerk who was asked about it and went on.
        QHash<QString, int> rows;
        for (RecordsetPtr rs = gCn->OpenRecordset(QStringLiteral("SELECT TKNo, COUNT(*) FROM Ticket_Log WHERE RecvNo = 'R9' "
                                                                 "AND OPType = '作廢' GROUP BY TKNo"));
             !rs->EOF_(); rs->MoveNext())
            rows.insert(rs->Text(0), rs->Value(1).toInt());
        QCOMPARE(rows.size(), last);
        int twice = 0;
        for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
            const int expected = it.key() == before ? 1 + againAtBefore : 1;
            if (it.value() != expected && ++twice <= 5)
                qWarning("%s: %d void rows, %d expected", qPrintable(it.key()), it.value(), expected);
        }
        QCOMPARE(twice, 0);
        QCOMPARE(written, qint64(last) - (voidedBefore ? 1 : 0) + againAtBefore);
        QCOMPARE(test::sqlValue(QStringLiteral("SELECT COUNT(*) FROM xxAPLOG WHERE Remark = 'R9'")).toLongLong(), written);
        const QStringList errLogs = QDir(fx.dir()).entryList({QStringLiteral("posracer-*.ERR")});
        QVERIFY2(errLogs.isEmpty(), qPrintable(errLogs.join(QLatin1Char(' '))));
    }

    // A workstation deletes the batch while another voids its 20 000
    // tickets: the void ends at its next transaction, and no void row of the
    // deleted batch stays (the delete takes those committed before it).
    void deleteWhileVoiding_data() { test::addDbRows(); }
    void deleteWhileVoiding()
    {
        QFETCH(TestDb, db);
        DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        QVERIFY_SQL(gCn->Execute(kBatchR9));
        const QList<QStringList> argLists{
            {fx.cnStr(), fx.dir(), QStringLiteral("W0"), QStringLiteral("void"), QStringLiteral("R9"),
             QStringLiteral("11201"), QStringLiteral("1"), QStringLiteral("20000"), QStringLiteral("0")},
            {fx.cnStr(), fx.dir(), QStringLiteral("W1"), QStringLiteral("delete"), QStringLiteral("R9")}};
        QString failure;
        const QList<test::RacerOutcome> outcomes = test::race(QStringLiteral(RAVELO_POSRACER), argLists, &failure);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(outcomes[1].lines, QStringList{QStringLiteral("deleted")});
        QCOMPARE(test::sqlValue(QStringLiteral("SELECT COUNT(*) FROM Ticket_Recv WHERE RecvNo = 'R9'")).toInt(), 0);
        QCOMPARE(test::sqlValue(QStringLiteral("SELECT COUNT(*) FROM Ticket_Log WHERE RecvNo = 'R9'")).toInt(), 0);
        // The void said so, unless it had ended before the delete.
        const QStringList &voidLines = outcomes[0].lines;
        QVERIFY2(!voidLines.isEmpty(), qPrintable(outcomes[0].errors));
        if (voidLines.first() != QStringLiteral("written|20000|0"))
            QVERIFY2(voidLines.contains(QStringLiteral("gone")), qPrintable(voidLines.join(QLatin1Char(' '))));
    }
};

RAVELO_TEST(TestVoids)
#include "tst_voids.moc"
