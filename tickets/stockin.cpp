#include "tickets/stockin.h"

#include "app/errors.h"
#include "app/logs.h"
#include "db/BoundSql.h"
#include "db/Connection.h"
#include "db/Recordset.h"
#include "db/literals.h"
#include "db/serials.h"
#include "tickets/bmDawnfield.h"
#include "tickets/voids.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <exception>
#include <functional>

namespace ravelo {

namespace {

const QString kInStock = QStringLiteral("此券號在已入庫的票券記錄中");

// The writers take a shared connection; the caller owns this one.
ConnectionPtr borrowed(Connection &cn)
{
    return ConnectionPtr(ConnectionPtr(), &cn);
}

QString dayText(const QDate &date)
{
    return date.isValid() ? date.toString(QStringLiteral("yyyy/MM/dd")) : QString();
}

QDate storedDate(const QVariant &value)
{
    return ReadDate(value).date();
}

// The statement that gives a changed expiry date to the rows of a table that
// still carry the batch's old one. A batch stored without an expiry date
// hands the new one to its rows that have none either.
QString expiryCarryOverSql(const QString &table, const QString &newDate, const QString &oldDate,
                           const QString &recvNo)
{
    QString sql = QStringLiteral("update ") + table + QStringLiteral(" set ExpiryDate = ") + QuotDate(newDate)
                  + QStringLiteral(" where RecvNo = ") + QuotText(recvNo);
    if (IsDate(oldDate))
        sql += QStringLiteral("   and ExpiryDate = ") + QuotDate(oldDate);
    else
        sql += QStringLiteral("   and ExpiryDate is null");
    return sql;
}

// Adds of stock-in batches queue behind each other, so that the overlap check
// inside an add sees every batch stored before it. SQLite lets one writer in
// at a time already (the add's immediate transaction); on a server the adds
// take one transaction lock, sent with the transaction's beginning.
QVector<BoundSql> serialisingAdds(Connection &cn)
{
    if (cn.driverName() != QLatin1String("QPSQL"))
        return {};
    return {BoundSql().sql(QStringLiteral("select pg_advisory_xact_lock(hashtext('Ticket_Recv.add'))"))};
}

// The columns an update writes back (IssueTKNo is the issuing side's), and
// how each compares.
enum class Kind { Text, Number, Date };
const std::pair<const char *, Kind> kUpdatedColumns[] = {
    {"RecvNo", Kind::Text},     {"GroupID", Kind::Text},     {"TKType", Kind::Text},   {"TKNoB", Kind::Text},
    {"TKNoE", Kind::Text},      {"TKCount", Kind::Number},   {"ExpiryDate", Kind::Date},
    {"ReceiveDate", Kind::Date}, {"UserID", Kind::Text},     {"UpdUserID", Kind::Text}, {"Remark", Kind::Text}};

// The condition that the row still holds the values it was read with. A
// NULL text reads as the empty text; a date compares as stored (SQLite keeps
// the text the program wrote, a server its timestamp).
QString unchangedCondition(const QHash<QString, QVariant> &row)
{
    QStringList parts;
    for (const auto &[column, kind] : kUpdatedColumns) {
        const QString c = QString::fromLatin1(column);
        const QVariant v = row.value(c);
        switch (kind) {
        case Kind::Text:
            parts << QStringLiteral("coalesce(") + c + QStringLiteral(", '') = ") + QuotText(v.toString());
            break;
        case Kind::Number:
            parts << QStringLiteral("coalesce(") + c + QStringLiteral(", 0) = ") + NumericText(v.toString());
            break;
        case Kind::Date:
            if (v.isNull() || v.toString().trimmed().isEmpty())
                parts << c + QStringLiteral(" is null");
            else if (v.typeId() == QMetaType::QString)
                parts << c + QStringLiteral(" = ") + QuotText(v.toString());
            else
                parts << c + QStringLiteral(" = ") + QuotDate(v);
            break;
        }
    }
    return parts.join(QStringLiteral("   and "));
}

QString issuedSql(const QString &recvNo)
{
    return QStringLiteral("select * from Ticket_Issue where recvno = ") + QuotText(recvNo);
}

QString shownDate(const QString &shown, const QDate &date)
{
    return shown.isEmpty() ? DBDateDisp(date) : shown;
}

// Only the dates and the applicable stores are logged, as the clerk saw
// them; a changed remark is not.
void logChanges(const StockinBatch &before, const StockinBatch &after)
{
    const std::tuple<QString, QString, QString> logged[] = {
        {QStringLiteral("入庫日期:"), shownDate(before.receiveDateShown, before.receiveDate),
         shownDate(after.receiveDateShown, after.receiveDate)},
        {QStringLiteral("有效期限:"), shownDate(before.expiryDateShown, before.expiryDate),
         shownDate(after.expiryDateShown, after.expiryDate)},
        {QStringLiteral("適用店別:"), before.groupId, after.groupId}};
    for (const auto &[label, was, now] : logged) {
        if (was == now)
            continue;
        const QString msg = label + was + QStringLiteral("->") + now;
        WriteAPLog(kProgID, QStringLiteral("修改記錄"), msg, after.recvNo);
        WriteLog(QStringLiteral("修改") + after.recvNo + QStringLiteral(":") + msg);
    }
}

} // namespace

TicketRecvRec StockinBatch::record() const
{
    TicketRecvRec rec;
    rec.RNo = QString::number(rno);
    rec.RecvNo = recvNo;
    rec.GroupID = groupId;
    rec.TKType = GetTKType(tkNoB);
    rec.TKNoB = tkNoB;
    rec.TKNoE = tkNoE;
    rec.IssueTKNo = issueTkNo;
    rec.TKCount = QString::number(count);
    rec.ExpiryDate = dayText(expiryDate);
    rec.ReceiveDate = dayText(receiveDate);
    rec.UserID = userId;
    rec.UpdUserID = updUserId;
    rec.Remark = remark;
    return rec;
}

QDate StockinRowImage::expiryDate() const
{
    return storedDate(values.value(QStringLiteral("ExpiryDate")));
}

QDate StockinRowImage::receiveDate() const
{
    return storedDate(values.value(QStringLiteral("ReceiveDate")));
}

QString StockinOverlap(Connection &cn, const QString &from, const QString &to)
{
    const QString sql = QStringLiteral("Select * from ticket_recv ") + QStringLiteral(" where tknob <= ")
                        + QuotText(to) + QStringLiteral("   and tknoe >= ") + QuotText(from);
    const RecordsetPtr rs = cn.OpenRecordset(sql);
    if (rs->EOF_())
        return QString();
    // The clerk is told where the tickets already are.
    return kInStock + QStringLiteral("(入庫單號:") + rs->Text(QStringLiteral("RecvNo")) + QLatin1Char(' ')
           + rs->Text(QStringLiteral("TKNoB")) + QLatin1Char('-') + rs->Text(QStringLiteral("TKNoE")) + QLatin1Char(')');
}

StockinOutcome AddStockin(Connection &cn, StockinBatch &batch)
{
    StockinOutcome out;
    // On PostgreSQL and SQLite the number is drawn and the batch inserted
    // under the lock, the insert deciding by its own condition: a
    // workstation far from the server sends the fewest statements, and a
    // refused batch gives its number back with the rollback. The number is
    // drawn on the main connection, so that holds only for that one.
    const bool conditional = (cn.driverName() == QLatin1String("QPSQL") || cn.driverName() == QLatin1String("QSQLITE"))
                             && gCn && &cn == gCn.get();
    // use: see GetTK_IDNo.
    auto draw = [&](const std::function<bool(const QString &)> &use) {
        if (GetTK_IDNo(QStringLiteral("RECV"), batch.recvNo, use))
            return true;
        out.status = StockinStatus::NoNumber;
        out.message = QStringLiteral("取號功能有問題,無法作業");
        return false;
    };
    if (!conditional) {
        // The batch as it will be stored: a range around a stored batch
        // holds its tickets too.
        out.message = StockinOverlap(cn, batch.tkNoB, batch.tkNoE);
        if (!out.message.isEmpty()) {
            out.status = StockinStatus::Overlap;
            return out;
        }
        if (!draw({}))
            return out;
    }
    TicketRecvRec rec;
    bool added = false;
    {
        // The check again, where no other workstation can store a batch
        // between it and the insert.
        QVector<RecordsetPtr> locked;
        TransactionGuard trans(cn, true, serialisingAdds(cn), locked);
        if (conditional) {
            // Each number drawn is tried by the insert itself, which also
            // refuses a number a batch holds (one stored by hand): then the
            // next is drawn.
            // A failing overlap check is the add's failure, as it was
            // before the insert tried the numbers, not the numbering's.
            int n = 0;
            std::exception_ptr failure;
            const auto insertAs = [&](const QString &number) {
                batch.recvNo = number;
                rec = batch.record();
                n = ADD_Ticket_Recv_Free(rec, borrowed(cn));
                if (n != 0)
                    return true;
                try {
                    out.message = StockinOverlap(cn, batch.tkNoB, batch.tkNoE);
                } catch (...) {
                    failure = std::current_exception();
                    return true;
                }
                return !out.message.isEmpty();
            };
            const bool drawn = draw(insertAs);
            if (failure)
                std::rethrow_exception(failure);
            if (!drawn)
                return out;
            added = n > 0;
        } else {
            rec = batch.record();
            out.message = StockinOverlap(cn, batch.tkNoB, batch.tkNoE);
            if (out.message.isEmpty())
                added = ADD_Ticket_Recv(rec, borrowed(cn));
        }
        if (added)
            trans.commit();
    }
    // Rolled back before the caller tells the clerk, so no lock waits on him.
    if (!out.message.isEmpty()) {
        out.status = StockinStatus::Overlap;
        return out;
    }
    if (!added) {
        out.message = QStringLiteral("新增入庫記錄有問題,無法寫入資料庫");
        return out;
    }
    batch.rno = NumericText(rec.RNo).toLongLong();
    out.status = StockinStatus::Done;
    return out;
}

StockinRowImage ReadStockinRow(Connection &cn, qint64 rno)
{
    StockinRowImage row;
    const RecordsetPtr rs
        = cn.OpenRecordset(QStringLiteral("select * from Ticket_Recv where RNo = ") + QString::number(rno));
    if (rs->EOF_())
        return row;
    for (const auto &[column, kind] : kUpdatedColumns) {
        Q_UNUSED(kind);
        const QString c = QString::fromLatin1(column);
        row.values.insert(c, rs->Value(c));
    }
    return row;
}

StockinOutcome UpdateStockin(Connection &cn, const StockinBatch &shown, StockinBatch &batch,
                             const StockinRowImage &asRead, const QString &updater)
{
    StockinOutcome out;
    TicketRecvRec rec = batch.record();
    rec.UpdUserID = updater;
    if (!asRead.isEmpty()) {
        // A day the clerk left alone keeps the time of day stored with it.
        const std::tuple<QString *, QDate, QString> dates[] = {
            {&rec.ReceiveDate, batch.receiveDate, QStringLiteral("ReceiveDate")},
            {&rec.ExpiryDate, batch.expiryDate, QStringLiteral("ExpiryDate")}};
        for (const auto &[text, day, column] : dates) {
            const QVariant stored = asRead.values.value(column);
            if (day.isValid() && storedDate(stored) == day)
                *text = FullDateText(stored);
        }
    }
    const QDate oldExpiry = asRead.isEmpty() ? shown.expiryDate : asRead.expiryDate();
    bool updated = false;
    long changed = 1;
    {
        // The batch and the expiry date its issue ranges and tickets carry
        // change together or not at all, and only over the row as read.
        TransactionGuard trans(cn, true);
        if (asRead.isEmpty())
            updated = UPD_Ticket_Recv(rec, borrowed(cn));
        else
            updated = UPD_Ticket_Recv(rec, borrowed(cn), unchangedCondition(asRead.values), changed);
        if (updated && changed == 1) {
            if (batch.expiryDate != oldExpiry) {
                for (const QString &table : {QStringLiteral("Ticket_Issue"), QStringLiteral("Tickets")})
                    cn.Execute(expiryCarryOverSql(table, dayText(batch.expiryDate), dayText(oldExpiry), batch.recvNo));
            }
            trans.commit();
        }
    }
    if (!updated) {
        out.message = QStringLiteral("無法更新入庫記錄");
        return out;
    }
    if (changed != 1) {
        const bool gone = ReadStockinRow(cn, batch.rno).isEmpty();
        out.status = gone ? StockinStatus::DeletedElsewhere : StockinStatus::ChangedElsewhere;
        out.message = gone ? kStockinDeletedElsewhere : kStockinChangedElsewhere;
        return out;
    }
    batch.updUserId = updater;
    logChanges(shown, batch);
    out.status = StockinStatus::Done;
    return out;
}

StockinOutcome DeleteStockin(Connection &cn, const StockinBatch &batch)
{
    StockinOutcome out;
    // Nothing stored, nothing to delete.
    if (batch.rno < 1)
        return out;
    const QString issued = issuedSql(batch.recvNo);
    if (!cn.OpenRecordset(issued)->EOF_()) {
        out.status = StockinStatus::Issued;
        out.message = kStockinIssued;
        return out;
    }
    bool deleted = false;
    bool refused = false;
    try {
        TransactionGuard trans(cn, true);
        // A void of the batch running on another workstation ends its
        // transaction first, and finds the batch gone at its next one.
        if (cn.driverName() == QLatin1String("QPSQL"))
            cn.OpenRecordsetBound(TicketLogLock(QStringLiteral("作廢"), batch.recvNo));
        // The batch goes only while it is still never issued: an issue
        // stored since the check above keeps it.
        long changed = 0;
        cn.Execute(QStringLiteral("DELETE FROM Ticket_Recv WHERE RNo = ") + QString::number(batch.rno)
                       + QStringLiteral("   and not exists ( ") + issued + QStringLiteral(" )"),
                   &changed);
        if (changed == 1) {
            // The batch's per-ticket log rows, its voids among them.
            cn.Execute(QStringLiteral("Delete from ticket_log ") + QStringLiteral(" where recvno =  ")
                       + QuotText(batch.recvNo));
            trans.commit();
            deleted = true;
        }
    } catch (const std::exception &) {
        // A server refuses the delete of a batch whose issue row was not yet
        // committed when the delete began; anything else is a failure.
        if (cn.OpenRecordset(issued)->EOF_())
            throw;
        refused = true;
    }
    if (!deleted) {
        if (refused || !cn.OpenRecordset(issued)->EOF_()) {
            out.status = StockinStatus::Issued;
            out.message = kStockinIssued;
        }
        return out;
    }
    WriteAPLog(kProgID, QStringLiteral("刪除"), batch.tkNoB + QStringLiteral("-") + batch.tkNoE, batch.recvNo);
    out.status = StockinStatus::Done;
    return out;
}

QString StockinListSelect(bool withCounts)
{
    const QString countColumns
        = withCounts ? CountColumnsOfBatch(QStringLiteral("Ticket_Recv.RecvNo")) : QStringLiteral("'' ,'', ''");
    return QStringLiteral("Select RNo, RecvNo, GroupID, TKType ,") + QStringLiteral(" TKNoB, TKNoE, IssueTKNo ,TKCount, ")
           + countColumns + QStringLiteral(", ExpiryDate,") + QStringLiteral(" ReceiveDate, Remark , UserID,")
           + QStringLiteral(" UpdUserID, FileDate ,UpdDate from Ticket_Recv ");
}

QString StockinListSQL(const QString &where, bool *withCounts)
{
    const bool counts = gTKCn && gTKCn == gCn;
    if (withCounts)
        *withCounts = counts;
    return StockinListSelect(counts) + where + QStringLiteral(" Order By RecvNo  ");
}

QString StockinListRowSQL(qint64 rno)
{
    return StockinListSelect(false) + QStringLiteral(" Where RNo = ") + QString::number(rno);
}

QString StockinVoidListSQL(const QString &recvNo)
{
    return QStringLiteral("Select OPDate, TKNo, UserID, Remark, FileDate from ticket_log")
           + QStringLiteral(" where recvno = ") + QuotText(recvNo) + QStringLiteral("   and optype = '作廢' ")
           + QStringLiteral(" order by tkno ");
}

// --- the void ------------------------------------------------------------------------

namespace {

// The ticket numbers VoidedNumbersSql gave, added to voided; false when it
// gave no row: the batch is gone.
bool addVoided(const RecordsetPtr &rs, QSet<QString> &voided)
{
    if (rs->EOF_())
        return false;
    for (; !rs->EOF_(); rs->MoveNext())
        if (!rs->Value(0).isNull())
            voided.insert(rs->Text(0));
    return true;
}

QString seqText(qint64 n)
{
    return QStringLiteral("%1").arg(n, 5, 10, QLatin1Char('0'));
}

// Tickets are written in transactions of whatever is done within this time
// (at most kVoidBatchTickets): one commit per ticket cost more than the
// inserts, and a short transaction keeps other workstations waiting little.
constexpr qint64 kVoidBatchMs = 50;
constexpr int kVoidBatchTickets = 1000;
// A slice written as a set: two statements whatever its size, some tens of
// milliseconds for 2 000 tickets even on a server, so Stop still answers at
// once while a range of 10 000 costs 5 transactions.
constexpr int kVoidSetTickets = 2000;

class VoidRun
{
public:
    VoidRun(const ConnectionPtr &cn, const VoidRequest &request, const QSet<QString> &voided, bool skipVoided,
            const VoidListener &listener)
        : m_req(request), m_voided(voided), m_skip(skipVoided), m_listener(listener),
          m_batch(cn, VoidRow(request), kProgID, QStringLiteral("作廢票券"), QStringLiteral("票號:"), request.recvNo)
    {
        m_last = request.last == 0 ? request.first : request.last;
    }

    VoidResult run()
    {
        m_inBatch.start();
        // The range goes in slices of one transaction each. A slice that
        // holds no number voided before (or whose voided numbers the clerk
        // skips) is written as a set: two statements, not two a ticket,
        // which on a server far away is minutes against seconds. A slice
        // whose statement fails, or that asks its questions, goes ticket by
        // ticket from where the set stopped. What is voided is read again
        // as each transaction begins, holding the batch's void rows to this
        // workstation: a ticket another one voided since is then one voided
        // before (skipped with 全部略過, else asked about), never a second
        // void row the clerk was not asked for.
        for (qint64 i = m_req.first; i <= m_last && !m_result.ended;) {
            const qint64 sliceEnd
                = std::min(m_last, i + (m_batch.writesRanges() ? kVoidSetTickets : kVoidBatchTickets) - 1);
            qint64 from = i;
            if (m_batch.writesRanges() && !open(i, sliceEnd))
                break;
            if (m_batch.writesRanges() && !asks(i, sliceEnd)) {
                if (writeSet(i, sliceEnd, from)) {
                    settle();
                    m_result.ended = stopAt(sliceEnd);
                    i = sliceEnd + 1;
                    continue;
                }
                // Nothing of the failed run stands; the tickets before it are in.
                settle();
            }
            for (qint64 k = from; k <= sliceEnd && !m_result.ended; ++k)
                m_result.ended = !oneTicket(k, sliceEnd);
            i = sliceEnd + 1;
        }
        settle();
        return m_result;
    }

private:
    bool isVoided(qint64 n) const { return m_voided.contains(m_req.prefix + seqText(n)); }

    // The transaction of the tickets from..to, with their void rows as they
    // now stand. False, with the void ended, when another workstation has
    // deleted the batch meanwhile: its rows went with it, and rows written
    // now would belong to no batch.
    bool open(qint64 from, qint64 to)
    {
        if (m_batch.inTransaction())
            return true;
        const QVector<RecordsetPtr> read = m_batch.open({VoidedNumbersSql(m_req.recvNo, m_req.prefix + seqText(from),
                                                                          m_req.prefix + seqText(to))});
        if (!read.isEmpty() && !addVoided(read.first(), m_voided)) {
            m_batch.rollback();
            m_result.batchGone = m_result.ended = true;
            return false;
        }
        return true;
    }

    // Whether a ticket of the slice would ask its question.
    bool asks(qint64 from, qint64 to) const
    {
        if (m_skip)
            return false;
        for (qint64 k = from; k <= to; ++k)
            if (isVoided(k))
                return true;
        return false;
    }

    // The runs of numbers between the ones voided before, as sets; false
    // with failedFrom where a run failed.
    bool writeSet(qint64 from, qint64 to, qint64 &failedFrom)
    {
        for (qint64 k = from; k <= to;) {
            while (k <= to && isVoided(k))
                ++k;
            qint64 runEnd = k;
            while (runEnd + 1 <= to && !isVoided(runEnd + 1))
                ++runEnd;
            if (k <= to && !m_batch.writeRange(m_req.prefix, k, runEnd, 5)) {
                failedFrom = k;
                return false;
            }
            k = runEnd + 1;
        }
        return true;
    }

    // Committed tickets are told; nothing else counts as done.
    void settle()
    {
        m_batch.commit();
        const QStringList done = m_batch.takeCommitted();
        m_result.written += done.size();
        if (m_listener.committed)
            m_listener.committed(done, m_result.written);
    }

    // After a transaction: a Stop that comes after the last ticket stops nothing.
    bool stopAt(qint64 i)
    {
        const bool stop = m_listener.stopRequested && m_listener.stopRequested() && i < m_last;
        m_inBatch.restart();
        return stop;
    }

    // One ticket the way each was written before ranges went as sets: its
    // questions, its own error report. False when the clerk ended the void.
    bool oneTicket(qint64 i, qint64 sliceEnd)
    {
        const QString tkNo = m_req.prefix + seqText(i);
        if (!open(i, sliceEnd))
            return false;
        if (m_voided.contains(tkNo)) {
            if (m_skip)
                return true;
            // No lock is held while the clerk reads.
            settle();
            if (!m_listener.voidedAgain || !m_listener.voidedAgain(tkNo))
                return false;
            m_inBatch.restart();
            // Voided again, as the clerk said; the tickets after it as they
            // stand once the clerk has answered.
            if (!open(i, sliceEnd))
                return false;
        }
        if (!m_batch.write(tkNo)) {
            // The tickets before it are committed; the failed one has no row.
            settle();
            m_batch.reportFailure(QStringLiteral("ADD_Ticket_Log"));
            const bool go = m_listener.failed && m_listener.failed(tkNo);
            m_inBatch.restart();
            return go;
        }
        if (m_batch.pending() >= kVoidBatchTickets || m_inBatch.elapsed() >= kVoidBatchMs || i == sliceEnd) {
            settle();
            if (stopAt(i))
                return false;
        }
        return true;
    }

    const VoidRequest &m_req;
    QSet<QString> m_voided;
    const bool m_skip;
    const VoidListener &m_listener;
    TicketLogBatch m_batch;
    qint64 m_last = 0;
    QElapsedTimer m_inBatch;
    VoidResult m_result;
};

} // namespace

QString VoidRequest::firstNo() const
{
    return prefix + seqText(first);
}

QString VoidRequest::lastNo() const
{
    return last == 0 ? QString() : prefix + seqText(last);
}

qint64 VoidRequest::total() const
{
    return (last == 0 ? first : last) - first + 1;
}

TicketLogRec VoidRow(const VoidRequest &request)
{
    TicketLogRec rec;
    rec.RecvNo = request.recvNo;
    rec.OPType = QStringLiteral("作廢");
    rec.TKType = GetTKType(request.prefix);
    // A text column that other readers compare: one form whatever the display.
    rec.OPDate = DayText(request.opDate);
    rec.UserID = request.userId;
    rec.Remark = request.remark;
    return rec;
}

VoidResult RunVoid(const ConnectionPtr &cn, const VoidRequest &request, const QSet<QString> &voided, bool skipVoided,
                   const VoidListener &listener)
{
    return VoidRun(cn, request, voided, skipVoided, listener).run();
}

bool VoidRangeIssued(Connection &cn, const VoidRequest &request)
{
    const QString first = request.firstNo();
    const QString last = request.lastNo();
    QString sql;
    if (last.isEmpty())
        sql = QStringLiteral("Select * from Ticket_issue") + QStringLiteral(" where tknob <= ") + QuotText(first)
              + QStringLiteral("   and tknoe >= ") + QuotText(first);
    else
        sql = QStringLiteral("Select * from Ticket_issue") + QStringLiteral(" where tknoe >= ") + QuotText(first)
              + QStringLiteral("   and tknoB <= ") + QuotText(last);
    return !cn.OpenRecordset(sql)->EOF_();
}

BoundSql VoidedNumbersSql(const QString &recvNo, const QString &first, const QString &last)
{
    return BoundSql()
        .sql(QStringLiteral("Select l.TKNo from Ticket_Recv b left join ticket_log l on l.recvno = b.RecvNo "
                            "and l.optype = '作廢' and l.TKNo >= "))
        .text(first)
        .sql(QStringLiteral(" and l.TKNo <= "))
        .text(last)
        .sql(QStringLiteral(" where b.RecvNo = "))
        .text(recvNo);
}

QSet<QString> VoidedNumbers(Connection &cn, const VoidRequest &request)
{
    const QString first = request.firstNo();
    QSet<QString> voided;
    addVoided(cn.OpenRecordsetBound(VoidedNumbersSql(request.recvNo, first, request.last == 0 ? first : request.lastNo())),
              voided);
    return voided;
}

} // namespace ravelo
