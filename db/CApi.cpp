// The C API under the Qt drivers: results read as texts (a list of thousands
// of rows otherwise pays for a QVariant per value, and on PostgreSQL for a
// date-time conversion through the local time zone per date value and
// another one back to text), and statements run many times.
#include "db/Connection.h"

#include "app/errors.h"
#include "db/Command.h"
#include "db/Recordset.h"
#include "db/TextStatement.h"

#include <QDate>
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

RecordsetPtr readPg(PGconn *pg, const QString &sql)
{
    PGresult *r = PQexec(pg, sql.toUtf8().constData());
    const ExecStatusType status = PQresultStatus(r);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        const QString text = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
        PQclear(r);
        raiseText(kErrSql, text, sql);
    }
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

[[noreturn]] void sqliteError(sqlite3 *db, const QString &sql)
{
    raiseText(sqlite3_errcode(db) ? sqlite3_errcode(db) : kErrSql, QString::fromUtf8(sqlite3_errmsg(db)), sql);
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
    const int cols = sqlite3_column_count(st);
    QStringList names;
    for (int c = 0; c < cols; ++c)
        names << QString::fromUtf8(sqlite3_column_name(st, c));
    QVector<QMetaType> types;
    QVector<QVector<QVariant>> data;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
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
            default:
                values[c] = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, c)),
                                              sqlite3_column_bytes(st, c));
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

TextStatement::TextStatement(Connection &cn, const QString &sql, int parameterCount)
    : m_sql(sql), m_values(parameterCount, QByteArray(""))
{
    m_sqlite = driverHandle<sqlite3>(cn.database(), "sqlite3*");
    if (m_sqlite) {
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(m_sqlite, text.constData(), int(text.size()), &m_stmt, nullptr) != SQLITE_OK)
            sqliteError(m_sqlite, sql);
        return;
    }
    m_command = std::make_unique<Command>();
    m_command->ActiveConnection = ConnectionPtr(&cn, [](Connection *) {});
    m_command->CommandText = sql;
    for (int i = 0; i < parameterCount; ++i) {
        m_command->AppendTextParameter(QString::number(i), 255);
        m_command->SetParameter(i, QStringLiteral(""));
    }
}

TextStatement::~TextStatement()
{
    if (m_stmt)
        sqlite3_finalize(m_stmt);
}

void TextStatement::bind(int i, const QString &value)
{
    if (m_command) {
        m_command->SetParameter(i, value.isNull() ? QStringLiteral("") : value);
        return;
    }
    m_values[i] = value.toUtf8();
    // The bytes stay in m_values until the next bind of the parameter.
    sqlite3_bind_text(m_stmt, i + 1, m_values.at(i).constData(), int(m_values.at(i).size()), SQLITE_STATIC);
}

void TextStatement::exec()
{
    if (m_command) {
        m_command->Execute();
        return;
    }
    const int rc = sqlite3_step(m_stmt);
    sqlite3_reset(m_stmt);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        sqliteError(m_sqlite, m_sql);
}

RecordsetPtr Connection::OpenRecordsetAsText(const QString &sql)
{
    if (PGconn *pg = driverHandle<PGconn>(m_db, "PGconn*"))
        return readPg(pg, sql);
    if (sqlite3 *db = driverHandle<sqlite3>(m_db, "sqlite3*"))
        return readSqlite(db, sql);
    return OpenRecordset(sql); // also the closed-connection error
}

} // namespace ravelo
