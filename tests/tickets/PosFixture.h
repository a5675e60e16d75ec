// The point-of-sale fixture shared by the ticket tests and the tests of
// ravelo-pos: two books and single tickets of store codes 1 to 3, their issue
// ranges, and five staff cards. Insert on gCn; dates are those of a terminal
// working on 1 May 2024.
#pragma once

#include "app/globals.h"
#include "db/Connection.h"
#include "db/literals.h"
#include "tickets/bmDawnfield.h"

namespace ravelo::test::pos {

inline const QString kBookA = QStringLiteral("1120100001"); // 12 items, unsold
inline const QString kBookB = QStringLiteral("1120100002"); // items 01-10 only, sold

inline bool addTicket(const QString &tkNo, const QString &group, const QString &expiry, const QString &sale,
                      const QString &use = QString(), const QString &price = QStringLiteral("100"))
{
    TicketsRec t;
    t.RecvNo = QStringLiteral("R") + tkNo.left(10);
    t.IssNo = QStringLiteral("S") + tkNo.left(10);
    t.GroupID = group;
    t.TKNo = tkNo;
    t.TKType = GetTKType(tkNo);
    t.TKPrice = price;
    t.ExpiryDate = expiry;
    t.SaleDate = sale;
    t.UseDate = use;
    return ADD_Tickets(t, gCn);
}

inline bool addIssue(const QString &first, const QString &last)
{
    TicketIssueRec i;
    i.RecvNo = QStringLiteral("R") + first;
    i.IssNo = QStringLiteral("S") + first;
    i.TKNoB = first;
    i.TKNoE = last;
    return ADD_Ticket_Issue(i, gCn);
}

// Throws RvError when the row cannot be written.
inline bool addUser(const QString &id, const QString &card, const QString &group, const QString &frozen = QString())
{
    gCn->Execute(QStringLiteral("INSERT INTO KQ_User (UserID, UserName, UserPWD, GrpID, FreezeDate) VALUES (")
                 + QuotText(id) + QStringLiteral(", ") + QuotText(id + QStringLiteral(" name")) + QStringLiteral(", ")
                 + QuotText(EncryptHex(card)) + QStringLiteral(", ") + QuotText(group) + QStringLiteral(", ")
                 + QuotDate(frozen) + QStringLiteral(")"));
    return true;
}

inline bool fillFixture()
{
    const QString expiry = QStringLiteral("2024/12/31");
    bool ok = true;
    for (int i = 1; i <= 12; ++i)
        ok = ok && addTicket(kBookA + QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')), "12", expiry, QString(),
                             QString(), i <= 2 ? "500" : "100");
    for (int i = 1; i <= 10; ++i)
        ok = ok && addTicket(kBookB + QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')), "12", expiry, "2024/04/01");
    return ok && addTicket("122010000100", "3", expiry, QString())           // another store's voucher
           && addTicket("122010000200", "1", expiry, QString(), QString(), "500") // unsold voucher of this store
           && addTicket("132010000100", "", "", QString())                  // every store, never expires
           && addTicket("132010000200", "1", "2024/01/31", "2024/01/02")    // expired
           && addTicket("132010000300", "12", "", "2024/04/01")             // sold, never expires
           && addTicket("132010000400", "12", expiry, "2024/04/01", "2024/04/02") // redeemed
           && addTicket("132010000600", "", expiry, QString(), "2024/04/02")      // redeemed, never sold
           && addIssue(kBookA, kBookB) && addIssue("1220100001", "1220100002") && addIssue("1320100001", "1320100009")
           && addUser("boss", "A123", "Admin") && addUser("till", "C456", "casher") && addUser("clerk", "S789", "sales")
           && addUser("gone", "F000", "admin", "2024/03/01") && addUser("lost", "N111", "")
           && addUser("nocard", "", "admin");
}

} // namespace ravelo::test::pos
