/*
 * Wraps a connection's SQL execution in a command object that holds text, a command type and an
 * ordered parameter list. Refresh fills that list from the server catalogue, with slot 0 reserved
 * for a return value. Execute turns stored-procedure calls into an escaped call statement, binds
 * parameters by position and copies output values back into the list. The prepared query and its
 * statement text are kept between calls, so repeated runs of the same statement skip preparing.
 */
#include "db/Command.h"

#include "app/errors.h"
#include "db/Recordset.h"

#include <QSqlError>

namespace ravelo {

namespace {

// Throws unless the pointer is set and the connection is open, so callers can use the returned
// reference directly.
Connection &activeConnection(const ConnectionPtr &cn, const QString &sql)
{
    if (!cn || !cn->isOpen())
        throw RvError(kErrConnect, QStringLiteral("Operation is not allowed when the object is closed."), sql);
    return *cn;
}

// The procedure's own name, without owner or schema, for catalogue lookups.
QString bareName(const QString &name)
{
    // Example: " dbo.[Proc] " trims, cuts after the last dot and drops brackets to give "Proc".
    QString n = name.trimmed();
    const int dot = n.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        n = n.mid(dot + 1);
    n.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
    return n;
}

// Only one leading @ is removed, so "@Id" and "Id" compare equal.
QString withoutAt(const QString &name)
{
    return name.startsWith(QLatin1Char('@')) ? name.mid(1) : name;
}

QString quoted(const QString &text)
{
    // Embedded quotes are doubled: O'Neil becomes 'O''Neil', keeping the name a single SQL
    // literal.
    return QLatin1Char('\'') + QString(text).replace(QLatin1String("'"), QLatin1String("''")) + QLatin1Char('\'');
}

// A return slot is output-only and starts at 0.
Parameter returnParameter(const QString &name)
{
    Parameter ret;
    ret.name = name;
    ret.returnValue = true;
    ret.output = true;
    ret.input = false;
    ret.value = 0;
    return ret;
}

// Rows of (name, mode, length) from the server's catalogue. SQL Server
// lists OUTPUT parameters as INOUT, Oracle as OUT or IN/OUT.
void appendParameters(QVector<Parameter> &list, Recordset &rs)
{
    for (; !rs.EOF_(); rs.MoveNext()) {
        Parameter p;
        p.name = rs.Text(0);
        const QString mode = rs.Text(1).toUpper();
        // Substring tests make INOUT and IN/OUT both input and output, while OUT alone is output
        // only.
        p.input = mode.contains(QLatin1String("IN"));
        p.output = mode.contains(QLatin1String("OUT"));
        // The length column gives the size; output text is padded to it at execute time.
        p.size = rs.Value(2).toInt();
        list.append(p);
    }
}

} // namespace

void Command::AppendTextParameter(const QString &name, int size)
{
    Parameter p;
    p.name = name;
    p.size = size;
    p.value = QString();
    Parameters.append(p);
}

// After Refresh, index 0 is the return slot and arguments start at 1.
void Command::SetParameter(int index, const QVariant &value)
{
    if (index < 0 || index >= Parameters.size())
        throw RvError(kErrNoField, QStringLiteral("Item cannot be found in the collection corresponding to the "
                                                  "requested name or ordinal. (parameter %1)")
                                       .arg(index));
    Parameters[index].value = value;
}

void Command::Refresh()
{
    Connection &cn = activeConnection(ActiveConnection, CommandText);
    const QString name = bareName(CommandText);
    QVector<Parameter> list;
    // The provider name picks which catalogue is queried.
    if (cn.Provider().startsWith(QLatin1String("MSDAORA"), Qt::CaseInsensitive)) {
        // Oracle procedures have no return value; index 0 stays a placeholder
        // so that arguments keep their positions.
        list.append(returnParameter(QStringLiteral("RETURN_VALUE")));
        RecordsetPtr rs = cn.OpenRecordset(
            QStringLiteral("SELECT ARGUMENT_NAME, IN_OUT, DATA_LENGTH FROM USER_ARGUMENTS WHERE OBJECT_NAME = %1 "
                           "AND PACKAGE_NAME IS NULL AND ARGUMENT_NAME IS NOT NULL ORDER BY POSITION")
                .arg(quoted(name.toUpper())));
        appendParameters(list, *rs);
    } else {
        list.append(returnParameter(QStringLiteral("@RETURN_VALUE")));
        RecordsetPtr rs = cn.OpenRecordset(
            QStringLiteral("SELECT PARAMETER_NAME, PARAMETER_MODE, CHARACTER_MAXIMUM_LENGTH "
                           "FROM INFORMATION_SCHEMA.PARAMETERS WHERE SPECIFIC_NAME = %1 ORDER BY ORDINAL_POSITION")
                .arg(quoted(name)));
        appendParameters(list, *rs);
    }
    // Only the return slot means no catalogue rows, so a procedure without arguments also fails
    // here; Parameters stays untouched on any throw.
    if (list.size() == 1)
        throw RvError(kErrSql, QStringLiteral("Stored procedure %1 not found or has no parameters").arg(CommandText));
    Parameters = list;
}

QVariant Command::OutputValue(const QString &name) const
{
    const QString wanted = withoutAt(name);
    // Matching ignores case and any leading @; the first match wins.
    for (const Parameter &p : Parameters)
        if (withoutAt(p.name).compare(wanted, Qt::CaseInsensitive) == 0)
            return p.value;
    throw RvError(kErrNoField, QStringLiteral("Item cannot be found in the collection corresponding to the requested "
                                              "name or ordinal. (%1)")
                                   .arg(name));
}

RecordsetPtr Command::Execute()
{
    Connection &cn = activeConnection(ActiveConnection, CommandText);

    // Plain text without parameters bypasses preparing and binding entirely.
    if (Type == CommandType::Text && Parameters.isEmpty())
        return cn.OpenRecordset(CommandText);

    QString statement = CommandText;
    int first = 0;
    if (Type == CommandType::StoredProc) {
        const bool hasReturn = !Parameters.isEmpty() && Parameters.first().returnValue;
        const bool oracle = cn.Provider().startsWith(QLatin1String("MSDAORA"), Qt::CaseInsensitive);
        // Oracle calls skip slot 0, so Parameters index 1 binds to position 0.
        first = hasReturn && oracle ? 1 : 0;
        QStringList marks;
        for (int i = hasReturn ? 1 : 0; i < Parameters.size(); ++i)
            marks.append(QStringLiteral("?"));
        // Example: three parameters with a return slot give "{? = call P(?,?)}" on SQL Server, but
        // "{call P(?,?)}" on Oracle.
        statement = QStringLiteral("{%1call %2(%3)}")
                        .arg(hasReturn && !oracle ? QStringLiteral("? = ") : QString(), CommandText.trimmed(),
                             marks.join(QLatin1Char(',')));
    }

    // Prepared once, run many times (the message lookup runs per message).
    if (!m_query || m_prepared != statement) {
        m_query = std::make_unique<QSqlQuery>(cn.database());
        m_query->setForwardOnly(true);
        if (!m_query->prepare(statement)) {
            const QSqlError e = m_query->lastError();
            // Clearing both means the next call prepares again instead of reusing a failed query.
            m_query.reset();
            m_prepared.clear();
            raiseSqlError(e, kErrSql, statement);
        }
        m_prepared = statement;
    }
    for (int i = first; i < Parameters.size(); ++i) {
        const Parameter &p = Parameters.at(i);
        QSql::ParamType dir = QSql::In;
        if (p.output)
            dir = p.input ? QSql::InOut : QSql::Out;
        QVariant v = p.value;
        // An output text needs room for the answer.
        if (p.output && (v.isNull() || v.typeId() == QMetaType::QString) && !p.returnValue)
            v = QString(qMax(p.size, 255), QLatin1Char(' '));
        if (p.returnValue)
            v = 0;
        // Positions shift by first, so binding lines up with the placeholders built above.
        m_query->bindValue(i - first, v, dir);
    }
    if (!m_query->exec())
        raiseSqlError(m_query->lastError(), kErrSql, statement);
    RecordsetPtr rs = Recordset::FromQuery(*m_query);
    // Output values arrive once the results have been read.
    for (int i = first; i < Parameters.size(); ++i)
        if (Parameters.at(i).output)
            Parameters[i].value = m_query->boundValue(i - first);
    // Keep the statement prepared but release its result (and its locks).
    m_query->finish();
    return rs;
}

} // namespace ravelo
