// How a grid's table goes onto the paper: portrait, landscape, shrunk to the
// page width or continued to the right, with every cell on some page, and
// codes, numbers and dates never broken inside their cells.
#include "app/ScriptedUi.h"
#include "app/globals.h"
#include "report/bmPrintGrid.h"
#include "report/frmPrint.h"
#include "tests/common/TestRegistry.h"
#include "tests/report/PdfText.h"
#include "ui/grid/FlexGrid.h"

#include <QMap>
#include <QPrinter>
#include <QRegularExpression>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace ravelo;

namespace {

const QString kTooWide = QStringLiteral("超過紙張長度，請減少列印欄位或改變欄位寬度");

QString token(int col, int row)
{
    return QStringLiteral("C%1R%2").arg(col, 2, 10, QLatin1Char('0')).arg(row, 2, 10, QLatin1Char('0'));
}

// cols columns of the given grid width, every cell a text of its own.
void fillTokens(FlexGrid &g, int cols, int width, int rows)
{
    g.setCols(cols);
    g.setRows(rows + 1);
    for (int c = 0; c < cols; ++c) {
        g.setColWidth(c, width);
        g.setTextMatrix(0, c, QStringLiteral("欄%1").arg(c, 2, 10, QLatin1Char('0')));
        for (int r = 1; r <= rows; ++r)
            g.setTextMatrix(r, c, token(c, r));
    }
}

// The stock-in list's shape, with the widths the screen's autosize gives at
// its 9 pt font: too narrow for the same texts at 10 or 11 pt.
void fillStockIn(FlexGrid &g, int rows)
{
    g.setFormatString(QStringLiteral("入庫單號|票種|票券起號|票券迄號|張數|入庫日期|備註|建檔日"));
    const int widths[] = {1100, 450, 1000, 1000, 450, 900, 1300, 1500};
    const int aligns[] = {1, 1, 4, 4, 7, 4, 1, 1};
    for (int c = 0; c < 8; ++c) {
        g.setColWidth(c, widths[c]);
        g.setColAlignment(c, aligns[c]);
    }
    g.setRows(rows + 1);
    for (int r = 1; r <= rows; ++r) {
        const QStringList cells{QStringLiteral("R2612%1").arg(r, 5, 10, QLatin1Char('0')),
                                QStringLiteral("TS0"),
                                QString::number(1126100000LL + r * 100),
                                QString::number(1126100099LL + r * 100),
                                QStringLiteral("100"),
                                QStringLiteral("2026/12/%1").arg(r % 28 + 1, 2, 10, QLatin1Char('0')),
                                r % 2 ? QStringLiteral("週年慶") : QStringLiteral("年終慶促銷活動加贈禮券，請門市於十二月底前發放完畢並回報數量"),
                                QStringLiteral("2026/12/13 10:%1:00").arg(r % 60, 2, 10, QLatin1Char('0'))};
        for (int c = 0; c < 8; ++c)
            g.setTextMatrix(r, c, cells[c]);
    }
}

} // namespace

class TestLayout : public QObject
{
    Q_OBJECT

    ScriptedUi ui;

private slots:
    void initTestCase() { ui.install(); }
    void cleanupTestCase() { ScriptedUi::uninstall(); }
    void init() { ui.clear(); }

    // A4 less two 1440 margins: 9026 twips portrait, 13958 landscape.
    void columnSets_data()
    {
        QTest::addColumn<int>("cols");
        QTest::addColumn<int>("orientation");
        QTest::addColumn<bool>("scaled");
        QTest::addColumn<int>("bands");
        QTest::newRow("fits portrait") << 4 << int(ReportDocument::Portrait) << false << 1;
        QTest::newRow("fits landscape") << 8 << int(ReportDocument::Landscape) << false << 1;
        QTest::newRow("too wide by a little") << 10 << int(ReportDocument::Landscape) << true << 1;
        QTest::newRow("far too wide") << 20 << int(ReportDocument::Landscape) << false << 3;
    }
    void columnSets()
    {
        QFETCH(int, cols);
        QFETCH(int, bands);
        QFETCH(bool, scaled);
        const int rows = 60;
        FlexGrid g;
        fillTokens(g, cols, 1500, rows);
        SetPrintField(g, -1, true);
        frmPrint &form = *frmPrint::instance();
        PrintLayout lay;
        QVERIFY(ComposeGridReport(form, g, QStringLiteral("入庫清單"), QString(), 10, &lay));
        const ReportDocument &doc = form.vsp;

        QTEST(int(doc.orientation()), "orientation");
        QCOMPARE(lay.scaled, scaled);
        QCOMPARE(lay.bands.size(), bands);
        const bool tooWide = scaled || bands > 1;
        QCOMPARE(ui.shown.size(), tooWide ? 1 : 0);
        if (tooWide)
            QCOMPARE(ui.lastText(), kTooWide);

        // Nothing past the right margin, and the table's text at the font
        // size the layout chose: smaller only when scaled, never below the
        // smallest readable size.
        for (int p = 1; p <= doc.PageCount(); ++p) {
            for (const ReportDocument::PlacedText &t : doc.PageTextBoxes(p)) {
                QVERIFY2(t.rect.right() <= doc.PageWidth() - doc.MarginRight + 1, qPrintable(t.text));
                if (t.text.startsWith(QLatin1Char('C')) && t.text.size() == 6) {
                    QCOMPARE(t.size, lay.fontSize);
                    QCOMPARE(t.lines, 1);
                }
            }
        }
        QVERIFY(lay.fontSize >= kMinPrintFontSize);
        QCOMPARE(lay.fontSize < 10, scaled);

        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("cols.pdf"));
        QVERIFY(doc.SavePDF(pdf));
        const int n = pdfPageCount(pdf);
        QCOMPARE(n, doc.PageCount());
        QVERIFY(n >= bands);
        const QString all = pdfText(pdf);
        for (int c = 0; c < cols; ++c) {
            for (int r = 1; r <= rows; ++r) {
                // The first column leads every band; any other once.
                QCOMPARE(all.count(token(c, r)), c == 0 ? bands : 1);
            }
        }
        for (int p = 1; p <= n; ++p)
            QVERIFY2(pdfText(pdf, p).contains(QStringLiteral("頁次:%1/%2").arg(p).arg(n)), qPrintable(QString::number(p)));
        // Each band starts on a page of its own, headed by its columns.
        if (bands > 1) {
            int firstPageOfBand = 0;
            for (int p = 1; p <= n; ++p)
                if (pdfText(pdf, p).contains(token(cols - 1, 1)))
                    firstPageOfBand = p;
            QVERIFY(firstPageOfBand > 1);
            const QString page = pdfText(pdf, firstPageOfBand);
            QVERIFY(page.contains(QStringLiteral("欄00")));
            QVERIFY(page.contains(QStringLiteral("欄%1").arg(cols - 1)));
            QVERIFY(!page.contains(QStringLiteral("欄01")));
        }
        // The export keeps each line once and whole.
        QCOMPARE(form.fgList->Rows(), rows + 2);
        QCOMPARE(form.fgList->TextMatrix(rows + 1, cols - 1), token(cols - 1, rows));
    }

    // A table continued to the right in bands: page k of every band holds
    // the same rows, however tall a band's cells wrap, and every page is
    // headed by the title line, so the pages of a row can be laid side by
    // side and each page tells what it is.
    void bandsBreakAtTheSameRows_data()
    {
        QTest::addColumn<int>("wrappingCol"); // -1: none
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("even rows") << -1 << QString();
        QTest::newRow("even rows, with a subtitle") << -1 << QStringLiteral("截至日期: 2026/06/30");
        QTest::newRow("tall cells in the first band") << 3 << QString();
        QTest::newRow("tall cells in the last band") << 18 << QString();
    }
    void bandsBreakAtTheSameRows()
    {
        QFETCH(int, wrappingCol);
        QFETCH(QString, subtitle);
        const int cols = 20;
        const int rows = 90;
        FlexGrid g;
        fillTokens(g, cols, 1500, rows);
        // Every third row of one column wraps over three lines.
        if (wrappingCol >= 0)
            for (int r = 1; r <= rows; r += 3)
                g.setTextMatrix(r, wrappingCol, token(wrappingCol, r) + QStringLiteral(" 續續續續續續續續續續續續續續續續續續續續"));
        SetPrintField(g, -1, true);
        frmPrint &form = *frmPrint::instance();
        PrintLayout lay;
        const QString title = QStringLiteral("入庫清單");
        QVERIFY(ComposeGridReport(form, g, title, subtitle, 10, &lay));
        QCOMPARE(lay.bands.size(), 3);
        const ReportDocument &doc = form.vsp;

        // Per band (told by the second column it holds), the rows of each
        // of its pages in page order.
        QMap<int, QList<QList<int>>> pagesOfBand;
        const QRegularExpression cell(QStringLiteral("^C(\\d\\d)R(\\d\\d)"));
        for (int p = 1; p <= doc.PageCount(); ++p) {
            const QStringList texts = doc.PageTexts(p);
            QVERIFY2(texts.contains(title), qPrintable(QStringLiteral("page %1 has no title").arg(p)));
            QList<int> pageRows;
            int bandCol = cols;
            for (const QString &t : texts) {
                const QRegularExpressionMatch m = cell.match(t);
                if (!m.hasMatch())
                    continue;
                const int c = m.captured(1).toInt();
                if (c == 0)
                    pageRows << m.captured(2).toInt();
                else
                    bandCol = qMin(bandCol, c);
            }
            QVERIFY(!pageRows.isEmpty());
            pagesOfBand[bandCol] << pageRows;
        }
        QCOMPARE(pagesOfBand.size(), 3);
        const QList<QList<int>> first = pagesOfBand.first();
        QVERIFY(first.size() > 1);
        for (auto it = pagesOfBand.cbegin(); it != pagesOfBand.cend(); ++it)
            QVERIFY2(it.value() == first, qPrintable(QStringLiteral("band from column %1").arg(it.key())));
        // Every row once per band, in order.
        QList<int> all;
        for (const QList<int> &page : first)
            all << page;
        QCOMPARE(all.size(), rows);
        for (int r = 0; r < rows; ++r)
            QCOMPARE(all.at(r), r + 1);
        // The subtitle stands under the title where a band begins.
        if (!subtitle.isEmpty())
            for (int p = 1; p <= doc.PageCount(); ++p)
                QCOMPARE(doc.PageTexts(p).contains(subtitle), doc.PageTexts(p).contains(token(0, 1)));
        // Nothing runs into the bottom margin.
        for (int p = 1; p <= doc.PageCount(); ++p)
            for (const ReportDocument::PlacedText &t : doc.PageTextBoxes(p))
                if (t.text.startsWith(QLatin1Char('C')))
                    QVERIFY2(t.rect.bottom() <= doc.PageHeight() - doc.MarginBottom, qPrintable(t.text));
    }

    // Orientation follows the print widths, not the grid's: six columns of
    // 1400 twips fit portrait, their sixteen-digit numbers at 10 pt do not.
    void orientationFromPrintWidths()
    {
        FlexGrid g;
        g.setCols(6);
        g.setRows(3);
        for (int c = 0; c < 6; ++c) {
            g.setColWidth(c, 1400);
            for (int r = 1; r < 3; ++r)
                g.setTextMatrix(r, c, QStringLiteral("12345678901234%1%2").arg(c).arg(r));
        }
        SetPrintField(g, -1, true);
        PrintLayout lay;
        QVERIFY(ComposeGridReport(*frmPrint::instance(), g, QString(), QString(), 10, &lay));
        QVERIFY(lay.totalWidth() > 9026);
        QCOMPARE(frmPrint::instance()->vsp.orientation(), ReportDocument::Landscape);
        QVERIFY(ui.shown.isEmpty());
    }

    // Grid columns wider than the paper itself still print on it.
    void columnsWiderThanThePaper_data()
    {
        QTest::addColumn<int>("cols");
        QTest::newRow("one column") << 1;
        QTest::newRow("three columns") << 3;
    }
    void columnsWiderThanThePaper()
    {
        QFETCH(int, cols);
        FlexGrid g;
        fillTokens(g, cols, 30000, 3);
        SetPrintField(g, -1, true);
        PrintLayout lay;
        frmPrint &form = *frmPrint::instance();
        QVERIFY(ComposeGridReport(form, g, QString(), QString(), 10, &lay));
        QVERIFY(!lay.scaled);
        QCOMPARE(lay.bands.size(), cols == 1 ? 1 : cols - 1);
        for (const QVector<int> &band : lay.bands) {
            int width = 0;
            for (int c : band)
                width += lay.widths[c];
            QVERIFY(width <= form.vsp.PrintableWidth());
        }
        for (int p = 1; p <= form.vsp.PageCount(); ++p)
            for (const ReportDocument::PlacedText &t : form.vsp.PageTextBoxes(p))
                QVERIFY(t.rect.right() <= form.vsp.PageWidth() - form.vsp.MarginRight + 1);
    }

    // The paper chosen in the printer dialog is the paper laid out on: nine
    // columns fit landscape A4, not landscape Letter, so on Letter they are
    // shrunk to its width instead of running off the page.
    void printerPaper()
    {
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("letter.pdf"));
        const int cols = 9;
        const int rows = 30;
        FlexGrid g;
        fillTokens(g, cols, 1500, rows);
        SetPrintField(g, -1, true);
        frmPrint::setPrintDialogHook([&](QPrinter &p) {
            p.setOutputFormat(QPrinter::PdfFormat);
            p.setOutputFileName(pdf);
            p.setPageSize(QPageSize(QPageSize::Letter));
            return true;
        });
        int before = 0;
        int after = 0;
        int lastRight = 0;
        frmPrint::setTestHook([&](frmPrint &f) {
            before = f.vsp.PageWidth();
            f.cmdSetupPrinter->click();
            after = f.vsp.PageWidth();
            for (const ReportDocument::PlacedText &t : f.vsp.PageTextBoxes(1))
                lastRight = qMax(lastRight, int(t.rect.right()));
            f.cmdExit->click();
        });
        const bool printed = PrintReport(g);
        frmPrint::setPrintDialogHook({});
        frmPrint::setTestHook({});
        frmPrint &form = *frmPrint::instance();
        form.printer().setPageSize(QPageSize(QPageSize::A4));
        form.printer().setOutputFileName(QString());
        QVERIFY(printed);

        QCOMPARE(before, 16838); // landscape A4, 297 mm
        QCOMPARE(after, 15840); // landscape Letter, 11 in
        QVERIFY(lastRight <= after - 1440 + 1);
        QCOMPARE(pdfPageSize(pdf), QStringLiteral("792 x 612 pts (letter)"));
        const QString all = pdfText(pdf);
        for (int c = 0; c < cols; ++c)
            for (int r = 1; r <= rows; ++r)
                QVERIFY2(all.contains(token(c, r)), qPrintable(token(c, r)));
    }

    // Measured in the document: every text of the code, number and date
    // columns takes one line in its cell at the printing font, though the
    // grid's widths were made for a smaller one; the long remark wraps.
    void numbersStayOnOneLine_data()
    {
        QTest::addColumn<double>("size");
        QTest::newRow("11 pt") << 11.0;
        QTest::newRow("10 pt") << 10.0;
    }
    void numbersStayOnOneLine()
    {
        QFETCH(double, size);
        FlexGrid g;
        fillStockIn(g, 40);
        SetPrintField(g, -1, true);
        frmPrint &form = *frmPrint::instance();
        PrintLayout lay;
        QVERIFY(ComposeGridReport(form, g, QString(), QString(), size, &lay));
        QCOMPARE(lay.bands.size(), 1);
        QSet<QString> numberTexts;
        QSet<QString> remarks;
        for (int r = 1; r < g.Rows(); ++r) {
            for (int c : {0, 1, 2, 3, 4, 5, 7})
                numberTexts.insert(g.TextMatrix(r, c));
            remarks.insert(g.TextMatrix(r, 6));
        }
        int numbersSeen = 0;
        int wrappedRemarks = 0;
        for (int p = 1; p <= form.vsp.PageCount(); ++p) {
            for (const ReportDocument::PlacedText &t : form.vsp.PageTextBoxes(p)) {
                if (numberTexts.contains(t.text)) {
                    ++numbersSeen;
                    QVERIFY2(t.lines == 1, qPrintable(t.text));
                } else if (remarks.contains(t.text) && t.lines > 1) {
                    ++wrappedRemarks;
                }
            }
        }
        QCOMPARE(numbersSeen, 40 * 7);
        QCOMPARE(wrappedRemarks, 20);
        // The widths grew from the grid's, never shrank.
        for (int c = 0; c < 8; ++c)
            QVERIFY(lay.widths[c] >= g.ColWidth(c));
    }
};

RAVELO_TEST(TestLayout)
#include "tst_layout.moc"
