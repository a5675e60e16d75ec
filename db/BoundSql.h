// A statement whose values are kept apart from its text: on PostgreSQL and
// SQLite it is prepared once per connection and its values go with each run
// as bound values (Connection::OpenRecordsetBound, ExecuteBound), so the
// point-of-sale statements, run thousands of times a day, are parsed once;
// on the other databases it runs as the same statement with the values
// written as literals, exactly as QuotText and QuotDate write them.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

namespace ravelo {

class BoundSql
{
public:
    // Statement text; it holds no "?" and no "$" of its own.
    BoundSql &sql(const QString &text);
    // A value as QuotText writes it (trimmed; NULL as the empty text).
    BoundSql &text(const QVariant &value);
    // A date as QuotDate writes it (NULL when it is no date).
    BoundSql &date(const QVariant &value);
    // A number, its digits as they stand.
    BoundSql &number(const QString &digits);

    // The statement with the values as literals.
    const QString &literal() const { return m_literal; }
    // With the values marked "$1".."$n" (PostgreSQL) or "?1".."?n" (SQLite).
    const QString &pgText() const { return m_pg; }
    const QString &sqliteText() const { return m_sqlite; }
    // The values' texts; a null text is bound as NULL.
    const QStringList &values() const { return m_values; }
    bool isNumber(int i) const { return m_numbers.value(i); }

private:
    BoundSql &value(const QString &bound, const QString &literal, bool number = false);
    QString m_literal;
    QString m_pg;
    QString m_sqlite;
    QStringList m_values;
    QVector<bool> m_numbers;
};

} // namespace ravelo
