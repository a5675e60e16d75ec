#include "db/Connection.h"

#include "app/errors.h"
#include "db/Recordset.h"
#include "db/cnstring.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QMutex>
#include <QSet>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QElapsedTimer>
#include <QThread>

#ifdef RAVELO_HAVE_SQLITE3
#include <sqlite3.h>
#endif

#include <algorithm>
#include <memory>

namespace ravelo {

void raiseSqlError(const QSqlError &error, int fallbackNumber, const QString &sql)
{
    bool numeric = false;
    const int native = error.nativeErrorCode().trimmed().toInt(&numeric);
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.driverText().trimmed();
    if (text.isEmpty())
        text = QStringLiteral("Unspecified database error");
    throw RvError(numeric && native != 0 ? native : fallbackNumber, text, sql);
}

// Waits for another process's write lock in short steps, up to the busy
// time-out of the connection string. SQLite's own handler sleeps up to
// 100 ms a time: with several terminals waiting, the lock then often stands
// free while all of them sleep.
struct BusyWait
{
    int limitMs = 5000;
    QElapsedTimer since;
};

namespace {
QAtomicInt g_connectionSerial;

#ifdef RAVELO_HAVE_SQLITE3
int busyHandler(void *arg, int tries)
{
    auto *wait = static_cast<BusyWait *>(arg);
    if (tries == 0)
        wait->since.start();
    if (wait->since.elapsed() >= wait->limitMs)
        return 0;
    const int us = std::min(100 << std::min(tries, 4), 1000);
    QThread::usleep(static_cast<unsigned long>(us));
    return 1;
}

void installBusyHandler(QSqlDatabase &db, const QString &options, BusyWait &wait)
{
    for (const QString &opt : options.split(QLatin1Char(';'))) {
        const QString o = opt.trimmed();
        if (o.startsWith(QLatin1String("QSQLITE_BUSY_TIMEOUT="), Qt::CaseInsensitive))
            wait.limitMs = o.mid(o.indexOf(QLatin1Char('=')) + 1).toInt();
    }
    const QVariant handle = db.driver()->handle();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0) {
        if (auto *h = *static_cast<sqlite3 *const *>(handle.data()))
            sqlite3_busy_handler(h, busyHandler, &wait);
    }
}
#endif

// Connections held by process-wide globals (gCn, gMsgCn) would otherwise be
// released after the application object, when the SQL drivers are already
// gone: they are closed while the application object ends.
// Never destroyed: globals holding connections may end after this unit's statics.
QMutex &liveMutex()
{
    static auto *m = new QMutex;
    return *m;
}
QSet<Connection *> &liveConnections()
{
    static auto *s = new QSet<Connection *>;
    return *s;
}

void releaseAllConnections()
{
    QSet<Connection *> live;
    {
        QMutexLocker lock(&liveMutex());
        live = liveConnections();
    }
    for (Connection *cn : live)
        cn->release();
}
} // namespace

Connection::Connection()
    : m_name(QStringLiteral("ravelo-cn-%1").arg(g_connectionSerial.fetchAndAddRelaxed(1) + 1))
{
    static const bool registered = [] {
        qAddPostRoutine(releaseAllConnections);
        return true;
    }();
    Q_UNUSED(registered);
    QMutexLocker lock(&liveMutex());
    liveConnections().insert(this);
}

Connection::~Connection()
{
    {
        QMutexLocker lock(&liveMutex());
        liveConnections().remove(this);
    }
    release();
}

void Connection::release()
{
    if (m_released)
        return;
    m_released = true;
    Close();
    m_db = QSqlDatabase();
    if (QSqlDatabase::contains(m_name))
        QSqlDatabase::removeDatabase(m_name);
}

void Connection::Open(const QString &connectionString)
{
    if (!connectionString.isNull())
        ConnectionString = connectionString;
    Close();

    const CnTarget t = ResolveConnectionString(ConnectionString, ConnectionTimeout);
    if (!QSqlDatabase::isDriverAvailable(t.driver))
        throw RvError(kErrConnect, QStringLiteral("Driver %1 is not available").arg(t.driver));
    if (QSqlDatabase::contains(m_name)) {
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    m_db = QSqlDatabase::addDatabase(t.driver, m_name);
    m_released = false;
    m_db.setDatabaseName(t.databaseName);
    if (!t.host.isEmpty())
        m_db.setHostName(t.host);
    if (t.port > 0)
        m_db.setPort(t.port);
    if (!t.user.isEmpty())
        m_db.setUserName(t.user);
    if (!t.password.isEmpty())
        m_db.setPassword(t.password);
    m_db.setConnectOptions(t.options);
    if (!m_db.open()) {
        const QSqlError e = m_db.lastError();
        m_db.close();
        raiseSqlError(e, kErrConnect);
    }

#ifdef RAVELO_HAVE_SQLITE3
    if (t.driver == QLatin1String("QSQLITE")) {
        m_busyWait = std::make_shared<BusyWait>();
        installBusyHandler(m_db, t.options, *m_busyWait);
    }
#endif
    if (t.sqliteWal) {
        // WAL lets another workstation read while one writes and makes a commit
        // cheap; a read-only file keeps its mode, so that result is not checked.
        QSqlQuery q(m_db);
        q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        q.finish();
        Execute(QStringLiteral("PRAGMA synchronous=NORMAL"));
    }
    // "already exists, skipping" and similar notices would go to stderr.
    if (t.driver == QLatin1String("QPSQL"))
        Execute(QStringLiteral("SET client_min_messages = warning"));
    if (t.driver == QLatin1String("QPSQL") && CommandTimeout > 0)
        Execute(QStringLiteral("SET statement_timeout = %1").arg(qint64(CommandTimeout) * 1000));
}

void Connection::Close()
{
    if (m_db.isValid() && m_db.isOpen()) {
        if (m_inTrans)
            m_db.rollback();
        m_db.close();
    }
    m_inTrans = false;
}

bool Connection::isOpen() const
{
    return m_db.isValid() && m_db.isOpen();
}

QString Connection::Provider() const
{
    return CnProvider(ConnectionString);
}

QString Connection::Property(const QString &name) const
{
    const QList<CnItem> items = ParseConnectionString(ConnectionString);
    if (name.compare(QLatin1String("Data Source"), Qt::CaseInsensitive) == 0)
        return CnValue(items, {"Data Source", "Server", "Host", "Address", "Addr"});
    if (name.compare(QLatin1String("Provider"), Qt::CaseInsensitive) == 0)
        return Provider();
    if (name.compare(QLatin1String("Initial Catalog"), Qt::CaseInsensitive) == 0)
        return CnValue(items, {"Initial Catalog", "Database"});
    for (const CnItem &it : items)
        if (it.key.compare(name, Qt::CaseInsensitive) == 0)
            return it.value;
    return QString();
}

QString Connection::driverName() const
{
    return m_db.isValid() ? m_db.driverName() : QString();
}

namespace {
void requireOpen(const QSqlDatabase &db, const QString &sql)
{
    if (!db.isValid() || !db.isOpen())
        throw RvError(kErrConnect, QStringLiteral("Operation is not allowed when the object is closed."), sql);
}
} // namespace

void Connection::Execute(const QString &sql, long *recordsAffected)
{
    requireOpen(m_db, sql);
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!q.exec(sql))
        raiseSqlError(q.lastError(), kErrSql, sql);
    if (recordsAffected)
        *recordsAffected = q.numRowsAffected();
}

RecordsetPtr Connection::OpenRecordset(const QString &sql)
{
    requireOpen(m_db, sql);
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!q.exec(sql))
        raiseSqlError(q.lastError(), kErrSql, sql);
    RecordsetPtr rs = Recordset::FromQuery(q);
    // An error while stepping through the rows (a locked table, a bad cast)
    // shows up only here.
    if (q.lastError().isValid() && q.lastError().type() != QSqlError::NoError)
        raiseSqlError(q.lastError(), kErrSql, sql);
    return rs;
}

void Connection::BeginTrans()
{
    requireOpen(m_db, QString());
    if (m_inTrans)
        throw RvError(kErrSql, QStringLiteral("Only one transaction can be active on this connection."));
    if (!m_db.transaction())
        raiseSqlError(m_db.lastError(), kErrSql, QStringLiteral("BEGIN"));
    m_inTrans = true;
}

void Connection::BeginTransImmediate()
{
    if (driverName() != QLatin1String("QSQLITE")) {
        BeginTrans();
        return;
    }
    if (m_inTrans)
        throw RvError(kErrSql, QStringLiteral("Only one transaction can be active on this connection."));
    Execute(QStringLiteral("BEGIN IMMEDIATE"));
    m_inTrans = true;
}

void Connection::CommitTrans()
{
    requireOpen(m_db, QString());
    if (!m_inTrans)
        throw RvError(kErrSql, QStringLiteral("No transaction is active."));
    if (!m_db.commit()) {
        const QSqlError e = m_db.lastError();
        // A failed commit leaves nothing pending on the servers we use; make
        // sure of it so the connection stays usable.
        m_db.rollback();
        m_inTrans = false;
        raiseSqlError(e, kErrSql, QStringLiteral("COMMIT"));
    }
    m_inTrans = false;
}

void Connection::RollbackTrans()
{
    requireOpen(m_db, QString());
    if (!m_inTrans)
        throw RvError(kErrSql, QStringLiteral("No transaction is active."));
    m_inTrans = false;
    if (!m_db.rollback())
        raiseSqlError(m_db.lastError(), kErrSql, QStringLiteral("ROLLBACK"));
}

TransactionGuard::TransactionGuard(Connection &cn, bool immediate)
    : m_cn(cn)
{
    if (immediate)
        m_cn.BeginTransImmediate();
    else
        m_cn.BeginTrans();
}

TransactionGuard::~TransactionGuard()
{
    if (m_done || !m_cn.inTransaction())
        return;
    try {
        m_cn.RollbackTrans();
    } catch (const std::exception &) {
        // A destructor must not throw; the connection has dropped the transaction.
    }
}

void TransactionGuard::commit()
{
    m_cn.CommitTrans();
    m_done = true;
}

} // namespace ravelo
