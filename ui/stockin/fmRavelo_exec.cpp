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
#include "db/catalogue.h"
#include "db/literals.h"
#include "tickets/bmDawnfield.h"
#include "tickets/stockin.h"
#include "ui/grid/FlexGrid.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

namespace ravelo {

namespace {

Connection &mainConnection()
{
    if (!gCn)
        raiseErr(3709, QStringLiteral("no open connection"));
    return *gCn;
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
        StockinBatch batch = FieldsBatch();
        const StockinOutcome out = AddStockin(mainConnection(), batch);
        // A drawn number is used up: the field shows it until the next attempt.
        txtRecvNo->setText(batch.recvNo);
        if (!out.ok()) {
            ShowNotice(out.message);
            return false;
        }
        txtRNo->setText(QString::number(batch.rno));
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
        StockinBatch batch = FieldsBatch();
        const StockinOutcome out = UpdateStockin(mainConnection(), ShownBatch(), batch, m_updateBase, gUserID);
        if (out.status == StockinStatus::ChangedElsewhere || out.status == StockinStatus::DeletedElsewhere) {
            // Nothing was written; the clerk sees the batch as it now is.
            ShowNotice(out.message);
            showStoredAgain(out.status == StockinStatus::DeletedElsewhere);
            return false;
        }
        if (!out.ok()) {
            ShowNotice(out.message);
            return false;
        }
        m_updateBase = StockinRowImage();
        txtUpdUserID->setText(batch.updUserId);
        result = true;
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("ExecUpdate"));
    }
    return result;
}

void fmRavelo::showStoredAgain(bool gone)
{
    m_updateBase = StockinRowImage();
    if (gone) {
        SetBrowseMode();
        RemoveFGListRow();
        return;
    }
    RefreshFGListRow();
    DataDisp();
    RememberStoredDates();
    // The fields show the new row: an update starts from it.
    m_updateBase = ReadStockinRow(mainConnection(), NumericText(txtRNo->text()).toLongLong());
}

// The row is read as it is stored when the clerk starts to modify it, and the
// update later writes only over that row. A row that no longer matches what
// the record page shows is shown again instead, and another workstation's
// delete is said.
bool fmRavelo::ExecLockEdit()
{
    bool result = false;
    try {
        m_updateBase = StockinRowImage();
        // Nothing stored to protect: no record number, or no database.
        if (txtRNo->text().trimmed().isEmpty() || !gCn || !gCn->isOpen())
            return true;
        const StockinRowImage stored = ReadStockinRow(*gCn, NumericText(txtRNo->text()).toLongLong());
        const QHash<QString, QVariant> &row = stored.values;
        if (row.isEmpty()) {
            ShowNotice(kStockinDeletedElsewhere);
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
            ShowNotice(kStockinChangedElsewhere);
            RefreshFGListRow();
            DataDisp();
            return false;
        }
        m_updateBase = stored;
        result = true;
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("ExecLockEdit"));
    }
    return result;
}

void fmRavelo::ExecLockRelease()
{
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
        if (txtRNo->text().isEmpty())
            return false;
        const StockinOutcome out = DeleteStockin(mainConnection(), FieldsBatch());
        if (!out.message.isEmpty())
            ShowNotice(out.message);
        result = out.ok();
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("ExecDelete"));
    }
    return result;
}

} // namespace ravelo
