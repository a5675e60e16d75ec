// ravelo-posd: the ticket service that point-of-sale tills call over HTTP
// with JSON (see PosService.h). Installed in bin/ beside Ravelo and
// ravelo-pos, so that it reads the same KQPARAM.INI and stored connection and
// logs into the same LOG folder. Stops on SIGTERM or SIGINT after the
// requests in flight.
#include "app/errors.h"
#include "app/globals.h"
#include "app/logs.h"
#include "app/settings.h"
#include "app/version.h"
#include "db/Connection.h"
#include "db/basADODB.h"
#include "tools/admin/AdminArgs.h"
#include "tools/pos/PosTool.h"
#include "tools/posd/PosService.h"
#include "tools/posd/Purge.h"
#include "tools/posd/Server.h"
#include "tools/posd/notify.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include <csignal>
#include <sys/stat.h>
#include <pthread.h>
#include <thread>

using namespace ravelo;

namespace {

// Exit statuses named in the help text: 64 for a bad command line, 78 when the service cannot
// start. A normal stop returns 0 from main.
constexpr int kExitUsage = 64;
constexpr int kExitConfig = 78;

// The description is passed both to parseArgs and to helpText, so the option names listed here are
// the keys main reads with args.has and args.value. Each option is a name, a value placeholder
// (empty for a flag) and its help text.
admin::CommandDef serviceDef()
{
    admin::CommandDef c;
    // No sub-command: the name stays empty.
    c.program = QStringLiteral("ravelo-posd");
    c.summary = QStringLiteral("The ticket service: point-of-sale tills call the ticket operations over HTTP with JSON.");
    c.options = {
        {QStringLiteral("listen"), QStringLiteral("ADDR"), QStringLiteral("address to listen on (default 127.0.0.1; "
                                                                          "another than loopback needs --cert)")},
        {QStringLiteral("port"), QStringLiteral("N"), QStringLiteral("port (default 8470)")},
        {QStringLiteral("threads"), QStringLiteral("N"), QStringLiteral("worker threads, each with its own database "
                                                                        "connection (default 16)")},
        {QStringLiteral("connections"), QStringLiteral("N"), QStringLiteral("open connections at most (default 2048); "
                                                                            "one more is answered 503 at once (HTTPS: "
                                                                            "closed)")},
        {QStringLiteral("idle-timeout"), QStringLiteral("S"), QStringLiteral("seconds a connection may wait between "
                                                                             "requests (default 5)")},
        {QStringLiteral("read-timeout"), QStringLiteral("S"), QStringLiteral("seconds for a request's head, and again "
                                                                             "for its body (default 10)")},
        {QStringLiteral("cert"), QStringLiteral("FILE"), QStringLiteral("certificate chain (PEM): serve HTTPS")},
        {QStringLiteral("key"), QStringLiteral("FILE"), QStringLiteral("private key of the certificate (PEM)")},
        {QStringLiteral("connection"), QStringLiteral("C"), QStringLiteral("main database (default: the installation's "
                                                                           "stored connection)")},
        {QStringLiteral("connection-file"), QStringLiteral("FILE"),
         QStringLiteral("read the main database's connection string from the first line of FILE")},
        {QStringLiteral("menu-connection"), QStringLiteral("C"), QStringLiteral("database of the staff cards (default: "
                                                                                "the main one)")},
        {QStringLiteral("user"), QStringLiteral("ID"), QStringLiteral("operating user when a request names none "
                                                                      "(default: DefUserID of KQPARAM.INI)")},
        {QStringLiteral("log-requests"), QString(), QStringLiteral("an activity-log line for every request (default: "
                                                                   "for those not done)")},
        {QStringLiteral("version"), QString(), QStringLiteral("print the version and end (alone)")},
    };
    // Free text appended to the help. It states the exit statuses held in kExitUsage and
    // kExitConfig, so changing either means changing this text too.
    c.details = QStringLiteral(
        "Endpoints: POST /v1/sale, /v1/send, /v1/recover, /v1/recover-book, /v1/book-recover, /v1/recover-force,\n"
        "/v1/check-password, /v1/update-checkno, /v1/update-tklog; GET /health. A till calls with\n"
        "\"Authorization: Bearer TOKEN\" (ravelo-admin till add) and an Idempotency-Key header; see\n"
        "docs/posd-openapi.yaml. Exit status: 0 stopped, 64 bad command line, 78 cannot start.");
    return c;
}

// Reads an integer option within an inclusive range. An absent option returns fallback unchecked;
// non-numeric or out-of-range text throws UsageError, so main exits 64. For example, --threads 300
// against 1..256 gives "--threads is a number from 1 to 256".
int number(const admin::ParsedArgs &args, const char *name, int fallback, int low, int high)
{
    const QString key = QString::fromLatin1(name);
    if (!args.has(key))
        return fallback;
    bool ok = false;
    const int n = args.value(key).toInt(&ok);
    if (!ok || n < low || n > high)
        throw admin::UsageError(QStringLiteral("--%1 is a number from %2 to %3").arg(key).arg(low).arg(high));
    return n;
}

// A fault of the configuration: the service cannot start (exit 78, and the
// unit does not restart it).
struct ConfigFault
{
    // Shown on stderr and written to the log by main, which then exits 78.
    QString text;
};

// Picks the main connection string: --connection as given, else the first line of
// --connection-file, else the installation's stored connection. Giving both options is a usage
// error. An empty result is not refused here; main checks for it afterwards.
QString mainConnection(const admin::ParsedArgs &args)
{
    if (args.has(QStringLiteral("connection")) && args.has(QStringLiteral("connection-file")))
        throw admin::UsageError(QStringLiteral("give --connection or --connection-file, not both"));
    if (args.has(QStringLiteral("connection")))
        return args.value(QStringLiteral("connection"));
    if (args.has(QStringLiteral("connection-file"))) {
        QFile f(args.value(QStringLiteral("connection-file")));
        if (!f.open(QIODevice::ReadOnly))
            throw admin::UsageError(QStringLiteral("cannot read %1").arg(f.fileName()));
        // It holds the database password: the clerks of group ravelo, and
        // everyone else, must not read it.
        struct stat st;
        // Any group or other permission bit rejects the file, whether read, write or execute. For
        // example, 0640 fails and is reported as "mode 0640", while 0600 passes. If fstat itself
        // fails, the check is skipped.
        if (::fstat(f.handle(), &st) == 0 && (st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
            throw ConfigFault{QStringLiteral("the connection file %1 may be read by others (mode %2): it holds the "
                                             "database password; make it 600")
                                  .arg(f.fileName())
                                  .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'))};
        // Only the first line is used, trimmed. An empty file yields an empty string, which main
        // then reports as a missing connection.
        return QString::fromUtf8(f.readLine()).trimmed();
    }
    return pos::installationConnection();
}

// Opens a database once before the service serves. A fault of the
// configuration (a missing, damaged or read-only file, a refused password,
// a database that does not exist, a missing table) ends the start; a
// server that does not answer yet does not: the service answers 503 and
// tries again with each request.
void probe(const QString &cnStr, const QString &what, const QStringList &tables, QTextStream &err)
{
    Connection cn;
    // Bounds how long the start-up probe waits for a database server.
    cn.ConnectionTimeout = 5;
    try {
        cn.Open(cnStr);
    } catch (const RvError &e) {
        // The error is reduced to a one-line cause. Only the single cause text that stands for a
        // server not answering lets the start go on; every other cause is a ConfigFault.
        const QString cause = DbFailureLine(e.description());
        if (DbFailureCause(cause) == QStringLiteral("資料庫伺服器沒有回應")) {
            err << "ravelo-posd: warning: the " << what << " does not answer yet (" << cause
                << "); answering 503 until it does\n";
            WriteLog(QStringLiteral("ravelo-posd: the %1 does not answer yet: %2").arg(what, cause));
            // Returns before the table checks, so the tables are only checked when the database
            // opens at start.
            return;
        }
        // MaskPassword keeps the password out of the message, which reaches stderr and the log.
        throw ConfigFault{QStringLiteral("cannot open the %1 %2: %3").arg(what, MaskPassword(cnStr), cause)};
    }
    for (const QString &table : tables) {
        try {
            // WHERE 1 = 0 returns no rows, so the query only shows that the table exists and can
            // be read; any error counts as a missing table.
            cn.OpenRecordset(QStringLiteral("SELECT 1 FROM ") + table + QStringLiteral(" WHERE 1 = 0"));
        } catch (const RvError &) {
            // The extra hint about init-menu and --menu-connection is added only for KQ_User, the
            // staff-card table, which may live in a separate menu database.
            throw ConfigFault{QStringLiteral("the %1 %2 has no table %3 (ravelo-admin init-db%4)")
                                  .arg(what, MaskPassword(cnStr), table,
                                       table == QLatin1String("KQ_User") ? QStringLiteral(", init-menu or --menu-connection")
                                                                          : QString())};
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    // --version given alone is answered before QCoreApplication and InitGlobal run, so it needs no
    // configuration.
    if (ravelo::printedVersion(argc, argv, "ravelo-posd"))
        return 0;
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ravelo-posd"));
    // InitGlobal makes the program folder the working folder; paths given on
    // the command line (a certificate, a connection file, an SQLite file)
    // are meant from where the service was started, as a shell user expects.
    const QString startDir = QDir::currentPath();
    InitGlobal();
    // Restored right after InitGlobal, so every relative path read below resolves against the
    // starting folder.
    QDir::setCurrent(startDir);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const admin::CommandDef cmd = serviceDef();

    posd::ServiceConfig service;
    posd::ServerConfig server;
    try {
        const admin::ParsedArgs args = admin::parseArgs(cmd, app.arguments().mid(1));
        if (args.help) {
            // The program's name is followed by the empty sub-command name, which leaves a double
            // space; the replace collapses it.
            out << admin::helpText(cmd).replace(QStringLiteral("ravelo-posd  "), QStringLiteral("ravelo-posd "));
            return 0;
        }
        // Alone it was answered before anything started.
        if (args.has(QStringLiteral("version")))
            throw admin::UsageError(QStringLiteral("--version goes alone"));
        server.listen = args.has(QStringLiteral("listen")) ? args.value(QStringLiteral("listen")) : server.listen;
        // Port 0 lets the system pick a free port. The banner then prints posServer.port(), the
        // port actually bound.
        server.port = number(args, "port", server.port, 0, 65535);
        server.threads = number(args, "threads", server.threads, 1, 256);
        // The upper bound only limits the input; bind() may lower the limit to what the file limit
        // allows, and the banner shows the limit in force.
        server.maxConnections = number(args, "connections", server.maxConnections, 1, 1000000);
        server.idleTimeoutS = number(args, "idle-timeout", server.idleTimeoutS, 1, 3600);
        server.readTimeoutS = number(args, "read-timeout", server.readTimeoutS, 1, 3600);
        server.certFile = args.value(QStringLiteral("cert"));
        server.keyFile = args.value(QStringLiteral("key"));
        server.logAllRequests = args.has(QStringLiteral("log-requests"));
        // Comparing the two isEmpty results is true when exactly one of --cert and --key is given.
        if (server.certFile.isEmpty() != server.keyFile.isEmpty())
            throw admin::UsageError(QStringLiteral("--cert and --key go together"));
        if (server.certFile.isEmpty() && !posd::isLoopback(server.listen))
            throw admin::UsageError(QStringLiteral("plain HTTP is served on the loopback address only; give --cert and "
                                                   "--key to listen on %1").arg(server.listen));
        service.cnStr = mainConnection(args);
        // When this is empty, the staff cards are read from the main database, and the probe below
        // checks for KQ_User there.
        service.menuCnStr = args.value(QStringLiteral("menu-connection"));
        service.user = args.has(QStringLiteral("user")) ? args.value(QStringLiteral("user")) : gUserID;
    } catch (const admin::UsageError &e) {
        QString text = e.text().replace(QStringLiteral("ravelo-posd  "), QStringLiteral("ravelo-posd "));
        // A leading ": " is dropped so it does not follow "error: " in the output.
        if (text.startsWith(QLatin1String(": ")))
            text = text.mid(2);
        err << "ravelo-posd: error: " << text << '\n';
        return kExitUsage;
    } catch (const ConfigFault &f) {
        err << "ravelo-posd: error: " << f.text << '\n';
        WriteLog(QStringLiteral("ravelo-posd: cannot start: ") + f.text);
        return kExitConfig;
    }
    // An empty or blank string here means the stored connection was missing and no option named
    // one.
    if (service.cnStr.trimmed().isEmpty()) {
        err << "ravelo-posd: error: no connection is stored for this installation (ravelo-admin set-connection); give "
               "--connection-file\n";
        return kExitConfig;
    }
    // The statements' dialect is the same for every worker thread.
    {
        // A connection object exists here only so that SetDBType can set the global gDBType from
        // the connection string; gDBType is checked next.
        auto probe = std::make_shared<Connection>();
        probe->ConnectionString = service.cnStr;
        SetDBType(probe);
    }
    // Anything other than SQLite or PostgreSQL ends the start with 78, before any database is
    // opened or any port is bound.
    if (gDBType != QLatin1String("SQLITE") && gDBType != QLatin1String("PG_SQL")) {
        err << "ravelo-posd: error: the ticket service runs on SQLite or PostgreSQL, not " << gDBType << '\n';
        return kExitConfig;
    }
    try {
        const QStringList tables{QStringLiteral("POS_Till"), QStringLiteral("POS_TillGuard"), QStringLiteral("POS_Request"),
                                 QStringLiteral("Tickets")};
        // Without a menu database, KQ_User must be in the main one, so it joins the main probe's
        // table list. Otherwise each database is checked only for its own tables.
        if (service.menuCnStr.isEmpty()) {
            probe(service.cnStr, QStringLiteral("database"), tables + QStringList{QStringLiteral("KQ_User")}, err);
        } else {
            probe(service.cnStr, QStringLiteral("database"), tables, err);
            probe(service.menuCnStr, QStringLiteral("menu database"), {QStringLiteral("KQ_User")}, err);
        }
    } catch (const ConfigFault &f) {
        err << "ravelo-posd: error: " << f.text << '\n';
        WriteLog(QStringLiteral("ravelo-posd: cannot start: ") + f.text);
        return kExitConfig;
    }

    // The worker threads inherit the blocked signals; one thread waits for them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // This must come before any thread is started, here or inside the server or purger. A thread
    // without the mask could take SIGTERM or SIGINT and end the process by the default action
    // instead of the orderly stop.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    posd::PosService posService(service);
    posd::PosServer posServer(posService, server);
    QString why;
    // A failed bind exits 78 before readiness is signalled.
    if (!posServer.bind(why)) {
        err << "ravelo-posd: error: " << why << '\n';
        WriteLog(QStringLiteral("ravelo-posd: cannot start: ") + why);
        return kExitConfig;
    }
    // The banner shows the bound port, the connection limit in force after bind, and the masked
    // connection string. It goes to the log, to stderr and to systemd's status line.
    const QString started = QStringLiteral("ravelo-posd %1 serves %2://%3:%4 with %5 worker threads and at most %6 "
                                           "connections on %7")
                                .arg(QStringLiteral(RAVELO_VERSION), posServer.tls() ? QStringLiteral("https") : QStringLiteral("http"),
                                     server.listen)
                                .arg(posServer.port())
                                .arg(server.threads)
                                .arg(posServer.maxConnections())
                                .arg(MaskPassword(service.cnStr));
    WriteLog(started);
    err << started << '\n';
    err.flush();
    // Called only after bind has succeeded, so the port is already listening when the unit is
    // marked ready.
    posd::notifyReady(started);

    // The purger lives until main returns, which is after run() has ended.
    posd::RequestPurger purger(service.cnStr);
    // The waiter blocks in sigwait until SIGTERM or SIGINT arrives, then calls stop(), which may
    // be called from any thread.
    std::thread waiter([&posServer, &stopSignals] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        posServer.stop();
    });
    posServer.run();
    // run() ends only through stop(); wake the waiter should it still wait.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    WriteLog(QStringLiteral("ravelo-posd stopped"));
    err << "ravelo-posd stopped\n";
    return 0;
}
