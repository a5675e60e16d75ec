/*
 * Finds the built-in schema script for a database type, reads it, cuts it into statements and runs
 * them on a connection. ApplySchema drives the path: the connection's type picks the resource
 * through SchemaResource and SchemaScript, SplitSqlScript chooses batch splitting for SQL Server
 * and Oracle or statement splitting for the rest, and each piece goes to Execute in script order.
 * On SQLite and PostgreSQL the whole run sits inside one transaction guard that is committed only
 * after the last statement.
 */
#include "db/schema.h"

#include "app/errors.h"
#include "db/Connection.h"
#include "db/basADODB.h"

#include <QFile>

namespace ravelo {

QString SchemaResource(const QString &dbType)
{
    // Type strings are compared exactly, case included; "SQL_DB" shares the SQL Server script.
    if (dbType == QLatin1String("SQLITE"))
        return QStringLiteral(":/sql/sqlite.sql");
    if (dbType == QLatin1String("PG_SQL"))
        return QStringLiteral(":/sql/postgresql.sql");
    if (dbType == QLatin1String("MS_SQL") || dbType == QLatin1String("SQL_DB"))
        return QStringLiteral(":/sql/mssql.sql");
    if (dbType == QLatin1String("ORACLE"))
        return QStringLiteral(":/sql/oracle.sql");
    // An empty path tells the caller the type has no script; SchemaScript turns it into an
    // RvError.
    return QString();
}

QString SchemaScript(const QString &dbType)
{
    const QString path = SchemaResource(dbType);
    if (path.isEmpty())
        throw RvError(kErrInvalidUse, QStringLiteral("No schema script for database type %1").arg(dbType));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw RvError(kErrFile, QStringLiteral("Schema script %1 cannot be read").arg(path));
    // Read whole as UTF-8. A script with no statements is not an error here; it later splits into
    // an empty list and ApplySchema runs nothing.
    return QString::fromUtf8(f.readAll());
}

namespace {

// True when the statement holds something besides blanks and comments.
bool hasCode(const QString &stmt)
{
    const QStringList lines = stmt.split(QLatin1Char('\n'));
    for (const QString &l : lines) {
        const QString t = l.trimmed();
        if (!t.isEmpty() && !t.startsWith(QLatin1String("--")))
            return true;
    }
    return false;
}

QStringList splitBatches(const QString &script, const QString &separator)
{
    // Lines gather in cur until one whose trimmed text equals the separator with case ignored: "
    // go " ends a batch, but "GO;" or a GO inside a longer line does not. The separator line
    // itself is never kept.
    QStringList out;
    QString cur;
    const QStringList lines = script.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (line.trimmed().compare(separator, Qt::CaseInsensitive) == 0) {
            if (hasCode(cur))
                out.append(cur.trimmed());
            cur.clear();
        } else {
            cur += line + QLatin1Char('\n');
        }
    }
    // The text after the last separator is a batch too, so a script need not end with one.
    if (hasCode(cur))
        out.append(cur.trimmed());
    return out;
}

// Walks the text one character at a time. Comments, quoted strings and dollar-quoted bodies are
// copied whole into the current statement, so a semicolon inside them does not split it; only a
// bare semicolon flushes.
QStringList splitStatements(const QString &s)
{
    QStringList out;
    QString cur;
    const int n = s.size();
    int i = 0;
    // Drops pieces of only blanks and comments, so ";;" or a trailing comment gives no empty
    // statement. The semicolon itself is never kept.
    auto flush = [&] {
        if (hasCode(cur))
            out.append(cur.trimmed());
        cur.clear();
    };
    while (i < n) {
        const QChar c = s.at(i);
        if (c == QLatin1Char('-') && i + 1 < n && s.at(i + 1) == QLatin1Char('-')) {
            // The newline is left for the next pass; a comment on the last line runs to the end of
            // the text.
            const int end = s.indexOf(QLatin1Char('\n'), i);
            const int stop = end < 0 ? n : end;
            cur += s.mid(i, stop - i);
            i = stop;
        } else if (c == QLatin1Char('/') && i + 1 < n && s.at(i + 1) == QLatin1Char('*')) {
            const int end = s.indexOf(QLatin1String("*/"), i + 2);
            // An unclosed block comment takes the rest of the script.
            const int stop = end < 0 ? n : end + 2;
            cur += s.mid(i, stop - i);
            i = stop;
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // A doubled quote stands for one quote and does not close: in 'it''s;x' the scan steps
            // over the pair and stops at the last quote, keeping the semicolon inside.
            int j = i + 1;
            while (j < n) {
                if (s.at(j) == c) {
                    if (j + 1 < n && s.at(j + 1) == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // An unclosed quote takes the rest of the script.
            const int stop = qMin(j + 1, n);
            cur += s.mid(i, stop - i);
            i = stop;
        } else if (c == QLatin1Char('$')) {
            // A dollar-quoted body ($tag$ ... $tag$) may hold semicolons.
            int j = i + 1;
            // The tag is letters, digits and underscores between two dollar signs: "$body$" is
            // matched by the next "$body$", and "$$" by the next "$$".
            while (j < n && (s.at(j).isLetterOrNumber() || s.at(j) == QLatin1Char('_')))
                ++j;
            if (j < n && s.at(j) == QLatin1Char('$')) {
                const QString tag = s.mid(i, j - i + 1);
                const int end = s.indexOf(tag, j + 1);
                const int stop = end < 0 ? n : end + tag.size();
                cur += s.mid(i, stop - i);
                i = stop;
            } else {
                cur += c;
                ++i;
            }
        } else if (c == QLatin1Char(';')) {
            flush();
            ++i;
        } else {
            cur += c;
            ++i;
        }
    }
    flush();
    return out;
}

} // namespace

QStringList SplitSqlScript(const QString &script, const QString &dbType)
{
    // "GO" and "/" must stand alone on their lines; semicolons inside such a batch stay in it.
    if (dbType == QLatin1String("MS_SQL") || dbType == QLatin1String("SQL_DB"))
        return splitBatches(script, QStringLiteral("GO"));
    if (dbType == QLatin1String("ORACLE"))
        return splitBatches(script, QStringLiteral("/"));
    return splitStatements(script);
}

void ApplySchema(Connection &cn)
{
    // Access is refused before any script is looked up.
    const QString dbType = DBTypeOfKey(DBTypeKey(cn));
    if (dbType == QLatin1String("ACCESS"))
        throw RvError(kErrInvalidUse, QStringLiteral("Access files are opened read-only; no schema can be applied"));
    const QStringList statements = SplitSqlScript(SchemaScript(dbType), dbType);
    // SQLite and PostgreSQL take DDL inside a transaction: all or nothing.
    const bool transactional = dbType == QLatin1String("SQLITE") || dbType == QLatin1String("PG_SQL");
    if (transactional) {
        // A statement that throws skips commit, and the error passes to the caller with the guard
        // never committed.
        TransactionGuard guard(cn, true);
        for (const QString &stmt : statements)
            cn.Execute(stmt);
        guard.commit();
    } else {
        // Each SQL Server or Oracle batch stands alone: a failure stops the rest and leaves
        // earlier batches in place.
        for (const QString &stmt : statements)
            cn.Execute(stmt);
    }
}

} // namespace ravelo
