// Confirm and delete on the stock-in screen: a new batch stored with a drawn
// batch number, the changes of a displayed batch with the expiry date carried
// over to its issue ranges and tickets and the change log, and the delete of
// a batch that was never issued. Every case on each test database.
#include "app/ElaPanel.h"
#include "app/errors.h"
#include "app/globals.h"
#include "db/Connection.h"
#include "db/Recordset.h"
#include "db/literals.h"
#include "tests/common/TestDb.h"
#include "tests/common/TestRegistry.h"
#include "tests/ui/CatalogueFixture.h"
#include "tests/ui/EntryFixture.h"
#include "tests/ui/ListFixture.h"
#include "tests/ui/ScreenControls.h"
#include "tickets/bmDawnfield.h"
#include "ui/grid/FlexGrid.h"
#include "ui/grid/basADOFG.h"
#include "ui/stockin/fmRavelo.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace ravelo;
using namespace ravelo::test::controls;
using test::focused;
using test::LogFilesKept;
using test::typeKeys;

namespace {

// Counts the rows of a table, or only those matching where when it is given; an empty where counts
// them all. The where text is pasted into the SQL as it stands, so countOf("Ticket_Recv", "Remark
// = 'mine'") runs "SELECT COUNT(*) FROM Ticket_Recv WHERE Remark = 'mine'". Quotes inside it must
// already be written as SQL.
int countOf(const QString &table, const QString &where = QString())
{
    return test::sqlValue("SELECT COUNT(*) FROM " + table + (where.isEmpty() ? QString() : " WHERE " + where))
        .toInt();
}

// A stored stock-in batch.
void storeBatch(const QString &recvNo, const QString &first, const QString &last, const QString &expiry,
                const QString &groupId = "12")
{
    // The receive date is fixed at 2020/12/11 and the stores default to "12". The update tests
    // compare their logged "old" values against exactly these two.
    TicketRecvRec rec = test::enteredBatch(recvNo, first, last, groupId, "2020/12/11", expiry);
    QVERIFY_ERRLOG(ADD_Ticket_Recv(rec, gCn));
}

// Every issue range stored here covers 1120100001-1120100010, whichever batch it belongs to. Only
// RecvNo, IssNo and ExpiryDate vary, and those are what the expiry carry-over checks look at.
void storeIssue(const QString &recvNo, const QString &issNo, const QString &expiry)
{
    TicketIssueRec rec;
    rec.RecvNo = recvNo;
    rec.IssNo = issNo;
    rec.TKNoB = "1120100001";
    rec.TKNoE = "1120100010";
    rec.TKCount = "10";
    rec.ExpiryDate = expiry;
    QVERIFY_ERRLOG(ADD_Ticket_Issue(rec, gCn));
}

// A single ticket row tied to its batch by RecvNo. It keeps its own expiry date, so the update
// tests can see whether the carry-over reached it.
void storeTicket(const QString &recvNo, const QString &tkNo, const QString &expiry)
{
    TicketsRec rec;
    rec.RecvNo = recvNo;
    rec.TKNo = tkNo;
    rec.ExpiryDate = expiry;
    QVERIFY_ERRLOG(ADD_Tickets(rec, gCn));
}

// A ticket log row of type "V" tied to a batch. deleteOfAnUnissuedBatch checks that such rows are
// removed along with their batch and that the other batch's rows stay.
void storeLog(const QString &recvNo, const QString &tkNo)
{
    TicketLogRec rec;
    rec.RecvNo = recvNo;
    rec.TKNo = tkNo;
    rec.OPType = "V";
    QVERIFY_ERRLOG(ADD_Ticket_Log(rec, gCn));
}

// The expiry date of one row as the screen shows it ("" for none).
QString expiryOf(const QString &table, const QString &keyColumn, const QString &key)
{
    // The key is quoted into the SQL. The stored value goes through DBDateDisp, so it compares in
    // screen form, and a batch stored without a date compares equal to "".
    return DBDateDisp(test::sqlValue("SELECT ExpiryDate FROM " + table + " WHERE " + keyColumn + " = '" + key + "'"));
}

// Two batch numbers of the same day with different sequence numbers. kRecv2 usually holds a second
// batch whose rows must come through an operation on kRecv1 untouched.
const QString kRecv1 = "R201211-0001";
const QString kRecv2 = "R201211-0002";

// A batch with an issue range (its first ten numbers), shown on the record
// page in browse mode, on a fresh database whose logs are kept.
struct IssuedBatchShown
{
    // If the database fixture fails, construction stops early: form stays null and shown stays
    // false. Callers then stop at their QVERIFY2 on ok() before form is dereferenced.
    explicit IssuedBatchShown(const test::TestDb &db) : fx(db)
    {
        if (!fx.ok())
            return;
        // The issue range sits inside the batch's range and carries the same expiry date. A later
        // check that the range still reads 2021/06/30 therefore shows that nothing was carried
        // over.
        storeBatch(kRecv1, "1120100001", "1120100100", "2021/06/30");
        storeIssue(kRecv1, "S201212-0001", "2021/06/30");
        form = test::openScreen();
        shown = test::showStored(*form);
    }
    // Reports only whether the stored batch reached the screen; a fixture failure also leaves it
    // false.
    bool ok() const { return shown; }

    // Members are built in declaration order (logs, fx, form) and destroyed in reverse. The screen
    // therefore closes before the database fixture and the kept log files go.
    LogFilesKept logs;
    test::DbFixture fx;
    std::unique_ptr<fmRavelo> form;
    bool shown = false;
};

} // namespace

// Each slot with a _data twin runs once per test database row. All slots share one catalogue
// fixture that records every message box and notice the screen raises.
class TstExec : public QObject
{
    Q_OBJECT

private:
    // Created once in initTestCase and shared by every test. Its recorded messages are emptied in
    // init, so each test sees only what it caused.
    std::unique_ptr<test::CatalogueFixture> m_cat;

    // Looks up a catalogue message by id. Tests use it to compare status captions and box texts
    // without hard-coding them.
    QString msgText(const QString &id) const { return m_cat->text(id); }

    // Fills the fields with setText instead of keystrokes, giving code parts 1, 1, 20, 1 and
    // numbers 00001-00100, which is stored as 1120100001-1120100100. Changing txtTKCode4 to "2"
    // moves the batch to 1120200001-1120200100. The collision test relies on that to overlap
    // 1120200050-1120200060.
    static void fillNewBatch(fmRavelo &form)
    {
        lineEdit(form, "txtTKCode1")->setText("1");
        lineEdit(form, "txtTKCode2")->setText("1");
        lineEdit(form, "txtTKCode3")->setText("20");
        lineEdit(form, "txtTKCode4")->setText("1");
        lineEdit(form, "txtTKNoB")->setText("00001");
        lineEdit(form, "txtTKNoE")->setText("00100");
        lineEdit(form, "txtTKCount")->setText("100");
        lineEdit(form, "txtGroupID")->setText("12");
    }

    // Returns the xxAPLOG rows in RNo order, each as ProgID, ActionID, LogMsg, Remark and UserID.
    // Tests index at(2) for the message and compare whole lists in this order. An empty table
    // yields an empty list.
    QList<QStringList> apLog()
    {
        QList<QStringList> rows;
        auto rs = gCn->OpenRecordset("SELECT ProgID, ActionID, LogMsg, Remark, UserID FROM xxAPLOG ORDER BY RNo");
        for (; !rs->EOF_(); rs->MoveNext())
            rows << QStringList{rs->Text("ProgID"), rs->Text("ActionID"), rs->Text("LogMsg"), rs->Text("Remark"),
                                rs->Text("UserID")};
        return rows;
    }

    // Keeps only the entries flagged isShowMsg, in the order they were raised. Question and error
    // boxes such as ConfirmDelete are left out.
    QStringList noticesShown() const
    {
        QStringList texts;
        for (const auto &s : m_cat->ui.shown)
            if (s.isShowMsg)
                texts << s.text;
        return texts;
    }

private slots:
    // The user id CLERK7 is what the UserID columns and log rows are expected to hold.
    // updatesInARow switches it to BOSS and back.
    void initTestCase()
    {
        m_cat = std::make_unique<test::CatalogueFixture>();
        QVERIFY(m_cat->ok());
        gUserID = "CLERK7";
        // Each id must resolve to non-empty text. Otherwise a caption check like
        // msgText("ErrorIO") could pass by comparing two empty strings.
        for (const char *id : {"ErrorIO", "UPDATED", "NoDataToDelete", "ConfirmDelete", "ErrorDelRec"})
            QVERIFY2(!msgText(id).isEmpty(), id);
    }

    void cleanupTestCase() { m_cat.reset(); }

    // Clears the recorded messages before every test, so counts of shown entries start from zero.
    void init() { m_cat->ui.clear(); }

    // One row per test database, in a column named db.
    void addStoresTheBatch_data() { test::addDbRows(); }

    void addStoresTheBatch()
    {
        QFETCH(test::TestDb, db);
        LogFilesKept logs;
        test::DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        auto form = test::openScreen();
        QTest::mouseClick(pushButton(*form, "cmdAddnew"), Qt::LeftButton);
        // These keystrokes rely on the screen moving focus through the code and number fields by
        // itself. The checks below pin where focus ends up and that the count field reads 100.
        typeKeys("11201");
        typeKeys("1");
        QTest::keyClick(focused(), Qt::Key_Tab);
        typeKeys("100");
        QTest::keyClick(focused(), Qt::Key_Tab);
        QCOMPARE(focused(), lineEdit(*form, "txtGroupID"));
        QCOMPARE(lineEdit(*form, "txtTKCount")->text(), QString("100"));
        QTest::keyClick(focused(), Qt::Key_Tab);
        // A remark containing single quotes. It must come back from the database exactly as typed.
        QTest::keyClicks(lineEdit(*form, "txtRemark"), "O'Neil's batch");
        // The expiry date comes from a screen button, so the test reads it back instead of
        // computing it.
        QTest::mouseClick(pushButton(*form, "cmdAddExpiryDate_2"), Qt::LeftButton);
        const QString expiry = lineEdit(*form, "txtExpiryDate")->text();
        // F2 confirms the entry.
        test::pressKey(Qt::Key_F2);

        QCOMPARE(noticesShown(), QStringList());
        QCOMPARE(form->OpMode, kBrowseMode);
        // On a fresh database this is the first number of the day: "R", then today as yyMMdd, then
        // "-0001". A run on 2020-12-11 would give R201211-0001, the form of kRecv1.
        const QString recvNo = "R" + QDate::currentDate().toString("yyMMdd") + "-0001";
        QCOMPARE(lineEdit(*form, "txtRecvNo")->text(), recvNo);
        auto rs = gCn->OpenRecordset("SELECT * FROM Ticket_Recv");
        QCOMPARE(rs->RecordCount(), 1);
        QCOMPARE(rs->Text("RNo"), lineEdit(*form, "txtRNo")->text());
        QCOMPARE(rs->Text("RecvNo"), recvNo);
        QCOMPARE(rs->Text("TKNoB"), QString("1120100001"));
        QCOMPARE(rs->Text("TKNoE"), QString("1120100100"));
        // TKType is stored as TS0 even though no field for it was filled.
        QCOMPARE(rs->Text("TKType"), QString("TS0"));
        QCOMPARE(rs->Value("TKCount").toInt(), 100);
        QCOMPARE(rs->Text("GroupID"), QString("12"));
        QCOMPARE(rs->Text("UserID"), QString("CLERK7"));
        QCOMPARE(rs->Text("Remark"), QString("O'Neil's batch"));
        QCOMPARE(DBDateDisp(rs->Value("ExpiryDate")), expiry);
        QCOMPARE(DBDateDisp(rs->Value("ReceiveDate")), DBDateDisp(QDate::currentDate()));
        // The insert's transaction must be closed once the add succeeds.
        QVERIFY(!gCn->inTransaction());

        // The new batch is the last and current list row.
        QCOMPARE(flexGrid(*form, "fgList")->Rows(), 2);
        QCOMPARE(flexGrid(*form, "fgList")->Row(), 1);
        QCOMPARE(flexGrid(*form, "fgList")->TextMatrix(1, 0), lineEdit(*form, "txtRNo")->text());
        QCOMPARE(flexGrid(*form, "fgList")->TextMatrix(1, 1), recvNo);
    }

    void secondAddDrawsTheNextNumber_data() { test::addDbRows(); }

    // Two adds on the same day. Their code4 values differ, so the ranges 11201... and 11202... do
    // not collide. The second add must draw the next sequence number and become the current list
    // row.
    void secondAddDrawsTheNextNumber()
    {
        QFETCH(test::TestDb, db);
        LogFilesKept logs;
        test::DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        auto form = test::openScreen();
        for (const QString &code4 : {"1", "2"}) {
            QTest::mouseClick(pushButton(*form, "cmdAddnew"), Qt::LeftButton);
            fillNewBatch(*form);
            lineEdit(*form, "txtTKCode4")->setText(code4);
            test::pressKey(Qt::Key_F2);
            QCOMPARE(form->OpMode, kBrowseMode);
        }
        const QString day = QDate::currentDate().toString("yyMMdd");
        QCOMPARE(lineEdit(*form, "txtRecvNo")->text(), "R" + day + "-0002");
        QCOMPARE(flexGrid(*form, "fgList")->Rows(), 3);
        QCOMPARE(flexGrid(*form, "fgList")->Row(), 2);
        QCOMPARE(flexGrid(*form, "fgList")->TextMatrix(1, 1), "R" + day + "-0001");
        QCOMPARE(flexGrid(*form, "fgList")->TextMatrix(2, 1), "R" + day + "-0002");
    }

    void addRefusedByTheCheckDrawsNoNumber_data() { test::addDbRows(); }

    // The end number is left empty and the confirm button is clicked. The check must refuse the
    // batch before any batch number is drawn, so xxNO stays empty.
    void addRefusedByTheCheckDrawsNoNumber()
    {
        QFETCH(test::TestDb, db);
        LogFilesKept logs;
        test::DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        auto form = test::openScreen();
        QTest::mouseClick(pushButton(*form, "cmdAddnew"), Qt::LeftButton);
        // These six keys fill the code and start number. Tab then lands on txtTKNoE, which is left
        // empty.
        typeKeys("112011");
        QTest::keyClick(focused(), Qt::Key_Tab);
        QCOMPARE(focused(), lineEdit(*form, "txtTKNoE"));
        QTest::mouseClick(pushButton(*form, "cmdExec"), Qt::LeftButton);

        QCOMPARE(noticesShown(), QStringList{"票券迄號不可以是空的"});
        QCOMPARE(statusPanel(*form)->caption(), msgText("ErrorIO"));
        QCOMPARE(form->OpMode, kAddNewMode);
        QVERIFY(pushButton(*form, "cmdExec")->isEnabled());
        QCOMPARE(lineEdit(*form, "txtRecvNo")->text(), QString());
        QCOMPARE(countOf("xxNO"), 0);
        QCOMPARE(countOf("Ticket_Recv"), 0);
    }

    void failedInsertIsRolledBack_data() { test::addDbRows(); }

    // A trigger makes every insert into Ticket_Recv fail. The add must then leave no row behind
    // and no open transaction.
    void failedInsertIsRolledBack()
    {
        QFETCH(test::TestDb, db);
        LogFilesKept logs;
        test::DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        // PostgreSQL needs a trigger function before the trigger. The other databases take a
        // trigger body that raises directly.
        if (fx.isPostgres()) {
            QVERIFY_SQL(gCn->Execute("CREATE FUNCTION refuse_recv() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION "
                                     "'refused'; END $$ LANGUAGE plpgsql"));
            QVERIFY_SQL(gCn->Execute("CREATE TRIGGER refuse_recv BEFORE INSERT ON Ticket_Recv FOR EACH ROW "
                                     "EXECUTE FUNCTION refuse_recv()"));
        } else {
            QVERIFY_SQL(gCn->Execute("CREATE TRIGGER refuse_recv BEFORE INSERT ON Ticket_Recv "
                                     "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        }
        auto form = test::openScreen();
        QTest::mouseClick(pushButton(*form, "cmdAddnew"), Qt::LeftButton);
        fillNewBatch(*form);
        test::pressKey(Qt::Key_F2);

        QCOMPARE(noticesShown(), QStringList{"新增入庫記錄有問題,無法寫入資料庫"});
        QCOMPARE(form->OpMode, kAddNewMode);
        QCOMPARE(statusPanel(*form)->caption(), msgText("ErrorIO"));
        QVERIFY(pushButton(*form, "cmdExec")->isEnabled());
        // The drawn number is used up and stays on show.
        QVERIFY(lineEdit(*form, "txtRecvNo")->text().startsWith("R" + QDate::currentDate().toString("yyMMdd") + "-"));
        QCOMPARE(lineEdit(*form, "txtRNo")->text(), QString());
        QCOMPARE(lineEdit(*form, "txtTKNoE")->text(), QString("00100"));
        QVERIFY(!gCn->inTransaction());
        QCOMPARE(countOf("Ticket_Recv"), 0);
        // The list still holds only its first row; the failed batch was never added to it.
        QCOMPARE(flexGrid(*form, "fgList")->Rows(), 1);
    }

    // Two rows per database: one batch starting from a stored expiry date and one starting with
    // none.
    void updateCarriesTheExpiryDate_data()
    {
        QTest::addColumn<test::TestDb>("db");
        QTest::addColumn<QString>("oldExpiry");
        test::addDbColumn();
        for (const auto &db : test::testDatabases()) {
            QTest::newRow(qPrintable(db.name + ": from a date")) << db << "2021/06/30";
            QTest::newRow(qPrintable(db.name + ": from none")) << db << "";
        }
    }

    void updateCarriesTheExpiryDate()
    {
        QFETCH(test::TestDb, db);
        QFETCH(QString, oldExpiry);
        LogFilesKept logs;
        test::DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        // kRecv1 has one issue range and one ticket with the old date and one of each dated
        // 2021/12/31; kRecv2 has rows with the old date. After the change only kRecv1's rows that
        // matched the old date may move, e.g. S201212-0001 moves but S201212-0002 and S201212-0003
        // do not.
        storeBatch(kRecv1, "1120100001", "1120100100", oldExpiry);
        storeBatch(kRecv2, "1120200001", "1120200100", oldExpiry);
        storeIssue(kRecv1, "S201212-0001", oldExpiry);
        storeIssue(kRecv1, "S201212-0002", "2021/12/31");
        storeIssue(kRecv2, "S201212-0003", oldExpiry);
        storeTicket(kRecv1, "112010000100", oldExpiry);
        storeTicket(kRecv1, "112010000200", "2021/12/31");
        storeTicket(kRecv2, "112020000100", oldExpiry);

        auto form = test::openScreen();
        // The checks on list row 1 below treat that row as kRecv1.
        QVERIFY(test::showStored(*form));
        QTest::mouseClick(pushButton(*form, "cmdUpdate"), Qt::LeftButton);
        QCOMPARE(form->OpMode, kUpdateMode);
        // A stored expiry date is read-only on the screen; only code changes it.
        QCOMPARE(lineEdit(*form, "txtExpiryDate")->isReadOnly(), !oldExpiry.isEmpty());
        lineEdit(*form, "txtExpiryDate")->setText("2022/01/31");
        test::pressKey(Qt::Key_F2);

        QCOMPARE(noticesShown(), QStringList());
        QCOMPARE(form->OpMode, kBrowseMode);
        QCOMPARE(expiryOf("Ticket_Recv", "RecvNo", kRecv1), QString("2022/01/31"));
        QCOMPARE(expiryOf("Ticket_Issue", "IssNo", "S201212-0001"), QString("2022/01/31"));
        QCOMPARE(expiryOf("Ticket_Issue", "IssNo", "S201212-0002"), QString("2021/12/31"));
        QCOMPARE(expiryOf("Ticket_Issue", "IssNo", "S201212-0003"), oldExpiry);
        QCOMPARE(expiryOf("Tickets", "TKNo", "112010000100"), QString("2022/01/31"));
        QCOMPARE(expiryOf("Tickets", "TKNo", "112010000200"), QString("2021/12/31"));
        QCOMPARE(expiryOf("Tickets", "TKNo", "112020000100"), oldExpiry);
        QCOMPARE(expiryOf("Ticket_Recv", "RecvNo", kRecv2), oldExpiry);
        // The list row is read again.
        QCOMPARE(flexGrid(*form, "fgList")->TextMatrix(1, 11), QString("2022/01/31"));
        QCOMPARE(apLog().size(), 1);
        // Exactly one log entry, holding the old and new expiry. Starting from none, the message
        // reads "有效期限:->2022/01/31".
        QCOMPARE(apLog().first().at(2), "有效期限:" + oldExpiry + "->2022/01/31");
    }

    // A remark-only change must log nothing. A stock-in date change logs one entry, and a date
    // plus stores change logs two, date first.
    void updateLogsTheChanges_data()
    {
        QTest::addColumn<test::TestDb>("db");
        QTest::addColumn<QString>("receiveDate");
        QTest::addColumn<QString>("stores");
        QTest::addColumn<QStringList>("messages");
        test::addDbColumn();
        for (const auto &db : test::testDatabases()) {
            QTest::newRow(qPrintable(db.name + ": remark only")) << db << "2020/12/11" << "12" << QStringList();
            QTest::newRow(qPrintable(db.name + ": stock-in date"))
                << db << "2020/12/12" << "12" << QStringList{"入庫日期:2020/12/11->2020/12/12"};
            QTest::newRow(qPrintable(db.name + ": date and stores, date first"))
                << db << "2020/12/12" << "3"
                << QStringList{"入庫日期:2020/12/11->2020/12/12", "適用店別:12->3"};
        }
    }

    void updateLogsTheChanges()
    {
        QFETCH(test::TestDb, db);
        QFETCH(QString, receiveDate);
        QFETCH(QString, stores);
        QFETCH(QStringList, messages);
        IssuedBatchShown issued(db);
        // The error log is appended to the failure text so a failed setup shows its cause.
        QVERIFY2(issued.ok(), qPrintable(issued.fx.error() + test::readErrLog()));
        auto &fx = issued.fx;
        auto &form = issued.form;
        QTest::mouseClick(pushButton(*form, "cmdUpdate"), Qt::LeftButton);
        lineEdit(*form, "txtReceiveDate")->setText(receiveDate);
        lineEdit(*form, "txtGroupID")->setText(stores);
        lineEdit(*form, "txtRemark")->setText("changed");
        test::pressKey(Qt::Key_F2);

        QCOMPARE(form->OpMode, kBrowseMode);
        auto rs = gCn->OpenRecordset("SELECT * FROM Ticket_Recv WHERE RecvNo = '" + kRecv1 + "'");
        QCOMPARE(rs->Text("Remark"), QString("changed"));
        QCOMPARE(rs->Text("GroupID"), stores);
        QCOMPARE(DBDateDisp(rs->Value("ReceiveDate")), receiveDate);
        // The expiry date was not touched, so the issue range keeps its date.
        QCOMPARE(expiryOf("Ticket_Issue", "IssNo", "S201212-0001"), QString("2021/06/30"));

        const auto rows = apLog();
        QCOMPARE(rows.size(), messages.size());
        // Each expected message must appear both in xxAPLOG and as its own " => 修改" line of the
        // activity log. The count check rules out extra lines, so the remark-only case must write
        // none.
        const QString activity = fx.activityLog();
        for (int i = 0; i < rows.size(); ++i) {
            QCOMPARE(rows[i], (QStringList{kProgID, "修改記錄", messages[i], kRecv1, "CLERK7"}));
            QVERIFY2(activity.contains(" => 修改" + kRecv1 + ":" + messages[i] + "\r\n"), qPrintable(activity));
        }
        QCOMPARE(activity.count(" => 修改"), messages.size());
    }

    void failedUpdateIsRolledBack_data() { test::addDbRows(); }

    // Tickets is dropped after update mode is entered, so carrying the new expiry over must fail.
    // The whole update is then rolled back: remark and expiry stay as stored, the issue range
    // keeps its date, and nothing is logged.
    void failedUpdateIsRolledBack()
    {
        QFETCH(test::TestDb, db);
        IssuedBatchShown issued(db);
        QVERIFY2(issued.ok(), qPrintable(issued.fx.error() + test::readErrLog()));
        auto &fx = issued.fx;
        auto &form = issued.form;
        QTest::mouseClick(pushButton(*form, "cmdUpdate"), Qt::LeftButton);
        // The tickets cannot take the new expiry date.
        QVERIFY_SQL(gCn->Execute("DROP TABLE Tickets"));
        lineEdit(*form, "txtExpiryDate")->setText("2022/01/31");
        lineEdit(*form, "txtRemark")->setText("changed");
        test::pressKey(Qt::Key_F2);

        QCOMPARE(form->OpMode, kUpdateMode);
        QCOMPARE(statusPanel(*form)->caption(), msgText("ErrorIO"));
        QVERIFY(pushButton(*form, "cmdExec")->isEnabled());
        // The error log must name ExecUpdate as the place of failure.
        QVERIFY(fx.errLog().contains("ExecUpdate"));
        QVERIFY(!gCn->inTransaction());
        auto rs = gCn->OpenRecordset("SELECT * FROM Ticket_Recv WHERE RecvNo = '" + kRecv1 + "'");
        QCOMPARE(rs->Text("Remark"), QString("as stored"));
        QCOMPARE(DBDateDisp(rs->Value("ExpiryDate")), QString("2021/06/30"));
        QCOMPARE(expiryOf("Ticket_Issue", "IssNo", "S201212-0001"), QString("2021/06/30"));
        QCOMPARE(apLog().size(), 0);
    }

    // The batch code changed after the numbers were accepted: the confirm
    // routine checks the whole batch as it now stands and names the batch in
    // the way.
    void confirmChecksTheBatchAsItStands_data() { test::addDbRows(); }
    // An existing batch covers 1120200050-1120200060. The new batch with code4 "2" spans
    // 1120200001-1120200100 and overlaps it, so the notice must name kRecv1 and its range. The
    // refusal comes before a number is drawn, so xxNO stays empty.
    void confirmChecksTheBatchAsItStands()
    {
        QFETCH(test::TestDb, db);
        LogFilesKept logs;
        test::DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        storeBatch(kRecv1, "1120200050", "1120200060", "2021/06/30");
        auto form = test::openScreen();
        QTest::mouseClick(pushButton(*form, "cmdAddnew"), Qt::LeftButton);
        fillNewBatch(*form);
        lineEdit(*form, "txtTKCode4")->setText("2");
        // The confirm routine itself, whatever the field checks let through.
        form->cmdExec_Click();

        QCOMPARE(noticesShown(),
                 QStringList{"此券號在已入庫的票券記錄中(入庫單號:" + kRecv1 + " 1120200050-1120200060)"});
        QCOMPARE(form->OpMode, kAddNewMode);
        QCOMPARE(countOf("Ticket_Recv"), 1);
        QCOMPARE(countOf("xxNO"), 0);
    }

    // Another workstation changed or deleted the batch after this one began
    // to modify it: nothing is written over it, and the clerk is told.
    void updateOverAnotherWorkstationsChange_data()
    {
        QTest::addColumn<test::TestDb>("db");
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<QString>("notice");
        test::addDbColumn();
        const QString changed = "此入庫記錄已被其他工作站修改,畫面已顯示目前的內容,請重新修改";
        for (const auto &db : test::testDatabases()) {
            QTest::newRow(qPrintable(db.name + ": remark"))
                << db << "UPDATE Ticket_Recv SET Remark = 'theirs'" << changed;
            QTest::newRow(qPrintable(db.name + ": expiry date"))
                << db << "UPDATE Ticket_Recv SET ExpiryDate = NULL" << changed;
            QTest::newRow(qPrintable(db.name + ": updater"))
                << db << "UPDATE Ticket_Recv SET UpdUserID = 'OTHER'" << changed;
            QTest::newRow(qPrintable(db.name + ": deleted"))
                << db << "DELETE FROM Ticket_Recv" << "此入庫記錄已被其他工作站刪除";
        }
    }

    // meanwhile runs after update mode is entered and stands for the other workstation's change.
    void updateOverAnotherWorkstationsChange()
    {
        QFETCH(test::TestDb, db);
        QFETCH(QString, meanwhile);
        QFETCH(QString, notice);
        IssuedBatchShown issued(db);
        QVERIFY2(issued.ok(), qPrintable(issued.fx.error() + test::readErrLog()));
        auto &form = issued.form;
        // Read by the update's carry-over only, not by the display.
        storeTicket(kRecv1, "112010000100", "2021/06/30");
        QTest::mouseClick(pushButton(*form, "cmdUpdate"), Qt::LeftButton);
        QCOMPARE(form->OpMode, kUpdateMode);
        // A batch with issue ranges cannot be deleted.
        if (meanwhile.startsWith("DELETE"))
            QVERIFY_SQL(gCn->Execute("DELETE FROM Ticket_Issue"));
        QVERIFY_SQL(gCn->Execute(meanwhile));
        // The number of rows holding the other remark: 1 in the remark case, 0 otherwise. It must
        // be the same after the refused update, so their change survives.
        const QString before = test::sqlValue("SELECT COUNT(*) FROM Ticket_Recv WHERE Remark = 'theirs'").toString();
        lineEdit(*form, "txtRemark")->setText("mine");
        lineEdit(*form, "txtReceiveDate")->setText("2020/12/12");
        lineEdit(*form, "txtExpiryDate")->setText("2022/01/31");
        test::pressKey(Qt::Key_F2);

        QCOMPARE(noticesShown(), QStringList{notice});
        QCOMPARE(statusPanel(*form)->caption(), msgText("ErrorIO"));
        QCOMPARE(countOf("Ticket_Recv", "Remark = 'mine'"), 0);
        QCOMPARE(countOf("Ticket_Recv", "Remark = 'theirs'"), before.toInt());
        // No carry-over, no change log.
        if (!meanwhile.startsWith("DELETE"))
            QCOMPARE(expiryOf("Ticket_Issue", "IssNo", "S201212-0001"), QString("2021/06/30"));
        // The ticket keeps its date in every case, the delete case included.
        QCOMPARE(expiryOf("Tickets", "TKNo", "112010000100"), QString("2021/06/30"));
        QCOMPARE(apLog().size(), 0);
        QVERIFY(!gCn->inTransaction());
        // When the batch is gone, the list falls back to its first row and the screen leaves
        // update mode for init mode.
        if (meanwhile.startsWith("DELETE")) {
            QCOMPARE(flexGrid(*form, "fgList")->Rows(), 1);
            QCOMPARE(form->OpMode, kInitMode);
            return;
        }
        // The batch as it now stands, ready to be modified again.
        QCOMPARE(form->OpMode, kUpdateMode);
        // The receive date edited to 2020/12/12 is replaced by the stored 2020/12/11, showing the
        // fields were reloaded from the database.
        QCOMPARE(lineEdit(*form, "txtReceiveDate")->text(), QString("2020/12/11"));
        auto rs = gCn->OpenRecordset("SELECT * FROM Ticket_Recv");
        QCOMPARE(lineEdit(*form, "txtRemark")->text(), rs->Text("Remark"));
        QCOMPARE(lineEdit(*form, "txtExpiryDate")->text(), DBDateDisp(rs->Value("ExpiryDate")));
        // The retry succeeds because the reloaded row is now the comparison base.
        lineEdit(*form, "txtRemark")->setText("mine after all");
        test::pressKey(Qt::Key_F2);
        QCOMPARE(form->OpMode, kBrowseMode);
        QCOMPARE(countOf("Ticket_Recv", "Remark = 'mine after all'"), 1);
    }

    // The record page no longer shows the stored batch when the clerk starts
    // to modify it: it is shown again instead of entering update mode.
    void modifyOfAStaleDisplay_data() { test::addDbRows(); }
    // The external change lands before cmdUpdate is clicked. The first click must only reload the
    // fields with a notice and stay in browse mode; the second must enter update mode with no
    // notice.
    void modifyOfAStaleDisplay()
    {
        QFETCH(test::TestDb, db);
        LogFilesKept logs;
        test::DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        storeBatch(kRecv1, "1120100001", "1120100100", "2021/06/30");
        auto form = test::openScreen();
        QVERIFY(test::showStored(*form));
        QVERIFY_SQL(gCn->Execute("UPDATE Ticket_Recv SET GroupID = '3', Remark = 'theirs'"));
        QTest::mouseClick(pushButton(*form, "cmdUpdate"), Qt::LeftButton);
        QCOMPARE(noticesShown(), QStringList{"此入庫記錄已被其他工作站修改,畫面已顯示目前的內容,請重新修改"});
        QCOMPARE(form->OpMode, kBrowseMode);
        QCOMPARE(lineEdit(*form, "txtGroupID")->text(), QString("3"));
        QCOMPARE(lineEdit(*form, "txtRemark")->text(), QString("theirs"));
        // Cleared so the second click's check sees only the messages that click raised.
        m_cat->ui.clear();
        QTest::mouseClick(pushButton(*form, "cmdUpdate"), Qt::LeftButton);
        QCOMPARE(noticesShown(), QStringList());
        QCOMPARE(form->OpMode, kUpdateMode);
    }

    // An update names the operating user, keeps the issuing side's
    // issued-up-to number, and leaves the batch as the next comparison's
    // base: a second modify logs only its own change, also right after an
    // add.
    void updatesInARow_data()
    {
        QTest::addColumn<test::TestDb>("db");
        QTest::addColumn<bool>("afterAdd");
        test::addDbColumn();
        for (const auto &db : test::testDatabases()) {
            QTest::newRow(qPrintable(db.name + ": stored batch")) << db << false;
            QTest::newRow(qPrintable(db.name + ": just added")) << db << true;
        }
    }

    // The displayed batch is kRecv2 with stores 3 and expiry 2021/12/31. In the add case it is a
    // new batch with stores 12 and expiry 2023/03/31, received today. Two updates in a row must
    // each log only their own change.
    void updatesInARow()
    {
        QFETCH(test::TestDb, db);
        QFETCH(bool, afterAdd);
        LogFilesKept logs;
        test::DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        // Another batch on display before the add, with other dates.
        storeBatch(kRecv2, "1120200001", "1120200100", "2021/12/31", "3");
        auto form = test::openScreen();
        QVERIFY(test::showStored(*form));
        QString recvNo = kRecv2;
        QString receive = "2020/12/11";
        if (afterAdd) {
            QTest::mouseClick(pushButton(*form, "cmdAddnew"), Qt::LeftButton);
            fillNewBatch(*form);
            lineEdit(*form, "txtExpiryDate")->setText("2023/03/31");
            test::pressKey(Qt::Key_F2);
            QCOMPARE(form->OpMode, kBrowseMode);
            recvNo = lineEdit(*form, "txtRecvNo")->text();
            receive = lineEdit(*form, "txtReceiveDate")->text();
        }
        // IssueTKNo is set on every row behind the screen's back. The update must keep this value
        // and raise no notice about it, as the checks at the end show.
        QVERIFY_SQL(gCn->Execute("UPDATE Ticket_Recv SET IssueTKNo = '1120100009'"));
        const QString expiry = lineEdit(*form, "txtExpiryDate")->text();
        // BOSS is the operating user for both updates, so both UpdUserID and the log rows must
        // carry BOSS.
        gUserID = "BOSS";
        QTest::mouseClick(pushButton(*form, "cmdUpdate"), Qt::LeftButton);
        lineEdit(*form, "txtGroupID")->setText("1");
        test::pressKey(Qt::Key_F2);
        QCOMPARE(form->OpMode, kBrowseMode);
        QTest::mouseClick(pushButton(*form, "cmdUpdate"), Qt::LeftButton);
        lineEdit(*form, "txtReceiveDate")->setText("2024/01/02");
        test::pressKey(Qt::Key_F2);
        gUserID = "CLERK7";
        QCOMPARE(form->OpMode, kBrowseMode);
        QCOMPARE(noticesShown(), QStringList());

        const QString stores = afterAdd ? "12" : "3";
        // The old stores value depends on the case: 12 after the add, 3 for the stored batch.
        QList<QStringList> expected{{kProgID, "修改記錄", "適用店別:" + stores + "->1", recvNo, "BOSS"},
                                    {kProgID, "修改記錄", "入庫日期:" + receive + "->2024/01/02", recvNo, "BOSS"}};
        QCOMPARE(apLog(), expected);
        auto rs = gCn->OpenRecordset("SELECT * FROM Ticket_Recv WHERE RecvNo = '" + recvNo + "'");
        QCOMPARE(rs->Text("UpdUserID"), QString("BOSS"));
        QCOMPARE(rs->Text("IssueTKNo"), QString("1120100009"));
        // The expiry date is still the one displayed before both updates.
        QCOMPARE(DBDateDisp(rs->Value("ExpiryDate")), expiry);
        QCOMPARE(rs->Text("GroupID"), QString("1"));
    }

    void deleteOfAnIssuedBatchIsRefused_data() { test::addDbRows(); }

    // With no queued answer, the delete goes past the question to its issue check. It must raise
    // three entries in order: the Yes/No question, a notice refusing the delete, and a critical
    // error box. The batch, the list and the log stay as they were.
    void deleteOfAnIssuedBatchIsRefused()
    {
        QFETCH(test::TestDb, db);
        IssuedBatchShown issued(db);
        QVERIFY2(issued.ok(), qPrintable(issued.fx.error() + test::readErrLog()));
        auto &form = issued.form;
        m_cat->ui.clear();
        QTest::mouseClick(pushButton(*form, "cmdDelete"), Qt::LeftButton);

        const auto &shown = m_cat->ui.shown;
        QCOMPARE(shown.size(), 3);
        QCOMPARE(shown[0].text, msgText("ConfirmDelete"));
        QCOMPARE(shown[0].buttons, MsgButtons::YesNo);
        QCOMPARE(shown[0].style, MsgStyle::Question);
        QVERIFY(shown[1].isShowMsg);
        QCOMPARE(shown[1].text, QString("已有領用記錄,不可以刪除"));
        // The notice is expected to report "N" in its return argument.
        QCOMPARE(shown[1].args.ret, QString("N"));
        QCOMPARE(shown[2].text, msgText("ErrorDelRec"));
        QCOMPARE(shown[2].buttons, MsgButtons::OK);
        QCOMPARE(shown[2].style, MsgStyle::Critical);
        QCOMPARE(countOf("Ticket_Recv"), 1);
        QCOMPARE(flexGrid(*form, "fgList")->Rows(), 2);
        QCOMPARE(apLog().size(), 0);
        QVERIFY(pushButton(*form, "cmdDelete")->isEnabled());
    }

    void deleteOfAnUnissuedBatch_data()
    {
        QTest::addColumn<test::TestDb>("db");
        QTest::addColumn<int>("batches");
        test::addDbColumn();
        for (const auto &db : test::testDatabases()) {
            QTest::newRow(qPrintable(db.name + ": the only batch")) << db << 1;
            QTest::newRow(qPrintable(db.name + ": the last of two")) << db << 2;
        }
    }

    // Each batch has one log row. The last stored batch is the one displayed and deleted; it must
    // take its log row with it and leave the other batch and that batch's log row.
    void deleteOfAnUnissuedBatch()
    {
        QFETCH(test::TestDb, db);
        QFETCH(int, batches);
        LogFilesKept logs;
        test::DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        storeBatch(kRecv1, "1120100001", "1120100100", "2021/06/30");
        storeLog(kRecv1, "112010000500");
        if (batches == 2) {
            storeBatch(kRecv2, "1120200001", "1120200050", "2021/06/30");
            storeLog(kRecv2, "112020000100");
        }
        // With two batches kRecv2 is deleted, otherwise kRecv1.
        const QString gone = batches == 2 ? kRecv2 : kRecv1;
        auto form = test::openScreen();
        QVERIFY(test::showStored(*form, batches));
        QCOMPARE(lineEdit(*form, "txtRecvNo")->text(), gone);
        m_cat->ui.clear();
        QTest::mouseClick(pushButton(*form, "cmdDelete"), Qt::LeftButton);

        // Only the question box is recorded, so no notice or error accompanied the delete.
        QCOMPARE(m_cat->ui.shown.size(), 1); // the question only
        QCOMPARE(countOf("Ticket_Recv", "RecvNo = '" + gone + "'"), 0);
        QCOMPARE(countOf("Ticket_Log", "RecvNo = '" + gone + "'"), 0);
        QCOMPARE(countOf("Ticket_Recv"), batches - 1);
        QCOMPARE(countOf("Ticket_Log"), batches - 1);
        // The delete log entry records the batch's range as start-end.
        const QString range = batches == 2 ? "1120200001-1120200050" : "1120100001-1120100100";
        QCOMPARE(apLog(), (QList<QStringList>{{kProgID, "刪除", range, gone, "CLERK7"}}));
        // Rows equals batches because one row always holds no batch. With one batch the list
        // empties and the screen goes to init mode; with two, kRecv1 becomes current.
        QCOMPARE(flexGrid(*form, "fgList")->Rows(), batches);
        if (batches == 1) {
            QCOMPARE(form->OpMode, kInitMode);
            QVERIFY(!pushButton(*form, "cmdDelete")->isEnabled());
        } else {
            QCOMPARE(form->OpMode, kBrowseMode);
            QCOMPARE(flexGrid(*form, "fgList")->Row(), 1);
            QCOMPARE(lineEdit(*form, "txtRecvNo")->text(), kRecv1);
            QVERIFY(pushButton(*form, "cmdDelete")->isEnabled());
        }
    }

    void deleteAnsweredNoKeepsTheBatch_data() { test::addDbRows(); }

    // The queued No answers the question. The batch, the list row and the enabled delete button
    // must all stay as they were.
    void deleteAnsweredNoKeepsTheBatch()
    {
        QFETCH(test::TestDb, db);
        LogFilesKept logs;
        test::DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        storeBatch(kRecv1, "1120100001", "1120100100", "2021/06/30");
        auto form = test::openScreen();
        QVERIFY(test::showStored(*form));
        m_cat->ui.clear();
        m_cat->ui.boxAnswers.enqueue(MsgResult::No);
        QTest::mouseClick(pushButton(*form, "cmdDelete"), Qt::LeftButton);
        QCOMPARE(m_cat->ui.shown.size(), 1);
        QCOMPARE(countOf("Ticket_Recv"), 1);
        QCOMPARE(flexGrid(*form, "fgList")->Rows(), 2);
        QVERIFY(pushButton(*form, "cmdDelete")->isEnabled());
    }

    // No database fixture is opened and the list is empty. cmdDelete_Click, called directly, must
    // only set the status caption, with no message box and a disabled button.
    void deleteWithAnEmptyList()
    {
        auto form = test::openScreen();
        form->cmdDelete_Click();
        QCOMPARE(statusPanel(*form)->caption(), msgText("NoDataToDelete"));
        QVERIFY(m_cat->ui.shown.isEmpty());
        QVERIFY(!pushButton(*form, "cmdDelete")->isEnabled());
    }

    // A row without a record number deletes nothing and says so.
    void deleteWithoutARecordNumber()
    {
        auto form = test::openScreen();
        flexGrid(*form, "fgList")->AddItem("\tR201211-0001");
        form->SetBrowseMode();
        QCOMPARE(lineEdit(*form, "txtRNo")->text(), QString());
        QTest::mouseClick(pushButton(*form, "cmdDelete"), Qt::LeftButton);
        QCOMPARE(m_cat->ui.shown.size(), 2);
        QCOMPARE(m_cat->ui.shown[1].text, msgText("ErrorDelRec"));
        QCOMPARE(flexGrid(*form, "fgList")->Rows(), 2);
        QVERIFY(pushButton(*form, "cmdDelete")->isEnabled());
    }
};

RAVELO_TEST(TstExec)
#include "tst_exec.moc"
