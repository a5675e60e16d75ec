// Results read as texts through the C API under the driver (grid loads) give
// every value's text, every NULL and every column type exactly as the
// ordinary result does, on SQLite and PostgreSQL.
#include "app/globals.h"
#include "db/Connection.h"
#include "db/Recordset.h"
#include "db/literals.h"
#include "tests/common/TestDb.h"
#include "tests/common/TestRegistry.h"

#include <QTest>

using namespace ravelo;
using ravelo::test::DbFixture;
using ravelo::test::TestDb;

// Each test runs once per test database, with rows from test::addDbRows.
class TstTextReader : public QObject
{
    Q_OBJECT

private slots:
    void sameAsTheOrdinaryResult_data() { test::addDbRows(); }
    void sameAsTheOrdinaryResult()
    {
        QFETCH(TestDb, db);
        DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        // The rows include Chinese text with a quote, a NULL date, a QuotDate literal, the server
        // time from gNowFunc, a row with only RecvNo and TKCount, and a decimal price.
        QVERIFY_SQL({
            gCn->Execute("INSERT INTO Ticket_Recv (RecvNo, GroupID, TKCount, ExpiryDate, ReceiveDate, Remark, FileDate) "
                         "VALUES ('R1', '12', 25, "
                         + QuotDate("2025/12/31") + ", NULL, '中文 it''s', " + gNowFunc + ")");
            gCn->Execute("INSERT INTO Ticket_Recv (RecvNo, TKCount) VALUES ('R2', 0)");
            gCn->Execute("INSERT INTO Tickets (TKNo, TKPrice) VALUES ('112010000101', 10.5)");
        });
        // The statements cover unnamed '' columns, count and sum aggregates, and a result with no
        // rows.
        const QStringList statements = {
            "Select RNo, RecvNo, GroupID, TKType , TKNoB, TKCount, '' ,'', ExpiryDate, ReceiveDate, Remark, FileDate, "
            "UpdDate from Ticket_Recv order by RNo",
            "Select TKNo, TKPrice, count(*) as n, sum(TKPrice) as s from Tickets group by TKNo, TKPrice",
            "Select RecvNo from Ticket_Recv where 1 = 0",
        };
        for (const QString &sql : statements) {
            RecordsetPtr plain, text;
            QVERIFY_SQL(plain = gCn->OpenRecordset(sql));
            QVERIFY_SQL(text = gCn->OpenRecordsetAsText(sql));
            QCOMPARE(text->FieldCount(), plain->FieldCount());
            QCOMPARE(text->RecordCount(), plain->RecordCount());
            for (int c = 0; c < plain->FieldCount(); ++c) {
                QCOMPARE(text->FieldName(c), plain->FieldName(c));
                // The text reader must report the same metatype id per column, not just the same
                // text.
                QCOMPARE(text->FieldType(c).id(), plain->FieldType(c).id());
            }
            // Both cursors move together; the plain one decides the end, since the record counts
            // were already found equal.
            for (; !plain->EOF_(); plain->MoveNext(), text->MoveNext())
                for (int c = 0; c < plain->FieldCount(); ++c) {
                    QCOMPARE(text->Text(c), plain->Text(c));
                    // Whether a value is NULL is checked apart from its text.
                    QCOMPARE(text->Value(c).isNull(), plain->Value(c).isNull());
                }
        }
    }

    void failingStatementThrows_data() { test::addDbRows(); }
    void failingStatementThrows()
    {
        QFETCH(TestDb, db);
        DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        // A bad statement must throw RvError rather than return an empty result.
        QVERIFY_THROWS_EXCEPTION(RvError, gCn->OpenRecordsetAsText("Select nothing from nowhere"));
        // The connection is usable afterwards.
        QCOMPARE(gCn->OpenRecordsetAsText("Select RecvNo from Ticket_Recv")->RecordCount(), 0);
    }
};

RAVELO_TEST(TstTextReader)
#include "tst_textreader.moc"
