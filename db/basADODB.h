// The main connection, database types and the password scrambler.
#pragma once

#include "app/globals.h"

#include <QString>
#include <QVariant>

namespace ravelo {

bool InitGCNT(const QString &systemId = QString(), const QVariant &commandTimeout = QVariant());
// Opens cn on connectionString with up to 4 attempts (9-second connect time-out,
// "Retry count = n" in the activity log between attempts). commandTimeout < 0: none given.
// failure, when given, receives the last attempt's cause in one line.
bool ConnectADO(const QString &connectionString, ConnectionPtr &cn, int commandTimeout = -1,
                QString *failure = nullptr);
// Sets gDBType, gNowFunc, gLikeChar, gDateQuote, gIdentitySQL from the
// connection's provider (nullptr: gCn), or from an explicit detection key.
void SetDBType(const ConnectionPtr &cn = nullptr, const QString &typeKey = QString());
// The detection key of a connection: "POSTGRE" when its provider or ODBC
// driver names PostgreSQL (CnNamesPostgreSQL), else the first 7 characters of its
// provider name in upper case ("SQLOLED", "MSDAORA", "SQLITE", ...).
QString DBTypeKey(const Connection &cn);
// The database type of a detection key ("MS_SQL", "PG_SQL", "SQLITE", ...;
// "SQL_DB" for any key not in the table).
QString DBTypeOfKey(const QString &key);
QString Encrypt(const QString &text, const QString &key);
// The key the database password is scrambled with (setting PwdKey).
QString PasswordKey();
bool ChkDevIDE();
bool IsNetworkAlive();

// The connection string with the stored password added the way InitGCNT
// adds it: unchanged when it names a password already, Jet's own key for
// Access files, ";Password=" otherwise.
QString AddPassword(const QString &connectionString, const QString &password);

// The connection string with the value of every password key shown as ***,
// for messages and logs.
QString MaskPassword(const QString &connectionString);

} // namespace ravelo
