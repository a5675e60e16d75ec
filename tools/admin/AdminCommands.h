// Commands of ravelo-admin that live in files of their own, and the pieces of
// the command table in Admin.cpp they share.
#pragma once

#include "app/globals.h"
#include "tools/admin/Admin.h"
#include "tools/admin/AdminArgs.h"

#include <QDate>
#include <QTextStream>

namespace ravelo::admin {

// --connection C, --password-stdin and --apid as every database command has them.
const OptionDef &ConnectionOption();
const OptionDef &PasswordStdinOption();
const OptionDef &ApidOption();
// The connection string a command works on: --connection (with the password
// from standard input when asked), or the stored connection of the system.
// Throws UsageError.
QString CommandConnection(const ParsedArgs &args, AdminIo &io, const QString &command);
// Opens it with one attempt, so that an unreachable database is reported at once.
ConnectionPtr OpenCommandDatabase(const QString &cnStr);
// For the commands that set a database up: creates its SQLite file when
// missing, and says so. Opening alone never creates one.
void CreateCommandDatabase(const QString &cnStr, AdminIo &io);

// scale-data (ScaleData.cpp)
CommandDef ScaleDataDef();
int RunScaleData(const ParsedArgs &args, AdminIo &io);

// overview (Overview.cpp)
CommandDef OverviewDef();
int RunOverview(const ParsedArgs &args, AdminIo &io);
// The report commands' pieces (Overview.cpp): columns that line up in a
// terminal (Chinese characters take two cells; the first leftColumns
// columns flush left, the others right), a CSV field, a date option
// (YYYY-MM-DD, YYYY/MM/DD or YYYYMMDD) and --format (text, csv or json).
// The options throw UsageError.
int CellWidth(const QString &text);
void WriteTextTable(const QList<QStringList> &lines, int leftColumns, QTextStream &out);
QString CsvField(const QString &field);
QDate DateOption(const ParsedArgs &args, const QString &name, const QString &command);
QString FormatOption(const ParsedArgs &args, const QString &command);
// settlement and audit between stores (Settlement.cpp)
CommandDef SettlementDef();
int RunSettlement(const ParsedArgs &args, AdminIo &io);
CommandDef AuditDef();
int RunAudit(const ParsedArgs &args, AdminIo &io);
// till: the tills of the ticket service (Tills.cpp)
CommandDef TillDef();
int RunTill(const ParsedArgs &args, AdminIo &io);
// The stored form of a till's token: its SHA-256 in lower-case hexadecimal.
QString TillTokenHash(const QString &token);
// roles: PostgreSQL roles and logins that hold the rights (Roles.cpp)
CommandDef RolesDef();
int RunRoles(const ParsedArgs &args, AdminIo &io);

} // namespace ravelo::admin
