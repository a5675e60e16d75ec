// Loading the stock-in list with LoadFG (statement, row texts, date display,
// AutoSize) against plain QSqlQuery into a QTableWidget with
// resizeColumnsToContents, on the same SQLite file in the same run.
// Usage: bench_loadfg [rows] [repeats]
#include "app/globals.h"
#include "db/Connection.h"
#include "db/Recordset.h"
#include "db/basADODB.h"
#include "db/literals.h"
#include "db/schema.h"
#include "bench/measure.h"
#include "ui/grid/FlexGrid.h"
#include "ui/grid/basADOFG.h"

#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace ravelo;
using ravelo::bench::measure;

namespace {

// The three '' columns keep the result at 18 columns, the width of the grid and of the baseline's
// per-row loop.
const QString kList = QStringLiteral(
    "Select RNo, RecvNo, GroupID, TKType , TKNoB, TKNoE, IssueTKNo ,TKCount, '' ,'', '', ExpiryDate,"
    " ReceiveDate, Remark , UserID, UpdUserID, FileDate ,UpdDate from Ticket_Recv  Where  1 = 1 "
    " Order By RecvNo  ");

// All n inserts run inside one transaction that is committed at the end, rather than committing
// one by one.
void fill(int n)
{
    TransactionGuard tx(*gCn);
    for (int i = 0; i < n; ++i) {
        // Batch numbers step by 100, so i = 2 gives 1124100201. Each row uses that number for both
        // its first and last ticket.
        const QString no = QStringLiteral("%1").arg(1124100001 + i * 100);
        gCn->Execute(QStringLiteral("INSERT INTO Ticket_Recv (RecvNo, GroupID, TKType, TKNoB, TKNoE, IssueTKNo,"
                                    " TKCount, ExpiryDate, ReceiveDate, Remark, UserID, UpdUserID, FileDate, UpdDate)"
                                    " VALUES (")
                     + QuotText(QStringLiteral("R240507-%1").arg(i, 4, 10, QLatin1Char('0')))
                     + QStringLiteral(", 'ALL', 'TS0', ") + QuotText(no) + QStringLiteral(", ") + QuotText(no)
                     + QStringLiteral(", '', 100, ") + QuotDate(QDate(2025, 1, 1).addDays(i % 365))
                     + QStringLiteral(", ") + QuotDate(QDate(2024, 5, 1 + i % 28)) + QStringLiteral(", ")
                     + QuotText(QStringLiteral("第%1批入庫備註").arg(i)) + QStringLiteral(", 'ADMIN', NULL, ")
                     + QuotDate(QStringLiteral("2024/05/07 10:11:12")) + QStringLiteral(", NULL)"));
    }
    tx.commit();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int n = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;
    const int repeats = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    QTemporaryDir dir;
    // Log and error files go in the temporary folder, so the run leaves nothing behind.
    gLogFile = dir.filePath(QStringLiteral("bench.LOG"));
    gErrFile = dir.filePath(QStringLiteral("bench.ERR"));
    gCn = std::make_shared<Connection>();
    // The file is created first and then opened with the same connection string. The schema is
    // applied before any insert.
    CreateSQLiteDatabase(QStringLiteral("Provider=SQLite;Data Source=") + dir.filePath(QStringLiteral("bench.db")));
    gCn->Open(QStringLiteral("Provider=SQLite;Data Source=") + dir.filePath(QStringLiteral("bench.db")));
    ApplySchema(*gCn);
    SetDBType(gCn);
    fill(n);
    std::printf("bench_loadfg: %d rows x 18 columns from SQLite, median of %d runs, platform %s\n\n", n, repeats,
                qPrintable(QGuiApplication::platformName()));

    // Baseline: the statement through QSqlQuery, one item per cell, then
    // the widths fitted.
    std::unique_ptr<QTableWidget> table;
    const double base = measure(
        repeats,
        [&] {
            table = std::make_unique<QTableWidget>(0, 18);
            table->resize(900, 500);
            table->show();
        },
        [&] {
            // A forward-only query over the program's own database handle, so both sides read the
            // same connection.
            QSqlQuery q(gCn->database());
            q.setForwardOnly(true);
            q.exec(kList);
            table->setUpdatesEnabled(false);
            while (q.next()) {
                const int at = table->rowCount();
                table->insertRow(at);
                for (int c = 0; c < 18; ++c)
                    table->setItem(at, c, new QTableWidgetItem(q.value(c).toString()));
            }
            table->setUpdatesEnabled(true);
            table->resizeColumnsToContents();
        });
    // Taken after the last repeat and checked against n below, so a baseline that read fewer rows
    // is caught.
    const int baseRows = table->rowCount();
    table.reset();

    std::unique_ptr<FlexGrid> grid;
    bool ok = true;
    const double load = measure(
        repeats,
        [&] {
            grid = std::make_unique<FlexGrid>();
            grid->resize(900, 500);
            grid->setCols(18);
            grid->show();
        },
        [&] { ok = LoadFG(grid.get(), kList) && ok; });
    // The grid holds one row more than the data, so a complete load leaves Rows() - 1 equal to n.
    const int gridRows = grid->Rows() - 1;

    std::printf("%-50s %8.1f ms\n", "baseline QSqlQuery -> QTableWidget + resize", base);
    std::printf("%-50s %8.1f ms   %5.2fx baseline\n", "LoadFG (with AutoSize)", load, load / base);
    // Any failed LoadFG call in any repeat, or a row count off on either side, makes the run exit
    // with 1 after printing the counts.
    if (!ok || gridRows != n || baseRows != n) {
        std::printf("row counts differ: LoadFG %d, baseline %d, expected %d\n", gridRows, baseRows, n);
        return 1;
    }
    // The global connection is released before returning.
    gCn.reset();
    return 0;
}
