// Printing a grid: the column marks in the grid, the table description of the
// marked columns, and the report PrintReport composes into the preview window
// (orientation, width message, header line, export lines).
#include "app/ScriptedUi.h"
#include "app/globals.h"
#include "report/bmPrintGrid.h"
#include "report/frmPrint.h"
#include "tests/common/TestRegistry.h"
#include "tests/report/PdfText.h"
#include "ui/grid/FlexGrid.h"

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace ravelo;

namespace {

// Four columns: left 1200, centred 800, right 1000, left 900; rows data.
void fillGrid(FlexGrid &g, int rows = 3)
{
    // The format string sets the four header captions, separated by '|'. BuildPrintTable later
    // reads them back as the table header.
    g.setFormatString(QStringLiteral("批號|類別|張數|備註"));
    const int widths[] = {1200, 800, 1000, 900};
    // Per alignmentSign, codes 1 and 9 give '<', 4 gives '^' and 7 gives '>'. This yields the
    // left, centred, right and left columns named above.
    const int aligns[] = {1, 4, 7, 9};
    for (int c = 0; c < 4; ++c) {
        g.setColWidth(c, widths[c]);
        g.setColAlignment(c, aligns[c]);
    }
    // Row 0 holds the captions, so the data goes in rows 1 through rows.
    g.setRows(rows + 1);
    for (int r = 1; r <= rows; ++r) {
        g.setTextMatrix(r, 0, QStringLiteral("R%1").arg(r, 5, 10, QLatin1Char('0')));
        g.setTextMatrix(r, 1, QStringLiteral("TS0"));
        // The third column holds ten times the row number: row 2 gives "20", which is the value
        // tableOfMarkedColumns expects in row2.
        g.setTextMatrix(r, 2, QString::number(r * 10));
        g.setTextMatrix(r, 3, QStringLiteral("備%1").arg(r));
    }
}

// Reads the first cols cells of one row of the window's export grid. Callers ask for one cell more
// than the table has, to check that the cell after the last one is empty.
QStringList exportRow(const frmPrint &form, int row, int cols)
{
    QStringList cells;
    for (int c = 0; c < cols; ++c)
        cells << form.fgList->TextMatrix(row, c);
    return cells;
}

} // namespace

class TestPrintGrid : public QObject
{
    Q_OBJECT

    ScriptedUi ui;
    // The folder lives as long as the test object, so the log path set in initTestCase stays valid
    // for every test.
    QTemporaryDir logDir;
    QString savedErrFile;

    // A log that cannot be opened reads as empty. Since init removes the file, an empty result
    // means nothing was logged in this test.
    QString errLog() const
    {
        QFile f(gErrFile);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // PrintReport with the window closed by the user at once; what the
    // window held when shown.
    struct Shown
    {
        bool result = false;
        bool shown = false;
        int pages = 0;
        ReportDocument::Orientation orientation = ReportDocument::Portrait;
    };
    // The hook records the window's state while it is shown, then clicks Exit so that PrintReport
    // can return. If PrintReport never shows the window, the hook does not run and shown stays
    // false.
    Shown printAndClose(FlexGrid &g, const QString &title = QString(), const QString &subtitle = QString(),
                        double size = 10)
    {
        Shown s;
        frmPrint::setTestHook([&s](frmPrint &f) {
            s.shown = f.isVisible();
            s.pages = f.vsp.PageCount();
            s.orientation = f.vsp.orientation();
            f.cmdExit->click();
        });
        s.result = PrintReport(g, title, subtitle, size);
        // Clearing the hook keeps later direct calls from closing the window at once.
        frmPrint::setTestHook({});
        return s;
    }

private slots:
    void initTestCase()
    {
        ui.install();
        savedErrFile = gErrFile;
        gErrFile = logDir.filePath(QStringLiteral("test.ERR"));
    }
    void cleanupTestCase()
    {
        gErrFile = savedErrFile;
        ScriptedUi::uninstall();
    }
    void init()
    {
        ui.clear();
        // Removing the log file makes errLog show only what the current test wrote.
        QFile::remove(gErrFile);
    }

    // Codes 0 to 2 and 9 map to left, 3 to 5 to centre, and 6 to 8 to right. Any other code, such
    // as 10 or -1, falls back to left.
    void alignmentSign_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("sign");
        for (int code : {0, 1, 2, 9})
            QTest::addRow("%d left", code) << code << "<";
        for (int code : {3, 4, 5})
            QTest::addRow("%d centre", code) << code << "^";
        for (int code : {6, 7, 8})
            QTest::addRow("%d right", code) << code << ">";
        QTest::newRow("10 other") << 10 << "<";
        QTest::newRow("-1 other") << -1 << "<";
    }
    void alignmentSign()
    {
        QFETCH(int, code);
        QTEST(QString(AlignmentSign(code)), "sign");
    }

    // With false as its third argument, SetPrintField toggles one column. The first call stores
    // "RPT" and paints the header cell red; the second call removes both. Data rows, other columns
    // and row order stay as they were.
    void toggleOneColumn()
    {
        FlexGrid g;
        fillGrid(g);
        SetPrintField(g, 2, false);
        QCOMPARE(g.ColData(2).toString(), QStringLiteral("RPT"));
        QCOMPARE(g.CellForeColor(0, 2), QColor(255, 0, 0));
        QVERIFY(!g.CellForeColor(1, 2).isValid()); // data rows untouched
        QCOMPARE(g.ColData(1).toString(), QString());
        SetPrintField(g, 2, false);
        QCOMPARE(g.ColData(2).toString(), QString());
        QVERIFY(!g.CellForeColor(0, 2).isValid());
        QCOMPARE(g.TextMatrix(1, 0), QStringLiteral("R00001")); // not sorted
    }

    void markAllKeepsColours()
    {
        FlexGrid g;
        fillGrid(g);
        SetPrintField(g, 1, false);
        // Marking all columns with -1 and true sets "RPT" everywhere but changes no colours.
        // Column 1 stays red from the earlier toggle, and column 0 gets no colour.
        SetPrintField(g, -1, true);
        for (int c = 0; c < g.Cols(); ++c)
            QCOMPARE(g.ColData(c).toString(), QStringLiteral("RPT"));
        QCOMPARE(g.CellForeColor(0, 1), QColor(255, 0, 0));
        QVERIFY(!g.CellForeColor(0, 0).isValid());
    }

    void returnClearsEverything()
    {
        FlexGrid g;
        fillGrid(g);
        SetPrintField(g, 0, false);
        SetPrintField(g, 3, false);
        SetPrintField(g, -1, true);
        // ReturnPrintField clears every mark and header colour, whether it came from a single
        // toggle or from marking all columns.
        ReturnPrintField(g);
        for (int c = 0; c < g.Cols(); ++c) {
            QCOMPARE(g.ColData(c).toString(), QString());
            QVERIFY(!g.CellForeColor(0, c).isValid());
        }
    }

    void badColumnIsReported()
    {
        FlexGrid g;
        fillGrid(g);
        // Column 9 lies outside the four columns. The error is logged under the function's name
        // and reported by one message.
        SetPrintField(g, 9, false);
        QVERIFY(errLog().contains(QStringLiteral("SetPrintField")));
        QCOMPARE(ui.shown.size(), 1);
    }

    void tableOfMarkedColumns_data()
    {
        QTest::addColumn<QList<int>>("marks");
        QTest::addColumn<int>("hidden");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("row2");
        QTest::addColumn<int>("width");
        // Widths add up as follows. Three columns: 1200+800+1000 = 3000. All four: 3900. Hiding
        // column 1 drops its 800, giving 3100. Marks given as 3 then 0 still come out in grid
        // order, 0 then 3, giving 1200+900 = 2100.
        QTest::newRow("three columns") << QList<int>{0, 1, 2} << -1 << "<1200|^800|>1000;" << "批號|類別|張數;"
                                       << "R00002|TS0|20;" << 3000;
        QTest::newRow("all") << QList<int>{0, 1, 2, 3} << -1 << "<1200|^800|>1000|<900;"
                             << "批號|類別|張數|備註;" << "R00002|TS0|20|備2;" << 3900;
        QTest::newRow("hidden left out") << QList<int>{0, 1, 2, 3} << 1 << "<1200|>1000|<900;"
                                         << "批號|張數|備註;" << "R00002|20|備2;" << 3100;
        QTest::newRow("column order") << QList<int>{3, 0} << -1 << "<1200|<900;" << "批號|備註;" << "R00002|備2;"
                                      << 2100;
    }
    void tableOfMarkedColumns()
    {
        QFETCH(QList<int>, marks);
        QFETCH(int, hidden);
        FlexGrid g;
        fillGrid(g);
        for (int c : marks)
            SetPrintField(g, c, false);
        if (hidden >= 0)
            g.setColHidden(hidden, true);
        // rows holds one string per data row, and each string ends with the row separator ';'.
        const PrintTable t = BuildPrintTable(g);
        QTEST(t.format, "format");
        QTEST(t.header, "header");
        // Three entries means the caption row is not among the data rows.
        QCOMPARE(t.rows.size(), 3);
        QTEST(t.rows.at(1), "row2");
        QTEST(t.totalWidth, "width");
    }

    void printAllColumns()
    {
        FlexGrid g;
        fillGrid(g);
        SetPrintField(g, -1, true);
        // A font size of 11 is passed in place of the default 10.
        const Shown s = printAndClose(g, QString(), QString(), 11);
        QVERIFY(s.result);
        QVERIFY(s.shown);
        QCOMPARE(s.pages, 1);
        QCOMPARE(s.orientation, ReportDocument::Portrait);
        frmPrint &form = *frmPrint::instance();
        QVERIFY(!form.isVisible());
        QVERIFY(form.cmdSaveDoc->isVisibleTo(&form));
        // Export lines: title, header line, the data rows.
        QCOMPARE(form.fgList->Cols(), 100);
        QCOMPARE(form.fgList->Rows(), 5);
        // With no title given, the application title fills the first export line.
        QCOMPARE(form.fgList->TextMatrix(0, 0), kAppTitle);
        QCOMPARE(exportRow(form, 1, 5), (QStringList{"批號", "類別", "張數", "備註", ""}));
        QCOMPARE(exportRow(form, 4, 4), (QStringList{"R00003", "TS0", "30", "備3"}));
        const QStringList texts = form.vsp.PageTexts(1);
        QVERIFY(texts.contains(kAppTitle));
        // On a single page the header appears once.
        QCOMPARE(texts.count(QStringLiteral("批號")), 1);
        QVERIFY(texts.contains(QStringLiteral("備3")));
        QVERIFY(ui.shown.isEmpty());
    }

    void printChosenColumns()
    {
        FlexGrid g;
        fillGrid(g);
        SetPrintField(g, 2, false);
        SetPrintField(g, 0, false);
        // Columns are marked as 2 then 0, but the header follows grid order: 批號 and then 張數.
        const Shown s = printAndClose(g, QStringLiteral("入庫清單"), QStringLiteral("2026/12/01 起"));
        QVERIFY(s.result);
        frmPrint &form = *frmPrint::instance();
        QCOMPARE(form.fgList->Rows(), 6); // title, subtitle, header, 3 rows
        QCOMPARE(form.fgList->TextMatrix(0, 0), QStringLiteral("入庫清單"));
        QCOMPARE(form.fgList->TextMatrix(1, 0), QStringLiteral("2026/12/01 起"));
        QCOMPARE(exportRow(form, 2, 3), (QStringList{"批號", "張數", ""}));
        QCOMPARE(exportRow(form, 5, 3), (QStringList{"R00003", "30", ""}));
        const QStringList texts = form.vsp.PageTexts(1);
        QVERIFY(!texts.contains(QStringLiteral("類別")));
        QVERIFY(!texts.contains(QStringLiteral("TS0")));
        QVERIFY(texts.contains(QStringLiteral("2026/12/01 起")));
        // The marks stay until the caller removes them.
        QCOMPARE(g.ColData(2).toString(), QStringLiteral("RPT"));
    }

    // A remark holding the table separators stays one cell of one row.
    void separatorsInCellTexts()
    {
        FlexGrid g;
        fillGrid(g);
        // This remark holds both ';' and '|', the two separators the table strings use.
        g.setTextMatrix(2, 3, QStringLiteral("甲;乙|丙"));
        SetPrintField(g, -1, true);
        const PrintTable t = BuildPrintTable(g);
        // Both separators are replaced by their full-width forms, so row 2 still splits into
        // exactly four cells.
        QCOMPARE(t.rows.at(1), QStringLiteral("R00002|TS0|20|甲；乙｜丙;"));
        const Shown s = printAndClose(g);
        QVERIFY(s.result);
        frmPrint &form = *frmPrint::instance();
        QCOMPARE(form.fgList->Rows(), 5);
        QCOMPARE(exportRow(form, 3, 5), (QStringList{"R00002", "TS0", "20", "甲；乙｜丙", ""}));
        const QStringList texts = form.vsp.PageTexts(1);
        QVERIFY(texts.contains(QStringLiteral("甲；乙｜丙")));
        // TS0 appears once for each of the three data rows, so the remark did not break its row
        // apart.
        QCOMPARE(texts.count(QStringLiteral("TS0")), 3);
    }

    void orientationByWidth_data()
    {
        QTest::addColumn<int>("colWidth");
        QTest::addColumn<int>("orientation");
        QTest::addColumn<bool>("message");
        // A4 less two 1440 margins: 9026 twips portrait, 13958 landscape.
        QTest::newRow("fits portrait") << 2000 << int(ReportDocument::Portrait) << false;
        // Four columns of 3000 make 12000 twips, which is more than 9026 but fits within 13958, so
        // the page turns landscape. Four of 2000 make 8000, which fits portrait. Four of 4000 make
        // 16000, which stays landscape and also raises the message.
        QTest::newRow("fits landscape only") << 3000 << int(ReportDocument::Landscape) << false;
        QTest::newRow("wider than landscape") << 4000 << int(ReportDocument::Landscape) << true;
    }
    void orientationByWidth()
    {
        QFETCH(int, colWidth);
        FlexGrid g;
        fillGrid(g);
        for (int c = 0; c < 4; ++c)
            g.setColWidth(c, colWidth);
        SetPrintField(g, -1, true);
        const Shown s = printAndClose(g);
        QVERIFY(s.result);
        QTEST(int(s.orientation), "orientation");
        QFETCH(bool, message);
        QCOMPARE(ui.shown.size(), message ? 1 : 0);
        if (message) {
            QCOMPARE(ui.lastText(), QStringLiteral("超過紙張長度，請減少列印欄位或改變欄位寬度"));
            QCOMPARE(ui.shown.first().style, MsgStyle::Information);
            // gMsg must hold the same text as the message shown.
            QCOMPARE(gMsg, ui.lastText());
        }
    }

    // No column chosen (or only hidden ones): the clerk is told to choose
    // one; no window, no error report.
    void noColumnChosen_data()
    {
        QTest::addColumn<bool>("hiddenMarked");
        QTest::newRow("none marked") << false;
        QTest::newRow("only a hidden column marked") << true;
    }
    void noColumnChosen()
    {
        QFETCH(bool, hiddenMarked);
        FlexGrid g;
        fillGrid(g);
        if (hiddenMarked) {
            g.setColHidden(1, true);
            // BuildPrintTable leaves hidden columns out, so a mark on a hidden column counts as no
            // column chosen.
            SetPrintField(g, 1, false);
        }
        const Shown s = printAndClose(g);
        QVERIFY(!s.result);
        QVERIFY(!s.shown);
        QCOMPARE(ui.shown.size(), 1);
        QCOMPARE(ui.lastText(), QStringLiteral("請至少選擇一個列印欄位"));
        QCOMPARE(ui.shown.first().style, MsgStyle::Information);
        QVERIFY(errLog().isEmpty());
    }

    // The whole list, however long: the rendered PDF has the title line and
    // the header on every page and the footers numbered n/m.
    void longListRendersEveryRow()
    {
        QTemporaryDir dir;
        FlexGrid g;
        fillGrid(g, 2000);
        SetPrintField(g, -1, true);
        frmPrint &form = *frmPrint::instance();
        // ComposeGridReport fills the window without showing it, so no hook is needed here.
        QVERIFY(ComposeGridReport(form, g, kAppTitle, QString(), 10));
        const int n = form.vsp.PageCount();
        QVERIFY(n > 30);
        // 2002 rows are the title, the header and the 2000 data rows; there is no subtitle line.
        QCOMPARE(form.fgList->Rows(), 2002);
        const QString pdf = dir.filePath(QStringLiteral("list.pdf"));
        QVERIFY(form.vsp.SavePDF(pdf));
        QCOMPARE(pdfPageCount(pdf), n);
        // Only the first, second and last pages are read.
        for (int p : {1, 2, n}) {
            const QString text = pdfText(pdf, p);
            QVERIFY2(text.contains(QStringLiteral("批號")), qPrintable(QString::number(p)));
            QVERIFY(text.contains(QStringLiteral("頁次:%1/%2").arg(p).arg(n)));
            // The title must be followed by a line end, so it stands as a line of its own on each
            // page checked.
            QVERIFY2(text.contains(kAppTitle + QStringLiteral("\n")), qPrintable(QString::number(p)));
        }
        QVERIFY(pdfText(pdf, n).contains(QStringLiteral("R02000")));
        // Every row exactly once.
        const QString all = pdfText(pdf);
        // Counting TS0 across the whole PDF shows that no row was lost or repeated at any page
        // break. The captions do not contain this text.
        QCOMPARE(all.count(QStringLiteral("TS0")), 2000);
    }
};

RAVELO_TEST(TestPrintGrid)
#include "tst_printgrid.moc"
