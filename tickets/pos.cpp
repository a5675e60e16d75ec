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
#include "db/Recordset.h"
#include "db/basADODB.h"
#include "db/literals.h"

#include <QDir>
#include <QFile>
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
bool runRecoverUpdate(clsTKRecoverData &e, const QString &sql, const char *tag)
{
    long changed = 0;
    try {
        tkCn().Execute(sql, &changed);
    } catch (const std::exception &) {
        WriteErrLog(QString::fromLatin1(tag));
        e.ReturnCode = QStringLiteral("XXXX");
        e.ReturnMsg = kRecoverError;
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
    return QDir::cleanPath(dir + QStringLiteral("/TK_ ") + day.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log"));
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
        const QString book = QuotText(head + QStringLiteral("%"));

        const RecordsetPtr rs
            = tkCn().OpenRecordset(QStringLiteral("select * from tickets ") + QStringLiteral(" where tkno = ") + QuotText(tkNo));
        if (rs->EOF_()) {
            msg = kNoTicket;
        } else if (!storeAccepts(*rs)) {
            msg = kNotThisStore;
        } else if (!tkCn().OpenRecordset(QStringLiteral("select * from tickets ") + QStringLiteral(" where tkno like ")
                                         + book + QStringLiteral("   and not( SaleDate is null ) "))
                        ->EOF_()) {
            msg = kSold;
        } else if (!tkCn().OpenRecordset(QStringLiteral("select * from tickets ") + QStringLiteral(" where tkno like ")
                                         + book + QStringLiteral("   and not( UseDate is null ) "))
                        ->EOF_()) {
            msg = kAlreadyRecovered;
        }
        if (!msg.isEmpty()) {
            tkLog(QStringLiteral("銷售-") + tkNo + QLatin1Char(':') + msg);
            return false;
        }

        // Selling one ticket of a book sells the whole book.
        tkCn().Execute(QStringLiteral("Update tickets ") + QStringLiteral(" set SaleDate = ") + QuotDate(gOPDate)
                       + QStringLiteral("   , SUserID =  ") + QuotText(gUserID) + QStringLiteral("   , SCheckNo = ")
                       + QuotText(checkNo) + QStringLiteral("   , SOrderPID = ") + QuotText(checkNo)
                       + QStringLiteral("   , SPOSID = ") + QuotText(gPOSID) + QStringLiteral("   , UpdDate = ")
                       + gNowFunc + QStringLiteral(" where tkno like ") + book);
        tkLog(QStringLiteral("銷售-") + tkNo);
        result = true;
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("bmDawnfield_TKSale"));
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
        auto refuse = [&](const QString &prefix, const QString &text) {
            msg = text;
            tkLog(prefix + tkNo + QLatin1Char(':') + msg);
            return false;
        };

        if (tkCn()
                .OpenRecordset(QStringLiteral("select * from ticket_issue ") + QStringLiteral(" where tknob <= ")
                               + QuotText(head) + QStringLiteral("   and tknoe >= ") + QuotText(head))
                ->EOF_())
            return refuse(saleTag, kNoTicket);

        const RecordsetPtr rs = tkCn().OpenRecordset(QStringLiteral("Select * from tickets where tkno = ") + QuotText(tkNo));
        if (rs->EOF_())
            return refuse(giftTag, kNoTicket);
        if (!storeAccepts(*rs))
            return refuse(giftTag, kNotThisStore);
        QString expiry;
        if (isExpired(*rs, expiry))
            return refuse(giftTag, kExpired + expiry);
        if (hasDate(*rs, QStringLiteral("SaleDate")))
            return refuse(saleTag, kSold);
        if (hasDate(*rs, QStringLiteral("UseDate")))
            return refuse(saleTag, kAlreadyRecovered);

        tkType = rs->Text(QStringLiteral("TKType"));
        price = NumericText(rs->Text(QStringLiteral("TKPrice"))).toDouble();

        // The single ticket that was checked; a gift that changes no row is
        // no gift.
        long changed = 0;
        tkCn().Execute(QStringLiteral("Update tickets ") + QStringLiteral(" set SaleDate = ") + QuotDate(gOPDate)
                           + QStringLiteral("   , SUserID =  ") + QuotText(gUserID) + QStringLiteral("   , SCheckNo = ")
                           + QuotText(checkNo) + QStringLiteral("   , UpdDate = ") + gNowFunc
                           + QStringLiteral(" where tkno = ") + QuotText(tkNo),
                       &changed);
        if (changed != 1)
            return refuse(giftTag, QStringLiteral("票券贈送作業有問題,更新筆數:") + QString::number(changed));
        result = true;
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("bmDawnfield_TKSend"));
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
        auto finish = [&](const QString &code, const QString &text, int ret) {
            e.ReturnCode = code;
            e.ReturnMsg = text;
            tkLog(QStringLiteral("回收-") + tkNo + QLatin1Char(':') + text);
            return ret;
        };

        const RecordsetPtr rs = tkCn().OpenRecordset(QStringLiteral("Select * from tickets where tkno = ") + QuotText(tkNo));
        if (rs->EOF_())
            return finish(QStringLiteral("9001"), kNoTicket, 2);
        copyTicket(*rs, e);

        QString expiry;
        if (!storeAccepts(*rs))
            return finish(QStringLiteral("9002"), kNotThisStore, 2);
        if (isExpired(*rs, expiry))
            return finish(QStringLiteral("9003"), kExpired + expiry, 2);
        if (!hasDate(*rs, QStringLiteral("SaleDate")))
            return finish(QStringLiteral("9004"), kNotSold, 2);
        if (hasDate(*rs, QStringLiteral("UseDate")))
            return finish(QStringLiteral("9005"), kRecovered + usedShown(*rs), 2);

        const QString sql = QStringLiteral("Update tickets ") + QStringLiteral(" set UseDate = ") + QuotDate(gOPDate)
                            + QStringLiteral("   , UUserID =  ") + QuotText(gUserID) + QStringLiteral("   , UStoreID = ")
                            + QuotText(gStoreID) + QStringLiteral("   , UCheckNo = ") + QuotText(bill)
                            + QStringLiteral("   , UOrderPID = ") + QuotText(orderId) + QStringLiteral("   , UPOSID = ")
                            + QuotText(gPOSID) + QStringLiteral("   , UpdDate = ") + gNowFunc
                            + QStringLiteral(" where rno = ") + e.TK_RNo;
        if (!runRecoverUpdate(e, sql, "bmDawnfield_TKRecover"))
            return finish(e.ReturnCode, e.ReturnMsg, 1);
        tkLog(QStringLiteral("回收-") + tkNo);
        e.ReturnCode = QStringLiteral("0000");
        result = 0;
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("bmDawnfield_TKRecover"));
        return 1;
    }
    return result;
}

int TKRecoverBook(const QString &tkNo, QString &msg)
{
    int result = 1;
    msg.clear();
    try {
        if (!CheckTKNo(tkNo, msg) || !checkOPDate(msg))
            return 1;
        const QString head = tkNo.left(10);
        for (int i = 1; i <= 12; ++i) {
            clsTKRecoverData &e = gTKRecoverData[i];
            e.Clear();
            e.TKNo = head + QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
            e.ReturnCode = QStringLiteral("9001");
            e.ReturnMsg = kNoTicket;
        }

        const RecordsetPtr rs = tkCn().OpenRecordset(
            QStringLiteral("Select * from tickets ") + QStringLiteral(" where tkno >= ") + QuotText(head + QStringLiteral("01"))
            + QStringLiteral("   and tkno <= ") + QuotText(head + QStringLiteral("12")));
        for (; !rs->EOF_(); rs->MoveNext()) {
            const int i = NumericText(rs->Text(QStringLiteral("TKNo")).right(2)).toInt();
            if (i < 1 || i > 12)
                continue;
            clsTKRecoverData &e = gTKRecoverData[i];
            copyTicket(*rs, e);
            QString expiry;
            if (!storeAccepts(*rs)) {
                e.ReturnCode = QStringLiteral("9002");
                e.ReturnMsg = kNotThisStoreBook;
            } else if (isExpired(*rs, expiry)) {
                e.ReturnCode = QStringLiteral("9003");
                e.ReturnMsg = kExpired + expiry;
            } else if (!hasDate(*rs, QStringLiteral("SaleDate"))) {
                e.ReturnCode = QStringLiteral("9004");
                e.ReturnMsg = kNotSold;
            } else if (hasDate(*rs, QStringLiteral("UseDate"))) {
                e.ReturnCode = QStringLiteral("9005");
                e.ReturnMsg = kRecovered + usedShown(*rs);
            } else {
                e.ReturnCode = QStringLiteral("0000");
                e.ReturnMsg.clear();
            }
        }

        for (int i = 1; i <= 12; ++i) {
            const clsTKRecoverData &e = gTKRecoverData[i];
            if (e.ReturnCode != QLatin1String("0000")) {
                msg = QStringLiteral("有無效票券");
                tkLog(e.TKNo + QLatin1Char(':') + e.ReturnMsg);
            }
        }
        result = msg.isEmpty() ? 0 : 2;
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("bmDawnfield_TKRecoverBook"));
        return 1;
    }
    return result;
}

bool TKBookRecover(bool force)
{
    bool result = false;
    try {
        for (int i = 1; i <= 12; ++i) {
            clsTKRecoverData &e = gTKRecoverData[i];
            if (e.ReturnCode == QLatin1String("0000")) {
                QString msg;
                bool ok = checkOPDate(msg);
                if (!ok) {
                    e.ReturnCode = QStringLiteral("XXXX");
                    e.ReturnMsg = msg;
                } else {
                    ok = runRecoverUpdate(
                        e,
                        QStringLiteral("Update tickets ") + QStringLiteral(" set UseDate = ") + QuotDate(gOPDate)
                            + QStringLiteral("   , UUserID =  ") + QuotText(gUserID) + QStringLiteral("   , UStoreID = ")
                            + QuotText(gStoreID) + QStringLiteral("   , UCheckNo = ") + QuotText(gPOSID)
                            + QStringLiteral("   , UpdDate = ") + gNowFunc + QStringLiteral(" where rno = ") + e.TK_RNo,
                        "bmDawnfield_TKBookRecover");
                }
                if (!ok)
                    tkLog(e.TKNo + QLatin1Char(':') + e.ReturnMsg);
            } else if (force && isRefusal(e.ReturnCode)) {
                TicketLogRec rec = forcedLogRow(e);
                if (!ADD_Ticket_Log(rec, gTKCn))
                    tkLog(e.TKNo + QLatin1Char(':') + kForceWriteFailed);
            }
        }
        result = true;
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("bmDawnfield_TKBookRecover"));
        return false;
    }
    return result;
}

bool TKRecoverForce(const QString &billId1, const QString &billId2)
{
    bool result = false;
    try {
        const clsTKRecoverData &e = gTKRecoverData[1];
        // Only a ticket that TKRecover refused can be forced.
        if (!isRefusal(e.ReturnCode))
            return false;
        TicketLogRec rec = forcedLogRow(e);
        rec.POSID = gPOSID;
        rec.CheckNo = billId1.isEmpty() ? billId2 : billId1;
        if (!ADD_Ticket_Log(rec, gTKCn)) {
            tkLog(QStringLiteral("強制回收-") + e.TKNo + QLatin1Char(':') + kForceWriteFailed);
            return false;
        }
        tkLog(QStringLiteral("強制回收-") + e.TKNo);
        result = true;
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("bmDawnfield_TKRecoverForce"));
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

bool UpdateCheckNo(const QString &tkNo, const QString &checkNo, const QString &orderId, const QString &kind)
{
    bool result = false;
    try {
        // A short number would turn the book pattern into one that matches
        // many books.
        QString msg;
        if (!CheckTKNo(tkNo, msg))
            return false;
        QString sql;
        if (kind == QLatin1String("S")) {
            sql = QStringLiteral("Update tickets set SCheckNo = ") + QuotText(checkNo) + QStringLiteral(" ,SOrderPID = ")
                  + QuotText(orderId);
            if (tkNo.mid(1, 1) == QLatin1String("1"))
                sql += QStringLiteral(" where tkno like ") + QuotText(tkNo.left(10) + QStringLiteral("%"));
            else
                sql += QStringLiteral(" where tkno = ") + QuotText(tkNo);
        } else {
            sql = QStringLiteral("Update tickets set UCheckNo = ") + QuotText(checkNo) + QStringLiteral(" ,UOrderPID = ")
                  + QuotText(orderId) + QStringLiteral(" where tkno = ") + QuotText(tkNo);
        }
        tkLog(QStringLiteral("更新帳單號-") + tkNo + QLatin1Char(':') + checkNo + QLatin1Char(':') + orderId);
        tkCn().Execute(sql);
        result = true;
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("bmDawnfield_UpdateCheckNo"));
        return false;
    }
    return result;
}

bool UpdateTKLog(const QString &newCheckNo, const QString &oldCheckNo)
{
    bool result = false;
    try {
        // OPDate is a text column holding gOPDate as the operations wrote it.
        tkCn().Execute(QStringLiteral("update ticket_log ") + QStringLiteral(" set checkno =  ") + QuotText(newCheckNo)
                       + QStringLiteral(" where opdate =  ") + QuotText(gOPDate) + QStringLiteral("   and checkno = ")
                       + QuotText(oldCheckNo) + QStringLiteral("   and posid = ") + QuotText(gPOSID)
                       + QStringLiteral("   and storeID =  ") + QuotText(gStoreID));
        result = true;
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("bmDawnfield_UpdateTKLog"));
        return false;
    }
    return result;
}

} // namespace ravelo
