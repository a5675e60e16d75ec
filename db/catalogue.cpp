/*
 * Looks up message texts by ID in a local catalogue database and fills in up to three
 * placeholders. InitMsgDB must run first. It opens the file, prepares one parameterised Select on
 * table Msg, and publishes the connection, the command and an empty recordset through gMsgCn,
 * gMsgCmd and gMsgRs. LocalMsg and KQMSG both go through lookup, which reuses that one command on
 * every call. The two differ only in the tag written to the error log.
 */
#include "db/catalogue.h"

#include "app/errors.h"
#include "app/globals.h"
#include "app/logs.h"
#include "app/msgbox.h"
#include "app/settings.h"
#include "app/util.h"
#include "db/Command.h"
#include "db/Recordset.h"

#include <QDir>

namespace ravelo {

namespace {

QString lookup(const QString &tag, const QString &msgId, const MsgArg &v1, const MsgArg &v2, const MsgArg &v3)
{
    QString result;
    try {
        if (!gMsgCmd)
            raiseErr(91, QStringLiteral("Object variable or With block variable not set"));
        gMsgCmd->SetParameter(0, msgId);
        gMsgRs = gMsgCmd->Execute();
        // An ID with no row comes back as the ID itself, so a missing message shows its key rather
        // than nothing.
        if (gMsgRs->EOF_())
            return msgId;
        QString text = gMsgRs->Text(QStringLiteral("MsgText"));
        // Each value counts only after the one before it was given.
        if (v1) {
            text.replace(QStringLiteral("%%1"), *v1);
            if (v2) {
                text.replace(QStringLiteral("%%2"), *v2);
                if (v3)
                    text.replace(QStringLiteral("%%3"), *v3);
            }
        }
        result = text;
    } catch (const std::exception &) {
        // A failure is logged under the caller's tag and yields an empty text.
        WriteErrLog(tag);
        return QString();
    }
    return result;
}

} // namespace

bool InitMsgDB()
{
    bool result = false;
    // A catalogue that did not open must not leave an earlier one answering.
    gMsgRs.reset();
    gMsgCmd.reset();
    gMsgCn.reset();
    try {
        QString name = ReadIni(gIniFile, QStringLiteral("PARAM"), QStringLiteral("KQMSG"));
        // The file name comes from PARAM/KQMSG, defaults to KQMSG.MDB, and is taken relative to
        // the program directory.
        if (name.isEmpty())
            name = QStringLiteral("KQMSG.MDB");
        const QString path = QDir::cleanPath(ProgramDir() + QLatin1Char('/') + name);
        if (!ChkFileExist(path)) {
            gMsg = QStringLiteral("Error Open MSGDB") + QLatin1Char(':') + path;
            MsgBox(gMsg, MsgButtons::OK, MsgStyle::Information);
            return false;
        }

        auto cn = std::make_shared<Connection>();
        cn->Open(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;data source=") + path + QLatin1Char(';'));

        auto cmd = std::make_shared<Command>();
        cmd->ActiveConnection = cn;
        cmd->CommandText = QStringLiteral("Select * From Msg Where MsgID = ?");
        cmd->CommandTimeout = 5;
        cmd->AppendTextParameter(QStringLiteral("MsgID"), 30);
        // Running it once prepares it, so a file without the Msg table is
        // reported here rather than as an empty text on every lookup.
        cmd->SetParameter(0, QString());
        cmd->Execute();

        // The globals are published only after the test run succeeds. On any failure they stay
        // empty, as reset above.
        gMsgCn = cn;
        gMsgCmd = cmd;
        gMsgRs = std::make_shared<Recordset>();
        result = true;
    } catch (const std::exception &) {
        gMsgCmd.reset();
        gMsgCn.reset();
        ShowErrLog(QStringLiteral("InitMsgDB"));
        return false;
    }
    return result;
}

QString LocalMsg(const QString &msgId, const MsgArg &v1, const MsgArg &v2, const MsgArg &v3)
{
    return lookup(QStringLiteral("LocalMsg"), msgId, v1, v2, v3);
}

QString KQMSG(const QString &msgId, const MsgArg &v1, const MsgArg &v2, const MsgArg &v3)
{
    return lookup(QStringLiteral("KQMSG"), msgId, v1, v2, v3);
}

} // namespace ravelo
