// Two workstations, each a process of its own with its own connection,
// confirm at the same instant: overlapping adds store one batch, a delete and
// an issue of the same batch do not both succeed, and of two updates of one
// batch the second is refused. Repeated, on each test database.
#include "app/globals.h"
#include "db/Connection.h"
#include "tests/common/TestDb.h"
#include "tests/common/TestRace.h"
#include "tests/common/TestRegistry.h"
#include "tests/ui/ListFixture.h"

#include <QTest>

using namespace ravelo;

namespace {

// Each race runs this many rounds per data row, since one run may not make the two processes
// collide. Every round starts again from emptied tables.
constexpr int kRounds = 4;
// The exact refusal text that the loser of two concurrent updates must get. It is compared after
// the "refused|" prefix.
const QString kChanged = QStringLiteral("此入庫記錄已被其他工作站修改,畫面已顯示目前的內容,請重新修改");

// Reads the first value of a scalar query as an int. It is used for the row counts checked after
// each race.
int countOf(const QString &sql)
{
    return test::sqlValue(sql).toInt();
}

// Starts one racer per argument list from the executable named by RAVELO_STOCKINRACER. Callers
// read out[0] and out[1] as the outcomes of the first and second list. Any problem in running them
// lands in failure, which each caller checks before it looks at the outcomes.
QList<test::RacerOutcome> raceOf(const QList<QStringList> &argLists, QString *failure)
{
    return test::race(QStringLiteral(RAVELO_STOCKINRACER), argLists, failure);
}

} // namespace

// Each test launches two racer processes on the same database and then checks both their verdict
// lines and the rows left behind.
class TstStockinRaces : public QObject
{
    Q_OBJECT

private slots:
    // Overlapping adds store one batch, the other told which batch holds its
    // tickets; adds of ranges apart both store, each under a number of its own.
    void adds_data()
    {
        // Every row starts with the database column, and the second range follows it.
        test::addDbColumn();
        QTest::addColumn<QString>("second"); // the other workstation's range
        for (const auto &db : test::testDatabases()) {
            QTest::newRow(qPrintable(db.name + ": overlapping")) << db << "1120100050-1120100150";
            QTest::newRow(qPrintable(db.name + ": apart")) << db << "1120100101-1120100200";
        }
    }
    void adds()
    {
        QFETCH(test::TestDb, db);
        QFETCH(QString, second);
        test::DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        const QString first = QStringLiteral("1120100001-1120100100");
        // The two ranges overlap when the second starts at or before the first one's last number.
        // The comparison is between strings, which holds because every number has ten digits.
        // "1120100050" <= "1120100100" gives overlapping; "1120100101" > "1120100100" gives apart.
        const bool overlapping = second.section('-', 0, 0) <= first.section('-', 1, 1);
        for (int round = 0; round < kRounds; ++round) {
            // Emptying batches first makes the counts below belong to this round alone.
            QVERIFY_SQL(gCn->Execute(QStringLiteral("DELETE FROM Ticket_Recv")));
            QString failure;
            // Both racers get the same connection string and the command "add", then a first and
            // last number split from a range at its '-'.
            const auto out = raceOf({{fx.cnStr(), "add", first.section('-', 0, 0), first.section('-', 1, 1)},
                                     {fx.cnStr(), "add", second.section('-', 0, 0), second.section('-', 1, 1)}},
                                    &failure);
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
            // A racer's first output line is its verdict. value(0) gives an empty string when a
            // racer printed nothing, so the checks fail instead of reading past the list.
            const QString a = out[0].lines.value(0), b = out[1].lines.value(0);
            if (!overlapping) {
                QVERIFY2(a.startsWith("added|") && b.startsWith("added|"), qPrintable(a + " / " + b));
                // The text after "added|" is the stored batch number, so equal lines would mean
                // one number given twice.
                QVERIFY2(a != b, qPrintable(a));
                QCOMPARE(countOf("SELECT COUNT(*) FROM Ticket_Recv"), 2);
                QCOMPARE(countOf("SELECT COUNT(DISTINCT RecvNo) FROM Ticket_Recv"), 2);
                continue;
            }
            // Comparing the two booleans with != is an exclusive or: exactly one add may succeed.
            QVERIFY2(a.startsWith("added|") != b.startsWith("added|"), qPrintable(a + " / " + b));
            QCOMPARE(countOf("SELECT COUNT(*) FROM Ticket_Recv"), 1);
            // The other is told which batch holds its tickets.
            const bool aWon = a.startsWith("added|");
            // mid(6) drops the six characters of "added|" and leaves the winning batch number.
            const QString winner = (aWon ? a : b).mid(6);
            // The refusal quotes the winner's batch and the winner's range, not the loser's own.
            const QString range = aWon ? first : second;
            QCOMPARE(aWon ? b : a, "refused|此券號在已入庫的票券記錄中(入庫單號:" + winner + " " + range + ")");
        }
    }

    void deleteRacingAnIssue_data()
    {
        test::addDbColumn();
        // holdMs goes to the issue racer. A row named "held open" passes 300, and a row issuing at
        // once passes 0.
        QTest::addColumn<int>("holdMs");
        for (const auto &db : test::testDatabases()) {
            QTest::newRow(qPrintable(db.name + ": issue committed at once")) << db << 0;
            QTest::newRow(qPrintable(db.name + ": issue held open")) << db << 300;
        }
    }

    void deleteRacingAnIssue()
    {
        QFETCH(test::TestDb, db);
        QFETCH(int, holdMs);
        test::DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        for (int round = 0; round < kRounds; ++round) {
            // Issues are emptied before batches so that each round starts with neither.
            QVERIFY_SQL(gCn->Execute(QStringLiteral("DELETE FROM Ticket_Issue")));
            QVERIFY_SQL(gCn->Execute(QStringLiteral("DELETE FROM Ticket_Recv")));
            // Seeds the one batch that both racers act on; the issue racer names it explicitly.
            QVERIFY_ERRLOG(test::addBatch("R240501-0001", "1120100001", "1120100100", "100"));
            QString failure;
            const auto out = raceOf({{fx.cnStr(), "delete"}, {fx.cnStr(), "issue", "R240501-0001",
                                                              QString::number(holdMs)}},
                                    &failure);
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
            const QString del = out[0].lines.value(0), iss = out[1].lines.value(0);
            const int batches = countOf("SELECT COUNT(*) FROM Ticket_Recv");
            const int issues = countOf("SELECT COUNT(*) FROM Ticket_Issue");
            // Only two endings pass. Either the delete wins, the issue is refused and no row is
            // left, or the issue wins, the delete is refused and both rows stay. Any mix fails.
            if (del == "deleted") {
                QVERIFY2(iss.startsWith("refused|"), qPrintable(iss));
                QCOMPARE(batches, 0);
                QCOMPARE(issues, 0);
            } else {
                QCOMPARE(del, QString("refused|已有領用記錄,不可以刪除"));
                QCOMPARE(iss, QString("issued"));
                QCOMPARE(batches, 1);
                QCOMPARE(issues, 1);
            }
        }
    }

    // One data row per test database.
    void updateRacingUpdate_data() { test::addDbRows(); }
    void updateRacingUpdate()
    {
        QFETCH(test::TestDb, db);
        test::DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        for (int round = 0; round < kRounds; ++round) {
            QVERIFY_SQL(gCn->Execute(QStringLiteral("DELETE FROM Ticket_Recv")));
            // The fifth argument is the starting remark. The later check only needs it to differ
            // from both "from A" and "from B".
            QVERIFY_ERRLOG(test::addBatch("R240501-0001", "1120100001", "1120100100", "100", "as stored"));
            QString failure;
            const auto out = raceOf({{fx.cnStr(), "update", "from A"}, {fx.cnStr(), "update", "from B"}}, &failure);
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
            const QString a = out[0].lines.value(0), b = out[1].lines.value(0);
            // Exactly one update may report success.
            QVERIFY2((a == "updated") != (b == "updated"), qPrintable(a + " / " + b));
            QCOMPARE(a == "updated" ? b : a, "refused|" + kChanged);
            // The stored Remark must be the winner's, which shows that the refused update wrote
            // nothing.
            QCOMPARE(test::sqlValue("SELECT Remark FROM Ticket_Recv").toString(),
                     QString(a == "updated" ? "from A" : "from B"));
        }
    }
};

RAVELO_TEST(TstStockinRaces)
#include "tst_stockinraces.moc"
