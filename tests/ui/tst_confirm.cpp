// What the clerk sees is what is stored: every key that confirms does so only
// after the field being left is completed and checked, a cancelled add shows
// the stored batch untouched, and a date in any display format is written as
// the day it shows. Driven with real key events, on each test database.
#include "app/ElaPanel.h"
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
#include "ui/dialogs/frmFgDate.h"
#include "ui/grid/FlexGrid.h"
#include "ui/grid/basADOFG.h"
#include "ui/query/fmQuery.h"
#include "ui/stockin/fmRavelo.h"

#include <QApplication>
#include <QClipboard>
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

// The batch number of the batches stored directly; the refusal text and the update checks expect
// it.
const QString kRecv = "R201211-0001";

// The count comes from enteredBatch as the difference of the last five digits plus one, so
// 00001..00100 gives 100.
void storeBatch(const QString &recvNo, const QString &first, const QString &last, const QString &groupId,
                const QString &receiveDate, const QString &expiry)
{
    TicketRecvRec rec = test::enteredBatch(recvNo, first, last, groupId, receiveDate, expiry);
    QVERIFY_ERRLOG(ADD_Ticket_Recv(rec, gCn));
}

// The stored batch with record number rno, as the record page shows it.
QStringList storedRow(const QString &rno)
{
    // RNo goes into the SQL unquoted, as a number.
    auto rs = gCn->OpenRecordset("SELECT * FROM Ticket_Recv WHERE RNo = " + rno);
    if (rs->EOF_())
        return {};
    // Dates pass through DBDateDisp so that they read in the current display format, as the screen
    // shows them; the order matches screenRow, so the two lists compare field by field.
    return {DBDateDisp(rs->Value("ReceiveDate")), DBDateDisp(rs->Value("ExpiryDate")), rs->Text("GroupID"),
            rs->Text("TKNoB"), rs->Text("TKNoE"), QString::number(rs->Value("TKCount").toInt()), rs->Text("Remark")};
}

QStringList screenRow(const fmRavelo &f)
{
    // The four code fields hold 1, 1, 2 and 1 digits; joined, they prefix the five-digit numbers
    // to give the stored 10-digit numbers, e.g. 1, 1, 20, 1 and 00100 give 1120100100.
    const QString codes = lineEdit(f, "txtTKCode1")->text() + lineEdit(f, "txtTKCode2")->text()
                          + lineEdit(f, "txtTKCode3")->text() + lineEdit(f, "txtTKCode4")->text();
    return {lineEdit(f, "txtReceiveDate")->text(),   lineEdit(f, "txtExpiryDate")->text(),
            lineEdit(f, "txtGroupID")->text(),       codes + lineEdit(f, "txtTKNoB")->text(),
            codes + lineEdit(f, "txtTKNoE")->text(), lineEdit(f, "txtTKCount")->text(),
            lineEdit(f, "txtRemark")->text()};
}

// The day a stored date column holds (invalid for none).
QDate storedDay(const QString &column, const QString &where)
{
    // ReadDate yields a date and time; only the day is kept, so a stored time does not change the
    // result.
    return ReadDate(test::sqlValue("SELECT " + column + " FROM Ticket_Recv WHERE " + where)).date();
}

int apLogRows()
{
    // Counts the log rows the screen writes when a batch is modified.
    return test::sqlValue("SELECT COUNT(*) FROM xxAPLOG").toInt();
}

QString apLogMessages()
{
    QStringList texts;
    // Ordered by RNo, so the messages come in the order they were written and join with '|' into
    // the form the tests expect.
    auto rs = gCn->OpenRecordset("SELECT LogMsg FROM xxAPLOG ORDER BY RNo");
    for (; !rs->EOF_(); rs->MoveNext())
        texts << rs->Text("LogMsg");
    return texts.join('|');
}

void selectAllAndType(QLineEdit *field, const QString &text)
{
    // The focus is checked first so that Ctrl+A and the typed keys reach this field and not
    // another one; Ctrl+A makes the typing replace the whole text.
    QCOMPARE(focused(), field);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    typeKeys(text);
}

void pressTab(int times = 1)
{
    // Each Tab goes to the field that has the focus at that moment.
    for (int i = 0; i < times; ++i)
        QTest::keyClick(focused(), Qt::Key_Tab);
}

// The three ways of confirming.
void confirmWith(fmRavelo &form, const QString &how)
{
    // F2 and Alt+Y go to the focused field as keys, so that field's leave check runs as it would
    // for a user; any other name clicks the button.
    if (how == "F2")
        QTest::keyClick(focused(), Qt::Key_F2);
    else if (how == "Alt+Y")
        QTest::keyClick(focused(), Qt::Key_Y, Qt::AltModifier);
    else
        QTest::mouseClick(pushButton(form, "cmdExec"), Qt::LeftButton);
}

// The calendar, when it opens, picks day.
void pickNextCalendarDay(const QDate &day)
{
    // The hook redraws on the given day, and Return picks the selected cell, so the pick is that
    // day whatever date the calling field passed. It stays set until cleanup.
    frmFgDate::setTestHook([day](frmFgDate &c) {
        c.DoCalendar(day);
        QTest::keyClick(c.fgCal, Qt::Key_Return);
    });
}

// Names confirmWith understands; "click" falls to its last branch.
const QStringList kConfirmKeys = {"F2", "Alt+Y", "click"};

} // namespace

// One catalogue serves the whole case; each data row opens its own test database and screen, and
// LogFilesKept puts back the log file paths that DbFixture pointed into its folder.
class TstConfirm : public QObject
{
    Q_OBJECT

private:
    // Its ScriptedUi answers every box; init clears what it recorded so that each test sees only
    // its own boxes.
    std::unique_ptr<test::CatalogueFixture> m_cat;

    // Only entries flagged as notices are returned; other recorded entries are left out.
    QStringList noticesShown() const
    {
        QStringList texts;
        for (const auto &s : m_cat->ui.shown)
            if (s.isShowMsg)
                texts << s.text;
        return texts;
    }

    // Add mode with the codes 11201 and the first number 1 typed; the focus
    // is in the last number.
    static void typeNewBatchUpToTheLastNumber(fmRavelo &form)
    {
        // The add click puts the focus in the first code field; the five digits then fill the four
        // code fields in turn, since each full field moves the focus on.
        QTest::mouseClick(pushButton(form, "cmdAddnew"), Qt::LeftButton);
        QCOMPARE(focused(), lineEdit(form, "txtTKCode1"));
        typeKeys("11201");
        typeKeys("1");
        pressTab();
        // The Tab after the first number must land in the last number.
        QCOMPARE(focused(), lineEdit(form, "txtTKNoE"));
    }

private slots:
    void initTestCase()
    {
        m_cat = std::make_unique<test::CatalogueFixture>();
        QVERIFY(m_cat->ok());
        // The same user ID that enteredBatch stores.
        gUserID = "CLERK7";
    }

    // Reset here so that the fixture puts back the globals it changed before the test program
    // ends.
    void cleanupTestCase() { m_cat.reset(); }

    void init() { m_cat->ui.clear(); }

    void cleanup()
    {
        frmFgDate::setTestHook({});
        fmQuery::setTestHook({});
        gCalendarFmt = QStringLiteral("YYYY/MM/DD");
        gDateSep = QStringLiteral("/");
    }

    // The field typed last is completed and checked before any confirming
    // key stores it; the stored row is the row on the screen.
    void keysConfirmAfterTheCheck_data()
    {
        QTest::addColumn<test::TestDb>("db");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("key");
        test::addDbColumn();
        // typed is what the keys enter, shown what the field must show once left: 100 becomes
        // 00100, and 20211231 becomes 2021/12/31 in the YYYY/MM/DD format set by cleanup.
        const struct
        {
            const char *mode, *field, *typed, *shown;
        } cases[] = {
            {"add", "txtTKNoE", "100", "00100"},
            {"add", "txtExpiryDate", "20211231", "2021/12/31"},
            {"add", "txtReceiveDate", "20201211", "2020/12/11"},
            {"update", "txtReceiveDate", "20201212", "2020/12/12"},
            {"update", "txtExpiryDate", "20211231", "2021/12/31"},
        };
        // Five cases times three keys: fifteen rows for each test database.
        for (const auto &db : test::testDatabases())
            for (const auto &c : cases)
                for (const QString &key : kConfirmKeys)
                    QTest::newRow(qPrintable(db.name + ": " + c.mode + ", " + c.field + " last, " + key))
                        << db << QString(c.mode) << QString(c.field) << QString(c.typed) << QString(c.shown) << key;
    }

    void keysConfirmAfterTheCheck()
    {
        QFETCH(test::TestDb, db);
        QFETCH(QString, mode);
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QString, key);
        LogFilesKept logs;
        test::DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        auto form = test::openScreen();
        // Looked up by name, then compared by pointer to choose how the focus reaches it.
        auto *last = form->findChild<QLineEdit *>(field);
        QVERIFY(last);

        if (mode == "add") {
            typeNewBatchUpToTheLastNumber(*form);
            if (last == lineEdit(*form, "txtTKNoE")) {
                typeKeys(typed);
            } else {
                // A full range 00001..00100, so that the last field typed is another one.
                typeKeys("100");
                pressTab();
                QCOMPARE(focused(), lineEdit(*form, "txtGroupID"));
                // The expiry is two Tabs beyond the group ID.
                if (last == lineEdit(*form, "txtExpiryDate")) {
                    pressTab(2);
                    typeKeys(typed);
                } else {
                    // Add mode already shows a receive date, so the field is clicked and its text
                    // replaced.
                    QTest::mouseClick(last, Qt::LeftButton);
                    selectAllAndType(last, typed);
                }
            }
        } else {
            // Stored with an empty expiry, so the expiry's old value in the log is empty.
            storeBatch(kRecv, "1120100001", "1120100100", "12", "2020/12/11", "");
            QVERIFY(test::showStored(*form));
            QTest::mouseClick(pushButton(*form, "cmdUpdate"), Qt::LeftButton);
            // Update mode starts in the receive date; the expiry is three Tabs on.
            QCOMPARE(focused(), lineEdit(*form, "txtReceiveDate"));
            if (last == lineEdit(*form, "txtExpiryDate")) {
                pressTab(3);
                typeKeys(typed);
            } else {
                selectAllAndType(last, typed);
            }
        }
        // The field typed last must still have the focus, so the confirming key is what makes it
        // leave.
        QCOMPARE(focused(), last);
        confirmWith(*form, key);

        // A mnemonic's click comes a moment after the key.
        QTRY_COMPARE(form->OpMode, kBrowseMode);
        QCOMPARE(noticesShown(), QStringList());
        QCOMPARE(last->text(), shown);
        QCOMPARE(storedRow(lineEdit(*form, "txtRNo")->text()), screenRow(*form));
        if (mode == "add") {
            // The count follows from 00001..00100.
            QCOMPARE(lineEdit(*form, "txtTKCount")->text(), QString("100"));
        } else {
            // The log entry is label, old value, arrow, new value; the receive date was stored as
            // 2020/12/11 and the expiry empty.
            const QString label = last == lineEdit(*form, "txtReceiveDate") ? "入庫日期:2020/12/11->" : "有效期限:->";
            QCOMPARE(apLogMessages(), label + shown);
        }
    }

    // A field that refuses its value on leaving is refused by every key
    // too: nothing is stored, no batch number drawn, the focus stays.
    void refusedFieldIsNeverConfirmed_data()
    {
        QTest::addColumn<test::TestDb>("db");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("key");
        test::addDbColumn();
        for (const auto &db : test::testDatabases())
            for (const QString mode : {"add", "update"})
                for (const QString &key : kConfirmKeys)
                    QTest::newRow(qPrintable(db.name + ": " + mode + ", " + key)) << db << mode << key;
    }

    void refusedFieldIsNeverConfirmed()
    {
        QFETCH(test::TestDb, db);
        QFETCH(QString, mode);
        QFETCH(QString, key);
        LogFilesKept logs;
        test::DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        auto form = test::openScreen();
        QLineEdit *last = nullptr;
        QString reason;
        if (mode == "add") {
            // 00001..00100 holds the stored 00050..00060, though neither end lies in it.
            storeBatch(kRecv, "1120100050", "1120100060", "12", "2020/12/11", "2021/06/30");
            typeNewBatchUpToTheLastNumber(*form);
            typeKeys("100");
            last = lineEdit(*form, "txtTKNoE");
            // The status line must show exactly this text, naming the stored batch and its range.
            reason = "此券號在已入庫的票券記錄中(入庫單號:" + kRecv + " 1120100050-1120100060)";
        } else {
            storeBatch(kRecv, "1120100001", "1120100100", "12", "2020/12/11", "2021/06/30");
            QVERIFY(test::showStored(*form));
            QTest::mouseClick(pushButton(*form, "cmdUpdate"), Qt::LeftButton);
            // Month 13 makes the date invalid.
            selectAllAndType(lineEdit(*form, "txtReceiveDate"), "20211301");
            last = lineEdit(*form, "txtReceiveDate");
            reason = "入庫日期格式錯誤";
        }
        // The table holds only the stored batch, so no filter is needed.
        const QString rno = test::sqlValue("SELECT RNo FROM Ticket_Recv").toString();
        const QStringList before = storedRow(rno);
        QVERIFY(!before.isEmpty());
        confirmWith(*form, key);

        QCOMPARE(statusPanel(*form)->caption(), reason);
        QCOMPARE(focused(), last);
        // The screen stays in the mode it was in.
        QCOMPARE(form->OpMode, mode == "add" ? kAddNewMode : kUpdateMode);
        QCOMPARE(test::sqlValue("SELECT COUNT(*) FROM Ticket_Recv").toInt(), 1);
        QCOMPARE(storedRow(rno), before);
        // No batch number is drawn for a refused add; an update keeps the stored one.
        QCOMPARE(lineEdit(*form, "txtRecvNo")->text(), mode == "add" ? QString() : kRecv);
        QCOMPARE(apLogRows(), 0);
    }

    // Cancelling an add shows the stored batch as it is: no code moves the
    // focus on and no store-code check proposes other stores while the row
    // is put back; a modify then stores it unchanged and logs nothing.
    void cancelOfAddShowsTheStoredBatch_data()
    {
        QTest::addColumn<test::TestDb>("db");
        QTest::addColumn<QString>("stores");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("way");
        test::addDbColumn();
        // Group IDs of one, one other and three stores, over two first numbers.
        const QPair<QString, QString> batches[] = {{"1", "1120100001"}, {"3", "1120100001"}, {"123", "3320300001"}};
        for (const auto &db : test::testDatabases())
            for (const auto &[stores, first] : batches)
                for (const QString way : {"F4", "Alt+X", "click"})
                    QTest::newRow(qPrintable(db.name + ": stores " + stores + ", " + way))
                        << db << stores << first << way;
    }

    void cancelOfAddShowsTheStoredBatch()
    {
        QFETCH(test::TestDb, db);
        QFETCH(QString, stores);
        QFETCH(QString, first);
        QFETCH(QString, way);
        LogFilesKept logs;
        test::DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        // Ten tickets, from the first number to its first five digits followed by 00010.
        storeBatch(kRecv, first, first.left(5) + "00010", stores, "2020/12/11", "2021/06/30");
        auto form = test::openScreen();
        QVERIFY(test::showStored(*form));
        const QStringList stored = storedRow(lineEdit(*form, "txtRNo")->text());
        QCOMPARE(screenRow(*form), stored);

        QTest::mouseClick(pushButton(*form, "cmdAddnew"), Qt::LeftButton);
        QCOMPARE(focused(), lineEdit(*form, "txtTKCode1"));
        if (way == "F4")
            QTest::keyClick(focused(), Qt::Key_F4);
        else if (way == "Alt+X")
            QTest::keyClick(focused(), Qt::Key_X, Qt::AltModifier);
        else
            QTest::mouseClick(pushButton(*form, "cmdCancel"), Qt::LeftButton);
        // Retried because the click of Alt+X comes a moment after the key.
        QTRY_COMPARE(form->OpMode, kBrowseMode);
        QCOMPARE(screenRow(*form), stored);
        // No beep: nothing was refused while the stored row was put back.
        QCOMPARE(m_cat->ui.beeps, 0);

        QTest::mouseClick(pushButton(*form, "cmdUpdate"), Qt::LeftButton);
        // Confirms at once, without touching any field.
        QTest::keyClick(focused(), Qt::Key_F2);
        QCOMPARE(form->OpMode, kBrowseMode);
        QCOMPARE(storedRow(lineEdit(*form, "txtRNo")->text()), stored);
        QCOMPARE(apLogRows(), 0);
    }

    // Code and number fields take digits only, whatever modifier comes with
    // a key (Alt+B and Alt+Q, whose buttons add mode disables) and whatever
    // a paste brings; the same in the query dialog.
    void digitFieldsTakeDigitsOnly_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        // Add mode disables these buttons, so the key neither acts nor types its letter: the field
        // stays empty.
        for (const QString field : {"txtTKCode1", "txtTKCode4", "txtTKNoB", "txtGroupID"}) {
            QTest::newRow(qPrintable("screen " + field + ", Alt+B")) << "screen" << field << "Alt+B" << "";
            QTest::newRow(qPrintable("screen " + field + ", Alt+Q")) << "screen" << field << "Alt+Q" << "";
        }
        // The clipboard holds 1a2 b3; only its digits are kept, giving 123.
        QTest::newRow("screen txtTKNoB, Ctrl+V") << "screen" << "txtTKNoB" << "Ctrl+V" << "123";
        QTest::newRow("screen txtGroupID, Shift+Insert") << "screen" << "txtGroupID" << "Shift+Insert" << "123";
        for (const QString field : {"txtTKNoB", "txtTKCode1", "txtTKCode3"})
            QTest::newRow(qPrintable("query " + field + ", Alt+Q")) << "query" << field << "Alt+Q" << "";
        QTest::newRow("query txtTKNoE, Ctrl+V") << "query" << "txtTKNoE" << "Ctrl+V" << "123";
        QTest::newRow("query txtTKCode3, Shift+Insert") << "query" << "txtTKCode3" << "Shift+Insert" << "123";
    }

    void digitFieldsTakeDigitsOnly()
    {
        QFETCH(QString, window);
        QFETCH(QString, field);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        std::unique_ptr<fmRavelo> form;
        std::unique_ptr<fmQuery> query;
        QWidget *top = nullptr;
        if (window == "screen") {
            form = test::openScreen();
            QTest::mouseClick(pushButton(*form, "cmdAddnew"), Qt::LeftButton);
            top = form.get();
        } else {
            query = std::make_unique<fmQuery>();
            query->show();
            query->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(query.get()));
            top = query.get();
        }
        auto *e = top->findChild<QLineEdit *>(field);
        QVERIFY(e);
        e->setFocus(Qt::MouseFocusReason);
        QTRY_COMPARE(focused(), e);
        // Entering the stores proposes some; this is about what the key adds.
        e->clear();
        // Set before every input, though only the paste keys read it.
        QGuiApplication::clipboard()->setText("1a2 b3");
        if (input == "Alt+B")
            QTest::keyClick(e, Qt::Key_B, Qt::AltModifier);
        else if (input == "Alt+Q")
            QTest::keyClick(e, Qt::Key_Q, Qt::AltModifier);
        else if (input == "Ctrl+V")
            QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
        else
            QTest::keyClick(e, Qt::Key_Insert, Qt::ShiftModifier);
        QCOMPARE(e->text(), expected);
        // Alt+B and Alt+Q must not have left add mode either.
        if (form)
            QCOMPARE(form->OpMode, kAddNewMode);
    }

    // Under every display format a date shown, picked or typed in that
    // format is stored as its day. A format that drops part of a date
    // (YYYY/MM) takes typed dates in a full form, and writes the dates the
    // clerk left alone as stored.
    void datesRoundTripInEveryFormat_data()
    {
        QTest::addColumn<test::TestDb>("db");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("typedReceive"); // 2024/05/07 as the clerk types it
        QTest::addColumn<QString>("typedExpiry");  // 2031/05/07
        test::addDbColumn();
        // Each row gives the two dates as typed in that format; in the CC formats 113 is 2024 and
        // 120 is 2031.
        const struct
        {
            const char *format, *receive, *expiry;
        } formats[] = {
            {"YYYY/MM/DD", "2024/05/07", "2031/05/07"}, {"YY/MM/DD", "24/05/07", "31/05/07"},
            {"CC/MM/DD", "113/05/07", "120/05/07"},     {"CCMMDD", "1130507", "1200507"},
            {"YYMMDD", "240507", "310507"},             {"YYYY/MM", "2024/05/07", "2031/05/07"},
            {"DD.MM.YYYY", "07.05.2024", "07.05.2031"}, {"MM/DD/YY", "05/07/24", "05/07/31"},
        };
        // Eight formats times six operations for each test database.
        for (const auto &db : test::testDatabases())
            for (const auto &f : formats)
                for (const QString op : {"add", "add as shown", "update unchanged", "update changed", "void date", "query"})
                    QTest::newRow(qPrintable(db.name + ": " + f.format + ", " + op))
                        << db << QString(f.format) << op << QString(f.receive) << QString(f.expiry);
    }

    void datesRoundTripInEveryFormat()
    {
        QFETCH(test::TestDb, db);
        QFETCH(QString, format);
        QFETCH(QString, operation);
        QFETCH(QString, typedReceive);
        QFETCH(QString, typedExpiry);
        const QDate receive(2024, 5, 7);
        const QDate expiry(2031, 5, 7);
        LogFilesKept logs;
        test::DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        gCalendarFmt = format;
        auto form = test::openScreen();

        if (operation == "add") {
            typeNewBatchUpToTheLastNumber(*form);
            typeKeys("100");
            // Group ID, then two more Tabs, reaches the expiry.
            pressTab(3);
            QCOMPARE(focused(), lineEdit(*form, "txtExpiryDate"));
            typeKeys(typedExpiry);
            // Set before the calendar button is clicked, so the dialog picks the receive date.
            pickNextCalendarDay(receive);
            QTest::mouseClick(pushButton(*form, "cmdReceiveDate"), Qt::LeftButton);
            QCOMPARE(lineEdit(*form, "txtReceiveDate")->text(), DBDateDisp(receive));
            // The focus rules act in the active window only.
            form->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(form.get()));
            QTest::keyClick(focused(), Qt::Key_F2);
            QCOMPARE(noticesShown(), QStringList());
            QCOMPARE(form->OpMode, kBrowseMode);
            QCOMPARE(storedDay("ReceiveDate", "RNo = " + lineEdit(*form, "txtRNo")->text()), receive);
            QCOMPARE(storedDay("ExpiryDate", "RNo = " + lineEdit(*form, "txtRNo")->text()), expiry);
        } else if (operation == "add as shown") {
            // Today as add mode shows it, the expiry from a shortcut button.
            typeNewBatchUpToTheLastNumber(*form);
            typeKeys("100");
            pressTab();
            QTest::mouseClick(pushButton(*form, "cmdAddExpiryDate_2"), Qt::LeftButton);
            // The shortcut sets the expiry twelve months from today.
            QCOMPARE(lineEdit(*form, "txtExpiryDate")->text(), DBDateDisp(QDate::currentDate().addMonths(12)));
            QTest::keyClick(focused(), Qt::Key_F2);
            QCOMPARE(noticesShown(), QStringList());
            QCOMPARE(form->OpMode, kBrowseMode);
            QCOMPARE(storedDay("ReceiveDate", "RNo = " + lineEdit(*form, "txtRNo")->text()), QDate::currentDate());
            QCOMPARE(storedDay("ExpiryDate", "RNo = " + lineEdit(*form, "txtRNo")->text()),
                     QDate::currentDate().addMonths(12));
        } else if (operation == "update unchanged") {
            // The receive date is stored with a time of day; an update that leaves the date alone
            // must keep that time and log nothing.
            storeBatch(kRecv, "1120100001", "1120100100", "12", "2024/05/07 13:45:10", "2031/05/07");
            QVERIFY(test::showStored(*form));
            QTest::mouseClick(pushButton(*form, "cmdUpdate"), Qt::LeftButton);
            // Two Tabs from the receive date reach the remark.
            pressTab(2);
            selectAllAndType(lineEdit(*form, "txtRemark"), "changed");
            QTest::keyClick(focused(), Qt::Key_F2);
            QCOMPARE(noticesShown(), QStringList());
            QCOMPARE(form->OpMode, kBrowseMode);
            QCOMPARE(ReadDate(test::sqlValue("SELECT ReceiveDate FROM Ticket_Recv")),
                     QDateTime(receive, QTime(13, 45, 10)));
            QCOMPARE(storedDay("ExpiryDate", "RecvNo = '" + kRecv + "'"), expiry);
            QCOMPARE(apLogRows(), 0);
        } else if (operation == "update changed") {
            storeBatch(kRecv, "1120100001", "1120100100", "12", "2020/12/11", "");
            QVERIFY(test::showStored(*form));
            const QString shownBefore = lineEdit(*form, "txtReceiveDate")->text();
            QTest::mouseClick(pushButton(*form, "cmdUpdate"), Qt::LeftButton);
            selectAllAndType(lineEdit(*form, "txtReceiveDate"), typedReceive);
            pressTab(3);
            QCOMPARE(focused(), lineEdit(*form, "txtExpiryDate"));
            typeKeys(typedExpiry);
            QTest::keyClick(focused(), Qt::Key_F2);
            QCOMPARE(noticesShown(), QStringList());
            QCOMPARE(form->OpMode, kBrowseMode);
            QCOMPARE(storedDay("ReceiveDate", "RecvNo = '" + kRecv + "'"), receive);
            QCOMPARE(storedDay("ExpiryDate", "RecvNo = '" + kRecv + "'"), expiry);
            // Logged as the fields show them once left (a six-digit date gets its separators).
            QCOMPARE(apLogMessages(), "入庫日期:" + shownBefore + "->" + lineEdit(*form, "txtReceiveDate")->text()
                                          + "|有效期限:->" + lineEdit(*form, "txtExpiryDate")->text());
        } else if (operation == "void date") {
            storeBatch(kRecv, "1120100001", "1120100100", "12", "2020/12/11", "");
            QVERIFY(test::showStored(*form));
            // The void command is clicked from the list page and must switch to the void page.
            form->setCurrentPage(kPageList);
            QTest::mouseClick(pushButton(*form, "cmdVoidTK"), Qt::LeftButton);
            QCOMPARE(form->currentPage(), int(kPageVoid));
            lineEdit(*form, "textOPDate")->setFocus();
            selectAllAndType(lineEdit(*form, "textOPDate"), typedReceive);
            lineEdit(*form, "textTKNoB")->setFocus();
            QCOMPARE(focused(), lineEdit(*form, "textTKNoB"));
            // Ticket 7 of the shown batch is voided, stored as number 1120100007 with the typed
            // date.
            typeKeys("7");
            pressTab();
            QTest::mouseClick(pushButton(*form, "cmdExecVoid"), Qt::LeftButton);
            QCOMPARE(test::sqlValue("SELECT OPDate FROM Ticket_Log WHERE TKNo = '1120100007'").toString(),
                     QString("2024/05/07"));
        } else {
            // Received on the 7th, the 8th and the 6th; only the first lies in a from-to range of
            // 2024/05/07 to 2024/05/07.
            storeBatch(kRecv, "1120100001", "1120100100", "12", "2024/05/07", "");
            storeBatch("R201211-0002", "1120200001", "1120200100", "12", "2024/05/08", "");
            storeBatch("R201211-0003", "1120300001", "1120300100", "12", "2024/05/06", "");
            // From: picked in the calendar; to: typed as the format shows it.
            fmQuery::setTestHook([&](fmQuery &q) {
                q.activateWindow();
                if (!QTest::qWaitForWindowActive(&q))
                    return;
                pickNextCalendarDay(receive);
                QTest::mouseClick(q.cmdSelectDate[0], Qt::LeftButton);
                q.txtReceiveDateE->setFocus(Qt::MouseFocusReason);
                QTest::keyClicks(q.txtReceiveDateE, typedReceive);
                QTest::mouseClick(q.cmdOK, Qt::LeftButton);
                // If the dialog did not close on OK, rejecting it ends the hook so that the click
                // on the query command returns.
                if (q.isVisible())
                    q.reject();
            });
            QTest::mouseClick(pushButton(*form, "cmdQuery"), Qt::LeftButton);
            // Two rows: the header and the one batch of that day.
            QCOMPARE(flexGrid(*form, "fgList")->Rows(), 2);
            QCOMPARE(flexGrid(*form, "fgList")->TextMatrix(1, 1), kRecv);
        }
    }
};

RAVELO_TEST(TstConfirm)
#include "tst_confirm.moc"
