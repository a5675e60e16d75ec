// Storing a new batch, storing the changes of the displayed one, and deleting
// a batch that was never issued. Each write to Ticket_Recv runs in a
// transaction on gCn that is rolled back unless it was committed.
#include "ui/stockin/fmRavelo.h"

#include "app/ElaPanel.h"
#include "app/errors.h"
#include "app/fields.h"
#include "app/globals.h"
#include "app/logs.h"
#include "app/msgbox.h"
#include "db/Connection.h"
#include "db/Recordset.h"
#include "db/catalogue.h"
#include "db/literals.h"
#include "db/serials.h"
#include "tickets/bmDawnfield.h"
#include "ui/grid/FlexGrid.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

namespace ravelo {

namespace {

ConnectionPtr mainConnection()
{
    if (!gCn)
        raiseErr(3709, QStringLiteral("no open connection"));
    return gCn;
}

// The statement that gives a changed expiry date to the rows of a table that
// still carry the batch's old one. A batch stored without an expiry date
// hands the new one to its rows that have none either.
QString expiryCarryOverSql(const QString &table, const QString &newDate, const QString &oldDate,
                           const QString &recvNo)
{
    QString sql = QStringLiteral("update ") + table + QStringLiteral(" set ExpiryDate = ") + QuotDate(newDate)
                  + QStringLiteral(" where RecvNo = ") + QuotText(recvNo);
    if (IsDate(oldDate))
        sql += QStringLiteral("   and ExpiryDate = ") + QuotDate(oldDate);
    else
        sql += QStringLiteral("   and ExpiryDate is null");
    return sql;
}

} // namespace

// --- confirm ------------------------------------------------------------------------

void fmRavelo::cmdExec_Click()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        setStatusText(QString());
        cmdExec->setEnabled(false);
        if (OpMode == kAddNewMode) {
            if (ExecAddNew()) {
                RefreshFGListRow();
                SetBrowseMode();
            } else {
                setStatusText(LocalMsg(QStringLiteral("ErrorIO")));
                cmdExec->setEnabled(true);
            }
        } else if (OpMode == kUpdateMode) {
            if (ExecUpdate()) {
                setStatusText(LocalMsg(QStringLiteral("UPDATED")));
                RefreshFGListRow();
                ExecLockRelease();
                SetBrowseMode();
            } else {
                ExecLockRelease();
                setStatusText(LocalMsg(QStringLiteral("ErrorIO")));
                cmdExec->setEnabled(true);
            }
        } else if (OpMode == kPrintCfgMode) {
            ExecPrintCfg();
        } else {
            cmdExec->setEnabled(true);
        }
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("cmdExec_Click"));
    }
    QApplication::restoreOverrideCursor();
}

bool fmRavelo::ExecAddNew()
{
    bool result = false;
    try {
        if (!DataCheck())
            return false;
        QString recvNo;
        if (!GetTK_IDNo(QStringLiteral("RECV"), recvNo)) {
            ShowNotice(QStringLiteral("取號功能有問題,無法作業"));
            return false;
        }
        // Drawn is used up: the field shows it until the next attempt.
        txtRecvNo->setText(recvNo);
        TicketRecvRec rec;
        DataMove(rec);
        const ConnectionPtr cn = mainConnection();
        bool added = false;
        {
            TransactionGuard trans(*cn);
            added = ADD_Ticket_Recv(rec, cn);
            if (added) {
                txtRNo->setText(rec.RNo);
                trans.commit();
            }
        }
        // Rolled back before the notice, so no lock waits on the user.
        if (!added) {
            ShowNotice(QStringLiteral("新增入庫記錄有問題,無法寫入資料庫"));
            return false;
        }
        result = true;
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("ExecAddNew"));
    }
    return result;
}

bool fmRavelo::ExecUpdate()
{
    bool result = false;
    try {
        if (!DataCheck())
            return false;
        TicketRecvRec rec;
        DataMove(rec);
        const ConnectionPtr cn = mainConnection();
        // The full dates behind the texts: a display format may drop the day.
        const QString newExpiry = DateValue(txtExpiryDate);
        const QString oldExpiry = DateValue(txtExpiryDate, Tag(txtExpiryDate));
        bool updated = false;
        {
            // The batch and the expiry date its issue ranges and tickets
            // carry change together or not at all.
            TransactionGuard trans(*cn);
            updated = UPD_Ticket_Recv(rec, cn);
            if (updated) {
                if (newExpiry != oldExpiry) {
                    for (const QString table : {QStringLiteral("Ticket_Issue"), QStringLiteral("Tickets")}) {
                        gSQL = expiryCarryOverSql(table, newExpiry, oldExpiry, txtRecvNo->text());
                        cn->Execute(gSQL);
                    }
                }
                trans.commit();
            }
        }
        if (!updated) {
            ShowNotice(QStringLiteral("無法更新入庫記錄"));
            return false;
        }
        WriteUpdLog();
        result = true;
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("ExecUpdate"));
    }
    return result;
}

// Only the dates and the applicable stores are logged; a changed remark is not.
void fmRavelo::WriteUpdLog()
{
    try {
        const std::pair<QLineEdit *, QString> logged[] = {{txtReceiveDate, QStringLiteral("入庫日期:")},
                                                          {txtExpiryDate, QStringLiteral("有效期限:")},
                                                          {txtGroupID, QStringLiteral("適用店別:")}};
        for (const auto &[field, label] : logged) {
            const QString before = Tag(field);
            if (field->text() == before)
                continue;
            gMsg = label + before + QStringLiteral("->") + field->text();
            WriteAPLog(kProgID, QStringLiteral("修改記錄"), gMsg, txtRecvNo->text());
            gMsg = QStringLiteral("修改") + txtRecvNo->text() + QStringLiteral(":") + gMsg;
            WriteLog(gMsg);
        }
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("fmRavelo_WriteUpdLog"));
    }
}

// --- delete -------------------------------------------------------------------------

void fmRavelo::cmdDelete_Click()
{
    try {
        setStatusText(QString());
        cmdDelete->setEnabled(false);
        if (fgList->Rows() <= 1) {
            setStatusText(LocalMsg(QStringLiteral("NoDataToDelete")));
            return;
        }
        if (MsgBox(LocalMsg(QStringLiteral("ConfirmDelete")), MsgButtons::YesNo, MsgStyle::Question)
            == MsgResult::Yes) {
            if (!ExecDelete()) {
                MsgBox(LocalMsg(QStringLiteral("ErrorDelRec")), MsgButtons::OK, MsgStyle::Critical);
            } else {
                RemoveFGListRow();
                // The initial mode keeps delete disabled.
                if (fgList->Rows() <= 1)
                    return;
            }
        }
        cmdDelete->setEnabled(true);
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("cmdDelete_Click"));
        cmdDelete->setEnabled(true);
    }
}

bool fmRavelo::ExecDelete()
{
    bool result = false;
    try {
        const QString rno = txtRNo->text();
        if (rno.isEmpty())
            return false;
        const QString recvNo = txtRecvNo->text();
        const ConnectionPtr cn = mainConnection();
        gSQL = QStringLiteral("select * from Ticket_Issue where recvno = ") + QuotText(recvNo);
        if (!cn->OpenRecordset(gSQL)->EOF_()) {
            ShowNotice(QStringLiteral("已有領用記錄,不可以刪除"));
            return false;
        }
        {
            TransactionGuard trans(*cn);
            if (!DelByRNo(QStringLiteral("Ticket_Recv"), NumericText(rno).toLong()))
                return false;
            // The batch's per-ticket log rows, its voids among them.
            gSQL = QStringLiteral("Delete from ticket_log ") + QStringLiteral(" where recvno =  ") + QuotText(recvNo);
            cn->Execute(gSQL);
            trans.commit();
        }
        QString first, last;
        GetTKNo(first, last);
        WriteAPLog(kProgID, QStringLiteral("刪除"), first + QStringLiteral("-") + last, recvNo);
        result = true;
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("ExecDelete"));
    }
    return result;
}

} // namespace ravelo
