// Writes void rows (or any Ticket_Log rows that differ only in TKNo) with
// their application-log rows, in transactions of many tickets.
#pragma once

#include "app/globals.h"
#include "db/BoundSql.h"
#include "db/Recordset.h"
#include "tickets/TicketRecords.h"

#include <QStringList>
#include <QVector>

#include <exception>
#include <memory>

namespace ravelo {

// The lock a server holds for the writers of batch recvNo's Ticket_Log rows
// of kind opType (the void's batches; a delete of the batch takes it too).
BoundSql TicketLogLock(const QString &opType, const QString &recvNo);

class TicketLogBatch
{
public:
    // rec: the row of every ticket, TKNo set per ticket. Each ticket's
    // application-log row carries progId, actionId, msgPrefix + TKNo and
    // apRemark.
    TicketLogBatch(const ConnectionPtr &cn, const TicketLogRec &rec, const QString &progId, const QString &actionId,
                   const QString &msgPrefix, const QString &apRemark);
    // An open transaction is rolled back: only commit() makes tickets stand.
    ~TicketLogBatch();
    TicketLogBatch(const TicketLogBatch &) = delete;
    TicketLogBatch &operator=(const TicketLogBatch &) = delete;

    // Writes the ticket's two rows in the open transaction (begun when none
    // is). False when either insert failed: then no row of the ticket stands,
    // the tickets written before it in the transaction have been written
    // again and committed, and no transaction is open. Throws RvError when
    // that replay itself fails.
    bool write(const QString &tkNo);
    // Writes the rows of the tickets prefix + n, n from first to last with
    // width digits, as two statements over a number series in the open
    // transaction (begun when none is): a long range costs two statements a
    // transaction instead of two a ticket. The same rows as write() gives
    // each, in the same order. False when the database has no number series
    // here (only SQLite and PostgreSQL do) or a statement failed: then no row
    // of the range stands, the tickets written before it in the transaction
    // have been written again and committed, and no transaction is open; the
    // caller then writes the range ticket by ticket. Throws RvError when the
    // replay itself fails.
    bool writeRange(const QString &prefix, qint64 first, qint64 last, int width);
    // Whether writeRange can write here.
    bool writesRanges() const;
    // Begins a transaction when none is open, holding this batch's rows to
    // itself until its end: writers of the same batch and kind (another
    // workstation voiding its tickets) wait for it, so that what it reads in
    // it stays true until it commits (a server: a lock named by the batch;
    // SQLite: the write lock from the beginning). with: statements read in
    // the same round trip, after the lock; their rows are returned (none
    // when a transaction was open already).
    QVector<RecordsetPtr> open(const QVector<BoundSql> &with = {});
    // Commits the open transaction, if any.
    void commit();
    // Rolls the open transaction back, if any: its tickets are not written.
    void rollback();
    bool inTransaction() const { return m_open; }
    // Tickets written in the open transaction, not yet committed.
    int pending() const { return m_pending.size(); }
    // Tickets committed since the last call, in the order written.
    QStringList takeCommitted();
    // Reports the last failed write like any failing routine (error log and
    // box) under tag.
    void reportFailure(const QString &tag) const;

private:
    void writeRows(const QString &tkNo);
    // After a failed statement: nothing of it stands, the pending tickets
    // are written again and committed.
    void recover();

    ConnectionPtr m_cn;
    QString m_msgPrefix;
    TicketLogRec m_rec;
    QString m_progId, m_actionId, m_apRemark;
    QStringList m_pending;
    QStringList m_committed;
    std::exception_ptr m_failure;
    bool m_open = false;
};

} // namespace ravelo
