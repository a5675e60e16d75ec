// Saving a report's export grid: comma text, Excel 97-2003 workbook (new and
// from the sample) and .xlsx, against a plain QTextStream comma-text write of
// the same cells measured in the same run.
// Usage: bench_export [rows] [repeats] [folder to keep the files in]
#include "app/settings.h"
#include "bench/measure.h"
#include "report/export.h"
#include "ui/grid/FlexGrid.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace ravelo;

namespace {

constexpr int kCols = 100; // the export grid's width
constexpr int kUsedCols = 18; // the stock-in list's columns

// A report of the stock-in list as the preview window leaves it: title,
// header line, then data lines cut into cells.
void fillReport(FlexGrid &grid, int rows)
{
    grid.setFixedRows(0);
    grid.setFixedCols(0);
    grid.setCols(kCols);
    grid.setRows(rows);
    grid.setTextMatrix(0, 0, QStringLiteral("票券庫存登錄"));
    for (int c = 0; c < kUsedCols; ++c)
        grid.setTextMatrix(1, c, QStringLiteral("欄位%1").arg(c));
    for (int r = 2; r < rows; ++r) {
        const int i = r - 2;
        const QStringList cells{QStringLiteral("R240507-%1").arg(i % 10000, 4, 10, QLatin1Char('0')),
                                QStringLiteral("TS0"), QStringLiteral("白金卡"), QString::number(1 + i % 9),
                                QStringLiteral("%1").arg(1000000000 + i * 50), QStringLiteral("%1").arg(1000000049 + i * 50),
                                QStringLiteral("50"), QStringLiteral("2024/05/%1").arg(1 + i % 28, 2, 10, QLatin1Char('0')),
                                QStringLiteral("2025/05/31"), QString::number(i % 50), QString::number(i % 7),
                                QString::number(i % 3), QStringLiteral("門市%1,%2").arg(i % 40).arg(i % 17),
                                QStringLiteral("ADMIN"), QStringLiteral("2024/05/07 10:11:12"), QString(),
                                QStringLiteral("第%1批入庫備註").arg(i), QString::number(i + 1)};
        for (int c = 0; c < cells.size(); ++c)
            grid.setTextMatrix(r, c, cells[c]);
    }
}

// The least a comma-text export can do: every cell, commas, UTF-8 with BOM.
void plainCsv(const FlexGrid &grid, const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    QTextStream out(&f);
    out.setEncoding(QStringConverter::Utf8);
    out.setGenerateByteOrderMark(true);
    for (int r = 0; r < grid.Rows(); ++r) {
        for (int c = 0; c < grid.Cols(); ++c) {
            if (c > 0)
                out << ',';
            out << grid.TextMatrix(r, c);
        }
        out << "\r\n";
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(3, atoi(argv[1])) : 2000;
    const int repeats = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    QTemporaryDir tmp;
    const QDir out(argc > 3 ? QString::fromLocal8Bit(argv[3]) : tmp.path());
    out.mkpath(QStringLiteral("."));
    setProgramDir(tmp.filePath(QStringLiteral("prog")));
    QDir().mkpath(ProgramDir());

    FlexGrid grid;
    fillReport(grid, rows);

    const double base = bench::measure(repeats, [] {}, [&] { plainCsv(grid, out.filePath(QStringLiteral("plain.csv"))); });
    struct Case
    {
        const char *name;
        std::function<bool()> work;
    };
    const std::vector<Case> cases{
        {"CSV (SaveGrid)", [&] { return SaveDocTo(grid, out.filePath(QStringLiteral("report.csv"))); }},
        {"XLS new workbook", [&] { return Save2XLS(grid, out.filePath(QStringLiteral("report.xls"))); }},
        {"XLSX new workbook", [&] { return Save2XLSX(grid, out.filePath(QStringLiteral("report.xlsx"))); }},
        {"XLS from sample", [&] {
             const QString sample = QDir(ProgramDir()).filePath(QStringLiteral("Report.xls"));
             if (!QFile::exists(sample)) {
                 FlexGrid heading;
                 heading.setCols(3);
                 heading.setRows(1);
                 heading.setTextMatrix(0, 0, QStringLiteral("範本"));
                 Save2XLS(heading, sample);
             }
             return SaveXLSTo(grid, out.filePath(QStringLiteral("sample.xls")));
         }},
    };

    std::printf("%d rows x %d columns, median of %d\n", rows, kCols, repeats);
    std::printf("%-22s %9.2f ms  (baseline)\n", "plain QTextStream CSV", base);
    for (const Case &c : cases) {
        bool ok = true;
        const double ms = bench::measure(repeats, [] {}, [&] { ok = c.work() && ok; });
        std::printf("%-22s %9.2f ms  x%.2f%s\n", c.name, ms, ms / base, ok ? "" : "  FAILED");
    }
    return 0;
}
