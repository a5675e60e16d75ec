// The database access component: Connection, Recordset and Command over Qt
// SQL, with the operations the program relies on. Every failure throws
// RvError (number = the driver's native code when numeric, description = the
// driver's text).
#pragma once

#include "app/globals.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QVariant>
#include <QVector>

#include <mutex>

namespace ravelo {

class BoundSql;
class Recordset;
using RecordsetPtr = std::shared_ptr<Recordset>;

// Why a database could not be opened or written, in one short line of the
// program's language ("磁碟已滿", "帳號或密碼錯誤", ...), from the text of a
// failure; empty when the text names no cause we know.
QString DbFailureCause(const QString &failureText);
// True when the failure says the server went away or takes no writes now
// (killed, failover, network cut): the same work may succeed on the next
// connection.
bool DbServerLost(const QString &failureText);
// The failure text as one line, led by its cause when one is known.
QString DbFailureLine(const QString &failureText);

// Creates the SQLite file a connection string names when it does not exist
// yet (an empty database in write-ahead mode). Only the installation tools
// create databases; every other open of a missing file is a failure. True
// when a file was created; false for an existing file or another database.
// Throws RvError when the file cannot be created.
bool CreateSQLiteDatabase(const QString &connectionString);

// Throws the driver's error as RvError: the native code when it is a number,
// else fallbackNumber; the database's text (or the driver's); the statement.
[[noreturn]] void raiseSqlError(const QSqlError &error, int fallbackNumber, const QString &sql = QString());

class Connection
{
public:
    Connection();
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // ADO-style connection string ("Provider=SQLite;Data Source=FILE", ...).
    QString ConnectionString;
    // Seconds, 0 = no limit; -1 = the setting of KQPARAM.INI (ConnectTimeout,
    // LockTimeout). The lock time-out applies to PostgreSQL, where a statement
    // would otherwise wait for another session's lock without end.
    int ConnectionTimeout = -1;
    int LockTimeout = -1;
    int CommandTimeout = 30; // seconds, 0 = no limit

    void Open(const QString &connectionString = QString());
    void Close();
    bool isOpen() const;

    // ADO provider name of the string: "SQLOLEDB", "MSDAORA", "MSDASQL",
    // "Microsoft.Jet.OLEDB.4.0", "PostgreSQL" or "SQLite".
    QString Provider() const;
    // Named connection property; "Data Source" gives the server or file.
    QString Property(const QString &name) const;

    // Runs a statement that returns no rows. recordsAffected receives the
    // number of rows changed when asked for.
    void Execute(const QString &sql, long *recordsAffected = nullptr);
    // Runs a statement and reads its whole result (forward-only, read-only).
    RecordsetPtr OpenRecordset(const QString &sql);
    // The same for results read only as texts (grid loads): on SQLite and
    // PostgreSQL read through the C API under the driver. Text() of every
    // value and FieldType() are as OpenRecordset gives them; dates come as
    // their texts ("yyyy/MM/dd HH:mm:ss"), not as date values.
    RecordsetPtr OpenRecordsetAsText(const QString &sql);
    // A statement with its values bound (db/BoundSql.h), prepared once per
    // connection on PostgreSQL and SQLite and read as OpenRecordsetAsText
    // reads; elsewhere OpenRecordset and Execute of its literal form.
    RecordsetPtr OpenRecordsetBound(const BoundSql &sql);
    void ExecuteBound(const BoundSql &sql, long *recordsAffected = nullptr);
    // Begins a transaction (immediate: see BeginTransImmediate) and runs the
    // statements in it, giving their results in order; on PostgreSQL the
    // beginning and the statements travel in one round trip.
    QVector<RecordsetPtr> BeginTransWith(bool immediate, const QVector<BoundSql> &statements);
    // Runs the statements and commits, giving their results in order; on
    // PostgreSQL, outside savepoints, they and the commit travel in one
    // round trip. When any of them fails nothing of the transaction stays.
    QVector<RecordsetPtr> CommitTransWith(const QVector<BoundSql> &statements);

    // Inside a transaction, on SQLite and PostgreSQL, a transaction begun
    // again is a savepoint of the one that runs: its commit keeps its work
    // for the outer commit, its rollback undoes only its own work. So an
    // operation with a transaction of its own can run inside a caller's
    // transaction that writes more (the ticket service's answer beside the
    // ticket rows) and commits all of it or nothing. Other databases refuse.
    void BeginTrans();
    // SQLite: a transaction that takes the write lock at once, so that a
    // read-then-write inside it cannot race another process. Elsewhere the
    // same as BeginTrans. Nested, it is a savepoint: the outer transaction
    // holds the lock already when it was begun immediate.
    void BeginTransImmediate();
    void CommitTrans();
    void RollbackTrans();
    bool inTransaction() const { return m_inTrans; }
    // 0 outside a transaction, 1 in one, more in its savepoints.
    int transactionDepth() const { return m_inTrans ? 1 + m_savepoints : 0; }

    // True when the server dropped the connection (killed, failover,
    // network cut) and it has not been opened again yet. Outside a
    // transaction the next statement opens it again, to whichever server of
    // the string takes writes now; inside one, every statement fails until
    // the caller ends the transaction (whose work the server has undone).
    bool connectionLost() const;
    // True when the last commit was sent and the connection was lost before
    // the server acknowledged it: whether it was stored is unknown (ask the
    // database once it answers). Cleared when a transaction begins.
    bool commitOutcomeUnknown() const { return m_commitUnknown; }

    // The Qt SQL driver behind it ("QSQLITE", "QPSQL", "QODBC").
    QString driverName() const;
    QSqlDatabase &database() { return m_db; }
    // Closes the connection for good and gives its Qt SQL name back; runs by
    // itself when the object ends or the application object is destroyed.
    void release();

private:
    // Begins a savepoint when a transaction runs; false when none runs.
    bool beginSavepoint();
    // Before a statement: opens a lost connection again outside a
    // transaction; inside one, throws (the transaction is gone).
    void reconnectIfLost();
    // Commits the outer transaction; false with the failure.
    bool commitOuter(QSqlError &failure);
    // The failure of a statement on a lost connection inside a transaction.
    [[noreturn]] void throwLost(const QString &what);

    QString m_name;
    QSqlDatabase m_db;
    bool m_inTrans = false;
    int m_savepoints = 0;
    bool m_released = false;
    bool m_reopen = false;        // lost: the next statement outside a transaction opens it again
    bool m_commitUnknown = false; // see commitOutcomeUnknown()
    // SQLite: how long the open connection waits for another's write lock.
    std::shared_ptr<struct BusyWait> m_busyWait;
    // The statements prepared on the open connection; dropped before it closes.
    std::shared_ptr<struct PreparedCache> m_prepared;
};

// Stops what runs on a connection from another thread, through the driver's
// own cancel: sqlite3_interrupt on SQLite, PQcancel on PostgreSQL; the
// running statement then fails with the driver's error. Elsewhere only
// cancelled() tells.
class StatementCancel
{
public:
    StatementCancel() = default;
    ~StatementCancel();
    StatementCancel(const StatementCancel &) = delete;
    StatementCancel &operator=(const StatementCancel &) = delete;

    // On the thread that runs the statements, once cn is open; detach()
    // before it closes.
    void attach(Connection &cn);
    void detach();
    // From any thread, also before attach(): the runner asks cancelled()
    // before each statement, since a cancel between statements stops none.
    void cancel();
    bool cancelled() const;

private:
    mutable std::mutex m_mutex;
    void *m_sqlite = nullptr; // sqlite3*
    void *m_pg = nullptr;     // PGcancel*
    bool m_cancelled = false;
};

// Rolls the transaction back unless commit() was reached.
class TransactionGuard
{
public:
    // immediate: see Connection::BeginTransImmediate.
    explicit TransactionGuard(Connection &cn, bool immediate = false);
    // The transaction of Connection::BeginTransWith; results gets the
    // statements' results.
    TransactionGuard(Connection &cn, bool immediate, const QVector<BoundSql> &statements,
                     QVector<RecordsetPtr> &results);
    ~TransactionGuard();
    void commit();
    // Connection::CommitTransWith: the last statements and the commit.
    QVector<RecordsetPtr> commitWith(const QVector<BoundSql> &statements);
    // Undoes the transaction's work now (its savepoint's, when nested).
    void rollback();

private:
    Connection &m_cn;
    int m_depth = 0; // the connection's depth inside this transaction
    bool m_done = false;
};

} // namespace ravelo
