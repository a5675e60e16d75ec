// Three batches whose every overview figure is known by hand. As of
// 2026/06/30 (kOverviewDay):
//
//   R1, store 1, platinum books 1126100001-20 (20), received 2026/01/10
//     issued 1-4 on 2026/02/01; 5-6 on 2026/07/15 (later)
//     voided 10 (2026/03/01), 11 (2026/08/01, later), 12 (void date not a
//     "YYYY/MM/DD" text: dates from its row, written today, later)
//     book 1 sold 2026/02/10: item 01 (500) redeemed 2026/03/01; 02 (500)
//       expires 2026/12/31; 03 (100) redeemed 2026/07/10 (later), expires
//       2026/07/20; 04 (100) expired 2026/06/29; 05 (100) expires 2026/06/30
//     book 2 sold 2026/07/05 (later): item 01 (500), expires 2026/12/31
//     book 3 unsold: item 01 (500)
//   R2, store 2 only, 500-dollar sheets 2226200001-10 (10), received 2026/03/01
//     issued 1-5 on 2026/03/05; voided 9 (2026/04/05)
//     sheet 1 sold 2026/03/10, no expiry; sheet 2 sold 2026/04/01, expires
//     2026/08/20; sheet 3 sold 2026/04/02, expires 2026/09/25; sheet 4 sold
//     2026/04/03, redeemed 2026/04/20, expires 2026/09/30
//   R3, store 1, 100-dollar sheets 1326300001-05 (5), received 2026/07/01 (later)
//
//   act  received issued voided sold stock | redeemed  outstanding  expired  <=30d   <=60d   <=90d
//   1        20      4      1     1    15  |  1 / 500    3 / 700    1 / 100  2/200   2/200   2/200
//   2        10      5      1     4     4  |  1 / 500    3 / 1500   0 / 0    0/0     1/500   2/1000
//   total    30      9      2     5    19  |  2 / 1000   6 / 2200   1 / 100  2/200   3/700   4/1200
//
// Sold per month (tickets): 2026/02 5, 2026/03 1, 2026/04 3; redeemed:
// 2026/03 1, 2026/04 1.
#pragma once

#include "app/globals.h"
#include "tickets/bmDawnfield.h"

#include <QDate>

namespace ravelo::test {

inline const QDate kOverviewDay(2026, 6, 30);

inline bool addOverviewBatch(const QString &recvNo, const QString &group, const QString &first, const QString &last,
                             const QString &count, const QString &received)
{
    TicketRecvRec r;
    r.RecvNo = recvNo;
    r.GroupID = group;
    r.TKType = GetTKType(first);
    r.TKNoB = first;
    r.TKNoE = last;
    r.TKCount = count;
    r.ExpiryDate = QStringLiteral("2026/12/31");
    r.ReceiveDate = received;
    r.UserID = QStringLiteral("U1");
    return ADD_Ticket_Recv(r, gCn);
}

inline bool addOverviewIssue(const QString &recvNo, const QString &first, const QString &last, const QString &count,
                             const QString &issued)
{
    TicketIssueRec i;
    i.RecvNo = recvNo;
    i.IssNo = QStringLiteral("S") + issued.mid(2, 2) + issued.mid(5, 2) + issued.mid(8, 2) + QStringLiteral("-0001");
    i.TKNoB = first;
    i.TKNoE = last;
    i.TKCount = count;
    i.IssueDate = issued;
    return ADD_Ticket_Issue(i, gCn);
}

inline bool addOverviewVoid(const QString &recvNo, const QString &tkNo, const QString &opDate)
{
    TicketLogRec l;
    l.RecvNo = recvNo;
    l.OPType = QStringLiteral("作廢");
    l.TKNo = tkNo;
    l.TKType = GetTKType(tkNo);
    l.OPDate = opDate;
    l.UserID = QStringLiteral("U1");
    return ADD_Ticket_Log(l, gCn);
}

inline bool addOverviewTicket(const QString &recvNo, const QString &tkNo, const QString &price, const QString &sold,
                              const QString &used, const QString &expiry)
{
    TicketsRec t;
    t.RecvNo = recvNo;
    t.TKNo = tkNo;
    t.TKType = GetTKType(tkNo);
    t.TKPrice = price;
    t.SaleDate = sold;
    t.UseDate = used;
    t.ExpiryDate = expiry;
    return ADD_Tickets(t, gCn);
}

inline bool addOverviewFixture()
{
    const QString R1 = QStringLiteral("R260110-0001"), R2 = QStringLiteral("R260301-0001"),
                  R3 = QStringLiteral("R260701-0001");
    return addOverviewBatch(R1, "12", "1126100001", "1126100020", "20", "2026/01/10")
           && addOverviewBatch(R2, "2", "2226200001", "2226200010", "10", "2026/03/01")
           && addOverviewBatch(R3, "12", "1326300001", "1326300005", "5", "2026/07/01")
           && addOverviewIssue(R1, "1126100001", "1126100004", "4", "2026/02/01")
           && addOverviewIssue(R1, "1126100005", "1126100006", "2", "2026/07/15")
           && addOverviewIssue(R2, "2226200001", "2226200005", "5", "2026/03/05")
           && addOverviewVoid(R1, "1126100010", "2026/03/01") && addOverviewVoid(R1, "1126100011", "2026/08/01")
           && addOverviewVoid(R1, "1126100012", "") && addOverviewVoid(R2, "2226200009", "2026/04/05")
           && addOverviewTicket(R1, "112610000101", "500", "2026/02/10", "2026/03/01", "2026/12/31")
           && addOverviewTicket(R1, "112610000102", "500", "2026/02/10", "", "2026/12/31")
           && addOverviewTicket(R1, "112610000103", "100", "2026/02/10", "2026/07/10", "2026/07/20")
           && addOverviewTicket(R1, "112610000104", "100", "2026/02/10", "", "2026/06/29")
           && addOverviewTicket(R1, "112610000105", "100", "2026/02/10", "", "2026/06/30")
           && addOverviewTicket(R1, "112610000201", "500", "2026/07/05", "", "2026/12/31")
           && addOverviewTicket(R1, "112610000301", "500", "", "", "2026/12/31")
           && addOverviewTicket(R2, "222620000100", "500", "2026/03/10", "", "")
           && addOverviewTicket(R2, "222620000200", "500", "2026/04/01", "", "2026/08/20")
           && addOverviewTicket(R2, "222620000300", "500", "2026/04/02", "", "2026/09/25")
           && addOverviewTicket(R2, "222620000400", "500", "2026/04/03", "2026/04/20", "2026/09/30");
}

} // namespace ravelo::test
