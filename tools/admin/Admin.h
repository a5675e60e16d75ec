// ravelo-admin, the administrator's tool: installation, schema, connection
// settings, users and rights, the menu hand-off, the message catalogue and
// the demo installation. Everything here runs without a window.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QTextStream;

namespace ravelo::admin {

// Where a command reads secrets and writes its output. readSecret returns one
// line of standard input (without echo on a terminal), nullopt at its end.
struct AdminIo
{
    QTextStream &out;
    QTextStream &err;
    std::function<std::optional<QString>(const QString &prompt)> readSecret;
};

// Runs one command line (arguments after the program name). Returns the exit
// code: 0 done, 1 failed, 2 bad arguments. Never throws.
int runAdmin(const QStringList &args, AdminIo &io);

// The system id the demo installation registers its connection under, and
// the program id its rights are granted for.
inline const QString kDemoApid = QStringLiteral("RAVELO");
inline const QString kDemoUser = QStringLiteral("DEMO");
inline const QString kDemoGroup = QStringLiteral("ADMIN");

// ---- building blocks, used by the commands and the tests ----------------

using MsgTexts = QList<QPair<QString, QString>>;
// Catalogue texts from a tab-separated file (MsgID, tab, MsgText; "#" starts
// a comment line). The built-in texts when path is empty. Throws RvError.
MsgTexts ReadCatalogueTexts(const QString &path = QString());
// Creates the catalogue file (table Msg) when missing and writes the texts,
// replacing rows of the same ids and keeping others. Returns the rows written.
int BuildCatalogue(const QString &path, const MsgTexts &texts);

// The per-user settings the program reads at start-up.
void StoreConnection(const QString &apid, const QString &cnStr, const QString &password);
// The stored connection string of a system with its stored password added
// the way the program adds it. Empty when none is stored.
QString StoredConnection(const QString &apid);
void WriteHandoff(const QString &user, const QString &group, const QString &menuCnStr);

// The SQLite connection string of a file.
QString SqliteConnection(const QString &path);

struct DemoCounts
{
    int batches = 0;
    int issues = 0;
    int tickets = 0;
    int voids = 0;
    bool mainCreated = false; // false: the main database already held batches
};
// Builds the demo installation in folder (the installation root holding
// bin/, DAT/ and LOG/); never overwrites what is there. Throws RvError.
DemoCounts CreateDemo(const QString &folder, QTextStream &out);

} // namespace ravelo::admin
