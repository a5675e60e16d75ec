/*
 * Hands out the next serial number for a (code, sub-key) pair, writes rows to the application log
 * table and deletes a row by record number, all through the global connection gCn. getXXNo picks
 * the way by gDBType: the PostgreSQL function getnonext read as a query, counting in the xxNO
 * table through getNoMDB for Access and SQLite, or the stored procedure through getNoNext for
 * every other type. Each routine catches its own failures, logs them and returns false instead of
 * throwing; gSQL and gMsg keep the last statement and failure text for the caller.
 */
#include "db/serials.h"

#include "app/errors.h"
#include "app/globals.h"
#include "app/logs.h"
#include "db/BoundSql.h"
#include "db/Command.h"
#include "db/Connection.h"
#include "db/Recordset.h"
#include "db/literals.h"

#include <QDateTime>
#include <QRegularExpression>

namespace ravelo {

namespace {

// Throws instead of dereferencing a null gCn; every caller in this file catches it and returns
// false.
Connection &mainConnection()
{
    if (!gCn)
        throw RvError(91, QStringLiteral("Object variable or With block variable not set"));
    return *gCn;
}

// For head "X-", code "INV" and sub-key "A01" the text is "X-NoCode:INV/NoBy:A01".
QString failureText(const QString &head, const QString &noCode, const QString &noBy)
{
    return head + QStringLiteral("NoCode:") + noCode + QStringLiteral("/NoBy:") + noBy;
}

} // namespace

bool getNoNext(const QString &noCode, const QString &noBy, QString &noNextStr, long *noNext)
{
    bool result = false;
    try {
        Command cmd;
        cmd.ActiveConnection = gCn;
        cmd.CommandText = QStringLiteral("getNoNext");
        cmd.Type = CommandType::StoredProc;
        cmd.Refresh();
        cmd.SetParameter(1, noCode);
        cmd.SetParameter(2, noBy);
        cmd.Execute();
        // The outputs are read by parameter name after Execute; noNext is written only when a
        // pointer is given.
        noNextStr = cmd.OutputValue(QStringLiteral("@pNoStr")).toString();
        if (noNext)
            *noNext = long(cmd.OutputValue(QStringLiteral("@pNoNext")).toLongLong());
        result = true;
    } catch (const std::exception &) {
        WriteErrLog(QStringLiteral("getNoNext"));
    }
    return result;
}

bool getNoMDB(const QString &noCode, const QString &noBy, long &noNext, QString *noNextStr)
{
    bool result = false;
    try {
        Connection &cn = mainConnection();
        const QString where = QStringLiteral(" Where NoCode = ") + QuotText(noCode) + QStringLiteral("   And NoBy = ")
                              + QuotText(noBy);
        gSQL = QStringLiteral("Select * From xxNO") + where;
        const QString now = QuotDate(QDateTime::currentDateTime());

        // The row is counted up before it is read: the UPDATE takes the write
        // lock (on SQLite the whole file, from BEGIN IMMEDIATE on), so no other
        // workstation can read the same NoNext before we commit. Inside a
        // caller's transaction the same statements run in that transaction.
        std::unique_ptr<TransactionGuard> guard;
        if (!cn.inTransaction())
            guard = std::make_unique<TransactionGuard>(cn, true);
        long changed = 0;
        cn.Execute(QStringLiteral("UPDATE xxNO SET NoNext = NoNext + 1, UpdDate = ") + now + where, &changed);
        // A pair seen for the first time gets 1, and its new row is inserted with NoNext 2, the
        // number after the one handed out now.
        long n = 1;
        if (changed == 0) {
            cn.Execute(QStringLiteral("INSERT INTO xxNO (NoCode, NoBy, NoNext, FileDate, UpdDate) VALUES (")
                       + QuotText(noCode) + QStringLiteral(", ") + QuotText(noBy) + QStringLiteral(", 2, ") + now
                       + QStringLiteral(", ") + now + QStringLiteral(")"));
        } else {
            RecordsetPtr rs = cn.OpenRecordset(gSQL);
            if (rs->EOF_())
                throw RvError(kErrEof, QStringLiteral("xxNO row vanished while counting"), gSQL);
            // After the UPDATE the row holds the next free number, so the caller gets one less: a
            // row at 7 becomes 8 and 7 is handed out.
            n = long(rs->Value(QStringLiteral("NoNext")).toLongLong()) - 1;
        }
        // Committed only when this routine opened the transaction. A throw before it skips the
        // commit and ends in the catch below with false.
        if (guard)
            guard->commit();

        noNext = n;
        if (noNextStr) {
            // Up to 999 the number is padded to three digits after a dash: sub-key "A" and 7 give
            // "A-007". From 1000 on it is padded to four digits with no dash and never cut, so
            // 1234 gives "A1234" and 12345 "A12345".
            if (n <= 999)
                *noNextStr = noBy + QLatin1Char('-') + QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0'));
            else
                *noNextStr = noBy + QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0'));
        }
        result = true;
    } catch (const std::exception &) {
        WriteErrLog(QStringLiteral("getNoMDB"));
    }
    return result;
}

bool getXXNo(const QString &noCode, const QString &noBy, long &noNext, QString &noNextStr)
{
    bool result = false;
    try {
        // The PostgreSQL counter is read as one result row with columns pnonext and pnonextstr; no
        // row counts as failure.
        if (gDBType == QLatin1String("PG_SQL")) {
            gSQL = QStringLiteral("Select * From getnonext( ") + QuotText(noCode) + QStringLiteral(", ")
                   + QuotText(noBy) + QStringLiteral(" )");
            RecordsetPtr rs = mainConnection().OpenRecordset(gSQL);
            if (rs->EOF_()) {
                gMsg = failureText(QStringLiteral("編號程序錯誤-"), noCode, noBy);
                WriteAPLog(kProgID, QStringLiteral("getNo_PGSQL"), gMsg);
                // Early returns leave result false, with gMsg holding the text and the failure in
                // the application log.
                return result;
            }
            noNext = long(rs->Value(QStringLiteral("pnonext")).toLongLong());
            noNextStr = rs->Text(QStringLiteral("pnonextstr"));
        } else if (gDBType == QLatin1String("ACCESS") || gDBType == QLatin1String("SQLITE")) {
            if (!getNoMDB(noCode, noBy, noNext, &noNextStr)) {
                gMsg = failureText(QStringLiteral("編號程序錯誤-"), noCode, noBy);
                WriteAPLog(kProgID, QStringLiteral("getNoMDB"), gMsg);
                return result;
            }
        } else {
            // Every other type, SQL Server and Oracle among them, goes to the stored procedure.
            if (!getNoNext(noCode, noBy, noNextStr, &noNext)) {
                gMsg = failureText(QStringLiteral("SQL編號程序錯誤-"), noCode, noBy);
                WriteAPLog(kProgID, QStringLiteral("getNoNext"), gMsg);
                return result;
            }
        }
        result = true;
    } catch (const std::exception &) {
        WriteErrLog(QStringLiteral("basADODB_getXXNo"));
    }
    return result;
}

BoundSql APLogInsert(const QString &progId, const QString &actionId, const QString &msg, const QString &remark)
{
    // A null remark leaves the Remark column out; an empty but non-null one writes an empty
    // Remark.
    const bool withRemark = !remark.isNull();
    QString columns = QStringLiteral("INSERT INTO xxAPLOG ( ") + QStringLiteral(" UserID, ") + QStringLiteral(" LoginWS, ")
                      + QStringLiteral(" ProgID, ") + QStringLiteral(" ActionID, ") + QStringLiteral(" LogMsg, ");
    if (withRemark)
        columns += QStringLiteral(" Remark, ");
    columns += QStringLiteral(" FileDate ") + QStringLiteral(" ) VALUES ( ");
    BoundSql sql;
    // Values go in through text() and the fixed statement pieces through sql(). The workstation
    // name is cut to its first 20 characters.
    sql.sql(columns)
        .text(gUserID)
        .sql(QStringLiteral(", "))
        .text(gWSName.left(20))
        .sql(QStringLiteral(", "))
        .text(progId)
        .sql(QStringLiteral(", "))
        .text(actionId)
        .sql(QStringLiteral(", "))
        .text(msg)
        .sql(QStringLiteral(", "));
    if (withRemark)
        sql.text(remark).sql(QStringLiteral(", "));
    // FileDate is gNowFunc written as statement text, not as a value.
    sql.sql(gNowFunc + QStringLiteral(") "));
    return sql;
}

bool WriteAPLog(const QString &progId, const QString &actionId, const QString &msg, const QString &remark)
{
    try {
        mainConnection().ExecuteBound(APLogInsert(progId, actionId, msg, remark));
        return true;
    } catch (const std::exception &) {
        WriteErrLog(QStringLiteral("WriteAPLog"));
    }
    return false;
}

bool DelByRNo(const QString &table, long rno)
{
    bool result = false;
    try {
        // A record number below 1 returns false without touching the database.
        if (rno < 1)
            return result;
        // The table name is written into the statement as it is: accept a
        // plain (optionally owner-qualified) name only.
        static const QRegularExpression plainName(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*(\\.[A-Za-z_][A-Za-z0-9_]*)?$"));
        // "xxNO" and "dbo.xxNO" pass; a name with a blank, quote or second dot throws and ends in
        // the catch with false.
        if (!plainName.match(table).hasMatch())
            throw RvError(kErrInvalidUse, QStringLiteral("Invalid table name: %1").arg(table));
        long deleted = 0;
        mainConnection().Execute(QStringLiteral("DELETE FROM ") + table + QStringLiteral(" WHERE RNo = ")
                                     + QString::number(rno),
                                 &deleted);
        // True only when exactly one row went; zero or several rows give false, though a delete of
        // several has already run.
        result = deleted == 1;
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("DelByRNo"));
    }
    return result;
}

} // namespace ravelo
