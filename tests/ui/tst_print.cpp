// Printing the stock-in list: all columns at once, or the columns picked by
// header clicks in print configuration; the list comes back unmarked.
#include "app/ElaPanel.h"
#include "app/ScriptedUi.h"
#include "app/globals.h"
#include "report/frmPrint.h"
#include "tests/common/TestDb.h"
#include "tests/common/TestRegistry.h"
#include "tests/ui/CatalogueFixture.h"
#include "tests/ui/ListFixture.h"
#include "tests/ui/ScreenControls.h"
#include "ui/grid/FlexGrid.h"
#include "ui/stockin/fmRavelo.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTest>

using namespace ravelo;
using namespace ravelo::test::controls;

namespace {
QPoint headerPoint(const FlexGrid &g, int col)
{
    return QPoint(g.horizontalHeader()->sectionViewportPosition(col) + 5, g.horizontalHeader()->height() / 2);
}

void clickHeader(FlexGrid &g, int col)
{
    g.scrollTo(g.model()->index(0, col));
    QTest::mouseClick(g.horizontalHeader()->viewport(), Qt::LeftButton, {}, headerPoint(g, col));
}

QStringList column(const FlexGrid &g, int col)
{
    QStringList out;
    for (int r = 1; r < g.Rows(); ++r)
        out << g.TextMatrix(r, col);
    return out;
}

bool noMarks(const FlexGrid &g)
{
    for (int c = 0; c < g.Cols(); ++c)
        if (g.ColData(c).toString() == QLatin1String("RPT") || g.CellForeColor(0, c) == QColor(255, 0, 0))
            return false;
    return true;
}

// The export grid of the preview: one line per printed line.
QStringList printedLines(frmPrint &p)
{
    QStringList out;
    for (int r = 0; r < p.fgList->Rows(); ++r) {
        QStringList cells;
        for (int c = 0; c < p.fgList->Cols(); ++c)
            cells << p.fgList->TextMatrix(r, c);
        while (!cells.isEmpty() && cells.last().isEmpty())
            cells.removeLast();
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}
} // namespace

class TstPrint : public QObject
{
    Q_OBJECT

    QStringList m_printed;

    void closePreviewAndRecord()
    {
        frmPrint::setTestHook([this](frmPrint &p) {
            m_printed = printedLines(p);
            QTest::mouseClick(p.cmdExit, Qt::LeftButton);
        });
    }

private slots:
    void cleanup()
    {
        frmPrint::setTestHook({});
        gPrintCfg = false;
    }

    void allColumnsWhenNotChoosing_data() { test::addDbRows(); }
    void allColumnsWhenNotChoosing()
    {
        QFETCH(test::TestDb, db);
        test::CatalogueFixture cat;
        QVERIFY(cat.ok());
        test::ListedScreen s(db);
        QVERIFY2(s.ok(), qPrintable(s.fx.error()));
        fmRavelo &form = *s.form;
        cat.ui.clear();
        cat.ui.boxAnswers.enqueue(MsgResult::No);
        closePreviewAndRecord();
        m_printed.clear();

        QTest::mouseClick(pushButton(form, "cmdPrint"), Qt::LeftButton);

        // All 18 columns are wider than landscape paper: the report says so once
        // and prints all the same.
        QCOMPARE(cat.ui.shown.size(), 2);
        QCOMPARE(cat.ui.shown[0].text, QStringLiteral("是否要選擇列印欄位?"));
        QCOMPARE(cat.ui.shown[1].text, QStringLiteral("超過紙張長度，請減少列印欄位或改變欄位寬度"));
        QCOMPARE(cat.ui.shown[0].buttons, MsgButtons::YesNo);
        QCOMPARE(cat.ui.shown[0].defaultButton, MsgResult::No);
        // Title, header line and the three listed batches, every column.
        QCOMPARE(m_printed.size(), 5);
        QCOMPARE(m_printed[0], kAppTitle);
        QVERIFY2(m_printed[1].startsWith(QStringLiteral("記錄序號|入庫單號|適用店別|票種")), qPrintable(m_printed[1]));
        QVERIFY(m_printed[1].endsWith(QStringLiteral("建檔日|更新日")));
        QVERIFY(m_printed[2].contains(QStringLiteral("R240501-0001")));
        QCOMPARE(form.OpMode, kBrowseMode);
        QCOMPARE(statusPanel(form)->caption(), cat.text(QStringLiteral("PrintOK")));
        QVERIFY(!gPrintCfg);
        QVERIFY(noMarks(*flexGrid(form, "fgList")));
        QCOMPARE(flexGrid(form, "fgList")->HeaderSort(), 1);
    }

    void chosenColumnsByHeaderClicks_data() { test::addDbRows(); }
    void chosenColumnsByHeaderClicks()
    {
        QFETCH(test::TestDb, db);
        test::CatalogueFixture cat;
        QVERIFY(cat.ok());
        test::ListedScreen s(db);
        QVERIFY2(s.ok(), qPrintable(s.fx.error()));
        fmRavelo &form = *s.form;
        FlexGrid &g = *flexGrid(form, "fgList");
        cat.ui.clear();
        cat.ui.boxAnswers.enqueue(MsgResult::Yes);

        QTest::mouseClick(pushButton(form, "cmdPrint"), Qt::LeftButton);
        QCOMPARE(form.OpMode, kPrintCfgMode);
        QVERIFY(gPrintCfg);
        QCOMPARE(statusPanel(form)->caption(), QStringLiteral("請點選標題區選擇要列印的欄位"));
        QVERIFY(pushButton(form, "cmdExec")->isEnabled());
        QVERIFY(!pushButton(form, "cmdPrint")->isEnabled());

        const QStringList ticketTypes = column(g, 3);
        // Twice on the type column: red and back, and the list is never sorted.
        clickHeader(g, 3);
        QCOMPARE(g.ColData(3).toString(), QStringLiteral("RPT"));
        QCOMPARE(g.CellForeColor(0, 3), QColor(255, 0, 0));
        QCOMPARE(column(g, 3), ticketTypes);
        clickHeader(g, 3);
        QVERIFY(noMarks(g));
        QCOMPARE(column(g, 3), ticketTypes);

        clickHeader(g, 1);
        clickHeader(g, 4);
        closePreviewAndRecord();
        m_printed.clear();
        QTest::mouseClick(pushButton(form, "cmdExec"), Qt::LeftButton);

        QCOMPARE(m_printed.size(), 5);
        QCOMPARE(m_printed[1], QStringLiteral("入庫單號|票券起號"));
        QCOMPARE(m_printed[2], QStringLiteral("R240501-0001|1120100001"));
        QCOMPARE(form.OpMode, kBrowseMode);
        QCOMPARE(statusPanel(form)->caption(), cat.text(QStringLiteral("PrintOK")));
        QVERIFY(!gPrintCfg);
        QVERIFY(noMarks(g));
    }

    void cancelLeavesTheListUnmarked_data() { test::addDbRows(); }
    void cancelLeavesTheListUnmarked()
    {
        QFETCH(test::TestDb, db);
        test::CatalogueFixture cat;
        QVERIFY(cat.ok());
        test::ListedScreen s(db);
        QVERIFY2(s.ok(), qPrintable(s.fx.error()));
        fmRavelo &form = *s.form;
        FlexGrid &g = *flexGrid(form, "fgList");
        cat.ui.boxAnswers.enqueue(MsgResult::Yes);
        QTest::mouseClick(pushButton(form, "cmdPrint"), Qt::LeftButton);
        clickHeader(g, 2);
        QCOMPARE(g.ColData(2).toString(), QStringLiteral("RPT"));

        QTest::mouseClick(pushButton(form, "cmdCancel"), Qt::LeftButton);

        QCOMPARE(form.OpMode, kBrowseMode);
        QVERIFY(!gPrintCfg);
        QVERIFY(noMarks(g));
        QCOMPARE(g.Rows(), 4);
        // Outside print configuration a header click sorts again.
        const QStringList before = column(g, 1);
        clickHeader(g, 1);
        clickHeader(g, 1);
        QVERIFY(column(g, 1) != before);
    }
};

RAVELO_TEST(TstPrint)
#include "tst_print.moc"
