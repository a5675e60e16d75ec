#include "main/rights.h"

#include "app/errors.h"
#include "app/globals.h"
#include "app/logs.h"
#include "app/msgbox.h"
#include "app/settings.h"
#include "db/Connection.h"
#include "db/Recordset.h"
#include "db/basADODB.h"
#include "db/catalogue.h"
#include "db/literals.h"

#include <QWidget>

namespace ravelo {

namespace {

// A flag other than exactly "Y" hides these buttons of the main screen.
struct FlagButtons
{
    const char *flag;
    QStringList buttons;
};

const QList<FlagButtons> &flagButtons()
{
    static const QList<FlagButtons> table = {
        {"AFlag", {QStringLiteral("cmdAddnew")}},
        {"QFlag", {QStringLiteral("cmdQuery"), QStringLiteral("cmdBrowse")}},
        {"UFlag", {QStringLiteral("cmdUpdate")}},
        {"DFlag", {QStringLiteral("cmdDelete")}},
        {"PFlag", {QStringLiteral("cmdPrint")}},
    };
    return table;
}

void hideButton(QWidget *form, const QString &name)
{
    if (QWidget *w = form->findChild<QWidget *>(name))
        w->setVisible(false);
}

} // namespace

bool SetRight(const QString &progId, QString &msg, QWidget *mainForm)
{
    bool result = false;
    msg.clear();
    try {
        gMenuCnStr = GetSetting(kRegSys, kRegKQ, kRegMenuCn);

        if (ChkDevIDE()) {
            gGrpID = QStringLiteral("KQBOX");
            gUserID = QStringLiteral("KQBOX");
            gMenuCnStr = IniSetting(kIniDevMenuCnStr, kDefaultDevMenuCnStr);
            return true;
        }

        gGrpID = GetSetting(kRegSys, kRegKQ, kRegGrpID);
        gUserID = GetSetting(kRegSys, kRegKQ, kRegUserID);
        // The hand-off is good for one start: a second start without the
        // menu program must not inherit this user.
        SaveSetting(kRegSys, kRegKQ, kRegMenuCn, QString());
        SaveSetting(kRegSys, kRegKQ, kRegGrpID, QString());
        SaveSetting(kRegSys, kRegKQ, kRegUserID, QString());

        // Started without the menu program: nothing to look up, and seconds of
        // connection retries would only end in a misleading menu failure.
        if (gUserID.isEmpty() && gMenuCnStr.isEmpty()) {
            msg = LocalMsg(QStringLiteral("ErrorNoUserRec"));
            return false;
        }

        ConnectionPtr menuCn;
        QString why;
        if (!ConnectADO(gMenuCnStr, menuCn, -1, &why)) {
            // The string may carry the menu database's password; the box
            // shows where we tried to connect and why it failed, not the secret.
            msg = KQMSG(QStringLiteral("Connect_KQMENU_Fail")) + QStringLiteral("\r\n") + MaskPassword(gMenuCnStr)
                  + QStringLiteral("\r\n[原因]") + why;
            MsgBox(msg, MsgButtons::OK, MsgStyle::Critical);
            return false;
        }

        RecordsetPtr rs = menuCn->OpenRecordset(QStringLiteral("Select * from KQ_User ")
                                                + QStringLiteral(" Where UserID = ") + QuotText(gUserID));
        if (rs->EOF_()) {
            msg = LocalMsg(QStringLiteral("ErrorNoUserRec"));
            return false;
        }
        // A frozen user may not work, here no more than at the till.
        if (!rs->Text(QStringLiteral("FreezeDate")).trimmed().isEmpty()) {
            msg = LocalMsg(QStringLiteral("ErrorNoUserRec"));
            return false;
        }
        // The hand-off lies in a store the clerk can write: the group it
        // names gets the rights only when it is the user's own. Compared as
        // the right lookup below reads it (blanks around dropped, as QuotText
        // drops them; the case kept, as the databases tell "ADMIN" from
        // "admin"). A user row without a group leaves the hand-off's.
        const QString userGroup = rs->Text(QStringLiteral("GrpID")).trimmed();
        if (!userGroup.isEmpty() && userGroup != gGrpID.trimmed()) {
            // On one line, whatever the hand-off's texts hold.
            WriteLog(QStringLiteral("權限不符: 使用者 \"%1\" 屬於群組 \"%2\", 交接的群組是 \"%3\"")
                         .arg(gUserID.simplified(), userGroup.simplified(), gGrpID.simplified()));
            msg = LocalMsg(QStringLiteral("ErrorNoRightRec"));
            return false;
        }

        rs = menuCn->OpenRecordset(QStringLiteral("Select * from KQ_Right ") + QStringLiteral(" Where GrpID = ")
                                   + QuotText(gGrpID) + QStringLiteral(" And APID = ") + QuotText(gAPID)
                                   + QStringLiteral(" And ProgID = ") + QuotText(progId).toUpper());
        if (rs->EOF_()) {
            msg = LocalMsg(QStringLiteral("ErrorNoRightRec"));
            return false;
        }
        if (rs->Text(QStringLiteral("RFlag")) == QLatin1String("N")) {
            msg = LocalMsg(QStringLiteral("ErrorNoRunRight"));
            return false;
        }

        if (mainForm) {
            for (const FlagButtons &fb : flagButtons()) {
                if (rs->Text(QString::fromLatin1(fb.flag)) == QLatin1String("Y"))
                    continue;
                for (const QString &name : fb.buttons)
                    hideButton(mainForm, name);
            }
        }
        result = true;
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("SetRight"));
        result = false;
    }
    return result;
}

} // namespace ravelo
