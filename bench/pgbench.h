// The PostgreSQL side of the benchmarks on scale data: the server named by
// RAVELO_BENCH_PG (or RAVELO_TEST_PG), a database of the benchmark's own on
// it, and the libpq connection string of an open connection for the raw side.
#pragma once

#include "db/Connection.h"
#include "db/Recordset.h"
#include "db/cnstring.h"

#include <QByteArray>
#include <QString>

namespace ravelo::bench {

inline QByteArray conninfoOf(Connection &cn)
{
    QSqlDatabase &db = cn.database();
    QByteArray info = "dbname='" + db.databaseName().toUtf8() + "'";
    if (!db.hostName().isEmpty())
        info += " host='" + db.hostName().toUtf8() + "'";
    if (db.port() > 0)
        info += " port=" + QByteArray::number(db.port());
    if (!db.userName().isEmpty())
        info += " user='" + db.userName().toUtf8() + "'";
    if (!db.password().isEmpty())
        info += " password='" + db.password().toUtf8() + "'";
    return info;
}

// The server's connection string; empty when none is set.
inline QString benchServer()
{
    QString server = qEnvironmentVariable("RAVELO_BENCH_PG");
    return server.isEmpty() ? qEnvironmentVariable("RAVELO_TEST_PG") : server;
}

// The connection string of the database name on the server, made when missing
// (kept for later runs: scale data take a while to make).
inline QString benchDatabase(const QString &server, const QString &name)
{
    {
        Connection admin;
        admin.Open(server);
        if (admin.OpenRecordset(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = '%1'").arg(name))->EOF_())
            admin.Execute(QStringLiteral("CREATE DATABASE ") + name);
    }
    QString cnStr;
    for (const CnItem &item : ParseConnectionString(server)) {
        const bool isDb = item.key.compare(QLatin1String("Database"), Qt::CaseInsensitive) == 0
                          || item.key.compare(QLatin1String("Initial Catalog"), Qt::CaseInsensitive) == 0;
        cnStr += item.key + QLatin1Char('=') + (isDb ? name : item.value) + QLatin1Char(';');
    }
    return cnStr;
}

} // namespace ravelo::bench
