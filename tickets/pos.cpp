// Single-ticket operations of a point-of-sale terminal: sale, gift,
// redemption, book check and book redemption, forced redemption after a staff
// card check, and bill numbers attached afterwards. The hosting program sets
// gOPDate, gPOSID, gStoreID and gUserID and calls ConnectTK once.
#include "tickets/bmDawnfield.h"

#include "app/errors.h"
#include "app/logs.h"
#include "app/msgbox.h"
#include "app/settings.h"
#include "db/Connection.h"
#include "db/BoundSql.h"
#include "db/Recordset.h"
#include "db/basADODB.h"
#include "db/literals.h"

#include <QDir>
#include <QFile>

#include <optional>
#include <QFileInfo>

namespace ravelo {

namespace {

const QString kNoTicket = QStringLiteral("沒有這個票券號碼或未提領");
const QString kNotThisStore = QStringLiteral("此票券本店不適用");
const QString kNotThisStoreBook = QStringLiteral("此票券在本店不適用");
const QString kExpired = QStringLiteral("票券已過期，有效期限:");
const QString kNotSold = QStringLiteral("票券未售出");
const QString kRecovered = QStringLiteral("票券已回收，回收日:");
const QString kSold = QStringLiteral("票券已售出");
const QString kAlreadyRecovered = QStringLiteral("票券已回收");
const QString kRecoverError = QStringLiteral("票券回收作業發生錯誤");
const QString kRecoverCount = QStringLiteral("票券回收作業有問題,更新筆數:");
const QString kForceWriteFailed = QStringLiteral("強制回收,寫入資料庫失敗");

void tkLog(const QString &text)
{
    WriteLog(text, gTKLogFile);
}

Connection &tkCn()
{
    if (!gTKCn)
        raiseErr(kErrInvalidUse, QStringLiteral("no ticket connection"));
    return *gTKCn;
}

// The business date is written into the ticket rows; a text that is no date
// would be written as NULL and leave the ticket unsold or unredeemed.
bool checkOPDate(QString &msg)
{
    if (ReadDate(gOPDate).isValid())
        return true;
    msg = QStringLiteral("營業日期錯誤:") + gOPDate;
    return false;
}

// An empty GroupID is valid in every store; a workstation without a known
// store code accepts no other ticket.
bool storeAccepts(const Recordset &rs)
{
    const QString group = rs.Text(QStringLiteral("GroupID")).trimmed();
    return group.isEmpty() || (!gTKCode1.isEmpty() && group.contains(gTKCode1));
}

bool hasDate(const Recordset &rs, const QString &field)
{
    return !rs.Text(field).trimmed().isEmpty();
}

// An empty expiry date means the ticket does not expire.
bool isExpired(const Recordset &rs, QString &shown)
{
    const QVariant v = rs.Value(QStringLiteral("ExpiryDate"));
    if (!hasDate(rs, QStringLiteral("ExpiryDate")))
        return false;
    const QDateTime expiry = ReadDate(v);
    if (!expiry.isValid())
        raiseErr(kErrInvalidUse, QStringLiteral("ExpiryDate is no date: ") + v.toString());
    shown = DBDateDisp(v);
    return ReadDate(gOPDate).date() > expiry.date();
}

QString usedShown(const Recordset &rs)
{
    return DBDateDisp(rs.Value(QStringLiteral("UseDate")));
}

void copyTicket(const Recordset &rs, clsTKRecoverData &e)
{
    e.TK_RNo = NumericText(rs.Text(QStringLiteral("RNo")));
    e.TKType = rs.Text(QStringLiteral("TKType"));
    e.TKName = GetTKName(e.TKType);
    e.RecvNo = rs.Text(QStringLiteral("RecvNo"));
    e.IssNo = rs.Text(QStringLiteral("IssNo"));
    e.TKPrice = NumericText(rs.Text(QStringLiteral("TKPrice")));
}

// Runs the redemption update of one entry; on failure the entry carries
// "XXXX" and the reason. True when exactly one row changed.
bool runRecoverUpdate(clsTKRecoverData &e, const BoundSql &sql, const char *tag)
{
    long changed = 0;
    try {
        tkCn().ExecuteBound(sql, &changed);
    } catch (const std::exception &) {
        WriteErrLog(QString::fromLatin1(tag));
        e.ReturnCode = QStringLiteral("XXXX");
        e.ReturnMsg = kRecoverError + QLatin1Char(':') + Err.Description.simplified();
        return false;
    }
    if (changed != 1) {
        e.ReturnCode = QStringLiteral("XXXX");
        e.ReturnMsg = kRecoverCount + QString::number(changed);
        return false;
    }
    return true;
}

bool isRefusal(const QString &code)
{
    return code.startsWith(QLatin1String("900"));
}

// The checks of a redemption on one ticket row, in their order; the entry
// gets the first refusal or "0000". storeRefusal differs between the single
// ticket and the book check.
void classifyTicket(const Recordset &rs, clsTKRecoverData &e, const QString &storeRefusal)
{
    QString expiry;
    if (!storeAccepts(rs)) {
        e.ReturnCode = QStringLiteral("9002");
        e.ReturnMsg = storeRefusal;
    } else if (isExpired(rs, expiry)) {
        e.ReturnCode = QStringLiteral("9003");
        e.ReturnMsg = kExpired + expiry;
    } else if (!hasDate(rs, QStringLiteral("SaleDate"))) {
        e.ReturnCode = QStringLiteral("9004");
        e.ReturnMsg = kNotSold;
    } else if (hasDate(rs, QStringLiteral("UseDate"))) {
        e.ReturnCode = QStringLiteral("9005");
        e.ReturnMsg = kRecovered + usedShown(rs);
    } else {
        e.ReturnCode = QStringLiteral("0000");
        e.ReturnMsg.clear();
    }
}

// "column is null" as the checks read a date: on SQLite a date column may
// also hold an empty text (written by other programs), which is no date
// there either; PostgreSQL's date columns cannot hold one.
QString noDateOn(bool sqlite, const QString &column)
{
    if (sqlite)
        return QLatin1Char('(') + column + QStringLiteral(" is null or trim(") + column + QStringLiteral(") = '')");
    return column + QStringLiteral(" is null");
}

bool ticketsOnSqlite()
{
    return tkCn().driverName() == QLatin1String("QSQLITE");
}

QString noDate(const QString &column)
{
    return noDateOn(ticketsOnSqlite(), column);
}

// The condition every redemption update carries: the ticket is still sold
// and unredeemed when the row is written, whatever the check saw before.
// Made once for each kind of database, as every redemption sends it.
QString stillRedeemable()
{
    static const auto text = [](bool sqlite) {
        return QStringLiteral("   and ") + noDateOn(sqlite, QStringLiteral("UseDate")) + QStringLiteral("   and not( ")
               + noDateOn(sqlite, QStringLiteral("SaleDate")) + QStringLiteral(" ) ");
    };
    static const QString server = text(false), sqlite = text(true);
    return ticketsOnSqlite() ? sqlite : server;
}

// The condition of a sale's and a gift's update: still unsold and unredeemed.
QString stillFree()
{
    static const auto text = [](bool sqlite) {
        return QStringLiteral("   and ") + noDateOn(sqlite, QStringLiteral("SaleDate")) + QStringLiteral("   and ")
               + noDateOn(sqlite, QStringLiteral("UseDate")) + QLatin1Char(' ');
    };
    static const QString server = text(false), sqlite = text(true);
    return ticketsOnSqlite() ? sqlite : server;
}

// The sale's writes, up to its condition: the business date, user, bill
// and terminal on the rows of "Update " + table.
BoundSql saleSet(const QString &table, const QString &checkNo)
{
    BoundSql sql;
    sql.sql(QStringLiteral("Update ") + table)
        .sql(QStringLiteral(" set SaleDate = "))
        .date(gOPDate)
        .sql(QStringLiteral("   , SUserID =  "))
        .text(gUserID)
        .sql(QStringLiteral("   , SCheckNo = "))
        .text(checkNo)
        .sql(QStringLiteral("   , SOrderPID = "))
        .text(checkNo)
        .sql(QStringLiteral("   , SPOSID = "))
        .text(gPOSID)
        .sql(QStringLiteral("   , UpdDate = ") + gNowFunc);
    return sql;
}

// A redemption's writes, up to its condition; the order number and the
// terminal are written by a single ticket's redemption only.
BoundSql redemptionSet(const QString &table, const QString &checkNo, const QString *orderId)
{
    BoundSql sql;
    sql.sql(QStringLiteral("Update ") + table)
        .sql(QStringLiteral(" set UseDate = "))
        .date(gOPDate)
        .sql(QStringLiteral("   , UUserID =  "))
        .text(gUserID)
        .sql(QStringLiteral("   , UStoreID = "))
        .text(gStoreID)
        .sql(QStringLiteral("   , UCheckNo = "))
        .text(checkNo);
    if (orderId)
        sql.sql(QStringLiteral("   , UOrderPID = ")).text(*orderId).sql(QStringLiteral("   , UPOSID = ")).text(gPOSID);
    sql.sql(QStringLiteral("   , UpdDate = ") + gNowFunc);
    return sql;
}

bool onPostgres()
{
    return tkCn().driverName() == QLatin1String("QPSQL");
}

// The store check of storeAccepts as a condition on the row alias: an empty
// GroupID is every store's; otherwise it must hold this terminal's code.
BoundSql &storeCondition(BoundSql &sql, const QString &alias)
{
    const QString group = alias + QStringLiteral(".GroupID");
    sql.sql(QStringLiteral(" and (coalesce(trim(") + group + QStringLiteral("), '') = '' or ("));
    if (gTKCode1.isEmpty())
        return sql.sql(QStringLiteral("1 = 0))"));
    return sql.sql(onPostgres() ? QStringLiteral("strpos(") + group + QStringLiteral(", ")
                                : QStringLiteral("instr(") + group + QStringLiteral(", "))
        .text(gTKCode1)
        .sql(QStringLiteral(") > 0))"));
}

// The first number after a book's: its tickets lie in [head, next). A range
// that the index on TKNo serves in any collation, where LIKE needs the C
// collation or a pattern index. Empty for the last head of all.
QString nextHead(const QString &head)
{
    bool ok = false;
    const qlonglong n = head.toLongLong(&ok);
    if (!ok || n >= 9999999999LL)
        return QString();
    return QStringLiteral("%1").arg(n + 1, 10, 10, QLatin1Char('0'));
}

// A sale in its common case: one statement that marks the book sold only
// while the ticket exists, is valid in this store and every ticket of its
// book is free; atomic by itself (on PostgreSQL the book's rows are locked
// first and read as they then stand). The rows it changed, 0 when anything
// stood in its way: the checks then say what.
long fastSale(const QString &tkNo, const QString &checkNo)
{
    const QString head = tkNo.left(10);
    const QString next = nextHead(head);
    if (next.isEmpty())
        return 0;
    const bool pg = onPostgres();
    BoundSql sql;
    if (pg) {
        sql.sql(QStringLiteral("with book as (select RNo, TKNo, GroupID, SaleDate, UseDate from tickets where tkno >= "))
            .text(head)
            .sql(QStringLiteral(" and tkno < "))
            .text(next)
            .sql(QStringLiteral(" for update) "));
    }
    sql.append(saleSet(QStringLiteral("tickets "), checkNo));
    if (pg) {
        sql.sql(QStringLiteral(" where RNo in (select RNo from book)"));
    } else {
        sql.sql(QStringLiteral(" where tkno >= ")).text(head).sql(QStringLiteral(" and tkno < ")).text(next);
        sql.sql(QStringLiteral(" and not exists (select 1 from tickets b where b.tkno >= "))
            .text(head)
            .sql(QStringLiteral(" and b.tkno < "))
            .text(next)
            .sql(QStringLiteral(" and not (") + noDate(QStringLiteral("b.SaleDate")) + QStringLiteral(" and ")
                 + noDate(QStringLiteral("b.UseDate")) + QStringLiteral("))"));
    }
    if (pg)
        sql.sql(QStringLiteral(" and not exists (select 1 from book b where b.SaleDate is not null or b.UseDate is not null)"));
    sql.sql(pg ? QStringLiteral(" and exists (select 1 from book t where t.tkno = ")
               : QStringLiteral(" and exists (select 1 from tickets t where t.tkno = "))
        .text(tkNo);
    storeCondition(sql, QStringLiteral("t")).sql(QStringLiteral(")"));
    long changed = 0;
    tkCn().ExecuteBound(sql, &changed);
    return changed;
}

// A redemption in its common case: one update that redeems the ticket only
// while it is sold, unredeemed, valid in this store and not expired on the
// business date, giving back what the entry shows. False when it changed
// nothing: the checks then say why. On SQLite an expiry date that is not
// held as "YYYY/MM/DD ..." is left to the checks, which read any form.
bool fastRecover(clsTKRecoverData &e, const QString &tkNo, const QString &orderId, const QString &bill)
{
    const bool pg = onPostgres();
    const QDate day = ReadDate(gOPDate).date();
    BoundSql sql = redemptionSet(QStringLiteral("tickets AS t "), bill, &orderId);
    sql.sql(QStringLiteral(" where tkno = ")).text(tkNo).sql(stillRedeemable());
    storeCondition(sql, QStringLiteral("t"));
    if (pg) {
        sql.sql(QStringLiteral(" and (t.ExpiryDate is null or t.ExpiryDate >= ")).date(day).sql(QStringLiteral(")"));
    } else {
        sql.sql(QStringLiteral(" and (coalesce(trim(t.ExpiryDate), '') = '' or (t.ExpiryDate glob "
                               "'[0-9][0-9][0-9][0-9]/[0-9][0-9]/[0-9][0-9]*' and substr(t.ExpiryDate, 1, 10) >= "))
            .text(DayText(day))
            .sql(QStringLiteral("))"));
    }
    sql.sql(QStringLiteral(" returning RNo, TKType, RecvNo, IssNo, TKPrice"));
    const RecordsetPtr rs = tkCn().OpenRecordsetBound(sql);
    if (rs->EOF_())
        return false;
    copyTicket(*rs, e);
    e.ReturnCode = QStringLiteral("0000");
    e.ReturnMsg.clear();
    return true;
}

// The redemption update of the ticket row rno, while it is still
// redeemable; the order number and the terminal are written by a single
// ticket's redemption only.
BoundSql redemptionUpdate(const QString &rno, const QString &checkNo, const QString *orderId)
{
    BoundSql sql = redemptionSet(QStringLiteral("tickets "), checkNo, orderId);
    sql.sql(QStringLiteral(" where rno = ")).number(rno).sql(stillRedeemable());
    return sql;
}

// A check and the one write that depends on it. On SQLite an immediate
// transaction keeps other writers out from between them; a server decides by
// the write's own condition and the rows it changed, where a transaction
// around one write would only add two round trips.
class SingleWrite
{
public:
    explicit SingleWrite(Connection &cn)
    {
        if (cn.driverName() == QLatin1String("QSQLITE"))
            m_guard.emplace(cn, true);
    }
    void commit()
    {
        if (m_guard)
            m_guard->commit();
    }
    // Without a transaction of its own (a server outside any) there is
    // nothing to undo: the write changed no row. A caller's transaction
    // around it stays.
    void rollback()
    {
        if (m_guard)
            m_guard->rollback();
    }

private:
    std::optional<TransactionGuard> m_guard;
};

// A database failure during an operation: written to the error log, and its
// reason handed to the terminal on one line (no box: a terminal has no one to
// answer it).
QString failureReason(const QString &tag)
{
    WriteErrLog(tag);
    return Err.Description.simplified();
}

// The date of the forced redemption already logged for the ticket, empty when
// there is none.
QString forcedBefore(const QString &tkNo)
{
    const RecordsetPtr rs = tkCn().OpenRecordsetBound(BoundSql()
                                                          .sql(QStringLiteral("select OPDate from ticket_log "))
                                                          .sql(QStringLiteral(" where tkno = "))
                                                          .text(tkNo)
                                                          .sql(QStringLiteral("   and optype = "))
                                                          .text(QStringLiteral("回收")));
    if (rs->EOF_())
        return QString();
    const QString opDate = rs->Text(QStringLiteral("OPDate"));
    const QString shown = DBDateDisp(opDate);
    return shown.isEmpty() ? opDate : shown;
}

// Forced redemptions of one ticket number queue behind each other on a
// server, so that the second sees the first's row; SQLite's immediate
// transaction already lets one writer in at a time. The unique index on the
// forced rows refuses a writer that skips this.
void lockForcedNumber(const QString &tkNo)
{
    if (tkCn().driverName() == QLatin1String("QPSQL"))
        tkCn().OpenRecordset(QStringLiteral("select pg_advisory_xact_lock(hashtext(")
                             + QuotText(QStringLiteral("Ticket_Log.forced:") + tkNo) + QStringLiteral("))"));
}

// Writes the forced-redemption row of an entry inside the caller's
// transaction. A number forced before is refused like a redeemed ticket,
// with the date of the first. False with the entry's code and message set.
bool writeForcedRow(clsTKRecoverData &e, TicketLogRec &rec)
{
    lockForcedNumber(e.TKNo);
    const QString first = forcedBefore(e.TKNo);
    if (!first.isNull()) {
        e.ReturnCode = QStringLiteral("9005");
        e.ReturnMsg = kRecovered + first;
        return false;
    }
    if (!ADD_Ticket_Log(rec, gTKCn)) {
        e.ReturnCode = QStringLiteral("XXXX");
        e.ReturnMsg = kForceWriteFailed;
        return false;
    }
    return true;
}

TicketLogRec forcedLogRow(const clsTKRecoverData &e)
{
    TicketLogRec rec;
    rec.RecvNo = e.RecvNo;
    rec.IssueNo = e.IssNo;
    rec.OPType = QStringLiteral("回收");
    rec.TKNo = e.TKNo;
    rec.TKType = e.TKType;
    rec.OPDate = gOPDate;
    rec.UserID = gUserID;
    rec.StoreID = gStoreID;
    rec.Remark = e.ReturnMsg;
    return rec;
}

} // namespace

QString TKLogFilePath(const QDate &day)
{
    // With the other logs: an installed bin/ is not writable for the clerks.
    const QString dir = gLogFile.isEmpty() ? ProgramDir() + QStringLiteral("/../LOG") : QFileInfo(gLogFile).path();
    return QDir::cleanPath(dir + QStringLiteral("/TK_ ") + DayText(day, QLatin1StringView()) + QStringLiteral(".log"));
}

bool ConnectTK()
{
    bool result = false;
    try {
        // At start-up the ticket connection is the main connection itself,
        // which must stay open.
        if (gTKCn && gTKCn != gCn) {
            try {
                gTKCn->Close();
            } catch (const std::exception &) {
            }
        }
        gTKCn.reset();

        const QDate today = QDate::currentDate();
        gTKLogFile = TKLogFilePath(today);
        const QString old = TKLogFilePath(today.addDays(-90));
        if (QFile::exists(old))
            QFile::remove(old);

        InitTKCode1();

        QString cnStr;
        if (!getParamValue(QStringLiteral("TKCnt"), cnStr) || cnStr.isEmpty()) {
            gTKCn = gCn;
            return false;
        }
        result = ConnectADO(cnStr, gTKCn, IniSeconds(kIniPosTimeout, kDefaultPosTimeout));
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("bmDawnfield_ConnectTK"));
        return false;
    }
    return result;
}

bool getParamValue(const QString &paramId, QString &value)
{
    bool result = false;
    try {
        QString sql = QStringLiteral("Select * ") + QStringLiteral(" from xxPARAM");
        if (gDBType == QLatin1String("PG_SQL"))
            sql += QStringLiteral(" WHERE upper(ParamID) = ") + QuotText(paramId.toUpper());
        else
            sql += QStringLiteral(" WHERE ParamID = ") + QuotText(paramId);
        if (!gCn)
            raiseErr(kErrInvalidUse, QStringLiteral("no connection"));
        const RecordsetPtr rs = gCn->OpenRecordset(sql);
        if (!rs->EOF_()) {
            value = rs->Text(QStringLiteral("ParamValue"));
            result = !value.isEmpty();
        }
    } catch (const std::exception &) {
        WriteErrLog(QStringLiteral("getParamValue"));
        return false;
    }
    return result;
}

bool CheckTKNo(const QString &tkNo, QString &msg)
{
    if (tkNo.isEmpty()) {
        msg = QStringLiteral("票券號不可以為空值");
        return false;
    }
    if (tkNo.size() != 12) {
        msg = QStringLiteral("票券號必須為12數字");
        return false;
    }
    for (const QChar c : tkNo) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            msg = QStringLiteral("票券號必須為數字");
            return false;
        }
    }
    return true;
}

bool TKSale(const QString &tkNo, const QString &checkNo, QString &msg)
{
    bool result = false;
    msg.clear();
    try {
        if (!CheckTKNo(tkNo, msg) || !checkOPDate(msg))
            return false;
        const QString head = tkNo.left(10);
        const QString book = head + QStringLiteral("%");
        // The refusal of the checks on the ticket itself, then of those on
        // its book; together the refusal for the book as it stands now.
        const BoundSql ticketRow
            = BoundSql().sql(QStringLiteral("select * from tickets ")).sql(QStringLiteral(" where tkno = ")).text(tkNo);
        auto ticketRefusal = [&](const Recordset &rs) -> QString {
            if (rs.EOF_())
                return kNoTicket;
            if (!storeAccepts(rs))
                return kNotThisStore;
            return QString();
        };
        auto bookRefusal = [&]() -> QString {
            auto anyTicket = [&](const QString &condition) {
                return !tkCn()
                            .OpenRecordsetBound(BoundSql()
                                                    .sql(QStringLiteral("select * from tickets "))
                                                    .sql(QStringLiteral(" where tkno like "))
                                                    .text(book)
                                                    .sql(condition))
                            ->EOF_();
            };
            if (anyTicket(QStringLiteral("   and not( ") + noDate(QStringLiteral("SaleDate")) + QStringLiteral(" ) ")))
                return kSold;
            if (anyTicket(QStringLiteral("   and not( ") + noDate(QStringLiteral("UseDate")) + QStringLiteral(" ) ")))
                return kAlreadyRecovered;
            return QString();
        };

        if (fastSale(tkNo, checkNo) > 0) {
            tkLog(QStringLiteral("銷售-") + tkNo);
            return true;
        }
        {
            // The book's own checks need not run before the update: its
            // condition repeats them, and a book with a ticket sold or
            // redeemed changes fewer rows than it has, which ends below in
            // their refusal. The ticket's row and the book's count come with
            // the transaction's beginning (one round trip on a server).
            QVector<RecordsetPtr> first;
            TransactionGuard trans(tkCn(), true,
                                   {ticketRow, BoundSql()
                                                   .sql(QStringLiteral("select count(*) from tickets "))
                                                   .sql(QStringLiteral(" where tkno like "))
                                                   .text(book)},
                                   first);
            msg = ticketRefusal(*first.at(0));
            if (msg.isEmpty()) {
                const long bookRows = first.at(1)->Value(0).toLongLong();
                // Selling one ticket of a book sells the whole book, and only a
                // book none of whose tickets another terminal sold or redeemed in
                // the meantime: every row must still be free when it is written.
                long changed = 0;
                tkCn().ExecuteBound(saleSet(QStringLiteral("tickets "), checkNo)
                                        .sql(QStringLiteral(" where tkno like "))
                                        .text(book)
                                        .sql(stillFree()),
                                    &changed);
                if (changed > 0 && changed == bookRows) {
                    trans.commit();
                    result = true;
                } else {
                    // A ticket of the book was sold or redeemed, before or by
                    // another terminal in the meantime: nothing of this sale
                    // stays, and the checks say why.
                    tkCn().RollbackTrans();
                    msg = ticketRefusal(*tkCn().OpenRecordsetBound(ticketRow));
                    if (msg.isEmpty())
                        msg = bookRefusal();
                    if (msg.isEmpty())
                        msg = kSold;
                }
            }
        }
        if (!result) {
            tkLog(QStringLiteral("銷售-") + tkNo + QLatin1Char(':') + msg);
            return false;
        }
        tkLog(QStringLiteral("銷售-") + tkNo);
    } catch (const std::exception &) {
        msg = failureReason(QStringLiteral("bmDawnfield_TKSale"));
        return false;
    }
    return result;
}

bool TKSend(const QString &tkNo, const QString &checkNo, QString &tkType, double &price, QString &msg)
{
    bool result = false;
    msg.clear();
    try {
        if (!CheckTKNo(tkNo, msg) || !checkOPDate(msg))
            return false;
        const QString head = tkNo.left(10);
        const QString saleTag = QStringLiteral("銷售:");
        const QString giftTag = QStringLiteral("贈送:");
        QString prefix, foundType;
        double foundPrice = 0;
        // The refusal the checks give for the ticket as it stands now, with
        // the prefix of its log line; the ticket's type and price when none.
        auto refusal = [&]() -> QString {
            if (tkCn()
                    .OpenRecordsetBound(BoundSql()
                                            .sql(QStringLiteral("select * from ticket_issue "))
                                            .sql(QStringLiteral(" where tknob <= "))
                                            .text(head)
                                            .sql(QStringLiteral("   and tknoe >= "))
                                            .text(head))
                    ->EOF_()) {
                prefix = saleTag;
                return kNoTicket;
            }
            const RecordsetPtr rs = tkCn().OpenRecordsetBound(
                BoundSql().sql(QStringLiteral("Select * from tickets where tkno = ")).text(tkNo));
            prefix = giftTag;
            if (rs->EOF_())
                return kNoTicket;
            if (!storeAccepts(*rs))
                return kNotThisStore;
            QString expiry;
            if (isExpired(*rs, expiry))
                return kExpired + expiry;
            prefix = saleTag;
            if (hasDate(*rs, QStringLiteral("SaleDate")))
                return kSold;
            if (hasDate(*rs, QStringLiteral("UseDate")))
                return kAlreadyRecovered;
            foundType = rs->Text(QStringLiteral("TKType"));
            foundPrice = NumericText(rs->Text(QStringLiteral("TKPrice"))).toDouble();
            return QString();
        };

        {
            SingleWrite trans(tkCn());
            msg = refusal();
            if (msg.isEmpty()) {
                // The single ticket that was checked, only while it is still
                // unsold and unredeemed; a gift that changes no row is no gift.
                long changed = 0;
                tkCn().ExecuteBound(BoundSql()
                                        .sql(QStringLiteral("Update tickets "))
                                        .sql(QStringLiteral(" set SaleDate = "))
                                        .date(gOPDate)
                                        .sql(QStringLiteral("   , SUserID =  "))
                                        .text(gUserID)
                                        .sql(QStringLiteral("   , SCheckNo = "))
                                        .text(checkNo)
                                        .sql(QStringLiteral("   , UpdDate = ") + gNowFunc + QStringLiteral(" where tkno = "))
                                        .text(tkNo)
                                        .sql(stillFree()),
                                    &changed);
                if (changed == 1) {
                    trans.commit();
                    tkType = foundType;
                    price = foundPrice;
                    result = true;
                } else {
                    // Another terminal came first.
                    trans.rollback();
                    msg = refusal();
                    if (msg.isEmpty()) {
                        prefix = giftTag;
                        msg = QStringLiteral("票券贈送作業有問題,更新筆數:") + QString::number(changed);
                    }
                }
            }
        }
        if (!result) {
            tkLog(prefix + tkNo + QLatin1Char(':') + msg);
            return false;
        }
    } catch (const std::exception &) {
        msg = failureReason(QStringLiteral("bmDawnfield_TKSend"));
        return false;
    }
    return result;
}

int TKRecover(const QString &tkNo, const QString &orderId, const QString &checkNo)
{
    int result = 1;
    clsTKRecoverData &e = gTKRecoverData[1];
    try {
        // Nothing of an earlier ticket may stay in the entry: a forced
        // recovery writes what the entry holds.
        e.Clear();
        e.ReturnCode = QStringLiteral("XXXX");
        if (!CheckTKNo(tkNo, e.ReturnMsg) || !checkOPDate(e.ReturnMsg))
            return 1;
        const QString bill = checkNo.isEmpty() ? orderId : checkNo;
        e.TKNo = tkNo;
        e.TKType = GetTKType(tkNo);
        // Reads the ticket and runs the checks: false when there is no row.
        auto check = [&]() {
            const RecordsetPtr rs = tkCn().OpenRecordsetBound(
                BoundSql().sql(QStringLiteral("Select * from tickets where tkno = ")).text(tkNo));
            if (rs->EOF_()) {
                e.ReturnCode = QStringLiteral("9001");
                e.ReturnMsg = kNoTicket;
                return false;
            }
            copyTicket(*rs, e);
            classifyTicket(*rs, e, kNotThisStore);
            return true;
        };

        if (fastRecover(e, tkNo, orderId, bill)) {
            tkLog(QStringLiteral("回收-") + tkNo);
            return 0;
        }
        {
            SingleWrite trans(tkCn());
            if (check() && e.ReturnCode == QLatin1String("0000")) {
                e.ReturnCode = QStringLiteral("XXXX");
                const BoundSql sql = redemptionUpdate(e.TK_RNo, bill, &orderId);
                if (runRecoverUpdate(e, sql, "bmDawnfield_TKRecover")) {
                    trans.commit();
                    e.ReturnCode = QStringLiteral("0000");
                    result = 0;
                } else if (e.ReturnMsg == kRecoverCount + QStringLiteral("0")) {
                    // Another terminal redeemed it first: the answer is the
                    // one a second terminal gets, with the first one's date.
                    trans.rollback();
                    if (check() && isRefusal(e.ReturnCode)) {
                        result = 2;
                    } else {
                        // "0000" is said only of a redemption stored.
                        e.ReturnCode = QStringLiteral("XXXX");
                        e.ReturnMsg = kRecoverCount + QStringLiteral("0");
                    }
                }
            } else if (isRefusal(e.ReturnCode)) {
                result = 2;
            }
        }
        if (result == 0)
            tkLog(QStringLiteral("回收-") + tkNo);
        else
            tkLog(QStringLiteral("回收-") + tkNo + QLatin1Char(':') + e.ReturnMsg);
    } catch (const std::exception &) {
        e.ReturnCode = QStringLiteral("XXXX");
        e.ReturnMsg = kRecoverError + QLatin1Char(':') + failureReason(QStringLiteral("bmDawnfield_TKRecover"));
        return 1;
    }
    return result;
}

namespace {

// Fills entries 1 to 12 with the book of head as it stands: each entry gets
// its ticket's data and the first refusal, or "0000"; "9001" where the book
// has no such ticket.
void checkBook(const QString &head)
{
    for (int i = 1; i <= 12; ++i) {
        clsTKRecoverData &e = gTKRecoverData[i];
        e.Clear();
        e.TKNo = head + QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
        e.ReturnCode = QStringLiteral("9001");
        e.ReturnMsg = kNoTicket;
    }
    const RecordsetPtr rs = tkCn().OpenRecordsetBound(BoundSql()
                                                          .sql(QStringLiteral("Select * from tickets "))
                                                          .sql(QStringLiteral(" where tkno >= "))
                                                          .text(head + QStringLiteral("01"))
                                                          .sql(QStringLiteral("   and tkno <= "))
                                                          .text(head + QStringLiteral("12")));
    for (; !rs->EOF_(); rs->MoveNext()) {
        const int i = NumericText(rs->Text(QStringLiteral("TKNo")).right(2)).toInt();
        if (i < 1 || i > 12)
            continue;
        clsTKRecoverData &e = gTKRecoverData[i];
        copyTicket(*rs, e);
        classifyTicket(*rs, e, kNotThisStoreBook);
    }
}

} // namespace

int TKRecoverBook(const QString &tkNo, QString &msg)
{
    int result = 1;
    msg.clear();
    try {
        if (!CheckTKNo(tkNo, msg) || !checkOPDate(msg))
            return 1;
        checkBook(tkNo.left(10));
        for (int i = 1; i <= 12; ++i) {
            const clsTKRecoverData &e = gTKRecoverData[i];
            if (e.ReturnCode != QLatin1String("0000")) {
                msg = QStringLiteral("有無效票券");
                tkLog(e.TKNo + QLatin1Char(':') + e.ReturnMsg);
            }
        }
        result = msg.isEmpty() ? 0 : 2;
    } catch (const std::exception &) {
        msg = failureReason(QStringLiteral("bmDawnfield_TKRecoverBook"));
        // The book was not read: no entry may say what its ticket is.
        for (int i = 1; i <= 12; ++i) {
            clsTKRecoverData &e = gTKRecoverData[i];
            if (!e.TKNo.isEmpty()) {
                e.ReturnCode = QStringLiteral("XXXX");
                e.ReturnMsg = kRecoverError + QLatin1Char(':') + msg;
            }
        }
        return 1;
    }
    return result;
}

bool TKBookRecover(bool force)
{
    bool result = false;
    // The entry whose write failed, and what it said then.
    int failedAt = 0;
    clsTKRecoverData failed;
    try {
        QString msg;
        if (!checkOPDate(msg)) {
            for (int i = 1; i <= 12; ++i) {
                clsTKRecoverData &e = gTKRecoverData[i];
                if (e.ReturnCode == QLatin1String("0000")) {
                    e.ReturnCode = QStringLiteral("XXXX");
                    e.ReturnMsg = msg;
                    tkLog(e.TKNo + QLatin1Char(':') + e.ReturnMsg);
                }
            }
            return false;
        }
        // The whole book or nothing of it: every valid entry redeemed while
        // it is still unredeemed, and with force every refused entry logged,
        // in one transaction.
        {
            TransactionGuard trans(tkCn(), true);
            for (int i = 1; i <= 12 && failedAt == 0; ++i) {
                clsTKRecoverData &e = gTKRecoverData[i];
                if (e.ReturnCode == QLatin1String("0000")) {
                    if (!runRecoverUpdate(e, redemptionUpdate(e.TK_RNo, gPOSID, nullptr),
                                          "bmDawnfield_TKBookRecover")) {
                        failedAt = i;
                        failed = e;
                    }
                } else if (force && isRefusal(e.ReturnCode)) {
                    TicketLogRec rec = forcedLogRow(e);
                    clsTKRecoverData probe = e;
                    if (!writeForcedRow(probe, rec)) {
                        failedAt = i;
                        failed = probe;
                    }
                }
            }
            if (failedAt == 0) {
                trans.commit();
                result = true;
            }
        }
        if (result) {
            for (int i = 1; i <= 12; ++i) {
                const clsTKRecoverData &e = gTKRecoverData[i];
                if (e.ReturnCode == QLatin1String("0000"))
                    tkLog(QStringLiteral("回收-") + e.TKNo);
                else if (force && isRefusal(e.ReturnCode))
                    tkLog(QStringLiteral("強制回收-") + e.TKNo);
            }
            return true;
        }
        // Nothing was written. The entries say what a terminal coming second
        // is told: the book as it now stands.
        const QString head = gTKRecoverData[1].TKNo.left(10);
        checkBook(head);
        clsTKRecoverData &lost = gTKRecoverData[failedAt];
        const bool raceLost = failed.ReturnMsg == kRecoverCount + QStringLiteral("0");
        // A redemption lost to another terminal shows that terminal's date
        // through the new check; a forced row written first, or a failure,
        // keeps what the write said.
        if (!raceLost || !isRefusal(lost.ReturnCode)) {
            lost.ReturnCode = failed.ReturnCode;
            lost.ReturnMsg = failed.ReturnMsg;
        }
        // "0000" means done or valid to pay; after the rollback nothing of
        // the book was redeemed, so no entry may say it.
        for (int i = 1; i <= 12; ++i) {
            clsTKRecoverData &e = gTKRecoverData[i];
            if (e.ReturnCode == QLatin1String("0000")) {
                e.ReturnCode = QStringLiteral("XXXX");
                e.ReturnMsg = kRecoverCount + QStringLiteral("0");
            }
            tkLog(e.TKNo + QLatin1Char(':') + e.ReturnMsg);
        }
    } catch (const std::exception &) {
        const QString reason = kRecoverError + QLatin1Char(':') + failureReason(QStringLiteral("bmDawnfield_TKBookRecover"));
        for (int i = 1; i <= 12; ++i) {
            clsTKRecoverData &e = gTKRecoverData[i];
            if (e.ReturnCode == QLatin1String("0000") || (force && isRefusal(e.ReturnCode))) {
                e.ReturnCode = QStringLiteral("XXXX");
                e.ReturnMsg = reason;
            }
        }
        return false;
    }
    return result;
}

bool TKRecoverForce(const QString &billId1, const QString &billId2)
{
    bool result = false;
    clsTKRecoverData &e = gTKRecoverData[1];
    try {
        // Only a ticket that TKRecover refused can be forced.
        if (!isRefusal(e.ReturnCode))
            return false;
        TicketLogRec rec = forcedLogRow(e);
        rec.POSID = gPOSID;
        rec.CheckNo = billId1.isEmpty() ? billId2 : billId1;
        {
            TransactionGuard trans(tkCn(), true);
            clsTKRecoverData probe = e;
            if (writeForcedRow(probe, rec)) {
                trans.commit();
                result = true;
            } else {
                e.ReturnCode = probe.ReturnCode;
                e.ReturnMsg = probe.ReturnMsg;
            }
        }
        if (!result) {
            tkLog(QStringLiteral("強制回收-") + e.TKNo + QLatin1Char(':')
                  + (e.ReturnCode == QLatin1String("XXXX") ? kForceWriteFailed : e.ReturnMsg));
            return false;
        }
        tkLog(QStringLiteral("強制回收-") + e.TKNo);
    } catch (const std::exception &) {
        e.ReturnCode = QStringLiteral("XXXX");
        e.ReturnMsg = kForceWriteFailed + QLatin1Char(':')
                      + failureReason(QStringLiteral("bmDawnfield_TKRecoverForce"));
        tkLog(QStringLiteral("強制回收-") + e.TKNo + QLatin1Char(':') + kForceWriteFailed);
        return false;
    }
    return result;
}

QString HexOut(const QString &text)
{
    QString out;
    out.reserve(text.size() * 4);
    for (const QChar c : text) {
        const ushort u = c.unicode();
        out += QStringLiteral("%1%2")
                   .arg(u & 0xFF, 2, 16, QLatin1Char('0'))
                   .arg((u >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
                   .toUpper();
    }
    return out;
}

QString EncryptHex(const QString &text)
{
    return HexOut(Encrypt(text, PasswordKey()));
}

bool CheckPassword(QString &card, const ConnectionPtr &cn)
{
    bool result = false;
    try {
        if (card.startsWith(QLatin1Char('=')))
            card.remove(0, 1);
        auto refuse = [](const QString &msg) {
            WriteLog(msg);
            SHOWMSG(msg, QStringLiteral("訊息視窗"), QStringLiteral("N"), nullptr, QStringLiteral("確定"),
                    QStringLiteral("取消"));
            return false;
        };
        // The card text is a password: neither the log nor the screen shows it.
        const QString notFound = QStringLiteral("員工卡查詢錯誤:") + QString(card.size(), QLatin1Char('*'))
                                 + QLatin1Char('/') + gPOSID;
        // An empty card would match every user stored without one.
        if (card.trimmed().isEmpty())
            return refuse(notFound);
        const QString code = EncryptHex(card.trimmed());
        if (!cn)
            raiseErr(kErrInvalidUse, QStringLiteral("no connection"));
        const RecordsetPtr rs
            = cn->OpenRecordset(QStringLiteral("Select * from KQ_User") + QStringLiteral(" Where UserPWD = ") + QuotText(code));
        if (rs->EOF_())
            return refuse(notFound);
        if (hasDate(*rs, QStringLiteral("FreezeDate")))
            return refuse(QStringLiteral("員工卡已被凍結(暫停使用)"));
        const QString group = rs->Text(QStringLiteral("GrpID")).trimmed();
        if (group.isEmpty())
            return refuse(QStringLiteral("員工卡組別設定錯誤"));
        const QString lower = group.toLower();
        if (lower != QLatin1String("admin") && lower != QLatin1String("casher")) {
            const QString msg = QStringLiteral("沒有進行強制回收的權限");
            SHOWMSG(msg, QStringLiteral("訊息視窗"), QStringLiteral("N"), nullptr, QStringLiteral("確定"),
                    QStringLiteral("取消"));
            WriteLog(msg + QLatin1Char(':') + rs->Text(QStringLiteral("UserName")) + QLatin1Char('/') + group);
            return false;
        }
        result = true;
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("bmDawnfield_CheckPassword"));
        return false;
    }
    return result;
}

bool UpdateCheckNo(const QString &tkNo, const QString &checkNo, const QString &orderId, const QString &kind,
                   QString *reason)
{
    bool result = false;
    QString msg;
    try {
        // A short number would turn the book pattern into one that matches
        // many books.
        if (!CheckTKNo(tkNo, msg)) {
            if (reason)
                *reason = msg;
            return false;
        }
        BoundSql sql;
        if (kind == QLatin1String("S")) {
            sql.sql(QStringLiteral("Update tickets set SCheckNo = "))
                .text(checkNo)
                .sql(QStringLiteral(" ,SOrderPID = "))
                .text(orderId);
            if (tkNo.mid(1, 1) == QLatin1String("1"))
                sql.sql(QStringLiteral(" where tkno like ")).text(tkNo.left(10) + QStringLiteral("%"));
            else
                sql.sql(QStringLiteral(" where tkno = ")).text(tkNo);
        } else {
            sql.sql(QStringLiteral("Update tickets set UCheckNo = "))
                .text(checkNo)
                .sql(QStringLiteral(" ,UOrderPID = "))
                .text(orderId)
                .sql(QStringLiteral(" where tkno = "))
                .text(tkNo);
        }
        tkLog(QStringLiteral("更新帳單號-") + tkNo + QLatin1Char(':') + checkNo + QLatin1Char(':') + orderId);
        long changed = 0;
        tkCn().ExecuteBound(sql, &changed);
        // A bill number attached to no ticket is lost: say so.
        if (changed == 0) {
            msg = kNoTicket;
            tkLog(QStringLiteral("更新帳單號-") + tkNo + QLatin1Char(':') + msg);
        } else {
            result = true;
        }
    } catch (const std::exception &) {
        msg = failureReason(QStringLiteral("bmDawnfield_UpdateCheckNo"));
    }
    if (reason)
        *reason = msg;
    return result;
}

bool BillNumbersOwned(const QString &tkNo, const QString &kind, QString &why)
{
    QString msg;
    if (!CheckTKNo(tkNo, msg))
        return true;
    const bool sale = kind == QLatin1String("S");
    BoundSql sql;
    sql.sql(QStringLiteral("select TKNo, GroupID, SPOSID, UStoreID from tickets "));
    if (sale && tkNo.mid(1, 1) == QLatin1String("1"))
        sql.sql(QStringLiteral(" where tkno like ")).text(tkNo.left(10) + QStringLiteral("%"));
    else
        sql.sql(QStringLiteral(" where tkno = ")).text(tkNo);
    for (const RecordsetPtr rs = tkCn().OpenRecordsetBound(sql); !rs->EOF_(); rs->MoveNext()) {
        const QString number = rs->Text(QStringLiteral("TKNo")).trimmed();
        if (!sale) {
            if (rs->Text(QStringLiteral("UStoreID")).trimmed() != gStoreID) {
                why = QStringLiteral("ticket %1 was not redeemed by store %2").arg(number, gStoreID);
                return false;
            }
            continue;
        }
        if (!storeAccepts(*rs)) {
            why = QStringLiteral("ticket %1 is not valid in store %2").arg(number, gStoreID);
            return false;
        }
        const QString seller = rs->Text(QStringLiteral("SPOSID")).trimmed();
        if (!seller.isEmpty() && seller != gPOSID) {
            why = QStringLiteral("ticket %1 was sold by another terminal").arg(number);
            return false;
        }
    }
    return true;
}

bool UpdateTKLog(const QString &newCheckNo, const QString &oldCheckNo)
{
    bool result = false;
    try {
        // OPDate is a text column holding gOPDate as the operations wrote it.
        tkCn().ExecuteBound(BoundSql()
                                .sql(QStringLiteral("update ticket_log "))
                                .sql(QStringLiteral(" set checkno =  "))
                                .text(newCheckNo)
                                .sql(QStringLiteral(" where opdate =  "))
                                .text(gOPDate)
                                .sql(QStringLiteral("   and checkno = "))
                                .text(oldCheckNo)
                                .sql(QStringLiteral("   and posid = "))
                                .text(gPOSID)
                                .sql(QStringLiteral("   and storeID =  "))
                                .text(gStoreID));
        result = true;
    } catch (const std::exception &) {
        WriteErrLog(QStringLiteral("bmDawnfield_UpdateTKLog"));
        return false;
    }
    return result;
}

} // namespace ravelo
