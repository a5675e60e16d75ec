#include "db/cnstring.h"

#include "app/errors.h"
#include "app/settings.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cstring>
#include <memory>

namespace ravelo {

namespace {

bool keyIs(const QString &key, const char *name)
{
    return key.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

// "host,port", "host:port" (not an IPv6 text) or "host\instance" into its parts.
void splitHostPort(const QString &source, QString &host, int &port)
{
    host = source.trimmed();
    int cut = host.indexOf(QLatin1Char(','));
    if (cut < 0 && host.count(QLatin1Char(':')) == 1)
        cut = host.indexOf(QLatin1Char(':'));
    if (cut >= 0) {
        bool ok = false;
        const int p = host.mid(cut + 1).trimmed().toInt(&ok);
        if (ok)
            port = p;
        host = host.left(cut).trimmed();
    }
    if (host == QLatin1String("(local)") || host == QLatin1String("."))
        host = QStringLiteral("localhost");
}

// A PostgreSQL server list, libpq's form: "db1:5432,db2:5433,db3" (a server
// without its port takes defaultPort, or libpq's default when that is -1).
// "host,port" with one comma and a number after it keeps the SQL Server
// meaning (port 5433 of db1) that strings of earlier versions use.
struct PgServers
{
    QStringList hosts;
    QStringList ports; // "" for libpq's default
};

bool sqlServerHostPort(const QString &source)
{
    const QStringList parts = source.split(QLatin1Char(','));
    if (parts.size() != 2)
        return false;
    bool ok = false;
    parts.at(1).trimmed().toInt(&ok);
    return ok;
}

PgServers pgServers(const QString &source, int defaultPort)
{
    PgServers s;
    for (const QString &raw : source.split(QLatin1Char(','))) {
        QString host;
        int port = defaultPort;
        const QString item = raw.trimmed();
        if (item.count(QLatin1Char(':')) == 1) {
            bool ok = false;
            const int cut = item.indexOf(QLatin1Char(':'));
            port = item.mid(cut + 1).trimmed().toInt(&ok);
            if (!ok || port <= 0 || port > 65535)
                throw RvError(kErrConnect, QStringLiteral("連線字串的伺服器 \"%1\" 的埠號不是數字").arg(item));
            host = item.left(cut).trimmed();
        } else {
            host = item;
        }
        if (host.isEmpty())
            throw RvError(kErrConnect, QStringLiteral("連線字串的伺服器清單有空的項目 (%1)").arg(source));
        if (host == QLatin1String("(local)") || host == QLatin1String("."))
            host = QStringLiteral("localhost");
        s.hosts << host;
        s.ports << (port > 0 ? QString::number(port) : QString());
    }
    return s;
}

// What libpq accepts for target_session_attrs.
bool knownSessionAttrs(const QString &v)
{
    static const QStringList known = {QStringLiteral("any"), QStringLiteral("read-write"), QStringLiteral("read-only"),
                                      QStringLiteral("primary"), QStringLiteral("standby"),
                                      QStringLiteral("prefer-standby")};
    return known.contains(v);
}

// A value for an ODBC connection string: braces when it holds a separator.
QString odbcValue(const QString &v)
{
    if (v.contains(QLatin1Char(';')) || v.contains(QLatin1Char('{')) || v.contains(QLatin1Char('}'))
        || v.trimmed() != v)
        return QLatin1Char('{') + QString(v).replace(QLatin1String("}"), QLatin1String("}}")) + QLatin1Char('}');
    return v;
}

void addOdbc(QString &out, const char *key, const QString &value)
{
    out += QLatin1String(key) + QLatin1Char('=') + odbcValue(value) + QLatin1Char(';');
}

} // namespace

QList<CnItem> ParseConnectionString(const QString &s)
{
    QList<CnItem> items;
    const int n = s.size();
    int i = 0;
    while (i < n) {
        // Key: up to "=" (a doubled "==" would be part of the key in ADO; not used here).
        int eq = s.indexOf(QLatin1Char('='), i);
        int semi = s.indexOf(QLatin1Char(';'), i);
        if (eq < 0 || (semi >= 0 && semi < eq)) {
            // An item without "=" carries nothing; skip it.
            if (semi < 0)
                break;
            i = semi + 1;
            continue;
        }
        CnItem item;
        item.key = s.mid(i, eq - i).trimmed();
        int j = eq + 1;
        while (j < n && s.at(j) == QLatin1Char(' '))
            ++j;
        if (j < n && (s.at(j) == QLatin1Char('"') || s.at(j) == QLatin1Char('\'') || s.at(j) == QLatin1Char('{'))) {
            const QChar open = s.at(j);
            const QChar close = open == QLatin1Char('{') ? QLatin1Char('}') : open;
            int k = j + 1;
            QString v;
            while (k < n) {
                if (s.at(k) == close) {
                    if (k + 1 < n && s.at(k + 1) == close) {
                        v += close;
                        k += 2;
                        continue;
                    }
                    break;
                }
                v += s.at(k);
                ++k;
            }
            item.value = v;
            item.valueStart = j;
            // Whatever follows the closing quote up to the separator belongs
            // to the item too: masking must cover it ('a;b'rest).
            int next = s.indexOf(QLatin1Char(';'), qMin(k + 1, n));
            int end = next < 0 ? n : next;
            while (end > k + 1 && s.at(end - 1).isSpace())
                --end;
            item.valueLength = qMax(qMin(k + 1, n), end) - j;
            i = next < 0 ? n : next + 1;
        } else {
            int end = s.indexOf(QLatin1Char(';'), j);
            if (end < 0)
                end = n;
            QString raw = s.mid(j, end - j);
            int len = raw.size();
            while (len > 0 && raw.at(len - 1).isSpace())
                --len;
            item.value = raw.left(len);
            item.valueStart = j;
            item.valueLength = len;
            i = end + 1;
        }
        if (!item.key.isEmpty())
            items.append(item);
    }
    return items;
}

QString CnValue(const QList<CnItem> &items, std::initializer_list<const char *> keys)
{
    for (const char *k : keys)
        for (const CnItem &it : items)
            if (keyIs(it.key, k))
                return it.value;
    return QString();
}

QString CnProvider(const QString &cnStr)
{
    const QString p = CnValue(ParseConnectionString(cnStr), {"Provider"}).trimmed();
    if (p.isEmpty())
        return QStringLiteral("MSDASQL");
    if (p.startsWith(QLatin1String("SQLite"), Qt::CaseInsensitive))
        return QStringLiteral("SQLite");
    return p;
}

QString OdbcDsnDriver(const QString &dsn)
{
    if (dsn.trimmed().isEmpty())
        return QString();
    // Where unixODBC looks: the user's file first, then the system's.
    QStringList files;
    const QString odbcIni = qEnvironmentVariable("ODBCINI");
    if (!odbcIni.isEmpty())
        files << odbcIni;
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty())
        files << home + QStringLiteral("/.odbc.ini");
    const QString sysDir = qEnvironmentVariable("ODBCSYSINI");
    files << (sysDir.isEmpty() ? QStringLiteral("/etc") : sysDir) + QStringLiteral("/odbc.ini");
    for (const QString &f : files) {
        const QString driver = ReadIni(f, dsn.trimmed(), QStringLiteral("Driver"));
        if (!driver.isEmpty())
            return driver;
    }
    return QString();
}

bool CnNamesPostgreSQL(const QString &cnStr)
{
    // Only the places that name the database product count: a host, a path,
    // a database name or a password may hold the word by chance.
    auto names = [](const QString &v) { return v.contains(QLatin1String("PostgreSQL"), Qt::CaseInsensitive); };
    const QList<CnItem> items = ParseConnectionString(cnStr);
    const QString provider = CnProvider(cnStr);
    if (names(provider))
        return true;
    if (!provider.startsWith(QLatin1String("MSDASQL"), Qt::CaseInsensitive))
        return false;
    const QList<CnItem> ext = ParseConnectionString(CnValue(items, {"Extended Properties"}));
    if (names(CnValue(items, {"Driver"})) || names(CnValue(ext, {"Driver"})))
        return true;
    QString dsn = CnValue(ext, {"DSN"});
    if (dsn.isEmpty())
        dsn = CnValue(items, {"DSN"});
    return names(OdbcDsnDriver(dsn));
}

bool IsSQLiteFile(const QString &path)
{
    // Read through SQLite's own file layer, never with a descriptor of our
    // own: closing any descriptor of a file drops every POSIX lock this
    // process holds on it, so the locks of its open SQLite connections would
    // vanish, and another process could then delete the live write-ahead log
    // under them. SQLite's close keeps the descriptor until those locks go.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    sqlite3_vfs *vfs = sqlite3_vfs_find(nullptr);
    if (!vfs)
        return false;
    const QByteArray name = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    // xOpen wants a name that lives until xClose.
    std::unique_ptr<char[]> file(new char[size_t(vfs->szOsFile)]());
    auto *f = reinterpret_cast<sqlite3_file *>(file.get());
    int flags = 0;
    const int rc = vfs->xOpen(vfs, name.constData(), f, SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB, &flags);
    bool header = false;
    if (rc == SQLITE_OK) {
        char head[16] = {};
        header = f->pMethods->xRead(f, head, int(sizeof head), 0) == SQLITE_OK
                 && std::memcmp(head, "SQLite format 3\0", sizeof head) == 0;
    }
    // A failed open may still have set its methods, and then wants its close.
    if (f->pMethods)
        f->pMethods->xClose(f);
    return header;
}

CnTarget ResolveConnectionString(const QString &cnStr, int connectTimeout)
{
    const QList<CnItem> items = ParseConnectionString(cnStr);
    CnTarget t;
    t.provider = CnProvider(cnStr);
    const QString up = t.provider.toUpper();
    const QString source = CnValue(items, {"Data Source", "Server", "Host", "Address", "Addr"});
    const QString user = CnValue(items, {"User ID", "UID", "User", "Username", "User Name"});
    const QString password = CnValue(items, {"Password", "PWD"});
    const QString catalog = CnValue(items, {"Initial Catalog", "Database", "DBName"});
    t.dataSource = source;

    if (up == QLatin1String("SQLITE")) {
        t.driver = QStringLiteral("QSQLITE");
        t.databaseName = source;
        t.sqliteWal = true;
        t.options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000");
        return t;
    }

    if (up.startsWith(QLatin1String("POSTGRE"))) {
        t.driver = QStringLiteral("QPSQL");
        const QString port = CnValue(items, {"Port"});
        QStringList options;
        QString attrs = CnValue(items, {"Target Session Attrs", "target_session_attrs"}).trimmed().toLower();
        if (!attrs.isEmpty() && !knownSessionAttrs(attrs))
            throw RvError(kErrConnect, QStringLiteral("連線字串的 Target Session Attrs 不明: %1").arg(attrs));
        if (source.contains(QLatin1Char(',')) && !sqlServerHostPort(source)) {
            // Several servers: libpq tries them in turn and keeps the one that
            // takes writes. QPSQL's setPort takes one number, so the ports
            // go with the connect options (which libpq reads after them).
            const PgServers servers = pgServers(source, port.isEmpty() ? -1 : port.toInt());
            t.host = servers.hosts.join(QLatin1Char(','));
            options << QStringLiteral("port=") + servers.ports.join(QLatin1Char(','));
            if (attrs.isEmpty())
                attrs = QStringLiteral("read-write");
        } else {
            splitHostPort(source, t.host, t.port);
            if (!port.isEmpty())
                t.port = port.toInt();
        }
        if (!attrs.isEmpty())
            options << QStringLiteral("target_session_attrs=") + attrs;
        t.databaseName = catalog;
        t.user = user;
        t.password = password;
        // connect_timeout holds for each server of a list. A server that
        // dies or is cut off without closing the connection is found out by
        // the keepalives on an idle connection (about 25 s) and by the TCP
        // time-out of unacknowledged data during a statement (30 s), so that
        // no program waits on a dead server until the operating system's
        // defaults of hours.
        if (connectTimeout > 0)
            options.prepend(QStringLiteral("connect_timeout=%1").arg(connectTimeout));
        options << QStringLiteral("keepalives=1") << QStringLiteral("keepalives_idle=10")
                << QStringLiteral("keepalives_interval=5") << QStringLiteral("keepalives_count=3")
                << QStringLiteral("tcp_user_timeout=30000");
        t.options = options.join(QLatin1Char(';'));
        return t;
    }

    t.driver = QStringLiteral("QODBC");
    QString odbc;
    if (up.startsWith(QLatin1String("SQLOLEDB"))) {
        QString host;
        int port = -1;
        splitHostPort(source, host, port);
        // A named instance ("host\SQLEXPRESS") is reached through the browser service.
        addOdbc(odbc, "DRIVER", QStringLiteral("FreeTDS"));
        addOdbc(odbc, "SERVER", host);
        if (port > 0)
            addOdbc(odbc, "PORT", QString::number(port));
        if (!catalog.isEmpty())
            addOdbc(odbc, "DATABASE", catalog);
        addOdbc(odbc, "UID", user);
        addOdbc(odbc, "PWD", password);
        const QString tds = CnValue(items, {"TDS_Version"});
        addOdbc(odbc, "TDS_Version", tds.isEmpty() ? QStringLiteral("7.4") : tds);
        addOdbc(odbc, "ClientCharset", QStringLiteral("UTF-8"));
    } else if (up.startsWith(QLatin1String("MSDASQL"))) {
        // ADO hands Extended Properties to the ODBC driver manager as they are.
        const QString ext = CnValue(items, {"Extended Properties"});
        if (!ext.isEmpty()) {
            odbc = ext;
            if (!odbc.endsWith(QLatin1Char(';')))
                odbc += QLatin1Char(';');
        } else {
            const QString dsn = CnValue(items, {"DSN"});
            const QString drv = CnValue(items, {"Driver"});
            if (!dsn.isEmpty())
                addOdbc(odbc, "DSN", dsn);
            else if (!drv.isEmpty())
                addOdbc(odbc, "DRIVER", drv);
            if (!source.isEmpty())
                addOdbc(odbc, "SERVER", source);
            if (!catalog.isEmpty())
                addOdbc(odbc, "DATABASE", catalog);
        }
        const QList<CnItem> given = ParseConnectionString(odbc);
        if (!user.isEmpty() && CnValue(given, {"UID"}).isEmpty())
            addOdbc(odbc, "UID", user);
        if (!password.isEmpty() && CnValue(given, {"PWD"}).isEmpty())
            addOdbc(odbc, "PWD", password);
    } else if (up.startsWith(QLatin1String("MICROSOFT.JET"))) {
        if (IsSQLiteFile(source)) {
            // The message catalogue is an SQLite file kept under its old name; it is
            // only read, so it keeps its own journal mode.
            t.driver = QStringLiteral("QSQLITE");
            t.databaseName = source;
            t.options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000");
            return t;
        }
        addOdbc(odbc, "DRIVER", QStringLiteral("MDBTools"));
        addOdbc(odbc, "DBQ", source);
        t.options = QStringLiteral("SQL_ATTR_ACCESS_MODE=SQL_MODE_READ_ONLY");
    } else if (up.startsWith(QLatin1String("MSDAORA"))) {
        addOdbc(odbc, "DRIVER", IniSetting(QStringLiteral("OracleDriver"), QStringLiteral("Oracle")));
        addOdbc(odbc, "DBQ", source);
        addOdbc(odbc, "UID", user);
        addOdbc(odbc, "PWD", password);
    } else {
        throw RvError(kErrConnect, QStringLiteral("Provider cannot be found. It may not be properly installed. (%1)")
                                       .arg(t.provider));
    }
    t.databaseName = odbc;
    if (connectTimeout > 0) {
        if (!t.options.isEmpty())
            t.options += QLatin1Char(';');
        t.options += QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1;SQL_ATTR_CONNECTION_TIMEOUT=%1").arg(connectTimeout);
    }
    return t;
}

} // namespace ravelo
