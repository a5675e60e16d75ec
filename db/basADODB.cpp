/*
 * Opens the program's main database connection and keeps the global per-database SQL fragments in
 * step with it. InitGCNT reads the stored connection string and scrambled password, unscrambles
 * the password with Encrypt, adds it with AddPassword and connects through ConnectADO's retry
 * loop. It then calls SetDBType, which copies one row of kDbTypes into gDBType, gNowFunc,
 * gLikeChar, gDateQuote and gIdentitySQL. Each connection string that reaches a message box or the
 * error log here goes through MaskPassword first. Failures inside SetDBType, InitGCNT and Encrypt
 * are caught and passed to ShowErrLog.
 */
#include "db/basADODB.h"

#include "app/errors.h"
#include "app/logs.h"
#include "app/msgbox.h"
#include "app/settings.h"
#include "app/util.h"
#include "db/Connection.h"
#include "db/cnstring.h"

#include <QNetworkInterface>

namespace ravelo {

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kCause = QStringLiteral("[原因]");

// Everything that differs between the database products, in one place.
struct DbTypeRow
{
    const char *key;
    const char *type;
    const char *nowFunc;
    const char *likeChar;
    const char *dateQuote;
    const char *identitySql;
};

// Rows are matched on key exactly and case-sensitively. A key is the upper-cased first seven
// characters of the provider, so SQLite gives the six-character SQLITE.
const DbTypeRow kDbTypes[] = {
    {"SQLOLED", "MS_SQL", "getDate()", "%", "'", " SELECT @@IDENTITY AS 'NewRNo' "},
    {"MSDAORA", "ORACLE", "SYSDATE", "%", "TO_DATE", " SELECT @@IDENTITY AS 'NewRNo' "},
    {"MSDASQL", "PG_SQL", "now()", "%", "'", " SELECT lastval() AS NewRNo "},
    {"MICROSO", "ACCESS", "now()", "%", "#", " SELECT @@IDENTITY AS 'NewRNo' "},
    {"POSTGRE", "PG_SQL", "now()", "%", "'", " SELECT lastval() AS NewRNo "},
    {"SQLITE", "SQLITE", "strftime('%Y/%m/%d %H:%M:%S','now','localtime')", "%", "'",
     " SELECT last_insert_rowid() AS NewRNo "},
};
const DbTypeRow kOtherDb = {"", "SQL_DB", "getDate()", "%", "'", " SELECT @@IDENTITY AS 'NewRNo' "};

const DbTypeRow &rowOfKey(const QString &key)
{
    for (const DbTypeRow &r : kDbTypes)
        if (key == QLatin1String(r.key))
            return r;
    return kOtherDb;
}

// Leading number of a text or number, 0 when there is none.
int leadingNumber(const QVariant &v)
{
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (ok)
        return int(d);
    const QString t = v.toString().trimmed();
    int end = 0;
    // Otherwise one leading sign and the digits after it are kept: "42abc" gives 42, "-5x" gives
    // -5, and "abc" leaves an empty prefix and so 0.
    while (end < t.size() && (t.at(end).isDigit() || (end == 0 && (t.at(0) == QLatin1Char('-') || t.at(0) == QLatin1Char('+')))))
        ++end;
    return t.left(end).toInt();
}

// The password as a connection-string value: quoted when it would otherwise
// end the value early or add keys of its own.
QString cnStrValue(const QString &value)
{
    // A plain value is kept as it is. One with ';' or '"', a leading quote or brace, or outer
    // spaces is wrapped in double quotes with inner ones doubled, so a;b"c becomes "a;b""c".
    if (!value.contains(QLatin1Char(';')) && !value.contains(QLatin1Char('"')) && !value.startsWith(QLatin1Char('\''))
        && !value.startsWith(QLatin1Char('{')) && value.trimmed() == value)
        return value;
    return QLatin1Char('"') + QString(value).replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"');
}

} // namespace

QString DBTypeKey(const Connection &cn)
{
    if (CnNamesPostgreSQL(cn.ConnectionString))
        return QStringLiteral("POSTGRE");
    // For example, SQLOLEDB gives SQLOLED. The PostgreSQL test runs first, so an MSDASQL string
    // whose driver names PostgreSQL reads POSTGRE.
    return cn.Provider().left(7).toUpper();
}

QString DBTypeOfKey(const QString &key)
{
    return QLatin1String(rowOfKey(key).type);
}

void SetDBType(const ConnectionPtr &cn, const QString &typeKey)
{
    try {
        QString key = typeKey;
        if (key.isEmpty()) {
            // With no explicit key the type comes from cn, or from gCn when cn is null. With
            // neither, error 91 is thrown before any global is assigned, so they keep their
            // earlier values.
            const ConnectionPtr c = cn ? cn : gCn;
            if (!c)
                throw RvError(91, QStringLiteral("Object variable or With block variable not set"));
            key = DBTypeKey(*c);
        }
        const DbTypeRow &r = rowOfKey(key);
        gDBType = QLatin1String(r.type);
        gNowFunc = QLatin1String(r.nowFunc);
        gLikeChar = QLatin1String(r.likeChar);
        gDateQuote = QLatin1String(r.dateQuote);
        gIdentitySQL = QLatin1String(r.identitySql);
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("basADODB_SetDBType"));
    }
}

QString AddPassword(const QString &connectionString, const QString &password)
{
    // The check ignores case and also matches Jet's "Database Password=", so a string carrying
    // either form comes back unchanged.
    if (connectionString.contains(QLatin1String("Password="), Qt::CaseInsensitive))
        return connectionString;
    if (connectionString.indexOf(QLatin1String(".Jet."), 0, Qt::CaseInsensitive) >= 1)
        return connectionString + QStringLiteral(";Jet OLEDB:Database Password=") + cnStrValue(password)
               + QLatin1Char(';');
    return connectionString + QStringLiteral(";Password=") + cnStrValue(password) + QLatin1Char(';');
}

QString MaskPassword(const QString &connectionString)
{
    QString out = connectionString;
    const QList<CnItem> items = ParseConnectionString(connectionString);
    // Replace from the end so earlier positions stay valid.
    for (int k = items.size() - 1; k >= 0; --k) {
        const CnItem &it = items.at(k);
        const QString key = it.key.toLower();
        QString replacement;
        // Only these three keys are masked. An Extended Properties value is parsed as a connection
        // string of its own and masked recursively, and it is left as written when nothing inside
        // it changed.
        if (key == QLatin1String("password") || key == QLatin1String("pwd")
            || key == QLatin1String("jet oledb:database password"))
            replacement = QStringLiteral("***");
        else if (key == QLatin1String("extended properties") && it.valueLength > 0) {
            const QString inner = MaskPassword(it.value);
            if (inner == it.value)
                continue;
            // The masked inner text replaces the whole original value, quotes included, wrapped in
            // double quotes: Extended Properties='PWD=x' becomes Extended Properties="PWD=***".
            replacement = QLatin1Char('"') + inner + QLatin1Char('"');
        } else {
            continue;
        }
        out.replace(it.valueStart, it.valueLength, replacement);
    }
    return out;
}

bool ConnectADO(const QString &connectionString, ConnectionPtr &cn, int commandTimeout, QString *failure)
{
    bool result = false;
    int retry = 0;
    // Each attempt builds a new Connection with the same settings instead of reopening the failed
    // one, and a negative commandTimeout becomes 0.
    auto fresh = [&] {
        cn = std::make_shared<Connection>();
        cn->ConnectionString = connectionString;
        cn->ConnectionTimeout = IniSeconds(kIniConnectTimeout, kDefaultConnectTimeout);
        cn->CommandTimeout = commandTimeout < 0 ? 0 : commandTimeout;
    };
    fresh();
    for (;;) {
        try {
            cn->Open();
            result = true;
            return result;
        } catch (const std::exception &) {
            // retry counts failures. The first three failures each lead to a one-second pause and
            // a fresh try, and the fourth ends the loop, so there are at most four Opens. On
            // failure cn is left holding the last unopened Connection.
            if (retry < 3) {
                ++retry;
                WriteLog(QStringLiteral("Retry count = %1").arg(retry));
                PauseSeconds(1);
                fresh();
                continue;
            }
            // The connection string goes to the log without its password.
            WriteErrLog(QStringLiteral("ConnectADO:") + MaskPassword(connectionString));
            if (failure)
                *failure = DbFailureLine(Err.Description);
            return result;
        }
    }
}

bool InitGCNT(const QString &systemId, const QVariant &commandTimeout)
{
    bool result = false;
    try {
        // In development mode the connection string comes from the ini file's PARAM/GCNT as
        // written, with no password added and a command time-out of 0.
        if (ChkDevIDE()) {
            gGCNT = ReadIni(gIniFile, QStringLiteral("PARAM"), QStringLiteral("GCNT"));
            QString why;
            if (!ConnectADO(gGCNT, gCn, -1, &why)) {
                MsgBox(QStringLiteral("連線失敗!") + kCrLf + MaskPassword(gGCNT) + kCrLf + kCause + why, MsgButtons::OK,
                       MsgStyle::Plain);
                EndProcess();
            }
            SetDBType(gCn);
            gAPID = QStringLiteral("RW");
            result = true;
            return result;
        }

        const QString sysId = systemId.isEmpty()
                                  ? GetSetting(kRegSys, kRegKQ, kRegAPID)
                                  : systemId;
        gAPID = sysId;
        gGCNT = GetSetting(kRegKQBox, kRegCnStr, sysId);
        // Encrypt XORs each character with the key's characters in turn, so applying it to the
        // stored scrambled text with the same key gives back the plain password.
        gDBPwd = Encrypt(GetSetting(kRegKQBox, kRegDBPwd, sysId), PasswordKey());

        if (gGCNT.isEmpty()) {
            gMsg = QStringLiteral("未設定連線字串!") + kCrLf + QStringLiteral("請系統管理人員檢查主選單系統設定");
            MsgBox(gMsg, MsgButtons::OK, MsgStyle::Critical);
            EndProcess();
        }

        gGCNT = AddPassword(gGCNT, gDBPwd);

        int timeout = 0;
        // A missing or null time-out leaves 0. Otherwise its leading number is used, so "30s"
        // gives 30.
        if (commandTimeout.isValid() && !commandTimeout.isNull())
            timeout = leadingNumber(commandTimeout);

        QString why;
        if (ConnectADO(gGCNT, gCn, timeout, &why)) {
            SetDBType(gCn);
            result = true;
            return result;
        }

        // The connection string is shown to whoever sits at the screen: never
        // with its password. The cause tells the administrator what to mend.
        if (IsNetworkAlive()) {
            gMsg = QStringLiteral("連線失敗!") + kCrLf + MaskPassword(gGCNT) + kCrLf + kCause + why;
            MsgBox(gMsg, MsgButtons::OK, MsgStyle::Critical);
        } else {
            // When no interface other than loopback is up and running, the message points at the
            // network instead of showing the connection string, and it goes through SHOWMSG.
            gMsg = QStringLiteral("連線失敗!") + kCrLf + kCause + QStringLiteral("網路已斷線, 請檢查集線器/路由器!!");
            SHOWMSG(gMsg, QString(), QStringLiteral("N"), nullptr, QStringLiteral("確定"), QStringLiteral("取消"));
        }
        EndProcess();
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("basADODB_InitGCNT"));
    }
    return result;
}

QString Encrypt(const QString &text, const QString &key)
{
    QString result;
    try {
        // An empty key would make the modulo below divide by zero, so it is rejected first, and
        // the caught error leaves the result empty.
        if (key.isEmpty())
            throw RvError(kErrInvalidUse, QStringLiteral("Invalid procedure call or argument (empty key)"));
        QString out = text;
        int p = 0;
        for (int i = 0; i < out.size(); ++i) {
            // p cycles through the key: with a three-character key, text characters 0, 1, 2 and 3
            // use key characters 0, 1, 2 and 0.
            out[i] = QChar(char16_t(out.at(i).unicode() ^ key.at(p).unicode()));
            p = (p + 1) % key.size();
        }
        result = out;
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("Encrypt"));
    }
    return result;
}

QString PasswordKey()
{
    return IniSetting(kIniEncryptKey, kDefaultEncryptKey);
}

bool ChkDevIDE()
{
    return qEnvironmentVariable("RAVELO_DEVMODE") == QLatin1String("1");
}

bool IsNetworkAlive()
{
    const QList<QNetworkInterface> all = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &ni : all) {
        const auto f = ni.flags();
        if (f.testFlag(QNetworkInterface::IsUp) && f.testFlag(QNetworkInterface::IsRunning)
            && !f.testFlag(QNetworkInterface::IsLoopBack))
            return true;
    }
    return false;
}

} // namespace ravelo
