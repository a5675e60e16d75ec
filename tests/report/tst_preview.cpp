// The report document and the preview window: pages, repeated table headers,
// stamped page headers and footers, the page buttons, printing and the export
// grid. Reports are checked by rendering them to PDF and reading the text back.
#include "app/ScriptedUi.h"
#include "app/globals.h"
#include "report/frmPrint.h"
#include "tests/common/TestRegistry.h"
#include "tests/report/PdfText.h"
#include "ui/grid/FlexGrid.h"

#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace ravelo;

namespace {

// A document of the given number of pages through the window, so the end of
// the document stamps the pages.
void writePages(frmPrint &form, int pages)
{
    // Resetting first means each document starts from the window's reset state, not from whatever
    // an earlier test left on the shared window.
    form.ResetPage();
    form.vsp.StartDoc();
    int line = 0;
    // A paragraph is added before the page count is checked, so at least one line is written even
    // when pages is 0 or 1. The loop stops as soon as the count reaches the target, which is why
    // callers check PageCount() >= n.
    do
        form.vsp.Paragraph(QStringLiteral("第 %1 行").arg(++line));
    while (form.vsp.PageCount() < pages);
    // Page texts are read only after this call, because the page totals in the footers depend on
    // the final page count.
    form.vsp.EndDoc();
}

} // namespace

// Every test works on the one frmPrint::instance(), so state carries from test to test. Tests that
// change the printer's file name, globals, hooks, orientation or margins put them back before
// returning.
class TestPreview : public QObject
{
    Q_OBJECT

    ScriptedUi ui;
    // Keeps the real gCustName for cleanupTestCase, because initTestCase swaps in a fixed name
    // that footersNumberEveryPage counts on each page.
    QString savedCust;

private slots:
    void initTestCase()
    {
        ui.install();
        savedCust = gCustName;
        gCustName = QStringLiteral("測試百貨");
    }
    void cleanupTestCase()
    {
        gCustName = savedCust;
        ScriptedUi::uninstall();
    }
    // Clearing the recorded messages means ui.shown counts only what the current test triggered.
    void init() { ui.clear(); }

    // Each row gives the argument passed to ResetPage and what follows from it. Passing -1 still
    // yields 100 columns but hides both save buttons; 5 keeps 5 columns and shows them.
    void resetPage_data()
    {
        QTest::addColumn<int>("cols");
        QTest::addColumn<int>("expectedCols");
        QTest::addColumn<bool>("saveShown");
        QTest::newRow("with a column count") << 100 << 100 << true;
        QTest::newRow("without") << -1 << 100 << false;
        QTest::newRow("small") << 5 << 5 << true;
    }
    // The line added before the reset shows that ResetPage empties the export grid, since Rows()
    // must be 0 afterwards. The remaining checks pin the defaults later tests rely on.
    void resetPage()
    {
        QFETCH(int, cols);
        frmPrint &form = *frmPrint::instance();
        form.AddFGLine(QStringLiteral("x#y;"));
        form.ResetPage(cols);
        QTEST(form.fgList->Cols(), "expectedCols");
        QCOMPARE(form.fgList->Rows(), 0);
        QFETCH(bool, saveShown);
        QCOMPARE(form.cmdSaveDoc->isVisibleTo(&form), saveShown);
        QCOMPARE(form.cmdSaveXLS->isVisibleTo(&form), saveShown);
        // The default separators are '#' between cells and ';' ending a row, which the "window
        // default" row of addFGLine uses.
        QCOMPARE(form.vsp.TableSeparators, QStringLiteral("#;"));
        QCOMPARE(form.vsp.MarginTop, 1200);
        QCOMPARE(form.vsp.MarginBottom, 1000);
        QCOMPARE(form.Zoom(), 80);
    }

    // Each row gives separators, a line and the cells expected in export row 1. For example,
    // "a|b;" splits at '|' into a and b, and the trailing ';' leaves a third, empty cell. Only the
    // listed cells are compared.
    void addFGLine_data()
    {
        QTest::addColumn<QString>("separators");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("cells");
        QTest::newRow("empty") << "|;" << "" << QStringList{QString(), QString()};
        QTest::newRow("two cells") << "|;" << "a|b;" << QStringList{"a", "b", QString()};
        QTest::newRow("no row end") << "|;" << "a|b" << QStringList{"a", "b"};
        QTest::newRow("window default") << "#;" << "甲#乙;" << QStringList{"甲", "乙"};
        QTest::newRow("inner row end kept") << "|;" << "a;b|c;" << QStringList{"a;b", "c"};
    }
    void addFGLine()
    {
        QFETCH(QString, separators);
        QFETCH(QString, line);
        QFETCH(QStringList, cells);
        frmPrint &form = *frmPrint::instance();
        form.ResetPage(100);
        form.vsp.TableSeparators = separators;
        // A line added first puts the line under test at row 1, showing that AddFGLine appends
        // rows rather than writing into row 0.
        form.AddFGLine(QStringLiteral("first"));
        form.AddFGLine(line);
        // Exactly two rows means a ';' inside a line, as in "a;b|c;", did not start a further row.
        QCOMPARE(form.fgList->Rows(), 2);
        for (int c = 0; c < cells.size(); ++c)
            QCOMPARE(form.fgList->TextMatrix(1, c), cells[c]);
    }

    // Each page must carry its own "i/n" page number, the program id, the report title, the
    // customer name twice and one print-time line.
    void footersNumberEveryPage()
    {
        frmPrint &form = *frmPrint::instance();
        form.fvHeader = QStringLiteral("庫存報表");
        form.fvProgID = QStringLiteral("TK010");
        writePages(form, 3);
        // Cleared right after the pages are written, so later documents on the shared window carry
        // no title or program id.
        form.fvHeader.clear();
        form.fvProgID.clear();
        const int n = form.vsp.PageCount();
        QVERIFY(n >= 3);
        for (int i = 1; i <= n; ++i) {
            const QStringList texts = form.vsp.PageTexts(i);
            // The page's texts are joined into the failure message so that a mismatch shows what
            // the page held.
            QVERIFY2(texts.contains(QStringLiteral("頁次:%1/%2").arg(i).arg(n)), qPrintable(texts.join(' ')));
            QVERIFY(texts.contains(QStringLiteral("程式編號:TK010")));
            QVERIFY(texts.contains(QStringLiteral("庫存報表")));
            QCOMPARE(texts.count(QStringLiteral("測試百貨")), 2); // page header and footer
            // The pattern needs a non-blank character after the label and space, so a print time
            // left empty fails. Exactly one such line is allowed per page.
            QVERIFY(texts.filter(QRegularExpression(QStringLiteral("^列印時間: \\S"))).size() == 1);
        }
    }

    void logoOnEveryPage()
    {
        QTemporaryDir dir;
        frmPrint &form = *frmPrint::instance();
        const QString savedLogo = gLogoFile;
        // Both the global file name and the loaded image are saved here and restored at the end,
        // because the window is shared.
        const QImage savedImage = form.imgLogo;
        QImage logo(40, 20, QImage::Format_RGB32);
        logo.fill(Qt::red);
        gLogoFile = dir.filePath(QStringLiteral("logo.png"));
        QVERIFY(logo.save(gLogoFile));
        // Emptying the image first means the 40 by 20 size can only come from LoadLogo reading the
        // file just saved.
        form.imgLogo = QImage();
        form.LoadLogo();
        QCOMPARE(form.imgLogo.size(), QSize(40, 20));

        // A missing or unreadable file keeps the logo there is.
        gLogoFile = dir.filePath(QStringLiteral("missing.png"));
        form.LoadLogo();
        QCOMPARE(form.imgLogo.size(), QSize(40, 20));
        QFile bad(dir.filePath(QStringLiteral("bad.png")));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("not a picture");
        bad.close();
        gLogoFile = bad.fileName();
        form.LoadLogo();
        QCOMPARE(form.imgLogo.size(), QSize(40, 20));
        // Neither the missing file nor the unreadable file raises a message.
        QVERIFY(ui.shown.isEmpty());

        writePages(form, 2);
        for (int p = 1; p <= form.vsp.PageCount(); ++p)
            QCOMPARE(form.vsp.PagePictures(p), (QVector<QRectF>{QRectF(800, 500, 600, 300)}));
        gLogoFile = savedLogo;
        form.imgLogo = savedImage;
    }

    void pageButtons()
    {
        frmPrint &form = *frmPrint::instance();
        writePages(form, 3);
        const int n = form.vsp.PageCount();
        // A freshly written document previews from page 1.
        QCOMPARE(form.PreviewPage(), 1);
        form.cmdPrevious->click();
        // Previous on page 1 stays on page 1, just as Next on the last page stays on page n below.
        QCOMPARE(form.PreviewPage(), 1);
        form.cmdNext->click();
        QCOMPARE(form.PreviewPage(), 2);
        form.cmdLast->click();
        QCOMPARE(form.PreviewPage(), n);
        form.cmdNext->click();
        QCOMPARE(form.PreviewPage(), n);
        form.cmdPrevious->click();
        QCOMPARE(form.PreviewPage(), n - 1);
        form.cmdFirst->click();
        QCOMPARE(form.PreviewPage(), 1);
        QVERIFY(ui.shown.isEmpty());
    }

    // A click at point (2, 2) on vsFrame switches the zoom from the reset value 80 to 0, and a
    // second click switches it back to 80.
    void toolbarClickSwitchesZoom()
    {
        frmPrint &form = *frmPrint::instance();
        form.ResetPage();
        QCOMPARE(form.Zoom(), 80);
        QTest::mouseClick(form.vsFrame, Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(form.Zoom(), 0);
        QTest::mouseClick(form.vsFrame, Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(form.Zoom(), 80);
    }

    void printPages()
    {
        QTemporaryDir dir;
        frmPrint &form = *frmPrint::instance();
        writePages(form, 3);
        const int n = form.vsp.PageCount();
        QPrinter &printer = form.printer();
        // PDF output lets the printed pages be counted and read back instead of reaching a device.
        printer.setOutputFormat(QPrinter::PdfFormat);

        printer.setOutputFileName(dir.filePath(QStringLiteral("all.pdf")));
        form.cmdPrint->click();
        // The Print button must be enabled again once printing has finished.
        QVERIFY(form.cmdPrint->isEnabled());
        QCOMPARE(pdfPageCount(dir.filePath(QStringLiteral("all.pdf"))), n);

        // Print Page prints only the previewed page. Its single PDF page keeps the footer "2/n"
        // rather than being renumbered 1/1.
        form.setPreviewPage(2);
        printer.setOutputFileName(dir.filePath(QStringLiteral("page.pdf")));
        form.cmdPrintPage->click();
        QCOMPARE(pdfPageCount(dir.filePath(QStringLiteral("page.pdf"))), 1);
        QVERIFY(pdfText(dir.filePath(QStringLiteral("page.pdf"))).contains(QStringLiteral("頁次:2/%1").arg(n)));
        // Clearing the output file name means later tests do not write into this temporary folder.
        printer.setOutputFileName(QString());
    }

    void printFailureIsReported_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("tag");
        QTest::newRow("print") << "cmdPrint" << "cmdPrint_Click";
        QTest::newRow("print page") << "cmdPrintPage" << "cmdPrintPage_Click";
    }
    // The output file sits in a folder that does not exist, so printing fails. The test expects
    // one message naming the file, the button's handler name in the error log, Print enabled again
    // and no override cursor left behind.
    void printFailureIsReported()
    {
        QFETCH(QString, button);
        QFETCH(QString, tag);
        QTemporaryDir dir;
        const QString savedErr = gErrFile;
        gErrFile = dir.filePath(QStringLiteral("t.ERR"));
        frmPrint &form = *frmPrint::instance();
        writePages(form, 1);
        form.printer().setOutputFormat(QPrinter::PdfFormat);
        form.printer().setOutputFileName(dir.filePath(QStringLiteral("no/such/folder/out.pdf")));
        // The button is looked up by object name, so the data rows must match each button's
        // objectName.
        form.findChild<QPushButton *>(button)->click();
        QCOMPARE(ui.shown.size(), 1);
        QVERIFY2(ui.lastText().contains(QStringLiteral("無法列印到檔案:") + form.printer().outputFileName()),
                 qPrintable(ui.lastText()));
        QFile err(gErrFile);
        QVERIFY(err.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(err.readAll()).contains(tag));
        QVERIFY(form.cmdPrint->isEnabled());
        // No override cursor may remain, so any busy cursor set for printing was also removed on
        // the failure path.
        QVERIFY(!QApplication::overrideCursor());
        form.printer().setOutputFileName(QString());
        gErrFile = savedErr;
    }

    // A workstation without a printer (no name, no file) is told so, not
    // "cannot print on" nothing.
    void printFailureText_data()
    {
        QTest::addColumn<QString>("printer");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("text");
        QTest::newRow("no printer at all") << "" << "" << "沒有可用的印表機,無法列印";
        QTest::newRow("a printer") << "HP4050" << "" << "無法列印到印表機:HP4050";
        QTest::newRow("a file") << "HP4050" << "/x/out.pdf" << "無法列印到檔案:/x/out.pdf";
    }
    // Traced from the rows: with no printer name and no file, the no-printer text is chosen. A
    // file name takes precedence over a printer name. Otherwise the printer name is reported.
    void printFailureText()
    {
        QFETCH(QString, printer);
        QFETCH(QString, file);
        QTEST(PrintFailureText(printer, file), "text");
    }

    void setupPrinter()
    {
        QTemporaryDir dir;
        frmPrint &form = *frmPrint::instance();
        int asked = 0;
        bool answer = false;
        // The hook stands in for the print dialog. It counts each time it is asked, points the
        // printer at a PDF file, and answer decides whether the dialog counts as accepted.
        frmPrint::setPrintDialogHook([&](QPrinter &p) {
            ++asked;
            p.setOutputFormat(QPrinter::PdfFormat);
            p.setOutputFileName(dir.filePath(QStringLiteral("chosen.pdf")));
            return answer;
        });
        // After Clear the document has no pages, and the button then does not ask at all.
        form.vsp.Clear();
        form.cmdSetupPrinter->click();
        QCOMPARE(asked, 0); // an empty document asks nothing

        writePages(form, 2);
        form.cmdSetupPrinter->click();
        QCOMPARE(asked, 1);
        // A refused dialog writes nothing, even though the hook had already set the file name.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("chosen.pdf"))));
        answer = true;
        form.cmdSetupPrinter->click();
        QCOMPARE(asked, 2);
        // An accepted dialog prints the whole document to the file chosen in the dialog.
        QCOMPARE(pdfPageCount(dir.filePath(QStringLiteral("chosen.pdf"))), form.vsp.PageCount());
        frmPrint::setPrintDialogHook({});
        form.printer().setOutputFileName(QString());
        // The dialog's paper is now the one reports are laid out on.
        form.printer().setPageSize(QPageSize(QPageSize::A4));
    }

    void savePdf()
    {
        QTemporaryDir dir;
        frmPrint &form = *frmPrint::instance();
        writePages(form, 2);
        const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
        QVERIFY(form.SavePDFTo(pdf));
        QCOMPARE(pdfPageCount(pdf), form.vsp.PageCount());
        // Only page 2 is read, and it keeps the document's own "2/n" footer.
        QVERIFY(pdfText(pdf, 2).contains(QStringLiteral("頁次:2/%1").arg(form.vsp.PageCount())));
        QVERIFY(ui.shown.isEmpty());

        // Writing into a folder that does not exist makes SavePDFTo return false.
        QVERIFY(!form.SavePDFTo(dir.filePath(QStringLiteral("missing/report.pdf"))));
        QCOMPARE(ui.shown.size(), 1); // the failure is reported, in the words of the other exports
        QVERIFY2(ui.lastText().contains(QStringLiteral("無法寫入檔案:")), qPrintable(ui.lastText()));
    }

    // Only "Landscape" spelled exactly gives landscape. Both an empty string and the lower-case
    // "landscape" fall back to portrait.
    void printText_data()
    {
        QTest::addColumn<QString>("paper");
        QTest::addColumn<int>("orientation");
        QTest::newRow("landscape") << "Landscape" << int(ReportDocument::Landscape);
        QTest::newRow("not given") << "" << int(ReportDocument::Portrait);
        QTest::newRow("lower case") << "landscape" << int(ReportDocument::Portrait);
    }
    void printText()
    {
        QFETCH(QString, paper);
        frmPrint &form = *frmPrint::instance();
        QStringList lines;
        for (int i = 1; i <= 150; ++i)
            lines << QStringLiteral("文字行 %1").arg(i);
        // The 150 lines are joined with CR LF into one text. PrintTXT then shows the window
        // non-modal at zoom 45.
        form.PrintTXT(lines.join(QStringLiteral("\r\n")), paper);
        QTEST(int(form.vsp.orientation()), "orientation");
        QVERIFY(form.isVisible());
        QVERIFY(!form.isModal());
        QCOMPARE(form.Zoom(), 45);
        const int n = form.vsp.PageCount();
        QVERIFY(n >= 2);
        QVERIFY(form.vsp.PageTexts(1).contains(QStringLiteral("文字行 1")));
        QVERIFY(form.vsp.PageTexts(n).contains(QStringLiteral("文字行 150")));
        // The last page carries both the last line and the footer "n/n".
        QVERIFY(form.vsp.PageTexts(n).contains(QStringLiteral("頁次:%1/%1").arg(n)));
        form.cmdExit->click();
        QVERIFY(!form.isVisible());
        // Orientation and side margins go back to portrait and 1440, so later documents on the
        // shared window are not laid out the way PrintTXT left them.
        form.vsp.setOrientation(ReportDocument::Portrait);
        form.vsp.MarginLeft = form.vsp.MarginRight = 1440;
    }

    // Matching is exact and case-sensitive: "p3" and "P3 " with a trailing blank do not warn, and
    // "PL7" warns while "PL8" does not.
    void nonA4Printers_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("warn");
        QTest::newRow("P3") << "P3" << true;
        QTest::newRow("p3") << "p3" << false;
        QTest::newRow("CPrinter") << "CPrinter" << true;
        QTest::newRow("PL7") << "PL7" << true;
        QTest::newRow("PL8") << "PL8" << false;
        QTest::newRow("P3 with blank") << "P3 " << false;
        QTest::newRow("office laser") << "HP_LaserJet" << false;
    }
    void nonA4Printers()
    {
        QFETCH(QString, name);
        QTEST(IsNonA4Printer(name), "warn");
    }

    void exitHidesModalWindow()
    {
        frmPrint &form = *frmPrint::instance();
        writePages(form, 1);
        bool wasVisible = false;
        // The hook runs while the modal window is shown. If the Exit click did not end the modal
        // run, showModal would never return.
        frmPrint::setTestHook([&](frmPrint &f) {
            wasVisible = f.isVisible();
            f.cmdExit->click();
        });
        form.showModal();
        frmPrint::setTestHook({});
        QVERIFY(wasVisible);
        QVERIFY(!form.isVisible());
    }

    // A long table: header repeated at the top of every page, footers
    // numbered n/m, the Chinese font embedded in the PDF.
    void longTableToPdf()
    {
        QTemporaryDir dir;
        frmPrint &form = *frmPrint::instance();
        form.ResetPage(100);
        ReportDocument &vsp = form.vsp;
        // With "|;" set here, the format and row strings below use '|' between cells and ';' to
        // end a row.
        vsp.TableSeparators = QStringLiteral("|;");
        // Each cell of the format is an alignment sign ('<' left, '^' centre, '>' right) followed
        // by a width: 1500, 1200 and 1400.
        const QString format = QStringLiteral("<1500|^1200|>1400;");
        const QString header = QStringLiteral("批號|類別|張數;");
        vsp.StartDoc();
        // The header goes in once as a body row, with an empty header argument and the colour
        // 255,255,0. Every data row then passes it as its header, which is what repeats at the top
        // of later pages.
        vsp.AddTable(format, QString(), header, QColor(), QColor(255, 255, 0));
        for (int r = 1; r <= 2000; ++r)
            vsp.AddTable(format, header, QStringLiteral("R%1|TS0|%2;").arg(r, 5, 10, QLatin1Char('0')).arg(r * 3),
                         QColor(), QColor(), true);
        vsp.EndDoc();
        const int n = vsp.PageCount();
        // 2000 rows must run past 30 pages, which makes the header repeat on many pages.
        QVERIFY(n > 30);
        // Page 1 has the shaded header line once; every later page starts
        // with the repeated header.
        QCOMPARE(vsp.PageTexts(1).count(QStringLiteral("批號")), 1);
        for (int p = 2; p <= n; ++p) {
            const QStringList texts = vsp.PageTexts(p);
            // Exactly one copy per later page: the repeated header appears once, and no data row
            // holds the header text.
            QCOMPARE(texts.count(QStringLiteral("批號")), 1);
            QVERIFY(texts.contains(QStringLiteral("頁次:%1/%2").arg(p).arg(n)));
        }

        const QString pdf = dir.filePath(QStringLiteral("long.pdf"));
        // SavePDF is called on the document itself, not through the window. The file must keep the
        // same page count.
        QVERIFY(vsp.SavePDF(pdf));
        QCOMPARE(pdfPageCount(pdf), n);
        const QString page2 = pdfText(pdf, 2);
        QVERIFY2(page2.contains(QStringLiteral("批號")), qPrintable(page2));
        QVERIFY(page2.contains(QStringLiteral("頁次:2/%1").arg(n)));
        const QString last = pdfText(pdf, n);
        QVERIFY(last.contains(QStringLiteral("R02000")));
        QVERIFY(last.contains(QStringLiteral("頁次:%1/%1").arg(n)));
        // The named font must be embedded in the PDF, so the text reads back without relying on
        // the reader's fonts.
        QVERIFY(pdfFontsEmbedded(pdf, QStringLiteral("RaveloReportMing")));
    }
};

RAVELO_TEST(TestPreview)
#include "tst_preview.moc"
