// Scale data: the same kind of history as the demo installation (stock-in,
// issue, sale, redemption, expiry, void), at any size, spread over as many
// years as the ticket numbers need. Rows go in many to a statement with bound
// values, in one transaction, so a million tickets take seconds.
#include "tools/admin/ScaleData.h"

#include "app/errors.h"
#include "db/Connection.h"
#include "db/Recordset.h"
#include "db/basADODB.h"
#include "db/schema.h"
#include "tickets/bmDawnfield.h"
#include "tools/admin/AdminCommands.h"
#include "tools/admin/SampleNames.h"

#include <QElapsedTimer>
#include <QHash>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTextStream>

#include <memory>

namespace ravelo::admin {

namespace {

// The highest five-digit sequence number. A ticket number is a batch prefix followed by a
// five-digit sequence, so every range handed out must end at or below this. Both takeNumbers and
// the ticket budget in write() test against it.
constexpr int kLastSeq = 99999; // five-digit sequence numbers

// Zero-pads n in base 10 to at least width digits, so pad(7, 5) gives "00007". QString::arg treats
// the width as a minimum and does not cut longer numbers.
QString pad(qint64 n, int width)
{
    return QStringLiteral("%1").arg(n, width, 10, QLatin1Char('0'));
}

// Rows of one table, sent many to a statement as bound values.
class BulkInsert
{
public:
    // Rows per statement is the parameter limit divided by the column count, and at least one.
    // With 999 parameters, Ticket_Recv's 13 columns give 76 rows a statement and Tickets' 29
    // columns give 34. With 3000 parameters, Tickets gets 103 rows.
    BulkInsert(QSqlDatabase db, const QString &table, const QStringList &columns, int maxParameters)
        : m_db(db), m_cols(int(columns.size())), m_rows(std::max(1, maxParameters / int(columns.size())))
    {
        m_head = QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") + columns.join(QStringLiteral(", "))
                 + QStringLiteral(") VALUES ");
        m_pending.reserve(m_cols * m_rows);
    }

    // Values must come column by column and row after row, in the order of the column list given
    // to the constructor. Nothing checks where a row ends until flush. Once a full statement's
    // worth is pending, it runs and the pending list is emptied.
    void add(QVariant value)
    {
        m_pending.append(std::move(value));
        if (m_pending.size() == m_cols * m_rows) {
            // The full-size statement is prepared on first need and reused for every later full
            // batch. Only the last, shorter batch needs a statement of its own.
            if (!m_full)
                m_full = prepare(m_rows);
            run(*m_full);
        }
    }

    // Sends what is left after the last add, so a writer must call it once at the end or the tail
    // rows never reach the database. For example, 100 Ticket_Recv rows at 76 a statement: 76 go
    // from add and the remaining 24 go from here.
    void flush()
    {
        if (m_pending.isEmpty())
            return;
        // A remainder here means some caller added a row with too few or too many values.
        if (m_pending.size() % m_cols != 0)
            throw RvError(kErrInvalidUse, QStringLiteral("scale-data: a row of %1 is incomplete").arg(m_head));
        // This statement is sized to the rows actually pending, so its placeholders match the
        // bound values one for one.
        auto q = prepare(int(m_pending.size()) / m_cols);
        run(*q);
    }

private:
    QSqlDatabase m_db;
    int m_cols;
    int m_rows;
    QString m_head;
    QVariantList m_pending;
    std::unique_ptr<QSqlQuery> m_full;

    // Builds "INSERT INTO t (a, b) VALUES (?, ?), (?, ?), ..." with one group of positional
    // placeholders per row. run() then binds by index straight through the pending list.
    std::unique_ptr<QSqlQuery> prepare(int rows)
    {
        QString row = QStringLiteral("(?");
        for (int c = 1; c < m_cols; ++c)
            row += QStringLiteral(", ?");
        row += QLatin1Char(')');
        QString sql = m_head;
        for (int r = 0; r < rows; ++r)
            sql += (r ? QStringLiteral(", ") : QString()) + row;
        auto q = std::make_unique<QSqlQuery>(m_db);
        // A failed prepare is reported through raiseSqlError with the statement head, so the
        // message names the table and its columns.
        if (!q->prepare(sql))
            raiseSqlError(q->lastError(), kErrSql, m_head);
        return q;
    }

    // Binds the pending values to placeholders 0 to n-1 in order. The count matches because add
    // only runs a statement at full size and flush prepares one for exactly the rows pending.
    // Pending values are cleared only after a successful exec.
    void run(QSqlQuery &q)
    {
        for (int i = 0; i < m_pending.size(); ++i)
            q.bindValue(i, m_pending.at(i));
        if (!q.exec())
            raiseSqlError(q.lastError(), kErrSql, m_head);
        m_pending.clear();
    }
};

// Turns a ScaleSize into rows. write() decides which batches are issued and how many units each
// gets. writeBatch writes a stock-in row, its issues and its voids. writeIssue writes the issue
// row and its Tickets rows. All draws come from m_rng in a fixed order, so a seed and a day give
// the same rows. Only the crossStore extras draw from m_cross, which keeps every other draw
// unchanged when that option is switched.
class ScaleWriter
{
public:
    // Each BulkInsert's column list must match, position by position, the order of the add calls
    // in writeBatch, writeIssue and crossForced. The second generator's seed is the user's seed
    // combined with a constant, so its sequence differs from m_rng's.
    ScaleWriter(Connection &cn, const ScaleSize &size, ScaleCounts &counts)
        : m_size(size), m_counts(counts), m_rng(size.seed), m_cross(size.seed ^ 0x5eed5eedu),
          m_today(size.today.isValid() ? size.today : QDate::currentDate()),
          m_recv(cn.database(), QStringLiteral("Ticket_Recv"),
                 { "RecvNo", "GroupID", "TKType", "TKNoB", "TKNoE", "IssueTKNo", "TKCount", "ExpiryDate",
                   "ReceiveDate", "UserID", "UpdUserID", "Remark", "FileDate" },
                 maxParameters(cn)),
          m_issue(cn.database(), QStringLiteral("Ticket_Issue"),
                  { "RecvNo", "IssNo", "GroupID", "TKType", "TKNoB", "TKNoE", "TKCount", "ExpiryDate",
                    "ReceiveDate", "IssueUser", "IssueDate", "StoreID", "UserID", "UpdUserID", "Remark",
                    "FileDate" },
                  maxParameters(cn)),
          m_tickets(cn.database(), QStringLiteral("Tickets"),
                    { "RecvNo", "IssNo", "GroupID", "TKNo", "TKType", "TKPrice", "IssueDate", "SaleDate",
                      "UseDate", "VoidDate", "ExpiryDate", "SCheckNo", "UCheckNo", "SShiftID", "UShiftID",
                      "SPOSID", "UPOSID", "StoreID", "UStoreID", "UserID", "IssueUser", "SUserID", "UUserID",
                      "VUserID", "Remark", "SOrderPID", "UOrderPID", "FileDate", "UpdDate" },
                    maxParameters(cn)),
          m_log(cn.database(), QStringLiteral("Ticket_Log"),
                { "RecvNo", "IssueNo", "OPType", "TKNo", "TKType", "OPDate", "UserID", "StoreID", "POSID",
                  "CheckNo", "Remark", "FileDate" },
                maxParameters(cn))
    {
    }

    void write()
    {
        // For example, 20 000 batches give (20 000 × 365 + 2 999) / 3 000 = 2 434 days. Sizes
        // under 3 300 batches or so fall back to 400 days.
        const int n = m_size.batches;
        // About 3 000 batches a year keep every year's numbers far from their
        // end; small sizes still cover over a year, so that some have expired.
        const int spanDays = std::max(400, int((qint64(n) * 365 + 2999) / 3000));
        // back(i) counts days before today and falls with i, so batches are written oldest first.
        // With 4 batches over 400 days, back gives 400, 300, 200 and 100. The max keeps even the
        // newest batch at least one day old.
        auto back = [&](int i) { return std::max(1, spanDays - int(qint64(i) * spanDays / std::max(1, n))); };

        // Which batches were issued from is decided first, so that the last
        // of them can take exactly the tickets still to write.
        QVector<bool> issued(n, false);
        int issuedLeft = 0;
        int lastIssued = -1;
        for (int i = 0; i < n; ++i) {
            // A batch is issued only when tickets are asked for, it was received more than three
            // days ago, and a 65 % draw succeeds.
            issued[i] = m_size.tickets > 0 && back(i) > 3 && chance(65);
            if (issued[i]) {
                ++issuedLeft;
                lastIssued = i;
            }
        }
        // If every draw failed but tickets are wanted, the oldest batch is made the issued one, so
        // the budget still has somewhere to go.
        if (m_size.tickets > 0 && lastIssued < 0 && n > 0) {
            issued[0] = true;
            issuedLeft = 1;
            lastIssued = 0;
        }

        // The Tickets rows still to write. A book unit takes 12 rows from it and a sheet unit
        // takes 1.
        qint64 budget = m_size.tickets;
        for (int i = 0; i < n; ++i) {
            // Activities cycle 1, 2, 3 by position, with one batch in five drawn at random
            // instead.
            int activity = 1 + i % 3;
            if (chance(20))
                activity = between(1, 3);
            int units = 0;
            if (issued[i]) {
                if (i == lastIssued) {
                    // Sheets, so that the total comes out exact.
                    activity = chance(50) ? 2 : 3;
                    // Sheets make one row a unit, so the last issued batch takes the whole
                    // remaining budget. It cannot exceed the 99 999 numbers one batch can hold.
                    if (budget > kLastSeq)
                        throw RvError(kErrInvalidUse,
                                      QStringLiteral("scale-data: %1 tickets do not fit into %2 batches; give more "
                                                     "batches")
                                          .arg(m_size.tickets)
                                          .arg(n));
                    units = int(budget);
                } else {
                    // The other batches aim at their even share of the remaining budget, scaled by
                    // a factor between 0.6 and 1.4. They are capped by the budget and by half the
                    // sequence range, leaving room for the last batch. For example, a budget of 1
                    // 000 000 over 100 batches with a factor of 1.0 targets 10 000 rows: 10 000
                    // sheets, or 833 books making 9 996 rows.
                    const int per = activity == 1 ? 12 : 1;
                    const double target = double(budget) / issuedLeft * (0.6 + 0.8 * m_rng.generateDouble());
                    units = int(std::min<qint64>(qint64(target) / per, std::min<qint64>(budget / per, kLastSeq / 2)));
                }
                // The budget falls by rows, not by units, which keeps the last batch's remainder
                // exact.
                budget -= qint64(units) * (activity == 1 ? 12 : 1);
                --issuedLeft;
            }
            writeBatch(back(i), activity, units);
        }
        // Rows left over in each BulkInsert below a full statement are written only here.
        m_recv.flush();
        m_issue.flush();
        m_tickets.flush();
        m_log.flush();
    }

private:
    // A reference: the ScaleSize and the counts must outlive the writer, which CreateScaleData
    // keeps to one expression.
    const ScaleSize &m_size;
    ScaleCounts &m_counts;
    QRandomGenerator m_rng;
    QRandomGenerator m_cross; // the cross-store additions only
    QDate m_today;
    // The burst under way: redemptions left, its store, till, day and time.
    int m_burstLeft = 0;
    QString m_burstStore, m_burstPos;
    QDate m_burstDay;
    int m_burstSecond = 0;
    // Redemptions the running burst could not take because its day fell outside their
    // sale-to-expiry window. After 100 of them, the burst is dropped.
    int m_burstMisses = 0;
    // Redemptions seen since the last burst started. It is counted only while no burst is running.
    qint64 m_sinceBurst = 0;
    BulkInsert m_recv, m_issue, m_tickets, m_log;

    // The key packs store, activity and two-digit year, for example store 2, activity 1, year 24
    // gives 2124. Both maps start at digit 1 and sequence 1 when the key is new.
    QHash<int, int> m_prefixDigit; // store, activity, year -> batch digit in use
    QHash<int, int> m_prefixNext;  // the same -> next free sequence number
    // Counters per receipt day and per issue day, keyed by Julian day. They give the four-digit
    // suffix of RecvNo and IssNo, starting at 0001 on each day.
    QHash<qint64, int> m_recvPerDay, m_issPerDay;
    // Cache of dayText results by Julian day, since a great many rows share a day.
    QHash<qint64, QString> m_dayTexts;
    // One running counter for sale and redemption check numbers alike, so no two checks share a
    // suffix.
    qint64 m_receipt = 0;


    // Every other driver is given 3000 parameters a statement.
    static int maxParameters(Connection &cn)
    {
        // SQLite builds before 3.32 take at most 999 parameters a statement.
        return cn.driverName() == QLatin1String("QSQLITE") ? 999 : 3000;
    }

    // Both ends are included: between(1, 3) gives 1, 2 or 3, because bounded(n) returns 0 to n-1.
    int between(int lo, int hi) { return lo + int(m_rng.bounded(quint32(hi - lo + 1))); }
    // The same as between, but drawn from m_cross, so crossStore draws never shift the main
    // sequence.
    int crossBetween(int lo, int hi) { return lo + int(m_cross.bounded(quint32(hi - lo + 1))); }
    // Turns a second of the day into "yyyy/MM/dd hh:mm:ss". For example, 32 525 gives 09:02:05.
    QString clock(const QDate &d, int second)
    {
        return d.toString(QStringLiteral("yyyy/MM/dd ")) + pad(second / 3600, 2) + QLatin1Char(':')
               + pad(second / 60 % 60, 2) + QLatin1Char(':') + pad(second % 60, 2);
    }

    // Where and when a redemption happened, under crossStore: another store
    // now and then, a time of day, and every thousand redemptions or so a
    // burst of 35 at one till, ten seconds apart. Gives the time for UpdDate.
    QVariant crossRedemption(QDate &useDate, QString &useStore, QString &usePos, const QDate &saleDate,
                             const QDate &expiry)
    {
        // A new burst starts once 1000 redemptions have passed since the last one started. Its
        // store and till are drawn from 1 to 3, its day is this redemption's day, and its first
        // time lies between 09:00 and 19:00.
        if (m_burstLeft == 0 && ++m_sinceBurst >= 1000) {
            m_sinceBurst = 0;
            m_burstLeft = 35;
            m_burstStore = GetStoreID(QString::number(crossBetween(1, 3)));
            m_burstPos = pad(crossBetween(1, 3), 2);
            m_burstDay = useDate;
            m_burstSecond = crossBetween(9 * 3600, 19 * 3600);
            m_burstMisses = 0;
        }
        // A redemption the burst's day cannot take (sold later, expired
        // before) stays as it was; a burst that finds no more takers is given up.
        if (m_burstLeft > 0 && m_burstDay >= saleDate && m_burstDay <= expiry) {
            if (--m_burstLeft == 0)
                ++m_counts.bursts;
            useDate = m_burstDay;
            useStore = m_burstStore;
            usePos = m_burstPos;
            m_burstSecond += 10;
            return clock(useDate, m_burstSecond);
        }
        if (m_burstLeft > 0 && ++m_burstMisses > 100)
            m_burstLeft = 0;
        // Three in ten redemptions draw a store from 1 to 3. The draw may land on the ticket's own
        // store, in which case nothing changes.
        if (crossBetween(0, 99) < 30) {
            const QString other = GetStoreID(QString::number(crossBetween(1, 3)));
            if (other != useStore)
                useStore = other;
        }
        // Redemptions outside a burst get a time between 09:00:00 and 20:59:59.
        return clock(useDate, crossBetween(9 * 3600, 20 * 3600 + 3599));
    }

    // A forced redemption of a sold ticket left unredeemed (one in two
    // hundred) or of an unsold one (one in a thousand), some days after.
    void crossForced(const QString &recvNo, const QString &issNo, const QString &tkNo, const QString &type,
                     const QDate &saleDate, const QDate &issueDate)
    {
        // Sold tickets pass 5 draws in 1000 and unsold ones pass 1 in 1000. Every other call
        // returns after this one draw.
        if (crossBetween(0, 999) >= (saleDate.isValid() ? 5 : 1))
            return;
        // The day is 1 to 60 days after the sale, or after the issue for an unsold ticket. A day
        // that is not before today writes nothing.
        const QDate day = (saleDate.isValid() ? saleDate : issueDate).addDays(crossBetween(1, 60));
        if (day >= m_today)
            return;
        const QString pos = pad(crossBetween(1, 3), 2);
        // The Ticket_Log columns in order: RecvNo, IssueNo, OPType, TKNo, TKType, OPDate, UserID,
        // StoreID, POSID, CheckNo, Remark, FileDate.
        m_log.add(recvNo);
        m_log.add(issNo);
        m_log.add(QStringLiteral("回收"));
        m_log.add(tkNo);
        m_log.add(type);
        m_log.add(day.toString(QStringLiteral("yyyy/MM/dd")));
        m_log.add(sample::kCashiers.at(crossBetween(0, int(sample::kCashiers.size()) - 1)));
        m_log.add(GetStoreID(QString::number(crossBetween(1, 3))));
        m_log.add(pos);
        // The check number is the day as yyMMdd, then the till, then four random digits.
        m_log.add(day.toString(QStringLiteral("yyMMdd")) + pos + pad(crossBetween(0, 9999), 4));
        // The remark tells apart a forced redemption of a sold ticket and of an unsold one.
        m_log.add(saleDate.isValid() ? QStringLiteral("票券已過期") : QStringLiteral("票券未售出"));
        m_log.add(clock(day, crossBetween(9 * 3600, 20 * 3600)));
        ++m_counts.forced;
    }
    // chance(65) is true for draws 0 to 64 out of 0 to 99.
    bool chance(int percent) { return int(m_rng.bounded(100u)) < percent; }
    // Uniform over the list. The list must not be empty.
    const QString &pick(const QStringList &list) { return list.at(int(m_rng.bounded(quint32(list.size())))); }

    // The text every date column holds, "YYYY/MM/DD hh:mm:ss".
    const QString &dayText(const QDate &d)
    {
        // Each distinct day is formatted once. date() copies the returned text into a QVariant
        // straight away.
        auto it = m_dayTexts.find(d.toJulianDay());
        if (it == m_dayTexts.end())
            it = m_dayTexts.insert(d.toJulianDay(), d.toString(QStringLiteral("yyyy/MM/dd 00:00:00")));
        return *it;
    }
    // An invalid date becomes a null QVariant, so the column receives NULL, for example the
    // SaleDate of an unsold ticket.
    QVariant date(const QDate &d) { return d.isValid() ? QVariant(dayText(d)) : QVariant(); }
    // Unlike clock, the time comes from m_rng, between 09:00:00 and 20:59:59, and it feeds the
    // FileDate columns.
    QString stamp(const QDate &d)
    {
        return d.toString(QStringLiteral("yyyy/MM/dd ")) + pad(between(9, 20), 2) + QLatin1Char(':')
               + pad(between(0, 59), 2) + QLatin1Char(':') + pad(between(0, 59), 2);
    }

    // The first number of a range of count tickets: a store of the batch's
    // kind whose numbers of that year still hold count tickets.
    QString takeNumbers(int activity, const QDate &recv, int count, int &first)
    {
        // Starts at a random store and tries all three in turn, for example 2, then 3, then 1. The
        // store chosen becomes the first digit of the prefix.
        const int year = recv.year() % 100;
        const int store = between(1, 3);
        for (int s = 0; s < 3; ++s) {
            const int candidate = (store - 1 + s) % 3 + 1;
            const int key = candidate * 1000 + activity * 100 + year;
            int digit = m_prefixDigit.value(key, 1);
            int next = m_prefixNext.value(key, 1);
            // If the range does not fit in what is left under the current digit, the next digit is
            // opened from sequence 1. For example, next 99 000 and count 2 000 end at 100 999,
            // past 99 999, so digit 1 becomes 2 with next 1.
            while (digit <= 9 && next + count - 1 > kLastSeq) {
                ++digit;
                next = 1;
            }
            if (digit > 9)
                continue;
            // Reserves the range: the next batch of this store, activity and year starts right
            // after it.
            m_prefixDigit[key] = digit;
            m_prefixNext[key] = next + count;
            first = next;
            // The prefix is store, activity, two-digit year and digit, five characters that
            // pad(seq, 5) completes into a ticket number.
            return QString::number(candidate) + QString::number(activity) + pad(year, 2) + QString::number(digit);
        }
        throw RvError(kErrInvalidUse, QStringLiteral("scale-data: the ticket numbers of year %1 are used up; give "
                                                     "fewer tickets or more batches")
                                          .arg(pad(year, 2)));
    }

    void writeBatch(int back, int activity, int issuedUnits)
    {
        // back is at least 1, so every receipt day is before today.
        const QDate recv = m_today.addDays(-back);
        // Issued batches get 10 to 100 spare books, or 100 to 500 spare sheets, beyond the issued
        // units. Unissued batches get 50 to 300 books or 200 to 2 000 sheets. The cap keeps count
        // at or above issuedUnits, since the units never exceed 99 999.
        int count = issuedUnits > 0 ? issuedUnits + (activity == 1 ? 10 * between(1, 10) : 100 * between(1, 5))
                                    : (activity == 1 ? 10 * between(5, 30) : 100 * between(2, 20));
        count = std::min(count, kLastSeq);
        int first = 0;
        const QString prefix = takeNumbers(activity, recv, count, first);
        // Prefixes of store 3 belong to group 3, and all others to group 12.
        const QString group = prefix.startsWith(QLatin1Char('3')) ? QStringLiteral("3") : QStringLiteral("12");
        const QString tkType = GetTKType(prefix + pad(first, 5));
        // Books expire at the end of the receipt year, or of the next year when received in
        // October to December. Other activities expire at the end of the sixth month after
        // receipt. For example, one received in March expires at the end of September: seven
        // months ahead, minus that month's day number.
        const QDate expiry = activity == 1 ? QDate(recv.year() + (recv.month() > 9 ? 1 : 0), 12, 31)
                                           : recv.addMonths(7).addDays(-recv.addMonths(7).day());
        // For example, the third batch received on a day gets the suffix 0003.
        const QString recvNo = QLatin1Char('R') + recv.toString(QStringLiteral("yyMMdd")) + QLatin1Char('-')
                               + pad(++m_recvPerDay[recv.toJulianDay()], 4);
        const QString userId = pick(sample::kOperators);

        // Issue batches hand out the first numbers of the batch, in order.
        int done = 0;
        QDate issueDate = recv;
        // Between one and three issues, but never more than the issued units. Zero units means no
        // issue at all.
        const int issues = std::min(between(1, 3), issuedUnits);
        for (int k = 0; k < issues; ++k) {
            const int left = issuedUnits - done;
            // Each issue but the last takes its even share times 0.5 to 1.5, clamped so that it
            // takes at least one unit and leaves at least one for each issue still to come. For
            // example, 100 units over 3 issues: the first gets int(33 × 1.2) = 39, and the clamp
            // allows 1 to 98.
            const int part = k == issues - 1
                                 ? left
                                 : std::clamp(int(left / (issues - k) * (0.5 + m_rng.generateDouble())), 1,
                                              left - (issues - k - 1));
            // Each issue follows the previous one by 1 to 10 days, but no later than yesterday.
            issueDate = std::min(issueDate.addDays(between(1, 10)), m_today.addDays(-1));
            writeIssue(recvNo, prefix, group, tkType, activity, first + done, first + done + part - 1, expiry, recv,
                       issueDate);
            done += part;
        }

        m_recv.add(recvNo);
        m_recv.add(group);
        m_recv.add(tkType);
        m_recv.add(prefix + pad(first, 5));
        m_recv.add(prefix + pad(first + count - 1, 5));
        // IssueTKNo is the last issued number, or empty when nothing was issued.
        m_recv.add(issuedUnits > 0 ? prefix + pad(first + issuedUnits - 1, 5) : QStringLiteral(""));
        m_recv.add(count);
        m_recv.add(date(expiry));
        m_recv.add(date(recv));
        m_recv.add(userId);
        m_recv.add(QStringLiteral(""));
        m_recv.add(pick(sample::kRemarks));
        m_recv.add(stamp(recv));
        ++m_counts.batches;

        // Voids only touch tickets that were never issued.
        if (issuedUnits < count && chance(35)) {
            const int voids = between(1, std::min(4, count - issuedUnits));
            // The start is chosen so that all of the 1 to 4 consecutive voids stay inside the
            // batch.
            const int firstVoid = first + between(issuedUnits, count - voids);
            // The void comes within 30 days of receipt and never on or after today, since back - 1
            // keeps it before today.
            const QDate opDate = recv.addDays(between(0, std::min(back - 1, 30)));
            const QString reason = pick(sample::kVoidReasons);
            for (int seq = firstVoid; seq < firstVoid + voids; ++seq) {
                m_log.add(recvNo);
                // Voids belong to no issue, store, till or check, so those columns are empty.
                m_log.add(QStringLiteral(""));
                m_log.add(QStringLiteral("作廢"));
                m_log.add(prefix + pad(seq, 5));
                m_log.add(tkType);
                m_log.add(opDate.toString(QStringLiteral("yyyy/MM/dd")));
                m_log.add(userId);
                m_log.add(QStringLiteral(""));
                m_log.add(QStringLiteral(""));
                m_log.add(QStringLiteral(""));
                m_log.add(reason);
                m_log.add(stamp(opDate));
                ++m_counts.voids;
            }
        }
    }

    void writeIssue(const QString &recvNo, const QString &prefix, const QString &group, const QString &tkType,
                    int activity, int firstSeq, int lastSeq, const QDate &expiry, const QDate &recv,
                    const QDate &issueDate)
    {
        // Built like RecvNo, with its own per-day counter on the issue day.
        const QString issNo = QLatin1Char('S') + issueDate.toString(QStringLiteral("yyMMdd")) + QLatin1Char('-')
                              + pad(++m_issPerDay[issueDate.toJulianDay()], 4);
        // Store 3's tickets go to store 3, and all others go to store 1 or 2 at random.
        const QString storeId = GetStoreID(prefix.startsWith(QLatin1Char('3')) ? QStringLiteral("3")
                                                                                : QString::number(between(1, 2)));
        const QString receiver = pick(sample::kReceivers);
        const QString userId = pick(sample::kOperators);
        const QString fileDate = stamp(issueDate);
        const QVariant issued = date(issueDate);
        const QVariant expires = date(expiry);
        m_issue.add(recvNo);
        m_issue.add(issNo);
        m_issue.add(group);
        m_issue.add(tkType);
        m_issue.add(prefix + pad(firstSeq, 5));
        m_issue.add(prefix + pad(lastSeq, 5));
        m_issue.add(lastSeq - firstSeq + 1);
        m_issue.add(expires);
        m_issue.add(date(recv));
        m_issue.add(receiver);
        m_issue.add(issued);
        m_issue.add(storeId);
        m_issue.add(userId);
        m_issue.add(QStringLiteral(""));
        m_issue.add(QStringLiteral(""));
        m_issue.add(fileDate);
        ++m_counts.issues;

        // A book of activity 1 is twelve tickets "01" to "12"; a sheet is one ticket "00".
        static const QStringList bookItems{ "01", "02", "03", "04", "05", "06", "07", "08", "09", "10", "11", "12" };
        static const QStringList sheetItems{ "00" };
        const QStringList &items = activity == 1 ? bookItems : sheetItems;
        // Type and price are worked out once per item from the issue's first number and shared by
        // every ticket of the issue.
        QVector<QString> types;
        QVector<int> prices;
        for (const QString &item : items) {
            const QString type = GetTKType(prefix + pad(firstSeq, 5) + item);
            types << type;
            // TAC1 and TSD2 are priced 500, TAC2 and TSD1 are priced 100, and any other type is
            // priced 0.
            prices << ((type == QLatin1String("TAC1") || type == QLatin1String("TSD2")) ? 500
                       : (type == QLatin1String("TAC2") || type == QLatin1String("TSD1")) ? 100
                                                                                            : 0);
        }
        const QString empty = QStringLiteral("");
        for (int seq = firstSeq; seq <= lastSeq; ++seq) {
            const QString head = prefix + pad(seq, 5);
            QDate saleDate;
            QString saleCheck = empty, salePos = empty, cashier = empty, shift = empty;
            // 55 % of tickets are sold within 30 days of issue. A sale day on or after today, or
            // after expiry, leaves the ticket unsold.
            if (chance(55)) {
                saleDate = issueDate.addDays(between(0, 30));
                if (saleDate >= m_today || saleDate > expiry) {
                    saleDate = QDate();
                } else {
                    salePos = pad(between(1, 3), 2);
                    // The sale check is yyMMdd, then the till, then the running receipt number.
                    saleCheck = saleDate.toString(QStringLiteral("yyMMdd")) + salePos + pad(++m_receipt, 4);
                    cashier = pick(sample::kCashiers);
                    shift = QString::number(between(1, 2));
                }
            }
            const QVariant sold = date(saleDate);
            // A book's twelve rows share the sale but are each redeemed on their own draw.
            for (int k = 0; k < items.size(); ++k) {
                QDate useDate;
                QString useCheck = empty, usePos = empty, useUser = empty, useStore = empty, useShift = empty;
                QVariant useTime;
                // Only sold tickets are redeemed: 45 % of them, within 20 days of the sale, and
                // again only before today and by expiry.
                if (saleDate.isValid() && chance(45)) {
                    useDate = saleDate.addDays(between(0, 20));
                    if (useDate >= m_today || useDate > expiry) {
                        useDate = QDate();
                    } else {
                        usePos = pad(between(1, 3), 2);
                        useCheck = useDate.toString(QStringLiteral("yyMMdd")) + usePos + pad(++m_receipt, 4);
                        useUser = pick(sample::kCashiers);
                        useStore = storeId;
                        useShift = QString::number(between(1, 2));
                        // The redemption may move to another day, store and till, and it gains a
                        // time for UpdDate.
                        if (m_size.crossStore) {
                            useTime = crossRedemption(useDate, useStore, usePos, saleDate, expiry);
                            m_counts.crossStore += useStore != storeId ? 1 : 0;
                        }
                    }
                }
                // Only rows left unredeemed can get a forced redemption, sold or not.
                if (m_size.crossStore && !useDate.isValid())
                    crossForced(recvNo, issNo, head + items.at(k), types.at(k), saleDate, issueDate);
                // The values follow the Tickets column list exactly. VoidDate and VUserID stay
                // empty, SOrderPID and UOrderPID repeat the check numbers, and UpdDate is null
                // unless crossStore gave a time.
                m_tickets.add(recvNo);
                m_tickets.add(issNo);
                m_tickets.add(group);
                m_tickets.add(head + items.at(k));
                m_tickets.add(types.at(k));
                m_tickets.add(prices.at(k));
                m_tickets.add(issued);
                m_tickets.add(sold);
                m_tickets.add(date(useDate));
                m_tickets.add(QVariant());
                m_tickets.add(expires);
                m_tickets.add(saleCheck);
                m_tickets.add(useCheck);
                m_tickets.add(shift);
                m_tickets.add(useShift);
                m_tickets.add(salePos);
                m_tickets.add(usePos);
                m_tickets.add(storeId);
                m_tickets.add(useStore);
                m_tickets.add(userId);
                m_tickets.add(receiver);
                m_tickets.add(cashier);
                m_tickets.add(useUser);
                m_tickets.add(empty);
                m_tickets.add(empty);
                m_tickets.add(saleCheck);
                m_tickets.add(useCheck);
                m_tickets.add(fileDate);
                m_tickets.add(useTime);
                ++m_counts.tickets;
                m_counts.sold += saleDate.isValid() ? 1 : 0;
                m_counts.redeemed += useDate.isValid() ? 1 : 0;
            }
        }
    }
};

// Reads the single COUNT(*) value as a 64-bit number.
qint64 rowCount(Connection &cn, const QString &table)
{
    return cn.OpenRecordset(QStringLiteral("SELECT COUNT(*) FROM ") + table)->Value(0).toLongLong();
}

qint64 numberOption(const ParsedArgs &args, const QString &name, qint64 lo, qint64 hi, qint64 fallback)
{
    // An absent option gives the fallback, which is not checked against the range.
    if (!args.has(name))
        return fallback;
    bool ok = false;
    const qint64 v = args.value(name).trimmed().toLongLong(&ok);
    // Out-of-range values are rejected as well as non-numbers, for example --batches 0, since
    // batches start at 1.
    if (!ok || v < lo || v > hi)
        throw UsageError(QStringLiteral("scale-data: --%1 takes a whole number from %2 to %3, not \"%4\"")
                             .arg(name)
                             .arg(lo)
                             .arg(hi)
                             .arg(args.value(name)));
    return v;
}

} // namespace

ScaleCounts CreateScaleData(Connection &cn, const ScaleSize &size)
{
    // The schema is applied first, so an empty database file can be filled directly.
    ApplySchema(cn);
    // Only Ticket_Recv and Tickets are checked for rows.
    if (rowCount(cn, QStringLiteral("Ticket_Recv")) > 0 || rowCount(cn, QStringLiteral("Tickets")) > 0)
        throw RvError(kErrInvalidUse, QStringLiteral("scale-data: the database already holds stock-in batches or "
                                                     "tickets; scale data goes into an empty database"));
    ScaleCounts counts;
    {
        // Every row goes through this one transaction. An exception from write() leaves the scope
        // before commit() is reached.
        TransactionGuard tx(cn);
        ScaleWriter(cn, size, counts).write();
        tx.commit();
    }
    // What the server's automatic maintenance does soon after a load this
    // size, so that measurements start from the plans a shop would see.
    if (cn.driverName() == QLatin1String("QPSQL"))
        cn.Execute(QStringLiteral("ANALYZE"));
    return counts;
}

// The option ranges in these texts repeat the bounds that RunScaleData passes to numberOption, so
// both must change together.
CommandDef ScaleDataDef()
{
    return { QStringLiteral("scale-data"),
             QStringLiteral("Fills an empty main database with history of a given size, for measurements.\n"
                            "Stock-in batches spread over the years before today, their issue batches, one Tickets row\n"
                            "per issued sheet and twelve per issued book (sold, redeemed, expired or untouched), and\n"
                            "voids of unissued tickets, in the proportions of the demo. One transaction; refuses a\n"
                            "database that already holds batches or tickets."),
             {},
             {},
             { ConnectionOption(), PasswordStdinOption(), ApidOption(),
               { QStringLiteral("batches"), QStringLiteral("N"), QStringLiteral("stock-in batches (1 to 200000)"),
                 true },
               { QStringLiteral("tickets"), QStringLiteral("M"),
                 QStringLiteral("Tickets rows, exactly (0 to 100000000)"), true },
               { QStringLiteral("seed"), QStringLiteral("S"),
                 QStringLiteral("random seed (default 1; the same seed on the same day gives the same data)") },
               { QStringLiteral("cross-store"), QString(),
                 QStringLiteral("also redemptions at other stores, their times, bursts at one till and forced\n"
                                "redemptions (for the settlement and audit between stores); the rest is the same") } },
             QStringLiteral("Example:\n  ravelo-admin scale-data --connection \"Provider=SQLite;Data Source=/tmp/big.db\" "
                            "--batches 20000 --tickets 1000000") };
}

// All options are parsed before any database is created or opened, so a usage error touches
// nothing. today stays invalid, which means the current date.
int RunScaleData(const ParsedArgs &args, AdminIo &io)
{
    ScaleSize size;
    size.batches = int(numberOption(args, QStringLiteral("batches"), 1, 200000, 0));
    size.tickets = numberOption(args, QStringLiteral("tickets"), 0, 100000000, 0);
    // The seed accepts the full unsigned 32-bit range.
    size.seed = quint32(numberOption(args, QStringLiteral("seed"), 0, 4294967295LL, 1));
    size.crossStore = args.has(QStringLiteral("cross-store"));
    const QString cnStr = CommandConnection(args, io, QStringLiteral("scale-data"));
    CreateCommandDatabase(cnStr, io);
    ConnectionPtr cn = OpenCommandDatabase(cnStr);
    // The timer covers CreateScaleData only: the schema, the load and any ANALYZE, not the
    // connection.
    QElapsedTimer timer;
    timer.start();
    const ScaleCounts c = CreateScaleData(*cn, size);
    io.out << "Wrote " << c.batches << " stock-in batches, " << c.issues << " issue batches, " << c.tickets
           << " tickets (" << c.sold << " sold, " << c.redeemed << " redeemed) and " << c.voids
           << " voided tickets";
    if (size.crossStore)
        io.out << ", " << c.crossStore << " redeemed at another store, " << c.bursts << " bursts and " << c.forced
               << " forced redemptions";
    // The connection text is printed through MaskPassword.
    io.out << " into " << MaskPassword(cnStr) << " (" << gDBType << ") in "
           << QString::number(timer.elapsed() / 1000.0, 'f', 1) << " s.\n";
    return 0;
}

} // namespace ravelo::admin
