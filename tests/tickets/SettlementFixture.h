// Redemptions between the stores DF1 (code 1), DF2 (code 2) and HL (code 3),
// ticket numbers led by the issuing store's code and the activity,
// whose settlement and audit are known by hand. Sheets of activity 2 are
// worth 500, of activity 3 100; the book of activity 1 has items of 500,
// 500 and 100.
//
//   ticket         issuer  sold          redeemed             at   till bill  notes
//   122610000100   DF1     05/01 till 01 05/10                DF2  02   B01   expires 05/10: not late
//   122610000200   DF1     05/01         05/11                DF1  01   B02
//   222610000300   DF2     05/01         05/12                DF1  01   B03   forced again at HL 05/22 (not settled)
//   122610000400   DF1     05/01 gift    05/13                DF2  02   B04   a gift: apart
//   1126100001 01..03 DF1  05/01         05/14 (book)         HL   03    -    book: till in UCheckNo, no bill
//   222610000600   DF2     05/01         forced 05/20         DF1  05   F01   settled, forced
//   222610000700   DF2     unsold        forced 05/21         DF1  05   F02   not settled
//   122610000800   DF1     05/01         06/01                DF2  02   B08   June
//   132610000900   DF1     05/01         05/15                DF2  02   B09   activity 3
//   222610001100   DF2     04/01         04/30                DF1  01   B11   April
//   122610001200   DF1     05/01         05/16                DF2  02   B12   GroupID "1": wrong store
//   222610001300   DF2     05/01         05/11                DF2  02   B13   expired 05/10
//   122610001400   DF1     06/01         06/28                DF1  01   -     bill empty 2 days: not yet
//   122610001500   DF1     06/01         06/27                DF1  01   -     bill empty 3 days
//   2326100020..28 DF2     05/01         05/18 10:00 .. 10:30 DF2  09/08      bursts (see below)
//   122610003000   DF1     04/02, void 1226100030 04/01                       sold after its void
//   122610003100   DF1     04/01         04/10                DF2  02   B31   void 04/05: redeemed after it
//   122610003200   DF1     04/01, void 1226100032 04/05                       sold before its void: fine
//   1326100040..41 DF1     05/01         05/03                DF1  01   B40   issued 05/05: early
//
// Bursts with 3 tickets in 10 minutes: till DF2/09 redeems 20..23 at
// 10:00, 10:03, 10:05, 10:09 (a burst of four) and 24 at 10:30; till DF2/08
// redeems 25..28 at 10:00, 10:04, 10:08, 10:12 (three within 8 minutes,
// never four within 10: no burst), and 28's UpdDate lies on another day.
//
// Settlement of May (every activity), tickets/value:
//   DF1→DF1 3/700   DF1→DF2 3/1100 (+ gift 1/500)   DF1→HL 3/1100
//   DF2→DF1 2/1000 (forced 1/500)   DF2→DF2 10/1400
//   DF1 owes 2200, is owed 1000: net -1200; DF2 1000 / 1100: 100; HL 0 / 1100: 1100.
#pragma once

#include "app/globals.h"
#include "db/Connection.h"
#include "db/literals.h"
#include "tickets/bmDawnfield.h"

#include <QDate>

namespace ravelo::test {

inline const QDate kSettlementToday(2026, 6, 30);

struct FixtureTicket
{
    QString tkNo, issuer, group, price, sold, salePos, used, store, usePos, bill;
    QString expiry = QStringLiteral("2026/12/31");
    QString issued = QStringLiteral("2026/04/01");
    QString recvNo = QStringLiteral("R260401-0001");
    QString updDate; // the redemption's time; empty: none
};

inline bool addFixtureTicket(const FixtureTicket &f)
{
    TicketsRec t;
    t.RecvNo = f.recvNo;
    t.IssNo = QStringLiteral("S") + f.recvNo.mid(1);
    t.GroupID = f.group;
    t.TKNo = f.tkNo;
    t.TKType = GetTKType(f.tkNo);
    t.TKPrice = f.price;
    t.IssueDate = f.issued;
    t.SaleDate = f.sold;
    t.SPOSID = f.salePos;
    t.SCheckNo = f.sold.isEmpty() ? QString() : QStringLiteral("S") + f.tkNo.mid(6, 4);
    t.SUserID = f.sold.isEmpty() ? QString() : QStringLiteral("S1");
    t.UseDate = f.used;
    t.UStoreID = f.store;
    t.UPOSID = f.usePos;
    t.UCheckNo = f.bill;
    t.UUserID = f.used.isEmpty() ? QString() : QStringLiteral("C") + f.usePos;
    t.ExpiryDate = f.expiry;
    t.StoreID = f.issuer;
    if (!ADD_Tickets(t, gCn))
        return false;
    if (!f.updDate.isEmpty())
        gCn->Execute(QStringLiteral("update Tickets set UpdDate = ") + QuotDate(f.updDate) + QStringLiteral(" where TKNo = ")
                     + QuotText(f.tkNo));
    return true;
}

inline bool addFixtureLog(const QString &opType, const QString &tkNo, const QString &store, const QString &pos,
                          const QString &bill, const QString &opDate)
{
    TicketLogRec l;
    l.RecvNo = QStringLiteral("R260401-0001");
    l.OPType = opType;
    l.TKNo = tkNo;
    l.TKType = GetTKType(tkNo);
    l.OPDate = opDate;
    l.UserID = QStringLiteral("M1");
    l.StoreID = store;
    l.POSID = pos;
    l.CheckNo = bill;
    return ADD_Ticket_Log(l, gCn);
}

inline bool addSettlementFixture()
{
    const QString df1 = QStringLiteral("DF1"), df2 = QStringLiteral("DF2"), hl = QStringLiteral("HL");
    const QString may1 = QStringLiteral("2026/05/01");
    QList<FixtureTicket> t{
        { "122610000100", df1, "12", "500", may1, "01", "2026/05/10", df2, "02", "B01", "2026/05/10" },
        { "122610000200", df1, "", "500", may1, "01", "2026/05/11", df1, "01", "B02" },
        { "222610000300", df2, "", "500", may1, "01", "2026/05/12", df1, "01", "B03" },
        { "122610000400", df1, "", "500", may1, "", "2026/05/13", df2, "02", "B04" },
        // The book: the till in UCheckNo, no UPOSID.
        { "112610000101", df1, "", "500", may1, "01", "2026/05/14", hl, "", "03" },
        { "112610000102", df1, "", "500", may1, "01", "2026/05/14", hl, "", "03" },
        { "112610000103", df1, "", "100", may1, "01", "2026/05/14", hl, "", "03" },
        { "222610000600", df2, "", "500", may1, "01", "", "", "", "" },
        { "222610000700", df2, "", "500", "", "", "", "", "", "" },
        { "122610000800", df1, "", "500", may1, "01", "2026/06/01", df2, "02", "B08" },
        { "132610000900", df1, "", "100", may1, "01", "2026/05/15", df2, "02", "B09" },
        { "222610001100", df2, "", "500", "2026/04/01", "01", "2026/04/30", df1, "01", "B11" },
        { "122610001200", df1, "1", "500", may1, "01", "2026/05/16", df2, "02", "B12" },
        { "222610001300", df2, "", "500", may1, "01", "2026/05/11", df2, "02", "B13", "2026/05/10" },
        { "122610001400", df1, "", "500", "2026/06/01", "01", "2026/06/28", df1, "01", "" },
        { "122610001500", df1, "", "500", "2026/06/01", "01", "2026/06/27", df1, "01", "" },
        { "122610003000", df1, "", "500", "2026/04/02", "01", "", "", "", "" },
        { "122610003100", df1, "", "500", "2026/04/01", "01", "2026/04/10", df2, "02", "B31" },
        { "122610003200", df1, "", "500", "2026/04/01", "01", "", "", "", "" },
    };
    const QStringList times9{ "10:00:00", "10:03:00", "10:05:00", "10:09:00", "10:30:00" };
    for (int i = 0; i < times9.size(); ++i) {
        FixtureTicket b{ QString(), df2, "", "100", may1, "01", "2026/05/18", df2, "09", QStringLiteral("B2%1").arg(i) };
        b.tkNo = QStringLiteral("23261000%1").arg(20 + i) + QStringLiteral("00");
        b.updDate = QStringLiteral("2026/05/18 ") + times9.at(i);
        t << b;
    }
    const QStringList times8{ "2026/05/18 10:00:00", "2026/05/18 10:04:00", "2026/05/18 10:08:00", "2026/05/19 10:12:00" };
    for (int i = 0; i < times8.size(); ++i) {
        FixtureTicket b{ QString(), df2, "", "100", may1, "01", "2026/05/18", df2, "08", QStringLiteral("B2%1").arg(5 + i) };
        b.tkNo = QStringLiteral("23261000%1").arg(25 + i) + QStringLiteral("00");
        b.updDate = times8.at(i);
        t << b;
    }
    for (const char *n : { "132610004000", "132610004100" }) {
        FixtureTicket e{ QString::fromLatin1(n), df1, "", "100", may1, "01", "2026/05/03", df1, "01", "B40" };
        e.issued = QStringLiteral("2026/05/05");
        e.recvNo = QStringLiteral("R260505-0001");
        t << e;
    }
    for (const FixtureTicket &f : t)
        if (!addFixtureTicket(f))
            return false;
    return addFixtureLog(QStringLiteral("回收"), "222610000600", df1, "05", "F01", "2026/05/20")
           && addFixtureLog(QStringLiteral("回收"), "222610000700", df1, "05", "F02", "2026/05/21")
           && addFixtureLog(QStringLiteral("回收"), "222610000300", hl, "07", "F03", "2026/05/22")
           && addFixtureLog(QStringLiteral("作廢"), "1226100030", "", "", "", "2026/04/01")
           && addFixtureLog(QStringLiteral("作廢"), "1226100031", "", "", "", "2026/04/05")
           && addFixtureLog(QStringLiteral("作廢"), "1226100032", "", "", "", "2026/04/05");
}

} // namespace ravelo::test
