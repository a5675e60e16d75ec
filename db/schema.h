// The database schema scripts (sql/*.sql, built into the program) and the
// routine that brings a database up to them.
#pragma once

#include <QString>
#include <QStringList>

namespace ravelo {

class Connection;

// Resource path of the script for a database type ("SQLITE", "PG_SQL",
// "MS_SQL", "ORACLE"); empty when there is none.
QString SchemaResource(const QString &dbType);
// The script's text. Throws RvError when the type has none.
QString SchemaScript(const QString &dbType);
// Statements of a script. Scripts for SQL Server and Oracle end their batches
// with a line holding only "GO" or "/"; the others end statements with ";"
// outside quotes, dollar quotes and comments.
QStringList SplitSqlScript(const QString &script, const QString &dbType);
// Creates whatever tables, indexes and server routines are missing on cn.
// Never drops or rewrites data, so it may run on a database in use. Throws
// RvError on failure (nothing is half-applied on SQLite and PostgreSQL).
void ApplySchema(Connection &cn);

} // namespace ravelo
