/*
 * Writes Ticket_Log rows, each with a matching application-log row, in transactions that a
 * TicketLogBatch opens on demand and ends when told to. write adds one ticket. On SQLite and
 * PostgreSQL, writeRange adds a whole numbered range with one set-based insert per table. Both
 * open the transaction first, and on PostgreSQL it takes an advisory lock per operation type and
 * batch. Tickets written wait in a pending list until commit moves them to the committed list that
 * takeCommitted hands out. A failed write rolls back, rewrites and commits the pending tickets
 * without the failed one, and keeps the exception for reportFailure.
 */
#include "tickets/voids.h"

#include "app/errors.h"
#include "app/logs.h"
#include "db/BoundSql.h"
#include "db/Connection.h"
#include "db/serials.h"
#include "tickets/bmDawnfield.h"

namespace ravelo {

// The lock lasts until the transaction ends, so transactions writing rows of the same OPType and
// RecvNo wait on each other; hashtext maps the key to an integer, so distinct keys that hash alike
// also wait.
BoundSql TicketLogLock(const QString &opType, const QString &recvNo)
{
    return BoundSql()
        .sql(QStringLiteral("select pg_advisory_xact_lock(hashtext("))
        .text(QStringLiteral("Ticket_Log.") + opType + QLatin1Char(':') + recvNo)
        .sql(QStringLiteral("))"));
}

TicketLogBatch::TicketLogBatch(const ConnectionPtr &cn, const TicketLogRec &rec, const QString &progId,
                               const QString &actionId, const QString &msgPrefix, const QString &apRemark)
    : m_cn(cn), m_msgPrefix(msgPrefix), m_rec(rec), m_progId(progId), m_actionId(actionId), m_apRemark(apRemark)
{
    // No method checks m_cn again, so a null connection is refused here.
    if (!m_cn)
        throw RvError(kErrInvalidUse, QStringLiteral("no connection"));
}

TicketLogBatch::~TicketLogBatch()
{
    // Only a transaction this batch opened and has not ended is rolled back, and its pending
    // tickets go with it.
    if (m_open) {
        try {
            m_cn->RollbackTrans();
        } catch (const std::exception &) {
            // A destructor must not throw; the server drops the transaction.
        }
    }
}

void TicketLogBatch::writeRows(const QString &tkNo)
{
    // Prepared once per connection: a void of a long range that goes ticket
    // by ticket runs them thousands of times.
    TicketLogRec rec = m_rec;
    rec.TKNo = tkNo;
    m_cn->ExecuteBound(TicketLogInsert(rec));
    // Every row carries a remark, also an empty one.
    m_cn->ExecuteBound(APLogInsert(m_progId, m_actionId, m_msgPrefix + tkNo,
                                   m_apRemark.isNull() ? QStringLiteral("") : m_apRemark));
}

bool TicketLogBatch::write(const QString &tkNo)
{
    // Opens a transaction only on the first write after a commit, rollback or recovery; later
    // writes join it.
    open();
    try {
        writeRows(tkNo);
        // Listed only once both rows went in, so recover rewrites exactly the tickets that
        // succeeded.
        m_pending.append(tkNo);
        return true;
    } catch (const std::exception &) {
        m_failure = std::current_exception();
    }
    // After recover, the earlier tickets are committed and show up in takeCommitted; the false
    // leaves the choice to go on to the caller.
    recover();
    return false;
}

void TicketLogBatch::recover()
{
    // The ticket's log row may stand without its application-log row, and on
    // PostgreSQL the failed statement has aborted the whole transaction: roll
    // back and write the others again without it.
    m_open = false;
    m_cn->RollbackTrans();
    // Example: with A and B pending and C failing, A and B are written again in a new transaction
    // and committed, and C is left out; if a rewrite throws, the transaction stays open for the
    // destructor to roll back.
    if (!m_pending.isEmpty()) {
        open();
        for (const QString &done : std::as_const(m_pending))
            writeRows(done);
        commit();
    }
}

bool TicketLogBatch::writesRanges() const
{
    const QString driver = m_cn->driverName();
    return driver == QLatin1String("QSQLITE") || driver == QLatin1String("QPSQL");
}

bool TicketLogBatch::writeRange(const QString &prefix, qint64 first, qint64 last, int width)
{
    // A false return writes nothing and leaves the transaction as it was.
    if (!writesRanges() || first > last || width < 1 || width > 18)
        return false;
    const bool pg = m_cn->driverName() == QLatin1String("QPSQL");
    // The numbers, and each one's ticket number as the loop writes it.
    const QString w = QString::number(width);
    const QString series = pg ? QStringLiteral(" FROM generate_series(") : QStringLiteral(" FROM s");
    // Pads n to width digits in SQL, e.g. width 5 and n 7: lpad gives 00007 on PostgreSQL, and
    // substr('00000' || 7, -5) keeps the last five characters, 00007, on SQLite; prefix goes in
    // front.
    const QString number = pg ? QStringLiteral("lpad(n::text, ") + w + QStringLiteral(", '0')")
                              : QStringLiteral("substr('") + QString(width, QLatin1Char('0')) + QStringLiteral("' || n, -")
                                    + w + QLatin1Char(')');
    // SQLite needs the recursive CTE s(n), counting first to last, ahead of the INSERT.
    auto head = [&](BoundSql &sql) {
        if (!pg) {
            sql.sql(QStringLiteral("WITH RECURSIVE s(n) AS (SELECT "))
                .number(QString::number(first))
                .sql(QStringLiteral(" UNION ALL SELECT n + 1 FROM s WHERE n < "))
                .number(QString::number(last))
                .sql(QStringLiteral(") "));
        }
    };
    // The FROM clause after the SELECT list: generate_series as n, ordered so rows go in by
    // number, on PostgreSQL, or the CTE s on SQLite.
    auto tail = [&](BoundSql &sql) {
        if (pg) {
            sql.sql(series)
                .number(QString::number(first))
                .sql(QStringLiteral("::bigint, "))
                .number(QString::number(last))
                .sql(QStringLiteral("::bigint) AS n ORDER BY n"));
        } else {
            sql.sql(series);
        }
    };
    BoundSql log;
    head(log);
    log.sql(QStringLiteral("INSERT INTO Ticket_Log ( RecvNo , IssueNo , OPType , TKNo , TKType , OPDate , UserID , "
                           "StoreID , CheckNo , POSID , Remark , FileDate ) SELECT "))
        .text(m_rec.RecvNo)
        .sql(QStringLiteral(", "))
        .text(m_rec.IssueNo)
        .sql(QStringLiteral(", "))
        .text(m_rec.OPType)
        .sql(QStringLiteral(", "))
        .text(prefix)
        .sql(QStringLiteral(" || ") + number + QStringLiteral(", "))
        .text(m_rec.TKType)
        .sql(QStringLiteral(", "))
        .text(m_rec.OPDate)
        .sql(QStringLiteral(", "))
        .text(m_rec.UserID)
        .sql(QStringLiteral(", "))
        .text(m_rec.StoreID)
        .sql(QStringLiteral(", "))
        .text(m_rec.CheckNo)
        .sql(QStringLiteral(", "))
        .text(m_rec.POSID)
        .sql(QStringLiteral(", "))
        .text(m_rec.Remark)
        .sql(QStringLiteral(", ") + gNowFunc);
    tail(log);
    // Uses the same series and padding, so each ticket row gets an application-log row whose
    // message ends in the same ticket number.
    BoundSql ap;
    head(ap);
    ap.sql(QStringLiteral("INSERT INTO xxAPLOG ( UserID, LoginWS, ProgID, ActionID, LogMsg, Remark, FileDate ) SELECT "))
        .text(gUserID)
        .sql(QStringLiteral(", "))
        .text(gWSName.left(20))
        .sql(QStringLiteral(", "))
        .text(m_progId)
        .sql(QStringLiteral(", "))
        .text(m_actionId)
        .sql(QStringLiteral(", "))
        .text(m_msgPrefix + prefix)
        .sql(QStringLiteral(" || ") + number + QStringLiteral(", "))
        .text(m_apRemark)
        .sql(QStringLiteral(", ") + gNowFunc);
    tail(ap);
    // Both inserts share one transaction, and a failure in either rolls back both along with the
    // pending tickets, which recover then rewrites.
    open();
    try {
        m_cn->ExecuteBound(log);
        m_cn->ExecuteBound(ap);
    } catch (const std::exception &) {
        m_failure = std::current_exception();
        recover();
        return false;
    }
    // Formats each number as the SQL did, so that commit reports the range's tickets in number
    // order.
    for (qint64 n = first; n <= last; ++n)
        m_pending.append(prefix + QStringLiteral("%1").arg(n, width, 10, QLatin1Char('0')));
    return true;
}

QVector<RecordsetPtr> TicketLogBatch::open(const QVector<BoundSql> &with)
{
    // When already open, nothing runs, the with statements included, and no results come back.
    if (m_open)
        return {};
    QVector<BoundSql> statements;
    if (m_cn->driverName() == QLatin1String("QPSQL"))
        statements << TicketLogLock(m_rec.OPType, m_rec.RecvNo);
    statements << with;
    // Records whether a transaction was open before this call, which decides below whether a
    // failure is rolled back here.
    const bool outside = m_cn->inTransaction();
    QVector<RecordsetPtr> results;
    try {
        results = m_cn->BeginTransWith(true, statements);
    } catch (...) {
        // A statement after the beginning failed: the transaction begun is
        // this batch's to end, one around it is not.
        if (!outside && m_cn->inTransaction()) {
            try {
                m_cn->RollbackTrans();
            } catch (const std::exception &) {
            }
        }
        throw;
    }
    m_open = true;
    // Drops the lock's result: a lock plus two with statements gives three results, of which the
    // last two are returned.
    return results.mid(statements.size() - with.size());
}

void TicketLogBatch::commit()
{
    if (!m_open)
        return;
    // A failed commit has ended the transaction and its tickets too.
    m_open = false;
    // Pending is emptied before the commit, so tickets reach m_committed only after it succeeds.
    QStringList written;
    written.swap(m_pending);
    m_cn->CommitTrans();
    m_committed += written;
}

void TicketLogBatch::rollback()
{
    if (!m_open)
        return;
    m_open = false;
    // Rolled-back tickets never reach m_committed.
    m_pending.clear();
    m_cn->RollbackTrans();
}

QStringList TicketLogBatch::takeCommitted()
{
    // The caller gets every ticket committed since the last call, and the list starts empty again.
    QStringList out;
    out.swap(m_committed);
    return out;
}

void TicketLogBatch::reportFailure(const QString &tag) const
{
    // m_failure is not cleared here, so it holds the latest failure of write or writeRange until
    // another replaces it.
    if (!m_failure)
        return;
    try {
        // Rethrown so that ShowErrLog runs inside a handler of the stored exception.
        std::rethrow_exception(m_failure);
    } catch (const std::exception &) {
        ShowErrLog(tag);
    }
}

} // namespace ravelo
