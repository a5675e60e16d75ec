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
    // Another statement's text and values after this one's.
    BoundSql &append(const BoundSql &other);

    // The statement with the values as literals. Made when first asked for
    // (an error message, a database without bound values): the bound forms
    // are what runs thousands of times a day.
    const QString &literal() const;
    // With the values marked "$1".."$n" (PostgreSQL) or "?1".."?n" (SQLite).
    const QString &pgText() const;
    const QString &sqliteText() const;
    // The values' texts; a null text is bound as NULL.
    const QStringList &values() const { return m_values; }
    bool isNumber(int i) const { return m_kinds.value(i) == Kind::Number; }

private:
    enum class Kind : char { Text, Date, Number };
    BoundSql &value(const QString &bound, const QVariant &source, Kind kind);
    QString marked(QChar marker) const;
    void reserveFirst();

    // Text pieces and value places in order: the value's index, or -1 for
    // the text of m_sql at the same position.
    QStringList m_sql;
    QVector<int> m_order;
    QStringList m_values;
    QVector<QVariant> m_sources;
    QVector<Kind> m_kinds;
    mutable QString m_literal, m_pg, m_sqlite;
    mutable bool m_hasLiteral = false, m_hasPg = false, m_hasSqlite = false;
};

} // namespace ravelo
