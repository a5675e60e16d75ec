// Rendering the printed stock-in list to PDF: our report document (one
// row-table per data row, header repeated, pages stamped) against
// QTextDocument printing the same table as HTML, measured in the same run.
// Usage: bench_report [rows] [repeats] [folder to keep the PDFs in]
#include "bench/measure.h"
#include "report/bmPrintGrid.h"
#include "report/frmPrint.h"
#include "ui/grid/FlexGrid.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>

using namespace ravelo;

namespace {

constexpr int kCols = 18;

// The stock-in list's shape: codes, numbers, dates, counts, Chinese text.
void fillGrid(FlexGrid &g, int rows)
{
    QStringList h;
    for (int c = 0; c < kCols; ++c)
        h << QStringLiteral("欄%1").arg(c);
    g.setFormatString(h.join(QLatin1Char('|')));
    g.setRows(rows + 1);
    for (int i = 0; i < rows; ++i) {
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

QString html(const PrintTable &t)
{
    auto cells = [](QString row, const char *tag) {
        row.chop(1);
        QString out = QStringLiteral("<tr>");
        for (const QString &c : row.split(QLatin1Char('|')))
            out += QStringLiteral("<%1>%2</%1>").arg(QLatin1String(tag), c.toHtmlEscaped());
        return out + QStringLiteral("</tr>");
    };
    QString s = QStringLiteral("<h3 align=center>票券庫存登錄</h3><table border=1 cellspacing=0 cellpadding=2>");
    s += QStringLiteral("<thead>") + cells(t.header, "th") + QStringLiteral("</thead>");
    for (const QString &r : t.rows)
        s += cells(r, "td");
    return s + QStringLiteral("</table>");
}

int pdfPages(const QString &pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {pdf});
    p.waitForFinished();
    const QRegularExpression re(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption);
    const auto m = re.match(QString::fromUtf8(p.readAllStandardOutput()));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;
    const int repeats = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    QTemporaryDir tmp;
    const QDir dir(argc > 3 ? QString::fromLocal8Bit(argv[3]) : tmp.path());
    FlexGrid grid;
    fillGrid(grid, rows);
    SetPrintField(grid, -1, true);
    frmPrint &form = *frmPrint::instance();
    const QString ours = dir.filePath(QStringLiteral("ours.pdf"));
    const QString base = dir.filePath(QStringLiteral("qtextdocument.pdf"));

    const double baseMs = bench::measure(repeats, [] {}, [&] {
        QTextDocument doc;
        doc.setDefaultFont(QFont(QStringLiteral("Noto Serif CJK TC"), 9));
        doc.setHtml(html(BuildPrintTable(grid)));
        QPdfWriter writer(base);
        writer.setResolution(1200);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(25, 21, 25, 18),
                                         QPageLayout::Millimeter));
        doc.print(&writer);
    });
    double composeMs = 0;
    const double oursMs = bench::measure(repeats, [] {}, [&] {
        QElapsedTimer t;
        t.start();
        ComposeGridReport(form, grid, QStringLiteral("票券庫存登錄"), QString(), 9);
        composeMs = t.nsecsElapsed() / 1e6;
        form.vsp.SavePDF(ours);
    });

    std::printf("%d rows x %d columns, median of %d\n", rows, kCols, repeats);
    std::printf("%-46s %9.1f ms   %3d pages\n", "baseline: QTextDocument HTML table -> PDF", baseMs, pdfPages(base));
    std::printf("%-46s %9.1f ms   %3d pages   %5.2fx baseline\n", "report document: compose + stamp + PDF", oursMs,
                pdfPages(ours), oursMs / baseMs);
    std::printf("%-46s %9.1f ms\n", "  of which compose + stamp (last run)", composeMs);
    std::printf("(the baseline has no page header/footer, one table, no per-row tables)\n");
    return 0;
}
