// The C API under the Qt drivers: results read as texts (a list of thousands
// of rows otherwise pays for a QVariant per value, and on PostgreSQL for a
// date-time conversion through the local time zone per date value and
// another one back to text), and statements run many times.
#include "db/Connection.h"

#include "app/errors.h"
#include "db/BoundSql.h"
#include "db/literals.h"
#include "db/Recordset.h"

#include <cstring>

#include <QDate>
#include <QHash>
#include <QSqlDriver>

#include <libpq-fe.h>
#include <cstdlib>
#include <sqlite3.h>

namespace ravelo {

namespace {

// PostgreSQL type oids (pg_type.h, fixed since ever).
enum PgOid : Oid {
    kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kOid = 26, kFloat4 = 700, kFloat8 = 701, kNumeric = 1700,
    kDate = 1082, kTime = 1083, kTimestamp = 1114, kTimestampTz = 1184
};

QMetaType pgMetaType(Oid oid)
{
    switch (oid) {
    case kBool:
        return QMetaType(QMetaType::Bool);
    case kInt8:
        return QMetaType(QMetaType::LongLong);
    case kInt2:
    case kInt4:
        return QMetaType(QMetaType::Int);
    case kOid:
        return QMetaType(QMetaType::UInt);
    case kFloat4:
    case kFloat8:
    case kNumeric:
        return QMetaType(QMetaType::Double);
    case kDate:
        return QMetaType(QMetaType::QDate);
    case kTime:
        return QMetaType(QMetaType::QTime);
    case kTimestamp:
    case kTimestampTz:
        return QMetaType(QMetaType::QDateTime);
    default:
        return QMetaType(QMetaType::QString);
    }
}

// The text Recordset::Text gives for the value, from the server's text:
// dates as "yyyy/MM/dd" and "yyyy/MM/dd HH:mm:ss", numbers as QVariant
// prints them, booleans as "true"/"false".
QVariant pgValue(Oid oid, const char *v, int len)
{
    switch (oid) {
    case kTimestamp:
    case kTimestampTz:
        if (len >= 19 && v[4] == '-' && v[7] == '-') {
            QString s = QString::fromLatin1(v, 19);
            s[4] = QLatin1Char('/');
            s[7] = QLatin1Char('/');
            return s;
        }
        break;
    case kDate:
        return QDate::fromString(QString::fromLatin1(v, len), Qt::ISODate);
    case kBool:
        return QVariant(v[0] == 't');
    case kInt2:
    case kInt4:
    case kInt8:
    case kOid:
        return QVariant(qlonglong(std::strtoll(v, nullptr, 10)));
    case kFloat4:
    case kFloat8:
    case kNumeric:
        return QVariant(QByteArray::fromRawData(v, len).toDouble());
    default:
        break;
    }
    return QString::fromUtf8(v, len);
}

// As raiseSqlError: led by the cause when the text names one we know.
[[noreturn]] void raiseText(int number, QString text, const QString &sql)
{
    if (text.isEmpty())
        text = QStringLiteral("Unspecified database error");
    const QString cause = DbFailureCause(text);
    if (!cause.isEmpty())
        text = cause + QStringLiteral(": ") + text;
    throw RvError(number, text, sql);
}

// The statement an error message names, made only when one is raised.
class SqlText
{
public:
    SqlText(const QString &text) : m_text(&text) {}
    SqlText(const BoundSql &bound) : m_bound(&bound) {}
    QString get() const { return m_text ? *m_text : m_bound->literal(); }

private:
    const QString *m_text = nullptr;
    const BoundSql *m_bound = nullptr;
};

// Throws the result's error (and frees it) unless it succeeded.
void checkPg(PGresult *r, const SqlText &sql)
{
    const ExecStatusType status = PQresultStatus(r);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        const QString text = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
        PQclear(r);
        raiseText(kErrSql, text, sql.get());
    }
}

// Reads the result and frees it.
RecordsetPtr fromPg(PGresult *r)
{
    const int rows = PQntuples(r);
    const int cols = PQnfields(r);
    QStringList names;
    QVector<QMetaType> types;
    QVector<Oid> oids;
    for (int c = 0; c < cols; ++c) {
        names << QString::fromUtf8(PQfname(r, c));
        oids << PQftype(r, c);
        types << pgMetaType(oids.last());
    }
    QVector<QVector<QVariant>> data(rows);
    for (int row = 0; row < rows; ++row) {
        QVector<QVariant> &values = data[row];
        values.resize(cols);
        for (int c = 0; c < cols; ++c)
            if (!PQgetisnull(r, row, c))
                values[c] = pgValue(oids.at(c), PQgetvalue(r, row, c), PQgetlength(r, row, c));
    }
    PQclear(r);
    return std::make_shared<Recordset>(std::move(names), std::move(types), std::move(data));
}

RecordsetPtr readPg(PGconn *pg, const QString &sql)
{
    PGresult *r = PQexec(pg, sql.toUtf8().constData());
    checkPg(r, sql);
    return fromPg(r);
}

// As the Qt driver types a column: by its first value, else by its declared type.
QMetaType sqliteMetaType(int columnType, const char *declared)
{
    switch (columnType) {
    case SQLITE_INTEGER:
        return QMetaType(QMetaType::Int);
    case SQLITE_FLOAT:
        return QMetaType(QMetaType::Double);
    case SQLITE_BLOB:
        return QMetaType(QMetaType::QByteArray);
    case SQLITE_TEXT:
        return QMetaType(QMetaType::QString);
    default:
        break;
    }
    const QString t = QString::fromLatin1(declared ? declared : "").toLower();
    if (t == QLatin1String("integer") || t == QLatin1String("int"))
        return QMetaType(QMetaType::Int);
    if (t == QLatin1String("double") || t == QLatin1String("float") || t == QLatin1String("real")
        || t.startsWith(QLatin1String("numeric")))
        return QMetaType(QMetaType::Double);
    if (t == QLatin1String("blob"))
        return QMetaType(QMetaType::QByteArray);
    return QMetaType(QMetaType::QString);
}

[[noreturn]] void sqliteError(sqlite3 *db, const SqlText &sql)
{
    raiseText(sqlite3_errcode(db) ? sqlite3_errcode(db) : kErrSql, QString::fromUtf8(sqlite3_errmsg(db)), sql.get());
}

// Steps the prepared statement through its rows (the caller resets or
// finalizes it).
RecordsetPtr stepSqlite(sqlite3 *db, sqlite3_stmt *st, const SqlText &sql)
{
    // The columns are known after the first step: a statement kept prepared
    // is prepared anew there when the schema changed ("select *" of a table
    // that gained a column).
    int rc = sqlite3_step(st);
    const int cols = sqlite3_column_count(st);
    QStringList names;
    for (int c = 0; c < cols; ++c)
        names << QString::fromUtf8(sqlite3_column_name(st, c));
    QVector<QMetaType> types;
    QVector<QVector<QVariant>> data;
    // A list's columns repeat from row to row (a batch's type, store, dates,
    // clerk): a text equal to the one above shares its storage.
    QVector<QByteArray> lastBytes(cols);
    QVector<QString> lastText(cols);
    for (; rc == SQLITE_ROW; rc = sqlite3_step(st)) {
        if (types.isEmpty())
            for (int c = 0; c < cols; ++c)
                types << sqliteMetaType(sqlite3_column_type(st, c), sqlite3_column_decltype(st, c));
        QVector<QVariant> values(cols);
        for (int c = 0; c < cols; ++c) {
            switch (sqlite3_column_type(st, c)) {
            case SQLITE_INTEGER:
                values[c] = qlonglong(sqlite3_column_int64(st, c));
                break;
            case SQLITE_FLOAT:
                values[c] = sqlite3_column_double(st, c);
                break;
            case SQLITE_NULL:
                break;
            case SQLITE_BLOB:
                values[c] = QByteArray(static_cast<const char *>(sqlite3_column_blob(st, c)),
                                       sqlite3_column_bytes(st, c));
                break;
            default: {
                const char *text = reinterpret_cast<const char *>(sqlite3_column_text(st, c));
                const int bytes = sqlite3_column_bytes(st, c);
                QByteArray &last = lastBytes[c];
                if (bytes == 0 || last.size() != bytes || std::memcmp(last.constData(), text, size_t(bytes)) != 0) {
                    // Kept in the room it had: no allocation a changed text.
                    last.resize(bytes);
                    std::memcpy(last.data(), text, size_t(bytes));
                    lastText[c] = QString::fromUtf8(text, bytes);
                }
                values[c] = lastText[c];
            }
            }
        }
        data.append(std::move(values));
    }
    if (rc != SQLITE_DONE)
        sqliteError(db, sql);
    if (types.isEmpty())
        for (int c = 0; c < cols; ++c)
            types << sqliteMetaType(-1, sqlite3_column_decltype(st, c));
    return std::make_shared<Recordset>(std::move(names), std::move(types), std::move(data));
}

RecordsetPtr readSqlite(sqlite3 *db, const QString &sql)
{
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &st, nullptr) != SQLITE_OK)
        sqliteError(db, sql);
    struct Finalize
    {
        sqlite3_stmt *st;
        ~Finalize() { sqlite3_finalize(st); }
    } finalize{st};
    return stepSqlite(db, st, sql);
}

// typeName as Qt's metatype system spells it: libpq's PGconn is the typedef
// of struct pg_conn, and the driver's handle says "pg_conn*".
template <class Handle>
Handle *driverHandle(QSqlDatabase &db, const char *typeName)
{
    if (!db.isValid() || !db.isOpen())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    const char *type = handle.typeName();
    if (!type || qstrcmp(type, typeName) != 0)
        return nullptr;
    return *static_cast<Handle *const *>(handle.data());
}

} // namespace

BoundSql &BoundSql::sql(const QString &text)
{
    reserveFirst();
    m_sql << text;
    m_order << -1;
    m_hasLiteral = m_hasPg = m_hasSqlite = false;
    return *this;
}

// A terminal's statement has a score of pieces, half of them values: room
// for them at once, not a list grown piece by piece five times over.
void BoundSql::reserveFirst()
{
    if (m_order.capacity() > 0)
        return;
    m_sql.reserve(24);
    m_order.reserve(24);
    m_values.reserve(12);
    m_sources.reserve(12);
    m_kinds.reserve(12);
}

BoundSql &BoundSql::value(const QString &bound, const QVariant &source, Kind kind)
{
    reserveFirst();
    m_order << int(m_values.size());
    m_sql << QString();
    m_values << bound;
    m_sources << source;
    m_kinds << kind;
    m_hasLiteral = m_hasPg = m_hasSqlite = false;
    return *this;
}

QString BoundSql::marked(QChar marker) const
{
    // Made for every statement a terminal runs: one allocation, no
    // temporary texts for the markers.
    qsizetype size = 0;
    for (int i = 0; i < m_order.size(); ++i)
        size += m_order.at(i) < 0 ? m_sql.at(i).size() : 6;
    QString out;
    out.reserve(size);
    for (int i = 0; i < m_order.size(); ++i) {
        if (m_order.at(i) < 0) {
            out += m_sql.at(i);
            continue;
        }
        out += marker;
        QChar digits[10];
        int first = 10;
        for (int n = m_order.at(i) + 1; n > 0 || first == 10; n /= 10)
            digits[--first] = QChar(u'0' + n % 10);
        out.append(digits + first, 10 - first);
    }
    return out;
}

const QString &BoundSql::pgText() const
{
    if (!m_hasPg) {
        m_pg = marked(QLatin1Char('$'));
        m_hasPg = true;
    }
    return m_pg;
}

const QString &BoundSql::sqliteText() const
{
    if (!m_hasSqlite) {
        m_sqlite = marked(QLatin1Char('?'));
        m_hasSqlite = true;
    }
    return m_sqlite;
}

const QString &BoundSql::literal() const
{
    if (!m_hasLiteral) {
        m_literal.clear();
        for (int i = 0; i < m_order.size(); ++i) {
            const int v = m_order.at(i);
            if (v < 0)
                m_literal += m_sql.at(i);
            else if (m_kinds.at(v) == Kind::Text)
                m_literal += QuotText(m_sources.at(v));
            else if (m_kinds.at(v) == Kind::Date)
                m_literal += QuotDate(m_sources.at(v));
            else
                m_literal += m_values.at(v);
        }
        m_hasLiteral = true;
    }
    return m_literal;
}

BoundSql &BoundSql::text(const QVariant &value)
{
    const QString s = value.isNull() ? QString() : WithoutLoneSurrogates(value.toString()).trimmed();
    return this->value(s.isNull() ? QStringLiteral("") : s, value, Kind::Text);
}

BoundSql &BoundSql::date(const QVariant &value)
{
    const QDateTime dt = ReadDate(value);
    return this->value(dt.isValid() ? DateTimeText(dt) : QString(), value, Kind::Date);
}

BoundSql &BoundSql::number(const QString &digits)
{
    return value(digits, digits, Kind::Number);
}

BoundSql &BoundSql::append(const BoundSql &other)
{
    for (int i = 0; i < other.m_order.size(); ++i) {
        const int v = other.m_order.at(i);
        if (v < 0)
            sql(other.m_sql.at(i));
        else
            value(other.m_values.at(v), other.m_sources.at(v), other.m_kinds.at(v));
    }
    return *this;
}

// The statements prepared on one open connection, by their text.
struct PreparedCache
{
    void *handle = nullptr;
    QHash<QString, QByteArray> pgNames;
    int pgSerial = 0;
    QHash<QString, sqlite3_stmt *> sqliteStatements;

    ~PreparedCache()
    {
        for (sqlite3_stmt *st : std::as_const(sqliteStatements))
            sqlite3_finalize(st);
    }
};

namespace {

PreparedCache &cacheFor(std::shared_ptr<PreparedCache> &cache, void *handle)
{
    // A connection opened again has a new handle; the old one was closed
    // with its statements.
    if (!cache || cache->handle != handle) {
        cache = std::make_shared<PreparedCache>();
        cache->handle = handle;
    }
    return *cache;
}

// Makes sure the statement is prepared on the connection; its name.
QByteArray preparedPg(PGconn *pg, PreparedCache &cache, const BoundSql &sql)
{
    auto it = cache.pgNames.constFind(sql.pgText());
    if (it != cache.pgNames.constEnd())
        return it.value();
    const QByteArray name = "rv_bound_" + QByteArray::number(++cache.pgSerial);
    PGresult *r
        = PQprepare(pg, name.constData(), sql.pgText().toUtf8().constData(), int(sql.values().size()), nullptr);
    checkPg(r, sql);
    PQclear(r);
    cache.pgNames.insert(sql.pgText(), name);
    return name;
}

// The server refuses a prepared "select *" for good once its table has
// gained or lost a column ("cached plan must not change result type"), as
// when the schema is upgraded while terminals run.
bool stalePlan(const PGresult *r)
{
    const char *state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    return state && qstrcmp(state, "0A000") == 0;
}

PGresult *execPgBound(PGconn *pg, PreparedCache &cache, const BoundSql &sql)
{
    QVector<QByteArray> bytes;
    QVector<const char *> values;
    bytes.reserve(sql.values().size());
    for (const QString &v : sql.values()) {
        bytes << v.toUtf8();
        values << (v.isNull() ? nullptr : bytes.last().constData());
    }
    auto run = [&]() {
        return PQexecPrepared(pg, preparedPg(pg, cache, sql).constData(), int(values.size()), values.constData(),
                              nullptr, nullptr, 0);
    };
    PGresult *r = run();
    if (stalePlan(r)) {
        // Prepared anew; at once where no transaction was aborted by it.
        cache.pgNames.remove(sql.pgText());
        if (PQtransactionStatus(pg) == PQTRANS_IDLE) {
            PQclear(r);
            r = run();
        }
    }
    checkPg(r, sql);
    return r;
}

// The prepared statement with the values bound, ready to step.
sqlite3_stmt *sqliteBound(sqlite3 *db, PreparedCache &cache, const BoundSql &sql)
{
    sqlite3_stmt *st = cache.sqliteStatements.value(sql.sqliteText());
    if (!st) {
        const QByteArray text = sql.sqliteText().toUtf8();
        if (sqlite3_prepare_v3(db, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &st, nullptr)
            != SQLITE_OK)
            sqliteError(db, sql);
        cache.sqliteStatements.insert(sql.sqliteText(), st);
    }
    for (int i = 0; i < sql.values().size(); ++i) {
        const QString &v = sql.values().at(i);
        bool whole = false;
        const qlonglong n = sql.isNumber(i) ? v.toLongLong(&whole) : 0;
        if (v.isNull()) {
            sqlite3_bind_null(st, i + 1);
        } else if (whole) {
            // As the literal would be: an integer, not a text.
            sqlite3_bind_int64(st, i + 1, n);
        } else {
            const QByteArray b = v.toUtf8();
            sqlite3_bind_text(st, i + 1, b.constData(), int(b.size()), SQLITE_TRANSIENT);
        }
    }
    return st;
}

// Resets the statement when the reading ends, so that it holds no read
// snapshot of the database afterwards.
struct ResetAfter
{
    sqlite3_stmt *st;
    ~ResetAfter() { sqlite3_reset(st); }
};

} // namespace

bool Connection::commitOuter(QSqlError &failure)
{
    PGconn *pg = driverHandle<PGconn>(m_db, "pg_conn*");
    if (!pg) {
        if (m_db.commit())
            return true;
        failure = m_db.lastError();
        return false;
    }
    // A commit waits for the synchronous standby. A statement time-out that
    // ends that wait does not undo the commit: the server answers it as done
    // with a warning, though no standby has it, and a failover would then
    // lose a commit the program was told was stored. The commit is exempt
    // from the time-out (SET LOCAL ends with it), in the same round trip.
    PGresult *r = PQexec(pg, "SET LOCAL statement_timeout = 0; COMMIT");
    const bool ok = r && PQresultStatus(r) == PGRES_COMMAND_OK && qstrcmp(PQcmdStatus(r), "COMMIT") == 0;
    if (!ok) {
        const bool failed = !r || PQresultStatus(r) != PGRES_COMMAND_OK;
        QString text = QString::fromUtf8(failed ? (r ? PQresultErrorMessage(r) : PQerrorMessage(pg)) : "").trimmed();
        // "ROLLBACK": the transaction had failed before.
        if (text.isEmpty())
            text = failed ? QString::fromUtf8(PQerrorMessage(pg)).trimmed() : QStringLiteral("the transaction was rolled back");
        const char *state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        failure = QSqlError(QString(), text, QSqlError::TransactionError, QString::fromLatin1(state ? state : ""));
    }
    PQclear(r);
    return ok;
}

bool Connection::connectionLost() const
{
    if (m_reopen)
        return true;
    // Not driverHandle: QPSQL calls a connection whose status went bad closed.
    if (!m_db.isValid() || !m_db.driver())
        return false;
    const QVariant handle = m_db.driver()->handle();
    if (!handle.typeName() || qstrcmp(handle.typeName(), "pg_conn*") != 0)
        return false;
    PGconn *pg = *static_cast<PGconn *const *>(handle.data());
    if (!pg)
        return false; // closed on purpose
    if (PQstatus(pg) == CONNECTION_BAD)
        return true;
    if (PQtransactionStatus(pg) == PQTRANS_ACTIVE)
        return false;
    // A server that ended the session (failover, restart, its backend
    // terminated) has sent its reason and closed its end: reading what is
    // there, without waiting, tells before the next statement is sent.
    // The first read takes its words, the second meets the closed end.
    for (int i = 0; i < 2 && PQconsumeInput(pg); ++i) {
    }
    return PQstatus(pg) == CONNECTION_BAD;
}

RecordsetPtr Connection::OpenRecordsetBound(const BoundSql &sql)
{
    reconnectIfLost();
    if (PGconn *pg = driverHandle<PGconn>(m_db, "pg_conn*"))
        return fromPg(execPgBound(pg, cacheFor(m_prepared, pg), sql));
    if (sqlite3 *db = driverHandle<sqlite3>(m_db, "sqlite3*")) {
        sqlite3_stmt *st = sqliteBound(db, cacheFor(m_prepared, db), sql);
        const ResetAfter reset{st};
        return stepSqlite(db, st, sql);
    }
    return OpenRecordset(sql.literal());
}

void Connection::ExecuteBound(const BoundSql &sql, long *recordsAffected)
{
    reconnectIfLost();
    if (PGconn *pg = driverHandle<PGconn>(m_db, "pg_conn*")) {
        PGresult *r = execPgBound(pg, cacheFor(m_prepared, pg), sql);
        if (recordsAffected)
            *recordsAffected = std::strtol(PQcmdTuples(r), nullptr, 10);
        PQclear(r);
        return;
    }
    if (sqlite3 *db = driverHandle<sqlite3>(m_db, "sqlite3*")) {
        sqlite3_stmt *st = sqliteBound(db, cacheFor(m_prepared, db), sql);
        const ResetAfter reset{st};
        const int rc = sqlite3_step(st);
        if (rc != SQLITE_DONE && rc != SQLITE_ROW)
            sqliteError(db, sql);
        if (recordsAffected)
            *recordsAffected = sqlite3_changes(db);
        return;
    }
    Execute(sql.literal(), recordsAffected);
}


namespace {

struct PipelineResult
{
    QVector<RecordsetPtr> results;
    bool headDone = false, tailDone = false;
    QByteArray tailStatus; // the last tail command's status ("COMMIT", or "ROLLBACK")
    QString failure, failedSql;
};

// head (BEGIN), the prepared statements and the tail commands (COMMIT) sent
// in one round trip; everything sent is read back, up to the end of the
// pipeline, before any failure is told. Raises only when the pipeline could
// not be sent.
PipelineResult runPipeline(PGconn *pg, PreparedCache &cache, const char *head, const QVector<BoundSql> &statements,
                           const QVector<const char *> &tail = {})
{
    PipelineResult out;
    QVector<QByteArray> names;
    for (const BoundSql &sql : statements)
        names << preparedPg(pg, cache, sql);
    const QString where = QString::fromLatin1(head ? head : tail.isEmpty() ? "" : tail.last());
    if (!PQenterPipelineMode(pg))
        raiseText(kErrSql, QString::fromUtf8(PQerrorMessage(pg)).trimmed(), where);
    auto fail = [&](const QString &text, const QString &sql) {
        if (out.failure.isEmpty()) {
            out.failure = text.isEmpty() ? QStringLiteral("Unspecified database error") : text;
            out.failedSql = sql;
        }
    };
    bool sent = !head || PQsendQueryParams(pg, head, 0, nullptr, nullptr, nullptr, nullptr, 0);
    QVector<QVector<QByteArray>> bytes(statements.size());
    for (int i = 0; sent && i < statements.size(); ++i) {
        QVector<const char *> values;
        for (const QString &v : statements.at(i).values()) {
            bytes[i] << v.toUtf8();
            values << (v.isNull() ? nullptr : bytes[i].last().constData());
        }
        sent = PQsendQueryPrepared(pg, names.at(i).constData(), int(values.size()), values.constData(), nullptr,
                                   nullptr, 0);
    }
    for (int i = 0; sent && i < tail.size(); ++i)
        sent = PQsendQueryParams(pg, tail.at(i), 0, nullptr, nullptr, nullptr, nullptr, 0);
    if (!sent || !PQpipelineSync(pg)) {
        // Nothing can be read back from a pipeline that was not sent whole.
        const QString text = QString::fromUtf8(PQerrorMessage(pg)).trimmed();
        PQexitPipelineMode(pg);
        raiseText(kErrSql, text, where);
    }
    const int first = head ? -1 : 0;
    const int last = int(statements.size()) + int(tail.size());
    for (int i = first; i < last; ++i) {
        const bool isHead = i < 0, isTail = i >= int(statements.size());
        // The statement's text for a failure only: made when one is told.
        const auto sql = [&] {
            return isHead   ? QString::fromLatin1(head)
                   : isTail ? QString::fromLatin1(tail.at(i - int(statements.size())))
                            : statements.at(i).literal();
        };
        PGresult *r = PQgetResult(pg);
        const ExecStatusType status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
        if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
            if (isHead || isTail) {
                if (isHead)
                    out.headDone = true;
                if (i == last - 1 && isTail) {
                    out.tailDone = true;
                    out.tailStatus = PQcmdStatus(r);
                }
                PQclear(r);
            } else {
                out.results << fromPg(r);
            }
        } else {
            fail(QString::fromUtf8(r ? PQresultErrorMessage(r) : PQerrorMessage(pg)).trimmed(), sql());
            if (!isHead && !isTail && stalePlan(r))
                cache.pgNames.remove(statements.at(i).pgText());
            PQclear(r);
        }
        // The end of this statement's results.
        while (PGresult *extra = PQgetResult(pg))
            PQclear(extra);
    }
    PGresult *sync = PQgetResult(pg);
    if (PQresultStatus(sync) != PGRES_PIPELINE_SYNC)
        fail(QString::fromUtf8(PQerrorMessage(pg)).trimmed(), where);
    PQclear(sync);
    PQexitPipelineMode(pg);
    return out;
}

} // namespace

QVector<RecordsetPtr> Connection::BeginTransWith(bool immediate, const QVector<BoundSql> &statements)
{
    QVector<RecordsetPtr> results;
    reconnectIfLost();
    PGconn *pg = driverHandle<PGconn>(m_db, "pg_conn*");
    if (!pg || m_inTrans) {
        immediate ? BeginTransImmediate() : BeginTrans();
        for (const BoundSql &sql : statements)
            results << OpenRecordsetBound(sql);
        return results;
    }
    m_commitUnknown = false;
    const PipelineResult run = runPipeline(pg, cacheFor(m_prepared, pg), "BEGIN", statements);
    // A transaction that began stays for the caller to roll back, also when
    // a statement in it failed.
    m_inTrans = run.headDone;
    if (!run.failure.isEmpty())
        raiseText(kErrSql, run.failure, run.failedSql);
    return run.results;
}

QVector<RecordsetPtr> Connection::CommitTransWith(const QVector<BoundSql> &statements)
{
    QVector<RecordsetPtr> results;
    PGconn *pg = driverHandle<PGconn>(m_db, "pg_conn*");
    if (!pg || !m_inTrans || m_savepoints > 0) {
        for (const BoundSql &sql : statements)
            results << OpenRecordsetBound(sql);
        CommitTrans();
        return results;
    }
    if (connectionLost()) {
        // Lost before anything was sent: the server rolled it back.
        m_inTrans = false;
        m_savepoints = 0;
        m_reopen = true;
        throwLost(QStringLiteral("the transaction was not committed"));
    }
    // The commit exempt from the statement time-out, as commitOuter's: the
    // end of its wait for the synchronous standby would not undo it.
    PipelineResult run;
    try {
        run = runPipeline(pg, cacheFor(m_prepared, pg), nullptr, statements, {"SET LOCAL statement_timeout = 0", "COMMIT"});
    } catch (const RvError &) {
        // Not sent whole: nothing of it was committed.
        run.failure = QStringLiteral("the pipeline could not be sent");
    }
    if (run.tailDone && run.tailStatus == "COMMIT") {
        m_inTrans = false;
        return run.results;
    }
    m_inTrans = false;
    m_savepoints = 0;
    if (connectionLost()) {
        // Sent, and the connection went before every answer came: the
        // server may have stored it or not.
        m_reopen = true;
        m_commitUnknown = true;
        throwLost(QStringLiteral("the commit was sent but not acknowledged: whether it was stored is unknown (")
                  + run.failure.simplified() + QLatin1Char(')'));
    }
    // A statement failed, so the commit was not run (the server skips the
    // rest of a pipeline after an error), or the commit itself failed:
    // either way nothing of the transaction stays.
    if (PQtransactionStatus(pg) != PQTRANS_IDLE)
        PQclear(PQexec(pg, "ROLLBACK"));
    raiseText(kErrSql, run.failure.isEmpty() ? QStringLiteral("the transaction was rolled back") : run.failure,
              run.failedSql.isEmpty() ? QStringLiteral("COMMIT") : run.failedSql);
    return results;
}

StatementCancel::~StatementCancel()
{
    detach();
}

void StatementCancel::attach(Connection &cn)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (PGconn *pg = driverHandle<PGconn>(cn.database(), "pg_conn*"))
        m_pg = PQgetCancel(pg);
    else
        m_sqlite = driverHandle<sqlite3>(cn.database(), "sqlite3*");
}

void StatementCancel::detach()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_pg)
        PQfreeCancel(static_cast<PGcancel *>(m_pg));
    m_pg = nullptr;
    m_sqlite = nullptr;
}

void StatementCancel::cancel()
{
    // Under the lock: the connection cannot close between the look and the call.
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_cancelled = true;
    if (m_sqlite)
        sqlite3_interrupt(static_cast<sqlite3 *>(m_sqlite));
    if (m_pg) {
        char why[256];
        PQcancel(static_cast<PGcancel *>(m_pg), why, int(sizeof why));
    }
}

bool StatementCancel::cancelled() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_cancelled;
}

RecordsetPtr Connection::OpenRecordsetAsText(const QString &sql)
{
    reconnectIfLost();
    if (PGconn *pg = driverHandle<PGconn>(m_db, "pg_conn*"))
        return readPg(pg, sql);
    if (sqlite3 *db = driverHandle<sqlite3>(m_db, "sqlite3*"))
        return readSqlite(db, sql);
    return OpenRecordset(sql); // also the closed-connection error
}

} // namespace ravelo
