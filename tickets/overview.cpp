// The stock overview in two statements: one over the batches with their
// issues, voids and tickets (received, issued, voided and sold numbers
// exactly as the list counts them; redeemed, outstanding, expired and
// expiring tickets with their value), grouped by activity, so a ticket counts
// under its batch and the batch's store; and one over the tickets sold or
// redeemed in the last twelve months. Every date condition is "before the
// day after the as-of date", so a time of day on a stored date never hides
// a row.
#include "tickets/overview.h"

#include "app/errors.h"
#include "app/logs.h"
#include "db/Connection.h"
#include "db/Recordset.h"
#include "db/literals.h"
#include "tickets/bmDawnfield.h"

#include <cmath>

namespace ravelo {

namespace {

QString day(const QDate &d)
{
    return QuotDate(QDateTime(d, QTime(0, 0)));
}

// The last day a database keeps (SQL Server's datetime ends there, and a
// later year no longer sorts as a date text): the day after it, or the end
// of an expiry window past it, has no literal. Every stored date lies before
// such a day.
const QDate kLastDay(9999, 12, 31);

// "col before the start of day d".
QString before(const QString &col, const QDate &d)
{
    return d > kLastDay ? col + QStringLiteral(" is not null") : col + QStringLiteral(" < ") + day(d);
}

// "col on or after the start of day d": never past the last day.
QString notBefore(const QString &col, const QDate &d)
{
    return d > kLastDay ? QStringLiteral("1 = 0") : col + QStringLiteral(" >= ") + day(d);
}

QDate monthStart(const QDate &d)
{
    return QDate(d.year(), d.month(), 1);
}

void checkQuery(const OverviewQuery &q)
{
    if (!q.asOf.isValid())
        raiseErr(kErrInvalidUse, QStringLiteral("overview: no as-of date"));
    if (!q.store.isEmpty() && (q.store.size() != 1 || !q.store.at(0).isDigit()))
        raiseErr(kErrInvalidUse, QStringLiteral("overview: the store code must be one digit, not \"%1\"").arg(q.store));
}

qint64 number(const RecordsetPtr &rs, const QString &field)
{
    return rs->IsNull(field) ? 0 : qint64(rs->Value(field).toDouble());
}

double amount(const RecordsetPtr &rs, const QString &field)
{
    return rs->IsNull(field) ? 0.0 : rs->Value(field).toDouble();
}

} // namespace

QString AmountText(double v)
{
    return v == std::floor(v) ? QString::number(v, 'f', 0) : QString::number(v, 'f', 2);
}

QStringList OverviewHeaders()
{
    // The numbers count a book once (本) and a sheet once (張); the tickets
    // count a book's twelve each (張), with their value (元).
    QStringList h{ QStringLiteral("活動別"), QStringLiteral("票種"), QStringLiteral("入庫(本/張)"),
                   QStringLiteral("提領(本/張)"), QStringLiteral("作廢(本/張)"), QStringLiteral("銷售(本/張)"),
                   QStringLiteral("庫存(本/張)"), QStringLiteral("已兌換(張)"), QStringLiteral("已兌換金額(元)"),
                   QStringLiteral("流通在外(張)"), QStringLiteral("流通在外金額(元)"), QStringLiteral("逾期未兌換(張)"),
                   QStringLiteral("逾期未兌換金額(元)") };
    for (int days : kExpiryWindows)
        h << QStringLiteral("%1天內到期(張)").arg(days) << QStringLiteral("%1天內到期金額(元)").arg(days);
    return h;
}

QStringList OverviewKeys()
{
    QStringList k{ "activity", "name", "received", "issued", "voided", "sold", "in_stock", "redeemed",
                   "redeemed_value", "outstanding", "outstanding_value", "expired", "expired_value" };
    for (int days : kExpiryWindows)
        k << QStringLiteral("expiring_%1").arg(days) << QStringLiteral("expiring_%1_value").arg(days);
    return k;
}

QStringList OverviewRowTexts(const OverviewRow &r)
{
    QStringList t{ r.activity, r.name };
    for (qint64 n : { r.received, r.issued, r.voided, r.sold, r.inStock() })
        t << (r.mixedUnits ? QString() : QString::number(n));
    t << QString::number(r.redeemed) << AmountText(r.redeemedValue) << QString::number(r.outstanding)
      << AmountText(r.outstandingValue) << QString::number(r.expired) << AmountText(r.expiredValue);
    for (size_t w = 0; w < kExpiryWindows.size(); ++w)
        t << QString::number(r.expiring[w]) << AmountText(r.expiringValue[w]);
    return t;
}

void OverviewRow::add(const OverviewRow &o)
{
    received += o.received;
    issued += o.issued;
    voided += o.voided;
    sold += o.sold;
    redeemed += o.redeemed;
    redeemedValue += o.redeemedValue;
    outstanding += o.outstanding;
    outstandingValue += o.outstandingValue;
    expired += o.expired;
    expiredValue += o.expiredValue;
    for (size_t w = 0; w < kExpiryWindows.size(); ++w) {
        expiring[w] += o.expiring[w];
        expiringValue[w] += o.expiringValue[w];
    }
}

QString OverviewActivityName(const QString &activity)
{
    // The type of a batch follows its first number; the store digit does not matter.
    return GetTKName(GetTKType(QStringLiteral("1") + activity + QStringLiteral("00000000")));
}

bool OverviewActivityIsBooks(const QString &activity)
{
    return GetTKType(QStringLiteral("1") + activity + QStringLiteral("00000000")) == QLatin1String("TS0");
}

QStringList OverviewStatements(const OverviewQuery &q)
{
    checkQuery(q);
    const QDate next = q.asOf.addDays(1);
    const QString asOf = day(q.asOf);

    // The tickets of each batch first (one pass, grouped by batch: the batch
    // index gives that order without sorting a million rows), then the
    // batches with their issues and voids, summed per activity. Sold counts
    // a book's first item or a sheet, as the list does; "open" is sold and
    // not redeemed as of the date.
    const QString open = before(QStringLiteral("SaleDate"), next) + QStringLiteral(" and (UseDate is null or ")
                         + notBefore(QStringLiteral("UseDate"), next) + QLatin1Char(')');
    QStringList conditions{ before(QStringLiteral("UseDate"), next),
                            open + QStringLiteral(" and (ExpiryDate is null or ExpiryDate >= ") + asOf
                                + QLatin1Char(')'),
                            open + QStringLiteral(" and ExpiryDate < ") + asOf };
    QStringList names{ QStringLiteral("rd"), QStringLiteral("os"), QStringLiteral("ex") };
    for (size_t w = 0; w < kExpiryWindows.size(); ++w) {
        conditions << open + QStringLiteral(" and ExpiryDate >= ") + asOf + QStringLiteral(" and ")
                          + before(QStringLiteral("ExpiryDate"), q.asOf.addDays(kExpiryWindows[w] + 1));
        names << QStringLiteral("w%1").arg(w);
    }
    QString perBatch = QStringLiteral("select RecvNo, sum(case when (substring(TKNo, 11, 2) = '00' or "
                                      "substring(TKNo, 11, 2) = '01') and ")
                       + before(QStringLiteral("SaleDate"), next) + QStringLiteral(" then 1 else 0 end) as sold");
    QString outer;
    for (int k = 0; k < conditions.size(); ++k) {
        perBatch += QStringLiteral(", sum(case when ") + conditions.at(k) + QStringLiteral(" then 1 else 0 end) as ")
                    + names.at(k) + QStringLiteral("_n, sum(case when ") + conditions.at(k)
                    + QStringLiteral(" then TKPrice else 0 end) as ") + names.at(k) + QStringLiteral("_v");
        for (const char *unit : { "_n", "_v" })
            outer += QStringLiteral(", sum(coalesce(t.%1%2, 0)) as %1%2").arg(names.at(k), QLatin1String(unit));
    }
    perBatch += QStringLiteral(" from Tickets where ") + before(QStringLiteral("SaleDate"), next)
                + QStringLiteral(" or ") + before(QStringLiteral("UseDate"), next) + QStringLiteral(" group by RecvNo");

    // A void dates from its void date when that reads "YYYY/MM/DD", else
    // from when its row was written.
    const QString voidDated = QStringLiteral("OPDate like '____/__/__%'")
                              + (next > kLastDay ? QString()
                                                 : QStringLiteral(" and OPDate < ")
                                                       + QuotText(next.toString(QStringLiteral("yyyy/MM/dd"))));
    QString batches = QStringLiteral("Select substring(r.TKNoB, 2, 1) as act, sum(r.TKCount) as received, "
                                     "sum(coalesce(i.n, 0)) as issued, sum(coalesce(v.n, 0)) as voided, "
                                     "sum(coalesce(t.sold, 0)) as sold")
                      + outer
                      + QStringLiteral(" from Ticket_Recv r "
                                       "left join (select RecvNo, sum(TKCount) as n from Ticket_Issue "
                                       "where IssueDate is null or ")
                      + before(QStringLiteral("IssueDate"), next)
                      + QStringLiteral(" group by RecvNo) i on i.RecvNo = r.RecvNo "
                                       "left join (select RecvNo, count(*) as n from Ticket_Log "
                                       "where OPType = '作廢' and ((")
                      + voidDated
                      + QStringLiteral(") or (coalesce(OPDate, '') not like '____/__/__%' and ")
                      + before(QStringLiteral("FileDate"), next)
                      + QStringLiteral(")) group by RecvNo) v on v.RecvNo = r.RecvNo left join (") + perBatch
                      + QStringLiteral(") t on t.RecvNo = r.RecvNo where (r.ReceiveDate is null or ")
                      + before(QStringLiteral("r.ReceiveDate"), next) + QLatin1Char(')');
    if (!q.store.isEmpty())
        batches += QStringLiteral(" and substring(r.TKNoB, 1, 1) = ") + QuotText(q.store);
    batches += QStringLiteral(" group by substring(r.TKNoB, 2, 1)");

    // The twelve months: only the tickets sold or redeemed in them are
    // grouped, by the month of each (-1: outside).
    const QDate first = monthStart(q.asOf).addMonths(-11);
    auto monthOf = [&](const QString &col) {
        QString e = QStringLiteral("case when ") + col + QStringLiteral(" >= ") + day(first) + QStringLiteral(" and ")
                    + before(col, next) + QStringLiteral(" then case");
        for (int m = 0; m < 11; ++m)
            e += QStringLiteral(" when ") + col + QStringLiteral(" < ") + day(first.addMonths(m + 1))
                 + QStringLiteral(" then ") + QString::number(m);
        return e + QStringLiteral(" else 11 end else -1 end");
    };
    const QString soldMonth = monthOf(QStringLiteral("SaleDate"));
    const QString usedMonth = monthOf(QStringLiteral("UseDate"));
    QString months = QStringLiteral("Select ") + soldMonth + QStringLiteral(" as sm, ") + usedMonth
                     + QStringLiteral(" as um, count(*) as n from Tickets where ((SaleDate >= ") + day(first)
                     + QStringLiteral(" and ") + before(QStringLiteral("SaleDate"), next)
                     + QStringLiteral(") or (UseDate >= ") + day(first) + QStringLiteral(" and ")
                     + before(QStringLiteral("UseDate"), next) + QStringLiteral("))");
    if (!q.store.isEmpty())
        months += QStringLiteral(" and substring(TKNo, 1, 1) = ") + QuotText(q.store);
    // The expressions again, not their positions: SQL Server groups by expressions only.
    months += QStringLiteral(" group by ") + soldMonth + QStringLiteral(", ") + usedMonth;
    return { batches, months };
}

Overview ReadOverview(Connection &cn, const OverviewQuery &q)
{
    return ReadOverview(cn, q, OverviewStatements(q));
}

Overview ReadOverview(Connection &cn, const OverviewQuery &q, const QStringList &sql)
{
    if (sql.size() != 2)
        raiseErr(kErrInvalidUse, QStringLiteral("overview: two statements expected"));
    Overview result;
    result.query = q;
    QMap<QString, OverviewRow> byActivity;

    RecordsetPtr rs = cn.OpenRecordset(sql.at(0));
    for (; !rs->EOF_(); rs->MoveNext()) {
        OverviewRow &row = byActivity[rs->Text(QStringLiteral("act"))];
        row.received = number(rs, QStringLiteral("received"));
        row.issued = number(rs, QStringLiteral("issued"));
        row.voided = number(rs, QStringLiteral("voided"));
        row.sold = number(rs, QStringLiteral("sold"));
        row.redeemed = number(rs, QStringLiteral("rd_n"));
        row.redeemedValue = amount(rs, QStringLiteral("rd_v"));
        row.outstanding = number(rs, QStringLiteral("os_n"));
        row.outstandingValue = amount(rs, QStringLiteral("os_v"));
        row.expired = number(rs, QStringLiteral("ex_n"));
        row.expiredValue = amount(rs, QStringLiteral("ex_v"));
        for (size_t w = 0; w < kExpiryWindows.size(); ++w) {
            row.expiring[w] = number(rs, QStringLiteral("w%1_n").arg(w));
            row.expiringValue[w] = amount(rs, QStringLiteral("w%1_v").arg(w));
        }
    }

    const QDate first = monthStart(q.asOf).addMonths(-11);
    for (int m = 0; m < 12; ++m)
        result.months.append({ first.addMonths(m), 0, 0 });
    rs = cn.OpenRecordset(sql.at(1));
    for (; !rs->EOF_(); rs->MoveNext()) {
        const int sold = int(number(rs, QStringLiteral("sm")));
        const int used = int(number(rs, QStringLiteral("um")));
        const qint64 n = number(rs, QStringLiteral("n"));
        if (sold >= 0 && sold < 12)
            result.months[sold].sold += n;
        if (used >= 0 && used < 12)
            result.months[used].redeemed += n;
    }

    result.total.name = QStringLiteral("合計");
    bool books = false, sheets = false;
    for (auto it = byActivity.begin(); it != byActivity.end(); ++it) {
        it->activity = it.key();
        it->name = OverviewActivityName(it.key());
        result.rows.append(*it);
        result.total.add(*it);
        (OverviewActivityIsBooks(it.key()) ? books : sheets) = true;
    }
    // Books and sheets counted once each add up to no unit; converting a
    // book into its items would give a figure no row of the column shows.
    result.total.mixedUnits = books && sheets;
    return result;
}

bool GetOverview(const OverviewQuery &query, Overview &result)
{
    try {
        if (!gCn)
            raiseErr(kErrInvalidUse, QStringLiteral("no connection"));
        result = ReadOverview(*gCn, query);
        return true;
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("bmDawnfield_GetOverview"));
    }
    return false;
}

QString OverviewListWhere(const OverviewQuery &q, const QString &activity)
{
    QString where = QStringLiteral(" Where  1 = 1 ");
    if (q.asOf.isValid())
        where += QStringLiteral(" and (ReceiveDate is null or ") + before(QStringLiteral("ReceiveDate"), q.asOf.addDays(1))
                 + QLatin1Char(')');
    if (!q.store.isEmpty())
        where += QStringLiteral(" and substring(TKNoB, 1 , 1) = ") + QuotText(q.store);
    if (!activity.isEmpty())
        where += QStringLiteral(" and substring(TKNoB, 2 , 1) = ") + QuotText(activity);
    return where;
}

} // namespace ravelo
