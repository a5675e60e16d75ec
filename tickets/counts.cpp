// Issued, sold and voided counts of stock-in batches.
#include "tickets/bmDawnfield.h"

#include "app/errors.h"
#include "app/logs.h"
#include "db/Connection.h"
#include "db/Recordset.h"
#include "db/literals.h"

namespace ravelo {

namespace {

// A 10-digit range bound as a 12-digit single-ticket bound: platinum books
// (activity "1") number their items from "01", other tickets carry "00".
QString saleBound(const QString &tkNo)
{
    // A 10-digit bound such as "1100000005" (activity "1") becomes "110000000501", and
    // "1200000005" becomes "120000000500".
    return tkNo + (tkNo.mid(1, 1) == QLatin1String("1") ? QStringLiteral("01") : QStringLiteral("00"));
}

// Only the first item of a ticket ("00") or of a book ("01") counts as a sale.
const QString kSoldItems = QStringLiteral("   and ( substring(TKNo, 11 , 2) = '00' ")
                           + QStringLiteral("    or   substring(TKNo, 11 , 2) = '01' )")
                           + QStringLiteral("   and not( SaleDate is null ) ");
// Each void is a ticket_log row of this operation type; sold and void counts both append one of
// these fragments after the recvno condition.
const QString kVoided = QStringLiteral("   and optype = '作廢' ");

// Reads the field of the current row only: an empty result counts as 0, and a text that is no
// 64-bit integer raises an overflow error rather than giving a wrong number.
qint64 countValue(const RecordsetPtr &rs, const QString &field)
{
    if (rs->EOF_())
        return 0;
    bool ok = false;
    const qint64 n = NumericText(rs->Text(field)).toLongLong(&ok);
    if (!ok)
        raiseErr(kErrOverflow, QStringLiteral("count out of range: ") + rs->Text(field));
    return n;
}

// A missing connection raises too, so every caller's catch reports it and answers 0.
qint64 runCount(const ConnectionPtr &cn, const QString &sql, const QString &field)
{
    if (!cn)
        raiseErr(kErrInvalidUse, QStringLiteral("no connection"));
    return countValue(cn->OpenRecordset(sql), field);
}

} // namespace

QString sqlGetIssue(const QString &recvNo)
{
    return QStringLiteral("Select sum(TKCount) as sumTKCount from ticket_issue ") + QStringLiteral(" where recvno = ")
           + QuotText(recvNo);
}

// Either bound may be empty and is then left out; the given bounds are widened by saleBound
// because sold rows are compared on their full 12-digit TKNo.
QString sqlGetSaleCount(const QString &recvNo, const QString &tkNoB, const QString &tkNoE)
{
    QString sql = QStringLiteral("Select count(*) as sumRec from tickets ") + QStringLiteral(" where recvno = ")
                  + QuotText(recvNo) + kSoldItems;
    if (!tkNoB.isEmpty())
        sql += QStringLiteral(" and tkno >= ") + QuotText(saleBound(tkNoB));
    if (!tkNoE.isEmpty())
        sql += QStringLiteral(" and TKNo <= ") + QuotText(saleBound(tkNoE));
    return sql;
}

// Unlike the sale count, the bounds go into the comparison exactly as given, without the two-digit
// widening.
QString sqlGetVoidCount(const QString &recvNo, const QString &tkNoB, const QString &tkNoE)
{
    QString sql = QStringLiteral("Select count(*) as sumRec from ticket_log ") + QStringLiteral(" where recvno = ")
                  + QuotText(recvNo) + kVoided;
    if (!tkNoB.isEmpty())
        sql += QStringLiteral(" and TKNo >= ") + QuotText(tkNoB);
    if (!tkNoE.isEmpty())
        sql += QStringLiteral(" and TKNo <= ") + QuotText(tkNoE);
    return sql;
}

// Issues are read on the main connection, sales and voids on the ticket connection; any failure is
// reported and gives 0, so 0 here can also mean an error.
qint64 GetIssue(const QString &recvNo)
{
    qint64 result = 0;
    try {
        result = runCount(gCn, sqlGetIssue(recvNo), QStringLiteral("sumTKCount"));
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("fmRavelo_GetIssue"));
        return 0;
    }
    return result;
}

qint64 GetSaleCount(const QString &recvNo, const QString &tkNoB, const QString &tkNoE)
{
    qint64 result = 0;
    try {
        result = runCount(gTKCn, sqlGetSaleCount(recvNo, tkNoB, tkNoE), QStringLiteral("sumRec"));
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("bmDawnfield_GetSaleCount"));
        return 0;
    }
    return result;
}

qint64 GetVoidCount(const QString &recvNo, const QString &tkNoB, const QString &tkNoE)
{
    qint64 result = 0;
    try {
        result = runCount(gTKCn, sqlGetVoidCount(recvNo, tkNoB, tkNoE), QStringLiteral("sumRec"));
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("fmRavelo_GetVoidCount"));
        return 0;
    }
    return result;
}

// ok is false until every chunk has been read; any failure reports the error and returns an empty
// hash. A batch that no query returns gets no key, and a batch returned by only some queries keeps
// the member defaults for the others.
QHash<QString, TKCounts> GetCountsOfBatches(const QStringList &recvNos, bool *ok)
{
    QHash<QString, TKCounts> result;
    if (ok)
        *ok = false;
    try {
        // Long lists are cut into chunks so that no statement grows without
        // bound (SQLite and some ODBC drivers limit the statement length).
        constexpr int kChunk = 500;
        // For example, 1200 numbers give chunks 0–499, 500–999 and 1000–1199, which makes three
        // statements each and nine in all.
        for (int from = 0; from < recvNos.size(); from += kChunk) {
            QStringList literals;
            for (const QString &no : recvNos.mid(from, kChunk))
                literals << QuotText(no);
            const QString in = QStringLiteral(" where recvno in (") + literals.join(QLatin1Char(',')) + QLatin1Char(')');
            struct Query
            {
                ConnectionPtr cn;
                QString sql;
                // Pointer to the TKCounts member this query fills, so one loop serves all three
                // queries.
                qint64 TKCounts::*member;
            };
            const Query queries[] = {
                {gCn, QStringLiteral("Select recvno, sum(TKCount) as n from ticket_issue ") + in
                          + QStringLiteral(" group by recvno"),
                 &TKCounts::issued},
                {gTKCn, QStringLiteral("Select recvno, count(*) as n from tickets ") + in + kSoldItems
                            + QStringLiteral(" group by recvno"),
                 &TKCounts::sold},
                {gTKCn, QStringLiteral("Select recvno, count(*) as n from ticket_log ") + in + kVoided
                            + QStringLiteral(" group by recvno"),
                 &TKCounts::voided},
            };
            for (const Query &q : queries) {
                if (!q.cn)
                    raiseErr(kErrInvalidUse, QStringLiteral("no connection"));
                const RecordsetPtr rs = q.cn->OpenRecordset(q.sql);
                // Column 0 is recvno, the grouping key; each batch row sets only the member of the
                // current query.
                for (; !rs->EOF_(); rs->MoveNext())
                    result[rs->Text(0)].*q.member = countValue(rs, QStringLiteral("n"));
            }
        }
        if (ok)
            *ok = true;
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("bmDawnfield_GetCountsOfBatches"));
        return {};
    }
    return result;
}

// Three scalar subqueries for a select list: recvNoColumn is pasted in unquoted, as a column of
// the outer query, and coalesce makes a batch without issues show 0, like the two counts.
QString CountColumnsOfBatch(const QString &recvNoColumn)
{
    // Inside each subquery the bare column names are the counted table's own.
    const QString batch = QStringLiteral(" where recvno = ") + recvNoColumn;
    return QStringLiteral("(Select coalesce(sum(TKCount), 0) from ticket_issue ") + batch + QStringLiteral(") ,")
           + QStringLiteral("(Select count(*) from tickets ") + batch + kSoldItems + QStringLiteral(") ,")
           + QStringLiteral("(Select count(*) from ticket_log ") + batch + kVoided + QStringLiteral(")");
}

} // namespace ravelo
