// The work of the void, the point-of-sale book operations and the list, each
// against the same work through the raw sqlite3 / libpq C API on the same
// data in the same run. Prints the project's time, the raw time and the ratio.
//
// Usage: bench_speed [void|pos|list|roundtrips|all] [scale]
//   scale 1 (default): the sizes that matter (void 10 000, POS at 10 000 and
//   1 000 000 tickets, list at 2 000 and 20 000 batches); a smaller scale
//   such as 0.1 tries things out quickly.
// PostgreSQL runs when RAVELO_BENCH_PG (or RAVELO_TEST_PG) holds a server
// connection string; each run makes and drops its own database there.
#include "app/ScriptedUi.h"
#include "app/errors.h"
#include "app/globals.h"
#include "app/settings.h"
#include "bench/best_raw.h"
#include "bench/measure.h"
#include "bench/speed_data.h"
#include "db/Connection.h"
#include "db/Recordset.h"
#include "db/basADODB.h"
#include "db/catalogue.h"
#include "db/literals.h"
#include "tests/ui/ScreenControls.h"
#include "tickets/bmDawnfield.h"
#include "tickets/stockin.h"
#include "tools/admin/Admin.h"
#include "ui/grid/FlexGrid.h"
#include "ui/query/fmQuery.h"
#include "ui/stockin/fmRavelo.h"

#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace ravelo;
using namespace ravelo::test::controls;
using namespace ravelo::bench;

namespace {

// Multiplier that scaled() applies to every benchmark size. main sets it from the second argument,
// so values below 1 shrink every run.
double g_scale = 1;

// Multiplies n by g_scale and truncates, but never goes below 24, so a tiny scale still leaves
// rows to work on. For example, scale 0.1 turns 10000 into 1000, while 0.001 would give 10 and is
// raised to 24.
qint64 scaled(qint64 n)
{
    return std::max<qint64>(24, qint64(n * g_scale));
}

// Takes the vector by value, so sorting leaves the caller's order alone. For an even count it
// returns the upper of the two middle values: {1,2,3,4} gives 3. An empty vector gives 0, which
// callers treat as "no sample".
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.at(v.size() / 2);
}

// min / median / max of per-round ratios.
struct Spread
{
    double min = 0, median = 0, max = 0;
};

// Sorts its own copy and picks the first, the upper-middle (the same element median() picks) and
// the last value. An empty list yields all zeros, so the report line still prints.
Spread spreadOf(std::vector<double> v)
{
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    return {v.front(), v.at(v.size() / 2), v.back()};
}

// Prints one aligned row: the work, the database kind, the project's and the baseline's times in
// milliseconds, then min / median / max of the per-round ratios and how many rounds there were.
// The flush makes each row appear at once, even if a later benchmark runs long.
void reportRounds(const QString &work, const QString &db, double project, double raw, const std::vector<double> &ratios,
                  const char *against)
{
    const Spread r = spreadOf(ratios);
    std::printf("%-44s %-10s %10.3f ms %10.3f ms  %5.2f / %5.2f / %5.2fx  (%zu rounds, vs %s)\n", qPrintable(work),
                qPrintable(db), project, raw, r.min, r.median, r.max, ratios.size(), against);
    std::fflush(stdout);
}

// The project's and the baseline's runs taken in turns, so that both meet
// the same load of a shared machine: their medians and each round's ratio.
struct Paired
{
    double project = 0, raw = 0;
    std::vector<double> ratios;
};

// Each round runs setup before each side, so both start from the same state, then times project
// and then raw with one timer. nsecsElapsed()/1e6 turns nanoseconds into milliseconds. A round
// whose raw time is 0 adds no ratio, so the ratio list can hold fewer than repeats entries while
// the medians use every round.
Paired measurePair(int repeats, const std::function<void()> &setup, const std::function<void()> &project,
                   const std::function<void()> &raw)
{
    std::vector<double> p, r;
    Paired out;
    QElapsedTimer t;
    for (int i = 0; i < repeats; ++i) {
        setup();
        t.start();
        project();
        p.push_back(t.nsecsElapsed() / 1e6);
        // Lets queued Qt events run between the two timed parts, so event work left over from the
        // project side is not charged to the raw side.
        QCoreApplication::processEvents();
        setup();
        t.start();
        raw();
        r.push_back(t.nsecsElapsed() / 1e6);
        if (r.back() > 0)
            out.ratios.push_back(p.back() / r.back());
    }
    out.project = median(p);
    out.raw = median(r);
    return out;
}

// --- raw C API helpers ----------------------------------------------------------

void sqliteExec(sqlite3 *db, const char *sql)
{
    char *err = nullptr;
    // A failure is printed on stderr with the statement and otherwise ignored. The error text is
    // allocated by SQLite and freed here.
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s: %s\n", sql, err);
        sqlite3_free(err);
    }
}

// Runs a statement and reads every value of every row as the C API gives it.
qint64 sqliteReadAll(sqlite3 *db, const QByteArray &sql)
{
    sqlite3_stmt *st = nullptr;
    qint64 bytes = 0;
    // If the prepare fails, the message is printed and 0 bytes are returned, as for an empty
    // result.
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &st, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s: %s\n", sqlite3_errmsg(db), sql.constData());
        return 0;
    }
    const int n = sqlite3_column_count(st);
    // Asking for each column as text makes SQLite convert every value, as a reader of the rows
    // would. The byte count that follows is the length of that text, summed over all rows into the
    // return value.
    while (sqlite3_step(st) == SQLITE_ROW)
        for (int i = 0; i < n; ++i) {
            sqlite3_column_text(st, i);
            bytes += sqlite3_column_bytes(st, i);
        }
    sqlite3_finalize(st);
    return bytes;
}

// Accepts both a command status and a row status as success, so a SELECT can go through here too.
// The result is cleared in every case.
void pgExec(PGconn *pg, const char *sql)
{
    PGresult *r = PQexec(pg, sql);
    if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK)
        std::fprintf(stderr, "libpq: %s: %s\n", sql, PQerrorMessage(pg));
    PQclear(r);
}

// PQexec brings the whole result to the client. The loop touches each value and sums PQgetlength,
// the text length of each field. A statement without rows returns 0 silently; any other status
// prints the connection's error message.
qint64 pgReadAll(PGconn *pg, const QByteArray &sql)
{
    PGresult *r = PQexec(pg, sql.constData());
    qint64 bytes = 0;
    if (PQresultStatus(r) == PGRES_TUPLES_OK) {
        const int rows = PQntuples(r), cols = PQnfields(r);
        for (int row = 0; row < rows; ++row)
            for (int c = 0; c < cols; ++c) {
                PQgetvalue(r, row, c);
                bytes += PQgetlength(r, row, c);
            }
    } else if (PQresultStatus(r) != PGRES_COMMAND_OK) {
        std::fprintf(stderr, "libpq: %s\n", PQerrorMessage(pg));
    }
    PQclear(r);
    return bytes;
}

// One statement through the raw API, its rows read completely.
void rawRun(const SpeedDb &db, const QString &sql)
{
    // Converts the statement to UTF-8 and drops the byte count. Which C API runs it follows
    // db.isPostgres().
    if (db.isPostgres())
        pgReadAll(db.pg(), sql.toUtf8());
    else
        sqliteReadAll(db.sqlite(), sql.toUtf8());
}

// --- the screen ---------------------------------------------------------------------

// A program folder with the message catalogue, and a user interface that
// answers every question with OK.
struct ScreenEnv
{
    // The scripted UI is installed first, so any message box raised during setup is answered. The
    // program folder and every global file path point into the temporary directory, so logs land
    // in a throwaway folder. ok is true only when the catalogue was built with at least one entry
    // and InitMsgDB succeeded.
    ScreenEnv()
    {
        ui.install();
        setProgramDir(dir.path());
        gIniFile = dir.filePath(QStringLiteral("KQPARAM.INI"));
        gLogFile = dir.filePath(QStringLiteral("Ravelo.LOG"));
        gErrFile = dir.filePath(QStringLiteral("Ravelo.ERR"));
        gTKLogFile = dir.filePath(QStringLiteral("TK.log"));
        ok = admin::BuildCatalogue(dir.filePath(QStringLiteral("KQMSG.MDB")), admin::ReadCatalogueTexts()) > 0
             && InitMsgDB();
        // The same user name that the raw void inserts write, so both paths produce alike rows.
        gUserID = QStringLiteral("BENCH");
    }
    // Releases the global message recordset, command and connection that InitMsgDB filled, before
    // the folder goes away with dir. It then clears the program folder and removes the scripted
    // UI.
    ~ScreenEnv()
    {
        gMsgRs.reset();
        gMsgCmd.reset();
        gMsgCn.reset();
        setProgramDir(QString());
        ScriptedUi::uninstall();
    }
    // Declared first, so it is built before the constructor body uses its path and destroyed last,
    // after the destructor body has let go of the catalogue.
    QTemporaryDir dir;
    ScriptedUi ui;
    bool ok = false;
};

// The screen listing every batch, as after a query without conditions.
std::unique_ptr<fmRavelo> listedScreen()
{
    // Loads and shows the form. The hook makes the query dialog opened by cmdQuery press its own
    // OK with no conditions, so every batch is listed. The hook is removed afterwards so later
    // dialogs are not auto-confirmed. The caller owns the returned form.
    auto form = std::make_unique<fmRavelo>();
    form->Load();
    form->show();
    fmQuery::setTestHook([](fmQuery &q) { q.cmdOK->click(); });
    pushButton(*form, "cmdQuery")->click();
    fmQuery::setTestHook({});
    return form;
}

// --- void -------------------------------------------------------------------------------

const char *kRawLogInsert = "INSERT INTO Ticket_Log ( RecvNo , IssueNo , OPType , TKNo , TKType , OPDate , UserID , "
                            "StoreID , CheckNo , POSID , Remark , FileDate ) VALUES ";
const char *kRawApInsert = "INSERT INTO xxAPLOG ( UserID, LoginWS, ProgID, ActionID, LogMsg, Remark, FileDate ) "
                           "VALUES ";

// The same two inserts per ticket, in one transaction, prepared once.
void rawVoidSqlite(sqlite3 *db, int n)
{
    // gNowFunc is a SQL expression pasted into the text, so FileDate comes from the database's
    // clock rather than from a bound value.
    const QByteArray now = gNowFunc.toUtf8();
    const QByteArray logSql = QByteArray(kRawLogInsert) + "(?,?,?,?,?,?,?,?,?,?,?," + now + ")";
    const QByteArray apSql = QByteArray(kRawApInsert) + "(?,?,?,?,?,?," + now + ")";
    sqlite3_stmt *log = nullptr, *ap = nullptr;
    // Both statements are prepared once outside the loop; only the bound values change for each
    // ticket.
    sqlite3_prepare_v2(db, logSql.constData(), -1, &log, nullptr);
    sqlite3_prepare_v2(db, apSql.constData(), -1, &ap, nullptr);
    sqliteExec(db, "BEGIN");
    // Fixed column values. The null slots are the ones filled per ticket: the ticket number in the
    // log and the message in the action log.
    const char *logValues[] = {"R241213-0001", "", "作廢", nullptr, "TSD2", "2024/12/13", "BENCH", "", "", "", "r"};
    const char *apValues[] = {"BENCH", "ws", "Ravelo", "作廢票券", nullptr, "R241213-0001"};
    for (int i = 1; i <= n; ++i) {
        // The ticket number is "22202" plus i padded to five digits: i = 7 gives 2220200007. This
        // matches the range of the batch addVoidBatch creates. Five digits are why benchVoid caps
        // n at 99999.
        const QByteArray tk = "22202" + QByteArray::number(i).rightJustified(5, '0');
        const QByteArray msg = "票號:" + tk;
        for (int p = 0; p < 11; ++p)
            sqlite3_bind_text(log, p + 1, p == 3 ? tk.constData() : logValues[p], -1, SQLITE_STATIC);
        sqlite3_step(log);
        sqlite3_reset(log);
        for (int p = 0; p < 6; ++p)
            sqlite3_bind_text(ap, p + 1, p == 4 ? msg.constData() : apValues[p], -1, SQLITE_STATIC);
        sqlite3_step(ap);
        sqlite3_reset(ap);
    }
    sqliteExec(db, "COMMIT");
    sqlite3_finalize(log);
    sqlite3_finalize(ap);
}

void rawVoidPg(PGconn *pg, int n)
{
    const QByteArray logSql = QByteArray(kRawLogInsert) + "($1,$2,$3,$4,$5,$6,$7,$8,$9,$10,$11,now())";
    const QByteArray apSql = QByteArray(kRawApInsert) + "($1,$2,$3,$4,$5,$6,now())";
    // Named server-side statements, each run below with 11 or 6 text parameters; now() fills
    // FileDate.
    PQclear(PQprepare(pg, "rlog", logSql.constData(), 0, nullptr));
    PQclear(PQprepare(pg, "rap", apSql.constData(), 0, nullptr));
    pgExec(pg, "BEGIN");
    const char *logValues[] = {"R241213-0001", "", "作廢", nullptr, "TSD2", "2024/12/13", "BENCH", "", "", "", "r"};
    const char *apValues[] = {"BENCH", "ws", "Ravelo", "作廢票券", nullptr, "R241213-0001"};
    for (int i = 1; i <= n; ++i) {
        const QByteArray tk = "22202" + QByteArray::number(i).rightJustified(5, '0');
        const QByteArray msg = "票號:" + tk;
        // The two per-ticket slots are pointed at this iteration's buffers, which live until the
        // two executions below finish.
        logValues[3] = tk.constData();
        apValues[4] = msg.constData();
        PQclear(PQexecPrepared(pg, "rlog", 11, logValues, nullptr, nullptr, 0));
        PQclear(PQexecPrepared(pg, "rap", 6, apValues, nullptr, nullptr, 0));
    }
    pgExec(pg, "COMMIT");
    // Drops the names rlog and rap, so the next round can prepare them again without a name clash.
    pgExec(pg, "DEALLOCATE ALL");
}

// The stock-in batch the void benchmarks void from, numbers 1 to n.
void addVoidBatch(int n)
{
    // Adds one stock-in record through ADD_Ticket_Recv on the global connection, covering
    // 2220200001 to "22202" plus n padded to five digits. With n = 10000 the end is 2220210000 and
    // the count is 10000.
    TicketRecvRec r;
    r.RecvNo = QStringLiteral("R241213-0001");
    r.TKType = QStringLiteral("TSD2");
    r.TKNoB = QStringLiteral("2220200001");
    r.TKNoE = QStringLiteral("22202") + QStringLiteral("%1").arg(n, 5, 10, QLatin1Char('0'));
    r.TKCount = QString::number(n);
    r.ReceiveDate = QStringLiteral("2024/12/13");
    ADD_Ticket_Recv(r, gCn);
}

// The void page of the listed screen with the range 1 to n typed.
void typeVoidRange(fmRavelo &form, int n)
{
    // Opens the void page and types only the five-digit suffixes, 00001 and n padded, e.g. 10000.
    pushButton(form, "cmdVoidTK")->click();
    lineEdit(form, "textTKNoB")->setText(QStringLiteral("00001"));
    lineEdit(form, "textTKNoE")->setText(QStringLiteral("%1").arg(n, 5, 10, QLatin1Char('0')));
}

// The best raw way: the range's rows as two set-based inserts over a number
// series in one transaction.
void bestVoid(sqlite3 *db, PGconn *pg, int n)
{
    // Exactly one handle is used: a non-null pg takes the PostgreSQL path and returns. Replacing "
    // VALUES " with a space lets each insert prefix be followed by a SELECT. PostgreSQL numbers
    // the rows with generate_series and lpad. SQLite puts a recursive series before the INSERT and
    // pads with substr('00000' || n, -5): n = 42 gives '0000042', whose last five characters are
    // 00042.
    const QByteArray last = QByteArray::number(n);
    if (pg) {
        pgExec(pg, "BEGIN");
        pgExec(pg, (QByteArray(kRawLogInsert).replace(" VALUES ", " ")
                    + "SELECT 'R241213-0001', '', '作廢', '22202' || lpad(n::text, 5, '0'), 'TSD2', '2024/12/13', 'BENCH', "
                      "'', '', '', 'r', now() FROM generate_series(1, "
                    + last + ") AS n ORDER BY n")
                       .constData());
        pgExec(pg, (QByteArray(kRawApInsert).replace(" VALUES ", " ")
                    + "SELECT 'BENCH', 'ws', 'Ravelo', '作廢票券', '票號:22202' || lpad(n::text, 5, '0'), 'R241213-0001', "
                      "now() FROM generate_series(1, "
                    + last + ") AS n ORDER BY n")
                       .constData());
        pgExec(pg, "COMMIT");
        return;
    }
    const QByteArray series = "WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < " + last + ") ";
    const QByteArray now = gNowFunc.toUtf8();
    sqliteExec(db, "BEGIN");
    sqliteExec(db, (series + QByteArray(kRawLogInsert).replace(" VALUES ", " ")
                    + "SELECT 'R241213-0001', '', '作廢', '22202' || substr('00000' || n, -5), 'TSD2', '2024/12/13', "
                      "'BENCH', '', '', '', 'r', "
                    + now + " FROM s")
                       .constData());
    sqliteExec(db, (series + QByteArray(kRawApInsert).replace(" VALUES ", " ")
                    + "SELECT 'BENCH', 'ws', 'Ravelo', '作廢票券', '票號:22202' || substr('00000' || n, -5), "
                      "'R241213-0001', "
                    + now + " FROM s")
                       .constData());
    sqliteExec(db, "COMMIT");
}

void benchVoid(const QString &kind, const QString &pgServer)
{
    // The count is scaled from 10000, then capped at 99999 because only five digits follow the
    // prefix. Scale 20 would ask for 200000 and get 99999.
    const int n = int(std::min<qint64>(99999, scaled(10000)));
    SpeedDb db(kind, pgServer);
    ScreenEnv env;
    if (!db.ok() || !env.ok) {
        std::fprintf(stderr, "void: %s\n", qPrintable(db.error()));
        return;
    }
    addVoidBatch(n);
    // Empties both log tables through the global connection before every timed part, so each of
    // the three ways starts on empty tables.
    auto clear = [] {
        gCn->Execute(QStringLiteral("DELETE FROM Ticket_Log"));
        gCn->Execute(QStringLiteral("DELETE FROM xxAPLOG"));
    };
    auto form = listedScreen();
    auto rawVoid = [&] {
        if (db.isPostgres())
            rawVoidPg(db.pg(), n);
        else
            rawVoidSqlite(db.sqlite(), n);
    };
    qint64 written = 0;
    // Also retypes the range before each screen run, so the fields hold 1 to n again whatever the
    // previous click left in them.
    auto setup = [&] {
        clear();
        typeVoidRange(*form, n);
    };
    QPushButton *const execVoid = pushButton(*form, "cmdExecVoid");
    auto project = [&] {
        execVoid->click();
        // The count query runs inside the screen's timing. Its value is checked against n after
        // the loop, to confirm one log row per ticket.
        written = gCn->OpenRecordset(QStringLiteral("SELECT COUNT(*) FROM Ticket_Log"))->Value(0).toLongLong();
    };
    // A B C A B C ...: the screen, the best raw way, the per-ticket inserts.
    std::vector<double> p, best, each, vsBest, vsEach;
    QElapsedTimer t;
    // Five rounds of three parts in a fixed order. Each round's two ratios compare times taken in
    // that same round.
    for (int round = 0; round < 5; ++round) {
        setup();
        t.start();
        project();
        p.push_back(t.nsecsElapsed() / 1e6);
        QCoreApplication::processEvents();
        clear();
        t.start();
        // Passes exactly one non-null handle, which is how bestVoid picks its path.
        bestVoid(db.isPostgres() ? nullptr : db.sqlite(), db.isPostgres() ? db.pg() : nullptr, n);
        best.push_back(t.nsecsElapsed() / 1e6);
        clear();
        t.start();
        rawVoid();
        each.push_back(t.nsecsElapsed() / 1e6);
        vsBest.push_back(p.back() / best.back());
        vsEach.push_back(p.back() / each.back());
    }
    // Only the count from the last round is compared with n.
    if (written != n)
        std::fprintf(stderr, "void: %lld rows written, %d expected\n", written, n);
    const QString work = QStringLiteral("void %1 tickets through the screen").arg(n);
    reportRounds(work, kind, median(p), median(best), vsBest, "the best raw way");
    reportRounds(work, kind, median(p), median(each), vsEach, "two inserts a ticket");
}

// --- point of sale ------------------------------------------------------------------

// The store condition of the operations' updates, as text.
QString rawStoreCondition(const SpeedDb &db, const QString &alias)
{
    // A blank GroupID, or one containing gTKCode1. strpos and instr both return a 1-based position
    // or 0, so > 0 means contained: GroupID '12' with code '1' passes. The alias lets the same
    // text test a subquery's table.
    return QStringLiteral(" and (coalesce(trim(") + alias + QStringLiteral(".GroupID), '') = '' or (")
           + (db.isPostgres() ? QStringLiteral("strpos(") : QStringLiteral("instr(")) + alias
           + QStringLiteral(".GroupID, ") + QuotText(gTKCode1) + QStringLiteral(") > 0))");
}

// "no date" as the operations write it: SQLite may hold an empty text.
QString rawNoDate(const SpeedDb &db, const QString &column)
{
    // On SQLite a null or blank text both count as no date. For SaleDate the result is "(SaleDate
    // is null or trim(SaleDate) = '')"; PostgreSQL tests only for null.
    return db.isPostgres() ? column + QStringLiteral(" is null")
                           : QLatin1Char('(') + column + QStringLiteral(" is null or trim(") + column
                                 + QStringLiteral(") = '')");
}

// A sale as the operation sends it in the common case: one conditional
// update of the book (its range from its head to the next), atomic by itself
// (on a server the book's rows locked first), as a literal text.
void rawSale(const SpeedDb &db, const QString &tkNo)
{
    // The book is every number from the ticket's first ten characters up to the next ten-digit
    // head. Ticket 123456789001 gives head 1234567890 and next 1234567891, and the text range
    // holds every number starting with that head. The update applies only if no ticket in the
    // range has a sale or use date and the ticket passes the store test.
    const QString head = QuotText(tkNo.left(10));
    const QString next = QuotText(QStringLiteral("%1").arg(tkNo.left(10).toLongLong() + 1, 10, 10, QLatin1Char('0')));
    const QString set = QStringLiteral("Update tickets  set SaleDate = ") + QuotDate(gOPDate) + QStringLiteral("   , SUserID =  ")
                        + QuotText(gUserID) + QStringLiteral("   , SCheckNo = 'B1'   , SOrderPID = 'B1'   , SPOSID = ")
                        + QuotText(gPOSID) + QStringLiteral("   , UpdDate = ") + gNowFunc;
    if (db.isPostgres()) {
        // The CTE's FOR UPDATE locks the book's rows before the update checks them.
        rawRun(db, QStringLiteral("with book as (select RNo, TKNo, GroupID, SaleDate, UseDate from tickets where tkno >= ")
                       + head + QStringLiteral(" and tkno < ") + next + QStringLiteral(" for update) ") + set
                       + QStringLiteral(" where RNo in (select RNo from book) and not exists (select 1 from book b where "
                                        "b.SaleDate is not null or b.UseDate is not null) and exists (select 1 from book t "
                                        "where t.tkno = ")
                       + QuotText(tkNo) + rawStoreCondition(db, QStringLiteral("t")) + QStringLiteral(")"));
        return;
    }
    rawRun(db, set + QStringLiteral(" where tkno >= ") + head + QStringLiteral(" and tkno < ") + next
                   + QStringLiteral(" and not exists (select 1 from tickets b where b.tkno >= ") + head
                   + QStringLiteral(" and b.tkno < ") + next + QStringLiteral(" and not (")
                   + rawNoDate(db, QStringLiteral("b.SaleDate")) + QStringLiteral(" and ")
                   + rawNoDate(db, QStringLiteral("b.UseDate"))
                   + QStringLiteral(")) and exists (select 1 from tickets t where t.tkno = ") + QuotText(tkNo)
                   + rawStoreCondition(db, QStringLiteral("t")) + QStringLiteral(")"));
}

// A redemption as the operation sends it in the common case: one update on
// the condition that the ticket is still sold, unredeemed, valid in the
// store and not expired, giving back what the entry shows, as a literal text.
void rawRecover(const SpeedDb &db, const QString &tkNo)
{
    // The ticket must have no use date, have a sale date, pass the store test, and not be expired
    // on the operation's day. On SQLite an expiry counts only if it starts like yyyy/mm/dd; its
    // first ten characters are then compared as text, and a blank expiry passes. RETURNING hands
    // back the listed columns, which rawRun reads.
    const QDate day = ReadDate(gOPDate).date();
    QString sql = QStringLiteral("Update tickets AS t  set UseDate = ") + QuotDate(gOPDate)
                  + QStringLiteral("   , UUserID =  ") + QuotText(gUserID) + QStringLiteral("   , UStoreID = ")
                  + QuotText(gStoreID) + QStringLiteral("   , UCheckNo = 'B1'   , UOrderPID = 'O1'   , UPOSID = ")
                  + QuotText(gPOSID) + QStringLiteral("   , UpdDate = ") + gNowFunc + QStringLiteral(" where tkno = ")
                  + QuotText(tkNo) + QStringLiteral("   and ") + rawNoDate(db, QStringLiteral("UseDate"))
                  + QStringLiteral("   and not( ") + rawNoDate(db, QStringLiteral("SaleDate")) + QStringLiteral(" ) ")
                  + rawStoreCondition(db, QStringLiteral("t"));
    if (db.isPostgres())
        sql += QStringLiteral(" and (t.ExpiryDate is null or t.ExpiryDate >= ") + QuotDate(day) + QStringLiteral(")");
    else
        sql += QStringLiteral(" and (coalesce(trim(t.ExpiryDate), '') = '' or (t.ExpiryDate glob "
                              "'[0-9][0-9][0-9][0-9]/[0-9][0-9]/[0-9][0-9]*' and substr(t.ExpiryDate, 1, 10) >= ")
               + QuotText(DayText(day)) + QStringLiteral("))");
    rawRun(db, sql + QStringLiteral(" returning RNo, TKType, RecvNo, IssNo, TKPrice"));
}

// --- the best raw way ------------------------------------------------------------------

// One statement prepared once on the raw connection and run with text
// values, every returned value read: the fewest round trips the C API allows.
class RawPrepared
{
public:
    RawPrepared(const SpeedDb &db, const QByteArray &sql, int params)
        : m_db(db)
    {
        if (db.isPostgres()) {
            // The statement name is built from the object's address, so two objects alive at once
            // never share a name on the connection.
            m_name = "raw" + QByteArray::number(quintptr(this));
            PQclear(PQprepare(db.pg(), m_name.constData(), sql.constData(), params, nullptr));
        } else if (sqlite3_prepare_v2(db.sqlite(), sql.constData(), -1, &m_st, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "prepare: %s\n", sqlite3_errmsg(db.sqlite()));
        }
    }
    // Only the SQLite statement is finalized here. A PostgreSQL prepared statement stays with the
    // server session.
    ~RawPrepared()
    {
        if (m_st)
            sqlite3_finalize(m_st);
    }
    // The rows changed.
    long run(const QList<QByteArray> &values)
    {
        if (m_db.isPostgres()) {
            std::vector<const char *> v;
            for (const QByteArray &b : values)
                v.push_back(b.constData());
            PGresult *r = PQexecPrepared(m_db.pg(), m_name.constData(), int(v.size()), v.data(), nullptr, nullptr, 0);
            for (int row = 0; row < PQntuples(r); ++row)
                for (int c = 0; c < PQnfields(r); ++c)
                    PQgetvalue(r, row, c);
            const long n = std::atol(PQcmdTuples(r));
            PQclear(r);
            return n;
        }
        // Resets before binding, so the statement can be stepped again after the previous run.
        sqlite3_reset(m_st);
        for (int i = 0; i < values.size(); ++i)
            sqlite3_bind_text(m_st, i + 1, values.at(i).constData(), int(values.at(i).size()), SQLITE_TRANSIENT);
        int rc;
        while ((rc = sqlite3_step(m_st)) == SQLITE_ROW)
            for (int c = 0; c < sqlite3_column_count(m_st); ++c)
                sqlite3_column_text(m_st, c);
        if (rc != SQLITE_DONE)
            std::fprintf(stderr, "step: %s\n", sqlite3_errmsg(m_db.sqlite()));
        return sqlite3_changes(m_db.sqlite());
    }

private:
    // A reference, so the SpeedDb must outlive this object.
    const SpeedDb &m_db;
    QByteArray m_name;
    sqlite3_stmt *m_st = nullptr;
};

// A sale the best raw way: one statement that marks the book's rows sold
// only while every one is free and the ticket is valid in the store (on a
// server the book's rows locked first), then its log line.
QByteArray bestSaleSql(bool pg)
{
    // The parameters are: 1 sale date, 2 user, 3 used for both check and order number, 4 POS, 5
    // and 6 the book's head and next head, 7 the ticket, 8 the store code. Numbered parameters let
    // one bound value appear in several places. Here a free row has null dates and the GroupID
    // test has no trim.
    if (pg)
        return "WITH book AS (SELECT RNo, TKNo, GroupID, SaleDate, UseDate FROM Tickets WHERE TKNo >= $5 AND TKNo < $6 "
               "FOR UPDATE) UPDATE Tickets SET SaleDate = $1, SUserID = $2, SCheckNo = $3, SOrderPID = $3, SPOSID = $4, "
               "UpdDate = now() WHERE RNo IN (SELECT RNo FROM book) AND NOT EXISTS (SELECT 1 FROM book WHERE SaleDate IS "
               "NOT NULL OR UseDate IS NOT NULL) AND EXISTS (SELECT 1 FROM book t WHERE t.TKNo = $7 AND (t.GroupID = '' "
               "OR strpos(t.GroupID, $8) > 0))";
    return "UPDATE Tickets SET SaleDate = ?1, SUserID = ?2, SCheckNo = ?3, SOrderPID = ?3, SPOSID = ?4, UpdDate = "
           "strftime('%Y/%m/%d %H:%M:%S','now','localtime') WHERE TKNo >= ?5 AND TKNo < ?6 AND NOT EXISTS (SELECT 1 "
           "FROM Tickets b WHERE b.TKNo >= ?5 AND b.TKNo < ?6 AND (b.SaleDate IS NOT NULL OR b.UseDate IS NOT NULL)) "
           "AND EXISTS (SELECT 1 FROM Tickets t WHERE t.TKNo = ?7 AND (t.GroupID = '' OR instr(t.GroupID, ?8) > 0))";
}


// Up to n values of the first column of sql, spread evenly over its rows.
QStringList spread(const QString &sql, int n)
{
    // Reads every first-column value as text, then takes n of them at even steps, index j*size/n.
    // For 10 rows and n = 4 that is indexes 0, 2, 5 and 7. The qint64 product keeps j*size within
    // range on large tables. An empty result gives an empty list.
    const RecordsetPtr rs = gCn->OpenRecordsetAsText(sql);
    QStringList all;
    for (; !rs->EOF_(); rs->MoveNext())
        all << rs->Text(0);
    QStringList out;
    // Each at most once: a second sale of a book is refused early.
    n = std::min(n, int(all.size()));
    for (int j = 0; j < n; ++j)
        out << all.at(int(qint64(j) * all.size() / n));
    return out;
}

void benchPos(const QString &kind, const QString &pgServer, qint64 tickets, std::vector<std::vector<double>> *saleTimes)
{
    SpeedDb db(kind, pgServer);
    ScreenEnv env;
    if (!db.ok() || !env.ok) {
        std::fprintf(stderr, "pos: %s\n", qPrintable(db.error()));
        return;
    }
    // One batch per 50 tickets, with at least 40 batches: 10000 tickets make 200 batches, 1000
    // tickets make 40.
    db.scaleData(int(std::max<qint64>(40, tickets / 50)), tickets);
    gOPDate = QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd"));
    gPOSID = QStringLiteral("P1");
    gStoreID = QStringLiteral("S1");
    // Store code 1: the tickets valid everywhere or in store 1.
    gTKCode1 = QStringLiteral("1");
    // Candidates must be valid in store 1 and not yet expired. LIKE '%1%' matches what the store
    // test accepts with code "1".
    const QString here = QStringLiteral(" and (GroupID = '' or GroupID like '%1%')") + QStringLiteral(" and ExpiryDate >= ")
                         + QuotDate(gOPDate);
    const int rounds = 5;
    const int perRound = 40; // samples of each side per round
    // k = 200, so each list asks for 600 tickets, one for each timed call across the three sides.
    const int k = rounds * perRound;
    // Books nobody bought (first ticket unsold), and sold tickets not yet
    // redeemed; the operation and the two baselines take turns over them
    // (A B C A B C ...), spread over the table.
    const QStringList unsold = spread(QStringLiteral("Select TKNo from Tickets where substring(TKNo, 2, 1) = '1' "
                                                     "and substring(TKNo, 11, 2) = '01' and SaleDate is null "
                                                     "and UseDate is null")
                                          + here + QStringLiteral(" order by RNo"),
                                      3 * k);
    const QStringList sold = spread(QStringLiteral("Select TKNo from Tickets where SaleDate is not null and UseDate "
                                                   "is null")
                                        + here + QStringLiteral(" order by RNo"),
                                    3 * k);
    RawPrepared bestSale(db, bestSaleSql(db.isPostgres()), 8);
    RawPrepared bestRecover(db, bestRecoverSql(db.isPostgres()), 9);
    // The operation date with a time of day is used for the sale's date parameter. day keeps the
    // plain date for the redemption's expiry comparison.
    const QByteArray opDate = ReadDate(gOPDate).toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")).toUtf8();
    const QByteArray day = gOPDate.toUtf8();
    // Adds one to a ten-digit head and pads it back: 0000000099 gives 0000000100.
    auto nextHead = [](const QString &head) { return QStringLiteral("%1").arg(head.toLongLong() + 1, 10, 10, QLatin1Char('0')); };

    int refused = 0;
    QElapsedTimer t;
    // Every sample() call appends here. It is copied right after the sale so that only the sale's
    // rounds are kept.
    std::vector<double> roundMedians; // the project's, each round of the last operation sampled
    // One operation's samples: project, best raw, copy of our sequence.
    auto sample = [&](const QStringList &list, const std::function<bool(const QString &)> &project,
                      const std::function<long(const QString &)> &best, const std::function<void(const QString &)> &copy,
                      std::vector<double> &p, std::vector<double> &b, std::vector<double> &c, std::vector<double> &vsBest,
                      std::vector<double> &vsCopy) {
        // A small table may hold fewer samples than asked for: every round
        // gets its share of those there are.
        const int per = std::max(1, std::min(perRound, int(list.size()) / (3 * rounds)));
        for (int r = 0; r < rounds; ++r) {
            std::vector<double> rp, rb, rc;
            for (int j = r * 3 * per; j < std::min<int>(int(list.size()), (r + 1) * 3 * per); ++j) {
                const QString &tk = list.at(j);
                t.start();
                switch (j % 3) {
                case 0:
                    // Every refusal is counted, but only the first two are printed.
                    if (!project(tk) && ++refused < 3)
                        std::fprintf(stderr, "refused: %s\n", qPrintable(tk));
                    rp.push_back(t.nsecsElapsed() / 1e6);
                    break;
                case 1:
                    if (best(tk) < 1 && ++refused < 3)
                        std::fprintf(stderr, "best raw wrote nothing: %s\n", qPrintable(tk));
                    rb.push_back(t.nsecsElapsed() / 1e6);
                    break;
                default:
                    copy(tk);
                    rc.push_back(t.nsecsElapsed() / 1e6);
                }
            }
            p.insert(p.end(), rp.begin(), rp.end());
            b.insert(b.end(), rb.begin(), rb.end());
            c.insert(c.end(), rc.begin(), rc.end());
            // A side without samples in a round has median 0, and that round's ratio against it is
            // left out.
            if (median(rb) > 0)
                vsBest.push_back(median(rp) / median(rb));
            if (median(rc) > 0)
                vsCopy.push_back(median(rp) / median(rc));
            roundMedians.push_back(median(rp));
        }
    };

    std::vector<double> pSale, bSale, cSale, saleBest, saleCopy;
    // TKSale fills msg when it refuses. The best raw way runs the prepared update with the book's
    // head and next head, then writes the same log line. The copy sends rawSale's literal text and
    // the log line.
    sample(
        unsold,
        [&](const QString &tk) {
            QString msg;
            return TKSale(tk, QStringLiteral("B1"), msg);
        },
        [&](const QString &tk) {
            const long n = bestSale.run({opDate, gUserID.toUtf8(), "B1", gPOSID.toUtf8(), tk.left(10).toUtf8(),
                                         nextHead(tk.left(10)).toUtf8(), tk.toUtf8(), gTKCode1.toUtf8()});
            rawLogLine(gTKLogFile, QStringLiteral("銷售-") + tk);
            return n;
        },
        [&](const QString &tk) {
            rawSale(db, tk);
            rawLogLine(gTKLogFile, QStringLiteral("銷售-") + tk);
        },
        pSale, bSale, cSale, saleBest, saleCopy);
    // Copied now, because the redemption's sample() below appends more medians to roundMedians.
    const std::vector<double> saleRounds = roundMedians;

    std::vector<double> pRec, bRec, cRec, recBest, recCopy;
    sample(
        sold,
        [&](const QString &tk) { return TKRecover(tk, QStringLiteral("O1"), QStringLiteral("B1")) == 0; },
        [&](const QString &tk) {
            const long n = bestRecover.run({opDate, gUserID.toUtf8(), gStoreID.toUtf8(), "B1", "O1", gPOSID.toUtf8(),
                                            tk.toUtf8(), gTKCode1.toUtf8(), day});
            rawLogLine(gTKLogFile, QStringLiteral("回收-") + tk);
            return n;
        },
        [&](const QString &tk) {
            rawRecover(db, tk);
            rawLogLine(gTKLogFile, QStringLiteral("回收-") + tk);
        },
        pRec, bRec, cRec, recBest, recCopy);

    if (refused)
        std::fprintf(stderr, "pos: %d operations refused (the samples were not as expected)\n", refused);
    const QString size = QString::number(tickets);
    reportRounds(QStringLiteral("book sale (TKSale), %1 tickets").arg(size), kind, median(pSale), median(bSale), saleBest,
                 "the best raw way");
    reportRounds(QStringLiteral("book sale (TKSale), %1 tickets").arg(size), kind, median(pSale), median(cSale), saleCopy,
                 "our statements as text");
    reportRounds(QStringLiteral("redemption (TKRecover), %1 tickets").arg(size), kind, median(pRec), median(bRec), recBest,
                 "the best raw way");
    reportRounds(QStringLiteral("redemption (TKRecover), %1 tickets").arg(size), kind, median(pRec), median(cRec), recCopy,
                 "our statements as text");
    // Only the sale's round medians are handed back, so main can compare table sizes.
    if (saleTimes)
        saleTimes->push_back(saleRounds);
}

// --- list ---------------------------------------------------------------------------------

void benchList(const QString &kind, const QString &pgServer, int batches)
{
    SpeedDb db(kind, pgServer);
    ScreenEnv env;
    if (!db.ok() || !env.ok) {
        std::fprintf(stderr, "list: %s\n", qPrintable(db.error()));
        return;
    }
    // Fifty tickets per batch, so the list returns one row per batch.
    db.scaleData(batches, qint64(batches) * 50);
    // An always-true condition, so StockinListSQL lists every batch.
    const QString where = QStringLiteral(" Where  1 = 1 ");
    const QString sql = StockinListSQL(where);
    // Prints the last column of each plan row, then the statement. The EXPLAIN prefix differs
    // between PostgreSQL and SQLite.
    if (qEnvironmentVariableIsSet("RAVELO_BENCH_EXPLAIN")) {
        const RecordsetPtr plan = gCn->OpenRecordset((db.isPostgres() ? "EXPLAIN " : "EXPLAIN QUERY PLAN ") + sql);
        for (; !plan->EOF_(); plan->MoveNext())
            std::printf("  %s\n", qPrintable(plan->Text(plan->FieldCount() - 1)));
        std::printf("  %s\n", qPrintable(sql));
    }
    // Seven rounds with no setup: the project opens the statement as text and drops the recordset,
    // against the same statement read fully by the C API.
    const Paired data = measurePair(
        7, [] {}, [&] { gCn->OpenRecordsetAsText(sql); }, [&] { rawRun(db, sql); });
    reportRounds(QStringLiteral("list + counts, %1 batches: data").arg(batches), kind, data.project, data.raw, data.ratios,
                 "the statement by the C API");
    // Runs the statement again outside the timing, to confirm one row per batch.
    if (qint64(gCn->OpenRecordsetAsText(sql)->RecordCount()) != batches)
        std::fprintf(stderr, "list: not %d rows\n", batches);
    auto form = std::make_unique<fmRavelo>();
    form->Load();
    form->show();
    QPushButton *const query = pushButton(*form, "cmdQuery");
    FlexGrid *const list = flexGrid(*form, "fgList");
    fmQuery::setTestHook([](fmQuery &q) { q.cmdOK->click(); });
    // This pair times the whole screen. The auto-confirmed query fills the grid, and repaint()
    // paints it at once, so filling and painting are both inside the timing.
    const Paired painted = measurePair(
        7, [] {},
        [&] {
            query->click();
            list->repaint();
        },
        [&] { rawRun(db, sql); });
    fmQuery::setTestHook({});
    // Rows() includes the header row, so batches data rows make batches + 1.
    if (list->Rows() != batches + 1)
        std::fprintf(stderr, "list: %d rows, %d expected\n", list->Rows() - 1, batches);
    reportRounds(QStringLiteral("list + counts, %1 batches: to a painted grid").arg(batches), kind, painted.project,
                 painted.raw, painted.ratios, "the statement by the C API");
}

} // namespace

// --- round trips ----------------------------------------------------------------------

// The statements each piece sends to PostgreSQL, BEGIN and COMMIT included
// (pg_stat_statements: the server's cluster loads it, as tools/pgcluster.sh
// does), and what they would cost over a wide-area link at 30 ms a round
// trip. The point-of-sale operations are called as ravelo-pos calls them.
void benchRoundTrips(const QString &pgServer)
{
    // Always PostgreSQL, since the counts come from pg_stat_statements.
    SpeedDb db(QStringLiteral("postgresql"), pgServer);
    ScreenEnv env;
    if (!db.ok() || !env.ok) {
        std::fprintf(stderr, "round trips: %s\n", qPrintable(db.error()));
        return;
    }
    // If the extension cannot be created or reset, the RvError is reported and this benchmark is
    // skipped.
    try {
        gCn->Execute(QStringLiteral("CREATE EXTENSION IF NOT EXISTS pg_stat_statements"));
        gCn->OpenRecordset(QStringLiteral("SELECT pg_stat_statements_reset()"));
    } catch (const RvError &e) {
        std::fprintf(stderr, "round trips: pg_stat_statements is not loaded (shared_preload_libraries): %s\n",
                     qPrintable(e.description()));
        return;
    }
    db.scaleData(200, 10000);
    // A second connection on the same database, used only to reset and read the statistics.
    ConnectionPtr meter;
    if (!ConnectADO(db.cnStr(), meter))
        return;
    // Limits the statistics to this run's database and leaves out the statements that read
    // pg_stat_statements itself.
    const QString mine = QStringLiteral(" WHERE dbid = (SELECT oid FROM pg_database WHERE datname = current_database()) "
                                        "AND query NOT LIKE '%pg_stat_statements%'");
    // Resets the counters, runs the work, optionally lists each statement, then returns the sum of
    // calls. coalesce turns an empty view into 0.
    auto statements = [&](const std::function<void()> &work) {
        meter->OpenRecordset(QStringLiteral("SELECT pg_stat_statements_reset()"));
        work();
        // RAVELO_BENCH_STATEMENTS=1 lists them, to see which could go.
        if (qEnvironmentVariableIsSet("RAVELO_BENCH_STATEMENTS")) {
            const RecordsetPtr rs = meter->OpenRecordset(QStringLiteral("SELECT calls, left(query, 140) FROM pg_stat_statements")
                                                         + mine + QStringLiteral(" ORDER BY calls DESC"));
            for (; !rs->EOF_(); rs->MoveNext())
                std::printf("    %5s  %s\n", qPrintable(rs->Text(0)), qPrintable(rs->Text(1).simplified()));
        }
        return meter->OpenRecordset(QStringLiteral("SELECT coalesce(sum(calls), 0) FROM pg_stat_statements") + mine)
            ->Value(0)
            .toLongLong();
    };
    // n * 0.03 converts the statement count into seconds at 30 ms each: 40 statements give 1.2 s.
    // The goal is only printed beside it.
    auto print = [](const char *work, qint64 n, qint64 goal) {
        std::printf("%-44s %-10s %8lld statements  %8.1f s at 30 ms   (goal <= %lld)\n", work, "postgresql", n, n * 0.03,
                    goal);
        std::fflush(stdout);
    };
    gOPDate = QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd"));
    gPOSID = QStringLiteral("P1");
    gStoreID = QStringLiteral("S1");
    gTKCode1 = QStringLiteral("1");
    const QString here = QStringLiteral(" and (GroupID = '' or GroupID like '%1%') and ExpiryDate >= ") + QuotDate(gOPDate);
    // spread with 1 takes just the first matching ticket.
    const QStringList unsold = spread(QStringLiteral("Select TKNo from Tickets where substring(TKNo, 2, 1) = '1' and "
                                                     "substring(TKNo, 11, 2) = '01' and SaleDate is null and UseDate is null")
                                          + here + QStringLiteral(" order by RNo"),
                                      1);
    const QStringList sold = spread(QStringLiteral("Select TKNo from Tickets where SaleDate is not null and UseDate is null")
                                        + here + QStringLiteral(" order by RNo"),
                                    1);
    // An empty list skips the line for that operation.
    if (!unsold.isEmpty())
        print("book sale (TKSale)", statements([&] {
                  QString msg;
                  TKSale(unsold.first(), QStringLiteral("B1"), msg);
              }),
              2);
    if (!sold.isEmpty())
        print("redemption (TKRecover)", statements([&] { TKRecover(sold.first(), QStringLiteral("O1"), QStringLiteral("B1")); }),
              2);
    std::unique_ptr<fmRavelo> form;
    // The listed form is kept here until the void section replaces it with its own listed screen.
    print("list + counts (query command)", statements([&] { form = listedScreen(); }), 2);
    // A batch of numbers no generated batch uses, as the record page's save
    // adds it: the overlap check, the batch number, the serialised insert.
    StockinBatch batch;
    batch.groupId = QStringLiteral("1");
    batch.tkNoB = QStringLiteral("9390000001");
    batch.tkNoE = QStringLiteral("9390000050");
    batch.issueTkNo = batch.tkNoB;
    batch.count = 50;
    batch.receiveDate = QDate::currentDate();
    batch.expiryDate = QDate::currentDate().addYears(1);
    batch.userId = gUserID;
    StockinOutcome added;
    print("stock-in add (AddStockin)", statements([&] { added = AddStockin(*gCn, batch); }), 6);
    if (!added.ok())
        std::fprintf(stderr, "stock-in add refused: %s\n", qPrintable(added.message));

    // Fixed at 10000 and not scaled, matching the printed work name.
    const int n = 10000;
    addVoidBatch(n);
    form = listedScreen();
    typeVoidRange(*form, n);
    QPushButton *const execVoid = pushButton(*form, "cmdExecVoid");
    print("void 10000 tickets through the screen", statements([&] { execVoid->click(); }), 40);
}

int main(int argc, char **argv)
{
    // A QApplication is needed before any form or widget is created.
    QApplication app(argc, argv);
    const QString what = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("all");
    if (argc > 2)
        g_scale = QString::fromLocal8Bit(argv[2]).toDouble();
    QString pg = qEnvironmentVariable("RAVELO_BENCH_PG");
    if (pg.isEmpty())
        pg = qEnvironmentVariable("RAVELO_TEST_PG");
    // SQLite always runs; PostgreSQL is added only when a server connection string is set.
    QStringList kinds = {QStringLiteral("sqlite")};
    if (!pg.isEmpty())
        kinds << QStringLiteral("postgresql");
    else
        std::fprintf(stderr, "RAVELO_BENCH_PG / RAVELO_TEST_PG not set: SQLite only\n");

    std::printf("%-44s %-10s %13s %13s %8s\n", "work", "database", "Ravelo", "raw C API", "ratio");
    for (const QString &kind : kinds) {
        if (what == QLatin1String("void") || what == QLatin1String("all"))
            benchVoid(kind, pg);
        if (what == QLatin1String("pos") || what == QLatin1String("all")) {
            // The sale's round medians at each size; the sizes run one
            // after the other, so round r of the large table is set against
            // round r of the small one.
            std::vector<std::vector<double>> sales;
            // A benchPos that fails early returns without pushing anything, so the comparison
            // below runs only when both sizes finished.
            benchPos(kind, pg, scaled(10000), &sales);
            benchPos(kind, pg, scaled(1000000), &sales);
            if (sales.size() == 2) {
                std::vector<double> ratios;
                // Each ratio is the large table's round median over the small one's for the same
                // round. Rounds whose small median is 0 are skipped.
                for (size_t r = 0; r < std::min(sales[0].size(), sales[1].size()); ++r) {
                    if (sales[0][r] > 0)
                        ratios.push_back(sales[1][r] / sales[0][r]);
                }
                // The project column shows the large table's median and the raw column the small
                // table's.
                reportRounds(QStringLiteral("book sale, large / small table"), kind, median(sales[1]), median(sales[0]),
                             ratios, "the sale at 10 000 tickets");
            }
        }
        if (what == QLatin1String("list") || what == QLatin1String("all")) {
            benchList(kind, pg, int(scaled(2000)));
            benchList(kind, pg, int(scaled(20000)));
        }
    }
    // Round trips need the PostgreSQL server, so they are skipped when none is set.
    if ((what == QLatin1String("roundtrips") || what == QLatin1String("all")) && !pg.isEmpty())
        benchRoundTrips(pg);
    return 0;
}
