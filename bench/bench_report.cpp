// Printing the stock-in list, measured in one run against baselines:
//  - the preview's first page: compose the report (every page counted and
//    stamped) and draw page 1, against drawing every page before showing
//    one;
//  - the PDF: compose, stamp and save, against QTextDocument printing the
//    same table as HTML (skipped above 5000 rows, where it takes minutes).
// Usage: bench_report [rows] [repeats] [folder to keep the PDFs in]
#include "bench/measure.h"
#include "report/bmPrintGrid.h"
#include "report/ReportFont.h"
#include "report/frmPrint.h"
#include "ui/grid/FlexGrid.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>

using namespace ravelo;

namespace {

// fillGrid's cells list and widths array each hold exactly this many entries, so changing kCols
// means changing both, or cells[c] and widths[c] read past their ends.
constexpr int kCols = 18;
// The preview at its 80 percent zoom on a 96 dpi screen.
constexpr double kPreviewDpi = 96 * 0.8;

// The stock-in list's shape: codes, numbers, dates, counts, Chinese text.
void fillGrid(FlexGrid &g, int rows)
{
    // Header texts 欄0 to 欄17, joined with '|' into the grid's format string.
    QStringList h;
    for (int c = 0; c < kCols; ++c)
        h << QStringLiteral("欄%1").arg(c);
    g.setFormatString(h.join(QLatin1Char('|')));
    // Row 0 holds the header, so data goes in rows 1 to rows.
    g.setRows(rows + 1);
    for (int i = 0; i < rows; ++i) {
        // The code pads i % 10000 to four digits, so codes repeat every 10000 rows: i = 12345
        // gives R240507-2345.
        const QStringList cells{QStringLiteral("R240507-%1").arg(i % 10000, 4, 10, QLatin1Char('0')),
                                QStringLiteral("TS0"), QStringLiteral("白金卡"), QString::number(1 + i % 9),
                                QString::number(1000000000 + i * 50), QString::number(1000000049 + i * 50),
                                QStringLiteral("50"), QStringLiteral("2024/05/07"), QStringLiteral("2025/05/31"),
                                QString::number(i % 50), QString::number(i % 7), QString::number(i % 3),
                                QStringLiteral("門市%1").arg(i % 40), QStringLiteral("ADMIN"),
                                QStringLiteral("2024/05/07"), QString(), QStringLiteral("第%1批").arg(i),
                                QString::number(i + 1)};
        for (int c = 0; c < kCols; ++c)
            g.setTextMatrix(i + 1, c, cells[c]);
    }
    // Widths that fit the texts at 9 pt and together fit landscape A4.
    const int widths[kCols] = {1350, 500, 720, 500, 1130, 1130, 500, 1040, 1040,
                               500,  500, 500, 720, 800, 1040, 500, 810, 540};
    for (int c = 0; c < kCols; ++c)
        g.setColWidth(c, widths[c]);
}

// Builds the QTextDocument baseline's input from the same table the report prints.
QString html(const PrintTable &t)
{
    auto cells = [](QString row, const char *tag) {
        // Drops the row text's last character, then each '|'-separated piece becomes one cell,
        // HTML-escaped so that characters such as < and & stay literal.
        row.chop(1);
        QString out = QStringLiteral("<tr>");
        for (const QString &c : row.split(QLatin1Char('|')))
            out += QStringLiteral("<%1>%2</%1>").arg(QLatin1String(tag), c.toHtmlEscaped());
        return out + QStringLiteral("</tr>");
    };
    QString s = QStringLiteral("<h3 align=center>票券庫存登錄</h3><table border=1 cellspacing=0 cellpadding=2>");
    // The header goes in thead, so QTextDocument can repeat it on every printed page, as the
    // report does.
    s += QStringLiteral("<thead>") + cells(t.header, "th") + QStringLiteral("</thead>");
    for (const QString &r : t.rows)
        s += cells(r, "td");
    return s + QStringLiteral("</table>");
}

// Runs the external pdfinfo tool and reads its "Pages: N" line; returns -1 when nothing matches,
// which includes pdfinfo not being installed.
int pdfPages(const QString &pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {pdf});
    p.waitForFinished();
    const QRegularExpression re(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption);
    const auto m = re.match(QString::fromUtf8(p.readAllStandardOutput()));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Page sizes are in 1/1440 inch, so size × dpi / 1440 gives pixels: a width of 16838 at 76.8 dpi
// is 898.03, rounded up to 899.
void drawPage(const ReportDocument &doc, int page)
{
    QImage image(qCeil(doc.PageWidth() * kPreviewDpi / 1440), qCeil(doc.PageHeight() * kPreviewDpi / 1440),
                 QImage::Format_RGB32);
    // A new RGB32 image's pixels are uninitialized, so it is cleared first, as a preview page
    // would be.
    image.fill(Qt::white);
    QPainter p(&image);
    // The image is thrown away on return; only the drawing time counts.
    doc.RenderPage(p, page, kPreviewDpi);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // A non-numeric or zero argument gives atoi 0, which is raised to 1 row.
    const int rows = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;
    const int repeats = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    // The temporary folder is removed when main returns, so the PDFs are kept only when a folder
    // is given.
    QTemporaryDir tmp;
    const QDir dir(argc > 3 ? QString::fromLocal8Bit(argv[3]) : tmp.path());
    FlexGrid grid;
    fillGrid(grid, rows);
    SetPrintField(grid, -1, true);
    // One shared form: every measurement composes into form.vsp, so later reads of it see the last
    // compose.
    frmPrint &form = *frmPrint::instance();
    const QString ours = dir.filePath(QStringLiteral("ours.pdf"));
    const QString base = dir.filePath(QStringLiteral("qtextdocument.pdf"));
    const QString title = QStringLiteral("票券庫存登錄");

    // The report face is made once per process, on the first report.
    QElapsedTimer faceTimer;
    faceTimer.start();
    // Timed alone before any measurement, so this one-off cost does not inflate the first repeat
    // of the preview timing.
    SearchableCjkFamily();
    const double faceMs = faceTimer.nsecsElapsed() / 1e6;

    // Overwritten by each repeat, so it holds the last run's compose time, as its printed label
    // says.
    double composeMs = 0;
    const double firstMs = bench::measure(repeats, [] {}, [&] {
        QElapsedTimer t;
        t.start();
        ComposeGridReport(form, grid, title, QString(), 9);
        composeMs = t.nsecsElapsed() / 1e6;
        drawPage(form.vsp, 1);
    });
    // The baseline draws every page after composing, rather than only page 1.
    const double everyMs = bench::measure(repeats, [] {}, [&] {
        ComposeGridReport(form, grid, title, QString(), 9);
        for (int p = 1; p <= form.vsp.PageCount(); ++p)
            drawPage(form.vsp, p);
    });
    // Taken from the last compose, and used for the printout's page count.
    const int pages = form.vsp.PageCount();

    const double oursMs = bench::measure(repeats, [] {}, [&] {
        ComposeGridReport(form, grid, title, QString(), 9);
        form.vsp.SavePDF(ours);
    });
    const bool withBaseline = rows <= 5000;
    // Left at 0 when skipped; the ratio to it is printed only with the baseline, so there is no
    // division by zero.
    const double baseMs = !withBaseline ? 0 : bench::measure(repeats, [] {}, [&] {
        QTextDocument doc;
        // 9 pt, the same size passed to ComposeGridReport.
        doc.setDefaultFont(QFont(QStringLiteral("Noto Serif CJK TC"), 9));
        doc.setHtml(html(BuildPrintTable(grid)));
        QPdfWriter writer(base);
        writer.setResolution(1200);
        // Landscape A4 with margins in millimetres: 25 left and right, 21 top, 18 bottom.
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(25, 21, 25, 18),
                                         QPageLayout::Millimeter));
        doc.print(&writer);
    });

    std::printf("%d rows x %d columns, %d pages, median of %d\n", rows, kCols, pages, repeats);
    std::printf("%-52s %9.1f ms\n", "report face made (first report of the process)", faceMs);
    // The ratio is against the every-page baseline: below 1 means showing page 1 first is faster.
    std::printf("%-52s %9.1f ms   %5.2fx baseline\n", "preview: compose + stamp + draw page 1", firstMs,
                firstMs / everyMs);
    std::printf("%-52s %9.1f ms\n", "  of which compose + stamp (last run)", composeMs);
    std::printf("%-52s %9.1f ms   (baseline)\n", "preview baseline: compose + draw every page", everyMs);
    // The page count reads -1 when pdfinfo could not report it.
    std::printf("%-52s %9.1f ms   %3d pages", "PDF: compose + stamp + save", oursMs, pdfPages(ours));
    if (withBaseline)
        std::printf("   %5.2fx baseline\n%-52s %9.1f ms   %3d pages   (baseline)\n", oursMs / baseMs,
                    "PDF baseline: QTextDocument HTML table", baseMs, pdfPages(base));
    else
        std::printf("\n(QTextDocument baseline skipped above 5000 rows)\n");
    return 0;
}
