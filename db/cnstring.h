// ADO-style connection strings ("Provider=SQLite;Data Source=FILE", ...) are
// the form users and the settings store keep. This unit reads them and works
// out which Qt SQL driver opens them, with what options.
#pragma once

#include <QList>
#include <QString>

namespace ravelo {

// One "key=value" item of a connection string, with where its value sits so
// that the value can be replaced (MaskPassword) without touching the rest.
struct CnItem
{
    QString key;   // as written, blanks trimmed
    QString value; // quotes removed
    int valueStart = 0;
    int valueLength = 0;
};

// Items separated by ";"; keys compare without regard to case; a value may be
// quoted with " or ' (a doubled quote inside stands for one) or, as in ODBC
// strings, enclosed in braces; a quoted value may hold ";".
QList<CnItem> ParseConnectionString(const QString &cnStr);
// Value of the first item whose key is one of keys (case-insensitive), or "".
QString CnValue(const QList<CnItem> &items, std::initializer_list<const char *> keys);

// Which driver opens a string, and how.
struct CnTarget
{
    QString provider;     // ADO provider name ("SQLOLEDB", "PostgreSQL", "SQLite", ...)
    QString driver;       // "QSQLITE", "QPSQL" or "QODBC"
    QString databaseName; // file (QSQLITE), database (QPSQL), ODBC connection string (QODBC)
    QString host;         // QPSQL: several servers as "db1,db2" (their ports in options)
    int port = -1;
    QString user;
    QString password;
    QString options;      // QSqlDatabase::setConnectOptions
    QString dataSource;   // the server or file, for Property("Data Source")
    bool sqliteWal = false;
};

// The provider name of the string: the Provider value, "SQLite" for any
// SQLite provider, "MSDASQL" (ADO's default) when there is none.
QString CnProvider(const QString &cnStr);
// True when the string names PostgreSQL where a product is named: the
// provider, or for ODBC the driver (also inside Extended Properties) or the
// driver of its data source name. A host, path or password does not count.
bool CnNamesPostgreSQL(const QString &cnStr);
// The Driver of an ODBC data source name in ~/.odbc.ini or /etc/odbc.ini.
QString OdbcDsnDriver(const QString &dsn);
// connectTimeout in seconds, 0 = none. Throws RvError for a provider that
// cannot be served here.
CnTarget ResolveConnectionString(const QString &cnStr, int connectTimeout);
// True when the file starts with the SQLite header.
bool IsSQLiteFile(const QString &path);

} // namespace ravelo
