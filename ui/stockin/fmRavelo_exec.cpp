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
#include <QHash>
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

// Adds of stock-in batches queue behind each other, so that the overlap check
// inside an add sees every batch stored before it. SQLite lets one writer in
// at a time already (the add's immediate transaction); on a server the adds
// take one transaction lock.
void serialiseAdds(Connection &cn)
{
    if (cn.driverName() == QLatin1String("QPSQL"))
        cn.OpenRecordset(QStringLiteral("select pg_advisory_xact_lock(hashtext('Ticket_Recv.add'))"));
}

const QString kChangedElsewhere = QStringLiteral("此入庫記錄已被其他工作站修改,畫面已顯示目前的內容,請重新修改");
const QString kDeletedElsewhere = QStringLiteral("此入庫記錄已被其他工作站刪除");

// The columns the screen writes back on an update (IssueTKNo is the issuing
// side's), and how each compares.
enum class Kind { Text, Number, Date };
const std::pair<const char *, Kind> kUpdatedColumns[] = {
    {"RecvNo", Kind::Text},     {"GroupID", Kind::Text},     {"TKType", Kind::Text},   {"TKNoB", Kind::Text},
    {"TKNoE", Kind::Text},      {"TKCount", Kind::Number},   {"ExpiryDate", Kind::Date},
    {"ReceiveDate", Kind::Date}, {"UserID", Kind::Text},     {"UpdUserID", Kind::Text}, {"Remark", Kind::Text}};

// The stored row of a record number, column -> value as read; empty when the
// row is gone.
QHash<QString, QVariant> storedRow(Connection &cn, const QString &rno)
{
    QHash<QString, QVariant> row;
    const RecordsetPtr rs = cn.OpenRecordset(QStringLiteral("select * from Ticket_Recv where RNo = ") + NumericText(rno));
    if (rs->EOF_())
        return row;
    for (const auto &[column, kind] : kUpdatedColumns) {
        Q_UNUSED(kind);
        const QString c = QString::fromLatin1(column);
        row.insert(c, rs->Value(c));
    }
    return row;
}

// The condition that the row still holds the values it was read with. A
// NULL text reads as the empty text; a date compares as stored (SQLite keeps
// the text the program wrote, a server its timestamp).
QString unchangedCondition(const QHash<QString, QVariant> &row)
{
    QStringList parts;
    for (const auto &[column, kind] : kUpdatedColumns) {
        const QString c = QString::fromLatin1(column);
        const QVariant v = row.value(c);
        switch (kind) {
        case Kind::Text:
            parts << QStringLiteral("coalesce(") + c + QStringLiteral(", '') = ") + QuotText(v.toString());
            break;
        case Kind::Number:
            parts << QStringLiteral("coalesce(") + c + QStringLiteral(", 0) = ") + NumericText(v.toString());
            break;
        case Kind::Date:
            if (v.isNull() || v.toString().trimmed().isEmpty())
                parts << c + QStringLiteral(" is null");
            else if (v.typeId() == QMetaType::QString)
                parts << c + QStringLiteral(" = ") + QuotText(v.toString());
            else
                parts << c + QStringLiteral(" = ") + QuotDate(v);
            break;
        }
    }
    return parts.join(QStringLiteral("   and "));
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
                // The next update compares against this batch, not the one
                // shown before the add.
                for (QLineEdit *e : {txtReceiveDate, txtExpiryDate, txtGroupID})
                    setTag(e, e->text());
                SetBrowseMode();
            } else {
                setStatusText(LocalMsg(QStringLiteral("ErrorIO")));
                cmdExec->setEnabled(true);
            }
        } else if (OpMode == kUpdateMode) {
            if (ExecUpdate()) {
                setStatusText(LocalMsg(QStringLiteral("UPDATED")));
                RefreshFGListRow();
                // What was just stored is what the next update compares with.
                for (QLineEdit *e : {txtReceiveDate, txtExpiryDate, txtGroupID})
                    setTag(e, e->text());
                ExecLockRelease();
                SetBrowseMode();
            } else {
                ExecLockRelease();
                setStatusText(LocalMsg(QStringLiteral("ErrorIO")));
                // A batch that another workstation changed or deleted has
                // been shown again; confirm waits for a new modify.
                cmdExec->setEnabled(OpMode == kUpdateMode);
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
        // The batch as the fields now stand, whatever was typed in which
        // order: a range around a stored batch holds its tickets too.
        QString first, last, refusal;
        GetTKNo(first, last);
        if (TKNoInStock(first, last, &refusal)) {
            ShowNotice(refusal);
            return false;
        }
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
        refusal.clear();
        {
            // The check again, where no other workstation can store a batch
            // between it and the insert.
            TransactionGuard trans(*cn, true);
            serialiseAdds(*cn);
            if (!TKNoInStock(first, last, &refusal)) {
                added = ADD_Ticket_Recv(rec, cn);
                if (added) {
                    txtRNo->setText(rec.RNo);
                    trans.commit();
                }
            }
        }
        // Rolled back before the notice, so no lock waits on the user.
        if (!refusal.isEmpty()) {
            ShowNotice(refusal);
            return false;
        }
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
        rec.UpdUserID = gUserID;
        const ConnectionPtr cn = mainConnection();
        // The full dates behind the texts: a display format may drop the day.
        const QString newExpiry = DateValue(txtExpiryDate);
        // The old expiry date as stored when the update began.
        const QVariant storedExpiry = m_updateBase.value(QStringLiteral("ExpiryDate"));
        const QString oldExpiry = m_updateBase.isEmpty() ? DateValue(txtExpiryDate, Tag(txtExpiryDate))
                                  : storedExpiry.isNull() ? QString()
                                                          : DBDateDisp(storedExpiry, QStringLiteral("YYYY/MM/DD"));
        bool updated = false;
        long changed = 1;
        {
            // The batch and the expiry date its issue ranges and tickets
            // carry change together or not at all, and only over the row the
            // clerk started from.
            TransactionGuard trans(*cn, true);
            if (m_updateBase.isEmpty())
                updated = UPD_Ticket_Recv(rec, cn);
            else
                updated = UPD_Ticket_Recv(rec, cn, unchangedCondition(m_updateBase), changed);
            if (updated && changed == 1) {
                if (txtExpiryDate->text() != Tag(txtExpiryDate)) {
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
        if (changed != 1) {
            // Another workstation changed or deleted the batch since it was
            // read: nothing was written; the clerk sees the batch as it is.
            const bool gone = storedRow(*cn, txtRNo->text()).isEmpty();
            ShowNotice(gone ? kDeletedElsewhere : kChangedElsewhere);
            m_updateBase.clear();
            if (gone) {
                SetBrowseMode();
                RemoveFGListRow();
            } else {
                RefreshFGListRow();
                DataDisp();
                RememberStoredDates();
                // The fields show the new row: an update starts from it.
                m_updateBase = storedRow(*cn, txtRNo->text());
            }
            return false;
        }
        m_updateBase.clear();
        txtUpdUserID->setText(rec.UpdUserID);
        WriteUpdLog();
        result = true;
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("ExecUpdate"));
    }
    return result;
}

// The row is read as it is stored when the clerk starts to modify it, and the
// update later writes only over that row. A row that no longer matches what
// the record page shows is shown again instead, and another workstation's
// delete is said.
bool fmRavelo::ExecLockEdit()
{
    bool result = false;
    try {
        m_updateBase.clear();
        // Nothing stored to protect: no record number, or no database.
        if (txtRNo->text().trimmed().isEmpty() || !gCn || !gCn->isOpen())
            return true;
        const QHash<QString, QVariant> row = storedRow(*gCn, txtRNo->text());
        if (row.isEmpty()) {
            ShowNotice(kDeletedElsewhere);
            RemoveFGListRow();
            return false;
        }
        auto text = [&row](const char *c) { return row.value(QString::fromLatin1(c)).toString(); };
        auto date = [&row](const char *c) { return DBDateDisp(row.value(QString::fromLatin1(c))); };
        const bool asShown = text("RecvNo") == txtRecvNo->text() && text("GroupID") == txtGroupID->text()
                             && text("Remark") == txtRemark->text() && text("UpdUserID") == txtUpdUserID->text()
                             && NumericText(text("TKCount")) == NumericText(txtTKCount->text())
                             && date("ExpiryDate") == txtExpiryDate->text()
                             && date("ReceiveDate") == txtReceiveDate->text();
        if (!asShown) {
            ShowNotice(kChangedElsewhere);
            RefreshFGListRow();
            DataDisp();
            return false;
        }
        m_updateBase = row;
        result = true;
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("ExecLockEdit"));
    }
    return result;
}

void fmRavelo::ExecLockRelease()
{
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
        const QString issued = QStringLiteral("select * from Ticket_Issue where recvno = ") + QuotText(recvNo);
        gSQL = issued;
        if (!cn->OpenRecordset(gSQL)->EOF_()) {
            ShowNotice(QStringLiteral("已有領用記錄,不可以刪除"));
            return false;
        }
        if (NumericText(rno).toLongLong() < 1)
            return false;
        bool deleted = false;
        bool refused = false;
        try {
            TransactionGuard trans(*cn, true);
            // The batch goes only while it is still never issued: an issue
            // stored since the check above keeps it.
            long changed = 0;
            gSQL = QStringLiteral("DELETE FROM Ticket_Recv WHERE RNo = ") + NumericText(rno)
                   + QStringLiteral("   and not exists ( ") + issued + QStringLiteral(" )");
            cn->Execute(gSQL, &changed);
            if (changed == 1) {
                // The batch's per-ticket log rows, its voids among them.
                gSQL = QStringLiteral("Delete from ticket_log ") + QStringLiteral(" where recvno =  ") + QuotText(recvNo);
                cn->Execute(gSQL);
                trans.commit();
                deleted = true;
            }
        } catch (const std::exception &) {
            // A server refuses the delete of a batch whose issue row was not
            // yet committed when the delete began; anything else is a failure.
            if (cn->OpenRecordset(issued)->EOF_())
                throw;
            refused = true;
        }
        if (!deleted) {
            if (refused || !cn->OpenRecordset(issued)->EOF_())
                ShowNotice(QStringLiteral("已有領用記錄,不可以刪除"));
            return false;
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
