// The stock-in list: the query fills it with type names and counts, the
// record page follows its current row, the navigation buttons and keys move
// it, the list follows an add, an update and a delete, and the void page is
// reachable only through the void command.
#include "app/ElaPanel.h"
#include "app/globals.h"
#include "db/Connection.h"
#include "tests/common/TestDb.h"
#include "tests/common/TestRegistry.h"
#include "tests/ui/CatalogueFixture.h"
#include "tests/ui/ListFixture.h"
#include "tests/ui/ScreenControls.h"
#include "ui/grid/FlexGrid.h"
#include "ui/stockin/fmRavelo.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

using namespace ravelo;
using namespace ravelo::test::controls;

// All cases share one catalogue fixture for the whole run, while each case opens its own screen,
// so moves made in one case never carry into the next.
class TstList : public QObject
{
    Q_OBJECT

private:
    // Created once in initTestCase and dropped in cleanupTestCase. Its ui is cleared before each
    // case, and its text() turns a catalogue id such as RecBOF into the status text the form
    // shows.
    std::unique_ptr<test::CatalogueFixture> m_cat;

private slots:
    void initTestCase()
    {
        m_cat = std::make_unique<test::CatalogueFixture>();
        QVERIFY(m_cat->ok());
        // gUserID is global, so setting it once here covers every screen that the cases open.
        gUserID = "CLERK7";
    }

    void cleanupTestCase() { m_cat.reset(); }

    // Clearing the ui keeps messages shown by one case from being seen by the next.
    void init() { m_cat->ui.clear(); }

    // addDbRows adds one data row per test database, so the case below runs once for each, with
    // its database fetched by QFETCH.
    void queryListsTheBatchesWithNamesAndCounts_data() { test::addDbRows(); }
    void queryListsTheBatchesWithNamesAndCounts()
    {
        QFETCH(test::TestDb, db);
        test::ListedScreen screen(db);
        // The failure message joins the fixture's error with the error log, so a failed setup
        // shows its cause.
        QVERIFY2(screen.ok(), qPrintable(screen.fx.error() + test::readErrLog()));
        fmRavelo *form = screen.form.get();

        FlexGrid *list = flexGrid(*form, "fgList");
        // Rows counts the header, so 4 is the header plus three batches.
        QCOMPARE(list->Rows(), 4);
        const QStringList recvNos = {"R240501-0001", "R240501-0002", "R240501-0003"};
        // The names are read through GetTKName, so they follow the catalogue rather than fixed
        // text.
        const QStringList names = {GetTKName("TS0"), GetTKName("TSD2"), GetTKName("TSD1")};
        // Columns 8, 9 and 10 hold the issued, sold and voided counts: the first batch has 10
        // issued and 1 sold, and the second has 2 voided.
        const QStringList issued = {"10", "0", "0"}, sold = {"1", "0", "0"}, voided = {"0", "2", "0"};
        for (int i = 1; i <= 3; ++i) {
            QCOMPARE(list->TextMatrix(i, 1), recvNos[i - 1]);
            QCOMPARE(list->TextMatrix(i, 3), names[i - 1]);
            QCOMPARE(list->TextMatrix(i, 8), issued[i - 1]);
            QCOMPARE(list->TextMatrix(i, 9), sold[i - 1]);
            QCOMPARE(list->TextMatrix(i, 10), voided[i - 1]);
        }
        QCOMPARE(list->TextMatrix(2, 13), QString("remark 2"));

        // The first batch is the current record, in browse mode on the list page.
        QCOMPARE(form->OpMode, kBrowseMode);
        QCOMPARE(list->Row(), 1);
        QCOMPARE(form->currentPage(), int(kPageList));
        // Next is enabled because rows follow the current one.
        QVERIFY(pushButton(*form, "cmdNext")->isEnabled());
        QCOMPARE(lineEdit(*form, "txtRecvNo")->text(), QString("R240501-0001"));
        QCOMPARE(lineEdit(*form, "txtTKCode1")->text(), QString("1"));
        QCOMPARE(lineEdit(*form, "txtTKCode2")->text(), QString("1"));
        QCOMPARE(lineEdit(*form, "txtTKCode3")->text(), QString("20"));
        QCOMPARE(lineEdit(*form, "txtTKCode4")->text(), QString("1"));
        // The record page shows the first batch's range, 00001 to 00050, with a count of 50.
        QCOMPARE(lineEdit(*form, "txtTKNoB")->text(), QString("00001"));
        QCOMPARE(lineEdit(*form, "txtTKNoE")->text(), QString("00050"));
        QCOMPARE(lineEdit(*form, "txtTKCount")->text(), QString("50"));
        QCOMPARE(lineEdit(*form, "txtIssueCount")->text(), QString("10"));
        QCOMPARE(lineEdit(*form, "txtSaleCount")->text(), QString("1"));
        QCOMPARE(lineEdit(*form, "txtVoidCount")->text(), QString("0"));
        QCOMPARE(textLabel(*form, "lblTKName")->text(), QString("白金活動券"));
        QCOMPARE(textLabel(*form, "lblTKCount")->text(), QString("本數:"));
        // The date fields hold the same value in their Tag and their text, while the group field's
        // Tag holds 1.
        QCOMPARE(fmRavelo::Tag(lineEdit(*form, "txtExpiryDate")), lineEdit(*form, "txtExpiryDate")->text());
        QCOMPARE(fmRavelo::Tag(lineEdit(*form, "txtReceiveDate")), lineEdit(*form, "txtReceiveDate")->text());
        QCOMPARE(fmRavelo::Tag(lineEdit(*form, "txtGroupID")), QString("1"));
        // The status caption reads record 1 of 3.
        QCOMPARE(statusPanel(*form)->caption(), QString("第1/3筆資料"));
    }

    void cancelledQueryChangesNothing_data() { test::addDbRows(); }
    void cancelledQueryChangesNothing()
    {
        QFETCH(test::TestDb, db);
        test::ListedScreen screen(db);
        QVERIFY2(screen.ok(), qPrintable(screen.fx.error() + test::readErrLog()));
        fmRavelo *form = screen.form.get();
        // Moves to row 2 first, so that the cancelled query can be seen to keep that row.
        QTest::mouseClick(pushButton(*form, "cmdNext"), Qt::LeftButton);
        test::runQuery(*form, true);
        // After the cancel the grid still has its three batches, row 2 is still current and shown,
        // and the query command is available again.
        QCOMPARE(flexGrid(*form, "fgList")->Rows(), 4);
        QCOMPARE(flexGrid(*form, "fgList")->Row(), 2);
        QCOMPARE(form->OpMode, kBrowseMode);
        QCOMPARE(lineEdit(*form, "txtRecvNo")->text(), QString("R240501-0002"));
        QVERIFY(pushButton(*form, "cmdQuery")->isEnabled());
    }

    // Start row, the button or key, the row after it and the status text
    // (a catalogue id, or the record text).
    void navigation_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("status");
        // The "at first" and "at last" rows keep the row and expect the RecBOF or RecEOF catalogue
        // text instead of a record count.
        QTest::newRow("first") << 3 << "cmdFirst" << 1 << "第1/3筆資料";
        QTest::newRow("first at first") << 1 << "cmdFirst" << 1 << "RecBOF";
        QTest::newRow("previous") << 2 << "cmdPrevious" << 1 << "第1/3筆資料";
        QTest::newRow("previous at first") << 1 << "cmdPrevious" << 1 << "RecBOF";
        QTest::newRow("next") << 1 << "cmdNext" << 2 << "第2/3筆資料";
        QTest::newRow("next at last") << 3 << "cmdNext" << 3 << "RecEOF";
        QTest::newRow("last") << 1 << "cmdLast" << 3 << "第3/3筆資料";
        QTest::newRow("last at last") << 3 << "cmdLast" << 3 << "RecEOF";
        QTest::newRow("PageDown on the record page") << 1 << "PageDown" << 2 << "第2/3筆資料";
        QTest::newRow("PageUp on the record page") << 2 << "PageUp" << 1 << "第1/3筆資料";
        QTest::newRow("PageUp at the first") << 1 << "PageUp" << 1 << "RecBOF";
        QTest::newRow("Home") << 3 << "Home" << 1 << "第1/3筆資料";
        QTest::newRow("End") << 1 << "End" << 3 << "第3/3筆資料";
    }

    void navigation()
    {
        QFETCH(int, start);
        QFETCH(QString, how);
        QFETCH(int, row);
        QFETCH(QString, status);
        // Navigation does not depend on the database, so only the first one is used.
        test::ListedScreen screen(test::testDatabases().first());
        QVERIFY2(screen.ok(), qPrintable(screen.fx.error() + test::readErrLog()));
        fmRavelo *form = screen.form.get();
        flexGrid(*form, "fgList")->setRow(start);
        // Setting the row directly already updates the record page in browse mode; this is checked
        // before the move under test.
        QCOMPARE(lineEdit(*form, "txtRecvNo")->text(), flexGrid(*form, "fgList")->TextMatrix(start, 1));

        if (how.startsWith("cmd")) {
            // The data column holds the button's object name, which is used to find it.
            QTest::mouseClick(form->findChild<QPushButton *>(how), Qt::LeftButton);
        } else {
            // The keys act on the record page, wherever the focus is there.
            pushButton(*form, "cmdBrowse")->click();
            // cmdBrowse flips between the list and record pages, so one click from the list page
            // opens the record page.
            QCOMPARE(form->currentPage(), int(kPageRecord));
            const Qt::Key key = how == "PageDown" ? Qt::Key_PageDown
                                : how == "PageUp" ? Qt::Key_PageUp
                                : how == "Home"   ? Qt::Key_Home
                                                  : Qt::Key_End;
            QTest::keyClick(pushButton(*form, "cmdBrowse"), key);
        }
        QCOMPARE(flexGrid(*form, "fgList")->Row(), row);
        QCOMPARE(lineEdit(*form, "txtRecvNo")->text(), flexGrid(*form, "fgList")->TextMatrix(row, 1));
        // Catalogue ids are turned into their text. The empty check stops a missing entry from
        // matching an empty caption.
        const QString expected = status.startsWith("Rec") ? m_cat->text(status) : status;
        QVERIFY(!expected.isEmpty());
        QCOMPARE(statusPanel(*form)->caption(), expected);
    }

    void pageKeysOnTheListPageMoveNoRecord()
    {
        test::ListedScreen screen(test::testDatabases().first());
        QVERIFY2(screen.ok(), qPrintable(screen.fx.error() + test::readErrLog()));
        fmRavelo *form = screen.form.get();
        QCOMPARE(form->currentPage(), int(kPageList));
        // On the list page PageDown leaves row 1 current and the first batch shown.
        QTest::keyClick(pushButton(*form, "cmdBrowse"), Qt::Key_PageDown);
        QCOMPARE(flexGrid(*form, "fgList")->Row(), 1);
        QCOMPARE(lineEdit(*form, "txtRecvNo")->text(), QString("R240501-0001"));
        // A direct row change still moves the record, so the PageUp that follows can be seen to
        // leave row 2.
        flexGrid(*form, "fgList")->setRow(2);
        QTest::keyClick(pushButton(*form, "cmdBrowse"), Qt::Key_PageUp);
        QCOMPARE(flexGrid(*form, "fgList")->Row(), 2);
        QCOMPARE(lineEdit(*form, "txtRecvNo")->text(), QString("R240501-0002"));
    }

    void navigationWithAnEmptyListOnlyClearsTheStatus()
    {
        // The screen opens without a query, so the grid holds only its header.
        auto form = test::openScreen();
        // The buttons are disabled then; their routines are what the keys would run.
        for (auto click : {&fmRavelo::cmdFirst_Click, &fmRavelo::cmdPrevious_Click, &fmRavelo::cmdNext_Click,
                           &fmRavelo::cmdLast_Click}) {
            // A caption is set before each call so that clearing it can be seen.
            statusPanel(*form)->setCaption("old");
            (form.get()->*click)();
            QCOMPARE(statusPanel(*form)->caption(), QString());
            QCOMPARE(flexGrid(*form, "fgList")->Rows(), 1);
        }
    }

    void movingOutsideBrowseModeLeavesTheRecordPage()
    {
        test::ListedScreen screen(test::testDatabases().first());
        QVERIFY2(screen.ok(), qPrintable(screen.fx.error() + test::readErrLog()));
        fmRavelo *form = screen.form.get();
        // In print-config mode, setting row 3 leaves the record page on the first batch.
        form->SetPrintCfgMode();
        flexGrid(*form, "fgList")->setRow(3);
        QCOMPARE(lineEdit(*form, "txtRecvNo")->text(), QString("R240501-0001"));
    }

    void voidPageOnlyThroughTheVoidCommand_data() { test::addDbRows(); }
    void voidPageOnlyThroughTheVoidCommand()
    {
        QFETCH(test::TestDb, db);
        test::ListedScreen screen(db);
        QVERIFY2(screen.ok(), qPrintable(screen.fx.error() + test::readErrLog()));
        fmRavelo *form = screen.form.get();
        QTabBar *bar = pageTabs(*form)->tabBar();
        // The void tab starts disabled.
        QVERIFY(!pageTabs(*form)->isTabEnabled(kPageVoid));

        // A click on the void tab does nothing.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(kPageVoid).center());
        QCOMPARE(form->currentPage(), int(kPageList));

        // The void command enables the void tab and opens it.
        QTest::mouseClick(pushButton(*form, "cmdVoidTK"), Qt::LeftButton);
        QCOMPARE(form->currentPage(), int(kPageVoid));
        QVERIFY(pageTabs(*form)->isTabEnabled(kPageVoid));

        // Leaving it makes it unreachable again.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(kPageList).center());
        QCOMPARE(form->currentPage(), int(kPageList));
        QVERIFY(!pageTabs(*form)->isTabEnabled(kPageVoid));
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(kPageVoid).center());
        QCOMPARE(form->currentPage(), int(kPageList));

        // Leaving another page changes nothing.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(kPageRecord).center());
        QCOMPARE(form->currentPage(), int(kPageRecord));
        QVERIFY(!pageTabs(*form)->isTabEnabled(kPageVoid));
    }

    void listKeysAndDoubleClickFlipThePages()
    {
        test::ListedScreen screen(test::testDatabases().first());
        QVERIFY2(screen.ok(), qPrintable(screen.fx.error() + test::readErrLog()));
        fmRavelo *form = screen.form.get();
        // Return on the grid opens the record page, and cmdBrowse brings the list back.
        QTest::keyClick(flexGrid(*form, "fgList"), Qt::Key_Return);
        QCOMPARE(form->currentPage(), int(kPageRecord));
        pushButton(*form, "cmdBrowse")->click();
        QCOMPARE(form->currentPage(), int(kPageList));
        // The grid's DblClick signal is emitted directly and opens the record page as well.
        emit flexGrid(*form, "fgList")->DblClick();
        QCOMPARE(form->currentPage(), int(kPageRecord));
    }

    // After an add the stored batch becomes the last, current row; after an
    // update the current row is read again in place.
    void refreshAfterAddAndUpdate_data() { test::addDbRows(); }
    void refreshAfterAddAndUpdate()
    {
        QFETCH(test::TestDb, db);
        test::ListedScreen screen(db);
        QVERIFY2(screen.ok(), qPrintable(screen.fx.error() + test::readErrLog()));
        fmRavelo *form = screen.form.get();

        // The batch is written straight to the database with one ticket voided, so the refreshed
        // row should show 0 issued and 1 voided.
        TicketRecvRec r;
        r.RecvNo = "R240601-0001";
        r.TKType = "TSD2";
        r.TKNoB = "2220400001";
        r.TKNoE = "2220400009";
        r.TKCount = "9";
        QVERIFY_ERRLOG(ADD_Ticket_Recv(r, gCn));
        QVERIFY_ERRLOG(addVoidOf(r.RecvNo));
        // Row 3 becomes the shown row before the add; the later Previous checks that the record
        // page returns to it.
        QTest::mouseClick(pushButton(*form, "cmdLast"), Qt::LeftButton);
        form->SetADDNEWMODE();
        // r.RNo is read after ADD_Ticket_Recv has run and tells the refresh which record to load.
        lineEdit(*form, "txtRNo")->setText(r.RNo);
        lineEdit(*form, "txtRecvNo")->setText(r.RecvNo);
        form->RefreshFGListRow();
        // The add appends the batch as row 4, makes it current and updates the caption to 4 of 4.
        QCOMPARE(flexGrid(*form, "fgList")->Rows(), 5);
        QCOMPARE(flexGrid(*form, "fgList")->Row(), 4);
        QCOMPARE(flexGrid(*form, "fgList")->TextMatrix(4, 1), r.RecvNo);
        QCOMPARE(flexGrid(*form, "fgList")->TextMatrix(4, 3), GetTKName("TSD2"));
        QCOMPARE(flexGrid(*form, "fgList")->TextMatrix(4, 10), QString("1"));
        QCOMPARE(flexGrid(*form, "fgList")->TextMatrix(4, 8), QString("0"));
        QCOMPARE(statusPanel(*form)->caption(), QString("第4/4筆資料"));
        form->SetBrowseMode();
        // Back to the row shown before the add: the record page follows,
        // although that row was the last one shown by a move.
        QTest::mouseClick(pushButton(*form, "cmdPrevious"), Qt::LeftButton);
        QCOMPARE(lineEdit(*form, "txtRecvNo")->text(), QString("R240501-0003"));

        flexGrid(*form, "fgList")->setRow(2);
        // The remark is changed in the database alone, so only the refresh can bring it into the
        // grid.
        QVERIFY_SQL(gCn->Execute("UPDATE Ticket_Recv SET Remark = 'changed' WHERE RecvNo = 'R240501-0002'"));
        form->SetUpdateMode();
        form->RefreshFGListRow();
        // In update mode the refresh rereads row 2 in place: the row count stays 5, the new remark
        // shows and the voided count stays 2.
        QCOMPARE(flexGrid(*form, "fgList")->Rows(), 5);
        QCOMPARE(flexGrid(*form, "fgList")->Row(), 2);
        QCOMPARE(flexGrid(*form, "fgList")->TextMatrix(2, 13), QString("changed"));
        QCOMPARE(flexGrid(*form, "fgList")->TextMatrix(2, 10), QString("2"));
        // Dates as the query showed them.
        QCOMPARE(flexGrid(*form, "fgList")->TextMatrix(2, 11), QString("2025/12/31"));
        QCOMPARE(flexGrid(*form, "fgList")->TextMatrix(2, 12), QString("2024/05/01"));
        form->SetBrowseMode();

        // The record page follows the next move away from the refreshed row
        // and back.
        QTest::mouseClick(pushButton(*form, "cmdPrevious"), Qt::LeftButton);
        QCOMPARE(lineEdit(*form, "txtRecvNo")->text(), QString("R240501-0001"));
    }

    void refreshOfAnUnknownRecordLeavesNoPlaceholder()
    {
        test::ListedScreen screen(test::testDatabases().first());
        QVERIFY2(screen.ok(), qPrintable(screen.fx.error() + test::readErrLog()));
        fmRavelo *form = screen.form.get();
        form->SetADDNEWMODE();
        // Text that is not a record number, so no record can match it.
        lineEdit(*form, "txtRNo")->setText("999 or 1=1");
        form->RefreshFGListRow();
        // The refresh adds no row and leaves no row with 0 in its first column.
        QCOMPARE(flexGrid(*form, "fgList")->Rows(), 4);
        for (int i = 1; i < 4; ++i)
            QVERIFY(flexGrid(*form, "fgList")->TextMatrix(i, 0) != "0");
    }

    void removeRowShowsTheNextOrEndsInInitialMode()
    {
        test::ListedScreen screen(test::testDatabases().first());
        QVERIFY2(screen.ok(), qPrintable(screen.fx.error() + test::readErrLog()));
        fmRavelo *form = screen.form.get();
        // Removing the last row (3) leaves the header plus two rows and shows the new last row, 2.
        flexGrid(*form, "fgList")->setRow(3);
        form->RemoveFGListRow();
        QCOMPARE(flexGrid(*form, "fgList")->Rows(), 3);
        QCOMPARE(flexGrid(*form, "fgList")->Row(), 2);
        QCOMPARE(lineEdit(*form, "txtRecvNo")->text(), QString("R240501-0002"));
        // Removing row 1 moves the second batch up into row 1, and the record page shows it.
        flexGrid(*form, "fgList")->setRow(1);
        form->RemoveFGListRow();
        QCOMPARE(lineEdit(*form, "txtRecvNo")->text(), QString("R240501-0002"));
        // Removing the only batch left leaves just the header, returns the form to initial mode
        // and clears the record page.
        form->RemoveFGListRow();
        QCOMPARE(flexGrid(*form, "fgList")->Rows(), 1);
        QCOMPARE(form->OpMode, kInitMode);
        QCOMPARE(lineEdit(*form, "txtRecvNo")->text(), QString());
    }

private:
    // Ticket 2220400002 lies in the added range 2220400001 to 2220400009, so the batch's voided
    // count becomes 1.
    static bool addVoidOf(const QString &recvNo) { return test::addVoid(recvNo, "2220400002"); }
};

RAVELO_TEST(TstList)
#include "tst_list.moc"
