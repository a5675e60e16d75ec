// A statement prepared once and run many times with text parameters (the
// rows of a void): on SQLite through the C API under the Qt driver, where
// the driver's own binding costs more than the insert; elsewhere through the
// driver's prepared query.
#pragma once

#include "db/Connection.h"

#include <QByteArray>
#include <QStringList>
#include <QVector>

#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace ravelo {

class Command;

class TextStatement
{
public:
    // sql marks its parameters with "?", none of them inside a literal.
    TextStatement(Connection &cn, const QString &sql, int parameterCount);
    ~TextStatement();
    TextStatement(const TextStatement &) = delete;
    TextStatement &operator=(const TextStatement &) = delete;

    // The value of parameter i (from 0) for the following runs; a null text
    // is bound as an empty text, never NULL.
    void bind(int i, const QString &value);
    // Runs the statement; throws RvError when it fails.
    void exec();

private:
    QString m_sql;
    sqlite3 *m_sqlite = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
    QVector<QByteArray> m_values;
    std::unique_ptr<Command> m_command;
};

} // namespace ravelo
