// The stock overview on scale data (by default 20 000 batches and 1 000 000
// tickets, made once with ravelo-admin's generator and kept for later runs)
// against the same two statements run and read through the raw sqlite3 and
// libpq C APIs, in the same run. Two project figures: the figures alone
// (ReadOverview on a Qt connection) and the screen's page (worker connection,
// grid and charts filled), which is what the user waits for.
//
// Usage: bench_overview [batches] [tickets] [repeats] [data folder]
// PostgreSQL too when RAVELO_BENCH_PG (or RAVELO_TEST_PG) holds a server
// connection string; its database ravelo_bench_<batches>_<tickets> is made
// once and kept.
#include "app/globals.h"
#include "app/errors.h"
#include "bench/pgbench.h"
#include "bench/measure.h"
#include "db/Connection.h"
#include "db/Recordset.h"
#include "db/basADODB.h"
#include "db/cnstring.h"
#include "tests/ui/ScreenControls.h"
#include "tickets/overview.h"
#include "tools/admin/Admin.h"
#include "tools/admin/ScaleData.h"
#include "ui/grid/FlexGrid.h"
#include "ui/stockin/fmRavelo.h"
#include "ui/stockin/fmRavelo_overview.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

using namespace ravelo;
using namespace ravelo::test::controls;
using ravelo::bench::measure;

namespace {

// What the raw readers keep: every value of every row, as the program would
// need them (numbers as numbers, the activity as text).
struct RawFigures
{
    std::vector<std::string> activities;
    std::vector<double> values;
};

RawFigures rawSqlite(sqlite3 *db, const QStringList &statements)
{
    RawFigures f;
    for (const QString &sql : statements) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
        const int cols = sqlite3_column_count(st);
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            const unsigned char *act = sqlite3_column_text(st, 0);
            f.activities.emplace_back(act ? reinterpret_cast<const char *>(act) : "");
            for (int c = 1; c < cols; ++c)
                f.values.push_back(sqlite3_column_double(st, c));
        }
        if (rc != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(db));
        sqlite3_finalize(st);
    }
    return f;
}

RawFigures rawPostgres(PGconn *pg, const QStringList &statements)
{
    RawFigures f;
    for (const QString &sql : statements) {
        PGresult *res = PQexec(pg, sql.toUtf8().constData());
        if (PQresultStatus(res) != PGRES_TUPLES_OK)
            throw std::runtime_error(PQresultErrorMessage(res));
        const int rows = PQntuples(res), cols = PQnfields(res);
        for (int r = 0; r < rows; ++r) {
            f.activities.emplace_back(PQgetvalue(res, r, 0));
            for (int c = 1; c < cols; ++c)
                f.values.push_back(PQgetisnull(res, r, c) ? 0.0 : std::strtod(PQgetvalue(res, r, c), nullptr));
        }
        PQclear(res);
    }
    return f;
}

qint64 ticketRows(Connection &cn)
{
    return cn.OpenRecordset(QStringLiteral("SELECT COUNT(*) FROM Tickets"))->Value(0).toLongLong();
}

// Opens the scale database, making it first when it holds no tickets yet.
ConnectionPtr openScaleData(const QString &cnStr, int batches, qint64 tickets)
{
    CreateSQLiteDatabase(cnStr); // only where it names a SQLite file that is missing
    auto cn = std::make_shared<Connection>();
    cn->CommandTimeout = 0;
    cn->Open(cnStr);
    SetDBType(cn);
    Connection probe;
    probe.Open(cnStr);
    bool empty = true;
    try {
        empty = ticketRows(probe) == 0;
    } catch (const RvError &) {
    }
    if (empty) {
        std::printf("  making %d batches, %lld tickets (once)...\n", batches, static_cast<long long>(tickets));
        std::fflush(stdout);
        admin::CreateScaleData(*cn, { batches, tickets, 1, QDate() });
    }
    return cn;
}

void run(const char *label, const QString &cnStr, int batches, qint64 tickets, int repeats,
         const std::function<RawFigures(const QStringList &)> &raw)
{
    std::printf("%s, %d batches, %lld tickets:\n", label, batches, static_cast<long long>(tickets));
    ConnectionPtr cn = openScaleData(cnStr, batches, tickets);
    gCn = cn;
    gTKCn = cn;
    const OverviewQuery query{ QDate::currentDate(), QString() };
    const QStringList statements = OverviewStatements(query);

    Overview figures;
    RawFigures rawFigures;
    const double rawMs = measure(repeats, [] {}, [&] { rawFigures = raw(statements); });
    const double projectMs = measure(repeats, [] {}, [&] { figures = ReadOverview(*cn, query); });

    fmRavelo form;
    form.Load();
    fmRaveloOverview *const page = overviewPage(form);
    page->textAsOf->setText(query.asOf.toString(QStringLiteral("yyyy/MM/dd")));
    const double screenMs = measure(repeats, [] {}, [&] { page->Refresh(); });

    // The raw readers keep every row of the same statements; an empty
    // result on one side would make the comparison meaningless.
    if (rawFigures.activities.empty() != figures.rows.isEmpty())
        std::printf("  WARNING: the raw reader and the program read different results\n");
    std::printf("  total outstanding %lld tickets, value %.0f; %d rows on the page\n",
                static_cast<long long>(figures.total.outstanding), figures.total.outstandingValue,
                page->fgOverview->Rows() - 1);
    std::printf("  raw C API              %8.1f ms\n", rawMs);
    std::printf("  ReadOverview           %8.1f ms   ratio %.2f\n", projectMs, projectMs / rawMs);
    std::printf("  overview page (worker) %8.1f ms   ratio %.2f\n", screenMs, screenMs / rawMs);
    std::fflush(stdout);
    gCn.reset();
    gTKCn.reset();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int batches = argc > 1 ? std::max(1, atoi(argv[1])) : 20000;
    const qint64 tickets = argc > 2 ? std::max(0LL, atoll(argv[2])) : 1000000;
    const int repeats = argc > 3 ? std::max(1, atoi(argv[3])) : 5;
    const QString folder = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QDir::temp().filePath("ravelo-bench");
    QDir().mkpath(folder);
    try {
        const QString file = QDir(folder).filePath(QStringLiteral("overview-%1-%2.db").arg(batches).arg(tickets));
        // The raw connections stay open across the runs, as the program's does:
        // the baseline is the database's own speed, not its start-up.
        sqlite3 *db = nullptr;
        run("SQLite", admin::SqliteConnection(file), batches, tickets, repeats, [&](const QStringList &sql) {
            if (!db && sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
                throw std::runtime_error("cannot open the SQLite file");
            return rawSqlite(db, sql);
        });
        sqlite3_close(db);

        const QString server = bench::benchServer();
        if (server.isEmpty()) {
            std::printf("PostgreSQL: set RAVELO_BENCH_PG to a server connection string to measure it too.\n");
            return 0;
        }
        const QString cnStr = bench::benchDatabase(server, QStringLiteral("ravelo_bench_%1_%2").arg(batches).arg(tickets));
        Connection forInfo;
        forInfo.Open(cnStr);
        const QByteArray conninfo = bench::conninfoOf(forInfo);
        PGconn *pg = nullptr;
        run("PostgreSQL", cnStr, batches, tickets, repeats, [&](const QStringList &sql) {
            if (!pg) {
                pg = PQconnectdb(conninfo.constData());
                if (PQstatus(pg) != CONNECTION_OK)
                    throw std::runtime_error(PQerrorMessage(pg));
            }
            return rawPostgres(pg, sql);
        });
        PQfinish(pg);
    } catch (const RvError &e) {
        std::fprintf(stderr, "bench_overview: %s\n", qPrintable(e.description()));
        return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_overview: %s\n", e.what());
        return 1;
    }
    return 0;
}
