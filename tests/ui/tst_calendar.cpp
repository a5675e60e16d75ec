/*
 * Tests the date-picker dialog that a single shared instance() returns: DoCalendar draws one month
 * into a 7x7 grid (weekday header plus six week rows), and PickDate shows the dialog modally and
 * returns whether a day was picked, leaving the pick in DATEPICKED. Each test sets a hook with
 * setTestHook before PickDate; the hook runs while the dialog is open and plays the user, and
 * cleanup clears it so that no later PickDate runs it. Because the dialog is shared, the month
 * drawn and DATEPICKED carry over between tests unless a test sets them first. The helpers find a
 * day's cell by its text and click its centre.
 */
#include "app/ScriptedUi.h"
#include "app/globals.h"
#include "tests/common/TestRegistry.h"
#include "ui/dialogs/frmFgDate.h"
#include "ui/grid/FlexGrid.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace ravelo;

namespace {

// The free height below the header row, in twips, that the week rows share.
int freeHeight(FlexGrid *g)
{
    // Pixels inside the frame times 15 give twips, the unit RowHeight uses, and the header row's
    // height is taken off; for example 200 px with a 1 px frame is 198 * 15 = 2970, and a 300-twip
    // header leaves 2670, so six weeks get 445 each.
    return (g->height() - 2 * g->frameWidth()) * 15 - g->RowHeight(0);
}

// Grid row and column of a day of the drawn month.
QPair<int, int> cellOf(FlexGrid *g, const QString &day)
{
    // Starts at row 1 so that the weekday names in the header row are never matched; blank cells
    // hold empty text, so each day text occurs at most once.
    for (int r = 1; r < g->Rows(); ++r)
        for (int c = 0; c < g->Cols(); ++c)
            if (g->TextMatrix(r, c) == day)
                return {r, c};
    // Returned when no cell of the drawn month holds that text.
    return {-1, -1};
}

QPoint cellCentre(FlexGrid *g, int row, int col)
{
    // The model has no row for the fixed header, so grid row 1 is model row 0.
    return g->visualRect(g->model()->index(row - 1, col)).center();
}

void clickCell(FlexGrid *g, int row, int col)
{
    // The click goes to the viewport, at the cell centre in viewport coordinates taken from
    // visualRect.
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, cellCentre(g, row, col));
}

} // namespace

// Every slot works on the one dialog from instance(), so a test that depends on the month or the
// pick sets them itself or reads them first.
class TestCalendar : public QObject
{
    Q_OBJECT

private:
    // Answers any message box; installed in init and removed in cleanup, once per test.
    ScriptedUi ui;

private slots:
    void init()
    {
        ui.install();
        // DATEPICKED comes back in this format; rocHeadingAndPick switches it and cleanup puts it
        // back.
        gCalendarFmt = QStringLiteral("YYYY/MM/DD");
        gDateSep = QStringLiteral("/");
    }
    void cleanup()
    {
        // Without this, a hook from one test would play the user in the next test's PickDate.
        frmFgDate::setTestHook({});
        ScriptedUi::uninstall();
        gCalendarFmt = QStringLiteral("YYYY/MM/DD");
    }

    void windowAndParts()
    {
        frmFgDate *dlg = frmFgDate::instance();
        QVERIFY(dlg);
        // Getting the same pointer twice is what lets monthKeptBetweenCalls see the month drawn by
        // an earlier DoCalendar.
        QCOMPARE(dlg, frmFgDate::instance());
        QCOMPARE(dlg->windowTitle(), QStringLiteral("選取日期"));
        QCOMPARE(dlg->size(), QSize(470, 343));
        QCOMPARE(dlg->cmdExit->text(), QStringLiteral("離開"));
        QCOMPARE(dlg->fgCal->Rows(), 7);
        QCOMPARE(dlg->fgCal->Cols(), 7);
        QCOMPARE(dlg->fgCal->FixedRows(), 1);
        QCOMPARE(dlg->fgCal->FormatString(), QStringLiteral("^週日|^週一|^週二|^週三|^週四|^週五|^週六"));
        QCOMPARE(dlg->fgCal->TextMatrix(0, 0), QStringLiteral("週日"));
        QCOMPARE(dlg->fgCal->FixedAlignment(6), 4);
        QVERIFY(!(dlg->windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(dlg->windowFlags() & Qt::WindowMaximizeButtonHint));
    }

    // firstCol is the column of the 1st (0 for Sunday), lastRow and lastCol the cell of the
    // month's last day, and weeks the divisor of the free height.
    void monthLayout_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<int>("firstCol");
        QTest::addColumn<int>("lastRow");
        QTest::addColumn<int>("lastCol");
        QTest::addColumn<int>("weeks");
        // 28 days from a Sunday fill rows 1 to 4 exactly, yet the heights are still divided by
        // five, not four.
        QTest::newRow("February 2015: Sunday start, four rows") << QDate(2015, 2, 10) << 0 << 4 << 6 << 5;
        // The 1st alone in row 1 column 6; 2 to 29 fill rows 2 to 5; 30 and 31 fall in row 6,
        // columns 0 and 1.
        QTest::newRow("May 2021: 31 days from Saturday") << QDate(2021, 5, 3) << 6 << 6 << 1 << 6;
        QTest::newRow("January 2021: 31 days from Friday") << QDate(2021, 1, 31) << 5 << 6 << 0 << 6;
        QTest::newRow("June 2019: 30 days from Saturday") << QDate(2019, 6, 1) << 6 << 6 << 0 << 6;
        QTest::newRow("May 2024: five rows") << QDate(2024, 5, 7) << 3 << 5 << 5 << 5;
    }
    void monthLayout()
    {
        QFETCH(QDate, date);
        QFETCH(int, firstCol);
        QFETCH(int, lastRow);
        QFETCH(int, lastCol);
        QFETCH(int, weeks);
        frmFgDate *dlg = frmFgDate::instance();
        FlexGrid *g = dlg->fgCal;
        dlg->DoCalendar(date);
        // Row 1 is the first week row, directly under the header.
        QCOMPARE(g->TextMatrix(1, firstCol), QStringLiteral("1"));
        for (int c = 0; c < firstCol; ++c)
            QCOMPARE(g->TextMatrix(1, c), QString());
        const QString last = QString::number(date.daysInMonth());
        QCOMPARE(g->TextMatrix(lastRow, lastCol), last);
        // Every row after the last day's row, up to row 6, must stay blank.
        for (int r = lastRow + 1; r <= 6; ++r)
            for (int c = 0; c < 7; ++c)
                QCOMPARE(g->TextMatrix(r, c), QString());
        // Tag holds the shown month as yyyy/MM; the month buttons and later calls read it.
        QCOMPARE(g->Tag(), date.toString(QStringLiteral("yyyy/MM")));
        QCOMPARE(dlg->lblDate->text(), date.toString(QStringLiteral("yyyy/MM/dd")));
        QCOMPARE(dlg->Label1->text(),
                 QString::number(date.year()) + QStringLiteral("年 ") + QString::number(date.month()) + QStringLiteral("月"));
        // The selected cell is the date's day.
        QCOMPARE(g->Text(), QString::number(date.day()));
        // Week rows share the free height by five or by six.
        for (int r = 1; r <= 6; ++r)
            QCOMPARE(g->RowHeight(r), freeHeight(g) / weeks);
        // Each column gets a seventh of the inner width in twips; 470 px inner width would give
        // 470 * 15 / 7 = 1007.
        QCOMPARE(g->ColWidth(3), (g->width() - 2 * g->frameWidth()) * 15 / 7);
    }

    void rocHeadingAndPick()
    {
        // In this format the heading and the pick use the year counted from 1912, so 2024 is 113.
        gCalendarFmt = QStringLiteral("CC/MM/DD");
        frmFgDate *dlg = frmFgDate::instance();
        QString heading;
        frmFgDate::setTestHook([&](frmFgDate &d) {
            heading = d.Label1->text();
            // Found by text because its cell depends on the weekday of the 1st: May 2024 starts on
            // a Wednesday (column 3), so the 7th is row 2, column 2.
            const auto cell = cellOf(d.fgCal, QStringLiteral("7"));
            clickCell(d.fgCal, cell.first, cell.second);
        });
        QVERIFY(dlg->PickDate(QDate(2024, 5, 1)));
        QCOMPARE(heading, QStringLiteral("113年 5月"));
        QCOMPARE(frmFgDate::DATEPICKED(), QStringLiteral("113/05/07"));
        // lblDate keeps the Gregorian date whatever the format; only DATEPICKED follows it.
        QCOMPARE(dlg->lblDate->text(), QStringLiteral("2024/05/07"));
        QVERIFY(!dlg->isVisible());
    }

    void enterPicksTheCurrentDay()
    {
        frmFgDate *dlg = frmFgDate::instance();
        frmFgDate::setTestHook([](frmFgDate &d) {
            QTest::keyClick(d.fgCal, Qt::Key_Right); // 2024/03/11 -> 12
            QTest::keyClick(d.fgCal, Qt::Key_Return);
        });
        // PickDate also takes the start date as text in the current format.
        QVERIFY(dlg->PickDate(QStringLiteral("2024/03/11")));
        QCOMPARE(frmFgDate::DATEPICKED(), QStringLiteral("2024/03/12"));
    }

    // Clicks on cells without a day and on the weekday header change
    // nothing; Esc then ends without a pick and keeps DATEPICKED.
    void emptyCellsAndHeaderKeepItOpen()
    {
        // The first run gives DATEPICKED a known value that the second run must keep.
        frmFgDate *dlg = frmFgDate::instance();
        frmFgDate::setTestHook([](frmFgDate &d) {
            QTest::keyClick(d.fgCal, Qt::Key_Return); // picks 2024/05/07 ...
        });
        QVERIFY(dlg->PickDate(QDate(2024, 5, 7)));
        QCOMPARE(frmFgDate::DATEPICKED(), QStringLiteral("2024/05/07"));

        bool stillOpen = false;
        QString pickAfterClicks = QStringLiteral("unset");
        frmFgDate::setTestHook([&](frmFgDate &d) {
            // May 2024 starts in column 3, and its 31st lies in row 5, column 5, so row 6 is all
            // blank.
            clickCell(d.fgCal, 1, 0); // before the 1st (a Wednesday)
            clickCell(d.fgCal, 6, 3); // after the 31st
            QHeaderView *h = d.fgCal->horizontalHeader();
            // Clicks inside header section 4, 10 px right of its left edge and at half the header
            // height.
            QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                              QPoint(h->sectionViewportPosition(4) + 10, h->height() / 2));
            stillOpen = d.isVisible();
            // An empty pick() after the clicks shows that none of them chose a day.
            pickAfterClicks = d.pick();
            QTest::keyClick(d.fgCal, Qt::Key_Escape);
        });
        // Esc closes without a pick, so PickDate returns false.
        QVERIFY(!dlg->PickDate(QDate(2024, 5, 20)));
        QVERIFY(stillOpen);
        QCOMPARE(pickAfterClicks, QString());
        QCOMPARE(frmFgDate::DATEPICKED(), QStringLiteral("2024/05/07"));
    }

    void leaveButtonReturnsFalse()
    {
        frmFgDate *dlg = frmFgDate::instance();
        // Read first because DATEPICKED holds whatever an earlier test picked.
        const QString before = frmFgDate::DATEPICKED();
        frmFgDate::setTestHook([](frmFgDate &d) { QTest::mouseClick(d.cmdExit, Qt::LeftButton); });
        QVERIFY(!dlg->PickDate());
        QCOMPARE(frmFgDate::DATEPICKED(), before);
    }

    void monthButtonsClampTheDay_data()
    {
        QTest::addColumn<QDate>("start");
        QTest::addColumn<bool>("forward");
        QTest::addColumn<QString>("shown");
        // February 2024 has 29 days, so the 31st becomes the 29th; in 2023 it becomes the 28th.
        QTest::newRow("31 Jan 2024 forward: leap February") << QDate(2024, 1, 31) << true << "2024/02/29";
        QTest::newRow("31 Jan 2023 forward") << QDate(2023, 1, 31) << true << "2023/02/28";
        QTest::newRow("31 Mar 2024 back") << QDate(2024, 3, 31) << false << "2024/02/29";
        QTest::newRow("15 Dec forward over the year") << QDate(2024, 12, 15) << true << "2025/01/15";
        QTest::newRow("10 Jan back over the year") << QDate(2025, 1, 10) << false << "2024/12/10";
    }
    void monthButtonsClampTheDay()
    {
        QFETCH(QDate, start);
        QFETCH(bool, forward);
        QFETCH(QString, shown);
        frmFgDate *dlg = frmFgDate::instance();
        dlg->DoCalendar(start);
        // Shown and waited for, so that the mouse click reaches a button on an exposed window.
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg));
        QTest::mouseClick(forward ? dlg->imgNext : dlg->imgPrev, Qt::LeftButton);
        dlg->hide();
        QCOMPARE(dlg->lblDate->text(), shown);
        // The tag is the first seven characters, e.g. 2024/02.
        QCOMPARE(dlg->fgCal->Tag(), shown.left(7));
        // The selected cell shows the day without a leading zero, so 2025/01/05 would give 5.
        QCOMPARE(dlg->fgCal->Text(), QString::number(shown.right(2).toInt()));
    }

    // Without pvDate the calendar shows what it showed last; a pvDate that is
    // no date shows today.
    void monthKeptBetweenCalls()
    {
        frmFgDate *dlg = frmFgDate::instance();
        // Draws a known month so that a call without a date can be told apart from today.
        dlg->DoCalendar(QDate(2015, 2, 10));
        QString tag;
        QString current;
        frmFgDate::setTestHook([&](frmFgDate &d) {
            tag = d.fgCal->Tag();
            current = d.fgCal->Text();
            d.reject();
        });
        QVERIFY(!dlg->PickDate());
        QCOMPARE(tag, QStringLiteral("2015/02"));
        QCOMPARE(current, QStringLiteral("10"));

        QVERIFY(!dlg->PickDate(QStringLiteral("abc")));
        QCOMPARE(tag, QDate::currentDate().toString(QStringLiteral("yyyy/MM")));
        QCOMPARE(current, QString::number(QDate::currentDate().day()));
    }

    void titleBarCloseReturnsFalseAndStartsAfresh()
    {
        frmFgDate *dlg = frmFgDate::instance();
        dlg->DoCalendar(QDate(2015, 2, 10));
        frmFgDate::setTestHook([](frmFgDate &d) { d.close(); });
        // After the title-bar close the dialog is not reused: the next instance() is another
        // object, showing the current month rather than February 2015.
        QVERIFY(!dlg->PickDate());
        frmFgDate::setTestHook({});
        frmFgDate *again = frmFgDate::instance();
        QVERIFY(again != dlg);
        QCOMPARE(again->fgCal->Tag(), QDate::currentDate().toString(QStringLiteral("yyyy/MM")));
    }
};

RAVELO_TEST(TestCalendar)
#include "tst_calendar.moc"
