// A statement with parameters, prepared once and run many times (message
// lookup), or a stored procedure with output parameters (serial numbers).
#pragma once

#include "db/Connection.h"

#include <QSqlQuery>
#include <QVector>

namespace ravelo {

enum class CommandType { Text, StoredProc };

struct Parameter
{
    QString name;
    QVariant value;
    bool output = false;
    int size = 0;
    bool input = true;        // false for a pure output and for the return value
    bool returnValue = false; // the procedure's return value (index 0 after Refresh)
};

class Command
{
public:
    ConnectionPtr ActiveConnection;
    QString CommandText;
    int CommandTimeout = 30;
    CommandType Type = CommandType::Text;
    QVector<Parameter> Parameters;

    // Appends a text input parameter of at most size characters.
    void AppendTextParameter(const QString &name, int size);
    void SetParameter(int index, const QVariant &value);
    // Fetches the parameter list of a stored procedure from the server
    // (index 0 is the return value).
    void Refresh();
    QVariant OutputValue(const QString &name) const;

    RecordsetPtr Execute();

private:
    std::unique_ptr<QSqlQuery> m_query;
    QString m_prepared;
};

} // namespace ravelo
