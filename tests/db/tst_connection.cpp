// Connection, Recordset and Command against real databases, and the reading
// of ADO-style connection strings.
#include "app/settings.h"
#include "db/Command.h"
#include "db/Connection.h"
#include "db/Recordset.h"
#include "db/basADODB.h"
#include "db/cnstring.h"
#include "db/schema.h"
#include "tests/common/TestDb.h"
#include "tests/common/TestRace.h"
#include "tests/common/TestRegistry.h"

#include <QDir>
#include <optional>
#include <thread>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace ravelo;
using ravelo::test::DbFixture;
using ravelo::test::TestDb;

// Slots whose data function calls addDbRows run once per configured test database. The others run
// without a database, or look one up themselves.
class TstConnection : public QObject
{
    Q_OBJECT

private slots:
    void resolve_data();
    void resolve();
    void parseQuoted();
    void serverLists_data();
    void serverLists();
    void serverListOpensTheLiveServer();
    void lostConnection_data();
    void lostConnection();
    void jetOpensSQLiteFile();

    void roundTrip_data() { test::addDbRows(); }
    void roundTrip();
    void transactions_data() { test::addDbRows(); }
    void transactions();
    void transactionGuard_data() { test::addDbRows(); }
    void transactionGuard();
    void nestedTransactions_data() { test::addDbRows(); }
    void nestedTransactions();
    void secondConnectionKeepsLocks();
    void errors_data() { test::addDbRows(); }
    void errors();
    void preparedCommand_data() { test::addDbRows(); }
    void preparedCommand();
    void scripts_data();
    void scripts();
    void schemaTwice_data() { test::addDbRows(); }
    void busyWriterIsWaitedFor();
    void schemaTwice();
    void odbcFailures_data();
    void odbcFailures();
    void connectionNamesFreed();

    void namesPostgreSQL_data();
    void namesPostgreSQL();
    void sqliteFileMustExist_data();
    void sqliteFileMustExist();
    void failureCause_data();
    void failureCause();
    void timeouts_data() { test::addDbRows(); }
    void timeouts();
};

// A string names PostgreSQL by its provider, or, under MSDASQL, by an ODBC driver or by the driver
// its data source name uses in odbc.ini. Host names, passwords, catalog names, a data source
// merely called postgresql, and a Driver key outside MSDASQL do not count.
void TstConnection::namesPostgreSQL_data()
{
    QTest::addColumn<QString>("cn");
    QTest::addColumn<bool>("names");
    QTest::newRow("provider") << "Provider=PostgreSQL;Host=h" << true;
    QTest::newRow("provider, any case") << "provider=postgresql.1;Host=h" << true;
    QTest::newRow("odbc driver") << "Provider=MSDASQL;Driver={PostgreSQL Unicode};Server=h" << true;
    QTest::newRow("odbc driver in extended properties")
        << "Provider=MSDASQL;Extended Properties=\"DRIVER={PostgreSQL ANSI};SERVER=h\"" << true;
    QTest::newRow("driver of the data source name") << "Provider=MSDASQL;DSN=tickets" << true;
    QTest::newRow("data source name in extended properties")
        << "Provider=MSDASQL;Extended Properties=\"DSN=tickets;UID=u\"" << true;
    QTest::newRow("data source of another driver") << "Provider=MSDASQL;DSN=oldtds" << false;
    QTest::newRow("data source named after it") << "Provider=MSDASQL;DSN=postgresql_copy" << false;
    QTest::newRow("sqlite file in a postgresql folder") << "Provider=SQLite;Data Source=/srv/postgresql/r.db" << false;
    QTest::newRow("sql server host") << "Provider=SQLOLEDB;Data Source=postgresql-host;Initial Catalog=x" << false;
    QTest::newRow("password") << "Provider=SQLOLEDB;Data Source=s;Password=PostgreSQL" << false;
    QTest::newRow("database name") << "Provider=SQLOLEDB;Data Source=s;Initial Catalog=postgresql" << false;
    QTest::newRow("driver key outside odbc") << "Provider=SQLOLEDB;Driver=PostgreSQL;Data Source=s" << false;
}

// A temporary odbc.ini is made the file unixODBC reads, and ODBCINI is restored before the
// comparison. A failing QCOMPARE returns at once, so restoring afterwards would leave the variable
// changed.
void TstConnection::namesPostgreSQL()
{
    QFETCH(QString, cn);
    QFETCH(bool, names);
    // The data source names this test knows, as unixODBC reads them.
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("odbc.ini"));
    QFile f(ini);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[tickets]\nDriver = PostgreSQL Unicode\nServername = db1\n\n[oldtds]\nDriver=FreeTDS\n"
            "[postgresql_copy]\nDriver=FreeTDS\n");
    f.close();
    const QByteArray saved = qgetenv("ODBCINI");
    qputenv("ODBCINI", QFile::encodeName(ini));
    const bool got = CnNamesPostgreSQL(cn);
    // qgetenv gives a null array only when the variable was unset, so unset and set-to-empty are
    // restored differently.
    if (saved.isNull())
        qunsetenv("ODBCINI");
    else
        qputenv("ODBCINI", saved);
    QCOMPARE(got, names);
}

void TstConnection::sqliteFileMustExist_data()
{
    // The empty name leaves Data Source empty instead of naming a path in the folder.
    QTest::addColumn<QString>("file"); // relative to a fresh folder
    QTest::addColumn<QByteArray>("content"); // null: no file
    QTest::addColumn<QString>("cause");
    QTest::newRow("missing") << "ravelo.db" << QByteArray() << "資料庫檔案不存在";
    QTest::newRow("missing folder") << "no/such/ravelo.db" << QByteArray() << "資料庫檔案不存在";
    QTest::newRow("empty name") << "" << QByteArray() << "資料庫檔案不存在";
    QTest::newRow("not a database") << "notes.db" << QByteArray("ticket notes, plain text, not a database") << "資料庫檔案已損毀";
}

void TstConnection::sqliteFileMustExist()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(QString, cause);
    QTemporaryDir dir;
    // An empty file name gives an empty Data Source rather than the folder's own path.
    const QString path = file.isEmpty() ? QString() : dir.filePath(file);
    if (!content.isNull()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    const QString cn = QStringLiteral("Provider=SQLite;Data Source=") + path;
    Connection c;
    try {
        c.Open(cn);
        // QFAIL returns from the test and does not throw, so the catch below cannot swallow it.
        QFAIL("the open must fail");
    } catch (const RvError &e) {
        // The cause leads the description, and the description stays on one line.
        QCOMPARE(e.number(), int(kErrConnect));
        QVERIFY2(e.description().startsWith(cause), qPrintable(e.description()));
        QVERIFY(!e.description().contains(QLatin1Char('\n')));
    }
    QVERIFY(!c.isOpen());
    // Opening never makes a file: the file is as it was, or still missing.
    if (content.isNull()) {
        // Hidden files count too, so a journal or log left behind would fail the check.
        QVERIFY(path.isEmpty() || !QFile::exists(path));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    } else {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), content);
    }
    // The helper that opens with retries gives the same cause through why, without throwing.
    ConnectionPtr viaRetries;
    QString why;
    QVERIFY(!ConnectADO(cn, viaRetries, -1, &why));
    QVERIFY2(why.startsWith(cause), qPrintable(why));

    // Only a set-up tool creates it, on purpose; it is a database then.
    if (content.isNull() && !path.isEmpty() && QDir().mkpath(QFileInfo(path).absolutePath())) {
        QVERIFY_SQL(QVERIFY(CreateSQLiteDatabase(cn)));
        QVERIFY(IsSQLiteFile(path));
        QVERIFY_SQL(c.Open(cn));
        QVERIFY_SQL(QVERIFY(!CreateSQLiteDatabase(cn)));
    }
}

// Known driver texts map to a short cause, and anything else maps to the empty string. A missing
// relation is not a missing database, and a message that already starts with one of these causes
// gets no second one.
void TstConnection::failureCause_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("cause");
    QTest::newRow("sqlite full") << "database or disk is full Unable to fetch row" << "磁碟已滿";
    QTest::newRow("postgresql full") << "ERROR:  could not extend file \"base/1/2\": No space left on device" << "磁碟已滿";
    QTest::newRow("read-only") << "attempt to write a readonly database Unable to fetch row" << "資料庫唯讀, 無法寫入";
    QTest::newRow("damaged") << "file is not a database Unable to execute statement" << "資料庫檔案已損毀";
    QTest::newRow("wrong password") << "FATAL:  password authentication failed for user \"u\"\nQPSQL: Unable to connect"
                                    << "帳號或密碼錯誤";
    QTest::newRow("server down") << "connection to server at \"127.0.0.1\", port 1 failed: Connection refused" << "資料庫伺服器沒有回應";
    QTest::newRow("server killed") << "FATAL:  terminating connection due to administrator command" << "資料庫伺服器沒有回應";
    QTest::newRow("server shutting down") << "FATAL:  the database system is shutting down" << "資料庫伺服器沒有回應";
    QTest::newRow("network cut") << "could not receive data from server: Connection timed out" << "資料庫伺服器沒有回應";
    QTest::newRow("only standbys") << "connection to server at \"127.0.0.1\", port 5433 failed: session is read-only"
                                   << "沒有可寫入的資料庫伺服器 (主伺服器切換中)";
    QTest::newRow("written on a standby") << "ERROR:  cannot execute INSERT in a read-only transaction"
                                          << "沒有可寫入的資料庫伺服器 (主伺服器切換中)";
    QTest::newRow("lock") << "ERROR:  canceling statement due to lock timeout" << "資料被其他工作站鎖定, 請稍後再試";
    QTest::newRow("unknown") << "syntax error at or near \"SELEC\"" << "";
    QTest::newRow("missing database") << "FATAL:  database \"tk\" does not exist" << "資料庫不存在";
    QTest::newRow("missing table is no missing database") << "ERROR:  relation \"tickets\" does not exist" << "";
    QTest::newRow("our own message") << "資料庫檔案不存在: /x/does not exist.db" << "";
}

// DbFailureLine always gives a single line. When a cause is found it starts with the cause and ":
// ". Example: the wrong-password row's two-line text becomes one line that begins with its cause.
void TstConnection::failureCause()
{
    QFETCH(QString, text);
    QFETCH(QString, cause);
    QCOMPARE(DbFailureCause(text), cause);
    const QString line = DbFailureLine(text);
    QVERIFY(!line.contains(QLatin1Char('\n')));
    if (!cause.isEmpty())
        QVERIFY2(line.startsWith(cause + QStringLiteral(": ")), qPrintable(line));
}

// PostgreSQL sessions wait for another session's lock only as long as the
// settings say; the screen's connection has no statement limit, the
// point-of-sale's has one. SQLite waits its busy time-out.
void TstConnection::timeouts()
{
    QFETCH(TestDb, db);
    DbFixture fx(db);
    QVERIFY2(fx.ok(), qPrintable(fx.error()));
    if (!fx.isPostgres())
        QSKIP("lock and statement time-outs are PostgreSQL settings; SQLite has its busy time-out");
    QTemporaryDir dir;
    const QString savedIni = gIniFile;
    // An empty temporary settings file makes the screen connection take its defaults. The guard
    // puts the real path back even when a check returns early.
    gIniFile = dir.filePath(QStringLiteral("KQPARAM.INI"));
    auto restore = qScopeGuard([&savedIni] { gIniFile = savedIni; });
    // SHOW gives a setting as PostgreSQL prints it, for example "5s" or "0".
    auto show = [](Connection &cn, const char *name) {
        return cn.OpenRecordset(QStringLiteral("SHOW ") + QLatin1String(name))->Text(0);
    };

    ConnectionPtr screen;
    QVERIFY(ConnectADO(fx.cnStr(), screen));
    QVERIFY_SQL(QCOMPARE(show(*screen, "lock_timeout"), QStringLiteral("5s")));
    // A statement_timeout of 0 means the screen's statements have no time limit.
    QVERIFY_SQL(QCOMPARE(show(*screen, "statement_timeout"), QStringLiteral("0")));

    QFile ini(gIniFile);
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[PARAM]\r\nLockTimeout=2\r\nPosTimeout=7\r\n");
    ini.close();
    ConnectionPtr pos;
    // The third argument carries PosTimeout=7 into a 7s statement_timeout, and LockTimeout=2
    // becomes lock_timeout 2s.
    QVERIFY(ConnectADO(fx.cnStr(), pos, IniSeconds(kIniPosTimeout, kDefaultPosTimeout)));
    QVERIFY_SQL(QCOMPARE(show(*pos, "lock_timeout"), QStringLiteral("2s")));
    QVERIFY_SQL(QCOMPARE(show(*pos, "statement_timeout"), QStringLiteral("7s")));

    // Behind another session's lock: refused with its cause, not kept waiting.
    QVERIFY_SQL(gCn->Execute(QStringLiteral("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('L', '1')")));
    // The guard is never committed. Its update keeps the row locked until the guard's end at the
    // close of the test undoes it.
    TransactionGuard holder(*gCn);
    QVERIFY_SQL(gCn->Execute(QStringLiteral("UPDATE xxPARAM SET ParamValue = '2' WHERE ParamID = 'L'")));
    try {
        // The POS session waits for the lock only up to its 2s lock_timeout, then fails.
        pos->Execute(QStringLiteral("UPDATE xxPARAM SET ParamValue = '3' WHERE ParamID = 'L'"));
        QFAIL("the second update must give up");
    } catch (const RvError &e) {
        // The cause leads the message the user or the script sees.
        QVERIFY2(e.description().startsWith(QStringLiteral("資料被其他工作站鎖定, 請稍後再試: ")), qPrintable(e.description()));
    }
}

// For ODBC providers, databaseName holds the ODBC connection string that is built. dataSource is
// the Data Source property read back as written, port included.
void TstConnection::resolve_data()
{
    QTest::addColumn<QString>("cn");
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("databaseName");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("dataSource");

    QTest::newRow("sqlite") << "Provider=SQLite;Data Source=/tmp/x.db"
                            << "SQLite" << "QSQLITE" << "/tmp/x.db" << "" << -1 << "/tmp/x.db";
    QTest::newRow("postgresql") << "Provider=PostgreSQL;Host=127.0.0.1;Port=5432;Database=tk;User ID=u;Password=p"
                                << "PostgreSQL" << "QPSQL" << "tk" << "127.0.0.1" << 5432 << "127.0.0.1";
    // SERVER and Initial Catalog are read as host and database. Example: "db1,5433" splits into
    // host db1 and port 5433, while Data Source still reads "db1,5433".
    QTest::newRow("postgresql server catalog") << "provider=PostgreSQL.1;SERVER=db1,5433;Initial Catalog=tk"
                                               << "PostgreSQL.1" << "QPSQL" << "tk" << "db1" << 5433 << "db1,5433";
    // SQL Server goes through FreeTDS with a fixed protocol version and UTF-8 client character
    // set. The port moves from "srv,1433" into its own PORT key.
    QTest::newRow("sqloledb") << "Provider=SQLOLEDB;Data Source=srv,1433;Initial Catalog=VU;User ID=sa;Password=x"
                              << "SQLOLEDB" << "QODBC"
                              << "DRIVER=FreeTDS;SERVER=srv;PORT=1433;DATABASE=VU;UID=sa;PWD=x;TDS_Version=7.4;"
                                 "ClientCharset=UTF-8;"
                              << "" << -1 << "srv,1433";
    QTest::newRow("msdasql dsn") << "Provider=MSDASQL;DSN=tickets;UID=a;PWD=b"
                                 << "MSDASQL" << "QODBC" << "DSN=tickets;UID=a;PWD=b;" << "" << -1 << "";
    QTest::newRow("msdasql extended") << "Provider=MSDASQL.1;Extended Properties=\"DSN=PostgreSQL30;SERVER=h;\""
                                      << "MSDASQL.1" << "QODBC" << "DSN=PostgreSQL30;SERVER=h;" << "" << -1 << "";
    QTest::newRow("oracle") << "Provider=MSDAORA;Data Source=ORCL;User ID=u;Password=p"
                            << "MSDAORA" << "QODBC" << "DRIVER=Oracle;DBQ=ORCL;UID=u;PWD=p;" << "" << -1 << "ORCL";
    QTest::newRow("jet mdb") << "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/nonexistent/a.mdb"
                             << "Microsoft.Jet.OLEDB.4.0" << "QODBC" << "DRIVER=MDBTools;DBQ=/nonexistent/a.mdb;"
                             << "" << -1 << "/nonexistent/a.mdb";
}

void TstConnection::resolve()
{
    QFETCH(QString, cn);
    // The second argument is the connect time-out in seconds, as parseQuoted shows with 9.
    const CnTarget t = ResolveConnectionString(cn, 0);
    QTEST(t.provider, "provider");
    QTEST(t.driver, "driver");
    QTEST(t.databaseName, "databaseName");
    QTEST(t.host, "host");
    QTEST(t.port, "port");
    Connection c;
    // Setting the string without opening is enough for Property and Provider to answer.
    c.ConnectionString = cn;
    QTEST(c.Property(QStringLiteral("Data Source")), "dataSource");
    QCOMPARE(c.Provider(), t.provider);
}

void TstConnection::parseQuoted()
{
    const QList<CnItem> items
        = ParseConnectionString(QStringLiteral(" PROVIDER = SQLite ; data source=\"/tmp/a;b.db\";Password='it''s';X={a;b}"));
    QCOMPARE(CnValue(items, {"Provider"}), QStringLiteral("SQLite"));
    QCOMPARE(CnValue(items, {"Data Source"}), QStringLiteral("/tmp/a;b.db"));
    QCOMPARE(CnValue(items, {"password"}), QStringLiteral("it's"));
    QCOMPARE(CnValue(items, {"x"}), QStringLiteral("a;b"));
    const CnTarget t = ResolveConnectionString(QStringLiteral("Provider=PostgreSQL;Host=h"), 9);
    QVERIFY2(t.options.startsWith(QStringLiteral("connect_timeout=9;")), qPrintable(t.options));
}

// How PostgreSQL servers are named: one server with its port after ":" or
// (as SQL Server strings and earlier versions have it) after ",", or a list
// of servers, each with its own port or the Port value, of which the
// connection takes the one that accepts writes.
void TstConnection::serverLists_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("port");      // the Port item, "" for none
    QTest::addColumn<QString>("host");      // as handed to the driver
    QTest::addColumn<int>("driverPort");    // setPort's number, -1 for none
    QTest::addColumn<QString>("portsOption"); // "port=..." among the options, "" for none
    QTest::addColumn<QString>("attrs");     // "target_session_attrs=..." among them, "" for none
    QTest::addColumn<bool>("refused");

    QTest::newRow("one server") << "db1" << "" << "db1" << -1 << "" << "" << false;
    QTest::newRow("one server, Port item") << "db1" << "5433" << "db1" << 5433 << "" << "" << false;
    // A single host with ",5433" reads as host plus port, not as a second server.
    QTest::newRow("host,port is a port") << "db1,5433" << "" << "db1" << 5433 << "" << "" << false;
    QTest::newRow("host:port") << "db1:5433" << "" << "db1" << 5433 << "" << "" << false;
    // With two servers and no ports, "port=," gives one empty entry per server. read-write makes
    // the connection take the server that accepts writes.
    QTest::newRow("two servers, no ports") << "db1,db2" << "" << "db1,db2" << -1 << "port=," << "target_session_attrs=read-write"
                                           << false;
    QTest::newRow("three servers with ports") << "db1:5432, db2:5433,db3:5434" << "" << "db1,db2,db3" << -1
                                              << "port=5432,5433,5434" << "target_session_attrs=read-write" << false;
    // The Port item 5433 fills in for db1; db2 keeps its own 6000.
    QTest::newRow("the Port item for those without") << "db1,db2:6000" << "5433" << "db1,db2" << -1 << "port=5433,6000"
                                                     << "target_session_attrs=read-write" << false;
    QTest::newRow("servers given as addresses") << "10.0.0.1:5432,10.0.0.2:5432" << "" << "10.0.0.1,10.0.0.2" << -1
                                                << "port=5432,5432" << "target_session_attrs=read-write" << false;
    QTest::newRow("a port that is no number") << "db1:x,db2" << "" << "" << -1 << "" << "" << true;
    QTest::newRow("a port out of range") << "db1:70000,db2" << "" << "" << -1 << "" << "" << true;
    QTest::newRow("an empty item") << "db1,,db2" << "" << "" << -1 << "" << "" << true;
}

void TstConnection::serverLists()
{
    QFETCH(QString, source);
    QFETCH(QString, port);
    QFETCH(bool, refused);
    // The password holds a ";" and is quoted, so masking and errors must deal with a quoted value.
    const QString cn = QStringLiteral("Provider=PostgreSQL;Host=%1;%2Database=tk;User ID=u;Password='p4ss;w0rd'")
                           .arg(source, port.isEmpty() ? QString() : QStringLiteral("Port=%1;").arg(port));
    try {
        const CnTarget t = ResolveConnectionString(cn, 7);
        QVERIFY2(!refused, "a faulty server list must be refused");
        QTEST(t.host, "host");
        QTEST(t.port, "driverPort");
        QCOMPARE(t.databaseName, QStringLiteral("tk"));
        // Options are separated by ";", and each check looks for one whole item.
        const QStringList options = t.options.split(QLatin1Char(';'));
        QFETCH(QString, portsOption);
        QFETCH(QString, attrs);
        const QStringList ports = options.filter(QRegularExpression(QStringLiteral("^port=")));
        QCOMPARE(ports, portsOption.isEmpty() ? QStringList() : QStringList{portsOption});
        const QStringList session = options.filter(QRegularExpression(QStringLiteral("^target_session_attrs=")));
        QCOMPARE(session, attrs.isEmpty() ? QStringList() : QStringList{attrs});
        // No server may keep a program waiting without end.
        QVERIFY(options.contains(QStringLiteral("connect_timeout=7")));
        QVERIFY(options.contains(QStringLiteral("keepalives=1")));
        // A tcp_user_timeout must be present and must not start with zero.
        QVERIFY(options.filter(QRegularExpression(QStringLiteral("^tcp_user_timeout=[1-9]"))).size() == 1);
    } catch (const RvError &e) {
        QVERIFY2(refused, qPrintable(e.description()));
        // The cause names the faulty item, never the password.
        QVERIFY(!e.description().contains(QStringLiteral("p4ss")));
        QVERIFY2(e.description().contains(QStringLiteral("連線字串")), qPrintable(e.description()));
    }
    // The password stays hidden in a string that names several servers.
    QVERIFY(!MaskPassword(cn).contains(QStringLiteral("p4ss")));
    QVERIFY(MaskPassword(cn).contains(source));
}

// A list whose first server is down and whose second one answers: the
// connection is made to the second. A list naming no server that answers
// fails with the cause on one line.
void TstConnection::serverListOpensTheLiveServer()
{
    const QList<test::TestDb> dbs = test::testDatabases();
    const auto pg = std::find_if(dbs.begin(), dbs.end(), [](const test::TestDb &d) { return d.name == QLatin1String("postgresql"); });
    if (pg == dbs.end())
        QSKIP("no PostgreSQL test server (RAVELO_TEST_PG)");
    const QList<CnItem> items = ParseConnectionString(pg->cnStr);
    const QString host = CnValue(items, {"Host"});
    const QString port = CnValue(items, {"Port"});
    // Port 1 on the loopback address has no server, so this entry is refused.
    const QString dead = QStringLiteral("127.0.0.1:1");
    Connection c;
    // Three seconds bounds the wait on each server that does not answer.
    c.ConnectionTimeout = 3;
    QVERIFY_SQL(c.Open(QStringLiteral("Provider=PostgreSQL;Host=%1,%2:%3;Database=postgres;User ID=postgres;Password=")
                           .arg(dead, host, port)));
    // The server reports its own port, which proves the connection reached the live second server
    // and not the dead first one.
    QCOMPARE(c.OpenRecordset(QStringLiteral("SELECT inet_server_port()"))->Value(0).toString(), port);
    c.Close();
    try {
        // Both listed servers are dead, so the open fails with the no-response cause on one line.
        c.Open(QStringLiteral("Provider=PostgreSQL;Host=%1,127.0.0.1:2;Database=postgres;User ID=postgres").arg(dead));
        QFAIL("no server of the list answers");
    } catch (const RvError &e) {
        QVERIFY2(e.description().startsWith(QStringLiteral("資料庫伺服器沒有回應: ")), qPrintable(e.description()));
        QVERIFY(!e.description().contains(QLatin1Char('\n')));
    }
}

// A connection the server drops (its backend ended, as a failover or a
// restart ends it): outside a transaction the next statement runs on a new
// connection; inside one nothing half-written stays, every statement of it
// fails until it is ended, and the statement after it works again. A commit
// sent on a connection that is then lost has an unknown outcome (here: it
// waited for a synchronous standby and had committed locally); a loss found
// before the commit has none.
void TstConnection::lostConnection_data()
{
    // Each row loses the connection at a different point of a transaction. The idle row loses it
    // with no transaction open.
    QTest::addColumn<QString>("when");
    QTest::newRow("before a statement") << "statement";
    QTest::newRow("before the commit") << "commit";
    QTest::newRow("inside a savepoint") << "savepoint";
    QTest::newRow("after the commit was sent") << "commit sent";
    QTest::newRow("outside a transaction") << "idle";
}

void TstConnection::lostConnection()
{
    QFETCH(QString, when);
    const QList<test::TestDb> dbs = test::testDatabases();
    const auto pg = std::find_if(dbs.begin(), dbs.end(), [](const test::TestDb &d) { return d.name == QLatin1String("postgresql"); });
    if (pg == dbs.end())
        QSKIP("no PostgreSQL test server (RAVELO_TEST_PG): SQLite has no server to lose");
    test::DbFixture fx(*pg);
    QVERIFY2(fx.ok(), qPrintable(fx.error()));
    // lost_t is created through gCn, and all row counts below are read there.
    QVERIFY_SQL(gCn->Execute(QStringLiteral("CREATE TABLE lost_t (n integer)")));
    Connection victim;
    QVERIFY_SQL(victim.Open(fx.cnStr()));
    // The backend's process id lets the other session end exactly this connection.
    const QString pid = victim.OpenRecordset(QStringLiteral("SELECT pg_backend_pid()"))->Value(0).toString();
    auto count = [] { return test::sqlValue(QStringLiteral("SELECT count(*) FROM lost_t")).toInt(); };
    // Ends the victim's backend from the fixture's connection, then polls until the server lists
    // it no more.
    auto cut = [&] {
        QVERIFY_SQL(gCn->OpenRecordset(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid)));
        QTRY_COMPARE(gCn->OpenRecordset(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = %1").arg(pid))
                         ->Value(0)
                         .toInt(),
                     0);
    };
    // Outside a transaction the lost connection is noticed without a statement. The next insert
    // runs on a new backend with a different pid, and the row is kept.
    if (when == QLatin1String("idle")) {
        cut();
        // Its end closed, as the server left it: seen without a statement.
        QTRY_VERIFY(victim.connectionLost());
        QVERIFY_SQL(victim.Execute(QStringLiteral("INSERT INTO lost_t VALUES (1)")));
        QVERIFY(victim.OpenRecordset(QStringLiteral("SELECT pg_backend_pid()"))->Value(0).toString() != pid);
        QCOMPARE(count(), 1);
        return;
    }
    const bool sent = when == QLatin1String("commit sent");
    // The commit then waits for a standby that never comes.
    auto syncStandby = [](const QString &names) {
        gCn->Execute(QStringLiteral("ALTER SYSTEM SET synchronous_standby_names = '%1'").arg(names));
        gCn->OpenRecordset(QStringLiteral("SELECT pg_reload_conf()"));
    };
    // If a check returns early while the standby setting is on, the guard turns it off again. It
    // is dismissed below once the setting is reset under QVERIFY_SQL.
    auto restore = qScopeGuard([&] {
        if (sent)
            syncStandby(QString());
    });
    {
        TransactionGuard trans(victim);
        QVERIFY_SQL(victim.Execute(QStringLiteral("INSERT INTO lost_t VALUES (1)")));
        std::optional<TransactionGuard> inner;
        if (when == QLatin1String("savepoint")) {
            // The inner guard makes a savepoint inside the outer transaction.
            inner.emplace(victim);
            QVERIFY_SQL(victim.Execute(QStringLiteral("INSERT INTO lost_t VALUES (2)")));
        }
        std::thread committer;
        QString failure;
        if (sent) {
            QVERIFY_SQL(syncStandby(QStringLiteral("nobody")));
            // Polls until the victim's session sees the reloaded setting, so the commit below is
            // sure to wait.
            QTRY_COMPARE_WITH_TIMEOUT(victim.OpenRecordset(QStringLiteral("SHOW synchronous_standby_names"))->Text(0),
                                      QStringLiteral("nobody"), 60000);
            // The commit blocks while it waits for the standby, so it runs on its own thread.
            committer = std::thread([&] {
                try {
                    trans.commit();
                } catch (const RvError &e) {
                    failure = e.description();
                }
            });
            // Whatever the checks say, the waiting commit ends with the test.
            const auto ended = qScopeGuard([&] {
                if (committer.joinable()) {
                    gCn->OpenRecordset(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid));
                    committer.join();
                }
            });
            // A SyncRep wait shows the commit has been sent and written locally, which is the
            // moment this row wants to lose the connection.
            QTRY_COMPARE_WITH_TIMEOUT(gCn->OpenRecordset(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE wait_event = 'SyncRep' "
                                                           "AND pid = %1")
                                                .arg(pid))
                             ->Value(0)
                             .toInt(),
                         1, 60000);
            cut();
            committer.join();
        } else {
            cut();
            // The server's close has reached this end: the loss is found
            // before anything more is sent.
            QTRY_VERIFY(victim.connectionLost());
            try {
                if (when == QLatin1String("commit"))
                    trans.commit();
                else
                    victim.Execute(QStringLiteral("INSERT INTO lost_t VALUES (3)"));
            } catch (const RvError &e) {
                failure = e.description();
            }
        }
        // Every row fails with the no-response cause, and DbServerLost recognises that text.
        QVERIFY2(failure.startsWith(QStringLiteral("資料庫伺服器沒有回應: ")), qPrintable(failure));
        QVERIFY(DbServerLost(failure));
        // Only a commit that had been sent leaves its outcome unknown.
        QCOMPARE(victim.commitOutcomeUnknown(), sent);
        QVERIFY(victim.connectionLost());
        // The lost transaction is still open on this object, so further statements fail instead of
        // running on a new connection.
        if (when == QLatin1String("statement") || when == QLatin1String("savepoint")) {
            // No statement of the lost transaction runs on a new connection.
            QVERIFY_THROWS_EXCEPTION(RvError, victim.Execute(QStringLiteral("INSERT INTO lost_t VALUES (4)")));
        }
    }
    restore.dismiss();
    if (sent)
        QVERIFY_SQL(syncStandby(QString()));
    // The guards' end closes the lost transaction; no depth is left over.
    QCOMPARE(victim.transactionDepth(), 0);
    // Sent: committed here before the wait for the standby; unknown to the
    // program, which must ask.
    QCOMPARE(count(), sent ? 1 : 0);
    // The next action opens the connection again and works.
    QVERIFY_SQL(victim.Execute(QStringLiteral("INSERT INTO lost_t VALUES (5)")));
    QVERIFY(!victim.connectionLost());
    QCOMPARE(count(), sent ? 2 : 1);
}

void TstConnection::jetOpensSQLiteFile()
{
    // The message catalogue keeps its Access name but is an SQLite file.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("KQMSG.MDB"));
    {
        Connection w;
        CreateSQLiteDatabase(QStringLiteral("Provider=SQLite;Data Source=") + file);
        w.Open(QStringLiteral("Provider=SQLite;Data Source=") + file);
        w.Execute(QStringLiteral("CREATE TABLE Msg (MsgID VARCHAR(30), MsgText VARCHAR(255))"));
        w.Execute(QStringLiteral("INSERT INTO Msg VALUES ('RecBOF', '已到第一筆')"));
    }
    QVERIFY(IsSQLiteFile(file));
    Connection c;
    c.Open(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + file);
    // The Jet provider string is opened with the SQLite driver because the file is an SQLite
    // database, while Provider() still reports the Jet name.
    QCOMPARE(c.driverName(), QStringLiteral("QSQLITE"));
    QCOMPARE(c.Provider(), QStringLiteral("Microsoft.Jet.OLEDB.4.0"));
    RecordsetPtr rs = c.OpenRecordset(QStringLiteral("Select * From Msg Where MsgID = 'RecBOF'"));
    QVERIFY(!rs->EOF_());
    // The column is named MsgText; reading it as "msgtext" shows names match in any case.
    QCOMPARE(rs->Text(QStringLiteral("msgtext")), QStringLiteral("已到第一筆"));
}

void TstConnection::roundTrip()
{
    QFETCH(TestDb, db);
    DbFixture fx(db);
    QVERIFY2(fx.ok(), qPrintable(fx.error()));

    long affected = -1;
    // The doubled quote stores a single quote. The file date comes from the server's own time
    // function.
    QVERIFY_SQL(gCn->Execute(QStringLiteral("INSERT INTO Ticket_Recv (RecvNo, TKCount, Remark, ExpiryDate, FileDate) "
                                            "VALUES ('R240501-0001', 25, 'a''b 中文', NULL, ")
                                 + gNowFunc + QStringLiteral(")"),
                             &affected));
    QCOMPARE(affected, 1L);
    RecordsetPtr rs;
    QVERIFY_SQL(rs = gCn->OpenRecordset(QStringLiteral("SELECT * FROM Ticket_Recv")));
    QCOMPARE(rs->RecordCount(), 1);
    QVERIFY(!rs->EOF_());
    // Column names compare without regard to case (PostgreSQL folds them).
    QVERIFY(rs->FieldIndex(QStringLiteral("RECVNO")) >= 0);
    QCOMPARE(rs->Text(QStringLiteral("RecvNo")), QStringLiteral("R240501-0001"));
    QCOMPARE(rs->Value(QStringLiteral("TKCount")).toInt(), 25);
    QCOMPARE(rs->Text(QStringLiteral("Remark")), QStringLiteral("a'b 中文"));
    QVERIFY(rs->IsNull(QStringLiteral("ExpiryDate")));
    QCOMPARE(rs->Text(QStringLiteral("ExpiryDate")), QString());
    // The server's time reads as "YYYY/MM/DD hh:mm:ss" on every database.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                 .match(rs->Text(QStringLiteral("FileDate")))
                 .hasMatch(),
             qPrintable(rs->Text(QStringLiteral("FileDate"))));
    RecordsetPtr id;
    // The identity query gives the key of the last insert, which must equal the new row's RNo.
    QVERIFY_SQL(id = gCn->OpenRecordset(gIdentitySQL));
    QCOMPARE(id->Value(0).toLongLong(), rs->Value(QStringLiteral("RNo")).toLongLong());
    rs->MoveNext();
    QVERIFY(rs->EOF_());
    // After MoveNext passes the last row, reading a field throws with kErrEof instead of giving an
    // empty value.
    try {
        rs->Value(QStringLiteral("RecvNo"));
        QFAIL("reading past the end must throw");
    } catch (const RvError &e) {
        QCOMPARE(e.number(), int(kErrEof));
    }

    // Prices read back as plain numbers on every database.
    QVERIFY_SQL(gCn->Execute(QStringLiteral("INSERT INTO Tickets (TKNo, TKPrice) VALUES ('123456789001', '500')")));
    QCOMPARE(test::sqlValue(QStringLiteral("SELECT TKPrice FROM Tickets")).toDouble(), 500.0);
    QVERIFY_SQL(rs = gCn->OpenRecordset(QStringLiteral("SELECT TKPrice FROM Tickets")));
    QCOMPARE(rs->Text(0), QStringLiteral("500"));

    // An update that matches no row reports 0 affected, not -1.
    QVERIFY_SQL(gCn->Execute(QStringLiteral("UPDATE Ticket_Recv SET Remark = 'x' WHERE RNo = -5"), &affected));
    QCOMPARE(affected, 0L);
    QCOMPARE(gCn->Property(QStringLiteral("Data Source")).isEmpty(), false);
}

void TstConnection::transactions()
{
    QFETCH(TestDb, db);
    DbFixture fx(db);
    QVERIFY2(fx.ok(), qPrintable(fx.error()));

    // A second connection sees only what was committed.
    ConnectionPtr other;
    // The second connection sees only committed work. That is how the commit is checked below.
    QVERIFY(ConnectADO(fx.cnStr(), other));
    const QString count = QStringLiteral("SELECT COUNT(*) FROM xxPARAM");

    QVERIFY_SQL(gCn->BeginTrans());
    QVERIFY(gCn->inTransaction());
    QVERIFY_SQL(gCn->Execute(QStringLiteral("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('A', '1')")));
    // The count read while the transaction is open includes the uncommitted insert.
    QCOMPARE(test::sqlValue(count).toInt(), 1);
    QVERIFY_SQL(gCn->RollbackTrans());
    QVERIFY(!gCn->inTransaction());
    QCOMPARE(test::sqlValue(count).toInt(), 0);

    QVERIFY_SQL(gCn->BeginTrans());
    QVERIFY_SQL(gCn->Execute(QStringLiteral("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('B', '2')")));
    QVERIFY_SQL(gCn->CommitTrans());
    QCOMPARE(other->OpenRecordset(count)->Value(0).toInt(), 1);

    // Ending a transaction that was never begun is an error, not a silent no-op.
    QVERIFY_THROWS_EXCEPTION(RvError, gCn->CommitTrans());
}

void TstConnection::transactionGuard()
{
    QFETCH(TestDb, db);
    DbFixture fx(db);
    QVERIFY2(fx.ok(), qPrintable(fx.error()));
    const QString count = QStringLiteral("SELECT COUNT(*) FROM xxPARAM");
    try {
        // The duplicate key throws before commit, so the guard ends uncommitted and both inserts
        // are undone. The count of 0 shows this.
        TransactionGuard guard(*gCn);
        gCn->Execute(QStringLiteral("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('A', '1')"));
        gCn->Execute(QStringLiteral("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('A', '2')")); // duplicate key
        guard.commit();
        QFAIL("the duplicate key must throw");
    } catch (const RvError &) {
    }
    QVERIFY(!gCn->inTransaction());
    QCOMPARE(test::sqlValue(count).toInt(), 0);
    {
        TransactionGuard guard(*gCn, true);
        gCn->Execute(QStringLiteral("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('C', '1')"));
        guard.commit();
    }
    QCOMPARE(test::sqlValue(count).toInt(), 1);
}

// A transaction begun inside another is a savepoint: its rollback undoes
// its own work only, its commit leaves the outer one to decide; a guard of
// the inner one ended by hand leaves the outer one alone.
void TstConnection::nestedTransactions()
{
    QFETCH(TestDb, db);
    DbFixture fx(db);
    QVERIFY2(fx.ok(), qPrintable(fx.error()));
    ConnectionPtr other;
    QVERIFY(ConnectADO(fx.cnStr(), other));
    // Returns the sorted ids joined with commas, each one trimmed, so a padded column value
    // compares as the bare id.
    auto ids = [&](Connection &cn) {
        QStringList found;
        for (RecordsetPtr rs = cn.OpenRecordset(QStringLiteral("SELECT ParamID FROM xxPARAM ORDER BY ParamID")); !rs->EOF_();
             rs->MoveNext())
            found << rs->Text(QStringLiteral("ParamID")).trimmed();
        return found.join(QLatin1Char(','));
    };
    auto insert = [](const char *id) {
        gCn->Execute(QStringLiteral("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('%1', 'v')").arg(QLatin1String(id)));
    };
    {
        TransactionGuard outer(*gCn, true);
        insert("A");
        {
            TransactionGuard inner(*gCn, true);
            // A guard begun inside another opens depth 2, a savepoint.
            QCOMPARE(gCn->transactionDepth(), 2);
            insert("B");
            // Ended by hand, as an operation undoes a write that fell short.
            gCn->RollbackTrans();
            QCOMPARE(gCn->transactionDepth(), 1);
        }
        // After the inner transaction was rolled back by hand, its guard's end leaves the outer
        // transaction open.
        QVERIFY(gCn->inTransaction());
        {
            TransactionGuard inner(*gCn);
            insert("C");
            inner.commit();
        }
        try {
            TransactionGuard inner(*gCn);
            insert("D");
            insert("D"); // duplicate key: on PostgreSQL the failure would end the outer transaction too
            inner.commit();
            QFAIL("the duplicate key must throw");
        } catch (const RvError &) {
        }
        // The failed inner guard undid only D. Example: A and C remain at depth 1, and B and D are
        // gone.
        QCOMPARE(gCn->transactionDepth(), 1);
        QCOMPARE(ids(*gCn), QStringLiteral("A,C"));
        // Nothing is seen outside before the outer commit.
        QCOMPARE(ids(*other), QString());
        outer.commit();
    }
    QCOMPARE(ids(*other), QStringLiteral("A,C"));
    {
        // Neither guard here is committed at the outer level, so E is undone when the outer one
        // ends.
        TransactionGuard outer(*gCn);
        {
            TransactionGuard inner(*gCn);
            insert("E");
            inner.commit();
        }
        // The outer one's end undoes what its savepoints kept.
    }
    QVERIFY(!gCn->inTransaction());
    QCOMPARE(ids(*other), QStringLiteral("A,C"));
}

// A process that opens a further connection to a database file it already
// holds keeps the locks of its first one: another process reading and
// closing the file meanwhile must not take it for the last user and delete
// the live write-ahead log under it. A write after that is in the file for
// every reader, during the run and after it.
void TstConnection::secondConnectionKeepsLocks()
{
    if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
        QSKIP("needs the sqlite3 shell (Debian package sqlite3)");
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("ravelo.db"));
    const QString cnStr = QStringLiteral("Provider=SQLite;Data Source=") + file;
    QVERIFY_SQL(CreateSQLiteDatabase(cnStr));
    // Runs the sqlite3 shell as a separate process on the same file. It gives the trimmed output,
    // or "failed: " with the error text when the shell fails or takes over 30 seconds.
    auto shell = [&](const QString &sql) {
        QProcess p;
        p.start(QStringLiteral("sqlite3"), {file, sql});
        if (!p.waitForFinished(30000) || p.exitCode() != 0)
            return QStringLiteral("failed: ") + QString::fromUtf8(p.readAllStandardError());
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    };
    Connection first;
    QVERIFY_SQL(first.Open(cnStr));
    QVERIFY_SQL(first.Execute(QStringLiteral("CREATE TABLE t (n INTEGER)")));
    QVERIFY_SQL(first.Execute(QStringLiteral("INSERT INTO t VALUES (1)")));
    // Example: in round 2 the shell reads 1 row while the second connection is open. The
    // write-ahead log must still exist, and after first inserts 2 the shell reads 2. Each second
    // connection closes at the end of its round.
    for (int round = 2; round <= 4; ++round) {
        // As the overview's worker or a service thread opens its own.
        Connection second;
        QVERIFY_SQL(second.Open(cnStr));
        QVERIFY(IsSQLiteFile(file));
        QCOMPARE(shell(QStringLiteral("select count(*) from t")), QString::number(round - 1));
        QVERIFY2(QFile::exists(file + QStringLiteral("-wal")), "the live write-ahead log was deleted");
        QVERIFY_SQL(first.Execute(QStringLiteral("INSERT INTO t VALUES (%1)").arg(round)));
        QCOMPARE(shell(QStringLiteral("select count(*) from t")), QString::number(round));
    }
    first.Close();
    // After the last connection closes, all four rows are in the file and the shell's integrity
    // check passes.
    QCOMPARE(shell(QStringLiteral("select count(*) from t")), QStringLiteral("4"));
    QCOMPARE(shell(QStringLiteral("pragma integrity_check")), QStringLiteral("ok"));
}

void TstConnection::errors()
{
    QFETCH(TestDb, db);
    DbFixture fx(db);
    QVERIFY2(fx.ok(), qPrintable(fx.error()));
    const QString bad = QStringLiteral("SELECT * FROM NoSuchTable");
    try {
        gCn->OpenRecordset(bad);
        QFAIL("a missing table must throw");
    } catch (const RvError &e) {
        // The error keeps the failing statement text. The description names the table in any case,
        // because PostgreSQL folds it to lower case.
        QCOMPARE(e.sql(), bad);
        QVERIFY2(e.description().contains(QStringLiteral("nosuchtable"), Qt::CaseInsensitive),
                 qPrintable(e.description()));
        QVERIFY(e.number() != 0);
    }
    // The connection stays usable after a failed statement.
    QVERIFY_SQL(gCn->Execute(QStringLiteral("INSERT INTO xxPARAM (ParamID) VALUES ('after')")));

    Connection closed;
    // A connection that was never opened throws rather than running the statement.
    QVERIFY_THROWS_EXCEPTION(RvError, closed.Execute(QStringLiteral("SELECT 1")));
    try {
        Connection c;
        c.Open(QStringLiteral("Provider=Nonsense;Data Source=x"));
        QFAIL("an unknown provider must throw");
    } catch (const RvError &e) {
        QCOMPARE(e.number(), int(kErrConnect));
    }
}

void TstConnection::preparedCommand()
{
    QFETCH(TestDb, db);
    DbFixture fx(db);
    QVERIFY2(fx.ok(), qPrintable(fx.error()));
    QVERIFY_SQL(gCn->Execute(QStringLiteral("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('TKCnt', 'x')")));
    QVERIFY_SQL(gCn->Execute(QStringLiteral("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('O''Neil', 'y')")));

    Command cmd;
    cmd.ActiveConnection = gCn;
    cmd.CommandText = QStringLiteral("Select * From xxPARAM Where ParamID = ?");
    // The command has one text parameter of width 30 at index 0, set again for each case.
    cmd.AppendTextParameter(QStringLiteral("ParamID"), 30);
    const QList<QPair<QString, QString>> cases = {{QStringLiteral("TKCnt"), QStringLiteral("x")},
                                                  {QStringLiteral("O'Neil"), QStringLiteral("y")},
                                                  {QStringLiteral("none"), QString()}};
    for (const auto &c : cases) {
        // The value is bound, not written into the SQL, so O'Neil needs no doubled quote. "none"
        // matches no row and gives an empty recordset.
        cmd.SetParameter(0, c.first);
        RecordsetPtr rs;
        QVERIFY_SQL(rs = cmd.Execute());
        if (c.second.isNull()) {
            QVERIFY(rs->EOF_());
        } else {
            QVERIFY(!rs->EOF_());
            QCOMPARE(rs->Text(QStringLiteral("ParamValue")), c.second);
        }
    }
    // Only index 0 exists, so index 3 throws.
    QVERIFY_THROWS_EXCEPTION(RvError, cmd.SetParameter(3, QStringLiteral("x")));
}

void TstConnection::scripts_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("routine"); // text of the statement holding the serial-number routine
    // The SQLite script has no routine, so only its tables are checked.
    QTest::newRow("sqlite") << "SQLITE" << "";
    QTest::newRow("postgresql") << "PG_SQL" << "CREATE OR REPLACE FUNCTION getnonext";
    QTest::newRow("sql server") << "MS_SQL" << "ALTER PROCEDURE dbo.getNoNext";
    QTest::newRow("oracle") << "ORACLE" << "CREATE OR REPLACE PROCEDURE getNoNext";
}

void TstConnection::scripts()
{
    // The server scripts cannot run here; check that they split into whole
    // statements, each table created once and the routine kept in one piece.
    QFETCH(QString, type);
    QFETCH(QString, routine);
    // SplitSqlScript cuts the script into statements. Each table must then be created exactly
    // once, counting the plain, dbo. and IF NOT EXISTS spellings together.
    const QStringList stmts = SplitSqlScript(SchemaScript(type), type);
    const QString all = stmts.join(QLatin1Char('\n'));
    for (const char *table : {"Ticket_Recv", "Ticket_Issue", "Tickets", "Ticket_Log", "xxNO", "xxAPLOG", "xxPARAM",
                              "KQ_User", "KQ_Right"})
        QCOMPARE(all.count(QStringLiteral("CREATE TABLE %1 (").arg(QLatin1String(table)))
                     + all.count(QStringLiteral("CREATE TABLE dbo.%1 (").arg(QLatin1String(table)))
                     + all.count(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (").arg(QLatin1String(table))),
                 1);
    for (const QString &st : stmts) {
        // A line holding only GO or "/" is a batch separator and must have been removed by the
        // split.
        QVERIFY2(!QRegularExpression(QStringLiteral("^\\s*(GO|/)\\s*$"), QRegularExpression::MultilineOption)
                      .match(st)
                      .hasMatch(),
                 qPrintable(st));
        // The routine statement must keep its parameter and its closing END, END; or $fn$. This
        // shows it was not cut at a semicolon inside its body.
        if (!routine.isEmpty() && st.contains(routine)) {
            QVERIFY2(st.contains(QStringLiteral("pNoStr"), Qt::CaseInsensitive)
                         || st.contains(QStringLiteral("pnonextstr")),
                     qPrintable(st));
            QVERIFY2(st.trimmed().endsWith(QStringLiteral("END")) || st.trimmed().endsWith(QStringLiteral("END;"))
                         || st.trimmed().endsWith(QStringLiteral("$fn$")),
                     qPrintable(st));
        }
    }
    if (!routine.isEmpty())
        QVERIFY(all.contains(routine));
    // ACCESS has no schema script, so asking for one throws.
    QVERIFY_THROWS_EXCEPTION(RvError, SchemaScript(QStringLiteral("ACCESS")));
}

void TstConnection::schemaTwice()
{
    QFETCH(TestDb, db);
    DbFixture fx(db);
    QVERIFY2(fx.ok(), qPrintable(fx.error()));
    QVERIFY_SQL(gCn->Execute(QStringLiteral("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('keep', 'me')")));
    // Running the schema again keeps every row.
    QVERIFY_SQL(ApplySchema(*gCn));
    QCOMPARE(test::sqlValue(QStringLiteral("SELECT ParamValue FROM xxPARAM WHERE ParamID = 'keep'")).toString(),
             QStringLiteral("me"));
    for (const char *table : {"Ticket_Recv", "Ticket_Issue", "Tickets", "Ticket_Log", "xxNO", "xxAPLOG", "xxPARAM",
                              "KQ_User", "KQ_Right"})
        QVERIFY_SQL(gCn->OpenRecordset(QStringLiteral("SELECT * FROM ") + QLatin1String(table)));
    RecordsetPtr rs;
    QVERIFY_SQL(rs = gCn->OpenRecordset(QStringLiteral("SELECT SOrderPID, UOrderPID FROM Tickets")));
    QVERIFY_SQL(rs = gCn->OpenRecordset(
                    QStringLiteral("SELECT UserID, UserName, UserPWD, GrpID, FreezeDate FROM KQ_User")));
    QVERIFY_SQL(rs = gCn->OpenRecordset(QStringLiteral(
                    "SELECT GrpID, APID, ProgID, RFlag, AFlag, DFlag, UFlag, QFlag, PFlag FROM KQ_Right")));
}

void TstConnection::odbcFailures_data()
{
    QTest::addColumn<QString>("cn");
    // Port 1 is refused, the .mdb file does not exist, no Oracle driver is set up, and no such DSN
    // is defined.
    QTest::newRow("sql server refused") << "Provider=SQLOLEDB;Data Source=127.0.0.1,1;Initial Catalog=x;User ID=sa;Password=p";
    QTest::newRow("missing mdb") << "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/nonexistent/a.mdb";
    QTest::newRow("no oracle driver") << "Provider=MSDAORA;Data Source=ORCL;User ID=u;Password=p";
    QTest::newRow("missing dsn") << "Provider=MSDASQL;DSN=NoSuchDsn";
}

void TstConnection::odbcFailures()
{
    // Every way of failing to open surfaces as RvError with the driver's text.
    QFETCH(QString, cn);
    Connection c;
    // Two seconds bounds the wait when a server is refused or does not answer.
    c.ConnectionTimeout = 2;
    try {
        c.Open(cn);
        QFAIL("opening must fail");
    } catch (const RvError &e) {
        QVERIFY(!e.description().isEmpty());
        QVERIFY(e.number() != 0);
    }
    QVERIFY(!c.isOpen());
}

void TstConnection::connectionNamesFreed()
{
    // Each open Connection registers one Qt connection name, and its destructor must remove it.
    // The count returns to where it started.
    const int before = QSqlDatabase::connectionNames().size();
    QTemporaryDir dir;
    {
        Connection a, b;
        QVERIFY(CreateSQLiteDatabase(QStringLiteral("Provider=SQLite;Data Source=") + dir.filePath(QStringLiteral("a.db"))));
        a.Open(QStringLiteral("Provider=SQLite;Data Source=") + dir.filePath(QStringLiteral("a.db")));
        b.Open(QStringLiteral("Provider=SQLite;Data Source=") + dir.filePath(QStringLiteral("a.db")));
        QCOMPARE(QSqlDatabase::connectionNames().size(), before + 2);
        // WAL: the pragma result is read back on a second connection.
        RecordsetPtr rs = b.OpenRecordset(QStringLiteral("PRAGMA journal_mode"));
        QCOMPARE(rs->Text(0), QStringLiteral("wal"));
    }
    QCOMPARE(QSqlDatabase::connectionNames().size(), before);
}

// Another connection holds SQLite's write lock for a while: an immediate
// transaction waits for it instead of failing with "database is locked".
void TstConnection::busyWriterIsWaitedFor()
{
    test::DbFixture fx(test::testDatabases().first());
    QVERIFY2(fx.ok(), qPrintable(fx.error()));
    // Another connection takes the write lock with this insert and keeps it for the time given.
    test::HeldWrite other(fx.cnStr(), QStringLiteral("INSERT INTO xxPARAM (ParamID) VALUES ('held')"), 300);
    QVERIFY2(other.error().isEmpty(), qPrintable(other.error()));
    try {
        // The immediate transaction must wait for the lock. Any RvError fails the test with its
        // description.
        gCn->BeginTransImmediate();
        gCn->Execute(QStringLiteral("INSERT INTO xxPARAM (ParamID) VALUES ('waited')"));
        gCn->CommitTrans();
    } catch (const RvError &e) {
        QFAIL(qPrintable(test::describe(e)));
    }
    QVERIFY2(other.finish(), qPrintable(other.error()));
    // Both the held insert and the waiting one are committed.
    QCOMPARE(test::sqlValue(QStringLiteral("SELECT COUNT(*) FROM xxPARAM")).toInt(), 2);
}

RAVELO_TEST(TstConnection)
#include "tst_connection.moc"
