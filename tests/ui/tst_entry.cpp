// The entry fields of the stock-in screen: key filters, the codes moving on by
// themselves, completion and checks when a field is left, the date buttons,
// the whole-batch check and the record built from the fields. Offscreen, with
// real key events.
#include "app/ElaPanel.h"
#include "app/errors.h"
#include "app/fields.h"
#include "app/globals.h"
#include "db/Connection.h"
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
#include "ui/stockin/fmRavelo.h"

#include <QApplication>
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

// Opening text of the refusal on the status line when a ticket number falls in a stored batch.
// numberInAStoredBatch and rangeAroundAStoredBatch each append the batch's receipt number and its
// first-last ticket numbers in parentheses.
const QString kInStock = QStringLiteral("此券號在已入庫的票券記錄中");

} // namespace

// Qt Test class: each private slot is one test, and a slot ending in _data feeds rows to the slot
// of the same name. One CatalogueFixture serves the whole class, and its ui record is emptied
// before every test by init.
class TstEntry : public QObject
{
    Q_OBJECT

private:
    // Created in initTestCase and destroyed in cleanupTestCase. Its ui member counts beeps and
    // records shown messages. Tests also clear it just before the key under test, so earlier
    // typing does not count.
    std::unique_ptr<test::CatalogueFixture> m_cat;

    // Opens a fresh screen and clicks cmdAddnew so the entry fields take input. The caller owns
    // the form, which is destroyed when the test's unique_ptr goes out of scope.
    std::unique_ptr<fmRavelo> openInAddMode()
    {
        auto form = test::openScreen();
        QTest::mouseClick(pushButton(*form, "cmdAddnew"), Qt::LeftButton);
        return form;
    }

    // Looks a field up by object name. A name missing from the form stops the whole run through
    // qFatal rather than handing a null pointer to the test, so a misspelt name in a data row
    // cannot pass silently.
    QLineEdit *field(fmRavelo &form, const QString &name)
    {
        auto *e = form.findChild<QLineEdit *>(name);
        if (!e)
            qFatal("no field %s", qPrintable(name));
        return e;
    }

    // Writes the four code fields with setText, so no key filter runs and focus does not move. The
    // common codes "1","1","20","1" join to the prefix 11201; with a five-digit number such as
    // 00001 this gives 1120100001, the start of the batch stored by storeBatch.
    static void setCodes(fmRavelo &form, const QString &c1, const QString &c2, const QString &c3, const QString &c4)
    {
        lineEdit(form, "txtTKCode1")->setText(c1);
        lineEdit(form, "txtTKCode2")->setText(c2);
        lineEdit(form, "txtTKCode3")->setText(c3);
        lineEdit(form, "txtTKCode4")->setText(c4);
    }

    // setFocus on an offscreen window may not take effect at once, so QTRY_COMPARE keeps
    // processing events until the widget reports focus or the wait times out.
    static void focusOn(QWidget *w)
    {
        w->setFocus();
        QTRY_COMPARE(focused(), w);
    }

    // A stored batch 1120100001..1120100100.
    static void storeBatch()
    {
        // The count "100" matches the range: 1120100100 - 1120100001 + 1 = 100.
        QVERIFY_ERRLOG(test::addBatch("R201211-0001", "1120100001", "1120100100", "100"));
    }

private slots:
    void initTestCase()
    {
        m_cat = std::make_unique<test::CatalogueFixture>();
        QVERIFY(m_cat->ok());
        // dataMoveFillsTheRecord expects this user in rec.UserID, because the record takes the
        // user from this global and not from a field.
        gUserID = "CLERK7";
    }

    void cleanupTestCase()
    {
        // Drops any calendar hook that is still set, so no lambda from a test outlives it.
        frmFgDate::setTestHook({});
        m_cat.reset();
    }

    void init() { m_cat->ui.clear(); }

    // Each row types into one field and states what must remain. keyClicks sends '\b' as a
    // backspace, so "12\b3" leaves "13". Refused characters are dropped one by one while the
    // accepted ones stay in order.
    void keyFilters_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("store code refuses a letter") << "txtTKCode1" << "a" << "";
        QTest::newRow("year code refuses a blank") << "txtTKCode3" << " 2" << "2";
        QTest::newRow("first number digits only") << "txtTKNoB" << "1a2-3 4" << "1234";
        QTest::newRow("last number digits only") << "txtTKNoE" << "9x.9" << "99";
        QTest::newRow("backspace passes") << "txtTKNoB" << "12\b3" << "13";
        QTest::newRow("applicable stores digits only") << "txtGroupID" << "1,2" << "12";
        QTest::newRow("stock-in date takes any character") << "txtReceiveDate" << "2020-12/1a" << "2020-12/1a";
        QTest::newRow("expiry date takes any character") << "txtExpiryDate" << "abc 1" << "abc 1";
        QTest::newRow("remark takes everything") << "txtRemark" << "a-b 1,x" << "a-b 1,x";
    }

    void keyFilters()
    {
        QFETCH(QString, name);
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        // Clearing before taking focus makes the typed keys the field's whole content, so the
        // comparison needs no knowledge of default text.
        auto form = openInAddMode();
        QLineEdit *e = field(*form, name);
        e->clear();
        focusOn(e);
        QTest::keyClicks(e, typed);
        QCOMPARE(e->text(), expected);
    }

    // The activity code picks the count label and the caption. Activity 1 gets one label, while 2,
    // 3 and the unknown 9 share the other. The unknown code leaves the caption empty.
    void codesMoveOnByThemselves_data()
    {
        QTest::addColumn<QString>("activity");
        QTest::addColumn<QString>("countLabel");
        QTest::addColumn<QString>("caption");
        QTest::newRow("platinum") << "1" << "本數:" << "白金活動券";
        QTest::newRow("500") << "2" << "張數:" << "500元抵用券";
        QTest::newRow("100") << "3" << "張數:" << "100元抵用券";
        QTest::newRow("unknown") << "9" << "張數:" << "";
    }

    // One digit fills the store code and the activity code and moves focus on. The year needs two
    // digits and the batch code one, so focus reaches txtTKNoB after the fifth key. The joined
    // codes then read, for the 500 row, "1"+"2"+"20"+"1" = "12201".
    void codesMoveOnByThemselves()
    {
        QFETCH(QString, activity);
        QFETCH(QString, countLabel);
        QFETCH(QString, caption);
        auto form = openInAddMode();
        QCOMPARE(focused(), lineEdit(*form, "txtTKCode1"));
        typeKeys("1");
        QCOMPARE(focused(), lineEdit(*form, "txtTKCode2"));
        typeKeys(activity);
        QCOMPARE(focused(), lineEdit(*form, "txtTKCode3"));
        QCOMPARE(textLabel(*form, "lblTKCount")->text(), countLabel);
        QCOMPARE(textLabel(*form, "lblTKName")->text(), caption);
        typeKeys("2");
        QCOMPARE(focused(), lineEdit(*form, "txtTKCode3")); // the year has two digits
        typeKeys("0");
        QCOMPARE(focused(), lineEdit(*form, "txtTKCode4"));
        typeKeys("1");
        QCOMPARE(focused(), lineEdit(*form, "txtTKNoB"));
        QCOMPARE(lineEdit(*form, "txtTKCode1")->text() + lineEdit(*form, "txtTKCode2")->text()
                         + lineEdit(*form, "txtTKCode3")->text() + lineEdit(*form, "txtTKCode4")->text(),
                 "1" + activity + "201");
    }

    // The record display fills the codes while the list has the focus: the
    // labels follow, the focus stays where it is.
    void displayedCodesSetTheLabelsWithoutMovingTheFocus()
    {
        auto form = test::openScreen();
        // Browse mode puts the focus on something other than the code fields; that widget is
        // remembered to show the display path does not take the focus.
        form->SetBrowseMode();
        QWidget *before = focused();
        QVERIFY(before);
        // setText alone, without any key event, is enough to update the two labels.
        setCodes(*form, "1", "1", "20", "1");
        QCOMPARE(textLabel(*form, "lblTKCount")->text(), QString("本數:"));
        QCOMPARE(textLabel(*form, "lblTKName")->text(), QString("白金活動券"));
        QCOMPARE(focused(), before);
    }

    // Typing the store code replaces the applicable stores. Code 3 gives "3" even over "12", while
    // codes 1 and 2 give "12", both overwriting "3" and filling an empty field.
    void storeCodeProposesTheStores_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("stores");
        QTest::newRow("store 3") << "3" << "12" << "3";
        QTest::newRow("store 1 overwrites") << "1" << "3" << "12";
        QTest::newRow("store 2") << "2" << "" << "12";
    }

    void storeCodeProposesTheStores()
    {
        QFETCH(QString, code);
        QFETCH(QString, before);
        QFETCH(QString, stores);
        auto form = openInAddMode();
        lineEdit(*form, "txtGroupID")->setText(before);
        // The screen opens with the focus on txtTKCode1, so the single key lands there and moves
        // focus to txtTKCode2.
        typeKeys(code);
        QCOMPARE(focused(), lineEdit(*form, "txtTKCode2"));
        QCOMPARE(lineEdit(*form, "txtGroupID")->text(), stores);
    }

    // In update mode the store code is read-only: stepping through it must not
    // replace the stores the batch was stored with.
    void readOnlyStoreCodeKeepsTheStores()
    {
        auto form = test::openScreen();
        form->SetBrowseMode();
        setCodes(*form, "1", "1", "20", "1");
        // Set after the codes so the stores differ from what store code "1" would propose ("12"),
        // making any overwrite visible.
        lineEdit(*form, "txtGroupID")->setText("123");
        QTest::mouseClick(pushButton(*form, "cmdUpdate"), Qt::LeftButton);
        QVERIFY(lineEdit(*form, "txtTKCode1")->isReadOnly());
        lineEdit(*form, "txtReceiveDate")->setText("2020/12/11");
        // Focus is moved with setFocus and no key is typed, so only entering and leaving the
        // read-only field is exercised.
        focusOn(lineEdit(*form, "txtTKCode1"));
        focusOn(lineEdit(*form, "txtRemark"));
        QCOMPARE(lineEdit(*form, "txtGroupID")->text(), QString("123"));
    }

    // The blanks are put in with setText because the key filter of txtGroupID would drop them. The
    // trim happens when the field is left, and Tab goes on to txtRemark.
    void applicableStoresAreTrimmed()
    {
        auto form = openInAddMode();
        lineEdit(*form, "txtGroupID")->setText(" 12 ");
        focusOn(lineEdit(*form, "txtGroupID"));
        QTest::keyClick(lineEdit(*form, "txtGroupID"), Qt::Key_Tab);
        QCOMPARE(focused(), lineEdit(*form, "txtRemark"));
        QCOMPARE(lineEdit(*form, "txtGroupID")->text(), QString("12"));
    }

    // Accepted dates are rewritten on leaving: "20201211" becomes "2020/12/11" and "201211"
    // becomes "20/12/11". Seven digits, month 13, 30 February and an empty field are refused with
    // the message of their own field.
    void dateFields_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("result"); // "" = refused
        QTest::addColumn<QString>("message");
        const QString receive = "入庫日期格式錯誤", expiry = "有效期限格式錯誤";
        QTest::newRow("empty stock-in date") << "txtReceiveDate" << "" << "" << receive;
        QTest::newRow("eight digits") << "txtReceiveDate" << "20201211" << "2020/12/11" << "";
        QTest::newRow("six digits") << "txtReceiveDate" << "201211" << "20/12/11" << "";
        QTest::newRow("with separators, blanks trimmed") << "txtReceiveDate" << " 2020/12/11 " << "2020/12/11" << "";
        QTest::newRow("month 13") << "txtReceiveDate" << "20201311" << "" << receive;
        QTest::newRow("seven digits") << "txtReceiveDate" << "1130501" << "" << receive;
        QTest::newRow("expiry, no such day") << "txtExpiryDate" << "2021/02/30" << "" << expiry;
        QTest::newRow("expiry, entered and left empty") << "txtExpiryDate" << "" << "" << expiry;
        QTest::newRow("expiry, eight digits") << "txtExpiryDate" << "20210630" << "2021/06/30" << "";
    }

    // A refused date keeps the focus, shows the message both on the status line and in gMsg, beeps
    // twice and selects the whole text so the next key replaces it. An accepted date lets the
    // focus go, shows the rewritten text and does not beep.
    void dateFields()
    {
        QFETCH(QString, name);
        QFETCH(QString, typed);
        QFETCH(QString, result);
        QFETCH(QString, message);
        auto form = openInAddMode();
        QLineEdit *e = field(*form, name);
        focusOn(e);
        e->clear();
        QTest::keyClicks(e, typed);
        // Emptied after the typing so only the reaction to the Tab is counted.
        m_cat->ui.clear();
        QTest::keyClick(e, Qt::Key_Tab);
        if (result.isEmpty()) {
            QCOMPARE(focused(), e);
            QCOMPARE(statusPanel(*form)->caption(), message);
            QCOMPARE(gMsg, message);
            QCOMPARE(m_cat->ui.beeps, 2);
            QCOMPARE(e->selectedText(), e->text());
        } else {
            QVERIFY(focused() != e);
            QCOMPARE(e->text(), result);
            QCOMPARE(m_cat->ui.beeps, 0);
        }
    }

    // A refused field keeps its reason on the status line; entering a field
    // again empties it (the applicable stores leave it alone).
    void enteringAFieldEmptiesTheStatusLine()
    {
        auto form = openInAddMode();
        // An empty stock-in date is refused on leaving, which leaves the focus in the field and
        // the message on the status line.
        lineEdit(*form, "txtReceiveDate")->clear();
        focusOn(lineEdit(*form, "txtReceiveDate"));
        QTest::keyClick(lineEdit(*form, "txtReceiveDate"), Qt::Key_Tab);
        QCOMPARE(statusPanel(*form)->caption(), QString("入庫日期格式錯誤"));
        // The focus is still in the date field after the refusal, so these keys go there.
        QTest::keyClicks(lineEdit(*form, "txtReceiveDate"), "20201211");
        QTest::keyClick(lineEdit(*form, "txtReceiveDate"), Qt::Key_Tab);
        QCOMPARE(focused(), lineEdit(*form, "txtTKCode1"));
        QCOMPARE(statusPanel(*form)->caption(), QString());

        // A mouse click enters txtTKNoE directly, skipping the code fields.
        QTest::mouseClick(lineEdit(*form, "txtTKNoE"), Qt::LeftButton);
        QCOMPARE(focused(), lineEdit(*form, "txtTKNoE"));
        // Set after entering txtTKNoE so only the move into txtGroupID could empty it; the empty
        // last number is let go without a message.
        statusPanel(*form)->setCaption("kept");
        QTest::keyClick(lineEdit(*form, "txtTKNoE"), Qt::Key_Tab);
        QCOMPARE(focused(), lineEdit(*form, "txtGroupID"));
        QCOMPARE(statusPanel(*form)->caption(), QString("kept"));
        QTest::keyClick(lineEdit(*form, "txtGroupID"), Qt::Key_Tab);
        QCOMPARE(focused(), lineEdit(*form, "txtRemark"));
        QCOMPARE(statusPanel(*form)->caption(), QString());
    }

    // Numbers are padded to five digits on leaving, and the count is last - first + 1, e.g. 100 -
    // 12 + 1 = 89. A first or last number of zero is emptied. A last below the first is kept but
    // gets no count. Six digits stay as typed, giving 123460 - 123456 + 1 = 5.
    void sequenceNumbers_data()
    {
        QTest::addColumn<test::TestDb>("db");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("shownFirst");
        QTest::addColumn<QString>("shownLast");
        QTest::addColumn<QString>("count");
        test::addDbColumn();
        for (const auto &db : test::testDatabases()) {
            // Prefixes each row name with the database name so rows stay distinct across
            // databases. newRow returns a reference, which is handed out as a pointer and
            // dereferenced at each row.
            auto row = [&db](const char *name) { return &QTest::newRow(qPrintable(db.name + ": " + name)); };
            *row("12 to 100") << db << "12" << "100" << "00012" << "00100" << "89";
            *row("one ticket") << db << "7" << "00007" << "00007" << "00007" << "1";
            *row("first 0") << db << "0" << "" << "" << "" << "";
            *row("first 00000") << db << "00000" << "5" << "" << "00005" << "";
            *row("last 0") << db << "3" << "0" << "00003" << "" << "";
            *row("last below first") << db << "50" << "10" << "00050" << "00010" << "";
            *row("six digits stay") << db << "123456" << "123460" << "123456" << "123460" << "5";
        }
    }

    void sequenceNumbers()
    {
        QFETCH(test::TestDb, db);
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(QString, shownFirst);
        QFETCH(QString, shownLast);
        QFETCH(QString, count);
        LogFilesKept logs;
        // Each row runs against its own database. QVERIFY2 prints the fixture's error if it could
        // not be set up.
        test::DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        auto form = openInAddMode();
        setCodes(*form, "1", "1", "20", "1");
        focusOn(lineEdit(*form, "txtTKNoB"));
        QTest::keyClicks(lineEdit(*form, "txtTKNoB"), first);
        QTest::keyClick(lineEdit(*form, "txtTKNoB"), Qt::Key_Tab);
        QCOMPARE(focused(), lineEdit(*form, "txtTKNoE"));
        QCOMPARE(lineEdit(*form, "txtTKNoB")->text(), shownFirst);
        QTest::keyClicks(lineEdit(*form, "txtTKNoE"), last);
        QTest::keyClick(lineEdit(*form, "txtTKNoE"), Qt::Key_Tab);
        QCOMPARE(focused(), lineEdit(*form, "txtGroupID"));
        QCOMPARE(lineEdit(*form, "txtTKNoE")->text(), shownLast);
        QCOMPARE(lineEdit(*form, "txtTKCount")->text(), count);
        // No message box in any row, including the refused last number below the first.
        QVERIFY(m_cat->ui.shown.isEmpty());
    }

    // A sequence number given by the program that is no number is emptied.
    void sequenceNumberThatIsNoNumberIsEmptied()
    {
        auto form = openInAddMode();
        // A number is set first so the emptying shows as a replacement of existing text and not as
        // a field that stayed empty.
        lineEdit(*form, "txtTKNoB")->setText("12");
        lineEdit(*form, "txtTKNoB")->setText("1-2");
        QCOMPARE(lineEdit(*form, "txtTKNoB")->text(), QString());
        lineEdit(*form, "txtTKNoE")->setText("  ");
        QCOMPARE(lineEdit(*form, "txtTKNoE")->text(), QString());
        // Padded text set by the program is kept as given.
        lineEdit(*form, "txtTKNoE")->setText("00100");
        QCOMPARE(lineEdit(*form, "txtTKNoE")->text(), QString("00100"));
    }

    // The stored batch holds numbers 1 to 100, both ends included, so first numbers 1 and 100 are
    // refused and 101 is free. A last number of 60 is refused and 200 is free.
    void numberInAStoredBatch_data()
    {
        QTest::addColumn<test::TestDb>("db");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("refused");
        test::addDbColumn();
        for (const auto &db : test::testDatabases()) {
            auto row = [&db](const char *name) { return &QTest::newRow(qPrintable(db.name + ": " + name)); };
            *row("first inside") << db << "txtTKNoB" << "50" << true;
            *row("first at the start") << db << "txtTKNoB" << "1" << true;
            *row("first at the end") << db << "txtTKNoB" << "100" << true;
            *row("first after") << db << "txtTKNoB" << "101" << false;
            *row("last inside") << db << "txtTKNoE" << "60" << true;
            *row("last after") << db << "txtTKNoE" << "200" << false;
        }
    }

    void numberInAStoredBatch()
    {
        QFETCH(test::TestDb, db);
        QFETCH(QString, name);
        QFETCH(QString, typed);
        QFETCH(bool, refused);
        LogFilesKept logs;
        test::DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        storeBatch();
        auto form = openInAddMode();
        setCodes(*form, "1", "1", "20", "1");
        QLineEdit *e = field(*form, name);
        focusOn(e);
        QTest::keyClicks(e, typed);
        // Emptied after the typing so only the Tab's beeps are counted.
        m_cat->ui.clear();
        QTest::keyClick(e, Qt::Key_Tab);
        if (refused) {
            QCOMPARE(focused(), e);
            // The refusal names the batch that holds the tickets, and the
            // clerk can read all of it.
            QCOMPARE(statusPanel(*form)->caption(), kInStock + "(入庫單號:R201211-0001 1120100001-1120100100)");
            // statusLineCut returns the part of the caption that does not fit; empty means the
            // clerk sees the whole text.
            const QString cut = test::statusLineCut(*statusPanel(*form));
            QVERIFY2(cut.isEmpty(), qPrintable(cut));
            // The long message makes the status line taller but must not change the window's size.
            QCOMPARE(form->size(), QSize(836, 558));
            // A click where the whole text stands empties the status line,
            // which is one line high again.
            const QRect area = statusPanel(*form)->captionArea();
            // While the long text is shown, its caption area is taller than the panel itself.
            QVERIFY(area.height() > statusPanel(*form)->height());
            QTest::mouseClick(form->childAt(area.center()), Qt::LeftButton);
            QCOMPARE(statusPanel(*form)->caption(), QString());
            QVERIFY(statusPanel(*form)->captionArea().height() < statusPanel(*form)->height());
            // The widget now at the old top-left corner of the caption area must not be an elaMsg
            // widget.
            const QWidget *above = form->childAt(area.topLeft());
            QVERIFY(!above || !above->objectName().startsWith("elaMsg"));
            QCOMPARE(m_cat->ui.beeps, 2);
            QCOMPARE(e->selectedText(), e->text());
        } else {
            QVERIFY(focused() != e);
            QCOMPARE(m_cat->ui.beeps, 0);
        }
        // Accepted or refused, the number is padded to five digits, e.g. "50" becomes "00050".
        QCOMPARE(e->text(), typed.rightJustified(5, '0'));
    }

    // A range around a stored batch is refused when its second end is left,
    // though neither end lies inside the batch.
    void rangeAroundAStoredBatch_data()
    {
        QTest::addColumn<test::TestDb>("db");
        QTest::addColumn<QString>("firstField"); // the field typed first
        // The number typed into txtTKNoE; the first number is always 1.
        QTest::addColumn<QString>("last");
        QTest::addColumn<bool>("refused");
        test::addDbColumn();
        for (const auto &db : test::testDatabases()) {
            auto row = [&db](const char *name) { return &QTest::newRow(qPrintable(db.name + ": " + name)); };
            *row("around, last left last") << db << "txtTKNoB" << "100" << true;
            *row("around, first left last") << db << "txtTKNoE" << "100" << true;
            *row("beside") << db << "txtTKNoB" << "49" << false;
        }
    }

    void rangeAroundAStoredBatch()
    {
        QFETCH(test::TestDb, db);
        QFETCH(QString, firstField);
        QFETCH(QString, last);
        QFETCH(bool, refused);
        LogFilesKept logs;
        test::DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        // Numbers 1120100050 to 1120100060, which is 60 - 50 + 1 = 11 tickets.
        QVERIFY_ERRLOG(test::addBatch("R201211-0001", "1120100050", "1120100060", "11"));
        auto form = openInAddMode();
        setCodes(*form, "1", "1", "20", "1");
        QLineEdit *one = field(*form, firstField);
        // The end typed second, whose leaving sees both numbers and runs the range check.
        QLineEdit *other =
                one == lineEdit(*form, "txtTKNoB") ? lineEdit(*form, "txtTKNoE") : lineEdit(*form, "txtTKNoB");
        focusOn(one);
        QTest::keyClicks(one, one == lineEdit(*form, "txtTKNoB") ? "1" : last);
        QTest::keyClick(one, Qt::Key_Tab);
        focusOn(other);
        QTest::keyClicks(other, other == lineEdit(*form, "txtTKNoB") ? "1" : last);
        m_cat->ui.clear();
        QTest::keyClick(other, Qt::Key_Tab);
        // A refusal keeps the focus in the second field, and the count stays empty. Otherwise the
        // count is last - 1 + 1, e.g. 49.
        QCOMPARE(focused() == other, refused);
        QCOMPARE(statusPanel(*form)->caption(),
                 refused ? kInStock + "(入庫單號:R201211-0001 1120100050-1120100060)" : QString());
        QCOMPARE(lineEdit(*form, "txtTKCount")->text(), refused ? QString() : last);
    }

    // The stores of another code are not in the way.
    void numberOfAnotherBatchCodeIsFree_data() { test::addDbRows(); }

    void numberOfAnotherBatchCodeIsFree()
    {
        QFETCH(test::TestDb, db);
        LogFilesKept logs;
        test::DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        storeBatch();
        auto form = openInAddMode();
        // Batch code "2" makes the prefix 11202, while the stored batch uses 11201, so number 50
        // does not fall in it.
        setCodes(*form, "1", "1", "20", "2");
        focusOn(lineEdit(*form, "txtTKNoB"));
        QTest::keyClicks(lineEdit(*form, "txtTKNoB"), "50");
        QTest::keyClick(lineEdit(*form, "txtTKNoB"), Qt::Key_Tab);
        QCOMPARE(focused(), lineEdit(*form, "txtTKNoE"));
    }

    // A check that cannot run is reported, and the field is let go without a count.
    void failingCheckLetsTheFieldGo_data() { test::addDbRows(); }

    void failingCheckLetsTheFieldGo()
    {
        QFETCH(test::TestDb, db);
        LogFilesKept logs;
        test::DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        // Without the table the batch query fails, and so does the check on leaving the number.
        QVERIFY_SQL(gCn->Execute("DROP TABLE Ticket_Recv"));
        auto form = openInAddMode();
        setCodes(*form, "1", "1", "20", "1");
        // The last number is there beforehand, so a successful check would fill in a count.
        lineEdit(*form, "txtTKNoE")->setText("00100");
        focusOn(lineEdit(*form, "txtTKNoB"));
        QTest::keyClicks(lineEdit(*form, "txtTKNoB"), "5");
        QTest::keyClick(lineEdit(*form, "txtTKNoB"), Qt::Key_Tab);
        QCOMPARE(focused(), lineEdit(*form, "txtTKNoE"));
        QCOMPARE(lineEdit(*form, "txtTKCount")->text(), QString());
        // Exactly one message reports the failure, and the error log names the handler for leaving
        // txtTKNoB.
        QCOMPARE(m_cat->ui.shown.size(), 1);
        QVERIFY(fx.errLog().contains("fmRavelo_txtTKNoB_Validate"));
    }

    // The base record is complete, and each row changes one field. A blank stock-in date is not
    // empty for this check. Lengths count the joined codes plus the number. A one-digit year gives
    // 1+1+1+1+5 = 9 characters, which the first-number message reports. A six-digit first number
    // gives 11 characters. "00000" lies below "00001", while "00001" to "00001" is one ticket and
    // passes.
    void dataCheck_data()
    {
        QTest::addColumn<QString>("name"); // field set to value; "" = none
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message"); // "" = passes
        QTest::newRow("complete") << "" << "" << "";
        QTest::newRow("no stock-in date") << "txtReceiveDate" << "" << "入庫日期不可以是空的";
        QTest::newRow("a blank is no empty date") << "txtReceiveDate" << " " << "";
        QTest::newRow("no store code") << "txtTKCode1" << "" << "票券店別碼不可以是空的";
        QTest::newRow("no activity") << "txtTKCode2" << "" << "票券活動碼不可以是空的";
        QTest::newRow("no year") << "txtTKCode3" << "" << "票券年度碼不可以是空的";
        QTest::newRow("no batch code") << "txtTKCode4" << "" << "票券批號碼不可以是空的";
        QTest::newRow("no first number") << "txtTKNoB" << "" << "票券起號不可以是空的";
        QTest::newRow("no last number") << "txtTKNoE" << "" << "票券迄號不可以是空的";
        QTest::newRow("first of six digits") << "txtTKNoB" << "123456" << "票券起號必須為10碼";
        QTest::newRow("year of one digit") << "txtTKCode3" << "2" << "票券起號必須為10碼";
        QTest::newRow("last of four digits") << "txtTKNoE" << "1234" << "票券迄號必須為10碼";
        QTest::newRow("last below first") << "txtTKNoE" << "00000" << "票券起號不可大於票券迄號";
        QTest::newRow("one ticket") << "txtTKNoE" << "00001" << "";
    }

    void dataCheck()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(QString, message);
        auto form = openInAddMode();
        lineEdit(*form, "txtReceiveDate")->setText("2020/12/11");
        setCodes(*form, "1", "1", "20", "1");
        lineEdit(*form, "txtTKNoB")->setText("00001");
        lineEdit(*form, "txtTKNoE")->setText("00100");
        if (!name.isEmpty())
            field(*form, name)->setText(value);
        // Set beforehand to show DataCheck empties the status line whether it passes or fails.
        statusPanel(*form)->setCaption("before");
        m_cat->ui.clear();
        gMsg.clear();

        // DataCheck returns true only when no message applies. A failing check shows exactly one
        // message box with these arguments and also leaves the message in gMsg.
        QCOMPARE(form->DataCheck(), message.isEmpty());
        QCOMPARE(statusPanel(*form)->caption(), QString());
        if (message.isEmpty()) {
            QVERIFY(m_cat->ui.shown.isEmpty());
            return;
        }
        QCOMPARE(m_cat->ui.shown.size(), 1);
        const auto &shown = m_cat->ui.shown.first();
        QVERIFY(shown.isShowMsg);
        QCOMPARE(shown.args.msg, message);
        QCOMPARE(shown.args.title, QString("訊息視窗"));
        QCOMPARE(shown.args.ret, QString("N"));
        QVERIFY(!shown.args.rst);
        QCOMPARE(shown.args.okTitle, QString("確定"));
        QCOMPARE(shown.args.cancelTitle, QString("取消"));
        QVERIFY(!shown.args.shortSize);
        QCOMPARE(gMsg, message);
    }

    void getTKNoJoinsTheFields()
    {
        auto form = openInAddMode();
        setCodes(*form, "3", "2", "21", "4");
        lineEdit(*form, "txtTKNoB")->setText("00001");
        lineEdit(*form, "txtTKNoE")->setText("123");
        // Filled beforehand to show GetTKNo replaces both strings rather than appending to them.
        QString first = "x", last = "y";
        form->GetTKNo(first, last);
        QCOMPARE(first, QString("3221400001"));
        // The codes join to "32214". setText did not pad "123", so the last number is 32214 + 123,
        // eight characters.
        QCOMPARE(last, QString("32214123"));
    }

    void dataMoveFillsTheRecord()
    {
        auto form = openInAddMode();
        lineEdit(*form, "txtReceiveDate")->setText("2020/12/11");
        setCodes(*form, "2", "3", "20", "1");
        lineEdit(*form, "txtTKNoB")->setText("00001");
        lineEdit(*form, "txtTKNoE")->setText("00050");
        lineEdit(*form, "txtTKCount")->setText("50");
        lineEdit(*form, "txtGroupID")->setText("12");
        lineEdit(*form, "txtRecvNo")->setText("R201211-0003");
        lineEdit(*form, "txtIssueTKNo")->setText("2320100010");
        lineEdit(*form, "txtExpiryDate")->setText("2021/06/30");
        lineEdit(*form, "txtUpdUserID")->setText("BOSS");
        // The apostrophe must reach the record unchanged.
        lineEdit(*form, "txtRemark")->setText("O'Neil");
        lineEdit(*form, "txtFileDate")->setText("2020/12/11 10:00:00");
        lineEdit(*form, "txtUPDDate")->setText("2020/12/12 11:00:00");

        TicketRecvRec rec;
        form->DataMove(rec);
        // An empty txtRNo gives "0"; the second DataMove shows a set value is taken as it stands.
        QCOMPARE(rec.RNo, QString("0"));
        QCOMPARE(rec.RecvNo, QString("R201211-0003"));
        QCOMPARE(rec.GroupID, QString("12"));
        // TKType comes from the codes and not from any field of its own.
        QCOMPARE(rec.TKType, QString("TSD1"));
        QCOMPARE(rec.TKNoB, QString("2320100001"));
        QCOMPARE(rec.TKNoE, QString("2320100050"));
        QCOMPARE(rec.IssueTKNo, QString("2320100010"));
        QCOMPARE(rec.TKCount, QString("50"));
        QCOMPARE(rec.ExpiryDate, QString("2021/06/30"));
        QCOMPARE(rec.ReceiveDate, QString("2020/12/11"));
        // Taken from gUserID, set in initTestCase.
        QCOMPARE(rec.UserID, QString("CLERK7"));
        QCOMPARE(rec.UpdUserID, QString("BOSS"));
        QCOMPARE(rec.Remark, QString("O'Neil"));
        QCOMPARE(rec.FileDate, QString("2020/12/11 10:00:00"));
        QCOMPARE(rec.UpdDate, QString("2020/12/12 11:00:00"));

        lineEdit(*form, "txtRNo")->setText("17");
        lineEdit(*form, "txtTKCount")->clear();
        form->DataMove(rec);
        QCOMPARE(rec.RNo, QString("17"));
        // An emptied count is stored as "0".
        QCOMPARE(rec.TKCount, QString("0"));
    }

    // Index 0 adds three months, 1 half a year and 2 a year. Index 3 gives the 15th of the next
    // month and 4 its last day. Missing days fall back to the month's end, e.g. 31 January plus
    // three months is 30 April, and 29 February 2020 plus a year is 28 February 2021. The December
    // rows cross into the next year.
    void expiryShortcutDates_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<int>("index");
        QTest::addColumn<QDate>("expected");
        const QDate jan31(2021, 1, 31);
        QTest::newRow("3 months from 31 January") << jan31 << 0 << QDate(2021, 4, 30);
        QTest::newRow("half a year from 31 January") << jan31 << 1 << QDate(2021, 7, 31);
        QTest::newRow("a year from 31 January") << jan31 << 2 << QDate(2022, 1, 31);
        QTest::newRow("middle of next month from 31 January") << jan31 << 3 << QDate(2021, 2, 15);
        QTest::newRow("end of next month from 31 January") << jan31 << 4 << QDate(2021, 2, 28);
        QTest::newRow("half a year from 31 August") << QDate(2020, 8, 31) << 1 << QDate(2021, 2, 28);
        QTest::newRow("a year from 29 February") << QDate(2020, 2, 29) << 2 << QDate(2021, 2, 28);
        QTest::newRow("end of next month in a leap year") << QDate(2024, 1, 10) << 4 << QDate(2024, 2, 29);
        QTest::newRow("middle of next month over the year") << QDate(2020, 12, 20) << 3 << QDate(2021, 1, 15);
        QTest::newRow("end of next month over the year") << QDate(2020, 12, 1) << 4 << QDate(2021, 1, 31);
    }

    void expiryShortcutDates()
    {
        QFETCH(QDate, today);
        QFETCH(int, index);
        QFETCH(QDate, expected);
        // Checked as a plain function with a fixed today, without a form.
        QCOMPARE(ExpiryShortcutDate(index, today), expected);
    }

    void expiryShortcutButtons_data()
    {
        QTest::addColumn<int>("index");
        // The five buttons are named cmdAddExpiryDate_0 to _4, matching the index of
        // ExpiryShortcutDate.
        for (int i = 0; i < 5; ++i)
            QTest::newRow(qPrintable(QString("cmdAddExpiryDate_%1").arg(i))) << i;
    }

    void expiryShortcutButtons()
    {
        QFETCH(int, index);
        auto form = openInAddMode();
        statusPanel(*form)->setCaption("before");
        QTest::mouseClick(pushButton(*form, QStringLiteral("cmdAddExpiryDate_%1").arg(index)), Qt::LeftButton);
        // The expected text is today's shortcut date in display form, and clicking also empties
        // the status line.
        QCOMPARE(lineEdit(*form, "txtExpiryDate")->text(), DBDateDisp(ExpiryShortcutDate(index, QDate::currentDate())));
        QCOMPARE(statusPanel(*form)->caption(), QString());
    }

    // An expiry date once stored is read-only in update mode: the calendar
    // and the shortcuts leave it.
    void readOnlyDatesIgnoreTheButtons()
    {
        auto form = test::openScreen();
        form->SetBrowseMode();
        lineEdit(*form, "txtExpiryDate")->setText("2021/06/30");
        lineEdit(*form, "txtReceiveDate")->setText("2020/12/11");
        QTest::mouseClick(pushButton(*form, "cmdUpdate"), Qt::LeftButton);
        QVERIFY(lineEdit(*form, "txtExpiryDate")->isReadOnly());
        // Counts calendar dialogs. The hook rejects any that open, so a shown calendar cannot
        // block the test.
        int calendarShown = 0;
        frmFgDate::setTestHook([&calendarShown](frmFgDate &d) {
            ++calendarShown;
            d.reject();
        });
        for (int i = 0; i < 5; ++i)
            QTest::mouseClick(pushButton(*form, QStringLiteral("cmdAddExpiryDate_%1").arg(i)), Qt::LeftButton);
        QTest::mouseClick(pushButton(*form, "cmdExpiryDate"), Qt::LeftButton);
        // Cleared before the checks so the hook, which refers to a local, does not stay set.
        frmFgDate::setTestHook({});
        QCOMPARE(lineEdit(*form, "txtExpiryDate")->text(), QString("2021/06/30"));
        QCOMPARE(calendarShown, 0);

        // Back in browse mode, the stock-in calendar button opens nothing either.
        form->SetBrowseMode();
        QTest::mouseClick(pushButton(*form, "cmdReceiveDate"), Qt::LeftButton);
        QCOMPARE(calendarShown, 0);
        QCOMPARE(lineEdit(*form, "txtReceiveDate")->text(), QString("2020/12/11"));
    }

    void calendarButtonsFillTheirField_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("name");
        QTest::newRow("stock-in date") << "cmdReceiveDate" << "txtReceiveDate";
        QTest::newRow("expiry date") << "cmdExpiryDate" << "txtExpiryDate";
    }

    // First the calendar is cancelled and the field keeps its text. Then Return on fgCal picks the
    // calendar's date, which must fill the field exactly as DATEPICKED reports it.
    void calendarButtonsFillTheirField()
    {
        QFETCH(QString, button);
        QFETCH(QString, name);
        auto form = openInAddMode();
        QLineEdit *e = field(*form, name);
        e->setText("typed");
        frmFgDate::setTestHook([](frmFgDate &d) { d.reject(); });
        QTest::mouseClick(form->findChild<QPushButton *>(button), Qt::LeftButton);
        QCOMPARE(e->text(), QString("typed")); // no pick, no change

        frmFgDate::setTestHook([](frmFgDate &d) { QTest::keyClick(d.fgCal, Qt::Key_Return); });
        QTest::mouseClick(form->findChild<QPushButton *>(button), Qt::LeftButton);
        // Cleared right after the click so later dialogs open normally.
        frmFgDate::setTestHook({});
        QVERIFY(!frmFgDate::DATEPICKED().isEmpty());
        QCOMPARE(e->text(), frmFgDate::DATEPICKED());
    }
};

RAVELO_TEST(TstEntry)
#include "tst_entry.moc"
