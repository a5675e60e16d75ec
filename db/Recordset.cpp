/*
 * Holds a query's whole result in memory. FromQuery copies the column names, the column types and
 * every row out of a QSqlQuery, so the query is not needed afterwards. The cursor m_pos walks the
 * rows, and EOF_ is true once it reaches the row count. Value, Text and IsNull read the current
 * row through cell, which checks the field index before the row, so a bad index reports the
 * no-field error even at EOF. Close drops the rows but keeps the names and types.
 */
#include "db/Recordset.h"

#include "app/errors.h"

#include <QDate>
#include <QDateTime>
#include <QSqlField>
#include <QSqlRecord>

namespace ravelo {

namespace {
// Every field lookup fails through here: it throws kErrNoField with the requested name or ordinal
// appended, so FieldName(7) on a three-column result reports (7).
[[noreturn]] void noSuchField(const QString &which)
{
    throw RvError(kErrNoField, QStringLiteral("Item cannot be found in the collection corresponding to the requested "
                                              "name or ordinal. (%1)")
                                   .arg(which));
}
} // namespace

Recordset::Recordset(QStringList names, QVector<QMetaType> types, QVector<QVector<QVariant>> rows)
    : m_names(std::move(names)), m_types(std::move(types)), m_rows(std::move(rows))
{
}

RecordsetPtr Recordset::FromQuery(QSqlQuery &query)
{
    QStringList names;
    QVector<QMetaType> types;
    QVector<QVector<QVariant>> rows;
    // A statement without a result set leaves names, types and rows empty, so FieldCount and
    // RecordCount are 0 and EOF_ is already true.
    if (query.isSelect()) {
        const QSqlRecord rec = query.record();
        const int n = rec.count();
        names.reserve(n);
        types.reserve(n);
        for (int i = 0; i < n; ++i) {
            names.append(rec.fieldName(i));
            types.append(rec.field(i).metaType());
        }
        while (query.next()) {
            // Each row is sized to the column count before it is filled, so every row has exactly
            // as many cells as m_names has entries.
            QVector<QVariant> row(n);
            for (int i = 0; i < n; ++i) {
                const QVariant v = query.value(i);
                // A NULL comes back as an invalid QVariant whatever the column type.
                row[i] = v.isNull() ? QVariant() : v;
            }
            rows.append(std::move(row));
        }
    }
    return std::make_shared<Recordset>(std::move(names), std::move(types), std::move(rows));
}

void Recordset::Close()
{
    m_rows.clear();
    // Rewinding to 0 with no rows leaves EOF_ true, so any later Value or Text throws kErrEof
    // while FieldCount still answers.
    m_pos = 0;
}

QString Recordset::FieldName(int i) const
{
    if (i < 0 || i >= m_names.size())
        noSuchField(QString::number(i));
    return m_names.at(i);
}

QMetaType Recordset::FieldType(int i) const
{
    if (i < 0 || i >= m_types.size())
        noSuchField(QString::number(i));
    return m_types.at(i);
}

int Recordset::FieldIndex(const QString &name) const
{
    // This is a linear scan. When column names repeat, the first match wins.
    for (int i = 0; i < m_names.size(); ++i)
        if (m_names.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

const QVariant &Recordset::cell(int i) const
{
    if (i < 0 || i >= m_names.size())
        noSuchField(QString::number(i));
    if (m_pos < 0 || m_pos >= m_rows.size())
        throw RvError(kErrEof, QStringLiteral("Either BOF or EOF is True, or the current record has been deleted. "
                                              "Requested operation requires a current record."));
    return m_rows.at(m_pos).at(i);
}

QVariant Recordset::Value(int i) const
{
    return cell(i);
}

QVariant Recordset::Value(const QString &name) const
{
    const int i = FieldIndex(name);
    if (i < 0)
        noSuchField(name);
    return Value(i);
}

QString Recordset::Text(int i) const
{
    const QVariant &v = cell(i);
    if (v.isNull())
        return QString();
    // Dates read the same on every database: the text form SQLite stores.
    switch (v.typeId()) {
    case QMetaType::QString:
        // The common case, a list's every cell: the text itself, shared.
        return *static_cast<const QString *>(v.constData());
    case QMetaType::QDateTime:
        // The formats are fixed and zero-padded on a 24-hour clock, so five past nine in the
        // evening reads 21:05:00 whatever the locale.
        return v.toDateTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    case QMetaType::QDate:
        return v.toDate().toString(QStringLiteral("yyyy/MM/dd"));
    default:
        return v.toString();
    }
}

QString Recordset::Text(const QString &name) const
{
    const int i = FieldIndex(name);
    if (i < 0)
        return Value(name).toString(); // throws the no-field error
    return Text(i);
}

bool Recordset::IsNull(const QString &name) const
{
    return Value(name).isNull();
}

} // namespace ravelo
