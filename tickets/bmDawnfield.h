// The ticket business module: ticket numbers, types and stores, the writers
// of the four ticket tables, the issued / sold / voided counts of a batch, and
// the single-ticket operations of a point-of-sale terminal.
#pragma once

#include "app/globals.h"
#include "tickets/TicketRecords.h"
#include "tickets/clsTKRecoverData.h"

#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

namespace ravelo {

class BoundSql;

// ---- Ticket numbers, codes and types -------------------------------------

// Type code of a 10- or 12-digit ticket number ("TS0", "TAC1", ... or "").
QString GetTKType(const QString &tkNo);
// Display name of a type code; "未知票券" for anything not listed.
QString GetTKName(const QString &tkType);
// Store id of a store code digit ("1" -> "DF1"); "" for anything else.
QString GetStoreID(const QString &storeCode);
// Store name of a store code or store id; "" for anything else.
QString GetStoreName(const QString &storeCodeOrId);
// gTKCode1 from gStoreID; "X" (in no GroupID) for an unknown store.
void InitTKCode1();
// Draws the next free stock-in ("RECV", any case) or issue (anything else)
// batch number for today: "R"/"S" + YYMMDD + "-" + at least four digits.
// Whether a batch holds a drawn number already is asked of the table, or
// of use when given: a write that stores the batch under the number only
// while none holds it, false when one does, so that the next is drawn.
bool GetTK_IDNo(const QString &kind, QString &number,
                const std::function<bool(const QString &)> &use = {});

// The leading numeric part of a text as a bare SQL number ("25", "-3.5");
// "0" when the text does not start with a number. Blanks in front are skipped.
QString NumericText(const QString &text);

// ---- Writers of the ticket tables ----------------------------------------
// Each builds one complete statement from the record and runs it on cn. The
// ADD_ writers store the new RNo in member 0. False after an error report.

bool ADD_Ticket_Recv(TicketRecvRec &rec, const ConnectionPtr &cn);
// The batch added only while no stored batch holds any of its tickets or
// its batch number (PostgreSQL and SQLite): 1 added (rec.RNo set), 0
// refused for that, -1 failed (reported in the error log).
int ADD_Ticket_Recv_Free(TicketRecvRec &rec, const ConnectionPtr &cn);
bool UPD_Ticket_Recv(TicketRecvRec &rec, const ConnectionPtr &cn);
// The same, only where condition (an SQL condition on the row) still holds;
// changed receives the rows written, 0 when the row no longer matches.
bool UPD_Ticket_Recv(TicketRecvRec &rec, const ConnectionPtr &cn, const QString &condition, long &changed);
bool ADD_Ticket_Issue(TicketIssueRec &rec, const ConnectionPtr &cn);
bool UPD_Ticket_Issue(TicketIssueRec &rec, const ConnectionPtr &cn);
bool ADD_Tickets(TicketsRec &rec, const ConnectionPtr &cn);
bool UPD_Tickets(TicketsRec &rec, const ConnectionPtr &cn);
bool ADD_Ticket_Log(TicketLogRec &rec, const ConnectionPtr &cn);
bool UPD_Ticket_Log(TicketLogRec &rec, const ConnectionPtr &cn);

// The statements the writers run (gNowFunc and gDateQuote apply).
QString sqlAddTicketRecv(const TicketRecvRec &rec);
QString sqlUpdTicketRecv(const TicketRecvRec &rec);
QString sqlAddTicketIssue(const TicketIssueRec &rec);
QString sqlUpdTicketIssue(const TicketIssueRec &rec);
QString sqlAddTickets(const TicketsRec &rec);
QString sqlUpdTickets(const TicketsRec &rec);
QString sqlAddTicketLog(const TicketLogRec &rec);
// The Ticket_Log insert with its values bound (sqlAddTicketLog is its
// literal form): the one statement every writer of a log row runs.
BoundSql TicketLogInsert(const TicketLogRec &rec);
QString sqlUpdTicketLog(const TicketLogRec &rec);

// ---- Counts of a stock-in batch ------------------------------------------
// The true count; 0 after an error report. An empty bound is no bound.

// Tickets issued from the batch (sum of Ticket_Issue.TKCount), on gCn.
qint64 GetIssue(const QString &recvNo);
// Sold tickets (sub-number "00" or "01") of the batch, optionally within the
// 10-digit range tkNoB..tkNoE, on gTKCn.
qint64 GetSaleCount(const QString &recvNo, const QString &tkNoB = QString(), const QString &tkNoE = QString());
// Void entries of the batch in Ticket_Log, optionally within a range, on gTKCn.
qint64 GetVoidCount(const QString &recvNo, const QString &tkNoB = QString(), const QString &tkNoE = QString());

QString sqlGetIssue(const QString &recvNo);
QString sqlGetSaleCount(const QString &recvNo, const QString &tkNoB = QString(), const QString &tkNoE = QString());
QString sqlGetVoidCount(const QString &recvNo, const QString &tkNoB = QString(), const QString &tkNoE = QString());

// The three counts of many batches at once, in three statements instead of
// three per batch (a list on a database server). Batches without rows are
// absent from the result (their counts are 0). ok is false after an error
// report.
struct TKCounts
{
    qint64 issued = 0;
    qint64 sold = 0;
    qint64 voided = 0;
};
QHash<QString, TKCounts> GetCountsOfBatches(const QStringList &recvNos, bool *ok = nullptr);
// The issued, sold and voided counts of the batch whose number is the column
// recvNoColumn of an outer statement, as three columns of it (each figure as
// GetIssue, GetSaleCount and GetVoidCount of the whole batch give it; an
// issued total without rows is 0): a list reads its counts with its rows, in
// one statement, when both live on one connection.
QString CountColumnsOfBatch(const QString &recvNoColumn);

// ---- Point-of-sale operations ---------------------------------------------

// Result entries of the recovery operations, index 1 to 12 (0 is unused).
inline thread_local std::array<clsTKRecoverData, 13> gTKRecoverData;

// Ticket log of a day: program folder + "/TK_ " + YYYYMMDD + ".log".
QString TKLogFilePath(const QDate &day);
// Sets gTKLogFile (and deletes the log of 90 days ago), gTKCode1, and opens
// gTKCn on the xxPARAM value "TKCnt" when there is one; otherwise gTKCn is
// the main connection and the result is false.
bool ConnectTK();
// ParamValue of xxPARAM for paramId on gCn; false when absent or empty.
bool getParamValue(const QString &paramId, QString &value);

// The number check of every operation: 12 decimal digits. False with the
// message otherwise.
bool CheckTKNo(const QString &tkNo, QString &msg);

// Sells the ticket and with it every ticket of its book.
bool TKSale(const QString &tkNo, const QString &checkNo, QString &msg);
// Sells (gives away) the single ticket; hands back its type and price.
bool TKSend(const QString &tkNo, const QString &checkNo, QString &tkType, double &price, QString &msg);
// Redeems the ticket: 0 done, 1 input or update failure, 2 refused; the
// outcome is in gTKRecoverData[1].
int TKRecover(const QString &tkNo, const QString &orderId, const QString &checkNo);
// Checks the 12 tickets of the book of tkNo into gTKRecoverData[1..12]:
// 0 all valid, 1 input failure, 2 some invalid ("有無效票券" in msg).
int TKRecoverBook(const QString &tkNo, QString &msg);
// Redeems the valid entries of the last book check; with force, the refused
// ones are written to Ticket_Log instead. All of it or nothing: false when
// nothing was written, the entries then showing the book as it now stands
// (or "XXXX" and the reason after a failure).
bool TKBookRecover(bool force);
// Logs the forced recovery of gTKRecoverData[1] (after a refused TKRecover).
// A number forced before is refused: "9005" with the first one's date.
bool TKRecoverForce(const QString &billId1, const QString &billId2);
// True when the staff card belongs to an active user of group "admin" or
// "casher"; a leading "=" is removed from card.
bool CheckPassword(QString &card, const ConnectionPtr &cn);
// Attaches a bill number afterwards: kind "S" to the sale (the whole book for
// activity "1"), anything else to the redemption. True when it reached a
// ticket; otherwise reason (when given) says why on one line.
bool UpdateCheckNo(const QString &tkNo, const QString &checkNo, const QString &orderId, const QString &kind,
                   QString *reason = nullptr);
// Whether this terminal (gStoreID, gPOSID) may change the bill numbers that
// UpdateCheckNo would change: of a redemption only the redeeming store's
// (UStoreID); of a sale only where the ticket may be used (GroupID) and, when
// the selling terminal is stored (SPOSID; a gift stores none), by that
// terminal. No column stores the selling store, so a terminal of another
// store under the same id and among the ticket's stores is not told apart.
// True also when no such ticket exists (UpdateCheckNo then says so); false
// with the reason. Throws on a database failure.
bool BillNumbersOwned(const QString &tkNo, const QString &kind, QString &why);
// Replaces a bill number in today's Ticket_Log rows of this terminal. True
// when the statement ran.
bool UpdateTKLog(const QString &newCheckNo, const QString &oldCheckNo);

// Encrypt with the password key, written as hexadecimal (HexOut).
QString EncryptHex(const QString &text);
// Each character as its 16-bit code, low byte first, two upper-case hex
// digits per byte.
QString HexOut(const QString &text);

} // namespace ravelo
