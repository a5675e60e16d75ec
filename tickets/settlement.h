// Settlement and audit between the stores of the chain.
//
// Settlement: for the redemptions of a period, who issued each ticket (its
// StoreID) and who redeemed it (UStoreID, or the store of a forced
// redemption), as a matrix of stores with the number of tickets and their
// value, and per store what it owes the others and what they owe it.
//
// Audit: the rows that look wrong (forced redemptions, redemptions outside a
// ticket's stores or after its expiry, bills never attached, tills redeeming
// too fast, voided tickets used, batches redeemed before their issue).
//
// Each is read by one statement whatever the size of the tables, with every
// value bound.
#pragma once

#include "app/globals.h"
#include "app/settings.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace ravelo {

class BoundSql;

struct SettlementQuery
{
    QDate from; // first redemption day
    QDate to;   // last redemption day
    QString activity; // activity code (second digit of the numbers); empty: every activity
};

// One issuing store × redeeming store. A book counts its tickets one by one.
// count/value are the settled redemptions of sold tickets (forced ones
// included, see below); gifts stand apart.
struct SettlementCell
{
    QString issuer;   // store id of the ticket (Tickets.StoreID)
    QString redeemer; // store id of the redemption
    qint64 count = 0;
    double value = 0;
    qint64 forced = 0; // of count: redeemed by a forced redemption
    double forcedValue = 0;
    qint64 gifts = 0; // given away (no till took money), not in count
    double giftValue = 0;
};

struct SettlementStore
{
    QString store;    // store id
    double owedOut = 0; // value it issued that other stores redeemed
    double owedIn = 0;  // value it redeemed of other stores' issue
    double net() const { return owedIn - owedOut; } // what the others owe it
    double giftOut = 0; // gifts it gave that others redeemed (not settled)
    double giftIn = 0;  // others' gifts it redeemed (not settled)
};

struct Settlement
{
    SettlementQuery query;
    QList<SettlementCell> cells;   // by issuer, then redeemer
    QList<SettlementStore> stores; // every store of a cell, by id
    QStringList storeIds() const;
    const SettlementCell *cell(const QString &issuer, const QString &redeemer) const;
};

// The one statement of a settlement. Throws RvError for a query without
// dates or with an activity that is not one digit.
BoundSql SettlementStatement(const SettlementQuery &query, bool sqlite);
// Runs it on cn and reads the matrix. Throws RvError.
Settlement ReadSettlement(Connection &cn, const SettlementQuery &query);

// A ticket of a cell (or of a finding): what the grid lists.
struct SettlementTicket
{
    QString tkNo, tkType, issuer, redeemer, till, bill, kind; // kind: 銷售, 贈送, 強制回收
    double value = 0;
    QString saleDate, useDate; // "YYYY/MM/DD"
};
// The tickets of one cell of the settlement (issuer or redeemer empty:
// every store on that side), in number order. Throws RvError.
QList<SettlementTicket> ReadSettlementTickets(Connection &cn, const SettlementQuery &query, const QString &issuer,
                                              const QString &redeemer);
QStringList SettlementTicketHeaders();
QStringList SettlementTicketTexts(const SettlementTicket &t);

// The matrix and the per-store totals as people read them: headings with
// their units, and rows of texts. Keys in English for scripts.
QStringList SettlementCellHeaders();
QStringList SettlementCellKeys();
QStringList SettlementCellTexts(const SettlementCell &c);
QStringList SettlementStoreHeaders();
QStringList SettlementStoreKeys();
QStringList SettlementStoreTexts(const SettlementStore &s);
// "DF1 晨嶺一店"; the id alone for a store the table does not know; "(無)" for none.
QString SettlementStoreName(const QString &storeId);

// ---- Audit ----------------------------------------------------------------

enum class AuditKind {
    Forced,          // a forced redemption (Ticket_Log)
    WrongStore,      // redeemed at a store outside GroupID
    Expired,         // redeemed after the expiry day
    NoBill,          // the bill still empty after N days
    Burst,           // a till redeeming more than N tickets within M minutes
    VoidUsed,        // voided, and sold or redeemed on or after the void
    EarlyRedemption, // a batch with tickets redeemed before their issue day
};
inline constexpr int kAuditKinds = 7;

// The English key ("forced", "wrong_store", ...) and the heading the page shows.
QString AuditKindKey(AuditKind kind);
QString AuditKindName(AuditKind kind);
// The kind of a key; false for a key that names none.
bool AuditKindFromKey(const QString &key, AuditKind &kind);

struct AuditQuery
{
    QDate from, to;       // the findings' days; invalid: no bound on that side
    QList<AuditKind> kinds; // empty: every kind
    QDate today;          // the day "after N days" counts from; invalid: today
    int billDays = kDefaultAuditBillDays;         // NoBill: days a bill may stay empty
    int burstCount = kDefaultAuditBurstCount;     // Burst: more than this many tickets ...
    int burstMinutes = kDefaultAuditBurstMinutes; // ... within this many minutes
};
// The audit's settings from KQPARAM.INI (AuditBillDays, AuditBurstCount,
// AuditBurstMinutes), the defaults where missing.
void ReadAuditSettings(AuditQuery &query);

struct AuditFinding
{
    AuditKind kind = AuditKind::Forced;
    QString tkNo, store, till, user, bill;
    QString date; // "YYYY/MM/DD", or "YYYY/MM/DD hh:mm:ss – hh:mm:ss" for a burst
    double value = 0;
    qint64 tickets = 1; // a burst's or a batch's tickets
    QString detail;     // what else tells the finding apart ("已售出", the batch, ...)
};

// The one statement of an audit. Throws RvError for a query without kinds
// it knows or with settings below 1.
BoundSql AuditStatement(const AuditQuery &query, bool sqlite);
// Runs it on cn: the findings by kind, then date, then ticket. Throws RvError.
QList<AuditFinding> ReadAudit(Connection &cn, const AuditQuery &query);

QStringList AuditHeaders();
QStringList AuditKeys();
QStringList AuditTexts(const AuditFinding &f);

} // namespace ravelo
