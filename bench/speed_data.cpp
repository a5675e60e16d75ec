/*
 * Makes a throwaway benchmark database and opens it twice: through the program's own connection,
 * which becomes gCn and gTKCn with the schema applied and the type globals set, and through the
 * raw C API (sqlite3 or libpq) for the baselines. On PostgreSQL the database is named after the
 * process id, made on the given server and dropped with force before creation and again in the
 * destructor. On SQLite it is a file in the object's temporary directory. The constructor sets
 * m_ok only at its very end, leaving the first failure in m_error. scaleData runs on gCn, so it
 * relies on a constructor that reached m_ok.
 */
#include "bench/speed_data.h"

#include "app/errors.h"
#include "db/Connection.h"
#include "db/basADODB.h"
#include "db/cnstring.h"
#include "db/literals.h"
#include "db/schema.h"
#include "tools/admin/ScaleData.h"

#include <QCoreApplication>

#include <libpq-fe.h>
#include <sqlite3.h>

namespace ravelo::bench {

namespace {

// Drops every Database or Initial Catalog key, compared without case, and appends the new one:
// "Server=h;Database=x;User=u" with "b" gives "Server=h;User=u;Database=b".
QString withDatabase(const QString &cnStr, const QString &db)
{
    QStringList kept;
    for (const CnItem &it : ParseConnectionString(cnStr))
        if (it.key.compare(QLatin1String("Database"), Qt::CaseInsensitive) != 0
            && it.key.compare(QLatin1String("Initial Catalog"), Qt::CaseInsensitive) != 0)
            kept << it.key + QLatin1Char('=') + it.value;
    kept << QStringLiteral("Database=") + db;
    return kept.join(QLatin1Char(';'));
}

QByteArray conninfo(const CnTarget &t)
{
    // Backslashes are doubled before quotes are escaped, so the backslashes added for quotes are
    // not doubled again: O'B becomes 'O\'B'.
    auto item = [](const char *key, const QString &v) {
        QString q = v;
        q.replace(QLatin1String("\\"), QLatin1String("\\\\")).replace(QLatin1String("'"), QLatin1String("\\'"));
        return QString::fromLatin1(key) + QStringLiteral("='") + q + QStringLiteral("' ");
    };
    QString s = item("dbname", t.databaseName);
    if (!t.host.isEmpty())
        s += item("host", t.host);
    if (t.port > 0)
        s += item("port", QString::number(t.port));
    if (!t.user.isEmpty())
        s += item("user", t.user);
    if (!t.password.isEmpty())
        s += item("password", t.password);
    return s.toUtf8();
}

} // namespace

SpeedDb::SpeedDb(const QString &kind, const QString &pgServer) : m_kind(kind)
{
    try {
        if (isPostgres()) {
            m_server = std::make_shared<Connection>();
            m_server->Open(pgServer);
            m_pgName = QStringLiteral("ravelo_bench_%1").arg(QCoreApplication::applicationPid());
            // A database left by an earlier process with the same pid would make the creation
            // fail; FORCE ends any sessions still on it.
            m_server->Execute(QStringLiteral("DROP DATABASE IF EXISTS ") + m_pgName + QStringLiteral(" WITH (FORCE)"));
            // A collation other than the template's needs template0.
            m_server->Execute(QStringLiteral("CREATE DATABASE ") + m_pgName
                              + QStringLiteral(" TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C.UTF-8' "
                                               "LC_CTYPE 'C.UTF-8'"));
            m_cnStr = withDatabase(pgServer, m_pgName);
        } else {
            m_cnStr = QStringLiteral("Provider=SQLite;Data Source=") + m_dir.filePath(QStringLiteral("bench.db"));
            CreateSQLiteDatabase(m_cnStr);
        }
        if (!ConnectADO(m_cnStr, gCn)) {
            m_error = QStringLiteral("cannot open ") + m_cnStr;
            return;
        }
        ApplySchema(*gCn);
        gTKCn = gCn;
        SetDBType(gCn);

        const CnTarget t = ResolveConnectionString(m_cnStr, 15);
        if (isPostgres()) {
            m_pg = PQconnectdb(conninfo(t).constData());
            if (PQstatus(m_pg) != CONNECTION_OK) {
                m_error = QString::fromUtf8(PQerrorMessage(m_pg));
                return;
            }
        } else {
            // Opened without SQLITE_OPEN_CREATE: the file must already exist, made by
            // CreateSQLiteDatabase above.
            if (sqlite3_open_v2(qPrintable(t.databaseName), &m_sqlite, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
                m_error = QStringLiteral("sqlite3_open_v2 failed");
                return;
            }
            // The program's own connection settings.
            sqlite3_exec(m_sqlite, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA busy_timeout=5000",
                         nullptr, nullptr, nullptr);
        }
        m_ok = true;
    } catch (const RvError &e) {
        m_error = e.what();
    }
}

SpeedDb::~SpeedDb()
{
    if (m_sqlite)
        sqlite3_close(m_sqlite);
    if (m_pg)
        PQfinish(m_pg);
    // The raw handles and both globals are released before the drop, so that no connection of this
    // process is left on the database.
    gTKCn.reset();
    gCn.reset();
    if (m_server && !m_pgName.isEmpty()) {
        try {
            m_server->Execute(QStringLiteral("DROP DATABASE IF EXISTS ") + m_pgName + QStringLiteral(" WITH (FORCE)"));
        } catch (const RvError &) {
        }
    }
}

void SpeedDb::scaleData(int batches, qint64 tickets)
{
    admin::ScaleSize size;
    size.batches = batches;
    size.tickets = tickets;
    admin::CreateScaleData(*gCn, size);
    // Fresh statistics, as the server's background work keeps them.
    gCn->Execute(QStringLiteral("ANALYZE"));
}

} // namespace ravelo::bench
