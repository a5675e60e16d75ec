// Every ticket lookup of the point-of-sale operations and the void runs on an
// index, at any table size: the query plans of their statements, on SQLite
// and on a PostgreSQL database with a UTF-8 collation (where a plain index
// cannot serve "like 'head%'"). A schema change that loses an index fails
// here, not in a shop whose sales slow down with every ticket stocked.
#include "app/globals.h"
#include "db/Connection.h"
#include "db/Recordset.h"
#include "db/literals.h"
#include "db/schema.h"
#include "tests/common/TestDb.h"
#include "tests/common/TestRegistry.h"

#include <QTest>

using namespace ravelo;
using ravelo::test::DbFixture;
using ravelo::test::TestDb;

namespace {

// The statements as the operations build them (fragments and blanks as theirs).
QList<QPair<QString, QString>> lookupStatements()
{
    const QString number = QuotText(QStringLiteral("112010000101"));
    const QString head = QuotText(QStringLiteral("1120100001"));
    const QString book = QuotText(QStringLiteral("1120100001%"));
    const QString date = QuotDate(QStringLiteral("2024/05/03"));
    return {
        {"sale: the ticket", "select * from tickets  where tkno = " + number},
        {"sale: book sold", "select * from tickets  where tkno like " + book + "   and not( SaleDate is null ) "},
        {"sale: book redeemed", "select * from tickets  where tkno like " + book + "   and not( UseDate is null ) "},
        {"sale: the book's update",
         "Update tickets  set SaleDate = " + date + "   , SUserID =  'U1'   , SCheckNo = 'B1'   , SOrderPID = 'B1'"
             "   , SPOSID = 'P1'   , UpdDate = " + gNowFunc + " where tkno like " + book},
        {"send: issued", "select * from ticket_issue  where tknob <= " + head + "   and tknoe >= " + head},
        {"send, redeem: the ticket", "Select * from tickets where tkno = " + number},
        {"send: update",
         "Update tickets  set SaleDate = " + date + "   , SUserID =  'U1'   , SCheckNo = 'B1'   , UpdDate = " + gNowFunc
             + " where tkno = " + number},
        {"redeem: update",
         "Update tickets  set UseDate = " + date + "   , UUserID =  'U1'   , UStoreID = 'S1'   , UCheckNo = 'B1'"
             "   , UOrderPID = 'O1'   , UPOSID = 'P1'   , UpdDate = " + gNowFunc + " where rno = 7"},
        {"book check", "Select * from tickets  where tkno >= " + QuotText("112010000101") + "   and tkno <= "
                           + QuotText("112010000112")},
        {"bill number: book", "Update tickets set SCheckNo = 'B1' ,SOrderPID = 'O1' where tkno like " + book},
        {"bill number: ticket", "Update tickets set UCheckNo = 'B1' ,UOrderPID = 'O1' where tkno = " + number},
        {"bill number: log",
         "update ticket_log  set checkno =  'B2' where opdate =  " + QuotText("2024/05/03")
             + "   and checkno = 'B1'   and posid = 'P1'   and storeID =  'S1'"},
        {"void: issued range", "Select * from Ticket_issue where tknoe >= " + head + "   and tknoB <= " + head},
        {"void: voided already",
         "Select TKNo from ticket_log where recvno = 'R240501-0001'   and optype = '作廢'  and TKNo >= " + head
             + " and TKNo <= " + head},
    };
}

// The plan's text, and whether it reads a ticket table without an index.
QString planOf(bool postgres, const QString &sql, bool &scans)
{
    QStringList lines;
    scans = false;
    if (postgres) {
        // Tiny test tables would be scanned whatever indexes exist: with
        // scans priced out, a plan still scans only when no index serves.
        gCn->Execute(QStringLiteral("SET enable_seqscan = off"));
        const RecordsetPtr rs = gCn->OpenRecordset(QStringLiteral("EXPLAIN ") + sql);
        gCn->Execute(QStringLiteral("RESET enable_seqscan"));
        for (; !rs->EOF_(); rs->MoveNext())
            lines << rs->Text(0);
        scans = lines.join(QLatin1Char('\n')).contains(QLatin1String("Seq Scan"));
    } else {
        const RecordsetPtr rs = gCn->OpenRecordset(QStringLiteral("EXPLAIN QUERY PLAN ") + sql);
        const int detail = rs->FieldIndex(QStringLiteral("detail"));
        for (; !rs->EOF_(); rs->MoveNext()) {
            const QString line = rs->Text(detail);
            lines << line;
            if (line.startsWith(QLatin1String("SCAN ")))
                scans = true;
        }
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

class TstPlans : public QObject
{
    Q_OBJECT

private:
    void checkPlans(const DbFixture &fx)
    {
        for (const auto &[name, sql] : lookupStatements()) {
            bool scans = false;
            const QString plan = planOf(fx.isPostgres(), sql, scans);
            const bool keyed = plan.contains(QLatin1String("index"), Qt::CaseInsensitive)
                               || plan.contains(QLatin1String("PRIMARY KEY"));
            QVERIFY2(!scans && keyed,
                     qPrintable(name + QStringLiteral(": ") + sql + QStringLiteral("\n") + plan));
        }
    }

private slots:
    void lookupsUseAnIndex_data() { test::addDbRows(); }
    void lookupsUseAnIndex()
    {
        QFETCH(TestDb, db);
        DbFixture fx(db, QStringLiteral("C.UTF-8"));
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        if (fx.isPostgres())
            QCOMPARE(test::sqlValue(QStringLiteral("SHOW lc_collate")).toString(), QStringLiteral("C.UTF-8"));
        checkPlans(fx);
    }

    // A database made before the indexes existed gets them from the schema
    // run that init-db does, with its data untouched.
    void schemaRunAddsMissingIndexes_data() { test::addDbRows(); }
    void schemaRunAddsMissingIndexes()
    {
        QFETCH(TestDb, db);
        DbFixture fx(db, QStringLiteral("C.UTF-8"));
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        QVERIFY_SQL(gCn->Execute("INSERT INTO Tickets (TKNo) VALUES ('112010000101')"));
        const QString listIndexes = fx.isPostgres()
                                        ? "SELECT indexname FROM pg_indexes WHERE indexname ILIKE 'ix\\_%'"
                                        : "SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'IX\\_%' "
                                          "ESCAPE '\\'";
        QStringList indexes;
        QVERIFY_SQL({
            for (auto rs = gCn->OpenRecordset(listIndexes); !rs->EOF_(); rs->MoveNext())
                indexes << rs->Text(0);
        });
        QVERIFY(indexes.size() > 5);
        for (const QString &ix : std::as_const(indexes))
            QVERIFY_SQL(gCn->Execute("DROP INDEX " + ix));
        bool scans = false;
        planOf(fx.isPostgres(), lookupStatements().at(1).second, scans);
        QVERIFY(scans);

        QVERIFY_SQL(ApplySchema(*gCn));
        checkPlans(fx);
        QCOMPARE(test::sqlValue("SELECT COUNT(*) FROM Tickets").toInt(), 1);
    }
};

RAVELO_TEST(TstPlans)
#include "tst_plans.moc"
