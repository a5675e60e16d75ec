// Statements with bound values (the point-of-sale statements): the same rows
// as their literal form, values that stay values, statements kept across
// runs and reopened connections, and a transaction begun together with its
// first statements that leaves nothing behind when one of them fails.
#include "app/globals.h"
#include "db/BoundSql.h"
#include "db/Connection.h"
#include "db/Recordset.h"
#include "db/literals.h"
#include "tests/common/TestDb.h"
#include "tests/common/TestRegistry.h"

#include <QTest>

using namespace ravelo;
using ravelo::test::DbFixture;
using ravelo::test::TestDb;

namespace {

// Every ticket number produces the same statement shape; only the bound value changes, so repeated
// calls run the same statement with new values.
BoundSql ticketRow(const QString &tkNo)
{
    return BoundSql().sql("select * from tickets ").sql(" where tkno = ").text(tkNo);
}

// The pattern is bound as text, while the trailing condition is appended as plain SQL after it.
BoundSql ticketsLike(const QString &pattern, const QString &condition)
{
    return BoundSql().sql("select * from tickets ").sql(" where tkno like ").text(pattern).sql(condition);
}

// Both recordsets are read to their end. Field and record counts are compared first, and then each
// row column by column as text and as null or not, moving both recordsets forward together until
// the plain one reaches its end.
void compareRows(const RecordsetPtr &bound, const RecordsetPtr &plain)
{
    QCOMPARE(bound->FieldCount(), plain->FieldCount());
    QCOMPARE(bound->RecordCount(), plain->RecordCount());
    for (; !plain->EOF_(); plain->MoveNext(), bound->MoveNext())
        for (int c = 0; c < plain->FieldCount(); ++c) {
            QCOMPARE(bound->Text(c), plain->Text(c));
            QCOMPARE(bound->Value(c).isNull(), plain->Value(c).isNull());
        }
}

} // namespace

// Every test's _data function adds one row per test database through test::addDbRows. DbFixture
// connects gCn to that database, and fx.ok() must hold before anything runs on it.
class TstBound : public QObject
{
    Q_OBJECT

private slots:
    void sameRowsAsTheLiteralForm_data() { test::addDbRows(); }
    // Each statement is opened twice, once with bound values and once as its literal() text, and
    // both must give the same rows.
    void sameRowsAsTheLiteralForm()
    {
        QFETCH(TestDb, db);
        DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        // The three rows cover set and unset dates, a group id holding a single quote, and one
        // ticket with a different price and number.
        QVERIFY_SQL({
            gCn->Execute("INSERT INTO Tickets (TKNo, TKPrice, GroupID, ExpiryDate, SaleDate) VALUES "
                         "('112010000101', 10.5, '12', "
                         + QuotDate("2025/12/31") + ", " + QuotDate("2024/05/01") + ")");
            gCn->Execute("INSERT INTO Tickets (TKNo, TKPrice, GroupID) VALUES ('112010000102', 10.5, 'it''s')");
            gCn->Execute("INSERT INTO Tickets (TKNo, TKPrice) VALUES ('112010000201', 20)");
        });
        // The list covers a quote inside a value, blanks around a value, a value that matches
        // nothing, LIKE patterns followed by plain conditions, a date value and a number value.
        const QList<BoundSql> statements = {
            ticketRow("112010000101"),
            // The same statement again with other values: bound anew, not the first run's rows.
            ticketRow("112010000201"),
            ticketRow(" 112010000102 "), // trimmed, as QuotText writes it
            ticketRow("nothing"),
            ticketsLike("1120100001%", "   and not( SaleDate is null ) "),
            ticketsLike("1120100001%", "   and SaleDate is null "),
            BoundSql().sql("select count(*) from tickets ").sql(" where GroupID = ").text("it's"),
            BoundSql().sql("select TKNo from tickets where ExpiryDate = ").date("2025/12/31"),
            BoundSql().sql("select TKNo from tickets where TKPrice = ").number("20"),
        };
        for (const BoundSql &sql : statements) {
            RecordsetPtr bound, plain;
            QVERIFY_SQL(bound = gCn->OpenRecordsetBound(sql));
            QVERIFY_SQL(plain = gCn->OpenRecordset(sql.literal()));
            compareRows(bound, plain);
            // Every statement runs in the same loop, so the failing one is printed as its literal
            // text to tell which it was.
            if (QTest::currentTestFailed())
                qWarning() << "statement:" << sql.literal();
        }
    }

    void valuesStayValues_data() { test::addDbRows(); }
    // The hostile text is bound, so it is written as data: changed reports 2, both rows hold the
    // text exactly, and the rows still exist. An update that matches nothing then sets changed to
    // 0.
    void valuesStayValues()
    {
        QFETCH(TestDb, db);
        DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        QVERIFY_SQL(gCn->Execute("INSERT INTO Tickets (TKNo, TKPrice) VALUES ('112010000101', 10), "
                                 "('112010000102', 10)"));
        long changed = -1;
        const QString hostile = "x'; DELETE FROM Tickets; --";
        QVERIFY_SQL(gCn->ExecuteBound(
            BoundSql().sql("Update tickets set SCheckNo = ").text(hostile).sql(" where tkno like ").text("1120100001%"),
            &changed));
        QCOMPARE(changed, 2L);
        QCOMPARE(test::sqlValue("SELECT COUNT(*) FROM Tickets WHERE SCheckNo = " + QuotText(hostile)).toInt(), 2);
        QVERIFY_SQL(gCn->ExecuteBound(BoundSql().sql("Update tickets set SCheckNo = ").text("B").sql(" where tkno = ")
                                          .text("none"),
                                      &changed));
        QCOMPARE(changed, 0L);
    }

    void keptAcrossReopening_data() { test::addDbRows(); }
    // After Open the same bound statement still finds its row, so statements are prepared again on
    // the new connection. After Close, a bound open throws RvError.
    void keptAcrossReopening()
    {
        QFETCH(TestDb, db);
        DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        QVERIFY_SQL(gCn->Execute("INSERT INTO Tickets (TKNo, TKPrice) VALUES ('112010000101', 10)"));
        QCOMPARE(gCn->OpenRecordsetBound(ticketRow("112010000101"))->RecordCount(), 1);
        // The statements prepared on the old connection are gone with it.
        QVERIFY_SQL(gCn->Open());
        QCOMPARE(gCn->OpenRecordsetBound(ticketRow("112010000101"))->RecordCount(), 1);
        gCn->Close();
        QVERIFY_THROWS_EXCEPTION(RvError, gCn->OpenRecordsetBound(ticketRow("112010000101")));
    }

    // An upgrade of the schema while terminals run: their statements keep
    // working with the table as it now stands.
    void keptAcrossSchemaChange_data() { test::addDbRows(); }
    // Once a column is added, the same bound select returns one more field, so a statement
    // prepared before the change does not keep the old column list.
    void keptAcrossSchemaChange()
    {
        QFETCH(TestDb, db);
        DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        QVERIFY_SQL(gCn->Execute("INSERT INTO Tickets (TKNo, TKPrice) VALUES ('112010000101', 10)"));
        const int columns = gCn->OpenRecordsetBound(ticketRow("112010000101"))->FieldCount();
        QVERIFY_SQL(gCn->Execute("ALTER TABLE Tickets ADD COLUMN Extra varchar(10)"));
        RecordsetPtr rs;
        QVERIFY_SQL(rs = gCn->OpenRecordsetBound(ticketRow("112010000101")));
        QCOMPARE(rs->FieldCount(), columns + 1);

        // Inside a transaction the failed statement has ended it; the next
        // transaction prepares the statement anew.
        QVERIFY_SQL(gCn->Execute("ALTER TABLE Tickets DROP COLUMN Extra"));
        // The connection must be out of any transaction after this guard, whether or not it threw.
        QVector<RecordsetPtr> first;
        try {
            TransactionGuard trans(*gCn, true, {ticketRow("112010000101")}, first);
        } catch (const RvError &) {
        }
        QVERIFY(!gCn->inTransaction());
        QVERIFY_SQL({
            TransactionGuard trans(*gCn, true, {ticketRow("112010000101")}, first);
            trans.commit();
        });
        // first now holds the recordset from the second guard, which has the original column count
        // again after the drop.
        QCOMPARE(first.at(0)->FieldCount(), columns);
    }

    void transactionBegunWithStatements_data() { test::addDbRows(); }
    // A guard given statements begins the transaction and runs them in order, filling first with
    // one recordset each: the selected row, the count of 2, and an update's recordset with no
    // fields.
    void transactionBegunWithStatements()
    {
        QFETCH(TestDb, db);
        DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        QVERIFY_SQL(gCn->Execute("INSERT INTO Tickets (TKNo, TKPrice) VALUES ('112010000101', 10), "
                                 "('112010000102', 10)"));
        const BoundSql count = BoundSql().sql("select count(*) from tickets ").sql(" where tkno like ").text("11201%");
        const BoundSql write = BoundSql().sql("Update tickets set SCheckNo = ").text("T").sql(" where tkno = ")
                                   .text("112010000101");
        {
            QVector<RecordsetPtr> first;
            QVERIFY_SQL({
                TransactionGuard trans(*gCn, true, {ticketRow("112010000102"), count, write}, first);
                QVERIFY(gCn->inTransaction());
                QCOMPARE(first.size(), 3);
                QCOMPARE(first.at(0)->Text("TKNo"), QStringLiteral("112010000102"));
                QCOMPARE(first.at(1)->Value(0).toInt(), 2);
                QCOMPARE(first.at(2)->FieldCount(), 0);
                trans.commit();
            });
        }
        // The committed update stays: exactly one ticket is marked T.
        QCOMPARE(test::sqlValue("SELECT COUNT(*) FROM Tickets WHERE SCheckNo = 'T'").toInt(), 1);

        // A failing statement: the write before it does not stay, the
        // connection is out of the transaction and usable.
        const BoundSql undo = BoundSql().sql("Update tickets set SCheckNo = ").text("U").sql(" where tkno = ")
                                  .text("112010000102");
        const BoundSql broken = BoundSql().sql("select nothing from nowhere where x = ").text("1");
        QVector<RecordsetPtr> first;
        // The update before broken runs, broken fails, and the guard's constructor throws. The
        // update is undone, the connection leaves the transaction, and the same bound count and a
        // new guard both still work.
        QVERIFY_THROWS_EXCEPTION(RvError, TransactionGuard(*gCn, true, {undo, broken, count}, first));
        QVERIFY(!gCn->inTransaction());
        QCOMPARE(test::sqlValue("SELECT COUNT(*) FROM Tickets WHERE SCheckNo = 'U'").toInt(), 0);
        QCOMPARE(gCn->OpenRecordsetBound(count)->Value(0).toInt(), 2);
        QVERIFY_SQL({
            TransactionGuard trans(*gCn, true, {count}, first);
            trans.commit();
        });
    }
    // The last statements and the commit together: what they wrote stays
    // when all ran; when one fails (the commit then never runs) nothing of
    // the transaction stays, its earlier writes included, and the
    // connection is out of it and usable; inside a savepoint they commit
    // only the savepoint.
    void transactionCommittedWithStatements_data() { test::addDbRows(); }
    // commitWith runs its statements inside the transaction and then commits, returning one
    // recordset each. The count sees 2 because the earlier ExecuteBound and the first statement
    // both marked A before the commit.
    void transactionCommittedWithStatements()
    {
        QFETCH(TestDb, db);
        DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        QVERIFY_SQL(gCn->Execute("INSERT INTO Tickets (TKNo, TKPrice) VALUES ('112010000101', 10), "
                                 "('112010000102', 10)"));
        auto mark = [](const char *mark, const char *tk) {
            return BoundSql().sql("Update tickets set SCheckNo = ").text(mark).sql(" where tkno = ").text(tk);
        };
        const BoundSql count = BoundSql().sql("select count(*) from tickets ").sql(" where SCheckNo = ").text("A");
        QVERIFY_SQL({
            TransactionGuard trans(*gCn, true);
            gCn->ExecuteBound(mark("A", "112010000101"));
            const QVector<RecordsetPtr> last = trans.commitWith({mark("A", "112010000102"), count});
            QCOMPARE(last.size(), 2);
            QCOMPARE(last.at(1)->Value(0).toInt(), 2);
        });
        QVERIFY(!gCn->inTransaction());
        QCOMPARE(test::sqlValue("SELECT COUNT(*) FROM Tickets WHERE SCheckNo = 'A'").toInt(), 2);

        // Fails when it runs, not when it is prepared: a record number taken.
        const BoundSql broken = BoundSql().sql("INSERT INTO Tickets (RNo, TKNo) VALUES (").number(
            test::sqlValue("SELECT MIN(RNo) FROM Tickets").toString()).sql(", ").text("112010000199").sql(")");
        {
            TransactionGuard trans(*gCn, true);
            gCn->ExecuteBound(mark("B", "112010000101"));
            QVERIFY_THROWS_EXCEPTION(RvError, trans.commitWith({mark("B", "112010000102"), broken}));
        }
        QVERIFY(!gCn->inTransaction());
        QCOMPARE(test::sqlValue("SELECT COUNT(*) FROM Tickets WHERE SCheckNo = 'B'").toInt(), 0);
        QCOMPARE(gCn->OpenRecordsetBound(count)->Value(0).toInt(), 2);

        // A guard made without the true argument inside another commits only its savepoint through
        // commitWith. The outer transaction is still open, and its rollback removes the C mark, as
        // the count of 0 shows.
        QVERIFY_SQL({
            TransactionGuard outer(*gCn, true);
            {
                TransactionGuard inner(*gCn);
                inner.commitWith({mark("C", "112010000101")});
            }
            QVERIFY(gCn->inTransaction());
            outer.rollback();
        });
        QCOMPARE(test::sqlValue("SELECT COUNT(*) FROM Tickets WHERE SCheckNo = 'C'").toInt(), 0);
    }
};

RAVELO_TEST(TstBound)
#include "tst_bound.moc"
