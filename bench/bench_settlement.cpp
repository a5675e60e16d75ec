// The settlement and the audit between stores on scale data with
// cross-store redemptions, forced rows and bursts (by default 20 000 batches
// and 1 000 000 tickets, made once with ravelo-admin's generator and its
// --cross-store option, and kept), over the last twelve months, against
// the best single statement through the raw sqlite3 and libpq C APIs:
// prepared once on a connection kept open, its values bound, every value
// read. The settlement's baseline is a statement written for the purpose
// (no trimming, no empty-text dates); the audit's is the program's own
// statement, which is one set-based statement already, so that its ratio
// tells what the program adds around it. The two sides run in turns
// (ABAB), and the ratios of the rounds are printed as min / median / max.
//
// Usage: bench_settlement [batches] [tickets] [rounds] [data folder]
// PostgreSQL too when RAVELO_BENCH_PG (or RAVELO_TEST_PG) holds a server
// connection string; its database ravelo_bench_x_<batches>_<tickets> is made
// once and kept.
#include "app/errors.h"
#include "bench/pgbench.h"
#include "app/globals.h"
#include "db/BoundSql.h"
#include "db/Connection.h"
#include "db/Recordset.h"
#include "db/basADODB.h"
#include "tickets/settlement.h"
#include "tools/admin/Admin.h"
#include "tools/admin/ScaleData.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace ravelo;

namespace {

// A statement as the raw side runs it: text with "?n" (SQLite) or "$n"
// (PostgreSQL) and the values' texts.
struct RawStatement
{
    std::string sql;
    std::vector<std::string> values;
    std::vector<bool> numbers; // bound as integers on SQLite, as the program binds them
};

struct RawResult
{
    long rows = 0;
    double sum = 0; // of the last column, a check that both sides read the same
};

class RawSqlite
{
public:
    explicit RawSqlite(const QString &file)
    {
        if (sqlite3_open_v2(file.toUtf8().constData(), &m_db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open the SQLite file");
    }
    ~RawSqlite()
    {
        for (sqlite3_stmt *st : m_statements)
            sqlite3_finalize(st);
        sqlite3_close(m_db);
    }
    // Prepared on first use, then reused.
    RawResult run(const RawStatement &s, int index)
    {
        if (int(m_statements.size()) <= index)
            m_statements.resize(index + 1, nullptr);
        sqlite3_stmt *&st = m_statements[index];
        if (!st && sqlite3_prepare_v3(m_db, s.sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(m_db));
        for (size_t i = 0; i < s.values.size(); ++i) {
            if (i < s.numbers.size() && s.numbers[i])
                sqlite3_bind_int64(st, int(i + 1), std::atoll(s.values[i].c_str()));
            else
                sqlite3_bind_text(st, int(i + 1), s.values[i].c_str(), -1, SQLITE_STATIC);
        }
        RawResult r;
        const int cols = sqlite3_column_count(st);
        std::string keep;
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            ++r.rows;
            for (int c = 0; c + 1 < cols; ++c)
                if (const unsigned char *t = sqlite3_column_text(st, c))
                    keep.assign(reinterpret_cast<const char *>(t));
            r.sum += sqlite3_column_double(st, cols - 1);
        }
        if (rc != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(m_db));
        sqlite3_reset(st);
        return r;
    }

private:
    sqlite3 *m_db = nullptr;
    std::vector<sqlite3_stmt *> m_statements;
};

class RawPostgres
{
public:
    explicit RawPostgres(const QByteArray &conninfo) : m_pg(PQconnectdb(conninfo.constData()))
    {
        if (PQstatus(m_pg) != CONNECTION_OK)
            throw std::runtime_error(PQerrorMessage(m_pg));
        // As the program's session: no compiling of the statements to machine code.
        PQclear(PQexec(m_pg, "SET jit = off"));
    }
    ~RawPostgres() { PQfinish(m_pg); }
    RawResult run(const RawStatement &s, int index)
    {
        const std::string name = "raw" + std::to_string(index);
        if (m_prepared.size() <= size_t(index))
            m_prepared.resize(index + 1, false);
        if (!m_prepared[index]) {
            PGresult *p = PQprepare(m_pg, name.c_str(), s.sql.c_str(), int(s.values.size()), nullptr);
            if (PQresultStatus(p) != PGRES_COMMAND_OK)
                throw std::runtime_error(PQresultErrorMessage(p));
            PQclear(p);
            m_prepared[index] = true;
        }
        std::vector<const char *> values;
        for (const std::string &v : s.values)
            values.push_back(v.c_str());
        PGresult *res = PQexecPrepared(m_pg, name.c_str(), int(values.size()), values.data(), nullptr, nullptr, 0);
        if (PQresultStatus(res) != PGRES_TUPLES_OK)
            throw std::runtime_error(PQresultErrorMessage(res));
        RawResult r;
        const int rows = PQntuples(res), cols = PQnfields(res);
        std::string keep;
        for (int row = 0; row < rows; ++row) {
            ++r.rows;
            for (int c = 0; c + 1 < cols; ++c)
                keep.assign(PQgetvalue(res, row, c));
            r.sum += std::strtod(PQgetvalue(res, row, cols - 1), nullptr);
        }
        PQclear(res);
        return r;
    }

private:
    PGconn *m_pg;
    std::vector<bool> m_prepared;
};

std::string day(const QDate &d, bool withTime)
{
    return (withTime ? d.toString(QStringLiteral("yyyy/MM/dd 00:00:00")) : d.toString(QStringLiteral("yyyy/MM/dd")))
        .toStdString();
}

// The settlement's figures in one statement, written for the raw side.
RawStatement rawSettlement(const SettlementQuery &q, bool sqlite)
{
    auto mark = [sqlite](int n) { return (sqlite ? std::string("?") : std::string("$")) + std::to_string(n); };
    const std::string gift = "case when coalesce(t.SPOSID, '') = '' then 'G' else 'S' end";
    RawStatement s;
    s.sql = "select s, u, k, f, count(*) as n, sum(p) as v from (select t.StoreID as s, t.UStoreID as u, " + gift
            + " as k, 0 as f, t.TKPrice as p from Tickets t where t.UseDate >= " + mark(1) + " and t.UseDate < "
            + mark(2) + " and t.SaleDate is not null union all select t.StoreID, l.StoreID, " + gift
            + ", 1, t.TKPrice from Ticket_Log l join Tickets t on t.TKNo = l.TKNo where l.OPType = '回收' and "
              "l.OPDate >= "
            + mark(3) + " and l.OPDate < " + mark(4)
            + " and t.SaleDate is not null and t.UseDate is null) x group by s, u, k, f";
    s.values = { day(q.from, true), day(q.to.addDays(1), true), day(q.from, false), day(q.to.addDays(1), false) };
    return s;
}

RawStatement rawOf(const BoundSql &sql, bool sqlite)
{
    RawStatement s;
    s.sql = (sqlite ? sql.sqliteText() : sql.pgText()).toStdString();
    for (int i = 0; i < sql.values().size(); ++i) {
        s.values.push_back(sql.values().at(i).toStdString());
        s.numbers.push_back(sql.isNumber(i));
    }
    return s;
}

struct Spread
{
    double min = 0, median = 0, max = 0;
};

Spread spreadOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? Spread{} : Spread{ v.front(), v.at(v.size() / 2), v.back() };
}

// Rounds of project then raw (the order turned every round): the ratio of
// each round, and the medians of each side.
void compare(const char *what, int rounds, const std::function<double()> &project, const std::function<double()> &raw)
{
    std::vector<double> ratios, p, r;
    QElapsedTimer t;
    double projectSum = 0, rawSum = 0;
    for (int i = 0; i < rounds; ++i) {
        double pm = 0, rm = 0;
        for (int side = 0; side < 2; ++side) {
            const bool projectFirst = i % 2 == 0;
            const bool doProject = (side == 0) == projectFirst;
            t.start();
            if (doProject)
                projectSum = project();
            else
                rawSum = raw();
            (doProject ? pm : rm) = t.nsecsElapsed() / 1e6;
            QCoreApplication::processEvents();
        }
        p.push_back(pm);
        r.push_back(rm);
        ratios.push_back(pm / rm);
    }
    const Spread pr = spreadOf(p), rr = spreadOf(r), ra = spreadOf(ratios);
    std::printf("  %-11s program %8.1f ms  raw %8.1f ms  ratio min %.2f / median %.2f / max %.2f (%d rounds)%s\n", what,
                pr.median, rr.median, ra.min, ra.median, ra.max, rounds,
                std::abs(projectSum - rawSum) > 0.5 ? "  WARNING: different figures" : "");
    std::fflush(stdout);
}

ConnectionPtr openScaleData(const QString &cnStr, int batches, qint64 tickets)
{
    CreateSQLiteDatabase(cnStr); // only where it names a SQLite file that is missing
    auto cn = std::make_shared<Connection>();
    cn->CommandTimeout = 0;
    cn->Open(cnStr);
    SetDBType(cn);
    qint64 rows = 0;
    try {
        rows = cn->OpenRecordset(QStringLiteral("SELECT COUNT(*) FROM Tickets"))->Value(0).toLongLong();
    } catch (const RvError &) {
    }
    if (rows == 0) {
        std::printf("  making %d batches, %lld tickets with cross-store redemptions (once)...\n", batches,
                    static_cast<long long>(tickets));
        std::fflush(stdout);
        QElapsedTimer t;
        t.start();
        admin::ScaleSize size{ batches, tickets, 1, QDate() };
        size.crossStore = true;
        const admin::ScaleCounts c = admin::CreateScaleData(*cn, size);
        std::printf("  made in %.1f s: %lld redeemed, %lld at another store, %lld bursts, %lld forced\n",
                    t.elapsed() / 1000.0, static_cast<long long>(c.redeemed), static_cast<long long>(c.crossStore),
                    static_cast<long long>(c.bursts), static_cast<long long>(c.forced));
    }
    return cn;
}

void run(const char *label, const QString &cnStr, int batches, qint64 tickets, int rounds,
         const std::function<RawResult(const RawStatement &, int)> &raw)
{
    std::printf("%s, %d batches, %lld tickets, the last twelve months:\n", label, batches, static_cast<long long>(tickets));
    ConnectionPtr cn = openScaleData(cnStr, batches, tickets);
    const bool sqlite = cn->driverName() == QLatin1String("QSQLITE");
    const QDate month(QDate::currentDate().year(), QDate::currentDate().month(), 1);
    const SettlementQuery sq{ month.addMonths(-12), month.addDays(-1), QString() };
    AuditQuery aq;
    aq.from = sq.from;
    aq.to = sq.to;

    const Settlement s = ReadSettlement(*cn, sq);
    const QList<AuditFinding> findings = ReadAudit(*cn, aq);
    double settled = 0;
    for (const SettlementCell &c : s.cells)
        settled += c.value + c.giftValue;
    std::printf("  %lld cells, %.0f dollars settled and given; %lld findings\n", static_cast<long long>(s.cells.size()),
                settled, static_cast<long long>(findings.size()));

    // The best single statement: the faster of the one written for the raw
    // side and the program's own, both through the C API.
    const RawStatement candidates[2] = { rawSettlement(sq, sqlite), rawOf(SettlementStatement(sq, sqlite), sqlite) };
    double best = 0;
    int chosen = 0;
    for (int c = 0; c < 2; ++c) {
        raw(candidates[c], 2 + c); // warm
        QElapsedTimer t;
        t.start();
        raw(candidates[c], 2 + c);
        const double ms = t.nsecsElapsed() / 1e6;
        std::printf("  settlement baseline candidate %s: %.1f ms\n", c == 0 ? "written for it" : "the program's", ms);
        if (c == 0 || ms < best) {
            best = ms;
            chosen = c;
        }
    }
    const RawStatement &settlement = candidates[chosen];
    const int settlementIndex = 2 + chosen;
    const RawStatement audit = rawOf(AuditStatement(aq, sqlite), sqlite);
    compare(
        "settlement", rounds,
        [&] {
            double sum = 0;
            for (const SettlementCell &c : ReadSettlement(*cn, sq).cells)
                sum += c.value + c.giftValue;
            return sum;
        },
        [&] { return raw(settlement, settlementIndex).sum; });
    // The findings end in a text: their number is what both sides compare.
    compare(
        "audit", rounds, [&] { return double(ReadAudit(*cn, aq).size()); },
        [&] { return double(raw(audit, 1).rows); });
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int batches = argc > 1 ? std::max(1, atoi(argv[1])) : 20000;
    const qint64 tickets = argc > 2 ? std::max(0LL, atoll(argv[2])) : 1000000;
    const int rounds = argc > 3 ? std::max(1, atoi(argv[3])) : 7;
    const QString folder = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QDir::temp().filePath("ravelo-bench");
    QDir().mkpath(folder);
    try {
        const QString file = QDir(folder).filePath(QStringLiteral("settlement-%1-%2.db").arg(batches).arg(tickets));
        {
            std::unique_ptr<RawSqlite> db;
            run("SQLite", admin::SqliteConnection(file), batches, tickets, rounds,
                [&](const RawStatement &s, int index) {
                    if (!db)
                        db = std::make_unique<RawSqlite>(file);
                    return db->run(s, index);
                });
        }
        const QString server = bench::benchServer();
        if (server.isEmpty()) {
            std::printf("PostgreSQL: set RAVELO_BENCH_PG to a server connection string to measure it too.\n");
            return 0;
        }
        const QString cnStr = bench::benchDatabase(server, QStringLiteral("ravelo_bench_x_%1_%2").arg(batches).arg(tickets));
        Connection forInfo;
        forInfo.Open(cnStr);
        const QByteArray conninfo = bench::conninfoOf(forInfo);
        std::unique_ptr<RawPostgres> pg;
        run("PostgreSQL", cnStr, batches, tickets, rounds, [&](const RawStatement &s, int index) {
            if (!pg)
                pg = std::make_unique<RawPostgres>(conninfo);
            return pg->run(s, index);
        });
    } catch (const RvError &e) {
        std::fprintf(stderr, "bench_settlement: %s\n", qPrintable(e.description()));
        return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_settlement: %s\n", e.what());
        return 1;
    }
    return 0;
}
