/*
 * Provides the databases that database tests run against and a fixture that opens a fresh one for
 * each test. testDatabases() always lists SQLite and adds PostgreSQL when RAVELO_TEST_PG is set,
 * and addDbColumn()/addDbRows() turn that list into Qt Test data rows. DbFixture points the global
 * log paths into its own temporary folder, creates either a SQLite file there or a uniquely named
 * PostgreSQL database, opens it as gCn, applies the schema and shares the connection as gTKCn.
 * Because the fixture works through gCn, gTKCn, gLogFile and gErrFile, a second fixture replaces
 * the first one's connection. The free helpers read those same globals.
 */
#include "tests/common/TestDb.h"

#include "db/Connection.h"
#include "db/Recordset.h"
#include "db/basADODB.h"
#include "db/cnstring.h"
#include "db/schema.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>

namespace ravelo::test {

namespace {

// Shared by every fixture in the process; it is atomic, so fixtures built on different threads
// still get distinct serial numbers.
QAtomicInt g_dbSerial;

// Returns an empty string when the file is missing or cannot be opened, so errLog() and
// readErrLog() read as empty when nothing was logged.
QString readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

// A value is kept as it is unless it contains ';' or '"' or has leading or trailing blanks;
// otherwise it is wrapped in quotes with each inner quote doubled, e.g. a;b gives "a;b" and say"x"
// gives "say""x""".
QString cnQuote(const QString &v)
{
    if (!v.contains(QLatin1Char(';')) && !v.contains(QLatin1Char('"')) && v.trimmed() == v)
        return v;
    return QLatin1Char('"') + QString(v).replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"');
}

// The server string with its database replaced.
QString withDatabase(const QString &serverCnStr, const QString &database)
{
    // Both spellings of the database key are dropped, whatever their case, and every other value
    // is quoted again, e.g. Host=h;Database=postgres with ravelo_t_7_1_00ab12 gives
    // Host=h;Database=ravelo_t_7_1_00ab12.
    QStringList parts;
    for (const CnItem &it : ParseConnectionString(serverCnStr)) {
        if (it.key.compare(QLatin1String("Database"), Qt::CaseInsensitive) == 0
            || it.key.compare(QLatin1String("Initial Catalog"), Qt::CaseInsensitive) == 0)
            continue;
        parts.append(it.key + QLatin1Char('=') + cnQuote(it.value));
    }
    // Appended unquoted; the generated names hold only letters, digits and underscores.
    parts.append(QStringLiteral("Database=") + database);
    return parts.join(QLatin1Char(';'));
}

} // namespace

QList<TestDb> testDatabases()
{
    QList<TestDb> list;
    list.append({QStringLiteral("sqlite"), QString()});
    const QString pg = qEnvironmentVariable("RAVELO_TEST_PG");
    if (!pg.isEmpty())
        list.append({QStringLiteral("postgresql"), pg});
    return list;
}

void addDbColumn()
{
    QTest::addColumn<TestDb>("db");
    // Records the failure at this file and line, but the column is still added.
    if (qEnvironmentVariable("RAVELO_TEST_PG").isEmpty() && qEnvironmentVariable("CI") == QLatin1String("true"))
        QTest::qFail("CI=true but RAVELO_TEST_PG is not set: the PostgreSQL rows cannot run. Start a test cluster "
                     "and set RAVELO_TEST_PG (see tests/common/TestDb.h).",
                     __FILE__, __LINE__);
}

void addDbRows()
{
    addDbColumn();
    for (const TestDb &db : testDatabases())
        QTest::newRow(qPrintable(db.name)) << db;
}

// Never throws: every failure ends in m_error with m_ok left false, so tests must check ok()
// before using gCn.
DbFixture::DbFixture(const TestDb &db)
    : m_db(db)
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    // Redirected before connecting, so a failed open writes its error into this fixture's folder,
    // where errLog() picks it up for the message below.
    gLogFile = m_dir.filePath(QStringLiteral("RaveloTest.LOG"));
    gErrFile = m_dir.filePath(QStringLiteral("RaveloTest.ERR"));
    // Cleared first so a connection left over from an earlier test is never reused by mistake.
    gCn.reset();
    gTKCn.reset();
    try {
        if (isPostgres()) {
            m_server = std::make_shared<Connection>();
            m_server->Open(db.cnStr);
            // Unique per process and test, so parallel runs never meet.
            m_pgName = QStringLiteral("ravelo_t_%1_%2_%3")
                           .arg(QCoreApplication::applicationPid())
                           .arg(g_dbSerial.fetchAndAddRelaxed(1) + 1)
                           .arg(QRandomGenerator::global()->generate() & 0xffffff, 6, 16, QLatin1Char('0'));
            // The name is lower case and unquoted, so PostgreSQL keeps it as is; pid 4242, serial
            // 1 and random 0xa3f9c give ravelo_t_4242_1_0a3f9c.
            m_server->Execute(QStringLiteral("CREATE DATABASE ") + m_pgName);
            m_cnStr = withDatabase(db.cnStr, m_pgName);
        } else {
            m_cnStr = QStringLiteral("Provider=SQLite;Data Source=") + m_dir.filePath(QStringLiteral("ravelo.db"));
            // The file lies inside m_dir, so it is removed together with the fixture.
            CreateSQLiteDatabase(m_cnStr);
        }
        if (!ConnectADO(m_cnStr, gCn)) {
            m_error = QStringLiteral("cannot open %1:\n%2").arg(m_cnStr, errLog());
            return;
        }
        ApplySchema(*gCn);
        // gTKCn holds the same connection object as gCn, which the destructor checks before
        // resetting it.
        gTKCn = gCn;
        SetDBType(gCn);
        m_ok = true;
    } catch (const RvError &e) {
        m_error = describe(e);
    }
}

DbFixture::~DbFixture()
{
    // gTKCn is only reset while it still shares gCn, so a test that pointed it elsewhere keeps its
    // own connection.
    if (gTKCn == gCn)
        gTKCn.reset();
    gCn.reset();
    if (m_server && !m_pgName.isEmpty()) {
        try {
            // WITH (FORCE) drops the database even if sessions are still attached to it; a failure
            // here only warns, because the destructor does not throw.
            m_server->Execute(QStringLiteral("DROP DATABASE IF EXISTS ") + m_pgName + QStringLiteral(" WITH (FORCE)"));
        } catch (const RvError &e) {
            qWarning("could not drop test database %s: %s", qPrintable(m_pgName), qPrintable(describe(e)));
        }
    }
}

QString DbFixture::errLog() const
{
    return readFile(gErrFile);
}

QString DbFixture::activityLog() const
{
    return readFile(gLogFile);
}

QVariant sqlValue(const QString &sql)
{
    // Error 91 is thrown when no fixture is open; a result with no row or no column gives an
    // invalid QVariant.
    if (!gCn)
        throw RvError(91, QStringLiteral("gCn is not open"), sql);
    RecordsetPtr rs = gCn->OpenRecordset(sql);
    if (rs->EOF_() || rs->FieldCount() == 0)
        return QVariant();
    return rs->Value(0);
}

QString describe(const RvError &e)
{
    // For example, number 91 with statement SELECT 1 gives "91: gCn is not open [SQL: SELECT 1]".
    QString s = QStringLiteral("%1: %2").arg(e.number()).arg(e.description());
    if (!e.sql().isEmpty())
        s += QStringLiteral(" [SQL: %1]").arg(e.sql());
    return s;
}

QString readErrLog()
{
    // Reads whatever gErrFile names at the time of the call, which is the fixture's file while a
    // fixture is alive.
    return readFile(gErrFile);
}

} // namespace ravelo::test
