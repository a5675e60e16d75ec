// Point-of-sale operations on a fixture of two books and single tickets, on
// every test database: sale, gift, redemption, book check and book
// redemption, forced redemption, staff cards, bill numbers, the ticket
// connection and the daily ticket log.
#include "app/ScriptedUi.h"
#include "app/globals.h"
#include "app/settings.h"
#include "db/Connection.h"
#include "db/Recordset.h"
#include "db/basADODB.h"
#include "db/literals.h"
#include "tests/common/TestDb.h"
#include "tests/common/TestRegistry.h"
#include "tests/tickets/PosFixture.h"
#include "tickets/bmDawnfield.h"
#include "tickets/posapi.h"

#include <QDate>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace ravelo;
using namespace ravelo::test::pos;
using ravelo::test::DbFixture;
using ravelo::test::TestDb;

namespace {

// Opens the Tickets row with exactly this number, quoted through QuotText. The tests use it to
// read columns back after an operation, so they check what was stored and not what the operation
// reported.
RecordsetPtr ticket(const QString &tkNo)
{
    return gCn->OpenRecordset(QStringLiteral("select * from Tickets where TKNo = ") + QuotText(tkNo));
}

// Reads the field through ReadDate and keeps only the date part. A stored time such as '2024/04/30
// 00:00:00' then compares equal to QDate(2024, 4, 30), whatever time of day the operation wrote.
QDate dateOf(const Recordset &rs, const char *field)
{
    return ReadDate(rs.Value(QString::fromLatin1(field))).date();
}

// Runs a one-value statement, in practice a count(*), and returns it as an int. The counts after
// an operation show how many rows it touched, including rows it should have left alone.
int rowsOf(const QString &sql)
{
    return test::sqlValue(sql).toInt();
}

// Returns the whole file as UTF-8, or an empty string when it cannot be opened. A ticket log that
// was never written therefore makes a contains() check fail instead of raising an error.
QString readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A terminal of store DF1 (code "1") on 1 May 2024 with the fixture loaded.
struct Terminal
{
    // Declared first, so it is constructed before ui and the constructor body, which needs
    // fx.dir() and an open database.
    DbFixture fx;
    ScriptedUi ui;
    // True only when fillFixture returned true without throwing. The TERMINAL macro checks this
    // after fx.ok().
    bool ok = false;
    // Captured when the member is initialised, before the constructor body overwrites gUserID, so
    // the destructor can restore the user of whatever ran before.
    const QString savedUser = gUserID;

    // When the database could not be made, it returns at once with ok false, and TERMINAL reports
    // the fixture's own error. The terminal globals are set before ConnectTK because the connectTK
    // test shows ConnectTK deriving gTKCode1 from gStoreID and naming the day's log file. Its
    // result is ignored: with no separate ticket database configured it returns false, which is
    // the normal case here.
    explicit Terminal(const TestDb &db)
        : fx(db)
    {
        if (!fx.ok())
            return;
        ui.install();
        setProgramDir(fx.dir());
        // No settings file: the password key takes its default.
        gIniFile = fx.dir() + QStringLiteral("/KQPARAM.INI");
        gStoreID = QStringLiteral("DF1");
        gOPDate = QStringLiteral("2024/05/01");
        gPOSID = QStringLiteral("P01");
        gUserID = QStringLiteral("cashier");
        ConnectTK();
        // fillFixture can throw RvError. The error is only written as a warning, ok stays false,
        // and TERMINAL then fails with the fixture's error log.
        try {
            ok = fillFixture();
        } catch (const RvError &e) {
            qWarning("%s", qPrintable(test::describe(e)));
        }
    }
    // Clears every global the constructor set, plus gTKLogFile and gTKCode1 that ConnectTK set, so
    // the next data row starts from empty terminal globals. Tests that change gTKCn or gCn put
    // them back themselves.
    ~Terminal()
    {
        ScriptedUi::uninstall();
        setProgramDir(QString());
        gIniFile.clear();
        gStoreID.clear();
        gOPDate.clear();
        gPOSID.clear();
        gTKLogFile.clear();
        gTKCode1.clear();
        gUserID = savedUser;
    }
    // The ticket log the operations append to. The tests search it for lines of the form " => " +
    // operation + "-" + number, then ":" + reason when refused, ended by "\r\n".
    QString tkLog() const { return readFile(gTKLogFile); }
};

// Every slot that uses it needs a "db" column in its data function, from addDbColumn or addDbRows.
// The two checks report different sources: first the database fixture's error, then the error log
// filled while the tickets were loaded.
#define TERMINAL(t)                                                                                               \
    QFETCH(TestDb, db);                                                                                           \
    Terminal t(db);                                                                                               \
    QVERIFY2(t.fx.ok(), qPrintable(t.fx.error()));                                                                \
    QVERIFY2(t.ok, qPrintable(t.fx.errLog()))

} // namespace

// Each data row builds a fresh Terminal and database, so no test depends on what an earlier row
// wrote. Several tests read gTKRecoverData, whose entries 1 to 12 the book operations fill, while
// single-ticket operations use entry 1.
class TestPos : public QObject
{
    Q_OBJECT

private slots:
    // For each ticket: whether TKSale succeeds, the exact message, and whether a log line is
    // expected. Numbers refused for their form (empty, not 12 characters, not digits) are never
    // logged; a refusal made after the database was read is logged with its reason.
    void sale_data()
    {
        test::addDbColumn();
        QTest::addColumn<QString>("tkNo");
        QTest::addColumn<bool>("sold");
        QTest::addColumn<QString>("msg");
        QTest::addColumn<bool>("logged");
        for (const TestDb &db : test::testDatabases()) {
            const QString n = db.name + QLatin1Char(':');
            QTest::newRow(qPrintable(n + "book item")) << db << "112010000103" << true << "" << true;
            QTest::newRow(qPrintable(n + "sold book")) << db << "112010000205" << false << "票券已售出" << true;
            QTest::newRow(qPrintable(n + "no such ticket")) << db << "112010000211" << false << "沒有這個票券號碼或未提領" << true;
            QTest::newRow(qPrintable(n + "other store")) << db << "122010000100" << false << "此票券本店不適用" << true;
            QTest::newRow(qPrintable(n + "every store")) << db << "132010000100" << true << "" << true;
            QTest::newRow(qPrintable(n + "redeemed")) << db << "132010000600" << false << "票券已回收" << true;
            QTest::newRow(qPrintable(n + "empty number")) << db << "" << false << "票券號不可以為空值" << false;
            // kBookA has fewer than 12 digits, so the length check refuses it before any statement
            // runs.
            QTest::newRow(qPrintable(n + "range number")) << db << kBookA << false << "票券號必須為12數字" << false;
            // With '%' and a quote this text would act as a LIKE pattern over the whole book. The
            // digit check refuses it before it reaches a statement.
            QTest::newRow(qPrintable(n + "pattern")) << db << "1120100001%'" << false << "票券號必須為數字" << false;
        }
    }
    // out starts as "stale" so a successful sale must overwrite it with an empty message. For a
    // refused row the expected log line is, for example, " => 銷售-112010000205:票券已售出\r\n". The
    // error log stays empty because refusals are answers, not errors.
    void sale()
    {
        QFETCH(QString, tkNo);
        QFETCH(bool, sold);
        QFETCH(QString, msg);
        QFETCH(bool, logged);
        TERMINAL(t);
        QString out = QStringLiteral("stale");
        QCOMPARE(TKSale(tkNo, QStringLiteral("B001"), out), sold);
        QCOMPARE(out, msg);
        const QString line = QStringLiteral(" => 銷售-") + tkNo + (sold ? QString() : QLatin1Char(':') + msg) + QStringLiteral("\r\n");
        QCOMPARE(t.tkLog().contains(line), logged);
        QVERIFY(t.fx.errLog().isEmpty());
    }

    // One ticket sold sells its whole book; a second sale of any of its
    // tickets is refused.
    void saleMarksWholeBook_data() { test::addDbRows(); }
    // The bill number carries a quote, a semicolon and a comment marker, and must come back
    // verbatim in both SCheckNo and SOrderPID.
    void saleMarksWholeBook()
    {
        TERMINAL(t);
        QString msg;
        QVERIFY(TKSale(QStringLiteral("112010000103"), QStringLiteral("B'1; --"), msg));
        QCOMPARE(rowsOf(QStringLiteral("select count(*) from Tickets where TKNo like '1120100001%' and SaleDate is not null")), 12);
        // 10 + 3 is what the fixture already held as sold. The total rising by exactly the book's
        // 12 shows that no row outside the book changed.
        QCOMPARE(rowsOf(QStringLiteral("select count(*) from Tickets where SaleDate is not null")), 10 + 12 + 3);
        RecordsetPtr rs = ticket(QStringLiteral("112010000112"));
        QCOMPARE(dateOf(*rs, "SaleDate"), QDate(2024, 5, 1));
        QCOMPARE(rs->Text(QStringLiteral("SCheckNo")), QStringLiteral("B'1; --"));
        QCOMPARE(rs->Text(QStringLiteral("SOrderPID")), QStringLiteral("B'1; --"));
        QCOMPARE(rs->Text(QStringLiteral("SPOSID")), QStringLiteral("P01"));
        QCOMPARE(rs->Text(QStringLiteral("SUserID")), QStringLiteral("cashier"));
        QVERIFY(!rs->IsNull(QStringLiteral("UpdDate")));

        // The refused second sale leaves the first bill number on the ticket, so a refusal writes
        // nothing.
        QVERIFY(!TKSale(QStringLiteral("112010000107"), QStringLiteral("B002"), msg));
        QCOMPARE(msg, QStringLiteral("票券已售出"));
        QCOMPARE(ticket(QStringLiteral("112010000107"))->Text(QStringLiteral("SCheckNo")), QStringLiteral("B'1; --"));
    }

    // Terminal values are literals in the statements, whatever they hold.
    void terminalValuesAreQuoted_data() { test::addDbRows(); }
    // The POS id and the user go into the statements as quoted literals, like the bill number.
    void terminalValuesAreQuoted()
    {
        TERMINAL(t);
        gPOSID = QStringLiteral("P'1");
        gUserID = QStringLiteral("o'hara");
        QString msg;
        QVERIFY(TKSale(QStringLiteral("122010000200"), QStringLiteral("B1"), msg));
        RecordsetPtr rs = ticket(QStringLiteral("122010000200"));
        QCOMPARE(rs->Text(QStringLiteral("SPOSID")), QStringLiteral("P'1"));
        QCOMPARE(rs->Text(QStringLiteral("SUserID")), QStringLiteral("o'hara"));
        // In SQL the literal 'P''1' is the text P'1. Finding one row means the raw value was
        // stored, neither doubled nor cut.
        QCOMPARE(rowsOf(QStringLiteral("select count(*) from Tickets where SPOSID = 'P''1'")), 1);
    }

    // A business date that is no date would be written as NULL: refused.
    void businessDateMustBeADate_data() { test::addDbRows(); }
    // All three operations must stop before writing. 112010000203 is a ticket that TKRecover
    // otherwise redeems with "0000", as recover_data shows.
    void businessDateMustBeADate()
    {
        TERMINAL(t);
        gOPDate = QStringLiteral("someday");
        QString msg;
        QVERIFY(!TKSale(QStringLiteral("112010000103"), QStringLiteral("B1"), msg));
        QCOMPARE(msg, QStringLiteral("營業日期錯誤:someday"));
        QCOMPARE(TKRecover(QStringLiteral("112010000203"), QString(), QStringLiteral("B1")), 1);
        QCOMPARE(gTKRecoverData[1].ReturnCode, QStringLiteral("XXXX"));
        QCOMPARE(TKRecoverBook(QStringLiteral("112010000203"), msg), 1);
        // 12 + 4 unsold and 2 redeemed are the fixture's own counts, unchanged.
        QCOMPARE(rowsOf(QStringLiteral("select count(*) from Tickets where SaleDate is null")), 12 + 4);
        QCOMPARE(rowsOf(QStringLiteral("select count(*) from Tickets where UseDate is not null")), 2);
    }

    // logLine is the exact log text for a refusal, including the operation word. The rows show
    // that word is not the same for every refusal, so each one is pinned. An empty logLine skips
    // the log check for a successful gift.
    void gift_data()
    {
        test::addDbColumn();
        QTest::addColumn<QString>("tkNo");
        QTest::addColumn<bool>("given");
        QTest::addColumn<QString>("msg");
        QTest::addColumn<QString>("logLine");
        for (const TestDb &db : test::testDatabases()) {
            const QString n = db.name + QLatin1Char(':');
            QTest::newRow(qPrintable(n + "voucher")) << db << "132010000100" << true << "" << "";
            QTest::newRow(qPrintable(n + "not issued")) << db << "142010000100" << false << "沒有這個票券號碼或未提領"
                                                        << "銷售:142010000100:沒有這個票券號碼或未提領";
            QTest::newRow(qPrintable(n + "issued, no row")) << db << "132010000500" << false << "沒有這個票券號碼或未提領"
                                                            << "贈送:132010000500:沒有這個票券號碼或未提領";
            QTest::newRow(qPrintable(n + "other store")) << db << "122010000100" << false << "此票券本店不適用"
                                                         << "贈送:122010000100:此票券本店不適用";
            QTest::newRow(qPrintable(n + "expired")) << db << "132010000200" << false << "票券已過期，有效期限:2024/01/31"
                                                     << "贈送:132010000200:票券已過期，有效期限:2024/01/31";
            QTest::newRow(qPrintable(n + "sold")) << db << "132010000300" << false << "票券已售出"
                                                  << "銷售:132010000300:票券已售出";
            QTest::newRow(qPrintable(n + "redeemed")) << db << "132010000600" << false << "票券已回收"
                                                      << "銷售:132010000600:票券已回收";
        }
    }
    // type and price start as sentinels ("stale", -1), so a successful gift must set both from the
    // ticket, e.g. TSD1 at 100 for the voucher.
    void gift()
    {
        QFETCH(QString, tkNo);
        QFETCH(bool, given);
        QFETCH(QString, msg);
        QFETCH(QString, logLine);
        TERMINAL(t);
        QString type = QStringLiteral("stale"), out;
        double price = -1;
        QCOMPARE(TKSend(tkNo, QStringLiteral("G01"), type, price, out), given);
        QCOMPARE(out, msg);
        if (!logLine.isEmpty())
            QVERIFY2(t.tkLog().contains(QStringLiteral(" => ") + logLine + QStringLiteral("\r\n")), qPrintable(t.tkLog()));
        if (given) {
            QCOMPARE(type, QStringLiteral("TSD1"));
            QCOMPARE(price, 100.0);
        }
    }

    // The gift updates the single ticket it checked, and only that one.
    void giftMarksOneTicket_data() { test::addDbRows(); }
    // Unlike a sale, a gift of a ticket from a book marks only that ticket. The LIKE count over
    // book A is therefore 1, not 12. The type and price still come from the ticket: TAC1 at 500.
    void giftMarksOneTicket()
    {
        TERMINAL(t);
        QString type, msg;
        double price = 0;
        QVERIFY(TKSend(QStringLiteral("112010000102"), QStringLiteral("G01"), type, price, msg));
        QCOMPARE(type, QStringLiteral("TAC1"));
        QCOMPARE(price, 500.0);
        QCOMPARE(rowsOf(QStringLiteral("select count(*) from Tickets where TKNo like '1120100001%' and SaleDate is not null")), 1);
        RecordsetPtr rs = ticket(QStringLiteral("112010000102"));
        QCOMPARE(dateOf(*rs, "SaleDate"), QDate(2024, 5, 1));
        QCOMPARE(rs->Text(QStringLiteral("SCheckNo")), QStringLiteral("G01"));
        QVERIFY(!TKSend(QStringLiteral("112010000102"), QStringLiteral("G02"), type, price, msg));
        QCOMPARE(msg, QStringLiteral("票券已售出"));
    }

    // result 0 means redeemed with "0000"; 2 means refused with a 900x code; 1 means the number
    // was refused for its form with "XXXX". Reading the rows: 9001 no row, 9002 other store, 9003
    // expired, 9004 unsold, 9005 redeemed. The "no expiry date" row shows that a missing expiry
    // never counts as expired.
    void recover_data()
    {
        test::addDbColumn();
        QTest::addColumn<QString>("tkNo");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("msg");
        for (const TestDb &db : test::testDatabases()) {
            const QString n = db.name + QLatin1Char(':');
            QTest::newRow(qPrintable(n + "sold book item")) << db << "112010000203" << 0 << "0000" << "";
            QTest::newRow(qPrintable(n + "no expiry date")) << db << "132010000300" << 0 << "0000" << "";
            QTest::newRow(qPrintable(n + "no such ticket")) << db << "112010000211" << 2 << "9001" << "沒有這個票券號碼或未提領";
            QTest::newRow(qPrintable(n + "other store")) << db << "122010000100" << 2 << "9002" << "此票券本店不適用";
            QTest::newRow(qPrintable(n + "expired")) << db << "132010000200" << 2 << "9003" << "票券已過期，有效期限:2024/01/31";
            QTest::newRow(qPrintable(n + "unsold")) << db << "112010000101" << 2 << "9004" << "票券未售出";
            QTest::newRow(qPrintable(n + "redeemed")) << db << "132010000400" << 2 << "9005" << "票券已回收，回收日:2024/04/02";
            QTest::newRow(qPrintable(n + "bad number")) << db << "13201000040X" << 1 << "XXXX" << "票券號必須為數字";
        }
    }
    // A form refusal (result 1) fills no ticket fields and writes no log line, so the test stops
    // there. A 9001 has no row to compare against. Every other answer carries the row's RNo and
    // price and the receipt and issue numbers made from the first 10 digits, e.g. "R1120100002"
    // for 112010000203.
    void recover()
    {
        QFETCH(QString, tkNo);
        QFETCH(int, result);
        QFETCH(QString, code);
        QFETCH(QString, msg);
        TERMINAL(t);
        QCOMPARE(TKRecover(tkNo, QStringLiteral("ORD1"), QStringLiteral("BILL1")), result);
        const clsTKRecoverData &e = gTKRecoverData[1];
        QCOMPARE(e.ReturnCode, code);
        QCOMPARE(e.ReturnMsg, msg);
        QVERIFY(t.fx.errLog().isEmpty());
        if (result == 1)
            return;
        QCOMPARE(e.TKNo, tkNo);
        QVERIFY(t.tkLog().contains(QStringLiteral(" => 回收-") + tkNo + (msg.isEmpty() ? QString() : QLatin1Char(':') + msg)
                                   + QStringLiteral("\r\n")));
        if (code == QLatin1String("9001"))
            return;
        RecordsetPtr rs = ticket(tkNo);
        QCOMPARE(e.TK_RNo, rs->Text(QStringLiteral("RNo")));
        QCOMPARE(e.TKType, GetTKType(tkNo));
        QCOMPARE(e.TKName, GetTKName(e.TKType));
        QCOMPARE(e.RecvNo, QStringLiteral("R") + tkNo.left(10));
        QCOMPARE(e.IssNo, QStringLiteral("S") + tkNo.left(10));
        QCOMPARE(e.TKPrice, NumericText(rs->Text(QStringLiteral("TKPrice"))));
        QVERIFY(e.TKPrice == QLatin1String("100") || e.TKPrice == QLatin1String("500"));
        // After a redemption, a second attempt must answer 9005 and leave the first bill number in
        // place.
        if (result == 0) {
            QCOMPARE(dateOf(*rs, "UseDate"), QDate(2024, 5, 1));
            QCOMPARE(rs->Text(QStringLiteral("UUserID")), QStringLiteral("cashier"));
            QCOMPARE(rs->Text(QStringLiteral("UStoreID")), QStringLiteral("DF1"));
            QCOMPARE(rs->Text(QStringLiteral("UCheckNo")), QStringLiteral("BILL1"));
            QCOMPARE(rs->Text(QStringLiteral("UOrderPID")), QStringLiteral("ORD1"));
            QCOMPARE(rs->Text(QStringLiteral("UPOSID")), QStringLiteral("P01"));
            // Redeemed once only.
            QCOMPARE(TKRecover(tkNo, QStringLiteral("ORD2"), QStringLiteral("BILL2")), 2);
            QCOMPARE(gTKRecoverData[1].ReturnCode, QStringLiteral("9005"));
            QCOMPARE(ticket(tkNo)->Text(QStringLiteral("UCheckNo")), QStringLiteral("BILL1"));
        }
    }

    // Without a bill number the order id is the bill; nothing of an earlier
    // ticket stays in the entry.
    void recoverEntry_data() { test::addDbRows(); }
    // An empty bill number makes UCheckNo take the order id. The refused 9001 that follows must
    // clear the row fields the first redemption left in entry 1, while TKType is still derived
    // from the number, since there is no row.
    void recoverEntry()
    {
        TERMINAL(t);
        QCOMPARE(TKRecover(QStringLiteral("112010000204"), QStringLiteral("ORD7"), QString()), 0);
        QCOMPARE(ticket(QStringLiteral("112010000204"))->Text(QStringLiteral("UCheckNo")), QStringLiteral("ORD7"));
        QCOMPARE(TKRecover(QStringLiteral("112010000211"), QStringLiteral("ORD8"), QString()), 2);
        const clsTKRecoverData &e = gTKRecoverData[1];
        QCOMPARE(e.TKNo, QStringLiteral("112010000211"));
        QVERIFY(e.TK_RNo.isEmpty());
        QVERIFY(e.RecvNo.isEmpty());
        QVERIFY(e.IssNo.isEmpty());
        QCOMPARE(e.TKType, QStringLiteral("TAC2"));
    }

    // A book with 10 rows: two entries stay "9001".
    void bookCheck_data() { test::addDbRows(); }
    // Any number inside book B checks all 12 entries of the book. Entry i holds kBookB plus i as
    // two digits, e.g. i = 3 gives kBookB + "03". Entries 11 and 12 have no row: they answer 9001
    // with an empty TK_RNo, and the book's result is 2. Their log lines carry no operation word.
    void bookCheck()
    {
        TERMINAL(t);
        QString msg = QStringLiteral("stale");
        QCOMPARE(TKRecoverBook(QStringLiteral("112010000207"), msg), 2);
        QCOMPARE(msg, QStringLiteral("有無效票券"));
        for (int i = 1; i <= 12; ++i) {
            const clsTKRecoverData &e = gTKRecoverData[i];
            QCOMPARE(e.TKNo, kBookB + QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')));
            QCOMPARE(e.ReturnCode, i <= 10 ? QStringLiteral("0000") : QStringLiteral("9001"));
            QCOMPARE(e.TK_RNo.isEmpty(), i > 10);
        }
        QCOMPARE(gTKRecoverData[1].TKType, QStringLiteral("TAC1"));
        QCOMPARE(gTKRecoverData[3].TKName, QStringLiteral("100現金券"));
        QVERIFY(t.tkLog().contains(QStringLiteral(" => 112010000211:沒有這個票券號碼或未提領\r\n")));
        QVERIFY(t.tkLog().contains(QStringLiteral(" => 112010000212:沒有這個票券號碼或未提領\r\n")));

        // The unsold book: every entry refused, in the book check's words.
        QCOMPARE(TKRecoverBook(QStringLiteral("112010000101"), msg), 2);
        for (int i = 1; i <= 12; ++i)
            QCOMPARE(gTKRecoverData[i].ReturnCode, QStringLiteral("9004"));
        // A different store code is only picked up after InitTKCode1 runs again. With it, every
        // entry of book A is refused for the store.
        gStoreID = QStringLiteral("HL");
        InitTKCode1();
        QCOMPARE(TKRecoverBook(QStringLiteral("112010000101"), msg), 2);
        QCOMPARE(gTKRecoverData[5].ReturnMsg, QStringLiteral("此票券在本店不適用"));

        // An 11-digit number fails the form check, so the result is 1 and no entry is read.
        QCOMPARE(TKRecoverBook(QStringLiteral("11201000010"), msg), 1);
        QCOMPARE(msg, QStringLiteral("票券號必須為12數字"));
    }

    void bookCheckAllValid_data() { test::addDbRows(); }
    // TKBookRecover works on the entries left by the last TKRecoverBook, so the check must come
    // first. A book redemption writes the POS id into UCheckNo. Nothing was refused, so Ticket_Log
    // stays empty.
    void bookCheckAllValid()
    {
        TERMINAL(t);
        QString msg;
        QVERIFY(TKSale(QStringLiteral("112010000101"), QStringLiteral("B1"), msg));
        QCOMPARE(TKRecoverBook(QStringLiteral("112010000101"), msg), 0);
        QCOMPARE(msg, QString());
        QVERIFY(TKBookRecover(false));
        QCOMPARE(rowsOf(QStringLiteral("select count(*) from Tickets where TKNo like '1120100001%' and UseDate is not null")), 12);
        RecordsetPtr rs = ticket(QStringLiteral("112010000109"));
        QCOMPARE(rs->Text(QStringLiteral("UCheckNo")), QStringLiteral("P01"));
        QCOMPARE(rs->Text(QStringLiteral("UStoreID")), QStringLiteral("DF1"));
        QCOMPARE(rs->Text(QStringLiteral("UUserID")), QStringLiteral("cashier"));
        QCOMPARE(rowsOf(QStringLiteral("select count(*) from Ticket_Log")), 0);
    }

    // Redeeming the book of 10 rows: the valid tickets are redeemed; with
    // force the refused entries are written to Ticket_Log.
    void bookRecover_data() { test::addDbRows(); }
    // The book check answers 2 because of its two missing rows. Without force, TKBookRecover still
    // redeems the 10 rows that passed and logs nothing.
    void bookRecover()
    {
        TERMINAL(t);
        QString msg;
        QCOMPARE(TKRecoverBook(QStringLiteral("112010000201"), msg), 2);
        QVERIFY(TKBookRecover(false));
        QCOMPARE(rowsOf(QStringLiteral("select count(*) from Tickets where TKNo like '1120100002%' and UseDate is not null")), 10);
        QCOMPARE(rowsOf(QStringLiteral("select count(*) from Ticket_Log")), 0);

        // In the second check the 10 rows are now redeemed (entry 4 shows 9005). Forcing writes
        // all 12 entries to Ticket_Log: the 10 redeemed ones and the 2 with no row. The rows
        // without a ticket carry no receipt number. The redeemed ones give their own receipt and
        // issue numbers, and their remark names the date of the first pass.
        QCOMPARE(TKRecoverBook(QStringLiteral("112010000201"), msg), 2);
        QCOMPARE(gTKRecoverData[4].ReturnCode, QStringLiteral("9005"));
        QVERIFY(TKBookRecover(true));
        QCOMPARE(rowsOf(QStringLiteral("select count(*) from Ticket_Log where OPType = '回收'")), 12);
        RecordsetPtr rs = gCn->OpenRecordset(QStringLiteral("select * from Ticket_Log where TKNo = '112010000212'"));
        QVERIFY(!rs->EOF_());
        QCOMPARE(rs->Text(QStringLiteral("Remark")), QStringLiteral("沒有這個票券號碼或未提領"));
        QCOMPARE(rs->Text(QStringLiteral("OPDate")), QStringLiteral("2024/05/01"));
        QCOMPARE(rs->Text(QStringLiteral("StoreID")), QStringLiteral("DF1"));
        QCOMPARE(rs->Text(QStringLiteral("UserID")), QStringLiteral("cashier"));
        QCOMPARE(rs->Text(QStringLiteral("RecvNo")), QString());
        rs = gCn->OpenRecordset(QStringLiteral("select * from Ticket_Log where TKNo = '112010000203'"));
        QCOMPARE(rs->Text(QStringLiteral("RecvNo")), QStringLiteral("R") + kBookB);
        QCOMPARE(rs->Text(QStringLiteral("IssueNo")), QStringLiteral("S") + kBookB);
        QCOMPARE(rs->Text(QStringLiteral("TKType")), QStringLiteral("TAC2"));
        QCOMPARE(rs->Text(QStringLiteral("Remark")), QStringLiteral("票券已回收，回收日:2024/05/01"));
        QVERIFY(t.fx.errLog().isEmpty());
    }

    // A book is redeemed whole or not at all: a ticket redeemed by another
    // terminal after the check leaves every other one unredeemed, and a second
    // pass over a redeemed book refuses instead of redeeming again. A forced
    // book redemption over tickets forced before writes no row either.
    void bookRecoverAllOrNothing_data() { test::addDbRows(); }
    // Between the check and the redemption another terminal redeems ticket 7 directly.
    // TKBookRecover must then write nothing else, report 9005 with the other terminal's date on
    // entry 7, and mark entry 1 with the update count of 0.
    void bookRecoverAllOrNothing()
    {
        TERMINAL(t);
        QString msg;
        QVERIFY(TKSale(QStringLiteral("112010000101"), QStringLiteral("B1"), msg));
        QCOMPARE(TKRecoverBook(QStringLiteral("112010000101"), msg), 0);
        // Another terminal, after this one's check.
        QVERIFY_SQL(gCn->Execute(QStringLiteral("UPDATE Tickets SET UseDate = '2024/04/30 00:00:00', UCheckNo = 'OTHER' "
                                                "WHERE TKNo = '112010000107'")));
        QVERIFY(!TKBookRecover(false));
        QCOMPARE(rowsOf(QStringLiteral("select count(*) from Tickets where TKNo like '1120100001%' and UseDate is not null")), 1);
        QCOMPARE(gTKRecoverData[7].ReturnCode, QStringLiteral("9005"));
        QCOMPARE(gTKRecoverData[7].ReturnMsg, QStringLiteral("票券已回收，回收日:2024/04/30"));
        // Nothing was redeemed: no entry may say "0000", which a till pays on.
        QCOMPARE(gTKRecoverData[1].ReturnCode, QStringLiteral("XXXX"));
        QCOMPARE(gTKRecoverData[1].ReturnMsg, QStringLiteral("票券回收作業有問題,更新筆數:0"));
        for (int i = 1; i <= 12; ++i)
            QVERIFY2(gTKRecoverData[i].ReturnCode != QLatin1String("0000"), qPrintable(QString::number(i)));

        QVERIFY_SQL(gCn->Execute(QStringLiteral("UPDATE Tickets SET UseDate = NULL WHERE TKNo = '112010000107'")));
        QCOMPARE(TKRecoverBook(QStringLiteral("112010000101"), msg), 0);
        QVERIFY(TKBookRecover(false));
        QCOMPARE(rowsOf(QStringLiteral("select count(*) from Tickets where UCheckNo = 'P01'")), 12);
        // The POS id changes and TKBookRecover runs again on the same entries, without a new
        // check. It re-reads the book, refuses every entry as 9005 and writes no P02 bill number.
        gPOSID = QStringLiteral("P02");
        QVERIFY(!TKBookRecover(false));
        QCOMPARE(rowsOf(QStringLiteral("select count(*) from Tickets where UCheckNo = 'P02'")), 0);
        for (int i = 1; i <= 12; ++i)
            QCOMPARE(gTKRecoverData[i].ReturnCode, QStringLiteral("9005"));

        // Forced: the book of 10 rows, twice.
        QCOMPARE(TKRecoverBook(QStringLiteral("112010000201"), msg), 2);
        QVERIFY(TKBookRecover(true));
        // The first forced pass over book B writes its refused entries. The second writes none:
        // the row count must not move.
        const int forced = rowsOf(QStringLiteral("select count(*) from Ticket_Log"));
        QCOMPARE(TKRecoverBook(QStringLiteral("112010000201"), msg), 2);
        QVERIFY(!TKBookRecover(true));
        QCOMPARE(rowsOf(QStringLiteral("select count(*) from Ticket_Log")), forced);
        QVERIFY(t.fx.errLog().isEmpty());
    }

    // A second forced redemption of a number, at once or later, is refused
    // like a redeemed ticket, with the date of the first.
    void recoverForceOnce_data() { test::addDbRows(); }
    // Ticket 105 of book A is unsold, so TKRecover refuses it with 9004 and the forced redemption
    // writes a Ticket_Log row. Two days later TKRecover still answers 9004, because forcing writes
    // only the log row and not the ticket. The second TKRecoverForce is what refuses, giving the
    // first date.
    void recoverForceOnce()
    {
        TERMINAL(t);
        QCOMPARE(TKRecover(QStringLiteral("112010000105"), QString(), QStringLiteral("B5")), 2);
        QVERIFY(TKRecoverForce(QStringLiteral("B5"), QString()));
        gOPDate = QStringLiteral("2024/05/03");
        QCOMPARE(TKRecover(QStringLiteral("112010000105"), QString(), QStringLiteral("B6")), 2);
        QCOMPARE(gTKRecoverData[1].ReturnCode, QStringLiteral("9004"));
        QVERIFY(!TKRecoverForce(QStringLiteral("B6"), QString()));
        QCOMPARE(gTKRecoverData[1].ReturnCode, QStringLiteral("9005"));
        QCOMPARE(gTKRecoverData[1].ReturnMsg, QStringLiteral("票券已回收，回收日:2024/05/01"));
        QCOMPARE(rowsOf(QStringLiteral("select count(*) from Ticket_Log where TKNo = '112010000105'")), 1);
        // The database refuses a second forced row written by any other way.
        bool refused = false;
        // Execute throws RvError when the database refuses the duplicate forced row.
        try {
            gCn->Execute(QStringLiteral("INSERT INTO Ticket_Log (TKNo, OPType) VALUES ('112010000105', '回收')"));
        } catch (const RvError &) {
            refused = true;
        }
        QVERIFY(refused);
    }

    // A forced recovery is written only for a ticket that was refused.
    void recoverForce_data() { test::addDbRows(); }
    // TKRecoverForce acts on the entry left by the TKRecover just before it. With an empty bill
    // number its CheckNo takes the order id, as TKRecover's UCheckNo does. The remark keeps the
    // reason the ticket was refused.
    void recoverForce()
    {
        TERMINAL(t);
        QCOMPARE(TKRecover(QStringLiteral("112010000105"), QStringLiteral("ORD5"), QString()), 2);
        QVERIFY(TKRecoverForce(QString(), QStringLiteral("ORD5")));
        RecordsetPtr rs = gCn->OpenRecordset(QStringLiteral("select * from Ticket_Log"));
        QCOMPARE(rs->RecordCount(), 1);
        QCOMPARE(rs->Text(QStringLiteral("TKNo")), QStringLiteral("112010000105"));
        QCOMPARE(rs->Text(QStringLiteral("OPType")), QStringLiteral("回收"));
        QCOMPARE(rs->Text(QStringLiteral("CheckNo")), QStringLiteral("ORD5"));
        QCOMPARE(rs->Text(QStringLiteral("POSID")), QStringLiteral("P01"));
        QCOMPARE(rs->Text(QStringLiteral("Remark")), QStringLiteral("票券未售出"));
        QCOMPARE(rs->Text(QStringLiteral("RecvNo")), QStringLiteral("R") + kBookA);
        QVERIFY(t.tkLog().contains(QStringLiteral(" => 強制回收-112010000105\r\n")));

        // A ticket that TKRecover just redeemed with "0000" has no refusal to force, so no row is
        // added.
        QCOMPARE(TKRecover(QStringLiteral("112010000205"), QString(), QStringLiteral("B9")), 0);
        QVERIFY(!TKRecoverForce(QStringLiteral("B9"), QString()));
        QCOMPARE(rowsOf(QStringLiteral("select count(*) from Ticket_Log")), 1);

        // The row cannot be written: the failure is logged and reported.
        QCOMPARE(TKRecover(QStringLiteral("112010000106"), QString(), QStringLiteral("B10")), 2);
        // Execute is called without a check here; the table only has to be gone so that the forced
        // write fails. The log must then show the failure line and not the success line.
        gCn->Execute(QStringLiteral("DROP TABLE Ticket_Log"));
        QVERIFY(!TKRecoverForce(QStringLiteral("B10"), QString()));
        QVERIFY(t.tkLog().contains(QStringLiteral(" => 強制回收-112010000106:強制回收,寫入資料庫失敗\r\n")));
        QVERIFY(!t.tkLog().contains(QStringLiteral(" => 強制回收-112010000106\r\n")));
    }

    // card is passed in and changed by CheckPassword; cardAfter is its expected value afterwards.
    // A leading "=" is removed, and surrounding blanks stay in the card yet still match. In the
    // logged text every character of the card after the prefix becomes '*': "=  " gives "**" and
    // the 13 characters of "Z9' OR '1'='1" give 13 asterisks. The POS id follows after "/".
    void staffCard_data()
    {
        test::addDbColumn();
        QTest::addColumn<QString>("card");
        QTest::addColumn<bool>("granted");
        QTest::addColumn<QString>("cardAfter");
        QTest::addColumn<QString>("msg");
        QTest::addColumn<QString>("logged");
        for (const TestDb &db : test::testDatabases()) {
            const QString n = db.name + QLatin1Char(':');
            QTest::newRow(qPrintable(n + "admin, any case")) << db << "A123" << true << "A123" << "" << "";
            QTest::newRow(qPrintable(n + "card reader prefix")) << db << "=A123" << true << "A123" << "" << "";
            QTest::newRow(qPrintable(n + "blanks")) << db << " C456 " << true << " C456 " << "" << "";
            QTest::newRow(qPrintable(n + "other group")) << db << "S789" << false << "S789" << "沒有進行強制回收的權限"
                                                         << "沒有進行強制回收的權限:clerk name/sales";
            QTest::newRow(qPrintable(n + "frozen")) << db << "F000" << false << "F000" << "員工卡已被凍結(暫停使用)"
                                                    << "員工卡已被凍結(暫停使用)";
            QTest::newRow(qPrintable(n + "no group")) << db << "N111" << false << "N111" << "員工卡組別設定錯誤"
                                                      << "員工卡組別設定錯誤";
            // A user stored without a card must not be reachable with an empty one.
            QTest::newRow(qPrintable(n + "empty card")) << db << "" << false << "" << "員工卡查詢錯誤:/P01"
                                                        << "員工卡查詢錯誤:/P01";
            QTest::newRow(qPrintable(n + "prefix only")) << db << "=  " << false << "  " << "員工卡查詢錯誤:**/P01"
                                                         << "員工卡查詢錯誤:**/P01";
            QTest::newRow(qPrintable(n + "unknown")) << db << "=Z9' OR '1'='1" << false << "Z9' OR '1'='1"
                                                     << "員工卡查詢錯誤:*************/P01" << "員工卡查詢錯誤:*************/P01";
        }
    }
    // ui.clear() drops anything the Terminal set-up displayed, so only CheckPassword's boxes are
    // counted. A granted card shows nothing. A refused one shows exactly one message box with that
    // text, title, default answer "N" and button titles, and writes one line to the activity log.
    void staffCard()
    {
        QFETCH(QString, card);
        QFETCH(bool, granted);
        QFETCH(QString, cardAfter);
        QFETCH(QString, msg);
        QFETCH(QString, logged);
        TERMINAL(t);
        t.ui.clear();
        QCOMPARE(CheckPassword(card, gCn), granted);
        QCOMPARE(card, cardAfter);
        if (granted) {
            QVERIFY(t.ui.shown.isEmpty());
            return;
        }
        QCOMPARE(t.ui.shown.size(), 1);
        const ScriptedUi::Shown &box = t.ui.shown.first();
        QVERIFY(box.isShowMsg);
        QCOMPARE(box.text, msg);
        QCOMPARE(box.title, QStringLiteral("訊息視窗"));
        QCOMPARE(box.args.ret, QStringLiteral("N"));
        QCOMPARE(box.args.okTitle, QStringLiteral("確定"));
        QCOMPARE(box.args.cancelTitle, QStringLiteral("取消"));
        const QString activity = t.fx.activityLog();
        QVERIFY2(activity.contains(QStringLiteral(" => ") + logged + QStringLiteral("\r\n")), qPrintable(activity));
        // The card is a password: never in a log.
        if (!cardAfter.trimmed().isEmpty())
            QVERIFY(!activity.contains(cardAfter.trimmed()));
    }

    // The first two values use the default key because the temporary settings file does not exist
    // yet. Writing the file with PwdKey changes the key for the next call. gIniFile is restored
    // before any QCOMPARE, since a failing QCOMPARE returns from the function and would leave the
    // global pointing into the deleted temporary directory.
    void encryptHex()
    {
        // "A" ^ "K" = 0x0A, "1" ^ "Q" = 0x60 with the default key "KQ2000".
        QTemporaryDir dir;
        const QString ini = gIniFile;
        gIniFile = dir.filePath(QStringLiteral("KQPARAM.INI"));
        const QString a1 = EncryptHex(QStringLiteral("A1"));
        const QString zeros = EncryptHex(QStringLiteral("0000000"));
        // The key is a setting of the installation.
        QFile f(gIniFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[PARAM]\r\nPwdKey=AB\r\n");
        f.close();
        const QString otherKey = EncryptHex(QStringLiteral("A1"));
        gIniFile = ini;
        QCOMPARE(a1, QStringLiteral("0A006000"));
        QCOMPARE(zeros, QStringLiteral("7B00610002000000000000007B00"));
        QCOMPARE(otherKey, QStringLiteral("00007300"));
    }

    void billNumbers_data() { test::addDbRows(); }
    // UpdateCheckNo takes "S" for the sale columns and "U" for the redemption columns. A sale on a
    // book ticket spreads to every row of its book (10 rows in book B); a voucher or a redemption
    // touches one row.
    void billNumbers()
    {
        TERMINAL(t);
        // A sale of a platinum book: the whole book.
        QVERIFY(UpdateCheckNo(QStringLiteral("112010000203"), QStringLiteral("N1"), QStringLiteral("O1"), QStringLiteral("S")));
        QCOMPARE(rowsOf(QStringLiteral("select count(*) from Tickets where SCheckNo = 'N1' and SOrderPID = 'O1'")), 10);
        // A sale of a voucher: the ticket.
        QVERIFY(UpdateCheckNo(QStringLiteral("132010000300"), QStringLiteral("N2"), QStringLiteral("O2"), QStringLiteral("S")));
        QCOMPARE(rowsOf(QStringLiteral("select count(*) from Tickets where SCheckNo = 'N2'")), 1);
        // A redemption: the ticket.
        QVERIFY(UpdateCheckNo(QStringLiteral("112010000204"), QStringLiteral("N3"), QStringLiteral("O3"), QStringLiteral("U")));
        QCOMPARE(rowsOf(QStringLiteral("select count(*) from Tickets where UCheckNo = 'N3' and UOrderPID = 'O3'")), 1);
        QVERIFY(t.tkLog().contains(QStringLiteral(" => 更新帳單號-112010000204:N3:O3\r\n")));
        // A short number would match many books: refused.
        QVERIFY(!UpdateCheckNo(QStringLiteral("1"), QStringLiteral("N4"), QStringLiteral("O4"), QStringLiteral("S")));
        QVERIFY(!UpdateCheckNo(QStringLiteral("1120100002%%"), QStringLiteral("N4"), QStringLiteral("O4"), QStringLiteral("U")));
        QCOMPARE(rowsOf(QStringLiteral("select count(*) from Tickets where SCheckNo = 'N4' or UCheckNo = 'N4'")), 0);
    }

    void ticketLogBill_data() { test::addDbRows(); }
    // Two forced rows share the bill number OLD, but the second is written under POS P02.
    // UpdateTKLog changes only the rows of the current terminal, so 106 keeps OLD. A quoted
    // condition passed as the old number matches no row and still returns true.
    void ticketLogBill()
    {
        TERMINAL(t);
        QCOMPARE(TKRecover(QStringLiteral("112010000105"), QString(), QStringLiteral("OLD")), 2);
        QVERIFY(TKRecoverForce(QStringLiteral("OLD"), QString()));
        QCOMPARE(TKRecover(QStringLiteral("112010000106"), QString(), QStringLiteral("OLD")), 2);
        gPOSID = QStringLiteral("P02");
        QVERIFY(TKRecoverForce(QStringLiteral("OLD"), QString()));
        gPOSID = QStringLiteral("P01");

        QVERIFY(UpdateTKLog(QStringLiteral("NEW"), QStringLiteral("x' or '1'='1")));
        QCOMPARE(rowsOf(QStringLiteral("select count(*) from Ticket_Log where CheckNo = 'NEW'")), 0);
        QVERIFY(UpdateTKLog(QStringLiteral("NEW"), QStringLiteral("OLD")));
        QCOMPARE(test::sqlValue(QStringLiteral("select CheckNo from Ticket_Log where TKNo = '112010000105'")).toString(),
                 QStringLiteral("NEW"));
        QCOMPARE(test::sqlValue(QStringLiteral("select CheckNo from Ticket_Log where TKNo = '112010000106'")).toString(),
                 QStringLiteral("OLD"));
    }

    // The ticket log of today, the one of 90 days ago deleted; no separate
    // ticket database configured: the main connection, which stays open.
    void connectTK_data() { test::addDbRows(); }
    // The log file name is the program directory, "/TK_ ", the date as yyyyMMdd, then ".log".
    // Files 90 and 89 days old are created first. ConnectTK deletes the 90-day file and keeps the
    // 89-day one, and store HL gives gTKCode1 "3". With no TKCnt parameter it returns false and
    // uses the main connection as the ticket connection.
    void connectTK()
    {
        TERMINAL(t);
        const QDate today = QDate::currentDate();
        const QString old = TKLogFilePath(today.addDays(-90));
        const QString kept = TKLogFilePath(today.addDays(-89));
        QCOMPARE(old, t.fx.dir() + QStringLiteral("/TK_ ") + today.addDays(-90).toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log"));
        for (const QString &p : {old, kept}) {
            QFile f(p);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        gStoreID = QStringLiteral("HL");
        QVERIFY(!ConnectTK());
        QCOMPARE(gTKLogFile, TKLogFilePath(today));
        QVERIFY(!QFile::exists(old));
        QVERIFY(QFile::exists(kept));
        QCOMPARE(gTKCode1, QStringLiteral("3"));
        QCOMPARE(gTKCn, gCn);
        QVERIFY(gCn->isOpen());
        // Called again while the ticket connection is the main one.
        QVERIFY(!ConnectTK());
        QVERIFY(gCn->isOpen());
    }

    void separateTicketConnection_data() { test::addDbRows(); }
    // TKCnt holds the fixture's own connection string, so ConnectTK opens a second connection to
    // the same database. A sale made through it is visible through gCn. The slot closes its last
    // connection and points gTKCn back at gCn itself, because the Terminal destructor does not
    // reset the connections.
    void separateTicketConnection()
    {
        TERMINAL(t);
        gCn->Execute(QStringLiteral("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('TKCnt', ") + QuotText(t.fx.cnStr())
                     + QStringLiteral(")"));
        QString value;
        QVERIFY(getParamValue(QStringLiteral("TKCnt"), value));
        QCOMPARE(value, t.fx.cnStr());
        QVERIFY(ConnectTK());
        QVERIFY(gTKCn != gCn);
        const ConnectionPtr first = gTKCn;
        QString msg;
        QVERIFY(TKSale(QStringLiteral("112010000101"), QStringLiteral("B1"), msg));
        QCOMPARE(rowsOf(QStringLiteral("select count(*) from Tickets where SCheckNo = 'B1'")), 12);
        // Opened again: the previous ticket connection is closed.
        QVERIFY(ConnectTK());
        QVERIFY(!first->isOpen());
        QVERIFY(gCn->isOpen());
        gTKCn->Close();
        gTKCn = gCn;
    }

    void paramValue_data() { test::addDbRows(); }
    // A missing parameter and one with an empty value both return false. value starts as "stale"
    // to show it is cleared.
    void paramValue()
    {
        TERMINAL(t);
        gCn->Execute(QStringLiteral("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('Empty', '')"));
        QString value = QStringLiteral("stale");
        QVERIFY(!getParamValue(QStringLiteral("Missing"), value));
        QVERIFY(!getParamValue(QStringLiteral("Empty"), value));
        QCOMPARE(value, QString());
        // A failure is written to the error log only.
        gCn->Execute(QStringLiteral("DROP TABLE xxPARAM"));
        t.ui.clear();
        QVERIFY(!getParamValue(QStringLiteral("TKCnt"), value));
        QVERIFY(t.fx.errLog().contains(QStringLiteral("處理程序: (getParamValue)")));
        QVERIFY(t.ui.shown.isEmpty());
        QCOMPARE(t.ui.beeps, 0);
    }

    // An unexpected failure is written to the error log with the
    // operation's tag, and its reason reaches the terminal on one line
    // instead of a box nobody at a terminal answers.
    void failures_data() { test::addDbRows(); }
    // Dropping Tickets makes every operation fail inside the database. Each one's reason is
    // collected and later required to name the table on a single line. The error log must carry
    // each operation's tag, "bmDawnfield_" plus its name.
    void failures()
    {
        TERMINAL(t);
        gCn->Execute(QStringLiteral("DROP TABLE Tickets"));
        QStringList reasons;
        QString msg, type;
        double price = 0;
        QVERIFY(!TKSale(QStringLiteral("112010000101"), QString(), msg));
        reasons << msg;
        QVERIFY(!TKSend(QStringLiteral("112010000101"), QString(), type, price, msg));
        reasons << msg;
        QCOMPARE(TKRecover(QStringLiteral("112010000101"), QString(), QString()), 1);
        QCOMPARE(gTKRecoverData[1].ReturnCode, QStringLiteral("XXXX"));
        QVERIFY2(gTKRecoverData[1].ReturnMsg.startsWith(QStringLiteral("票券回收作業發生錯誤:")),
                 qPrintable(gTKRecoverData[1].ReturnMsg));
        reasons << gTKRecoverData[1].ReturnMsg;
        // The book operation fails as a whole (result 1) and marks all 12 entries "XXXX" with the
        // error prefix.
        QCOMPARE(TKRecoverBook(QStringLiteral("112010000101"), msg), 1);
        reasons << msg;
        // The book was not read: no entry says "no such ticket" of it.
        for (int i = 1; i <= 12; ++i) {
            QCOMPARE(gTKRecoverData[i].ReturnCode, QStringLiteral("XXXX"));
            QVERIFY(gTKRecoverData[i].ReturnMsg.startsWith(QStringLiteral("票券回收作業發生錯誤:")));
        }
        // The optional last argument receives UpdateCheckNo's reason.
        QVERIFY(!UpdateCheckNo(QStringLiteral("112010000101"), QString(), QString(), QStringLiteral("S"), &msg));
        reasons << msg;
        const QString log = t.fx.errLog();
        for (const char *tag : {"TKSale", "TKSend", "TKRecover", "TKRecoverBook", "UpdateCheckNo"})
            QVERIFY2(log.contains(QStringLiteral("處理程序: (bmDawnfield_") + QLatin1String(tag) + QLatin1Char(')')), tag);
        for (const QString &r : reasons) {
            // The database's own words name the missing table.
            QVERIFY2(r.contains(QStringLiteral("tickets"), Qt::CaseInsensitive), qPrintable(r));
            QVERIFY2(!r.contains(QLatin1Char('\n')), qPrintable(r));
        }
        QVERIFY(t.ui.shown.isEmpty());
        QCOMPARE(t.ui.beeps, 0);
    }

    // "0000" is answered only with a redemption stored: an update that the
    // database skips while the checks still pass is no redemption (a trigger
    // that ignores the write stands for any such cause), and on SQLite a date
    // column holding an empty text is no date in the updates either.
    void recoverOnlyWhenStored_data() { test::addDbRows(); }
    // The trigger makes the database skip every update of ticket 132010000300 without an error: on
    // PostgreSQL by returning NULL from a BEFORE trigger, on SQLite with RAISE(IGNORE). The
    // statement then reports 0 rows. TKRecover must answer 1 with "XXXX" and that count, leave
    // UseDate null and log the same reason.
    void recoverOnlyWhenStored()
    {
        TERMINAL(t);
        if (t.fx.isPostgres()) {
            QVERIFY_SQL(gCn->Execute(QStringLiteral(
                "CREATE FUNCTION ravelo_skip() RETURNS trigger AS $$ BEGIN RETURN NULL; END $$ LANGUAGE plpgsql")));
            QVERIFY_SQL(gCn->Execute(QStringLiteral("CREATE TRIGGER skip_one BEFORE UPDATE ON Tickets FOR EACH ROW WHEN "
                                                    "(OLD.TKNo = '132010000300') EXECUTE FUNCTION ravelo_skip()")));
        } else {
            QVERIFY_SQL(gCn->Execute(QStringLiteral("CREATE TRIGGER skip_one BEFORE UPDATE ON Tickets WHEN OLD.TKNo = "
                                                    "'132010000300' BEGIN SELECT RAISE(IGNORE); END")));
        }
        QCOMPARE(TKRecover(QStringLiteral("132010000300"), QStringLiteral("O1"), QString()), 1);
        QCOMPARE(gTKRecoverData[1].ReturnCode, QStringLiteral("XXXX"));
        QCOMPARE(gTKRecoverData[1].ReturnMsg, QStringLiteral("票券回收作業有問題,更新筆數:0"));
        QCOMPARE(rowsOf(QStringLiteral("select count(*) from Tickets where TKNo = '132010000300' and UseDate is not null")), 0);
        QVERIFY(t.tkLog().contains(QStringLiteral("回收-132010000300:票券回收作業有問題,更新筆數:0")));
        if (t.fx.isPostgres())
            return;

        // Empty texts where dates belong, as another program may leave them.
        QVERIFY_SQL(gCn->Execute(QStringLiteral("UPDATE Tickets SET UseDate = '' WHERE TKNo = '132010000100' OR TKNo LIKE '1120100001%'")));
        QVERIFY_SQL(gCn->Execute(QStringLiteral("UPDATE Tickets SET SaleDate = '2024/04/01', UseDate = ' ' WHERE TKNo = '122010000200'")));
        QCOMPARE(TKRecover(QStringLiteral("122010000200"), QStringLiteral("O2"), QString()), 0);
        QCOMPARE(gTKRecoverData[1].ReturnCode, QStringLiteral("0000"));
        QCOMPARE(dateOf(*ticket(QStringLiteral("122010000200")), "UseDate"), QDate(2024, 5, 1));
        QString msg;
        QVERIFY2(TKSale(QStringLiteral("112010000105"), QStringLiteral("B9"), msg), qPrintable(msg));
        QCOMPARE(rowsOf(QStringLiteral("select count(*) from Tickets where SCheckNo = 'B9'")), 12);
        double price = 0;
        QString type;
        QVERIFY2(TKSend(QStringLiteral("132010000100"), QStringLiteral("G9"), type, price, msg), qPrintable(msg));
        QCOMPARE(rowsOf(QStringLiteral("select count(*) from Tickets where SCheckNo = 'G9'")), 1);
    }

    // A connection the server ends during a book check: every entry says the
    // operation failed, none that its ticket does not exist.
    void bookCheckOnLostConnection_data() { test::addDbRows(); }
    // PostgreSQL only. The pid of the ticket connection's server process is read and that process
    // is ended from a second connection. Either outcome described in the comment below is
    // accepted. Without a TKCnt parameter the ticket connection is the main one, so at the end
    // both globals are pointed at the admin connection, which is still open.
    void bookCheckOnLostConnection()
    {
        TERMINAL(t);
        if (!t.fx.isPostgres())
            QSKIP("a server connection to end");
        const QString pid = gTKCn->OpenRecordset(QStringLiteral("select pg_backend_pid()"))->Text(0);
        ConnectionPtr admin;
        QVERIFY(ConnectADO(t.fx.cnStr(), admin));
        QVERIFY_SQL(admin->OpenRecordset(QStringLiteral("select pg_terminate_backend(") + pid + QStringLiteral(")")));
        QString msg;
        // The connection notices the end before its next statement and opens
        // again when the server's word has arrived: then the check is the
        // book's own, as a second check gives it. Otherwise the check meets
        // the closed connection and every entry says it failed.
        const int result = TKRecoverBook(QStringLiteral("112010000203"), msg);
        if (result == 1) {
            for (int i = 1; i <= 12; ++i) {
                QCOMPARE(gTKRecoverData[i].ReturnCode, QStringLiteral("XXXX"));
                QVERIFY2(gTKRecoverData[i].ReturnMsg.startsWith(QStringLiteral("票券回收作業發生錯誤:")),
                         qPrintable(gTKRecoverData[i].ReturnMsg));
            }
        } else {
            QStringList codes;
            for (int i = 1; i <= 12; ++i)
                codes << gTKRecoverData[i].ReturnCode;
            // When the check got through, a second check on the reopened connection must give the
            // same result and the same 12 codes.
            QCOMPARE(TKRecoverBook(QStringLiteral("112010000203"), msg), result);
            for (int i = 1; i <= 12; ++i)
                QCOMPARE(gTKRecoverData[i].ReturnCode, codes.at(i - 1));
        }
        gTKCn->Close();
        gCn = admin;
        gTKCn = admin;
    }

    // Hostile texts from a till in every statement that takes one: a text
    // that is whole Unicode is stored exactly as sent (trimmed, as every
    // text is), half a character becomes U+FFFD and ends no literal, and no
    // other row changes.
    void hostileTexts_data()
    {
        // Each text goes, in turn, into the user id, bill numbers, order ids and the Ticket_Log
        // bill number. Two rows carry half a surrogate pair at the start or at the end.
        test::addDbColumn();
        QTest::addColumn<QString>("text");
        for (const TestDb &db : test::testDatabases()) {
            const QString n = db.name + QStringLiteral(": ");
            QTest::newRow(qPrintable(n + "quote")) << db << QStringLiteral("O'Brien");
            QTest::newRow(qPrintable(n + "or true")) << db << QStringLiteral("x' or '1'='1");
            QTest::newRow(qPrintable(n + "set clause")) << db << QStringLiteral("',Remark=TKNo--");
            QTest::newRow(qPrintable(n + "pattern")) << db << QStringLiteral("%_%");
            QTest::newRow(qPrintable(n + "markers")) << db << QStringLiteral("$1 ?1 :a @b");
            QTest::newRow(qPrintable(n + "backslash")) << db << QStringLiteral("a\\'b\\");
            QTest::newRow(qPrintable(n + "statement")) << db << QStringLiteral("1;DROP TABLE t;--");
            QTest::newRow(qPrintable(n + "chinese and emoji")) << db << QStringLiteral("票券🎫;--");
            QTest::newRow(qPrintable(n + "lone surrogate")) << db << (QString(QChar(0xD800)) + QStringLiteral("'x"));
            QTest::newRow(qPrintable(n + "lone low half")) << db << (QStringLiteral("a") + QChar(0xDC00));
        }
    }
    // stored is the expected column value: lone surrogates replaced by WithoutLoneSurrogates, then
    // trimmed. The text serves as the user id too, so it also reaches SUserID.
    void hostileTexts()
    {
        TERMINAL(t);
        QFETCH(QString, text);
        const QString stored = WithoutLoneSurrogates(text).trimmed();
        auto column = [](const QString &tkNo, const char *field) {
            return ticket(tkNo)->Text(QString::fromLatin1(field));
        };
        gUserID = text;
        QString msg;
        QVERIFY2(TKSale(QStringLiteral("112010000103"), text, msg), qPrintable(msg));
        QCOMPARE(column(QStringLiteral("112010000112"), "SCheckNo"), stored);
        QCOMPARE(column(QStringLiteral("112010000112"), "SUserID"), stored);
        QCOMPARE(TKRecover(QStringLiteral("132010000300"), text, text), 0);
        QCOMPARE(column(QStringLiteral("132010000300"), "UOrderPID"), stored);
        QCOMPARE(column(QStringLiteral("132010000300"), "UCheckNo"), stored);
        QVERIFY(UpdateCheckNo(QStringLiteral("132010000300"), text, text, QStringLiteral("U")));
        QVERIFY(UpdateCheckNo(QStringLiteral("112010000203"), text, text, QStringLiteral("S")));
        QCOMPARE(column(QStringLiteral("112010000210"), "SOrderPID"), stored);
        QCOMPARE(TKRecover(QStringLiteral("132010000400"), text, text), 2);
        // Ticket 132010000400 is already redeemed, so TKRecover refuses it (2) and the forced row
        // gets the text as its CheckNo. UpdateTKLog then changes it to NEW and back to the text,
        // so the text is used both as the new value and in the condition.
        QVERIFY(TKRecoverForce(text, text));
        QCOMPARE(test::sqlValue(QStringLiteral("select CheckNo from Ticket_Log where TKNo = '132010000400'")).toString(), stored);
        QVERIFY(UpdateTKLog(QStringLiteral("NEW"), text));
        QCOMPARE(test::sqlValue(QStringLiteral("select CheckNo from Ticket_Log where TKNo = '132010000400'")).toString(),
                 QStringLiteral("NEW"));
        QVERIFY(UpdateTKLog(text, QStringLiteral("NEW")));
        // Only the rows written above carry a bill number or a log row.
        QCOMPARE(rowsOf(QStringLiteral("select count(*) from Tickets where SCheckNo is not null and SCheckNo <> ''")), 22);
        QCOMPARE(rowsOf(QStringLiteral("select count(*) from Tickets where UCheckNo is not null and UCheckNo <> ''")), 1);
        QCOMPARE(rowsOf(QStringLiteral("select count(*) from Tickets where Remark = TKNo")), 0);
        QCOMPARE(rowsOf(QStringLiteral("select count(*) from Ticket_Log")), 1);
        QCOMPARE(test::sqlValue(QStringLiteral("select CheckNo from Ticket_Log")).toString(), stored);
        QVERIFY(t.fx.errLog().isEmpty());
    }

    // The typed interface runs for the terminal it is given, whatever the
    // terminal globals hold, and gives them back afterwards.
    void typedInterface_data() { test::addDbRows(); }
    // RunPos takes the store, POS, user, business date and ticket connection from the PosTerminal
    // it is given. The sale's columns must show "P77", "night" and 2 May. After the call the
    // terminal globals must still hold the Terminal's values, including gTKCode1 "1" for store
    // DF1.
    void typedInterface()
    {
        TERMINAL(t);
        PosTerminal other;
        other.store = QStringLiteral("DF2");
        other.pos = QStringLiteral("P77");
        other.user = QStringLiteral("night");
        other.businessDate = QStringLiteral("2024/05/02");
        other.tickets = gTKCn;
        PosRequest sale;
        sale.operation = PosOperation::Sale;
        sale.ticket = QStringLiteral("112010000103");
        sale.bill = QStringLiteral("B9");
        const PosAnswer a = RunPos(sale, other);
        QCOMPARE(a.exitStatus, 0);
        QCOMPARE(a.done, std::optional<bool>(true));
        const RecordsetPtr rs = ticket(QStringLiteral("112010000112"));
        QCOMPARE(rs->Text(QStringLiteral("SPOSID")), QStringLiteral("P77"));
        QCOMPARE(rs->Text(QStringLiteral("SUserID")), QStringLiteral("night"));
        QCOMPARE(dateOf(*rs, "SaleDate"), QDate(2024, 5, 2));
        QCOMPARE(gPOSID, QStringLiteral("P01"));
        QCOMPARE(gStoreID, QStringLiteral("DF1"));
        QCOMPARE(gUserID, QStringLiteral("cashier"));
        QCOMPARE(gOPDate, QStringLiteral("2024/05/01"));
        QCOMPARE(gTKCode1, QStringLiteral("1"));
        // Store DF2's code is 2: a ticket of store 1 only is refused there.
        PosRequest recover;
        recover.operation = PosOperation::Recover;
        recover.ticket = QStringLiteral("122010000200");
        // exitStatus follows the single-ticket result (2 for a refusal), the ticket's entry is
        // returned in the answer, and the first line of lines() is the pair Result = "2".
        const PosAnswer refused = RunPos(recover, other);
        QCOMPARE(refused.exitStatus, 2);
        QCOMPARE(refused.ticket->ReturnCode, QStringLiteral("9002"));
        QCOMPARE(refused.lines().first(), (QPair<QString, QString>{QStringLiteral("Result"), QStringLiteral("2")}));
    }

    // A bill number that reaches no ticket is a failure with its reason.
    void checkNoOfNoTicket_data() { test::addDbRows(); }
    // One number with no ticket is a voucher, the other a book ticket, one for each column pair. A
    // real ticket then succeeds and clears msg to an empty string.
    void checkNoOfNoTicket()
    {
        TERMINAL(t);
        QString msg;
        QVERIFY(!UpdateCheckNo(QStringLiteral("132010009900"), QStringLiteral("N1"), QString(), QStringLiteral("U"), &msg));
        QCOMPARE(msg, QStringLiteral("沒有這個票券號碼或未提領"));
        QVERIFY(!UpdateCheckNo(QStringLiteral("119910000101"), QStringLiteral("N1"), QString(), QStringLiteral("S"), &msg));
        QCOMPARE(msg, QStringLiteral("沒有這個票券號碼或未提領"));
        QVERIFY(UpdateCheckNo(QStringLiteral("132010000300"), QStringLiteral("N1"), QString(), QStringLiteral("U"), &msg));
        QCOMPARE(msg, QString());
    }
};

// Registers TestPos with the test registry. The moc file included after it supplies the
// meta-object code that Q_OBJECT needs for a class defined in a .cpp file.
RAVELO_TEST(TestPos)
#include "tst_pos.moc"
