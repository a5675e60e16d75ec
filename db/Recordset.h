// A statement's result, read whole when opened: a second statement on the
// same server connection may discard an unread result, and every caller reads
// to the end anyway.
#pragma once

#include "db/Connection.h"

#include <QMetaType>
#include <QSqlQuery>
#include <QStringList>
#include <QVector>

namespace ravelo {

class Recordset
{
public:
    Recordset() = default;
    Recordset(QStringList names, QVector<QMetaType> types, QVector<QVector<QVariant>> rows);
    // Reads the whole result of an executed query (no columns when the
    // statement returns no rows).
    static RecordsetPtr FromQuery(QSqlQuery &query);

    bool EOF_() const { return m_pos >= m_rows.size(); }
    bool BOF_() const { return m_pos < 0; }
    void MoveNext() { ++m_pos; }
    void MoveFirst() { m_pos = 0; }
    void Close();
    int RecordCount() const { return m_rows.size(); }

    int FieldCount() const { return m_names.size(); }
    QString FieldName(int i) const;
    QMetaType FieldType(int i) const;
    // Index of the field, case-insensitive; -1 when absent.
    int FieldIndex(const QString &name) const;

    // Value of the current row; a NULL is an invalid/null QVariant. Throws
    // RvError when there is no current row or no such field.
    QVariant Value(int i) const;
    QVariant Value(const QString &name) const;
    // The value as text; NULL gives the empty text.
    QString Text(int i) const;
    QString Text(const QString &name) const;
    bool IsNull(const QString &name) const;

    const QVector<QVector<QVariant>> &rows() const { return m_rows; }

private:
    // The current row's value i (checked), without a copy.
    const QVariant &cell(int i) const;

    QStringList m_names;
    QVector<QMetaType> m_types;
    QVector<QVector<QVariant>> m_rows;
    int m_pos = 0;
};

} // namespace ravelo
