#include "db/Connection.h"

#include "app/errors.h"
#include "app/settings.h"
#include "db/Recordset.h"
#include "db/cnstring.h"

#include <QDir>
#include <QFileInfo>

#include <QAtomicInt>
#include <QCoreApplication>
#include <QMutex>
#include <QSet>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QElapsedTimer>
#include <QStorageInfo>
#include <QThread>

#ifdef RAVELO_HAVE_SQLITE3
#include <sqlite3.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravelo {

namespace {

QString flat(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text.simplified();
}

// Texts of the drivers (SQLite, libpq, the operating system) and the cause
// they stand for. First match wins.
struct CausePattern
{
    const char *text;
    const char *cause;
    const char *alsoText = nullptr; // must appear too, when given
};
const CausePattern kCauses[] = {
    {"資料庫檔案", nullptr}, // our own messages carry their cause already
    {"database or disk is full", "磁碟已滿"},
    {"No space left on device", "磁碟已滿"},
    {"could not extend file", "磁碟已滿"},
    {"readonly database", "資料庫唯讀, 無法寫入"},
    {"Read-only file system", "資料庫唯讀, 無法寫入"},
    {"file is not a database", "資料庫檔案已損毀"},
    {"database disk image is malformed", "資料庫檔案已損毀"},
    {"password authentication failed", "帳號或密碼錯誤"},
    {"no password supplied", "帳號或密碼錯誤"},
    {"authentication failed", "帳號或密碼錯誤"},
    {"Login failed", "帳號或密碼錯誤"},
    {"lock timeout", "資料被其他工作站鎖定, 請稍後再試"},
    {"database is locked", "資料被其他工作站鎖定, 請稍後再試"},
    {"statement timeout", "資料庫作業逾時"},
    {"timeout expired", "資料庫伺服器沒有回應"},
    {"Connection refused", "資料庫伺服器沒有回應"},
    {"could not connect to server", "資料庫伺服器沒有回應"},
    {"could not translate host name", "資料庫伺服器沒有回應"},
    {"No route to host", "資料庫伺服器沒有回應"},
    {"Network is unreachable", "資料庫伺服器沒有回應"},
    {"server closed the connection", "資料庫伺服器沒有回應"},
    {"terminating connection", "資料庫伺服器沒有回應"},
    {"connection to the database server was lost", "資料庫伺服器沒有回應"}, // Connection::throwLost
    {"no connection to the server", "資料庫伺服器沒有回應"},
    {"Connection timed out", "資料庫伺服器沒有回應"},
    {"Connection reset", "資料庫伺服器沒有回應"},
    {"the database system is", "資料庫伺服器沒有回應"}, // starting up, shutting down, in recovery
    // A standby reached where the primary was: a failover is under way, or
    // the list names no server that takes writes.
    {"session is read-only", "沒有可寫入的資料庫伺服器 (主伺服器切換中)"},
    {"read-only transaction", "沒有可寫入的資料庫伺服器 (主伺服器切換中)"},
    {"recovery is in progress", "沒有可寫入的資料庫伺服器 (主伺服器切換中)"},
    {"does not exist", "資料庫不存在", "database \""},
    {"unable to open database file", "無法開啟資料庫檔案"},
    {"disk I/O error", "磁碟讀寫錯誤"},
};

[[noreturn]] void fileRefused(const QString &cause, const QString &path)
{
    throw RvError(kErrConnect, cause + QStringLiteral(": ") + path);
}

// A SQLite database is a file that must exist, be one, and take writes: the
// driver would otherwise create an empty file, or open a damaged or
// read-only one and fail only on the first statement.
void checkSQLiteFile(const QString &path)
{
    if (path.isEmpty())
        fileRefused(QStringLiteral("資料庫檔案不存在"), QStringLiteral("(Data Source 是空的)"));
    if (path == QLatin1String(":memory:"))
        return;
    const QFileInfo fi(path);
    if (!fi.exists())
        fileRefused(QStringLiteral("資料庫檔案不存在"), path);
    if (!fi.isFile())
        fileRefused(QStringLiteral("資料庫檔案已損毀 (不是檔案)"), path);
    const QByteArray native = QFile::encodeName(fi.absoluteFilePath());
    if (::access(native.constData(), R_OK) != 0)
        fileRefused(QStringLiteral("資料庫檔案無法讀取 (%1)").arg(QString::fromLocal8Bit(std::strerror(errno))), path);
    if (fi.size() > 0 && !IsSQLiteFile(path))
        fileRefused(QStringLiteral("資料庫檔案已損毀 (不是 SQLite 資料庫)"), path);
    if (::access(native.constData(), W_OK) != 0)
        fileRefused(QStringLiteral("資料庫檔案唯讀, 無法寫入"), path);
    // The write-ahead log and its index live beside the file.
    const QByteArray folder = QFile::encodeName(fi.absolutePath());
    if (::access(folder.constData(), W_OK) != 0)
        fileRefused(QStringLiteral("資料庫所在的資料夾唯讀, 無法寫入"), fi.absolutePath());
}

// SQLite reports a full disk while opening as an input/output error (the
// write-ahead log's index cannot be made): the free space tells which.
QString withDiskCause(const CnTarget &t, const QString &line)
{
    const QString full = QStringLiteral("磁碟已滿");
    if (t.driver != QLatin1String("QSQLITE") || line.startsWith(full) || t.databaseName == QLatin1String(":memory:"))
        return line;
    const QStorageInfo disk(QFileInfo(t.databaseName).absolutePath());
    if (disk.isValid() && disk.bytesAvailable() < 64 * 1024)
        return full + QStringLiteral(": ") + line;
    return line;
}

} // namespace

QString DbFailureCause(const QString &failureText)
{
    for (const CausePattern &p : kCauses) {
        if (failureText.contains(QString::fromUtf8(p.text), Qt::CaseInsensitive)
            && (!p.alsoText || failureText.contains(QString::fromUtf8(p.alsoText), Qt::CaseInsensitive)))
            return p.cause ? QString::fromUtf8(p.cause) : QString();
    }
    return QString();
}

bool DbServerLost(const QString &failureText)
{
    const QString cause = DbFailureCause(failureText);
    return cause == QStringLiteral("資料庫伺服器沒有回應") || cause == QStringLiteral("沒有可寫入的資料庫伺服器 (主伺服器切換中)");
}

QString DbFailureLine(const QString &failureText)
{
    const QString text = flat(failureText);
    const QString cause = DbFailureCause(text);
    return cause.isEmpty() || text.contains(cause) ? text : cause + QStringLiteral(": ") + text;
}

bool CreateSQLiteDatabase(const QString &connectionString)
{
    const CnTarget t = ResolveConnectionString(connectionString, 0);
    if (t.driver != QLatin1String("QSQLITE") || !t.sqliteWal || t.databaseName.isEmpty()
        || t.databaseName == QLatin1String(":memory:") || QFileInfo::exists(t.databaseName))
        return false;
    const QFileInfo fi(t.databaseName);
    if (!fi.absoluteDir().exists())
        fileRefused(QStringLiteral("資料庫所在的資料夾不存在"), fi.absolutePath());
    // The new file is made a database under a name of its own and then
    // linked into place, so that a workstation or a second set-up opening it
    // at the same moment finds no file or a database in WAL mode, never the
    // empty file being converted: two connections converting it at once both
    // want its exclusive lock, and SQLite refuses one of them at once
    // ("database is locked"), without waiting.
    // Readable and writable by its owner and group only (the clerks of group
    // ravelo): the menu database holds the staff cards; SQLite gives the
    // write-ahead log and its index the file's mode. No connection exists
    // yet, so a descriptor of our own may be opened and closed here.
    const QString path = fi.absoluteFilePath();
    const QByteArray native = QFile::encodeName(path);
    QString temp;
    {
        int fd = -1;
        for (int n = 0; fd < 0 && n < 100; ++n) {
            temp = path + QStringLiteral(".new-%1-%2").arg(::getpid()).arg(n);
            fd = ::open(QFile::encodeName(temp).constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0660);
            if (fd < 0 && errno != EEXIST)
                break;
        }
        if (fd < 0)
            throw RvError(kErrConnect, DbFailureLine(QString::fromLocal8Bit(std::strerror(errno))) + QStringLiteral(": ")
                                           + t.databaseName);
        const bool modeSet = ::fchmod(fd, 0660) == 0;
        ::close(fd);
        if (!modeSet) {
            QFile::remove(temp);
            throw RvError(kErrConnect, QStringLiteral("cannot set the mode of %1").arg(t.databaseName));
        }
    }
    const QString name = QStringLiteral("ravelo-create-%1").arg(quintptr(&connectionString));
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(temp);
        if (!db.open()) {
            error = db.lastError().text();
        } else {
            // Changing the journal mode writes the file's header, so the new
            // file is a database from now on, not an empty file. Its log and
            // index go with the last connection's closing.
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")))
                error = q.lastError().text();
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    if (!error.isEmpty()) {
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(temp + QLatin1String(suffix));
        throw RvError(kErrConnect, DbFailureLine(error) + QStringLiteral(": ") + t.databaseName);
    }
    const QByteArray tempNative = QFile::encodeName(temp);
    int linked = ::link(tempNative.constData(), native.constData());
    int linkError = linked == 0 ? 0 : errno;
    // A file system without hard links: moved into place, unless a file came
    // meanwhile.
    if (linked != 0 && (linkError == EPERM || linkError == EOPNOTSUPP)) {
        if (QFileInfo::exists(path)) {
            linkError = EEXIST;
        } else {
            linked = ::rename(tempNative.constData(), native.constData());
            linkError = linked == 0 ? 0 : errno;
        }
    }
    ::unlink(tempNative.constData());
    // Another process made it just now (two set-ups at once): it is that
    // one's to fill, as it would be had it come a moment earlier.
    if (linkError == EEXIST)
        return false;
    if (linked != 0)
        throw RvError(kErrConnect, DbFailureLine(QString::fromLocal8Bit(std::strerror(linkError))) + QStringLiteral(": ")
                                       + t.databaseName);
    return true;
}

void raiseSqlError(const QSqlError &error, int fallbackNumber, const QString &sql)
{
    bool numeric = false;
    const int native = error.nativeErrorCode().trimmed().toInt(&numeric);
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.driverText().trimmed();
    if (text.isEmpty())
        text = QStringLiteral("Unspecified database error");
    // A write refused by a full disk, a read-only file or another session's
    // lock says so first, in the program's language.
    // The cause then leads one line (libpq's texts of a lost server run
    // over three).
    const QString cause = DbFailureCause(text);
    if (!cause.isEmpty())
        text = cause + QStringLiteral(": ") + flat(text);
    throw RvError(numeric && native != 0 ? native : fallbackNumber, text, sql);
}

// Waits for another process's write lock in steps of 0.5 to 2 ms, up to the
// busy time-out of the connection string. SQLite's own handler sleeps up to
// 100 ms a time: with several terminals waiting, the lock then often stands
// free while all of them sleep. Shorter steps measured worse on two cores:
// the waiters' wake-ups take the CPU from the terminal holding the lock.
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
    const int us = std::min(500 << std::min(tries, 2), 2000);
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

    const int connectTimeout
        = ConnectionTimeout >= 0 ? ConnectionTimeout : IniSeconds(kIniConnectTimeout, kDefaultConnectTimeout);
    const CnTarget t = ResolveConnectionString(ConnectionString, connectTimeout);
    if (t.sqliteWal)
        checkSQLiteFile(t.databaseName);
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
        try {
            raiseSqlError(e, kErrConnect);
        } catch (const RvError &failed) {
            // The reader of the message learns why, not only that it failed.
            throw RvError(failed.number(), withDiskCause(t, DbFailureLine(failed.description())));
        }
    }

#ifdef RAVELO_HAVE_SQLITE3
    if (t.driver == QLatin1String("QSQLITE")) {
        m_busyWait = std::make_shared<BusyWait>();
        installBusyHandler(m_db, t.options, *m_busyWait);
    }
#endif
    try {
        if (t.sqliteWal) {
            // WAL lets another workstation read while one writes and makes a
            // commit cheap.
            QSqlQuery q(m_db);
            q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
            q.finish();
            Execute(QStringLiteral("PRAGMA synchronous=NORMAL"));
            // A damaged file, or a full disk where the log's index cannot be
            // made, shows only when the file is read: read it now, so the
            // failure is one of opening.
            OpenRecordset(QStringLiteral("SELECT COUNT(*) FROM sqlite_master"));
        }
        if (t.driver == QLatin1String("QPSQL")) {
            // "already exists, skipping" and similar notices would go to stderr.
            Execute(QStringLiteral("SET client_min_messages = warning"));
            if (CommandTimeout > 0)
                Execute(QStringLiteral("SET statement_timeout = %1").arg(qint64(CommandTimeout) * 1000));
            const int lockTimeout = LockTimeout >= 0 ? LockTimeout : IniSeconds(kIniLockTimeout, kDefaultLockTimeout);
            if (lockTimeout > 0)
                Execute(QStringLiteral("SET lock_timeout = %1").arg(qint64(lockTimeout) * 1000));
        }
    } catch (const RvError &failed) {
        Close();
        throw RvError(failed.number(), withDiskCause(t, DbFailureLine(failed.description())), failed.sql());
    }
    m_reopen = false;
}

void Connection::throwLost(const QString &what)
{
    throw RvError(kErrConnect, QStringLiteral("資料庫伺服器沒有回應: the connection to the database server was lost; ") + what);
}

void Connection::reconnectIfLost()
{
    if (!connectionLost())
        return;
    m_reopen = true;
    if (m_inTrans)
        throwLost(QStringLiteral("the transaction was not committed and is rolled back"));
    m_prepared.reset();
    try {
        Open();
    } catch (...) {
        // Tried again with the next statement: the server may be back then.
        m_reopen = true;
        throw;
    }
}

void Connection::Close()
{
    // SQLite will not close a database with statements still prepared.
    m_prepared.reset();
    if (m_db.isValid() && m_db.isOpen()) {
        if (m_inTrans && !connectionLost())
            m_db.rollback();
        m_db.close();
    }
    m_inTrans = false;
    m_savepoints = 0;
    m_reopen = false;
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
    reconnectIfLost();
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
    reconnectIfLost();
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

namespace {
QString savepointName(int n)
{
    return QStringLiteral("ravelo_sp%1").arg(n);
}
} // namespace

bool Connection::beginSavepoint()
{
    if (!m_inTrans)
        return false;
    const QString driver = driverName();
    if (driver != QLatin1String("QSQLITE") && driver != QLatin1String("QPSQL"))
        throw RvError(kErrSql, QStringLiteral("Only one transaction can be active on this connection."));
    Execute(QStringLiteral("SAVEPOINT ") + savepointName(m_savepoints + 1));
    ++m_savepoints;
    return true;
}

void Connection::BeginTrans()
{
    reconnectIfLost();
    requireOpen(m_db, QString());
    if (beginSavepoint())
        return;
    m_commitUnknown = false;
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
    if (beginSavepoint())
        return;
    m_commitUnknown = false;
    Execute(QStringLiteral("BEGIN IMMEDIATE"));
    m_inTrans = true;
}

void Connection::CommitTrans()
{
    if (m_inTrans && connectionLost()) {
        // Lost before the commit was sent: the server rolled it back.
        m_inTrans = false;
        m_savepoints = 0;
        m_reopen = true;
        throwLost(QStringLiteral("the transaction was not committed"));
    }
    requireOpen(m_db, QString());
    if (!m_inTrans)
        throw RvError(kErrSql, QStringLiteral("No transaction is active."));
    if (m_savepoints > 0) {
        const QString name = savepointName(m_savepoints);
        --m_savepoints;
        Execute(QStringLiteral("RELEASE SAVEPOINT ") + name);
        return;
    }
    QSqlError failure;
    if (!commitOuter(failure)) {
        if (connectionLost()) {
            // The commit may have reached the server and been stored, or not:
            // only the database can tell once it answers again.
            m_inTrans = false;
            m_savepoints = 0;
            m_reopen = true;
            m_commitUnknown = true;
            throwLost(QStringLiteral("the commit was sent but not acknowledged: whether it was stored is unknown (")
                      + flat(failure.databaseText().isEmpty() ? failure.driverText() : failure.databaseText())
                      + QLatin1Char(')'));
        }
        // A failed commit leaves nothing pending on the servers we use; make
        // sure of it so the connection stays usable.
        m_db.rollback();
        m_inTrans = false;
        raiseSqlError(failure, kErrSql, QStringLiteral("COMMIT"));
    }
    m_inTrans = false;
}

void Connection::RollbackTrans()
{
    if (m_inTrans && connectionLost()) {
        // The server undid the whole transaction when the connection went;
        // each level ends without a statement.
        m_reopen = true;
        if (m_savepoints > 0)
            --m_savepoints;
        else
            m_inTrans = false;
        return;
    }
    requireOpen(m_db, QString());
    if (!m_inTrans)
        throw RvError(kErrSql, QStringLiteral("No transaction is active."));
    if (m_savepoints > 0) {
        // Undone, and gone: the outer transaction goes on as before it.
        const QString name = savepointName(m_savepoints);
        --m_savepoints;
        Execute(QStringLiteral("ROLLBACK TO SAVEPOINT ") + name);
        Execute(QStringLiteral("RELEASE SAVEPOINT ") + name);
        return;
    }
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
    m_depth = m_cn.transactionDepth();
}

TransactionGuard::TransactionGuard(Connection &cn, bool immediate, const QVector<BoundSql> &statements,
                                   QVector<RecordsetPtr> &results)
    : m_cn(cn)
{
    const int outside = m_cn.transactionDepth();
    try {
        results = m_cn.BeginTransWith(immediate, statements);
    } catch (...) {
        // A statement failed after the beginning: nothing of it may stay.
        if (m_cn.transactionDepth() > outside) {
            try {
                m_cn.RollbackTrans();
            } catch (const std::exception &) {
            }
        }
        throw;
    }
    m_depth = m_cn.transactionDepth();
}

TransactionGuard::~TransactionGuard()
{
    // Ended already: committed, or rolled back by hand (the depth fell).
    if (m_done || m_cn.transactionDepth() < m_depth)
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

QVector<RecordsetPtr> TransactionGuard::commitWith(const QVector<BoundSql> &statements)
{
    QVector<RecordsetPtr> results = m_cn.CommitTransWith(statements);
    m_done = true;
    return results;
}

void TransactionGuard::rollback()
{
    if (m_done || m_cn.transactionDepth() < m_depth)
        return;
    m_done = true;
    m_cn.RollbackTrans();
}

} // namespace ravelo
