// Filling the list grid: FlexGrid against a plain QTableWidget filled the
// same way, measured in the same run. Usage: bench_grid [rows] [repeats]
#include "bench/measure.h"
#include "ui/grid/FlexGrid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTableWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace ravelo;
using ravelo::bench::measure;

namespace {

// Each row from makeRows carries exactly this many cells, and tableFill reads cells.at(c) for
// every c below it, so a shorter row would read past the split list.
constexpr int kCols = 18;

// Rows shaped like the stock-in list: codes, numbers, dates, counts, Chinese text.
QStringList makeRows(int n)
{
    QStringList rows;
    rows.reserve(n);
    for (int i = 0; i < n; ++i) {
        QStringList cells;
        cells << QStringLiteral("R240507-%1").arg(i % 10000, 4, 10, QLatin1Char('0'))
              << QStringLiteral("TS0") << QStringLiteral("白金卡") << QString::number(1 + i % 9)
              << QStringLiteral("%1").arg(1000000000 + i * 50) << QStringLiteral("%1").arg(1000000049 + i * 50)
              << QStringLiteral("50") << QStringLiteral("2024/05/%1").arg(1 + i % 28, 2, 10, QLatin1Char('0'))
              << QStringLiteral("2025/05/31") << QString::number(i % 50) << QString::number(i % 7)
              << QString::number(i % 3) << QStringLiteral("門市%1,%2").arg(i % 40).arg(i % 17)
              << QStringLiteral("ADMIN") << QStringLiteral("2024/05/07 10:11:12") << QString()
              << QStringLiteral("第%1批入庫備註").arg(i) << QString::number(i + 1);
        // Each row is its cells joined by tabs plus a trailing tab, the line form AddItem takes.
        // Splitting it again gives 19 parts with an empty last one, and tableFill uses only the
        // first 18.
        rows << cells.join(QLatin1Char('\t')) + QLatin1Char('\t');
    }
    return rows;
}

QString header()
{
    QStringList h;
    for (int c = 0; c < kCols; ++c)
        h << QStringLiteral("欄位%1").arg(c);
    // The column titles joined with '|' are what the grid gets through setFormatString, one title
    // per column.
    return h.join(QLatin1Char('|'));
}

void report(const char *what, double ms, double baseline)
{
    // A baseline of 0 prints the time alone; it is used for the rows with no QTableWidget
    // counterpart.
    if (baseline > 0)
        std::printf("%-44s %9.1f ms   %5.2fx baseline\n", what, ms, ms / baseline);
    else
        std::printf("%-44s %9.1f ms\n", what, ms);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // At least one row; with no argument, 20 000 rows and 3 repeats.
    const int n = argc > 1 ? std::max(1, atoi(argv[1])) : 20000;
    const int repeats = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    const QStringList rows = makeRows(n);
    std::printf("bench_grid: %d rows x %d columns, median of %d runs, platform %s\n\n", n, kCols, repeats,
                qPrintable(QGuiApplication::platformName()));

    // Baseline: a plain QTableWidget, painting suspended, one item per cell.
    std::unique_ptr<QTableWidget> table;
    // Builds a new table, sized and shown, so that each run of the fill that measure is given
    // starts from an empty visible widget.
    auto tableSetup = [&] {
        table = std::make_unique<QTableWidget>(0, kCols);
        table->resize(900, 500);
        table->show();
    };
    auto tableFill = [&] {
        // With updates off, the shown table does not repaint while rows are inserted; they are
        // turned back on once the whole load is in.
        table->setUpdatesEnabled(false);
        for (const QString &r : rows) {
            const int at = table->rowCount();
            table->insertRow(at);
            const QStringList cells = r.split(QLatin1Char('\t'));
            for (int c = 0; c < kCols; ++c)
                table->setItem(at, c, new QTableWidgetItem(cells.at(c)));
        }
        table->setUpdatesEnabled(true);
    };
    const double baseFill = measure(repeats, tableSetup, tableFill);
    // Setup here is a fresh table plus a full fill, so only resizeColumnsToContents is in the
    // measured step.
    const double baseSize = measure(repeats, [&] { tableSetup(); tableFill(); },
                                    [&] { table->resizeColumnsToContents(); });
    table.reset();

    // FlexGrid: the loader's way, Redraw off for the whole load.
    std::unique_ptr<FlexGrid> grid;
    auto gridSetup = [&] {
        grid = std::make_unique<FlexGrid>();
        grid->resize(900, 500);
        grid->setFormatString(header());
        grid->show();
    };
    auto gridFill = [&] {
        grid->setRedraw(false);
        // Dropping back to the fixed rows clears any data rows, so AddItem appends right after the
        // header.
        grid->setRows(grid->FixedRows());
        for (const QString &r : rows) {
            grid->AddItem(r);
            // Sets each new row's data as it is added, so the fill also pays that per-row cost.
            grid->setRowData(grid->Rows() - 1, 9);
        }
        grid->setRedraw(true);
        grid->setRow(1);
    };
    const double gridFillMs = measure(repeats, gridSetup, gridFill);
    const double gridSize = measure(repeats, [&] { gridSetup(); gridFill(); },
                                    [&] { grid->AutoSize(0, grid->Cols() - 1); });
    const double gridSort = measure(repeats, [&] { gridSetup(); gridFill(); },
                                    [&] { grid->Sort(16, FlexGrid::SortDescending); });
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("grid.csv"));
    // Each save writes the same file anew. The load below reads whatever the last save left, into
    // a freshly set-up, empty grid.
    const double gridSave = measure(repeats, [&] { gridSetup(); gridFill(); }, [&] { grid->SaveGrid(csv, 3); });
    const double gridLoad = measure(repeats, [&] { gridSetup(); }, [&] { grid->LoadGrid(csv, 0); });
    // Scrolling to row n / 2 makes grab paint rows from the middle of the data rather than the
    // first screen.
    const double gridPaint = measure(repeats, [&] { gridSetup(); gridFill(); grid->setTopRow(n / 2); },
                                     [&] { grid->grab(); });
    grid.reset();

    // Without Redraw off every row reaches the view on its own.
    const double gridFillRedraw = measure(repeats, gridSetup, [&] {
        for (const QString &r : rows)
            grid->AddItem(r);
    });
    grid.reset();

    report("QTableWidget fill (baseline)", baseFill, 0);
    report("QTableWidget resizeColumnsToContents", baseSize, 0);
    std::printf("\n");
    report("FlexGrid fill, Redraw off", gridFillMs, baseFill);
    report("FlexGrid AutoSize(0, Cols - 1)", gridSize, baseSize);
    // The combined row is set against the baseline's fill plus resize, which is the same work done
    // by the plain table.
    report("FlexGrid fill + AutoSize", gridFillMs + gridSize, baseFill + baseSize);
    report("FlexGrid Sort (one column)", gridSort, 0);
    report("FlexGrid SaveGrid CSV", gridSave, 0);
    report("FlexGrid LoadGrid CSV", gridLoad, 0);
    report("FlexGrid paint, scrolled to the middle", gridPaint, 0);
    report("FlexGrid fill, Redraw on", gridFillRedraw, baseFill);
    return 0;
}
