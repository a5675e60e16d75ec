// A stock-in batch and what may be done with it, without a window: the check
// that its numbers are in no stored batch, the add, the update over the row
// as read, the delete of a batch never issued, the list statement, and the
// void of its tickets. The screen maps its fields to a StockinBatch, calls,
// and shows the outcome; other workstations may do the same at the same time.
#pragma once

#include "app/globals.h"
#include "db/BoundSql.h"
#include "tickets/TicketRecords.h"

#include <QDate>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

namespace ravelo {

struct StockinBatch
{
    qint64 rno = 0; // 0: not stored
    QString recvNo;
    QString groupId;
    QString tkNoB; // 10-digit ticket numbers
    QString tkNoE;
    QString issueTkNo;
    qint64 count = 0;
    QDate expiryDate; // null: none
    QDate receiveDate;
    QString userId;
    QString updUserId;
    QString remark;
    // How the dates were shown to the clerk, which the change log names
    // (empty: as the display format writes them).
    QString receiveDateShown;
    QString expiryDateShown;

    // The record the table writers take.
    TicketRecvRec record() const;
};

enum class StockinStatus {
    Done,
    Overlap,          // numbers of a stored batch; the message names it
    NoNumber,         // no batch number could be drawn
    Failed,           // the write failed (reported in the error log)
    ChangedElsewhere, // another workstation changed the row since it was read
    DeletedElsewhere, // ... or deleted it
    Issued,           // the batch has issue rows
};

struct StockinOutcome
{
    StockinStatus status = StockinStatus::Failed;
    QString message; // what the clerk is told; empty when done
    bool ok() const { return status == StockinStatus::Done; }
};

// The stored row of a batch as read when an update starts: the update writes
// only while the row still holds these values. Empty when the row is gone.
struct StockinRowImage
{
    QHash<QString, QVariant> values;
    bool isEmpty() const { return values.isEmpty(); }
    QDate expiryDate() const;
    QDate receiveDate() const;
};

inline const QString kStockinChangedElsewhere
    = QStringLiteral("此入庫記錄已被其他工作站修改,畫面已顯示目前的內容,請重新修改");
inline const QString kStockinDeletedElsewhere = QStringLiteral("此入庫記錄已被其他工作站刪除");
inline const QString kStockinIssued = QStringLiteral("已有領用記錄,不可以刪除");

// The refusal naming the stored batch whose range meets from..to (one ticket
// number: from = to); empty when none does. Throws RvError.
QString StockinOverlap(Connection &cn, const QString &from, const QString &to);

// Stores a new batch: the overlap check, a batch number drawn (into
// batch.recvNo, used up even when the add then fails), and the check again
// with the insert in one transaction in which adds queue behind each other.
// batch.rno receives the record number. Throws RvError.
StockinOutcome AddStockin(Connection &cn, StockinBatch &batch);

// The stored row of a record number. Throws RvError.
StockinRowImage ReadStockinRow(Connection &cn, qint64 rno);

// Writes batch over the row asRead (unconditionally when asRead is empty;
// a date whose day is still the stored one is written as stored, with its
// time of day),
// naming updater as UpdUserID, with a changed expiry date (against the row as
// read, else against shown) carried over to the issue ranges and tickets that
// still carry the old one, in one transaction;
// then logs the changed dates and stores of shown (the batch as displayed)
// as change-log rows. ChangedElsewhere or DeletedElsewhere when the row no
// longer holds what was read: nothing is written. Throws RvError.
StockinOutcome UpdateStockin(Connection &cn, const StockinBatch &shown, StockinBatch &batch,
                             const StockinRowImage &asRead, const QString &updater);

// Deletes the batch and its per-ticket log rows unless it has been issued
// (also by another workstation while the delete runs), and logs the delete.
// Throws RvError.
StockinOutcome DeleteStockin(Connection &cn, const StockinBatch &batch);

// The columns of the stock-in list up to "from Ticket_Recv ": with the
// issued, sold and voided counts read with the rows (columns 8 to 10), or
// with those columns empty.
QString StockinListSelect(bool withCounts);
// The statement that loads the list for the query's WHERE text, in batch
// number order. The counts come with the rows (withCounts set) when the
// ticket tables live on the main connection.
QString StockinListSQL(const QString &where, bool *withCounts = nullptr);
// The list row of one batch, without its counts.
QString StockinListRowSQL(qint64 rno);
// The voids of a batch as the void page lists them.
QString StockinVoidListSQL(const QString &recvNo);

// --- the void of a batch's tickets ---------------------------------------------------

// A range prefix + first .. prefix + last (last 0: first alone) of batch recvNo.
struct VoidRequest
{
    QString recvNo;
    QString prefix; // the five code digits of the numbers
    qint64 first = 0;
    qint64 last = 0;
    QDate opDate;
    QString remark;
    QString userId;

    QString firstNo() const;
    QString lastNo() const; // empty for a single ticket
    qint64 total() const;
};

// Whether an issue range holds any ticket of the request (a range that
// touches one is refused as a whole). Throws RvError.
bool VoidRangeIssued(Connection &cn, const VoidRequest &request);
// The tickets of the range voided already, by any workstation. Throws RvError.
QSet<QString> VoidedNumbers(Connection &cn, const VoidRequest &request);
// The void rows of batch recvNo from ticket first to last: a row per voided
// ticket, one row with a null TKNo when there is none, no row when the batch
// is gone.
BoundSql VoidedNumbersSql(const QString &recvNo, const QString &first, const QString &last);

// What the void asks and tells while it runs; a question without an
// answerer ends the void.
struct VoidListener
{
    // A ticket voided before: go on (true) or end the void.
    std::function<bool(const QString &tkNo)> voidedAgain;
    // A ticket whose rows failed (reported already): go on or end.
    std::function<bool(const QString &tkNo)> failed;
    // Tickets committed, in the order written, with the total so far.
    std::function<void(const QStringList &tkNos, qint64 written)> committed;
    // Called between transactions (events may be let through): true ends
    // the void there.
    std::function<bool()> stopRequested;
};

struct VoidResult
{
    qint64 written = 0;
    bool ended = false; // stopped or cancelled before the range's end
    // The batch was deleted by another workstation meanwhile: the void
    // ended, and the delete took the void's rows with the batch.
    bool batchGone = false;
};

// Voids the range: the void rows with their application-log rows, in
// transactions of some tens of milliseconds, slices without questions as
// sets. skip: tickets voided before to pass over without asking; voided: the
// tickets voided before. Throws RvError.
VoidResult RunVoid(const ConnectionPtr &cn, const VoidRequest &request, const QSet<QString> &voided, bool skipVoided,
                   const VoidListener &listener);
// The Ticket_Log row every voided ticket of the request gets.
TicketLogRec VoidRow(const VoidRequest &request);

} // namespace ravelo
