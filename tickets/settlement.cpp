// Settlement and audit between stores, each in one statement.
//
// What the stored rows tell, and how it is read here:
// - A sale (TKSale) writes its till into SPOSID; a gift (TKSend) never does,
//   and a later bill-number update fills SOrderPID of either, so a sold
//   ticket without SPOSID was given away. Gifts are counted apart: no till
//   took money for them, so no store owes another for them.
// - A single redemption writes its till into UPOSID and its bill into
//   UCheckNo; a book redemption (TKBookRecover) writes its till into UCheckNo
//   and leaves UPOSID, UOrderPID and the bill empty until a bill-number
//   update writes UCheckNo and UOrderPID. The till and bill expressions below
//   undo that.
// - A forced redemption writes only its Ticket_Log row ("回收", the store in
//   StoreID, the business date in OPDate). The redeeming store gave goods for
//   it: it is settled like a redemption when the ticket was sold and has not
//   been redeemed otherwise (no UseDate), so no ticket is settled twice; a
//   forced redemption of an unsold or unknown ticket settles nothing (no
//   store took money) and shows in the audit.
// - UseDate is the business day without time; the time of a redemption is
//   the row's UpdDate, which later writers (a corrected expiry date) move:
//   only an UpdDate on the redemption's own day is taken as its time.
// - GroupID holds store codes, UStoreID store ids: the codes of the store
//   table map one to the other, as the point-of-sale terminal's code does
//   (an unknown store is in no group).
#include "tickets/settlement.h"

#include "app/errors.h"
#include "app/settings.h"
#include "db/BoundSql.h"
#include "db/Connection.h"
#include "db/Recordset.h"
#include "tickets/bmDawnfield.h"
#include "tickets/overview.h"

#include <QMap>

#include <algorithm>

namespace ravelo {

namespace {

// The database differences of these statements: SQLite keeps dates as
// "YYYY/MM/DD hh:mm:ss" texts (an empty text is no date there either),
// PostgreSQL as timestamps.
struct Dialect
{
    bool sqlite;

    QString hasDate(const QString &col) const
    {
        return sqlite ? QStringLiteral("coalesce(trim(%1), '') <> ''").arg(col) : col + QStringLiteral(" is not null");
    }
    QString day(const QString &col) const
    {
        return sqlite ? QStringLiteral("substr(%1, 1, 10)").arg(col) : QStringLiteral("to_char(%1, 'YYYY/MM/DD')").arg(col);
    }
    // The day for comparing two dates: to_char on every row costs PostgreSQL
    // more than a cast.
    QString dayValue(const QString &col) const
    {
        return sqlite ? QStringLiteral("substr(%1, 1, 10)").arg(col) : QStringLiteral("cast(%1 as date)").arg(col);
    }
    QString time(const QString &col) const
    {
        return sqlite ? QStringLiteral("substr(%1, 1, 19)").arg(col)
                      : QStringLiteral("to_char(%1, 'YYYY/MM/DD HH24:MI:SS')").arg(col);
    }
    QString seconds(const QString &col) const
    {
        return sqlite ? QStringLiteral("cast(strftime('%s', replace(substr(%1, 1, 19), '/', '-')) as integer)").arg(col)
                      : QStringLiteral("extract(epoch from %1)").arg(col);
    }
    QString contains(const QString &haystack, const QString &needle) const
    {
        return (sqlite ? QStringLiteral("instr(%1, %2)") : QStringLiteral("strpos(%1, %2)")).arg(haystack, needle);
    }
};

QString txt(const QString &col)
{
    return QStringLiteral("coalesce(trim(%1), '')").arg(col);
}

// The till and the bill of a redemption of the ticket row t (see above).
QString redemptionTill()
{
    return QStringLiteral("case when coalesce(trim(t.UPOSID), '') <> '' then trim(t.UPOSID) "
                          "when coalesce(trim(t.UOrderPID), '') = '' then coalesce(trim(t.UCheckNo), '') else '' end");
}

QString redemptionBill()
{
    return QStringLiteral("case when coalesce(trim(t.UPOSID), '') = '' and coalesce(trim(t.UOrderPID), '') = '' "
                          "then '' else coalesce(trim(t.UCheckNo), '') end");
}

QString giftKind()
{
    return QStringLiteral("case when coalesce(trim(t.SPOSID), '') = '' then 'G' else 'S' end");
}

// The day of a forced redemption (or a void) of the log row l: its OPDate
// when that reads "YYYY/MM/DD", else the day its row was written.
QString logDay(const Dialect &d)
{
    return QStringLiteral("case when l.OPDate like '____/__/__%' then substr(l.OPDate, 1, 10) else ") + d.day(QStringLiteral("l.FileDate"))
           + QStringLiteral(" end");
}

QString dayText(const QDate &day)
{
    return day.toString(QStringLiteral("yyyy/MM/dd"));
}

// "from <= the log row's day <= to", bound.
void logDayIn(BoundSql &sql, const QDate &from, const QDate &to)
{
    sql.sql(QStringLiteral(" and ((l.OPDate like '____/__/__%' and l.OPDate >= "))
        .text(dayText(from))
        .sql(QStringLiteral(" and l.OPDate < "))
        .text(dayText(to.addDays(1)))
        .sql(QStringLiteral(") or (coalesce(l.OPDate, '') not like '____/__/__%' and l.FileDate >= "))
        .date(from)
        .sql(QStringLiteral(" and l.FileDate < "))
        .date(to.addDays(1))
        .sql(QStringLiteral("))"));
}

void activityCondition(BoundSql &sql, const QString &col, const QString &activity)
{
    if (!activity.isEmpty())
        sql.sql(QStringLiteral(" and substring(%1, 2, 1) = ").arg(col)).text(activity);
}

void checkSettlement(const SettlementQuery &q)
{
    if (!q.from.isValid() || !q.to.isValid())
        raiseErr(kErrInvalidUse, QStringLiteral("settlement: a period from and to a day is needed"));
    if (q.to < q.from)
        raiseErr(kErrInvalidUse, QStringLiteral("settlement: the period ends before it begins"));
    if (!q.activity.isEmpty() && (q.activity.size() != 1 || !q.activity.at(0).isDigit()))
        raiseErr(kErrInvalidUse,
                 QStringLiteral("settlement: the activity must be one digit, not \"%1\"").arg(q.activity));
}

// The settled redemptions and gifts of the period: one row per ticket with
// s (issuer), u (redeemer), k ('S' sold, 'G' given away), f (1: forced) and
// p (value); with details, also the ticket's number, type, till, bill and
// days for the grid.
BoundSql redemptions(const SettlementQuery &q, const Dialect &d, bool details)
{
    checkSettlement(q);
    BoundSql sql;
    sql.sql(QStringLiteral("select ") + txt(QStringLiteral("t.StoreID")) + QStringLiteral(" as s, ")
            + txt(QStringLiteral("t.UStoreID")) + QStringLiteral(" as u, ") + giftKind()
            + QStringLiteral(" as k, 0 as f, t.TKPrice as p"));
    if (details)
        sql.sql(QStringLiteral(", t.TKNo as tkno, t.TKType as tktype, ") + redemptionTill() + QStringLiteral(" as till, ")
                + redemptionBill() + QStringLiteral(" as bill, ") + d.day(QStringLiteral("t.SaleDate"))
                + QStringLiteral(" as sd, ") + d.day(QStringLiteral("t.UseDate")) + QStringLiteral(" as ud"));
    sql.sql(QStringLiteral(" from Tickets t where t.UseDate >= "))
        .date(q.from)
        .sql(QStringLiteral(" and t.UseDate < "))
        .date(q.to.addDays(1))
        .sql(QStringLiteral(" and ") + d.hasDate(QStringLiteral("t.SaleDate")));
    activityCondition(sql, QStringLiteral("t.TKNo"), q.activity);

    // The forced redemptions: OPType as a constant, so that the partial
    // index of the forced rows serves the statement.
    sql.sql(QStringLiteral(" union all select ") + txt(QStringLiteral("t.StoreID")) + QStringLiteral(" as s, ")
            + txt(QStringLiteral("l.StoreID")) + QStringLiteral(" as u, ") + giftKind()
            + QStringLiteral(" as k, 1 as f, t.TKPrice as p"));
    if (details)
        sql.sql(QStringLiteral(", t.TKNo as tkno, t.TKType as tktype, coalesce(trim(l.POSID), '') as till, "
                               "coalesce(trim(l.CheckNo), '') as bill, ")
                + d.day(QStringLiteral("t.SaleDate")) + QStringLiteral(" as sd, ") + logDay(d) + QStringLiteral(" as ud"));
    sql.sql(QStringLiteral(" from Ticket_Log l join Tickets t on t.TKNo = l.TKNo where l.OPType = '回收'"));
    logDayIn(sql, q.from, q.to);
    sql.sql(QStringLiteral(" and ") + d.hasDate(QStringLiteral("t.SaleDate")) + QStringLiteral(" and not (")
            + d.hasDate(QStringLiteral("t.UseDate")) + QStringLiteral(")"));
    activityCondition(sql, QStringLiteral("l.TKNo"), q.activity);
    return sql;
}

bool isSqlite(Connection &cn)
{
    return cn.driverName() == QLatin1String("QSQLITE");
}

// PostgreSQL compiles a statement this large to machine code before it
// runs (JIT), measured here at seven seconds of a ten-second audit of a
// year; the statements run in well under a second without. For the
// session that reads them.
void withoutJit(Connection &cn)
{
    if (cn.driverName() == QLatin1String("QPSQL"))
        cn.Execute(QStringLiteral("SET jit = off"));
}

double number(const RecordsetPtr &rs, const QString &field)
{
    return rs->Text(field).toDouble();
}

} // namespace

// ---- Settlement ----------------------------------------------------------------

QStringList Settlement::storeIds() const
{
    QStringList ids;
    for (const SettlementStore &s : stores)
        ids << s.store;
    return ids;
}

const SettlementCell *Settlement::cell(const QString &issuer, const QString &redeemer) const
{
    for (const SettlementCell &c : cells)
        if (c.issuer == issuer && c.redeemer == redeemer)
            return &c;
    return nullptr;
}

BoundSql SettlementStatement(const SettlementQuery &q, bool sqlite)
{
    BoundSql sql;
    sql.sql(QStringLiteral("select s, u, k, f, count(*) as n, sum(p) as v from ("))
        .append(redemptions(q, Dialect{ sqlite }, false))
        .sql(QStringLiteral(") x group by s, u, k, f"));
    return sql;
}

Settlement ReadSettlement(Connection &cn, const SettlementQuery &q)
{
    Settlement result;
    result.query = q;
    QMap<QPair<QString, QString>, SettlementCell> cells;
    withoutJit(cn);
    const RecordsetPtr rs = cn.OpenRecordsetBound(SettlementStatement(q, isSqlite(cn)));
    for (; !rs->EOF_(); rs->MoveNext()) {
        // A store left empty is a store of its own ("(無)"), never the null
        // text that stands for every store (ReadSettlementTickets).
        const QString issuer = QStringLiteral("") + rs->Text(QStringLiteral("s"));
        const QString redeemer = QStringLiteral("") + rs->Text(QStringLiteral("u"));
        SettlementCell &c = cells[{ issuer, redeemer }];
        c.issuer = issuer;
        c.redeemer = redeemer;
        const qint64 n = qint64(number(rs, QStringLiteral("n")));
        const double v = number(rs, QStringLiteral("v"));
        if (rs->Text(QStringLiteral("k")) == QLatin1String("G")) {
            c.gifts += n;
            c.giftValue += v;
        } else {
            c.count += n;
            c.value += v;
            if (rs->Text(QStringLiteral("f")).toInt() == 1) {
                c.forced += n;
                c.forcedValue += v;
            }
        }
    }
    QMap<QString, SettlementStore> stores;
    for (const SettlementCell &c : std::as_const(cells)) {
        result.cells << c;
        SettlementStore &out = stores[c.issuer];
        SettlementStore &in = stores[c.redeemer];
        out.store = c.issuer;
        in.store = c.redeemer;
        // A store's own redemptions of its own tickets are nobody's debt.
        if (c.issuer == c.redeemer)
            continue;
        out.owedOut += c.value;
        in.owedIn += c.value;
        out.giftOut += c.giftValue;
        in.giftIn += c.giftValue;
    }
    result.stores = stores.values();
    return result;
}

QList<SettlementTicket> ReadSettlementTickets(Connection &cn, const SettlementQuery &q, const QString &issuer,
                                              const QString &redeemer)
{
    BoundSql sql;
    sql.sql(QStringLiteral("select * from ("))
        .append(redemptions(q, Dialect{ isSqlite(cn) }, true))
        .sql(QStringLiteral(") x where 1 = 1"));
    if (!issuer.isNull())
        sql.sql(QStringLiteral(" and s = ")).text(issuer);
    if (!redeemer.isNull())
        sql.sql(QStringLiteral(" and u = ")).text(redeemer);
    sql.sql(QStringLiteral(" order by tkno, f"));
    QList<SettlementTicket> tickets;
    withoutJit(cn);
    const RecordsetPtr rs = cn.OpenRecordsetBound(sql);
    for (; !rs->EOF_(); rs->MoveNext()) {
        SettlementTicket t;
        t.tkNo = rs->Text(QStringLiteral("tkno"));
        t.tkType = rs->Text(QStringLiteral("tktype"));
        t.value = number(rs, QStringLiteral("p"));
        t.issuer = rs->Text(QStringLiteral("s"));
        t.redeemer = rs->Text(QStringLiteral("u"));
        t.till = rs->Text(QStringLiteral("till"));
        t.bill = rs->Text(QStringLiteral("bill"));
        const bool gift = rs->Text(QStringLiteral("k")) == QLatin1String("G");
        const bool forced = rs->Text(QStringLiteral("f")).toInt() == 1;
        t.kind = forced ? (gift ? QStringLiteral("強制回收(贈送)") : QStringLiteral("強制回收"))
                        : (gift ? QStringLiteral("贈送") : QStringLiteral("銷售"));
        t.saleDate = rs->Text(QStringLiteral("sd"));
        t.useDate = rs->Text(QStringLiteral("ud"));
        tickets << t;
    }
    return tickets;
}

QString SettlementStoreName(const QString &storeId)
{
    if (storeId.isEmpty())
        return QStringLiteral("(無)");
    const QString name = GetStoreName(storeId);
    return name.isEmpty() ? storeId : storeId + QLatin1Char(' ') + name;
}

QStringList SettlementTicketHeaders()
{
    return { QStringLiteral("票券號碼"), QStringLiteral("票種"), QStringLiteral("面額(元)"), QStringLiteral("發行店"),
             QStringLiteral("兌換店"), QStringLiteral("收銀機"), QStringLiteral("帳單號"), QStringLiteral("類別"),
             QStringLiteral("銷售日期"), QStringLiteral("兌換日期") };
}

QStringList SettlementTicketTexts(const SettlementTicket &t)
{
    return { t.tkNo, GetTKName(t.tkType), AmountText(t.value), SettlementStoreName(t.issuer),
             SettlementStoreName(t.redeemer), t.till, t.bill, t.kind, t.saleDate, t.useDate };
}

QStringList SettlementCellHeaders()
{
    return { QStringLiteral("發行店"), QStringLiteral("兌換店"), QStringLiteral("兌換(張)"), QStringLiteral("兌換金額(元)"),
             QStringLiteral("其中強制回收(張)"), QStringLiteral("強制回收金額(元)"), QStringLiteral("贈送兌換(張)"),
             QStringLiteral("贈送金額(元)") };
}

QStringList SettlementCellKeys()
{
    return { "issuer", "redeemer", "tickets", "value", "forced", "forced_value", "gifts", "gift_value" };
}

QStringList SettlementCellTexts(const SettlementCell &c)
{
    return { SettlementStoreName(c.issuer), SettlementStoreName(c.redeemer), QString::number(c.count),
             AmountText(c.value), QString::number(c.forced), AmountText(c.forcedValue), QString::number(c.gifts),
             AmountText(c.giftValue) };
}

QStringList SettlementStoreHeaders()
{
    // The net first: it is what the stores settle.
    return { QStringLiteral("店別"), QStringLiteral("淨額(元)"), QStringLiteral("應收他店(元)"),
             QStringLiteral("應付他店(元)"), QStringLiteral("兌換他店贈送(元)"), QStringLiteral("贈送被他店兌換(元)") };
}

QStringList SettlementStoreKeys()
{
    return { "store", "net", "owed_in", "owed_out", "gift_in", "gift_out" };
}

QStringList SettlementStoreTexts(const SettlementStore &s)
{
    return { SettlementStoreName(s.store), AmountText(s.net()), AmountText(s.owedIn), AmountText(s.owedOut),
             AmountText(s.giftIn), AmountText(s.giftOut) };
}

// ---- Audit ----------------------------------------------------------------------

namespace {

struct KindText
{
    AuditKind kind;
    const char *key;
    const char *name;
};

const KindText kKinds[kAuditKinds] = {
    { AuditKind::Forced, "forced", "強制回收" },
    { AuditKind::WrongStore, "wrong_store", "非適用店別兌換" },
    { AuditKind::Expired, "expired", "逾期兌換" },
    { AuditKind::NoBill, "no_bill", "帳單號未補" },
    { AuditKind::Burst, "burst", "短時間大量兌換" },
    { AuditKind::VoidUsed, "void_used", "作廢後使用" },
    { AuditKind::EarlyRedemption, "early_redemption", "提領前兌換" },
};

// The columns every part of the audit gives: kind, tkno, store, till, usr,
// bill, d (day, or first time of a burst), d2 (last time of a burst), v, n,
// detail.
const QString kAuditColumns = QStringLiteral(
    "kind, tkno, store, till, usr, bill, d, d2, v, n, detail");

QString redeemedColumns(int kind, const Dialect &d, const QString &detail)
{
    return QStringLiteral("select %1 as kind, t.TKNo as tkno, ").arg(kind) + txt(QStringLiteral("t.UStoreID"))
           + QStringLiteral(" as store, ") + redemptionTill() + QStringLiteral(" as till, ")
           + txt(QStringLiteral("t.UUserID")) + QStringLiteral(" as usr, ") + redemptionBill() + QStringLiteral(" as bill, ")
           + d.day(QStringLiteral("t.UseDate")) + QStringLiteral(" as d, '' as d2, t.TKPrice as v, 1 as n, ") + detail
           + QStringLiteral(" as detail from Tickets t where ") + d.hasDate(QStringLiteral("t.UseDate"));
}

// The redemption day within the query's days, where the index on UseDate
// can serve it.
void useDayIn(BoundSql &sql, const AuditQuery &q)
{
    if (q.from.isValid())
        sql.sql(QStringLiteral(" and t.UseDate >= ")).date(q.from);
    if (q.to.isValid())
        sql.sql(QStringLiteral(" and t.UseDate < ")).date(q.to.addDays(1));
}

// The store code of the redeeming store, from the store table.
void storeCode(BoundSql &sql)
{
    sql.sql(QStringLiteral("case ") + txt(QStringLiteral("t.UStoreID")));
    for (int code = 0; code <= 9; ++code) {
        const QString id = GetStoreID(QString::number(code));
        if (!id.isEmpty())
            sql.sql(QStringLiteral(" when ")).text(id).sql(QStringLiteral(" then ")).text(QString::number(code));
    }
    sql.sql(QStringLiteral(" else 'X' end"));
}

void checkAudit(const AuditQuery &q)
{
    if (q.billDays < 1 || q.burstCount < 1 || q.burstMinutes < 1)
        raiseErr(kErrInvalidUse, QStringLiteral("audit: the days, tickets and minutes must be 1 or more"));
    if (q.from.isValid() && q.to.isValid() && q.to < q.from)
        raiseErr(kErrInvalidUse, QStringLiteral("audit: the period ends before it begins"));
}

} // namespace

QString AuditKindKey(AuditKind kind)
{
    return QString::fromLatin1(kKinds[int(kind)].key);
}

QString AuditKindName(AuditKind kind)
{
    return QString::fromUtf8(kKinds[int(kind)].name);
}

bool AuditKindFromKey(const QString &key, AuditKind &kind)
{
    for (const KindText &k : kKinds) {
        if (key == QLatin1String(k.key)) {
            kind = k.kind;
            return true;
        }
    }
    return false;
}

void ReadAuditSettings(AuditQuery &q)
{
    auto positive = [](const QString &key, int fallback) {
        const int n = IniSeconds(key, fallback);
        return n >= 1 ? n : fallback;
    };
    q.billDays = positive(kIniAuditBillDays, kDefaultAuditBillDays);
    q.burstCount = positive(kIniAuditBurstCount, kDefaultAuditBurstCount);
    q.burstMinutes = positive(kIniAuditBurstMinutes, kDefaultAuditBurstMinutes);
}

BoundSql AuditStatement(const AuditQuery &q, bool sqlite)
{
    checkAudit(q);
    const Dialect d{ sqlite };
    QList<AuditKind> kinds = q.kinds;
    if (kinds.isEmpty())
        for (const KindText &k : kKinds)
            kinds << k.kind;
    std::sort(kinds.begin(), kinds.end());
    kinds.erase(std::unique(kinds.begin(), kinds.end()), kinds.end());

    BoundSql sql;
    const bool burst = kinds.contains(AuditKind::Burst);
    if (burst) {
        // Each redemption with the time of the redemption N places after it
        // at the same till: when that lies within M minutes, the N + 1 from
        // here are a burst's. A row lies in a burst when a burst's window
        // that began at or before it reaches it; the rows in bursts, between
        // the rows outside any, make one burst each.
        sql.sql(QStringLiteral("with r as (select ") + txt(QStringLiteral("t.UStoreID")) + QStringLiteral(" as s, ")
                + redemptionTill() + QStringLiteral(" as p, ") + d.seconds(QStringLiteral("t.UpdDate"))
                + QStringLiteral(" as ts, ") + d.time(QStringLiteral("t.UpdDate")) + QStringLiteral(" as tt, t.TKNo as tkno, t.TKPrice as v, ")
                + txt(QStringLiteral("t.UUserID")) + QStringLiteral(" as usr from Tickets t where ")
                + d.hasDate(QStringLiteral("t.UseDate")) + QStringLiteral(" and ") + d.hasDate(QStringLiteral("t.UpdDate"))
                + QStringLiteral(" and ") + d.dayValue(QStringLiteral("t.UpdDate")) + QStringLiteral(" = ")
                + d.dayValue(QStringLiteral("t.UseDate")));
        useDayIn(sql, q);
        sql.sql(QStringLiteral("), w as (select r.*, lead(ts, "))
            .number(QString::number(q.burstCount))
            .sql(QStringLiteral(") over (partition by s, p order by ts, tkno) as nth from r), "
                                "c as (select w.*, max(case when nth - ts < "))
            .number(QString::number(qint64(q.burstMinutes) * 60))
            .sql(QStringLiteral(" then nth end) over (partition by s, p order by ts, tkno rows between unbounded "
                                "preceding and current row) as reach from w), "
                                "g as (select c.*, sum(case when reach >= ts then 0 else 1 end) over (partition by s, p "
                                "order by ts, tkno rows between unbounded preceding and current row) as island from c) "));
    }
    sql.sql(QStringLiteral("select ") + kAuditColumns + QStringLiteral(" from ("));
    bool first = true;
    auto part = [&]() {
        if (!first)
            sql.sql(QStringLiteral(" union all "));
        first = false;
    };
    for (AuditKind kind : kinds) {
        part();
        const int k = int(kind);
        switch (kind) {
        case AuditKind::Forced:
            sql.sql(QStringLiteral("select %1 as kind, l.TKNo as tkno, ").arg(k) + txt(QStringLiteral("l.StoreID"))
                    + QStringLiteral(" as store, ") + txt(QStringLiteral("l.POSID")) + QStringLiteral(" as till, ")
                    + txt(QStringLiteral("l.UserID")) + QStringLiteral(" as usr, ") + txt(QStringLiteral("l.CheckNo"))
                    + QStringLiteral(" as bill, ") + logDay(d)
                    + QStringLiteral(" as d, '' as d2, coalesce(t.TKPrice, 0) as v, 1 as n, case when t.TKNo is null "
                                     "then '無此票券' when ")
                    + d.hasDate(QStringLiteral("t.SaleDate"))
                    + QStringLiteral(" then '已售出' else '未售出' end as detail from Ticket_Log l left join Tickets t "
                                     "on t.TKNo = l.TKNo where l.OPType = '回收'"));
            break;
        case AuditKind::WrongStore:
            sql.sql(redeemedColumns(k, d, QStringLiteral("'適用店別: ' || t.GroupID"))
                    + QStringLiteral(" and coalesce(trim(t.GroupID), '') <> '' and ")
                    + (sqlite ? QStringLiteral("instr(t.GroupID, ") : QStringLiteral("strpos(t.GroupID, ")));
            storeCode(sql);
            sql.sql(QStringLiteral(") = 0"));
            useDayIn(sql, q);
            break;
        case AuditKind::Expired:
            sql.sql(redeemedColumns(k, d, QStringLiteral("'有效期限: ' || ") + d.day(QStringLiteral("t.ExpiryDate")))
                    + QStringLiteral(" and ") + d.hasDate(QStringLiteral("t.ExpiryDate")) + QStringLiteral(" and ")
                    + d.dayValue(QStringLiteral("t.UseDate")) + QStringLiteral(" > ")
                    + d.dayValue(QStringLiteral("t.ExpiryDate")));
            useDayIn(sql, q);
            break;
        case AuditKind::NoBill: {
            // Redeemed on the day N days ago or earlier.
            const QDate today = q.today.isValid() ? q.today : QDate::currentDate();
            sql.sql(redeemedColumns(k, d, QStringLiteral("''")) + QStringLiteral(" and (") + redemptionBill()
                    + QStringLiteral(") = '' and t.UseDate < "))
                .date(today.addDays(1 - q.billDays));
            useDayIn(sql, q);
            break;
        }
        case AuditKind::Burst:
            sql.sql(QStringLiteral("select %1 as kind, min(tkno) as tkno, s as store, p as till, min(usr) as usr, '' as "
                                   "bill, min(tt) as d, max(tt) as d2, sum(v) as v, count(*) as n, '' as detail "
                                   "from g where reach >= ts group by s, p, island")
                        .arg(k));
            break;
        case AuditKind::VoidUsed: {
            // A void's number has ten digits (a book's or a sheet's); the
            // tickets under it lie between it and it followed by "99".
            const QString used = QStringLiteral("(") + d.hasDate(QStringLiteral("t.UseDate")) + QStringLiteral(" and ")
                                 + d.day(QStringLiteral("t.UseDate")) + QStringLiteral(" >= v.vd)");
            sql.sql(QStringLiteral("select %1 as kind, t.TKNo as tkno, case when ").arg(k) + used + QStringLiteral(" then ")
                    + txt(QStringLiteral("t.UStoreID")) + QStringLiteral(" else ") + txt(QStringLiteral("t.StoreID"))
                    + QStringLiteral(" end as store, case when ") + used + QStringLiteral(" then ") + redemptionTill()
                    + QStringLiteral(" else ") + txt(QStringLiteral("t.SPOSID")) + QStringLiteral(" end as till, case when ")
                    + used + QStringLiteral(" then ") + txt(QStringLiteral("t.UUserID")) + QStringLiteral(" else ")
                    + txt(QStringLiteral("t.SUserID")) + QStringLiteral(" end as usr, case when ") + used
                    + QStringLiteral(" then ") + redemptionBill() + QStringLiteral(" else ")
                    + txt(QStringLiteral("t.SCheckNo")) + QStringLiteral(" end as bill, case when ") + used
                    + QStringLiteral(" then ") + d.day(QStringLiteral("t.UseDate")) + QStringLiteral(" else ")
                    + d.day(QStringLiteral("t.SaleDate"))
                    + QStringLiteral(" end as d, '' as d2, t.TKPrice as v, 1 as n, '作廢日: ' || v.vd as detail "
                                     "from (select l.TKNo as vno, min(")
                    + logDay(d)
                    + QStringLiteral(") as vd from Ticket_Log l where l.OPType = '作廢' group by l.TKNo) v join Tickets t "
                                     "on t.TKNo >= v.vno and t.TKNo <= v.vno || '99' where ")
                    + used + QStringLiteral(" or (") + d.hasDate(QStringLiteral("t.SaleDate")) + QStringLiteral(" and ")
                    + d.day(QStringLiteral("t.SaleDate")) + QStringLiteral(" >= v.vd)"));
            break;
        }
        case AuditKind::EarlyRedemption:
            sql.sql(QStringLiteral("select %1 as kind, min(t.TKNo) as tkno, ").arg(k) + txt(QStringLiteral("t.StoreID"))
                    + QStringLiteral(" as store, '' as till, '' as usr, '' as bill, min(") + d.day(QStringLiteral("t.UseDate"))
                    + QStringLiteral(") as d, '' as d2, sum(t.TKPrice) as v, count(*) as n, t.RecvNo || ' ' || t.IssNo || "
                                     "' 提領日: ' || min(")
                    + d.day(QStringLiteral("t.IssueDate")) + QStringLiteral(") as detail from Tickets t where ")
                    + d.hasDate(QStringLiteral("t.UseDate")) + QStringLiteral(" and ") + d.hasDate(QStringLiteral("t.IssueDate"))
                    + QStringLiteral(" and ") + d.dayValue(QStringLiteral("t.UseDate")) + QStringLiteral(" < ")
                    + d.dayValue(QStringLiteral("t.IssueDate")) + QStringLiteral(" group by t.RecvNo, t.IssNo, ")
                    + txt(QStringLiteral("t.StoreID")));
            break;
        }
    }
    sql.sql(QStringLiteral(") a where 1 = 1"));
    // The findings' days; a burst's is the day of its first time.
    if (q.from.isValid())
        sql.sql(QStringLiteral(" and substr(a.d, 1, 10) >= ")).text(dayText(q.from));
    if (q.to.isValid())
        sql.sql(QStringLiteral(" and substr(a.d, 1, 10) <= ")).text(dayText(q.to));
    sql.sql(QStringLiteral(" order by kind, d, tkno"));
    return sql;
}

QList<AuditFinding> ReadAudit(Connection &cn, const AuditQuery &q)
{
    QList<AuditFinding> findings;
    withoutJit(cn);
    const RecordsetPtr rs = cn.OpenRecordsetBound(AuditStatement(q, isSqlite(cn)));
    for (; !rs->EOF_(); rs->MoveNext()) {
        AuditFinding f;
        const int kind = rs->Text(QStringLiteral("kind")).toInt();
        if (kind < 0 || kind >= kAuditKinds)
            continue;
        f.kind = AuditKind(kind);
        f.tkNo = rs->Text(QStringLiteral("tkno"));
        f.store = rs->Text(QStringLiteral("store"));
        f.till = rs->Text(QStringLiteral("till"));
        f.user = rs->Text(QStringLiteral("usr"));
        f.bill = rs->Text(QStringLiteral("bill"));
        f.date = rs->Text(QStringLiteral("d"));
        const QString last = rs->Text(QStringLiteral("d2"));
        if (!last.isEmpty())
            f.date += QStringLiteral(" – ") + last.mid(11);
        f.value = number(rs, QStringLiteral("v"));
        f.tickets = qint64(number(rs, QStringLiteral("n")));
        f.detail = rs->Text(QStringLiteral("detail"));
        findings << f;
    }
    return findings;
}

QStringList AuditHeaders()
{
    return { QStringLiteral("類別"), QStringLiteral("票券號碼"), QStringLiteral("店別"), QStringLiteral("收銀機"),
             QStringLiteral("使用者"), QStringLiteral("帳單號"), QStringLiteral("日期"), QStringLiteral("金額(元)"),
             QStringLiteral("張數(張)"), QStringLiteral("說明") };
}

QStringList AuditKeys()
{
    return { "kind", "ticket", "store", "till", "user", "bill", "date", "value", "tickets", "detail" };
}

QStringList AuditTexts(const AuditFinding &f)
{
    return { AuditKindName(f.kind), f.tkNo, SettlementStoreName(f.store), f.till, f.user, f.bill, f.date,
             AmountText(f.value), QString::number(f.tickets), f.detail };
}

} // namespace ravelo
