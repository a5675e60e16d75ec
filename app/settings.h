// KQPARAM.INI, the per-user settings store, and the installation's folders.
#pragma once

#include <QString>

namespace ravelo {

// The folder of the running executable, unless a tool or test chose another.
QString ProgramDir();
void setProgramDir(const QString &dir);
// The executable's name without folder and extension ("Ravelo").
QString ExeName();
void setExeName(const QString &name);

// Section and key compare without regard to case; blanks around the value
// are dropped; at most 255 characters count; anything missing reads "".
QString ReadIni(const QString &path, const QString &section, const QString &key);

void InitGlobal(const QString &fileName = QStringLiteral("KQPARAM.INI"), const QString &folder = QString());

QString GetWSName();
QString GetWinUserName();

// Delete the log when it is longer than limitK * 1024 bytes.
void TrimLogFile(int limitK = 100);
void TrimErrFile(int limitK = 100);

// Settings that replace values the program used to carry in its code. Their
// defaults live here and nowhere else.
inline const QString kIniEncryptKey = QStringLiteral("PwdKey");
inline const QString kDefaultEncryptKey = QStringLiteral("KQ2000");
inline const QString kIniDevMenuCnStr = QStringLiteral("DevMenuCnt");
inline const QString kDefaultDevMenuCnStr
    = QStringLiteral("PROVIDER=SQLOLEDB;DATA SOURCE=(local);INITIAL CATALOG=VU35ZEVE;USER ID=SA;Password=;");
// KQPARAM.INI value of key, or its default when missing or empty.
QString IniSetting(const QString &key, const QString &defaultValue);
// A number of seconds from KQPARAM.INI: the default when the key is missing,
// empty or not a whole number from 0 up (0 = no limit).
int IniSeconds(const QString &key, int defaultValue);
// How long a database connection may take to open, and how long a statement
// waits for another session's lock (PostgreSQL), in seconds.
inline const QString kIniConnectTimeout = QStringLiteral("ConnectTimeout");
constexpr int kDefaultConnectTimeout = 9;
inline const QString kIniLockTimeout = QStringLiteral("LockTimeout");
constexpr int kDefaultLockTimeout = 5;
// The longest a point-of-sale operation's statement may run, in seconds.
inline const QString kIniPosTimeout = QStringLiteral("PosTimeout");
constexpr int kDefaultPosTimeout = 10;
// The audit between stores: a redemption's bill may stay empty this many
// days; a till redeeming more than this many tickets within this many
// minutes is a burst.
inline const QString kIniAuditBillDays = QStringLiteral("AuditBillDays");
constexpr int kDefaultAuditBillDays = 3;
inline const QString kIniAuditBurstCount = QStringLiteral("AuditBurstCount");
constexpr int kDefaultAuditBurstCount = 30;
inline const QString kIniAuditBurstMinutes = QStringLiteral("AuditBurstMinutes");
constexpr int kDefaultAuditBurstMinutes = 10;

// Addresses in the per-user settings store that the program reads and the
// menu program and the installation tools write: they must agree.
inline const QString kRegSys = QStringLiteral("SYS");          // application
inline const QString kRegKQ = QStringLiteral("KQ");            // its section
inline const QString kRegAPID = QStringLiteral("APID");        // system id
inline const QString kRegMenuCn = QStringLiteral("KQMENUCNTSTR"); // hand-off: menu database
inline const QString kRegGrpID = QStringLiteral("GrpID");      // hand-off: right group
inline const QString kRegUserID = QStringLiteral("UserID");    // hand-off: user
inline const QString kRegKQBox = QStringLiteral("KQ_BOX");     // application of the connections
inline const QString kRegCnStr = QStringLiteral("ADOCntStr");  // section: connection string per system id
inline const QString kRegDBPwd = QStringLiteral("DBPWD");      // section: scrambled password per system id

// Per-user settings store, addressed as application / section / key. One INI
// file per application under $XDG_CONFIG_HOME/Ravelo, readable by its owner
// only (0600, in a folder no one else may write to). A write replaces the
// file whole or not at all; a failed write throws RvError.
QString GetSetting(const QString &app, const QString &section, const QString &key,
                   const QString &defaultValue = QString());
void SaveSetting(const QString &app, const QString &section, const QString &key, const QString &value);

} // namespace ravelo
