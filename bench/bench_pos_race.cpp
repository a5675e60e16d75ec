// Terminals selling and redeeming at once against one database: 8 terminals
// (long-lived processes, each with its own connection, calling the
// point-of-sale operations in-process as a hosting program does) doing 500
// operations each, against one terminal doing the same 4 000 alone, in the
// same run, on SQLite and (with RAVELO_BENCH_PG or RAVELO_TEST_PG) on
// PostgreSQL. Each terminal
// sells its own distinct books, then redeems a ticket of each.
//
//   bench_pos_race [TERMINALS [OPS]]       defaults 8 and 500
//
// Prints per database: wall time and throughput of both runs, the ratio of the
// terminals' throughput to the single terminal's, the errors (operations
// that did not succeed plus error-log entries), the operations' latency, and
// the CPU time the terminals used (the rest of the wall time is waiting: for
// the write lock on SQLite, for the server on PostgreSQL).
#include "app/globals.h"
#include "app/msgbox.h"
#include "app/settings.h"
#include "db/Connection.h"
#include "db/Recordset.h"
#include "db/basADODB.h"
#include "db/cnstring.h"
#include "db/schema.h"
#include "tests/common/TestRace.h"
#include "tickets/bmDawnfield.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace ravelo;

namespace {

QString bookHead(int n)
{
    return QStringLiteral("11201") + QStringLiteral("%1").arg(n, 5, 10, QLatin1Char('0'));
}

// One terminal: sells books first..first+count-1, then redeems ticket 01 of
// each. Prints "OK ERRORS ELAPSED_MS P50_US P99_US".
int terminal(const QStringList &args)
{
    const QString cn = args.at(0);
    const QDir logDir(args.at(1));
    gPOSID = args.at(2);
    const int first = args.at(3).toInt();
    const int count = args.at(4).toInt();
    gLogFile = logDir.filePath(QStringLiteral("bench-%1.LOG").arg(gPOSID));
    gErrFile = logDir.filePath(QStringLiteral("bench-%1.ERR").arg(gPOSID));
    setProgramDir(logDir.path());
    if (!ConnectADO(cn, gCn))
        return 1;
    SetDBType(gCn);
    gTKCn = gCn;
    gStoreID = QStringLiteral("DF1");
    gUserID = QStringLiteral("U") + gPOSID;
    gOPDate = QStringLiteral("2024/05/01");
    InitTKCode1();
    gTKLogFile = logDir.filePath(QStringLiteral("TK_%1.log").arg(gPOSID));

    test::awaitStart();
    std::vector<qint64> lat;
    lat.reserve(2 * count);
    int ok = 0, errors = 0;
    QElapsedTimer all;
    all.start();
    for (int pass = 0; pass < 2; ++pass) {
        for (int n = first; n < first + count; ++n) {
            const QString tk = bookHead(n) + QStringLiteral("01");
            QElapsedTimer t;
            t.start();
            bool done = false;
            if (pass == 0) {
                QString msg;
                done = TKSale(tk, QStringLiteral("B1"), msg);
            } else {
                done = TKRecover(tk, QString(), QStringLiteral("B1")) == 0;
            }
            lat.push_back(t.nsecsElapsed() / 1000);
            done ? ++ok : ++errors;
        }
    }
    const qint64 elapsed = all.elapsed();
    std::sort(lat.begin(), lat.end());
    QTextStream(stdout) << ok << ' ' << errors << ' ' << elapsed << ' ' << lat[lat.size() / 2] << ' '
                        << lat[lat.size() * 99 / 100] << Qt::endl;
    gTKCn.reset();
    gCn.reset();
    return 0;
}

// books books of 12 unsold tickets, written in large statements.
void fill(Connection &cn, int books)
{
    TransactionGuard trans(cn);
    QString sql;
    int rows = 0;
    for (int n = 1; n <= books; ++n) {
        for (int i = 1; i <= 12; ++i) {
            sql += (rows == 0 ? QStringLiteral("INSERT INTO Tickets (RecvNo, IssNo, GroupID, TKNo, TKType, TKPrice, "
                                               "ExpiryDate) VALUES ")
                              : QStringLiteral(", "))
                   + QStringLiteral("('R1', 'S1', '12', '%1%2', 'TS0', 100, '2099/12/31 00:00:00')")
                         .arg(bookHead(n))
                         .arg(i, 2, 10, QLatin1Char('0'));
            if (++rows == 500) {
                cn.Execute(sql);
                sql.clear();
                rows = 0;
            }
        }
    }
    if (rows)
        cn.Execute(sql);
    trans.commit();
}

double cpuSecondsOfChildren()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Busy CPU seconds of the whole machine so far (every core, every process:
// the terminals, the database server and anything else running).
double machineBusySeconds()
{
    QFile f(QStringLiteral("/proc/stat"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> v = f.readLine().simplified().split(' ');
    // cpu user nice system idle iowait irq softirq steal
    double busy = 0;
    for (int i : {1, 2, 3, 6, 7, 8})
        busy += v.value(i).toDouble();
    return busy / double(sysconf(_SC_CLK_TCK));
}

struct Run
{
    double wallMs = 0;
    double firstDoneMs = 0; // the terminal that finished first
    int ok = 0;
    int errors = 0;
    double p50Us = 0;
    double p99Us = 0;
    double cpuS = 0;
    double machineS = 0;
};

// terminals processes over books 1..terminals*perTerminal, on a fresh fill.
Run runTerminals(const QString &cnStr, Connection &admin, int terminals, int perTerminal, const QString &dir)
{
    admin.Execute(QStringLiteral("DELETE FROM Tickets"));
    fill(admin, terminals * perTerminal);
    QList<QStringList> argLists;
    for (int t = 0; t < terminals; ++t)
        argLists << QStringList{QStringLiteral("--terminal"), cnStr, dir, QStringLiteral("P%1").arg(t),
                                QString::number(1 + t * perTerminal), QString::number(perTerminal)};
    const double cpu0 = cpuSecondsOfChildren();
    const double machine0 = machineBusySeconds();
    QElapsedTimer wall;
    wall.start();
    QString failure;
    const QList<test::RacerOutcome> out = test::race(QCoreApplication::applicationFilePath(), argLists, &failure, 1800000);
    Run r;
    // The barrier's lead time is part of the wall clock; the terminals' own
    // clocks start at the instant they were given.
    if (!failure.isEmpty()) {
        QTextStream(stderr) << "run failed: " << failure << "\n";
        r.errors = -1;
        return r;
    }
    r.cpuS = cpuSecondsOfChildren() - cpu0;
    r.machineS = machineBusySeconds() - machine0;
    for (const test::RacerOutcome &o : out) {
        const QStringList f = o.lines.value(0).split(QLatin1Char(' '));
        r.ok += f.value(0).toInt();
        r.errors += f.value(1).toInt();
        r.wallMs = std::max(r.wallMs, f.value(2).toDouble());
        r.firstDoneMs = r.firstDoneMs == 0 ? f.value(2).toDouble() : std::min(r.firstDoneMs, f.value(2).toDouble());
        r.p50Us = std::max(r.p50Us, f.value(3).toDouble());
        r.p99Us = std::max(r.p99Us, f.value(4).toDouble());
    }
    // Error-log entries of every terminal (a locked database, a failed statement).
    for (const QString &name : QDir(dir).entryList({QStringLiteral("bench-*.ERR")})) {
        QFile f(QDir(dir).filePath(name));
        if (f.open(QIODevice::ReadOnly))
            r.errors += QString::fromUtf8(f.readAll()).count(QStringLiteral("處理程序"));
        f.remove();
    }
    return r;
}

void report(const QString &name, const Run &one, const Run &many, int terminals, int ops)
{
    const double total = double(terminals) * ops;
    const double tp1 = total / (one.wallMs / 1000.0);
    const double tpN = total / (many.wallMs / 1000.0);
    QTextStream out(stdout);
    out << name << ":\n";
    out << QStringLiteral("  1 terminal  x %1 ops: %2 ms, %3 ops/s, p50 %4 us, p99 %5 us, CPU terminals %6 s, "
                          "machine %7 s, errors %8\n")
               .arg(terminals * ops).arg(one.wallMs, 0, 'f', 0).arg(tp1, 0, 'f', 0).arg(one.p50Us).arg(one.p99Us)
               .arg(one.cpuS, 0, 'f', 2).arg(one.machineS, 0, 'f', 2).arg(one.errors);
    out << QStringLiteral("  %1 terminals x %2 ops: %3 ms, %4 ops/s, p50 %5 us, p99 %6 us, CPU terminals %7 s, "
                          "machine %8 s, errors %9\n")
               .arg(terminals).arg(ops).arg(many.wallMs, 0, 'f', 0).arg(tpN, 0, 'f', 0).arg(many.p50Us)
               .arg(many.p99Us).arg(many.cpuS, 0, 'f', 2).arg(many.machineS, 0, 'f', 2).arg(many.errors);
    // Cores left idle at the end when the terminals do not finish together.
    out << QStringLiteral("  first of the %1 terminals done after %2 ms\n").arg(terminals).arg(many.firstDoneMs, 0, 'f', 0);
    out << QStringLiteral("  ratio %1 terminals / 1 terminal: %2x\n").arg(terminals).arg(tpN / tp1, 0, 'f', 2);
    out.flush();
}

void benchOne(const QString &name, const QString &cnStr, int terminals, int ops, const QString &dir)
{
    if (cnStr.startsWith(QLatin1String("Provider=SQLite")))
        CreateSQLiteDatabase(cnStr);
    ConnectionPtr admin;
    if (!ConnectADO(cnStr, admin)) {
        QTextStream(stderr) << name << ": cannot connect\n";
        return;
    }
    ApplySchema(*admin);
    const int books = ops / 2;
    const Run one = runTerminals(cnStr, *admin, 1, terminals * books, dir);
    const Run many = runTerminals(cnStr, *admin, terminals, books, dir);
    report(name, one, many, terminals, ops);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("--terminal"))
        return terminal(args.mid(1));
    const int terminals = args.value(0, QStringLiteral("8")).toInt();
    const int ops = args.value(1, QStringLiteral("500")).toInt();
    if (terminals < 1 || ops < 2) {
        QTextStream(stderr) << "usage: bench_pos_race [TERMINALS [OPS]]\n";
        return 2;
    }
    QTemporaryDir dir;
    gLogFile = dir.filePath(QStringLiteral("bench.LOG"));
    gErrFile = dir.filePath(QStringLiteral("bench.ERR"));
    benchOne(QStringLiteral("SQLite (WAL)"), QStringLiteral("Provider=SQLite;Data Source=") + dir.filePath(QStringLiteral("pos.db")),
             terminals, ops, dir.path());
    QString pg = qEnvironmentVariable("RAVELO_BENCH_PG");
    if (pg.isEmpty())
        pg = qEnvironmentVariable("RAVELO_TEST_PG");
    if (pg.isEmpty()) {
        QTextStream(stdout) << "PostgreSQL: skipped (neither RAVELO_BENCH_PG nor RAVELO_TEST_PG is set)\n";
        return 0;
    }
    // A database of its own on the server, dropped afterwards.
    ConnectionPtr server;
    if (!ConnectADO(pg, server))
        return 1;
    const QString db = QStringLiteral("ravelo_bench_%1").arg(QCoreApplication::applicationPid());
    server->Execute(QStringLiteral("CREATE DATABASE ") + db);
    QStringList parts;
    for (const CnItem &it : ParseConnectionString(pg)) {
        if (it.key.compare(QLatin1String("Database"), Qt::CaseInsensitive) != 0)
            parts << it.key + QLatin1Char('=') + it.value;
    }
    parts << QStringLiteral("Database=") + db;
    benchOne(QStringLiteral("PostgreSQL"), parts.join(QLatin1Char(';')), terminals, ops, dir.path());
    server->Execute(QStringLiteral("DROP DATABASE IF EXISTS ") + db + QStringLiteral(" WITH (FORCE)"));
    server.reset();
    return 0;
}
