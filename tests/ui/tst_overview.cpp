// The overview page of the stock-in screen on the hand-computed fixture: the
// grid and the charts hold the figures, Enter or a double click on a row
// lists exactly that activity's batches, and the report carries the table.
#include "app/ElaPanel.h"
#include "app/fields.h"
#include "app/globals.h"
#include "db/Connection.h"
#include "db/literals.h"
#include "report/export.h"
#include "db/catalogue.h"
#include "report/frmPrint.h"
#include "tests/common/TestDb.h"
#include "tests/common/TestRegistry.h"
#include "tests/tickets/OverviewFixture.h"
#include "tests/ui/CatalogueFixture.h"
#include "tests/ui/ListFixture.h"
#include "tests/ui/ScreenControls.h"
#include "tools/admin/ScaleData.h"
#include "ui/grid/FlexGrid.h"
#include "ui/stockin/fmRavelo.h"
#include "ui/stockin/fmRavelo_overview.h"

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QElapsedTimer>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QTimer>
#include <QFile>
#include <QLineEdit>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

using namespace ravelo;
using namespace ravelo::test::controls;

namespace {

// A fresh database with the fixture and the screen on its overview page, as
// of the fixture day and for the given store.
struct OverviewScreen
{
    OverviewScreen(const test::TestDb &db, const QString &store = QString()) : fx(db)
    {
        if (!fx.ok() || !test::addOverviewFixture())
            return;
        form = test::openScreen();
        page = overviewPage(*form);
        form->setCurrentPage(kPageOther);
        page->textAsOf->setText(QStringLiteral("2026/06/30"));
        page->textStore->setText(store);
        computed = page->Refresh();
    }
    // The clerk's way into the as-of date: the window active, the field
    // entered, its text replaced by typed keys. False when the field never
    // got the focus.
    bool typeAsOf(const QString &text)
    {
        form->activateWindow();
        if (!QTest::qWaitForWindowActive(form.get()))
            return false;
        page->textAsOf->setFocus();
        if (!QTest::qWaitFor([this] { return page->textAsOf->hasFocus(); }))
            return false;
        QTest::keyClick(page->textAsOf, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(page->textAsOf, text);
        return true;
    }

    test::DbFixture fx;
    std::unique_ptr<fmRavelo> form;
    fmRaveloOverview *page = nullptr;
    bool computed = false;
};

QStringList listedBatches(const fmRavelo &form)
{
    QStringList l;
    for (int r = 1; r < flexGrid(form, "fgList")->Rows(); ++r)
        l << flexGrid(form, "fgList")->TextMatrix(r, 1);
    return l;
}

// The texts a chart shows: its title, axis labels and notes, as the scene
// holds them once laid out.
QStringList shownTexts(QChartView *view)
{
    QStringList texts;
    for (QGraphicsItem *item : view->scene()->items()) {
        if (!item->isVisible())
            continue;
        if (auto *t = dynamic_cast<QGraphicsTextItem *>(item))
            texts << t->toPlainText();
        else if (auto *st = dynamic_cast<QGraphicsSimpleTextItem *>(item))
            texts << st->text();
    }
    texts.removeAll(QString());
    return texts;
}

// The display format as it was, whatever a test sets meanwhile.
struct FormatKept
{
    QString format = gCalendarFmt;
    ~FormatKept() { gCalendarFmt = format; }
};

QStringList gridRow(const FlexGrid &g, int row)
{
    QStringList cells;
    for (int c = 0; c < g.Cols(); ++c)
        cells << g.TextMatrix(row, c);
    return cells;
}

} // namespace

class TstOverview : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { frmPrint::setTestHook({}); }

    void gridAndCharts_data() { test::addDbRows(); }
    void gridAndCharts()
    {
        QFETCH(test::TestDb, db);
        OverviewScreen s(db);
        QVERIFY2(s.fx.ok(), qPrintable(s.fx.error()));
        QVERIFY(s.computed);
        const FlexGrid &g = *s.page->fgOverview;
        QCOMPARE(g.Rows(), 4);
        QCOMPARE(gridRow(g, 1).join('|'), QStringLiteral("1|白金卡|20|4|1|1|15|1|500|3|700|1|100|2|200|2|200|2|200"));
        QCOMPARE(gridRow(g, 2).join('|'),
                 QStringLiteral("2|500元抵用券|10|5|1|4|4|1|500|3|1500|0|0|0|0|1|500|2|1000"));
        QCOMPARE(gridRow(g, 3).join('|'), QStringLiteral("|合計||||||2|1000|6|2200|1|100|2|200|3|700|4|1200"));
        QCOMPARE(g.TextMatrix(0, kOvOutstandingValue), QStringLiteral("流通在外金額(元)"));

        // The bar chart holds the outstanding value of every activity row, under its name.
        QCOMPARE(s.page->valueSet->count(), 2);
        QCOMPARE(s.page->valueSet->at(0), 700.0);
        QCOMPARE(s.page->valueSet->at(1), 1500.0);
        auto *names = qobject_cast<QBarCategoryAxis *>(s.page->chartValue->chart()->axes(Qt::Horizontal).value(0));
        QVERIFY(names);
        QCOMPARE(names->categories(), (QStringList{ "白金卡", "500元抵用券" }));
        // The line chart: twelve months up to June 2026.
        auto *months = qobject_cast<QBarCategoryAxis *>(s.page->chartMonths->chart()->axes(Qt::Horizontal).value(0));
        QVERIFY(months);
        QCOMPARE(months->categories().first(), QStringLiteral("7"));
        QCOMPARE(months->categories().last(), QStringLiteral("6"));
        QCOMPARE(months->titleText(), QStringLiteral("2025/07 – 2026/06"));
        QStringList sold, redeemed;
        for (const QPointF &p : s.page->soldLine->points())
            sold << QString::number(p.y());
        for (const QPointF &p : s.page->redeemedLine->points())
            redeemed << QString::number(p.y());
        QCOMPARE(sold.join(','), QStringLiteral("0,0,0,0,0,0,0,5,1,3,0,0"));
        QCOMPARE(redeemed.join(','), QStringLiteral("0,0,0,0,0,0,0,0,1,1,0,0"));

        // Another store and date: grid and charts follow together.
        s.page->textStore->setText(QStringLiteral("2"));
        QTest::mouseClick(s.page->cmdCompute, Qt::LeftButton);
        QCOMPARE(g.Rows(), 3);
        QCOMPARE(g.TextMatrix(1, kOvActivity), QStringLiteral("2"));
        QCOMPARE(s.page->valueSet->count(), 1);
        QCOMPARE(s.page->valueSet->at(0), 1500.0);
    }

    // A result without rows (a store that has none) shows an empty bar chart
    // that says so, not the names of the result before; the next result
    // brings its own names.
    void emptyResultShowsAnEmptyChart()
    {
        OverviewScreen s(test::testDatabases().first(), QStringLiteral("1"));
        QVERIFY(s.computed);
        QTRY_VERIFY(shownTexts(s.page->chartValue).contains(QStringLiteral("白金卡")));
        s.page->textStore->setText(QStringLiteral("9"));
        QVERIFY(s.page->Refresh());
        QCOMPARE(s.page->fgOverview->Rows(), 2); // the total alone
        QCOMPARE(s.page->valueSet->count(), 0);
        QTRY_VERIFY(shownTexts(s.page->chartValue).contains(QStringLiteral("無資料")));
        const QStringList empty = shownTexts(s.page->chartValue);
        QVERIFY2(!empty.contains(QStringLiteral("白金卡")), qPrintable(empty.join(',')));
        QVERIFY2(!empty.contains(QStringLiteral("0")), qPrintable(empty.join(',')));
        s.page->textStore->setText(QStringLiteral("2"));
        QVERIFY(s.page->Refresh());
        QTRY_VERIFY(shownTexts(s.page->chartValue).contains(QStringLiteral("500元抵用券")));
        const QStringList again = shownTexts(s.page->chartValue);
        QVERIFY2(!again.contains(QStringLiteral("無資料")) && !again.contains(QStringLiteral("白金卡")),
                 qPrintable(again.join(',')));
    }

    // Until the first figures are in (a computation of seconds on a large
    // database), the charts show no axis: an axis over nothing read
    // "0, 0, 1, 1, 1".
    void noAxisUntilThereAreFigures()
    {
        const test::TestDb db = test::testDatabases().first();
        test::DbFixture fx(db);
        QVERIFY(fx.ok() && test::addOverviewFixture());
        auto form = test::openScreen();
        fmRaveloOverview *page = overviewPage(*form);
        for (QChartView *view : { page->chartValue, page->chartMonths })
            for (const QAbstractAxis *axis : view->chart()->axes())
                QVERIFY2(!axis->isVisible(), qPrintable(view->objectName()));
        pageTabs(*form)->setCurrentIndex(kPageOther);
        QCOMPARE(page->fgOverview->Rows(), 5);
        for (QChartView *view : { page->chartValue, page->chartMonths })
            for (const QAbstractAxis *axis : view->chart()->axes())
                QVERIFY2(axis->isVisible(), qPrintable(view->objectName()));
        QTRY_VERIFY(shownTexts(page->chartMonths).contains(QStringLiteral("0")));
        QTRY_VERIFY(shownTexts(page->chartValue).contains(QStringLiteral("白金卡")));
    }

    // Counts and amounts are whole numbers: every tick of the two value axes
    // stands on one (an empty chart once read 0, 0, 0, 1, 1, 1), and each
    // axis reaches its chart's highest figure.
    void axesTickOnWholeNumbers_data()
    {
        QTest::addColumn<QString>("asOf");
        QTest::addColumn<QString>("store");
        QTest::newRow("before every batch: all zero") << QStringLiteral("2025/01/01") << QString();
        QTest::newRow("fixture day") << QStringLiteral("2026/06/30") << QString();
        QTest::newRow("store 2: a few tickets a month") << QStringLiteral("2026/06/30") << QStringLiteral("2");
    }
    void axesTickOnWholeNumbers()
    {
        QFETCH(QString, asOf);
        QFETCH(QString, store);
        OverviewScreen s(test::testDatabases().first());
        QVERIFY2(s.fx.ok(), qPrintable(s.fx.error()));
        s.page->textAsOf->setText(asOf);
        s.page->textStore->setText(store);
        QVERIFY(s.page->Refresh());
        double value = 0;
        for (int i = 0; i < s.page->valueSet->count(); ++i)
            value = std::max(value, s.page->valueSet->at(i));
        double tickets = 0;
        for (const QLineSeries *line : { s.page->soldLine, s.page->redeemedLine })
            for (const QPointF &p : line->points())
                tickets = std::max(tickets, p.y());
        const std::pair<QChartView *, double> charts[] = { { s.page->chartValue, value },
                                                           { s.page->chartMonths, tickets } };
        for (const auto &[view, highest] : charts) {
            auto *axis = qobject_cast<QValueAxis *>(view->chart()->axes(Qt::Vertical).value(0));
            QVERIFY(axis);
            const QString shown = QStringLiteral("%1..%2 in %3 ticks, highest %4")
                                      .arg(axis->min())
                                      .arg(axis->max())
                                      .arg(axis->tickCount())
                                      .arg(highest);
            QVERIFY2(axis->tickCount() >= 2, qPrintable(shown));
            const double step = (axis->max() - axis->min()) / (axis->tickCount() - 1);
            QVERIFY2(axis->min() == 0 && step >= 1 && step == std::floor(step), qPrintable(shown));
            QVERIFY2(axis->max() >= highest, qPrintable(shown));
        }
    }

    // The last date there is, typed, gives the figures of everything that
    // happened, as a day before it does.
    void lastDay_data()
    {
        QTest::addColumn<QString>("asOf");
        QTest::newRow("9999/12/31") << QStringLiteral("9999/12/31");
        QTest::newRow("9999/12/30") << QStringLiteral("9999/12/30");
    }
    void lastDay()
    {
        QFETCH(QString, asOf);
        OverviewScreen s(test::testDatabases().first());
        QVERIFY(s.computed);
        QVERIFY(s.typeAsOf(asOf));
        QTest::keyClick(s.page->textAsOf, Qt::Key_C, Qt::AltModifier);
        QTRY_COMPARE(s.page->figures().query.asOf, ReadDate(asOf).date());
        const FlexGrid &g = *s.page->fgOverview;
        QCOMPARE(gridRow(g, g.Rows() - 1).join('|'),
                 QStringLiteral("|合計||||||3|1100|1|500|6|2200|0|0|0|0|0|0"));
    }

    // A date that is no date is refused and the figures stay.
    void wrongDateRefused()
    {
        const test::TestDb db = test::testDatabases().first();
        OverviewScreen s(db);
        QVERIFY(s.computed);
        s.page->textAsOf->setText(QStringLiteral("2026/13/45"));
        QVERIFY(!s.page->Refresh());
        QCOMPARE(statusPanel(*s.form)->caption(), QStringLiteral("截至日期格式錯誤"));
        QCOMPARE(s.page->fgOverview->Rows(), 4);
        // Corrected and left, the field takes its message away.
        QVERIFY(s.page->textAsOf->hasFocus());
        QVERIFY(s.typeAsOf(QStringLiteral("2026/06/30")));
        QTest::keyClick(s.page->textAsOf, Qt::Key_Tab);
        QVERIFY(s.page->textStore->hasFocus());
        QCOMPARE(statusPanel(*s.form)->caption(), QString());
    }

    // The as-of date under every display format: the date behind a text the
    // program showed (today, a calendar pick) and a date typed in the display
    // form give the figures of that day, even where the format drops the day.
    void asOfUnderDisplayFormats_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("typed");
        QTest::newRow("YYYY/MM/DD shown") << QStringLiteral("YYYY/MM/DD") << false;
        QTest::newRow("YYYY/MM/DD typed") << QStringLiteral("YYYY/MM/DD") << true;
        QTest::newRow("CC/MM/DD shown") << QStringLiteral("CC/MM/DD") << false;
        QTest::newRow("CC/MM/DD typed") << QStringLiteral("CC/MM/DD") << true;
        QTest::newRow("YYMMDD typed") << QStringLiteral("YYMMDD") << true;
        QTest::newRow("YYYY/MM shown") << QStringLiteral("YYYY/MM") << false;
    }
    void asOfUnderDisplayFormats()
    {
        QFETCH(QString, format);
        QFETCH(bool, typed);
        const test::TestDb db = test::testDatabases().first();
        OverviewScreen s(db);
        QVERIFY(s.computed);
        const QStringList expected = gridRow(*s.page->fgOverview, s.page->fgOverview->Rows() - 1);

        const QString before = gCalendarFmt;
        gCalendarFmt = format;
        const QDate day(2026, 6, 30);
        if (typed)
            s.page->textAsOf->setText(DBDateDisp(day));
        else
            ShowDate(s.page->textAsOf, DBDateDisp(day), FullDateText(day));
        s.page->textStore->clear();
        const bool ok = s.page->Refresh();
        const QStringList got = gridRow(*s.page->fgOverview, s.page->fgOverview->Rows() - 1);
        gCalendarFmt = before;
        QVERIFY2(ok, qPrintable(statusPanel(*s.form)->caption()));
        QCOMPARE(got, expected);
    }

    // The screen is made before the settings are read and loaded after: the
    // as-of date shows today as the header does, in the display format.
    void asOfShownInTheDisplayFormat_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("CC/MM/DD") << QStringLiteral("CC/MM/DD");
        QTest::newRow("YYYY/MM") << QStringLiteral("YYYY/MM");
        QTest::newRow("YYYY/MM/DD") << QStringLiteral("YYYY/MM/DD");
    }
    void asOfShownInTheDisplayFormat()
    {
        QFETCH(QString, format);
        const test::TestDb db = test::testDatabases().first();
        test::DbFixture fx(db);
        QVERIFY(fx.ok() && test::addOverviewFixture());
        const FormatKept kept;
        auto form = std::make_unique<fmRavelo>();
        gCalendarFmt = format;
        form->Load();
        QCOMPARE(overviewPage(*form)->textAsOf->text(), textLabel(*form, "lblHead_2")->text());
        form->setCurrentPage(kPageOther);
        QCOMPARE(overviewPage(*form)->figures().query.asOf, QDate::currentDate());
    }

    // A year and month typed without a day stand for the month's last day,
    // whether the field is left first or the figures asked for at once; a
    // field left shows that day in the display format, the full date
    // behind it.
    void asOfWithoutADay_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("leftFirst");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QDate>("asOf");
        QTest::newRow("YYYY/MM, left") << QStringLiteral("YYYY/MM") << QStringLiteral("2026/06") << true
                                       << QStringLiteral("2026/06") << QDate(2026, 6, 30);
        QTest::newRow("YYYY/MM, at once") << QStringLiteral("YYYY/MM") << QStringLiteral("2026/05") << false
                                          << QStringLiteral("2026/05") << QDate(2026, 5, 31);
        QTest::newRow("YYYY/MM, one-digit month") << QStringLiteral("YYYY/MM") << QStringLiteral("2026/2") << true
                                                  << QStringLiteral("2026/02") << QDate(2026, 2, 28);
        QTest::newRow("YYYY/MM/DD") << QStringLiteral("YYYY/MM/DD") << QStringLiteral("2026/06") << true
                                    << QStringLiteral("2026/06/30") << QDate(2026, 6, 30);
        QTest::newRow("CC/MM/DD") << QStringLiteral("CC/MM/DD") << QStringLiteral("2026-04") << true
                                  << QStringLiteral("115/04/30") << QDate(2026, 4, 30);
        QTest::newRow("YYYY/MM, a full date") << QStringLiteral("YYYY/MM") << QStringLiteral("2026/06/15") << true
                                              << QStringLiteral("2026/06/15") << QDate(2026, 6, 15);
    }
    void asOfWithoutADay()
    {
        QFETCH(QString, format);
        QFETCH(QString, typed);
        QFETCH(bool, leftFirst);
        QFETCH(QString, shown);
        QFETCH(QDate, asOf);
        OverviewScreen s(test::testDatabases().first());
        QVERIFY(s.computed);
        const FormatKept kept;
        gCalendarFmt = format;
        QVERIFY(s.typeAsOf(typed));
        if (leftFirst)
            QTest::keyClick(s.page->textAsOf, Qt::Key_Tab);
        QCOMPARE(statusPanel(*s.form)->caption(), QString());
        QCOMPARE(!s.page->textAsOf->hasFocus(), leftFirst);
        QCOMPARE(s.page->textAsOf->text(), shown);
        // The mnemonic clicks its button a moment later.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::AltModifier);
        QTRY_COMPARE(s.page->figures().query.asOf, asOf);
        QCOMPARE(statusPanel(*s.form)->caption(), QString());
    }

    void drillDown_data()
    {
        QTest::addColumn<test::TestDb>("db");
        QTest::addColumn<QString>("store");
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("doubleClick");
        QTest::addColumn<QStringList>("batches");
        test::addDbColumn();
        for (const test::TestDb &db : test::testDatabases()) {
            auto row = [&db](const char *name) -> QTestData & {
                return QTest::newRow(qPrintable(db.name + QLatin1Char(':') + name));
            };
            row("platinum by Enter") << db << QString() << 1 << false << QStringList{ "R260110-0001" };
            row("500 by double click") << db << QString() << 2 << true << QStringList{ "R260301-0001" };
            // The total: every batch received by the date (R3 came later).
            row("total") << db << QString() << 3 << false << QStringList{ "R260110-0001", "R260301-0001" };
            row("total of store 2") << db << QStringLiteral("2") << 2 << false << QStringList{ "R260301-0001" };
        }
    }
    void drillDown()
    {
        QFETCH(test::TestDb, db);
        QFETCH(QString, store);
        QFETCH(int, row);
        QFETCH(bool, doubleClick);
        QFETCH(QStringList, batches);
        OverviewScreen s(db, store);
        QVERIFY2(s.fx.ok(), qPrintable(s.fx.error()));
        QVERIFY(s.computed);
        FlexGrid *g = s.page->fgOverview;
        g->setRow(row);
        if (doubleClick) {
            const QRect cell = g->visualRect(g->model()->index(row - 1, kOvName));
            QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, cell.center());
        } else {
            g->setFocus();
            QTest::keyClick(g, Qt::Key_Return);
        }
        QCOMPARE(s.form->currentPage(), int(kPageList));
        QCOMPARE(s.form->OpMode, kBrowseMode);
        QCOMPARE(listedBatches(*s.form), batches);
    }

    // A drill-down counts its batches as the query does: none says
    // "找不到資料", more than 2000 asks first; either way a list that is not
    // replaced stays as it was, with its mode.
    void drillDownCountsAsTheQueryDoes_data()
    {
        QTest::addColumn<test::TestDb>("db");
        QTest::addColumn<int>("batches"); // 0: the hand-computed fixture
        QTest::addColumn<QString>("store");
        QTest::addColumn<int>("answer"); // to the question, if one is asked
        QTest::addColumn<QString>("told");
        QTest::addColumn<int>("listed"); // rows listed after; -1: the list as before
        test::addDbColumn();
        const QString many = QStringLiteral("資料筆數大於2000\r\n是否要瀏覽?");
        for (const test::TestDb &db : test::testDatabases()) {
            auto row = [&db](const char *name) -> QTestData & {
                return QTest::newRow(qPrintable(db.name + QLatin1Char(':') + name));
            };
            row("a store without batches") << db << 0 << QStringLiteral("9") << int(MsgResult::OK)
                                            << QStringLiteral("找不到資料") << -1;
            row("2100 batches, not browsed") << db << 2100 << QString() << int(MsgResult::No) << many << -1;
            row("2100 batches, browsed") << db << 2100 << QString() << int(MsgResult::Yes) << many << 2100;
        }
    }
    void drillDownCountsAsTheQueryDoes()
    {
        QFETCH(test::TestDb, db);
        QFETCH(int, batches);
        QFETCH(QString, store);
        QFETCH(int, answer);
        QFETCH(QString, told);
        QFETCH(int, listed);
        test::CatalogueFixture cat;
        QVERIFY(cat.ok());
        test::DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        if (batches == 0)
            QVERIFY(test::addOverviewFixture());
        else
            QVERIFY_SQL(admin::CreateScaleData(*gCn, { batches, 1200, 1, QDate::currentDate() }));
        auto form = test::openScreen();
        // A list the clerk has: one batch, in browse mode.
        QVERIFY(form->ExecQueryWhere(QStringLiteral(" Where RNo = 1 ")));
        QCOMPARE(flexGrid(*form, "fgList")->Rows(), 2);
        fmRaveloOverview *page = overviewPage(*form);
        page->textStore->setText(store);
        form->setCurrentPage(kPageOther);
        page->fgOverview->setFocus();
        page->fgOverview->setRow(page->fgOverview->Rows() - 1); // the total
        cat.ui.clear();
        cat.ui.boxAnswers.enqueue(MsgResult(answer));
        QTest::keyClick(page->fgOverview, Qt::Key_Return);
        QCOMPARE(cat.ui.shown.size(), 1);
        QCOMPARE(cat.ui.lastText(), told);
        if (listed < 0) {
            QCOMPARE(flexGrid(*form, "fgList")->Rows(), 2);
            QCOMPARE(form->OpMode, kBrowseMode);
            QCOMPARE(form->currentPage(), int(kPageOther));
        } else {
            QCOMPARE(flexGrid(*form, "fgList")->Rows(), listed + 1);
            QCOMPARE(form->currentPage(), int(kPageList));
        }
    }

    // While a batch is being added, the list is not replaced.
    void drillDownWaitsForAnAdd()
    {
        const test::TestDb db = test::testDatabases().first();
        OverviewScreen s(db);
        QVERIFY(s.computed);
        QTest::mouseClick(pushButton(*s.form, "cmdAddnew"), Qt::LeftButton);
        QCOMPARE(s.form->OpMode, kAddNewMode);
        s.page->DrillDown(1);
        QCOMPARE(s.form->OpMode, kAddNewMode);
        QCOMPARE(flexGrid(*s.form, "fgList")->Rows(), 1);
        QCOMPARE(statusPanel(*s.form)->caption(), QStringLiteral("請先確認或取消目前的作業"));
    }

    // The report holds title, as-of date and store and every figure of the
    // table; its CSV export carries them too. The as-of date is printed in
    // the display format, with its day where the format leaves it out.
    void printAndExport_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("printed");
        QTest::newRow("YYYY/MM/DD") << QStringLiteral("YYYY/MM/DD") << QStringLiteral("2026/06/30");
        QTest::newRow("CC/MM/DD") << QStringLiteral("CC/MM/DD") << QStringLiteral("115/06/30");
        QTest::newRow("YYYY/MM") << QStringLiteral("YYYY/MM") << QStringLiteral("2026/06/30");
    }
    void printAndExport()
    {
        QFETCH(QString, format);
        QFETCH(QString, printed);
        const FormatKept kept;
        gCalendarFmt = format;
        const test::TestDb db = test::testDatabases().first();
        test::CatalogueFixture cat;
        QVERIFY(cat.ok());
        OverviewScreen s(db, QStringLiteral("1"));
        QVERIFY(s.computed);
        QTemporaryDir dir;
        const QString csv = dir.filePath(QStringLiteral("overview.csv"));
        bool saved = false;
        frmPrint::setTestHook([&](frmPrint &p) {
            saved = SaveDocTo(*p.fgList, csv);
            QTest::mouseClick(p.cmdExit, Qt::LeftButton);
        });
        cat.ui.clear();
        QTest::mouseClick(s.page->cmdOVPrint, Qt::LeftButton);
        QVERIFY(saved);
        // The whole table fits landscape paper: no "too wide" notice.
        for (const auto &box : cat.ui.shown)
            QVERIFY2(!box.text.contains(QStringLiteral("超過紙張長度")), qPrintable(box.text));
        QFile f(csv);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The export grid is 100 columns wide: its empty cells end every line.
        const QStringList lines = QString::fromUtf8(f.readAll())
                                      .remove(QChar(0xFEFF))
                                      .remove(QRegularExpression(QStringLiteral(",+(?=\r\n|$)")))
                                      .split(QStringLiteral("\r\n"));
        QVERIFY2(lines.size() >= 20, qPrintable(lines.join('\n')));
        QVERIFY(lines.at(0).startsWith(QStringLiteral("票券庫存總覽")));
        QVERIFY2(lines.at(1).contains(QStringLiteral("截至日期: ") + printed)
                     && lines.at(1).contains(QStringLiteral("晨嶺一店")),
                 qPrintable(lines.at(1)));
        // Turned: a line per figure, a column per activity and the total.
        QCOMPARE(lines.at(2), QStringLiteral("項目,1 白金卡,合計"));
        QCOMPARE(lines.at(3), QStringLiteral("入庫(本/張),20,20"));
        QCOMPARE(lines.at(7), QStringLiteral("庫存(本/張),15,15"));
        QCOMPARE(lines.at(11), QStringLiteral("流通在外金額(元),700,700"));
        QCOMPARE(lines.at(19), QStringLiteral("90天內到期金額(元),200,200"));
        QCOMPARE(statusPanel(*s.form)->caption(), LocalMsg(QStringLiteral("PrintOK")));
        // No print marks stay behind on the grid.
        for (int c = 0; c < s.page->fgOverview->Cols(); ++c)
            QVERIFY(s.page->fgOverview->ColData(c).toString().isEmpty());
    }

    // The record page's modes clear and lock their own fields, not these.
    void fieldsStayEditable()
    {
        const test::TestDb db = test::testDatabases().first();
        OverviewScreen s(db);
        QVERIFY(s.computed);
        QTest::mouseClick(pushButton(*s.form, "cmdAddnew"), Qt::LeftButton);
        QTest::mouseClick(pushButton(*s.form, "cmdCancel"), Qt::LeftButton);
        QCOMPARE(s.form->OpMode, kInitMode);
        QCOMPARE(s.page->textAsOf->text(), QStringLiteral("2026/06/30"));
        QVERIFY(!s.page->textAsOf->isReadOnly());
        s.form->setCurrentPage(kPageOther);
        s.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(s.form.get()));
        s.page->textStore->setFocus();
        QTest::keyClicks(s.page->textStore, QStringLiteral("x2"));
        QCOMPARE(s.page->textStore->text(), QStringLiteral("2"));
    }

    // While the database keeps the figures waiting, the window goes on
    // handling events and, after half a second, tells that it is computing.
    // A lock held by another connection makes PostgreSQL wait.
    void progressWhileWaiting()
    {
        test::TestDb pg;
        for (const test::TestDb &db : test::testDatabases())
            if (db.name == QLatin1String("postgresql"))
                pg = db;
        if (pg.name.isEmpty())
            QSKIP("needs PostgreSQL (RAVELO_TEST_PG)");
        OverviewScreen s(pg);
        QVERIFY(s.computed);
        Connection locker;
        QVERIFY_SQL(locker.Open(s.fx.cnStr()));
        QVERIFY_SQL(locker.BeginTrans());
        QVERIFY_SQL(locker.Execute(QStringLiteral("LOCK TABLE Tickets IN ACCESS EXCLUSIVE MODE")));

        bool sawProgress = false;
        QElapsedTimer guard;
        guard.start();
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            sawProgress = statusPanel(*s.form)->caption().startsWith(QStringLiteral("總覽計算中"));
            // Released once the progress shows, or after a generous wait so
            // that a broken page fails instead of hanging.
            if (sawProgress || guard.elapsed() > 20000) {
                poll.stop();
                locker.CommitTrans();
            }
        });
        poll.start(50);
        s.page->textStore->setText(QStringLiteral("1"));
        QVERIFY(s.page->Refresh());
        QVERIFY(sawProgress);
        QCOMPARE(s.page->fgOverview->Rows(), 3);
        QCOMPARE(statusPanel(*s.form)->caption(), QString());
    }

    // The overview is a query and its print a print: without the rights the
    // screen hides the commands, and the page follows.
    void followsTheRights()
    {
        const test::TestDb db = test::testDatabases().first();
        test::DbFixture fx(db);
        QVERIFY(fx.ok() && test::addOverviewFixture());
        auto form = test::openScreen();
        pushButton(*form, "cmdPrint")->hide();
        pageTabs(*form)->setCurrentIndex(kPageOther);
        QCOMPARE(overviewPage(*form)->fgOverview->Rows(), 5);
        QVERIFY(overviewPage(*form)->cmdOVPrint->isHidden());
        pushButton(*form, "cmdQuery")->hide();
        QVERIFY(!overviewPage(*form)->Refresh());
        QVERIFY(!overviewPage(*form)->cmdCompute->isEnabled());
        QVERIFY(!overviewPage(*form)->fgOverview->isEnabled());
    }

    // Showing the page computes the figures of the day.
    void pageShowComputes()
    {
        const test::TestDb db = test::testDatabases().first();
        test::DbFixture fx(db);
        QVERIFY(fx.ok() && test::addOverviewFixture());
        auto form = test::openScreen();
        QCOMPARE(overviewPage(*form)->fgOverview->Rows(), 1);
        pageTabs(*form)->setCurrentIndex(kPageOther);
        // As of today everything of the fixture has happened: three activities and the total.
        QCOMPARE(overviewPage(*form)->fgOverview->Rows(), 5);
        QCOMPARE(overviewPage(*form)->figures().query.asOf, QDate::currentDate());
    }
};

RAVELO_TEST(TstOverview)
#include "tst_overview.moc"
