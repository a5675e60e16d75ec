// One record type per ticket table: one text member per column, in the
// table's column order, member 0 the database-generated RNo. The writers turn
// the texts into literals (texts quoted, dates as date literals or NULL,
// numbers by their leading numeric part), so screens fill them as typed.
#pragma once

#include <QString>
#include <QVector>

namespace ravelo {

template <class Rec>
struct TicketColumn
{
    const char *name;
    QString Rec::*member;
};

// Ticket_Recv: one stock-in batch.
struct TicketRecvRec
{
    QString RNo;
    QString RecvNo;
    QString GroupID;
    QString TKType;
    QString TKNoB;
    QString TKNoE;
    QString IssueTKNo;
    QString TKCount;     // number
    QString ExpiryDate;  // date
    QString ReceiveDate; // date
    QString UserID;
    QString UpdUserID;
    QString Remark;
    QString FileDate; // stamped by the database on insert
    QString UpdDate;  // stamped by the database on update

    static const QVector<TicketColumn<TicketRecvRec>> &columns();
};

// Ticket_Log: one operation on one ticket (a void, a forced recovery...).
struct TicketLogRec
{
    QString RNo;
    QString RecvNo;
    QString IssueNo;
    QString OPType;
    QString TKNo;
    QString TKType;
    QString OPDate; // a text holding a date and time, stored as written
    QString UserID;
    QString StoreID;
    QString POSID;
    QString CheckNo;
    QString Remark;
    QString FileDate;
    QString UpdDate;

    static const QVector<TicketColumn<TicketLogRec>> &columns();
};

// Ticket_Issue: one range handed out to a store.
struct TicketIssueRec
{
    QString RNo;
    QString RecvNo;
    QString IssNo;
    QString GroupID;
    QString TKType;
    QString TKNoB;
    QString TKNoE;
    QString TKCount;     // number
    QString ExpiryDate;  // date
    QString ReceiveDate; // date
    QString IssueUser;
    QString IssueDate; // date
    QString StoreID;
    QString UserID;
    QString UpdUserID;
    QString Remark;
    QString FileDate;
    QString UpdDate;

    static const QVector<TicketColumn<TicketIssueRec>> &columns();
};

// Tickets: one single ticket with its sale (S), use (U) and void (V).
struct TicketsRec
{
    QString RNo;
    QString RecvNo;
    QString IssNo;
    QString GroupID;
    QString TKNo;
    QString TKType;
    QString TKPrice;    // number
    QString IssueDate;  // date
    QString SaleDate;   // date
    QString UseDate;    // date
    QString VoidDate;   // date
    QString ExpiryDate; // date
    QString SCheckNo;
    QString UCheckNo;
    QString SShiftID;
    QString UShiftID;
    QString SPOSID;
    QString UPOSID;
    QString StoreID;
    QString UStoreID;
    QString UserID;
    QString IssueUser;
    QString SUserID;
    QString UUserID;
    QString VUserID;
    QString Remark;
    QString FileDate;
    QString UpdDate;
    // Set by the point-of-sale operations, never by the writers.
    QString SOrderPID;
    QString UOrderPID;

    static const QVector<TicketColumn<TicketsRec>> &columns();
};

} // namespace ravelo
