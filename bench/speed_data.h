// Databases of a given size for the speed benchmarks, made with one INSERT ...
// SELECT per table over a number series, on SQLite or PostgreSQL, and the
// raw C API handles (sqlite3, libpq) that the baselines run on.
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

    // n rows "from s" with the column i = 0 .. n-1, for INSERT ... SELECT.
    QString series(qint64 n) const;
    // The expression as a decimal text of at least width digits.
    QString padded(const QString &expr, int width) const;
    // A date literal usable in any expression.
    QString dateValue(const QString &date) const;
    // Runs a statement that builds data (through the project's connection).
    void exec(const QString &sql);
    // Fresh statistics, as the server's background work keeps them.
    void analyze();

    // Stock-in batches with their tickets, issues and voids, in the
    // proportions of a shop: batches of ticketsPerBatch numbered tickets,
    // every third ticket sold, every other batch issued in part, every third
    // batch with two voided tickets.
    void buildList(int batches, int ticketsPerBatch);
    // Platinum books of 12 tickets (TKNo "11241" + book + "01".."12", every
    // store); the odd books are sold. tickets / 12 books.
    void buildBooks(qint64 tickets);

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

// The book number i of buildBooks as the 10-digit head.
QString bookHead(qint64 i);

} // namespace ravelo::bench
