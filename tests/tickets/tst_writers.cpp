// The eight writers of the ticket tables: their exact statements, and a
// round trip of every column on each test database.
#include "app/ScriptedUi.h"
#include "app/globals.h"
#include "db/Connection.h"
#include "db/Recordset.h"
#include "db/literals.h"
#include "tests/common/TestDb.h"
#include "tests/common/TestRegistry.h"
#include "tickets/bmDawnfield.h"

#include <QSet>
#include <QTest>

#include <type_traits>

using namespace ravelo;
using ravelo::test::DbFixture;
using ravelo::test::TestDb;

namespace {

// Says how sample fills a column and how compareRow checks it; Skip columns are neither set nor
// compared.
enum class Kind { Text, Number, Date, Skip };

// Classifies a column by its name alone, and a name in none of the sets counts as text. A new date
// or number column must be listed here, or it is filled and compared as text.
Kind kindOf(const QString &column)
{
    // Columns written and read back as date-times; compareRow reads both sides through ReadDate.
    static const QSet<QString> dates = {"ExpiryDate", "ReceiveDate", "IssueDate", "SaleDate", "UseDate", "VoidDate"};
    // Columns written as bare numbers; compareRow compares them through NumericText, so a stored
    // 100.00 still matches 100.
    static const QSet<QString> numbers = {"TKCount", "TKPrice"};
    // Stamped by the database, or written by the point-of-sale operations only.
    static const QSet<QString> skipped = {"RNo", "FileDate", "UpdDate", "SOrderPID", "UOrderPID"};
    if (skipped.contains(column))
        return Kind::Skip;
    if (dates.contains(column))
        return Kind::Date;
    if (numbers.contains(column))
        return Kind::Number;
    return Kind::Text;
}

// Maps each record type to its table name and to its add and update writers on gCn. Only these
// four specializations exist, so roundTrip with another record type does not compile.
template <class Rec>
struct Table;

template <>
struct Table<TicketRecvRec>
{
    static QString name() { return QStringLiteral("Ticket_Recv"); }
    // The record goes by reference because roundTrip expects the add writer to set its RNo to the
    // new row's number.
    static bool add(TicketRecvRec &r) { return ADD_Ticket_Recv(r, gCn); }
    static bool upd(TicketRecvRec &r) { return UPD_Ticket_Recv(r, gCn); }
};
template <>
struct Table<TicketIssueRec>
{
    static QString name() { return QStringLiteral("Ticket_Issue"); }
    static bool add(TicketIssueRec &r) { return ADD_Ticket_Issue(r, gCn); }
    static bool upd(TicketIssueRec &r) { return UPD_Ticket_Issue(r, gCn); }
};
template <>
struct Table<TicketsRec>
{
    static QString name() { return QStringLiteral("Tickets"); }
    static bool add(TicketsRec &r) { return ADD_Tickets(r, gCn); }
    static bool upd(TicketsRec &r) { return UPD_Tickets(r, gCn); }
};
template <>
struct Table<TicketLogRec>
{
    static QString name() { return QStringLiteral("Ticket_Log"); }
    static bool add(TicketLogRec &r) { return ADD_Ticket_Log(r, gCn); }
    static bool upd(TicketLogRec &r) { return UPD_Ticket_Log(r, gCn); }
};

// Every column a different value, so a value written into the wrong column
// shows; seed tells two versions of a record apart.
template <class Rec>
Rec sample(int seed)
{
    Rec rec;
    // Counts every column, skipped ones too, so each number and date column gets a value tied to
    // its own position.
    int i = 0;
    for (const auto &col : Rec::columns()) {
        const QString name = QString::fromLatin1(col.name);
        switch (kindOf(name)) {
        case Kind::Text:
            // The first seven characters of the column name plus the seed: with seed 1, UserID
            // gives UserID1 and UpdUserID gives UpdUser1. Remark is overwritten below.
            rec.*col.member = name.left(7) + QString::number(seed);
            break;
        case Kind::Number:
            // Seed 2 at column 7 gives 207, so numbers differ between columns and between versions
            // of a record.
            rec.*col.member = QString::number(seed * 100 + i);
            break;
        case Kind::Date:
            // The day, i % 27 + 1, stays within 1 to 27, always a valid May date, and the minute
            // carries seed % 60. For example, i 3 with seed 2 gives 2024/05/04 10:02:30.
            rec.*col.member = QStringLiteral("2024/05/%1 10:%2:30").arg(i % 27 + 1, 2, 10, QLatin1Char('0')).arg(seed % 60, 2, 10, QLatin1Char('0'));
            break;
        case Kind::Skip:
            break;
        }
        ++i;
    }
    // A quote in the remark makes each writer's quoting part of the round trip.
    rec.Remark = QStringLiteral("O'Neil ") + QString::number(seed);
    return rec;
}

RecordsetPtr readRow(const QString &table, const QString &rno)
{
    // rno goes into the query unquoted, so it must be the number text a writer handed back.
    return gCn->OpenRecordset(QStringLiteral("select * from ") + table + QStringLiteral(" where RNo = ") + rno);
}

template <class Rec>
void compareRow(const Recordset &rs, const Rec &rec)
{
    // Checks each column of the record against the current row of rs according to its Kind. A
    // failed check returns from this function only, so callers must test QTest::currentTestFailed
    // themselves.
    for (const auto &col : Rec::columns()) {
        const QString name = QString::fromLatin1(col.name);
        const QString expected = rec.*col.member;
        const QString where = QStringLiteral("column ") + name;
        switch (kindOf(name)) {
        case Kind::Text:
            QVERIFY2(!rs.IsNull(name), qPrintable(where));
            // The expected text is trimmed because the writers store text trimmed, as the Remark
            // in the statements shows. Text columns must also never come back NULL.
            QCOMPARE(rs.Text(name), expected.trimmed());
            break;
        case Kind::Number:
            QCOMPARE(NumericText(rs.Text(name)), NumericText(expected));
            break;
        case Kind::Date:
            // An empty date must be stored as NULL. Otherwise both sides go through ReadDate, so
            // the database's own date form and the sample's slash form compare equal.
            if (expected.isEmpty())
                QVERIFY2(rs.IsNull(name), qPrintable(where));
            else
                QCOMPARE(ReadDate(rs.Value(name)), ReadDate(expected));
            break;
        case Kind::Skip:
            break;
        }
    }
}

template <class Rec>
void roundTrip()
{
    using T = Table<Rec>;
    // Two rows are added so that the number each add hands back can be told apart from the
    // other's.
    Rec first = sample<Rec>(1);
    QVERIFY_ERRLOG(T::add(first));
    Rec second = sample<Rec>(2);
    QVERIFY_ERRLOG(T::add(second));

    // The record number handed back is the row's own.
    QVERIFY(!first.RNo.isEmpty());
    QVERIFY(second.RNo != first.RNo);
    // After both adds the largest RNo is the second record's, so each add reports the row it just
    // wrote.
    QCOMPARE(test::sqlValue(QStringLiteral("select max(RNo) from ") + T::name()).toString(), second.RNo);
    RecordsetPtr rs = readRow(T::name(), first.RNo);
    QVERIFY(!rs->EOF_());
    compareRow(*rs, first);
    // compareRow's failure only left compareRow, so the round trip stops here rather than reading
    // FileDate from a row already known to be wrong.
    if (QTest::currentTestFailed())
        return;
    // The add stamps FileDate, and the value is kept to show that the update leaves it as it was.
    QVERIFY(!rs->IsNull(QStringLiteral("FileDate")));
    const QVariant fileDate = rs->Value(QStringLiteral("FileDate"));

    // A third version carries the first row's number, so the update must overwrite every written
    // column of that row.
    Rec changed = sample<Rec>(3);
    changed.RNo = first.RNo;
    QVERIFY_ERRLOG(T::upd(changed));
    rs = readRow(T::name(), first.RNo);
    // The stock-in update leaves the issuing side's issued-up-to number.
    if constexpr (std::is_same_v<Rec, TicketRecvRec>)
        changed.IssueTKNo = first.IssueTKNo;
    compareRow(*rs, changed);
    if (QTest::currentTestFailed())
        return;
    // The update keeps FileDate and stamps UpdDate.
    QCOMPARE(rs->Value(QStringLiteral("FileDate")), fileDate);
    QVERIFY(!rs->IsNull(QStringLiteral("UpdDate")));
    // The other row is untouched.
    rs = readRow(T::name(), second.RNo);
    compareRow(*rs, second);
    // The second row was never updated, so its UpdDate stays NULL: the update's WHERE RNo reached
    // one row only.
    QVERIFY(rs->IsNull(QStringLiteral("UpdDate")));
}

// Fixes the now function and the date quote while the scope lives, so the statement texts below
// are the same whichever database set the globals. The destructor puts the earlier values back.
struct NowFuncScope
{
    // The values in force when the scope is made, restored by the destructor.
    QString now = gNowFunc, quote = gDateQuote;
    NowFuncScope()
    {
        gNowFunc = QStringLiteral("now()");
        gDateQuote = QStringLiteral("'");
    }
    ~NowFuncScope()
    {
        gNowFunc = now;
        gDateQuote = quote;
    }
};

} // namespace

class TestWriters : public QObject
{
    Q_OBJECT

private slots:
    void statements_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected");
        // The statements are built in this data function, so the scope must cover it; the now() in
        // every expected text comes from here.
        NowFuncScope scope;

        TicketRecvRec recv;
        recv.RNo = "7";
        recv.RecvNo = "R240501-0001";
        recv.GroupID = "12";
        recv.TKType = "TS0";
        recv.TKNoB = "1120100001";
        recv.TKNoE = "1120100010";
        recv.IssueTKNo = "1120100005";
        // Number members are written unquoted, as the 10 in the expected text, while numbers held
        // as codes stay quoted.
        recv.TKCount = "10";
        // A date without a time is written with 00:00:00 appended.
        recv.ExpiryDate = "2024/12/31";
        recv.ReceiveDate = "2024/05/01 08:30:00";
        recv.UserID = "u1";
        recv.UpdUserID = "u2";
        // The trailing blank is trimmed and the quote doubled, giving 'O''Neil'.
        recv.Remark = "O'Neil ";
        QTest::newRow("ADD_Ticket_Recv")
            << sqlAddTicketRecv(recv)
            << "INSERT INTO Ticket_Recv (  RecvNo ,  GroupID , TKType ,  TKNoB , TKNoE , IssueTKNo , TKCount , "
               "ExpiryDate ,  ReceiveDate , UserID , UpdUserID , Remark , FileDate  ) VALUES ( 'R240501-0001', '12', "
               "'TS0', '1120100001', '1120100010', '1120100005', 10, '2024/12/31 00:00:00', '2024/05/01 08:30:00', "
               "'u1', 'u2', 'O''Neil', now())";
        // The update stamps UpdDate instead of FileDate and leaves IssueTKNo out of its SET list.
        // It finds its row by RNo as a bare number.
        QTest::newRow("UPD_Ticket_Recv")
            << sqlUpdTicketRecv(recv)
            << "UPDATE Ticket_Recv SET  RecvNo = 'R240501-0001', GroupID = '12', TKType = 'TS0', TKNoB = '1120100001', "
               "TKNoE = '1120100010', TKCount = 10, ExpiryDate = '2024/12/31 00:00:00', "
               "ReceiveDate = '2024/05/01 08:30:00', UserID = 'u1', UpdUserID = 'u2',  Remark = 'O''Neil', UpdDate =  "
               "now() WHERE RNo = 7";

        TicketLogRec log;
        log.RNo = "3";
        log.RecvNo = "R1";
        log.IssueNo = "S1";
        log.OPType = "作廢";
        log.TKNo = "112010000101";
        log.TKType = "TAC1";
        log.OPDate = "2024/05/01 10:00:00";
        log.UserID = "u1";
        log.StoreID = "DF1";
        log.POSID = "P9";
        log.CheckNo = "C77";
        log.Remark = "why";
        QTest::newRow("ADD_Ticket_Log")
            << sqlAddTicketLog(log)
            << "INSERT INTO Ticket_Log (  RecvNo ,  IssueNo ,  OPType ,  TKNo ,  TKType ,  OPDate ,  UserID ,  StoreID "
               ",  CheckNo ,  POSID ,  Remark , FileDate  ) VALUES ( 'R1', 'S1','作廢','112010000101','TAC1','2024/05/01 "
               "10:00:00','u1','DF1', 'C77', 'P9','why', now())";
        QTest::newRow("UPD_Ticket_Log")
            << sqlUpdTicketLog(log)
            << "UPDATE Ticket_Log SET  RecvNo = 'R1', IssueNo = 'S1', OPType = '作廢', TKNo = '112010000101', TKType = "
               "'TAC1', OPDate = '2024/05/01 10:00:00', UserID = 'u1', StoreID = 'DF1', CheckNo = 'C77', POSID = 'P9', "
               "Remark = 'why', UpdDate =  now() WHERE RNo = 3";

        TicketIssueRec iss;
        iss.RNo = "4";
        iss.RecvNo = "R1";
        iss.IssNo = "S1";
        iss.GroupID = "12";
        iss.TKType = "TS0";
        iss.TKNoB = "1120100001";
        iss.TKNoE = "1120100002";
        iss.TKCount = "2";
        iss.ExpiryDate = "2024/12/31";
        iss.ReceiveDate = "2024/05/01";
        iss.IssueUser = "iu";
        iss.IssueDate = "2024/05/02";
        iss.StoreID = "DF1";
        iss.UserID = "u1";
        iss.UpdUserID = "u2";
        iss.Remark = "r";
        QTest::newRow("ADD_Ticket_Issue")
            << sqlAddTicketIssue(iss)
            << "INSERT INTO Ticket_Issue (  RecvNo ,  IssNo , GroupID , TKType , TKNoB , TKNoE , TKCount ,  ExpiryDate "
               ",  ReceiveDate , IssueUser , IssueDate , StoreID ,  UserID , UpdUserID , Remark , FileDate  ) VALUES ( "
               "'R1', 'S1', '12', 'TS0', '1120100001', '1120100002', 2, '2024/12/31 00:00:00', '2024/05/01 00:00:00', "
               "'iu', '2024/05/02 00:00:00', 'DF1', 'u1', 'u2', 'r', now())";
        QTest::newRow("UPD_Ticket_Issue")
            << sqlUpdTicketIssue(iss)
            << "UPDATE Ticket_Issue SET  RecvNo = 'R1', IssNo = 'S1', GroupID = '12', TKType = 'TS0', TKNoB = "
               "'1120100001', TKNoE = '1120100002', TKCount = 2, ExpiryDate = '2024/12/31 00:00:00', ReceiveDate = "
               "'2024/05/01 00:00:00', IssueUser = 'iu', IssueDate = '2024/05/02 00:00:00', StoreID = 'DF1', UserID = "
               "'u1', UpdUserID = 'u2',  Remark = 'r', UpdDate =  now() WHERE RNo = 4";

        TicketsRec tk;
        tk.RNo = "5";
        tk.RecvNo = "R1";
        tk.IssNo = "S1";
        tk.GroupID = "12";
        tk.TKNo = "112010000101";
        tk.TKType = "TAC1";
        tk.TKPrice = "500";
        tk.IssueDate = "2024/05/02";
        tk.ExpiryDate = "2024/12/31";
        tk.SCheckNo = "sc";
        tk.UCheckNo = "uc";
        tk.SShiftID = "ss";
        tk.UShiftID = "us";
        tk.SPOSID = "sp";
        tk.UPOSID = "up";
        tk.StoreID = "DF1";
        tk.UStoreID = "DF2";
        tk.UserID = "u1";
        tk.IssueUser = "iu";
        tk.SUserID = "su";
        tk.UUserID = "uu";
        tk.VUserID = "vu";
        tk.Remark = "r";
        // SaleDate, UseDate and VoidDate were left empty and are written as NULL, not as empty
        // literals.
        QTest::newRow("ADD_Tickets")
            << sqlAddTickets(tk)
            << "INSERT INTO Tickets (  RecvNo ,  IssNo , GroupID , TKType , TKNo , TKPrice , IssueDate , SaleDate , "
               "UseDate ,  VoidDate ,  ExpiryDate ,  SCheckNo , UCheckNo ,  StoreID , UStoreID , UserID ,  IssueUser ,  "
               "SUserID , UUserID , VUserID , SShiftID ,  UShiftID , SPOSID , UPOSID , Remark , FileDate  ) VALUES ( "
               "'R1', 'S1', '12', 'TAC1', '112010000101', 500, '2024/05/02 00:00:00', NULL, NULL, NULL, '2024/12/31 "
               "00:00:00', 'sc', 'uc', 'DF1', 'DF2', 'u1', 'iu', 'su', 'uu', 'vu', 'ss' , 'us','sp' ,'up' ,'r', now())";
        QTest::newRow("UPD_Tickets")
            << sqlUpdTickets(tk)
            << "UPDATE Tickets SET  RecvNo = 'R1', IssNo = 'S1', GroupID = '12', TKType = 'TAC1', TKNo = '112010000101', "
               "TKPrice = 500, IssueDate = '2024/05/02 00:00:00', SaleDate = NULL, UseDate = NULL, VoidDate = NULL, "
               "ExpiryDate = '2024/12/31 00:00:00', SCheckNo = 'sc', UCheckNo = 'uc', StoreID = 'DF1', UStoreID = "
               "'DF2', UserID = 'u1', IssueUser = 'iu', SUserID = 'su', UUserID = 'uu', VUserID = 'vu', SShiftID = 'ss' "
               ",  UShiftID = 'us', SPOSID = 'sp' , UPOSID = 'up' , Remark = 'r', UpdDate =  now() WHERE RNo = 5";

    }
    // The texts are compared whole, so any change of spacing or column order in a writer shows
    // here.
    void statements()
    {
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        QCOMPARE(sql, expected);
    }

    // A number member is written as its leading numeric part only, so a text
    // typed into it cannot leave the literal.
    void numbersStayNumbers()
    {
        NowFuncScope scope;
        TicketRecvRec rec;
        // Both members keep only their leading number, RNo 7 and TKCount 1, so the rest of each
        // text never enters the statement.
        rec.RNo = QStringLiteral("7 OR 1=1");
        rec.TKCount = QStringLiteral("1); DELETE FROM Ticket_Recv; --");
        const QString sql = sqlUpdTicketRecv(rec);
        QVERIFY(sql.contains(QStringLiteral(" TKCount = 1,")));
        QVERIFY(sql.endsWith(QStringLiteral(" WHERE RNo = 7")));
        QVERIFY(!sql.contains(QStringLiteral("DELETE")));
    }

    void roundTrip_data()
    {
        test::addDbColumn();
        QTest::addColumn<QString>("table");
        for (const TestDb &db : test::testDatabases()) {
            // One row per test database and ticket table, four tables for each database.
            for (const char *t : {"Ticket_Recv", "Ticket_Issue", "Tickets", "Ticket_Log"})
                QTest::newRow(qPrintable(db.name + QLatin1Char(':') + QLatin1String(t))) << db << QString::fromLatin1(t);
        }
    }
    void roundTrip()
    {
        QFETCH(TestDb, db);
        QFETCH(QString, table);
        DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        // The table name picks the template instance, and any name but the first three takes the
        // Ticket_Log path. The leading :: is needed because this slot's own name hides the free
        // template.
        if (table == QLatin1String("Ticket_Recv"))
            ::roundTrip<TicketRecvRec>();
        else if (table == QLatin1String("Ticket_Issue"))
            ::roundTrip<TicketIssueRec>();
        else if (table == QLatin1String("Tickets"))
            ::roundTrip<TicketsRec>();
        else
            ::roundTrip<TicketLogRec>();
    }

    void recvValues_data()
    {
        test::addDbColumn();
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("expiry");
        QTest::addColumn<QString>("remark");
        QTest::addColumn<qlonglong>("storedCount");
        QTest::addColumn<QString>("storedRemark");
        for (const TestDb &db : test::testDatabases()) {
            const QString n = db.name + QLatin1Char(':');
            QTest::newRow(qPrintable(n + "count 25")) << db << "25" << "2024/12/31" << "r" << 25LL << "r";
            // An empty count is stored as 0, following NumericText's rule that text without a
            // number gives 0.
            QTest::newRow(qPrintable(n + "empty count")) << db << "" << "2024/12/31" << "r" << 0LL << "r";
            // An empty remark is stored as empty text, not NULL.
            QTest::newRow(qPrintable(n + "empty expiry and remark")) << db << "3" << "" << "" << 3LL << "";
            QTest::newRow(qPrintable(n + "quote in remark")) << db << "3" << "" << "it's 'ok'" << 3LL << "it's 'ok'";
            // A text that is not a date is stored as NULL, like an empty one, and the padded
            // remark is stored trimmed.
            QTest::newRow(qPrintable(n + "no date")) << db << "3" << "abc" << " pad " << 3LL << "pad";
        }
    }
    void recvValues()
    {
        QFETCH(TestDb, db);
        QFETCH(QString, count);
        QFETCH(QString, expiry);
        QFETCH(QString, remark);
        QFETCH(qlonglong, storedCount);
        QFETCH(QString, storedRemark);
        DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));

        TicketRecvRec rec;
        rec.RecvNo = QStringLiteral("R240501-0001");
        rec.TKCount = count;
        rec.ExpiryDate = expiry;
        rec.Remark = remark;
        QVERIFY_ERRLOG(ADD_Ticket_Recv(rec, gCn));
        RecordsetPtr rs = readRow(QStringLiteral("Ticket_Recv"), rec.RNo);
        QVERIFY(!rs->EOF_());
        QCOMPARE(rs->Value(QStringLiteral("TKCount")).toLongLong(), storedCount);
        // ExpiryDate is NULL exactly when IsDate rejects the input.
        QCOMPARE(rs->IsNull(QStringLiteral("ExpiryDate")), !IsDate(expiry));
        QVERIFY(!rs->IsNull(QStringLiteral("Remark")));
        QCOMPARE(rs->Text(QStringLiteral("Remark")), storedRemark);
        // IssueTKNo, never set here, is stored as empty text rather than NULL.
        QVERIFY(!rs->IsNull(QStringLiteral("IssueTKNo")));
        QCOMPARE(rs->Text(QStringLiteral("IssueTKNo")), QString());
    }

    void updateOfMissingRow_data() { test::addDbRows(); }
    void updateOfMissingRow()
    {
        QFETCH(TestDb, db);
        DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        TicketRecvRec rec;
        rec.RecvNo = QStringLiteral("R1");
        QVERIFY_ERRLOG(ADD_Ticket_Recv(rec, gCn));
        TicketRecvRec ghost;
        // A number 100 above the only row's, so the update matches no row.
        ghost.RNo = QString::number(rec.RNo.toLongLong() + 100);
        ghost.RecvNo = QStringLiteral("R2");
        // An update that touches no row still reports success, and the table is left as it was.
        QVERIFY_ERRLOG(UPD_Ticket_Recv(ghost, gCn));
        QCOMPARE(test::sqlValue(QStringLiteral("select count(*) from Ticket_Recv")).toInt(), 1);
        QCOMPARE(test::sqlValue(QStringLiteral("select RecvNo from Ticket_Recv")).toString(), QStringLiteral("R1"));
    }

    // The screen's update leaves the issuing side's IssueTKNo alone, and its
    // conditional form writes only while the row is as the condition says.
    void conditionalUpdate_data() { test::addDbRows(); }
    void conditionalUpdate()
    {
        QFETCH(TestDb, db);
        DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        TicketRecvRec rec;
        rec.RecvNo = QStringLiteral("R1");
        rec.Remark = QStringLiteral("first");
        QVERIFY_ERRLOG(ADD_Ticket_Recv(rec, gCn));
        // Sets IssueTKNo outside the writers, to show that the updates below keep it.
        QVERIFY_SQL(gCn->Execute(QStringLiteral("UPDATE Ticket_Recv SET IssueTKNo = '1120100009'")));

        rec.Remark = QStringLiteral("second");
        // Starts at -1, so a 0 after the second call must have been written by the writer.
        long changed = -1;
        // The extra text is a condition on the row. It holds while Remark is first, and changed
        // reports the one row written.
        QVERIFY_ERRLOG(UPD_Ticket_Recv(rec, gCn, QStringLiteral("Remark = 'first'"), changed));
        QCOMPARE(changed, 1L);
        rec.Remark = QStringLiteral("third");
        // Remark is now second, so the condition fails: the call still returns true, and changed
        // reports 0.
        QVERIFY_ERRLOG(UPD_Ticket_Recv(rec, gCn, QStringLiteral("Remark = 'first'"), changed));
        QCOMPARE(changed, 0L);
        QCOMPARE(test::sqlValue(QStringLiteral("select Remark from Ticket_Recv")).toString(), QStringLiteral("second"));
        QCOMPARE(test::sqlValue(QStringLiteral("select IssueTKNo from Ticket_Recv")).toString(),
                 QStringLiteral("1120100009"));
    }

    void failuresAreReported_data() { test::addDbRows(); }
    void failuresAreReported()
    {
        QFETCH(TestDb, db);
        DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        // Installs a scripted user interface whose beep count shows how many failures were
        // reported.
        ScriptedUi ui;
        ui.install();

        TicketLogRec rec;
        rec.RNo = QStringLiteral("41");
        // With a null connection the add fails before writing anything. RNo keeps its value, and
        // the error log names the procedure.
        QVERIFY(!ADD_Ticket_Log(rec, nullptr));
        QCOMPARE(rec.RNo, QStringLiteral("41"));
        QVERIFY(fx.errLog().contains(QStringLiteral("處理程序: (ADD_Ticket_Log)")));

        // The row is written but its number cannot be read: false, and member
        // 0 keeps what it held.
        const QString identity = gIdentitySQL;
        // A failing query replaces the one that reads the new row number, so the insert succeeds
        // but its number cannot be read.
        gIdentitySQL = QStringLiteral("SELECT no_such_column FROM Ticket_Log");
        const bool added = ADD_Ticket_Log(rec, gCn);
        // The global and the scripted interface are restored before any check, because a failed
        // check returns from the slot and would leave them changed.
        gIdentitySQL = identity;
        ScriptedUi::uninstall();
        QVERIFY(!added);
        QCOMPARE(rec.RNo, QStringLiteral("41"));
        // The row stands even though the add returned false.
        QCOMPARE(test::sqlValue(QStringLiteral("select count(*) from Ticket_Log")).toInt(), 1);
        // Each of the two failures writes its own error-log entry and gives one beep.
        QVERIFY(fx.errLog().count(QStringLiteral("處理程序: (ADD_Ticket_Log)")) == 2);
        QCOMPARE(ui.beeps, 2);
    }
};

RAVELO_TEST(TestWriters)
#include "tst_writers.moc"
