// The void page: opened from the list with the batch of the current row, it
// writes one Ticket_Log row (and one application-log row) per ticket, refuses
// a range that touches an issued one, and answers every check with its
// message.
#include "app/ElaPanel.h"
#include "app/globals.h"
#include "db/Connection.h"
#include "db/Recordset.h"
#include "tests/common/TestDb.h"
#include "tests/common/TestRegistry.h"
#include "tests/ui/CatalogueFixture.h"
#include "tests/ui/ListFixture.h"
#include "tests/ui/ScreenControls.h"
#include "tickets/bmDawnfield.h"
#include "ui/grid/FlexGrid.h"
#include "ui/stockin/fmRavelo.h"

#include <QClipboard>
#include <QDate>
#include <QGuiApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTest>

using namespace ravelo;
using namespace ravelo::test::controls;

namespace {

// kBatch is the batch of the second list row. Its two seeded voids are why many checks expect two
// void rows before anything is written.
const QString kBatch = QStringLiteral("R240501-0002"); // 2220200001..2220200100, voids 03 and 07

// Returns the void rows of a batch, ordered by ticket and then RNo, so a ticket voided twice
// appears twice side by side. recvNo is placed into the SQL text as it stands; callers pass only
// kBatch.
QStringList voidsOf(const QString &recvNo)
{
    QStringList numbers;
    auto rs = gCn->OpenRecordset("SELECT TKNo FROM Ticket_Log WHERE RecvNo = '" + recvNo
                                 + "' AND OPType = '作廢' ORDER BY TKNo, RNo");
    for (; !rs->EOF_(); rs->MoveNext())
        numbers << rs->Text("TKNo");
    return numbers;
}

// Counts application-log rows of the void action across the whole table. Checks expect 0 before
// any void by the page, so the count equals the tickets the page voided.
int apLogRows()
{
    return test::sqlValue("SELECT COUNT(*) FROM xxAPLOG WHERE ActionID = '作廢票券'").toInt();
}

// Void rows written by the page without their application-log row.
int voidsWithoutLogRow()
{
    // Only rows with user CLERK7, the user set in initTestCase, are counted, so seeded voids and
    // those by other users are left out. A void row is paired with a log row whose message is
    // "票號:" followed by its ticket and whose Remark is its batch. The || operator joins strings on
    // both PostgreSQL and SQLite.
    return test::sqlValue("SELECT COUNT(*) FROM Ticket_Log l WHERE l.OPType = '作廢' AND l.UserID = 'CLERK7'"
                          " AND NOT EXISTS (SELECT 1 FROM xxAPLOG a WHERE a.ActionID = '作廢票券'"
                          " AND a.LogMsg = '票號:' || l.TKNo AND a.Remark = l.RecvNo)")
        .toInt();
}

// Makes every insert into table of a row whose column holds one of values
// fail, as a full disk or a constraint would.
void refuseInserts(bool postgres, const QString &table, const QString &column, const QStringList &values)
{
    // Quotes each value and joins them, so {"2220200012", "2220200014"} gives NEW.TKNo IN
    // ('2220200012','2220200014').
    QStringList quoted;
    for (const QString &v : values)
        quoted << "'" + v + "'";
    const QString cond = "NEW." + column + " IN (" + quoted.join(",") + ")";
    // PostgreSQL needs a trigger function and a trigger that calls it. SQLite instead puts the
    // condition in the trigger's WHEN clause and aborts with RAISE(ABORT). Both are named after
    // the table, so one refusal per table can exist. The results of Execute are not looked at
    // here.
    if (postgres) {
        gCn->Execute("CREATE FUNCTION refuse_" + table + "() RETURNS trigger AS $$ BEGIN IF " + cond
                     + " THEN RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END $$ LANGUAGE plpgsql");
        gCn->Execute("CREATE TRIGGER refuse_" + table + " BEFORE INSERT ON " + table
                     + " FOR EACH ROW EXECUTE FUNCTION refuse_" + table + "()");
    } else {
        gCn->Execute("CREATE TRIGGER refuse_" + table + " BEFORE INSERT ON " + table + " WHEN " + cond
                     + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
}

} // namespace

// Drives the void page of a listed screen through clicks and keys, then checks the shown messages,
// the Ticket_Log and xxAPLOG rows, and the void grid.
class TstVoid : public QObject
{
    Q_OBJECT

private:
    // Created once in initTestCase and released in cleanupTestCase. Its ui records every message
    // box shown, and it takes answers that tests enqueue in showMsgAnswers.
    std::unique_ptr<test::CatalogueFixture> m_cat;

    // The screen on the void page of the second batch.
    void openVoidPage(fmRavelo &form)
    {
        // cmdNext moves the list to the next row, which is kBatch. Clearing ui afterwards makes
        // message checks count only what the void page shows.
        QTest::mouseClick(pushButton(form, "cmdNext"), Qt::LeftButton);
        QTest::mouseClick(pushButton(form, "cmdVoidTK"), Qt::LeftButton);
        m_cat->ui.clear();
    }

    // Types the numbers as a user does: first, Tab, last, Tab.
    static void typeRange(fmRavelo &form, const QString &first, const QString &last)
    {
        // Focus is set first so that each Tab leaves its field and runs that field's check; "11"
        // becomes "00011" on leaving. An empty last leaves only the first field, which means a
        // single ticket.
        lineEdit(form, "textTKNoB")->setFocus();
        QTest::keyClicks(lineEdit(form, "textTKNoB"), first);
        QTest::keyClick(lineEdit(form, "textTKNoB"), Qt::Key_Tab);
        if (!last.isEmpty()) {
            QTest::keyClicks(lineEdit(form, "textTKNoE"), last);
            QTest::keyClick(lineEdit(form, "textTKNoE"), Qt::Key_Tab);
        }
    }

private slots:
    void initTestCase()
    {
        // gUserID makes the page write CLERK7 as user, which voidsWithoutLogRow and the grid's
        // user column rely on.
        m_cat = std::make_unique<test::CatalogueFixture>();
        QVERIFY(m_cat->ok());
        gUserID = "CLERK7";
    }

    void cleanupTestCase() { m_cat.reset(); }

    // Each test function starts with no recorded messages.
    void init() { m_cat->ui.clear(); }

    void opensWithTheBatchAndItsVoids_data() { test::addDbRows(); }
    void opensWithTheBatchAndItsVoids()
    {
        QFETCH(test::TestDb, db);
        test::ListedScreen screen(db);
        QVERIFY2(screen.ok(), qPrintable(screen.fx.error() + test::readErrLog()));
        fmRavelo *form = screen.form.get();
        openVoidPage(*form);
        QCOMPARE(form->currentPage(), int(kPageVoid));
        QCOMPARE(lineEdit(*form, "textRecvNo")->text(), kBatch);
        // The four code fields joined give "22202", the first five digits of every ticket of the
        // batch. With five typed digits that makes ten, for example "22202" + "00011" =
        // "2220200011".
        QCOMPARE(lineEdit(*form, "textTKCode1")->text() + lineEdit(*form, "textTKCode2")->text()
                         + lineEdit(*form, "textTKCode3")->text() + lineEdit(*form, "textTKCode4")->text(),
                 QString("22202"));
        QCOMPARE(textLabel(*form, "labelTKName")->text(), QString("500元抵用券"));
        QCOMPARE(textLabel(*form, "labelTKCount")->text(), QString("張數:"));
        QCOMPARE(lineEdit(*form, "textOPDate")->text(), QDate::currentDate().toString("yyyy/MM/dd"));
        // A header row plus the two seeded voids gives 3 rows; column 1 holds the ticket and
        // column 2 the user.
        QCOMPARE(flexGrid(*form, "fgVoid")->Rows(), 3);
        QCOMPARE(flexGrid(*form, "fgVoid")->TextMatrix(1, 1), QString("2220200003"));
        QCOMPARE(flexGrid(*form, "fgVoid")->TextMatrix(2, 1), QString("2220200007"));
        QCOMPARE(flexGrid(*form, "fgVoid")->TextMatrix(1, 2), QString("U1"));
    }

    void voidCommandWithoutAList()
    {
        // A screen that was never queried has no list row to void from.
        auto form = test::openScreen();
        form->setCurrentPage(kPageList);
        QTest::mouseClick(pushButton(*form, "cmdVoidTK"), Qt::LeftButton);
        QCOMPARE(m_cat->ui.lastText(), QString("請先查詢作業,找出要作廢的入庫記錄"));
        // The notice records ret "N", as the completion notice does, unlike the "Y" of the
        // confirmation question.
        QCOMPARE(m_cat->ui.shown.last().args.ret, QString("N"));
        QVERIFY(!pageTabs(*form)->isTabEnabled(kPageVoid));
    }

    // In add mode the record page holds typed fields; the void page still
    // takes the batch of the current list row.
    void voidPageTakesTheListRowInAddMode()
    {
        test::ListedScreen screen(test::testDatabases().first());
        QVERIFY2(screen.ok(), qPrintable(screen.fx.error() + test::readErrLog()));
        fmRavelo *form = screen.form.get();
        // cmdLast selects the last row, R240501-0003, and cmdAddnew then empties the record
        // fields. The void page must still read the batch from the list row.
        QTest::mouseClick(pushButton(*form, "cmdLast"), Qt::LeftButton);
        QTest::mouseClick(pushButton(*form, "cmdAddnew"), Qt::LeftButton);
        QCOMPARE(lineEdit(*form, "txtRecvNo")->text(), QString());
        form->setCurrentPage(kPageList);
        QTest::mouseClick(pushButton(*form, "cmdVoidTK"), Qt::LeftButton);
        QCOMPARE(lineEdit(*form, "textRecvNo")->text(), QString("R240501-0003"));
        QCOMPARE(lineEdit(*form, "textTKCode2")->text(), QString("3"));
        QCOMPARE(textLabel(*form, "labelTKName")->text(), QString("100元抵用券"));
    }

    void rangeWritesOneRowPerTicket_data() { test::addDbRows(); }
    void rangeWritesOneRowPerTicket()
    {
        QFETCH(test::TestDb, db);
        test::ListedScreen screen(db);
        QVERIFY2(screen.ok(), qPrintable(screen.fx.error() + test::readErrLog()));
        fmRavelo *form = screen.form.get();
        openVoidPage(*form);
        // After the Tabs, both numbers are padded to five digits and the count is 15 − 11 + 1 = 5.
        typeRange(*form, "11", "15");
        QCOMPARE(lineEdit(*form, "textTKNoB")->text(), QString("00011"));
        QCOMPARE(lineEdit(*form, "textTKNoE")->text(), QString("00015"));
        QCOMPARE(lineEdit(*form, "textTKCount")->text(), QString("5"));
        // A date typed as eight digits is shown as yyyy/MM/dd once the field is left.
        QTest::keyClicks(lineEdit(*form, "textOPDate"), "20240601");
        QTest::keyClick(lineEdit(*form, "textOPDate"), Qt::Key_Tab);
        QCOMPARE(lineEdit(*form, "textOPDate")->text(), QString("2024/06/01"));
        // Leaving with the Up key still trims the spaces around the remark.
        QTest::keyClicks(lineEdit(*form, "textRemark"), "  torn  ");
        QTest::keyClick(lineEdit(*form, "textRemark"), Qt::Key_Up);
        QCOMPARE(lineEdit(*form, "textRemark")->text(), QString("torn"));
        QTest::mouseClick(pushButton(*form, "cmdExecVoid"), Qt::LeftButton);

        // Exactly two boxes appear: the confirmation, answered "Y", and the completion notice.
        QCOMPARE(m_cat->ui.shown.size(), 2);
        QCOMPARE(m_cat->ui.shown[0].text, QString("作廢票券:\r\n起號:2220200011\r\n迄號:2220200015\r\n張數:5"));
        QCOMPARE(m_cat->ui.shown[0].args.ret, QString("Y"));
        QCOMPARE(m_cat->ui.shown[1].text, QString("作業完成\r\n共作廢5張"));
        QCOMPARE(m_cat->ui.shown[1].args.ret, QString("N"));

        // The two seeded voids plus tickets 11 to 15, in number order.
        QCOMPARE(voidsOf(kBatch), QStringList({"2220200003", "2220200007", "2220200011", "2220200012",
                                               "2220200013", "2220200014", "2220200015"}));
        auto rs = gCn->OpenRecordset("SELECT * FROM Ticket_Log WHERE TKNo = '2220200013'");
        QVERIFY(!rs->EOF_());
        QCOMPARE(rs->Text("TKType"), QString("TSD2"));
        // Only the first ten characters, the date, are compared.
        QCOMPARE(rs->Text("OPDate").left(10), QString("2024/06/01"));
        QCOMPARE(rs->Text("UserID"), QString("CLERK7"));
        QCOMPARE(rs->Text("Remark"), QString("torn"));
        QCOMPARE(rs->Text("IssueNo"), QString());
        // Empty texts are stored as empty texts, never NULL.
        QCOMPARE(test::sqlValue("SELECT COUNT(*) FROM Ticket_Log WHERE TKNo = '2220200013' AND IssueNo = ''"
                                " AND StoreID = '' AND POSID = '' AND CheckNo = ''")
                     .toInt(),
                 1);
        // One log row per voided ticket, and no void row of CLERK7 lacks its log row.
        QCOMPARE(apLogRows(), 5);
        QCOMPARE(voidsWithoutLogRow(), 0);

        // Header plus 2 seeded plus 5 new gives 8 rows, so row 7 holds the last ticket,
        // 2220200015.
        QCOMPARE(flexGrid(*form, "fgVoid")->Rows(), 8);
        QCOMPARE(flexGrid(*form, "fgVoid")->TextMatrix(7, 1), QString("2220200015"));
        QCOMPARE(flexGrid(*form, "fgVoid")->TextMatrix(7, 2), QString("CLERK7"));
        QCOMPARE(flexGrid(*form, "fgVoid")->TextMatrix(7, 3), QString("torn"));
        // A completed void empties the range and the remark and resets the date to today.
        QCOMPARE(lineEdit(*form, "textTKNoB")->text(), QString());
        QCOMPARE(lineEdit(*form, "textTKNoE")->text(), QString());
        QCOMPARE(lineEdit(*form, "textRemark")->text(), QString());
        QCOMPARE(lineEdit(*form, "textOPDate")->text(), QDate::currentDate().toString("yyyy/MM/dd"));
        QVERIFY(pushButton(*form, "cmdExecVoid")->isEnabled());
    }

    // Another workstation deletes the batch while the void page is open: the
    // void writes nothing, says so, and leaves no row of the batch behind.
    void batchDeletedElsewhere_data() { test::addDbRows(); }
    void batchDeletedElsewhere()
    {
        QFETCH(test::TestDb, db);
        test::ListedScreen screen(db);
        QVERIFY2(screen.ok(), qPrintable(screen.fx.error() + test::readErrLog()));
        fmRavelo *form = screen.form.get();
        openVoidPage(*form);
        QCOMPARE(flexGrid(*form, "fgVoid")->Rows(), 3);
        typeRange(*form, "11", "15");
        // The batch's log rows and then the batch itself are deleted on the test's own connection
        // while the page still shows them.
        QVERIFY_SQL(gCn->Execute(QStringLiteral("DELETE FROM Ticket_Log WHERE RecvNo = '") + kBatch + QLatin1Char('\'')));
        QVERIFY_SQL(gCn->Execute(QStringLiteral("DELETE FROM Ticket_Recv WHERE RecvNo = '") + kBatch + QLatin1Char('\'')));
        QTest::mouseClick(pushButton(*form, "cmdExecVoid"), Qt::LeftButton);
        // The confirmation, then the notice that the batch was deleted elsewhere.
        QCOMPARE(m_cat->ui.shown.size(), 2);
        QCOMPARE(m_cat->ui.shown[1].text, QString("此入庫記錄已被其他工作站刪除"));
        QCOMPARE(voidsOf(kBatch), QStringList());
        QCOMPARE(apLogRows(), 0);
        // The voids shown before went with the batch.
        QCOMPARE(flexGrid(*form, "fgVoid")->Rows(), 1);
        QVERIFY(pushButton(*form, "cmdExecVoid")->isEnabled());
    }

    void singleTicket_data() { test::addDbRows(); }
    void singleTicket()
    {
        QFETCH(test::TestDb, db);
        test::ListedScreen screen(db);
        QVERIFY2(screen.ok(), qPrintable(screen.fx.error() + test::readErrLog()));
        fmRavelo *form = screen.form.get();
        openVoidPage(*form);
        // An empty last number makes a single-ticket void with a count of 1.
        typeRange(*form, "42", QString());
        QCOMPARE(lineEdit(*form, "textTKCount")->text(), QString("1"));
        QTest::mouseClick(pushButton(*form, "cmdExecVoid"), Qt::LeftButton);
        // A single ticket's confirmation names the ticket instead of a range.
        QCOMPARE(m_cat->ui.shown.first().text, QString("將要作廢票券:2220200042"));
        QCOMPARE(voidsOf(kBatch).count("2220200042"), 1);
        // The two seeded voids plus ticket 42.
        QCOMPARE(voidsOf(kBatch).size(), 3);
    }

    // Each refused void writes nothing and shows its notice.
    void refusals_data()
    {
        test::addDbColumn();
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        // tab true leaves each field with Tab so that the field runs its own check. false only
        // types, so the void button alone must catch the value.
        QTest::addColumn<bool>("tab");
        QTest::addColumn<QString>("message");
        for (const auto &db : test::testDatabases()) {
            const auto row = [&db](const char *name) { return &QTest::newRow(qPrintable(db.name + ":" + name)); };
            *row("issued at the far end") << db << "00090" << "00100" << true << "已有提領,不得作廢";
            *row("issued single") << db << "00110" << "" << true << "已有提領,不得作廢";
            *row("first too short, clicked at once") << db << "123" << "" << false << "票券起號長度必須為10個數字";
            *row("last too long") << db << "00001" << "123456" << true << "票券迄號長度必須為10個數字";
            *row("first above last") << db << "12345" << "12340" << true << "票券起號不可大於票券迄號";
            // Number 0 is no ticket, also when the field had no chance to empty itself.
            *row("first 00000, clicked at once") << db << "00000" << "" << false << "票券起號長度必須為10個數字";
            *row("last 00000, clicked at once") << db << "00005" << "00000" << false << "票券迄號長度必須為10個數字";
        }
    }

    void refusals()
    {
        QFETCH(test::TestDb, db);
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(bool, tab);
        QFETCH(QString, message);
        test::ListedScreen screen(db);
        QVERIFY2(screen.ok(), qPrintable(screen.fx.error() + test::readErrLog()));
        fmRavelo *form = screen.form.get();
        // Tickets 100..120 of the batch went to a store.
        QVERIFY_ERRLOG(test::addIssue(kBatch, "2220200100", "2220200120", "21"));
        openVoidPage(*form);
        if (tab) {
            typeRange(*form, first, last);
        } else {
            QTest::keyClicks(lineEdit(*form, "textTKNoB"), first);
            QTest::keyClicks(lineEdit(*form, "textTKNoE"), last);
        }
        // No count is shown for a range whose first number is above its last.
        if (first == "12345")
            QCOMPARE(lineEdit(*form, "textTKCount")->text(), QString());
        QTest::mouseClick(pushButton(*form, "cmdExecVoid"), Qt::LeftButton);
        QCOMPARE(m_cat->ui.lastText(), message);
        QCOMPARE(m_cat->ui.shown.last().args.ret, QString("N"));
        // Only the seeded voids, no log rows, and an unchanged grid: the refusal wrote nothing.
        QCOMPARE(voidsOf(kBatch).size(), 2);
        QCOMPARE(apLogRows(), 0);
        QCOMPARE(flexGrid(*form, "fgVoid")->Rows(), 3);
    }

    void voidDateChecks_data() { test::addDbRows(); }
    void voidDateChecks()
    {
        QFETCH(test::TestDb, db);
        test::ListedScreen screen(db);
        QVERIFY2(screen.ok(), qPrintable(screen.fx.error() + test::readErrLog()));
        fmRavelo *form = screen.form.get();
        openVoidPage(*form);
        typeRange(*form, "20", QString());

        // An emptied date refuses the void with its own notice.
        lineEdit(*form, "textOPDate")->clear();
        QTest::mouseClick(pushButton(*form, "cmdExecVoid"), Qt::LeftButton);
        QCOMPARE(m_cat->ui.lastText(), QString("請先輸入作廢日期"));

        // Leaving the field with a date that is none keeps the focus there.
        m_cat->ui.clear();
        lineEdit(*form, "textOPDate")->setFocus();
        QTest::keyClicks(lineEdit(*form, "textOPDate"), "2024/13/45");
        QTest::keyClick(lineEdit(*form, "textOPDate"), Qt::Key_Tab);
        QCOMPARE(statusPanel(*form)->caption(), QString("作廢日期格式錯誤"));
        QVERIFY(lineEdit(*form, "textOPDate")->hasFocus());

        // A click on the void button does not make the field check itself,
        // but the void refuses a date that is none rather than store it.
        QTest::mouseClick(pushButton(*form, "cmdExecVoid"), Qt::LeftButton);
        QCOMPARE(statusPanel(*form)->caption(), QString("作廢日期格式錯誤"));
        // No box at all, and still only the two seeded voids.
        QVERIFY(m_cat->ui.shown.isEmpty());
        QCOMPARE(voidsOf(kBatch).size(), 2);
    }

    // A ticket already in the void list is asked about: Cancel ends the
    // whole void at once and tells how many were voided, as a Stop does;
    // OK writes it again.
    void alreadyVoided_data()
    {
        test::addDbColumn();
        QTest::addColumn<bool>("goOn");
        for (const auto &db : test::testDatabases()) {
            QTest::newRow(qPrintable(db.name + ":cancel")) << db << false;
            QTest::newRow(qPrintable(db.name + ":ok")) << db << true;
        }
    }

    void alreadyVoided()
    {
        QFETCH(test::TestDb, db);
        QFETCH(bool, goOn);
        test::ListedScreen screen(db);
        QVERIFY2(screen.ok(), qPrintable(screen.fx.error() + test::readErrLog()));
        fmRavelo *form = screen.form.get();
        openVoidPage(*form);
        // The range 2 to 4 holds the seeded void 03.
        typeRange(*form, "2", "4");
        // Answers are taken in order. Yes confirms the void, false answers the skip-or-ask
        // question, and goOn answers the question about 03. That makes shown[2] the question about
        // 03.
        m_cat->ui.showMsgAnswers.enqueue(true);
        m_cat->ui.showMsgAnswers.enqueue(false); // not all skipped: asked one by one
        m_cat->ui.showMsgAnswers.enqueue(goOn);
        QTest::mouseClick(pushButton(*form, "cmdExecVoid"), Qt::LeftButton);
        QCOMPARE(m_cat->ui.shown[2].text, QString("2220200003已作廢\r\n是否要繼續作業?"));
        if (goOn) {
            // OK writes 03 a second time, so it appears twice, and 02, 03 and 04 make three
            // voided.
            QCOMPARE(voidsOf(kBatch), QStringList({"2220200002", "2220200003", "2220200003", "2220200004",
                                                   "2220200007"}));
            QCOMPARE(m_cat->ui.lastText(), QString("作業完成\r\n共作廢3張"));
            QCOMPARE(lineEdit(*form, "textTKNoB")->text(), QString());
        } else {
            // The ticket before the question stays voided; the fields stay.
            QCOMPARE(voidsOf(kBatch), QStringList({"2220200002", "2220200003", "2220200007"}));
            // Four boxes: the confirmation, the skip-or-ask question, the question about 03 and
            // the stop notice. The grid has header + 2 + 02 = 4 rows.
            QCOMPARE(m_cat->ui.shown.size(), 4);
            QCOMPARE(m_cat->ui.lastText(), QString("作業已停止\r\n共作廢1張"));
            QCOMPARE(m_cat->ui.shown.last().args.ret, QString("N"));
            QCOMPARE(lineEdit(*form, "textTKNoB")->text(), QString("00002"));
            QCOMPARE(flexGrid(*form, "fgVoid")->Rows(), 4);
        }
    }

    // The confirmation tells how many tickets go and warns when some lie
    // outside the batch's own numbers (2220200001..2220200100).
    void confirmationTellsTheRange_data()
    {
        // There is no database column, so this runs on the first test database only.
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("question");
        const QString outside = "\r\n注意:部分票號不在本批入庫起迄號(2220200001~2220200100)之內";
        // 95 to 105 is 11 tickets, and 101 to 105 lie beyond 2220200100, so the warning is added.
        // A single 100 is the batch's last number and counts as inside.
        QTest::newRow("inside") << "11" << "15" << "作廢票券:\r\n起號:2220200011\r\n迄號:2220200015\r\n張數:5";
        QTest::newRow("past the last") << "95" << "105"
                                       << "作廢票券:\r\n起號:2220200095\r\n迄號:2220200105\r\n張數:11" + outside;
        QTest::newRow("single outside") << "150" << "" << "將要作廢票券:2220200150" + outside;
        QTest::newRow("single inside") << "100" << "" << "將要作廢票券:2220200100";
    }

    void confirmationTellsTheRange()
    {
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(QString, question);
        test::ListedScreen screen(test::testDatabases().first());
        QVERIFY2(screen.ok(), qPrintable(screen.fx.error() + test::readErrLog()));
        fmRavelo *form = screen.form.get();
        openVoidPage(*form);
        typeRange(*form, first, last);
        // Answering No to the confirmation writes nothing, so only that one box is shown.
        m_cat->ui.showMsgAnswers.enqueue(false);
        QTest::mouseClick(pushButton(*form, "cmdExecVoid"), Qt::LeftButton);
        QCOMPARE(m_cat->ui.shown.size(), 1);
        QCOMPARE(m_cat->ui.shown[0].text, question);
        QCOMPARE(voidsOf(kBatch).size(), 2);
    }

    // Esc in the progress window ends the void after the transaction being
    // written: exactly the tickets before the stop stand, each with its log
    // row, and the clerk is told how many.
    void stopKeepsTheTicketsBeforeIt_data() { test::addDbRows(); }
    void stopKeepsTheTicketsBeforeIt()
    {
        QFETCH(test::TestDb, db);
        test::ListedScreen screen(db);
        QVERIFY2(screen.ok(), qPrintable(screen.fx.error() + test::readErrLog()));
        fmRavelo *form = screen.form.get();
        openVoidPage(*form);
        // 2699 − 200 + 1 = 2500 tickets, enough for the void to process events before it ends.
        typeRange(*form, "200", "2699");
        bool stopPressed = false;
        // Runs at the first event processing of the void, after its first
        // transaction.
        QTimer::singleShot(0, form, [form, &stopPressed] {
            auto *progress = form->findChild<QDialog *>("frmVoidProgress");
            if (progress && progress->isVisible()) {
                QTest::keyClick(progress, Qt::Key_Escape);
                stopPressed = true;
            }
        });
        QTest::mouseClick(pushButton(*form, "cmdExecVoid"), Qt::LeftButton);
        QVERIFY(stopPressed);

        // The seeded 03 and 07 sort before 200, and mid(2) drops them.
        const QStringList voids = voidsOf(kBatch).mid(2); // after 03 and 07
        const int n = voids.size();
        // Some but not all: n must lie strictly between 0 and 2500.
        QVERIFY2(n > 0 && n < 2500, qPrintable(QString::number(n)));
        for (int i = 0; i < n; ++i)
            QCOMPARE(voids.at(i), QString("22202%1").arg(200 + i, 5, 10, QChar('0')));
        QCOMPARE(apLogRows(), n);
        QCOMPARE(voidsWithoutLogRow(), 0);
        QCOMPARE(m_cat->ui.lastText(), QString("作業已停止\r\n共作廢%1張").arg(n));
        // Header plus 2 seeded plus n rows, so the last one sits at index 2 + n.
        QCOMPARE(flexGrid(*form, "fgVoid")->Rows(), 3 + n);
        QCOMPARE(flexGrid(*form, "fgVoid")->TextMatrix(2 + n, 1), voids.last());
        // The range stays for the rest, and the page is usable again.
        QCOMPARE(lineEdit(*form, "textTKNoB")->text(), QString("00200"));
        QCOMPARE(lineEdit(*form, "textTKNoE")->text(), QString("02699"));
        QVERIFY(pushButton(*form, "cmdExecVoid")->isEnabled());

        // Resuming asks once for the voided part, then writes only the rest.
        m_cat->ui.clear();
        // With nothing enqueued, the second click shows the confirmation, the question about the n
        // voided tickets, and the completion notice. A total of 2 + 2500 means no ticket was
        // written twice.
        QTest::mouseClick(pushButton(*form, "cmdExecVoid"), Qt::LeftButton);
        QCOMPARE(m_cat->ui.shown[1].text, QString("作廢範圍內已有%1張已作廢\r\n全部略過,或逐張詢問?").arg(n));
        QCOMPARE(m_cat->ui.shown[1].args.okTitle, QString("全部略過"));
        QCOMPARE(m_cat->ui.shown.size(), 3);
        QCOMPARE(m_cat->ui.lastText(), QString("作業完成\r\n共作廢%1張").arg(2500 - n));
        QCOMPARE(voidsOf(kBatch).size(), 2 + 2500);
        QCOMPARE(voidsWithoutLogRow(), 0);
    }

    // A Stop that lands after the last ticket was written stops nothing: the
    // range is voided whole, and that is a completed void.
    void stopAfterTheLastTicketCompletes_data() { test::addDbRows(); }
    void stopAfterTheLastTicketCompletes()
    {
        QFETCH(test::TestDb, db);
        test::ListedScreen screen(db);
        QVERIFY2(screen.ok(), qPrintable(screen.fx.error() + test::readErrLog()));
        fmRavelo *form = screen.form.get();
        openVoidPage(*form);
        typeRange(*form, "11", "15");
        // Pressed at the first event processing that finds every ticket done.
        bool stopPressed = false;
        // The timer repeats at interval 0 and checks on every event pass until the label ends with
        // "5 / 5", then sends Esc and stops itself. It is stopped again after the click in case it
        // never matched.
        QTimer stopper;
        connect(&stopper, &QTimer::timeout, form, [form, &stopPressed, &stopper] {
            auto *progress = form->findChild<QDialog *>("frmVoidProgress");
            auto *label = progress ? progress->findChild<QLabel *>() : nullptr;
            if (progress && progress->isVisible() && label && label->text().endsWith("5 / 5")) {
                QTest::keyClick(progress, Qt::Key_Escape);
                stopPressed = true;
                stopper.stop();
            }
        });
        stopper.start(0);
        QTest::mouseClick(pushButton(*form, "cmdExecVoid"), Qt::LeftButton);
        stopper.stop();
        QVERIFY(stopPressed);
        // All five are voided, the void is reported as complete, and the range is emptied as after
        // any completed void.
        QCOMPARE(voidsOf(kBatch), QStringList({"2220200003", "2220200007", "2220200011", "2220200012",
                                               "2220200013", "2220200014", "2220200015"}));
        QCOMPARE(m_cat->ui.lastText(), QString("作業完成\r\n共作廢5張"));
        QCOMPARE(lineEdit(*form, "textTKNoB")->text(), QString());
        QCOMPARE(lineEdit(*form, "textTKNoE")->text(), QString());
    }

    // The already-voided tickets of the range are read from the database,
    // so voids that another workstation wrote after the page opened count,
    // and one answer skips them all.
    void oneQuestionSkipsEveryVoidedTicket_data() { test::addDbRows(); }
    void oneQuestionSkipsEveryVoidedTicket()
    {
        QFETCH(test::TestDb, db);
        test::ListedScreen screen(db);
        QVERIFY2(screen.ok(), qPrintable(screen.fx.error() + test::readErrLog()));
        fmRavelo *form = screen.form.get();
        openVoidPage(*form);
        {
            // A second connection with the same connection string stands in for another
            // workstation. It writes ticket 05's void after the page opened and before the range
            // is typed, and it is released at the end of the block.
            auto other = std::make_shared<Connection>();
            QVERIFY_SQL(other->Open(screen.fx.cnStr()));
            TicketLogRec rec;
            rec.RecvNo = kBatch;
            rec.OPType = "作廢";
            rec.TKNo = "2220200005";
            rec.UserID = "OTHER";
            QVERIFY_ERRLOG(ADD_Ticket_Log(rec, other));
        }
        // 2 to 8 holds 03, 05 and 07, which are 3 voided tickets. The one skip answer leaves 02,
        // 04, 06 and 08, which are 4 written.
        typeRange(*form, "2", "8");
        QTest::mouseClick(pushButton(*form, "cmdExecVoid"), Qt::LeftButton);
        // The confirmation, the skip-or-ask question and the completion notice, with no question
        // per ticket.
        QCOMPARE(m_cat->ui.shown.size(), 3);
        QCOMPARE(m_cat->ui.shown[1].text, QString("作廢範圍內已有3張已作廢\r\n全部略過,或逐張詢問?"));
        QCOMPARE(m_cat->ui.lastText(), QString("作業完成\r\n共作廢4張"));
        QCOMPARE(voidsOf(kBatch), QStringList({"2220200002", "2220200003", "2220200004", "2220200005", "2220200006",
                                               "2220200007", "2220200008"}));
    }

    // A ticket whose void row or application-log row cannot be written is
    // asked about on its own and costs no other ticket its rows; no void row
    // stands without its log row (on PostgreSQL the failed statement aborted
    // the transaction holding the tickets before it).
    void failedTicketCostsNoOther_data()
    {
        test::addDbColumn();
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QStringList>("refused");
        QTest::addColumn<bool>("goOn");
        for (const auto &db : test::testDatabases()) {
            QTest::newRow(qPrintable(db.name + ":void rows"))
                << db << "Ticket_Log" << "TKNo" << QStringList({"2220200012", "2220200014"}) << true;
            QTest::newRow(qPrintable(db.name + ":log row"))
                << db << "xxAPLOG" << "LogMsg" << QStringList({"票號:2220200013"}) << true;
            // Cancel at the question ends the void there, and says how many went.
            QTest::newRow(qPrintable(db.name + ":void rows, cancel"))
                << db << "Ticket_Log" << "TKNo" << QStringList({"2220200012", "2220200014"}) << false;
        }
    }

    void failedTicketCostsNoOther()
    {
        QFETCH(test::TestDb, db);
        QFETCH(QString, table);
        QFETCH(QString, column);
        QFETCH(QStringList, refused);
        QFETCH(bool, goOn);
        test::ListedScreen screen(db);
        QVERIFY2(screen.ok(), qPrintable(screen.fx.error() + test::readErrLog()));
        fmRavelo *form = screen.form.get();
        // The refusing trigger is installed before the page opens, so every insert the void makes
        // meets it.
        QVERIFY_SQL(refuseInserts(screen.fx.isPostgres(), table, column, refused));
        openVoidPage(*form);
        typeRange(*form, "11", "15");
        // The confirmation, then the question after the error report.
        m_cat->ui.showMsgAnswers.enqueue(true);
        m_cat->ui.showMsgAnswers.enqueue(goOn);
        QTest::mouseClick(pushButton(*form, "cmdExecVoid"), Qt::LeftButton);
        if (!goOn) {
            // 11 is written, 12 fails and the question about it gets No, so nothing after 12 is
            // tried. The range stays in the fields.
            QCOMPARE(voidsOf(kBatch), QStringList({"2220200003", "2220200007", "2220200011"}));
            QCOMPARE(m_cat->ui.shown.size(), 4);
            QCOMPARE(m_cat->ui.shown[2].text, QString("2220200012作廢失敗\r\n是否要繼續作業?"));
            QCOMPARE(m_cat->ui.lastText(), QString("作業已停止\r\n共作廢1張"));
            QCOMPARE(voidsWithoutLogRow(), 0);
            QCOMPARE(lineEdit(*form, "textTKNoB")->text(), QString("00011"));
            return;
        }

        QStringList expected = {"2220200003", "2220200007"};
        QStringList questions;
        // A ticket is expected to fail when its number, or its log message "票號:" followed by the
        // number, is refused. QString("22202000%1").arg(11) gives 2220200011.
        for (int i = 11; i <= 15; ++i) {
            const QString tkNo = QString("22202000%1").arg(i);
            if (refused.contains(tkNo) || refused.contains("票號:" + tkNo))
                questions << tkNo + "作廢失敗\r\n是否要繼續作業?";
            else
                expected << tkNo;
        }
        // Sorted to match voidsOf. The seeded 03 and 07 stay in front of 11 to 15.
        expected.sort();
        QStringList asked;
        for (const auto &s : std::as_const(m_cat->ui.shown))
            if (s.text.contains("作廢失敗"))
                asked << s.text;
        QCOMPARE(asked, questions);
        QCOMPARE(voidsOf(kBatch), expected);
        // The 2 seeded voids have no log rows from the page, so they are subtracted.
        QCOMPARE(apLogRows(), expected.size() - 2);
        QCOMPARE(voidsWithoutLogRow(), 0);
        QCOMPARE(m_cat->ui.lastText(), QString("作業完成\r\n共作廢%1張").arg(expected.size() - 2));
        // Header plus every void row of the batch.
        QCOMPARE(flexGrid(*form, "fgVoid")->Rows(), 1 + expected.size());
    }

    // Alt+V on the list opens the page with the focus in the first number;
    // Alt+S starts the void.
    void worksFromTheKeyboard()
    {
        test::ListedScreen screen(test::testDatabases().first());
        QVERIFY2(screen.ok(), qPrintable(screen.fx.error() + test::readErrLog()));
        fmRavelo *form = screen.form.get();
        QTest::mouseClick(pushButton(*form, "cmdNext"), Qt::LeftButton);
        m_cat->ui.clear();
        // QTRY_COMPARE keeps processing events until the page switch shows or it times out.
        QTest::keyClick(form, Qt::Key_V, Qt::AltModifier);
        QTRY_COMPARE(form->currentPage(), int(kPageVoid));
        QCOMPARE(lineEdit(*form, "textRecvNo")->text(), kBatch);
        QTRY_VERIFY(lineEdit(*form, "textTKNoB")->hasFocus());
        QTest::keyClicks(lineEdit(*form, "textTKNoB"), "42");
        QTest::keyClick(lineEdit(*form, "textTKNoB"), Qt::Key_Tab);
        QVERIFY(lineEdit(*form, "textTKNoE")->hasFocus());
        // Alt+S is pressed while the focus is still in the last-number field.
        QTest::keyClick(lineEdit(*form, "textTKNoE"), Qt::Key_S, Qt::AltModifier);
        QTRY_COMPARE(m_cat->ui.lastText(), QString("作業完成\r\n共作廢1張"));
        QCOMPARE(m_cat->ui.shown.first().text, QString("將要作廢票券:2220200042"));
        QCOMPARE(voidsOf(kBatch).count("2220200042"), 1);
    }

    void numberFieldsTakeDigitsOnly()
    {
        test::ListedScreen screen(test::testDatabases().first());
        QVERIFY2(screen.ok(), qPrintable(screen.fx.error() + test::readErrLog()));
        fmRavelo *form = screen.form.get();
        openVoidPage(*form);
        lineEdit(*form, "textTKNoB")->setFocus();
        // The key filter drops the letter, dash and space: "1a2-3 " leaves "123".
        QTest::keyClicks(lineEdit(*form, "textTKNoB"), "1a2-3 ");
        QCOMPARE(lineEdit(*form, "textTKNoB")->text(), QString("123"));
        QTest::keyClick(lineEdit(*form, "textTKNoB"), Qt::Key_Backspace);
        QCOMPARE(lineEdit(*form, "textTKNoB")->text(), QString("12"));
        // A first number without value empties itself and the count.
        lineEdit(*form, "textTKNoB")->setText("00000");
        QTest::keyClick(lineEdit(*form, "textTKNoB"), Qt::Key_Tab);
        QCOMPARE(lineEdit(*form, "textTKNoB")->text(), QString());
        QCOMPARE(lineEdit(*form, "textTKCount")->text(), QString());
    }

    // The standard editing keys work in the number fields; only what is
    // typed or pasted is kept to digits. A script of keys: "^A" is Ctrl+A,
    // "<End>" the End key, anything else typed as it stands.
    void numberFieldsTakeTheEditingKeys_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("copied");
        QTest::newRow("select all, retype") << "textTKNoB" << "" << "123 ^A 7" << "7" << "";
        QTest::newRow("cut") << "textTKNoE" << "" << "123 ^A ^X" << "" << "123";
        QTest::newRow("copy, paste at the end") << "textTKNoB" << "" << "12 ^A ^C <End> ^V" << "1212" << "12";
        QTest::newRow("undo the retyped number") << "textTKNoE" << "" << "123 ^A 7 ^Z" << "123" << "";
        QTest::newRow("pasted text keeps its digits") << "textTKNoB" << "4a5 6-" << "^V" << "456" << "4a5 6-";
    }

    void numberFieldsTakeTheEditingKeys()
    {
        QFETCH(QString, field);
        QFETCH(QString, clipboard);
        QFETCH(QString, keys);
        QFETCH(QString, text);
        QFETCH(QString, copied);
        test::ListedScreen screen(test::testDatabases().first());
        QVERIFY2(screen.ok(), qPrintable(screen.fx.error() + test::readErrLog()));
        fmRavelo *form = screen.form.get();
        openVoidPage(*form);
        // The field under test is looked up by the object name given in the data row.
        auto *edit = form->findChild<QLineEdit *>(field);
        QVERIFY(edit);
        // The clipboard is set for every row, to an empty text where the row checks what copy or
        // cut put there.
        QGuiApplication::clipboard()->setText(clipboard);
        edit->setFocus();
        QTRY_VERIFY(edit->hasFocus());
        for (const QString &k : keys.split(' ')) {
            if (k.startsWith('^'))
                QTest::keyClick(edit, Qt::Key(Qt::Key_A + (k.at(1).unicode() - 'A')), Qt::ControlModifier);
            else if (k == "<End>")
                QTest::keyClick(edit, Qt::Key_End);
            else
                QTest::keyClicks(edit, k);
        }
        QCOMPARE(edit->text(), text);
        QCOMPARE(QGuiApplication::clipboard()->text(), copied);
        // None of the editing keys moves the focus out of the field.
        QVERIFY(edit->hasFocus());
    }

    // A text pasted past the key filter must not void other numbers than
    // those the issue check looked at.
    void pastedNonDigitsAreRefused()
    {
        test::ListedScreen screen(test::testDatabases().first());
        QVERIFY2(screen.ok(), qPrintable(screen.fx.error() + test::readErrLog()));
        fmRavelo *form = screen.form.get();
        openVoidPage(*form);
        // setText goes around the key filter. "1 345" has five characters but only four digits, so
        // the length check refuses it.
        lineEdit(*form, "textTKNoB")->setText("1 345");
        QTest::mouseClick(pushButton(*form, "cmdExecVoid"), Qt::LeftButton);
        QCOMPARE(m_cat->ui.lastText(), QString("票券起號長度必須為10個數字"));
        QCOMPARE(voidsOf(kBatch).size(), 2);
    }
};

RAVELO_TEST(TstVoid)
#include "tst_void.moc"
