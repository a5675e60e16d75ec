// Databases for the speed benchmarks, on SQLite or PostgreSQL, filled by
// ravelo-admin scale-data, and the raw C API handles (sqlite3, libpq) that
// the baselines run on.
#pragma once

#include "app/globals.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

struct sqlite3;
struct pg_conn;

namespace ravelo::bench {

// A fresh database with the schema applied, open as gCn (== gTKCn) with the
// type globals set, and the same database open through the raw C API.
class SpeedDb
{
public:
    // kind: "sqlite" or "postgresql"; pgServer: a server connection string
    // (PostgreSQL only; the database is made with the C.UTF-8 collation, a
    // collation other than C as on a shop server).
    SpeedDb(const QString &kind, const QString &pgServer = QString());
    ~SpeedDb();
    SpeedDb(const SpeedDb &) = delete;
    SpeedDb &operator=(const SpeedDb &) = delete;

    bool ok() const { return m_ok; }
    QString error() const { return m_error; }
    bool isPostgres() const { return m_kind == QLatin1String("postgresql"); }
    QString kind() const { return m_kind; }
    QString cnStr() const { return m_cnStr; }
    sqlite3 *sqlite() const { return m_sqlite; }
    pg_conn *pg() const { return m_pg; }

    // History of the given size from ravelo-admin scale-data, with fresh
    // statistics (as the server's background work keeps them).
    void scaleData(int batches, qint64 tickets);

private:
    QString m_kind;
    QString m_cnStr;
    QString m_pgName;
    ConnectionPtr m_server;
    QTemporaryDir m_dir;
    sqlite3 *m_sqlite = nullptr;
    pg_conn *m_pg = nullptr;
    bool m_ok = false;
    QString m_error;
};

} // namespace ravelo::bench
