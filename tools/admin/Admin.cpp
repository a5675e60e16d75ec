/*
 * Implements the ravelo-admin command-line tool. runAdmin takes the command name from the first
 * argument, looks it up in the static table from commands(), has parseArgs check the rest against
 * that command's definition, and calls the command's handler with the parsed options and the
 * AdminIo streams. Handlers that need a database get a connection string from connectionFor and
 * open it with openDatabase; the same helpers are handed to commands defined elsewhere through
 * small wrappers. The settings helpers store a system's connection and the hand-off that the main
 * program reads at start. Usage mistakes end with code 2, other failures are logged and end with
 * code 1.
 */
#include "tools/admin/Admin.h"

#include "app/errors.h"
#include "app/globals.h"
#include "app/logs.h"
#include "app/settings.h"
#include "db/Connection.h"
#include "db/Recordset.h"
#include "db/basADODB.h"
#include "db/catalogue.h"
#include "db/cnstring.h"
#include "db/literals.h"
#include "db/schema.h"
#include "tickets/bmDawnfield.h"
#include "tools/admin/AdminArgs.h"
#include "tools/admin/AdminCommands.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QTemporaryFile>
#include <QTextStream>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace ravelo::admin {

namespace {

// A message table is a few dozen kilobytes.
constexpr qint64 kMaxCatalogueFileSize = 1024 * 1024;

// ---- command table --------------------------------------------------------

using Handler = int (*)(const ParsedArgs &, AdminIo &);
// Pairs a command's definition (name, summary, positional argument, options and example) with the
// handler runAdmin calls once the arguments have been parsed against that definition.
struct Command
{
    CommandDef def;
    Handler run;
};

// Option definitions used by several commands; the wrappers ConnectionOption, PasswordStdinOption
// and ApidOption hand the same objects to commands in other files, so every command spells and
// explains them alike.
const OptionDef kOptConnection{ QStringLiteral("connection"), QStringLiteral("C"),
                                 QStringLiteral("connection string (without --connection: the stored one)") };
const OptionDef kOptPasswordStdin{ QStringLiteral("password-stdin"), QString(),
                                    QStringLiteral("read the database password from standard input") };
const OptionDef kOptApid{ QStringLiteral("apid"), QStringLiteral("ID"),
                           QStringLiteral("system id (default: the stored one)") };

// Builds a QSettings only to learn the path of the per-user INI file of app; set-connection prints
// it so the administrator knows where the connection went.
QString settingsFile(const QString &app)
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Ravelo"), app).fileName();
}

// Turns CRLF and LF line ends into blanks and then collapses the blanks: "a\r\n  b" becomes "a b".
QString oneLine(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text.simplified();
}

// A missing readSecret callback and a callback returning no value both give an empty string, which
// the callers then use as an empty password or card.
QString readSecretLine(AdminIo &io, const QString &prompt)
{
    const std::optional<QString> line = io.readSecret ? io.readSecret(prompt) : std::nullopt;
    return line.value_or(QString());
}

// Keys are compared without regard to case: "Password", "PWD" and any key ending in "Database
// Password" count. "Host=db1;pwd=x" holds one, "Host=db1;User ID=x" does not.
bool holdsPassword(const QString &cnStr)
{
    const QList<CnItem> items = ParseConnectionString(cnStr);
    for (const CnItem &item : items) {
        if (item.key.compare(QLatin1String("Password"), Qt::CaseInsensitive) == 0
            || item.key.compare(QLatin1String("PWD"), Qt::CaseInsensitive) == 0
            || item.key.endsWith(QLatin1String("Database Password"), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// A given --apid wins even when it is empty; only without the option is the stored system id read
// from the settings.
QString storedApid(const ParsedArgs &args)
{
    const QString apid = args.has(QStringLiteral("apid")) ? args.value(QStringLiteral("apid"))
                                                          : GetSetting(kRegSys, kRegKQ, kRegAPID);
    return apid;
}

// The id becomes a settings key in StoreConnection, so it must be non-blank, carry no blanks
// around it and hold neither slash. " RAVELO" is refused because it differs from its trimmed form.
void checkApid(const QString &apid)
{
    if (apid.trimmed().isEmpty() || apid.contains(QLatin1Char('/')) || apid.contains(QLatin1Char('\\'))
        || apid != apid.trimmed())
        throw UsageError(QStringLiteral("the system id \"%1\" is not usable (no blanks around it, no / or \\)").arg(apid));
}

// The connection string a command works on: --connection (with the password
// from standard input when asked), or the stored connection of the system.
QString connectionFor(const ParsedArgs &args, AdminIo &io, const QString &command)
{
    if (args.has(QStringLiteral("connection"))) {
        QString cn = args.value(QStringLiteral("connection"));
        if (cn.trimmed().isEmpty())
            throw UsageError(command + QStringLiteral(": the connection string is empty"));
        // The password read from the input is added to the string; a string that already holds one
        // is refused so the result never carries two.
        if (args.has(QStringLiteral("password-stdin"))) {
            if (holdsPassword(cn))
                throw UsageError(command + QStringLiteral(": the connection string already holds a password"));
            cn = AddPassword(cn, readSecretLine(io, QStringLiteral("Database password: ")));
        }
        return cn;
    }
    // The stored connection already gets its password from the settings in StoredConnection, so
    // reading one from the input only makes sense with --connection.
    if (args.has(QStringLiteral("password-stdin")))
        throw UsageError(command + QStringLiteral(": --password-stdin goes with --connection"));
    const QString apid = storedApid(args);
    // Without a system id nothing is looked up, and the same usage error as for a missing stored
    // connection follows.
    const QString cn = apid.isEmpty() ? QString() : StoredConnection(apid);
    if (cn.isEmpty())
        throw UsageError(command + QStringLiteral(": give --connection, or store one first with set-connection"));
    return cn;
}

// One attempt, so that an unreachable database is reported at once.
ConnectionPtr openDatabase(const QString &cnStr)
{
    auto cn = std::make_shared<Connection>();
    // A short timeout so a command against an unreachable server fails quickly instead of waiting.
    cn->ConnectionTimeout = 9;
    try {
        cn->Open(cnStr);
    } catch (const RvError &e) {
        throw RvError(e.number(),
                      QStringLiteral("cannot open %1: %2").arg(MaskPassword(cnStr), DbFailureLine(e.description())));
    }
    // The database type is recorded right after a successful open, before any command reads or
    // writes through the connection.
    SetDBType(cn);
    return cn;
}

// The commands that set a database up may create its SQLite file; they say so.
void createIfMissing(const QString &cnStr, AdminIo &io)
{
    // CreateSQLiteDatabase answers true only when it made a new file; the message then names the
    // connection's Data Source value.
    if (CreateSQLiteDatabase(cnStr))
        io.out << "Created the database file " << CnValue(ParseConnectionString(cnStr), {"Data Source"}) << "\n";
}

// ---- init-db ----------------------------------------------------------------

// Ticket numbers that an existing database holds more than one forced
// redemption of: the index that allows one per number cannot be built over
// them, and which row is the true one is for the administrator to say.
QStringList forcedTwice(Connection &cn)
{
    QStringList numbers;
    RecordsetPtr rs;
    try {
        // Groups the '回收' rows of Ticket_Log by TKNo and keeps the numbers that occur more than
        // once, in number order.
        rs = cn.OpenRecordset(QStringLiteral("SELECT TKNo, COUNT(*) FROM Ticket_Log WHERE OPType = '回收' "
                                             "GROUP BY TKNo HAVING COUNT(*) > 1 ORDER BY TKNo"));
    } catch (const RvError &) {
        return numbers; // a new database: no Ticket_Log yet
    }
    // Each duplicate is listed as its number with its row count, "T001 (2 rows)", for the refusal
    // message of init-db.
    for (; !rs->EOF_(); rs->MoveNext())
        numbers << rs->Text(0) + QStringLiteral(" (") + rs->Text(1) + QStringLiteral(" rows)");
    return numbers;
}

// The duplicate check runs before ApplySchema, so a database it refuses is left exactly as it was;
// creating a missing SQLite file is the only change that may already have happened.
int cmdInitDb(const ParsedArgs &args, AdminIo &io)
{
    const QString cnStr = connectionFor(args, io, QStringLiteral("init-db"));
    createIfMissing(cnStr, io);
    ConnectionPtr cn = openDatabase(cnStr);
    const QStringList twice = forcedTwice(*cn);
    if (!twice.isEmpty())
        throw RvError(kErrInvalidUse,
                      QStringLiteral("init-db: Ticket_Log holds more than one forced redemption (OPType '回收') of %1; "
                                     "keep one row of each and run init-db again. Nothing was changed.")
                          .arg(twice.join(QStringLiteral(", "))));
    ApplySchema(*cn);
    io.out << "The database " << MaskPassword(cnStr) << " (" << gDBType << ") has every table of Ravelo.\n";
    return 0;
}

// ---- set-connection ---------------------------------------------------------

int cmdSetConnection(const ParsedArgs &args, AdminIo &io)
{
    // --apid and --connection are required options here. The connection string is trimmed before
    // the checks, and the password never comes from the command line: it is read from the input.
    const QString apid = args.value(QStringLiteral("apid"));
    checkApid(apid);
    const QString cnStr = args.value(QStringLiteral("connection")).trimmed();
    if (cnStr.isEmpty())
        throw UsageError(QStringLiteral("set-connection: the connection string is empty"));
    if (holdsPassword(cnStr))
        throw UsageError(QStringLiteral("set-connection: leave the password out of the connection string; it is "
                                        "read from standard input"));
    const QString password = readSecretLine(io, QStringLiteral("Database password for %1: ").arg(apid));
    // With --check the database is opened with the password first; a failed open throws, so
    // nothing is stored for a connection that does not work.
    if (args.has(QStringLiteral("check")))
        openDatabase(AddPassword(cnStr, password));
    // Besides the string and the scrambled password, StoreConnection writes the id as the system
    // the program starts with.
    StoreConnection(apid, cnStr, password);
    io.out << "Stored the connection of system " << apid << " (password scrambled) in " << settingsFile(kRegKQBox)
           << "\nRavelo now starts with system " << apid << ".\n";
    return 0;
}

// ---- init-menu --------------------------------------------------------------

int cmdInitMenu(const ParsedArgs &args, AdminIo &io)
{
    const QString user = args.value(QStringLiteral("user")).trimmed();
    const QString group = args.value(QStringLiteral("group")).trimmed();
    // Every option is checked before anything touches a database, so a usage mistake leaves both
    // the settings and the menu database untouched.
    if (user.isEmpty() || group.isEmpty())
        throw UsageError(QStringLiteral("init-menu: --user and --group may not be empty"));
    const QString apid = storedApid(args);
    if (apid.isEmpty())
        throw UsageError(QStringLiteral("init-menu: give --apid (no system id is stored)"));
    checkApid(apid);
    // The program id defaults to kProgID and is stored upper-cased, the same form the check
    // command queries.
    const QString program
        = (args.has(QStringLiteral("program")) ? args.value(QStringLiteral("program")) : kProgID).trimmed().toUpper();
    // Upper-cased before the check, so "raqp" is taken as RAQP; an empty --rights is allowed and
    // stores N for all six flags.
    const QString rights = (args.has(QStringLiteral("rights")) ? args.value(QStringLiteral("rights"))
                                                               : QStringLiteral("RADUQP"))
                               .toUpper();
    for (const QChar c : rights) {
        if (!QStringLiteral("RADUQP").contains(c))
            throw UsageError(QStringLiteral("init-menu: --rights takes the letters R A D U Q P, not \"%1\"").arg(c));
    }
    // The stored connection is the main database, not the menu database, so this command insists
    // on an explicit --connection before connectionFor is called.
    if (!args.has(QStringLiteral("connection")))
        throw UsageError(QStringLiteral("init-menu: option --connection is required (the menu database)"));
    const QString cnStr = connectionFor(args, io, QStringLiteral("init-menu"));
    QString cardCode;
    if (args.has(QStringLiteral("card-stdin"))) {
        // A leading '=' is dropped before encoding: "=12345" is stored as the EncryptHex of
        // "12345". A card that is empty after that is refused.
        QString card = readSecretLine(io, QStringLiteral("Staff card: ")).trimmed();
        if (card.startsWith(QLatin1Char('=')))
            card.remove(0, 1);
        if (card.trimmed().isEmpty())
            throw UsageError(QStringLiteral("init-menu: the staff card is empty"));
        cardCode = EncryptHex(card.trimmed());
    }

    createIfMissing(cnStr, io);
    ConnectionPtr cn = openDatabase(cnStr);
    // Each probe selects no rows (WHERE 1 = 0) and fails only when the table or column is missing;
    // either failure makes the whole schema be applied.
    bool haveTables = true;
    try {
        cn->OpenRecordset(QStringLiteral("SELECT UserID FROM KQ_User WHERE 1 = 0"));
        cn->OpenRecordset(QStringLiteral("SELECT GrpID FROM KQ_Right WHERE 1 = 0"));
    } catch (const RvError &) {
        haveTables = false;
    }
    if (!haveTables) {
        io.out << "The user and right tables are missing: creating the Ravelo tables.\n";
        ApplySchema(*cn);
    }

    // Maps a rights letter to a quoted Y or N: with rights "RAQP", 'R' gives Y and 'D' gives N.
    auto flag = [&rights](char letter) { return QuotText(rights.contains(QLatin1Char(letter)) ? "Y" : "N"); };
    // The user row and the right row are written in one transaction, committed at the end.
    TransactionGuard tx(*cn);
    RecordsetPtr rs = cn->OpenRecordset(QStringLiteral("SELECT UserID FROM KQ_User WHERE UserID = ") + QuotText(user));
    if (rs->EOF_()) {
        cn->Execute(QStringLiteral("INSERT INTO KQ_User (UserID, UserName, UserPWD, GrpID, FileDate) VALUES (")
                    + QuotText(user) + ", " + QuotText(args.value(QStringLiteral("name"))) + ", "
                    + (cardCode.isEmpty() ? QStringLiteral("NULL") : QuotText(cardCode)) + ", " + QuotText(group) + ", "
                    + gNowFunc + ")");
        io.out << "Added user " << user << " to group " << group << ".\n";
    } else {
        // An existing user always gets the new group; the name and the card are changed only when
        // given, so leaving them out keeps the stored values.
        QString set = QStringLiteral("GrpID = ") + QuotText(group);
        if (args.has(QStringLiteral("name")))
            set += QStringLiteral(", UserName = ") + QuotText(args.value(QStringLiteral("name")));
        if (!cardCode.isEmpty())
            set += QStringLiteral(", UserPWD = ") + QuotText(cardCode);
        cn->Execute(QStringLiteral("UPDATE KQ_User SET ") + set + QStringLiteral(", UpdDate = ") + gNowFunc
                    + QStringLiteral(" WHERE UserID = ") + QuotText(user));
        io.out << "Updated user " << user << " (group " << group << ").\n";
    }
    // Group, system and program together name the one right row this command inserts or rewrites.
    const QString key = QStringLiteral(" WHERE GrpID = ") + QuotText(group) + QStringLiteral(" AND APID = ")
                        + QuotText(apid) + QStringLiteral(" AND ProgID = ") + QuotText(program);
    rs = cn->OpenRecordset(QStringLiteral("SELECT GrpID FROM KQ_Right") + key);
    const QString flags = flag('R') + ", " + flag('A') + ", " + flag('D') + ", " + flag('U') + ", " + flag('Q') + ", "
                          + flag('P');
    if (rs->EOF_()) {
        cn->Execute(QStringLiteral("INSERT INTO KQ_Right (GrpID, APID, ProgID, RFlag, AFlag, DFlag, UFlag, QFlag, "
                                   "PFlag, FileDate) VALUES (")
                    + QuotText(group) + ", " + QuotText(apid) + ", " + QuotText(program) + ", " + flags + ", "
                    + gNowFunc + ")");
    } else {
        cn->Execute(QStringLiteral("UPDATE KQ_Right SET RFlag = ") + flag('R') + ", AFlag = " + flag('A')
                    + ", DFlag = " + flag('D') + ", UFlag = " + flag('U') + ", QFlag = " + flag('Q')
                    + ", PFlag = " + flag('P') + ", UpdDate = " + gNowFunc + key);
    }
    tx.commit();
    io.out << "Group " << group << " on system " << apid << ", program " << program << ": rights "
           << (rights.isEmpty() ? QStringLiteral("none") : rights) << ".\n";
    return 0;
}

// ---- handoff ----------------------------------------------------------------

int cmdHandoff(const ParsedArgs &args, AdminIo &io)
{
    // Writes the user, the group and the menu connection to the settings the main program reads at
    // its next start.
    WriteHandoff(args.value(QStringLiteral("user")), args.value(QStringLiteral("group")),
                 args.value(QStringLiteral("menu-connection")));
    io.out << "Handed over user " << args.value(QStringLiteral("user")) << " (group "
           << args.value(QStringLiteral("group")) << ") for the next start of Ravelo.\n";
    if (!args.has(QStringLiteral("launch")))
        return 0;
    const QString exe = QDir(ProgramDir()).filePath(QStringLiteral("Ravelo"));
    // Checked before starting so a missing program is reported by name; a start that still fails
    // gives its own message.
    if (!QFileInfo(exe).isExecutable())
        throw RvError(kErrFile, QStringLiteral("cannot start %1: no such program").arg(exe));
    qint64 pid = 0;
    if (!QProcess::startDetached(exe, {}, ProgramDir(), &pid))
        throw RvError(kErrFile, QStringLiteral("cannot start %1").arg(exe));
    io.out << "Started " << exe << " (process " << pid << ").\n";
    return 0;
}

// ---- init-catalogue -----------------------------------------------------------

int cmdInitCatalogue(const ParsedArgs &args, AdminIo &io)
{
    // An empty --from loads the built-in texts; the positional path is made absolute so the
    // message names the file actually written.
    const MsgTexts texts = ReadCatalogueTexts(args.value(QStringLiteral("from")));
    const QString path = QFileInfo(args.positional).absoluteFilePath();
    const int n = BuildCatalogue(path, texts);
    io.out << "Wrote " << n << " messages into " << path << ".\n";
    return 0;
}

// ---- demo -----------------------------------------------------------------------

int cmdDemo(const ParsedArgs &args, AdminIo &io)
{
    const QString folder = args.value(QStringLiteral("folder"));
    if (folder.trimmed().isEmpty())
        throw UsageError(QStringLiteral("demo: the folder is empty"));
    CreateDemo(folder, io.out);
    io.out << "The demo installation in " << QFileInfo(folder).absoluteFilePath() << " is ready: user " << kDemoUser
           << ", group " << kDemoGroup << ", system " << kDemoApid << ".\n";
    return 0;
}

// ---- check ------------------------------------------------------------------------

// The start-up of the program without its window: settings, catalogue, main
// connection and the rights of the handed-over user. Reads the hand-off but
// leaves it in place.
int cmdCheck(const ParsedArgs &args, AdminIo &io)
{
    bool ok = true;
    io.out << "Settings file:    " << gIniFile << (QFileInfo::exists(gIniFile) ? "" : "  (missing: defaults apply)")
           << "\n";
    io.out << "Logs:             " << gLogFile << ", " << gErrFile << "\n";
    // Flushed so the lines printed so far are out before the catalogue step runs.
    io.out.flush();
    // As at the program's start: a missing or damaged catalogue is reported
    // and the start goes on, with empty message texts.
    if (InitMsgDB())
        io.out << "Message catalogue: open, mode caption \"" << LocalMsg(QStringLiteral("INITMODE")) << "\"\n";
    else
        io.out << "Message catalogue: NOT usable; Ravelo starts with empty message texts (ravelo-admin init-catalogue)\n";
    const QString apid = storedApid(args);
    io.out << "System id:        " << (apid.isEmpty() ? QStringLiteral("(none)") : apid) << "\n";
    const QString cnStr = apid.isEmpty() ? QString() : StoredConnection(apid);
    // Each step that cannot go on returns 1 at once, and the later steps are not tried.
    if (cnStr.isEmpty()) {
        io.out << "Main database:    no connection stored (ravelo-admin set-connection)\n";
        return 1;
    }
    ConnectionPtr cn = openDatabase(cnStr);
    // Reading a count from Ticket_Recv shows that the connection works and that the main table
    // exists.
    RecordsetPtr rs = cn->OpenRecordset(QStringLiteral("SELECT COUNT(*) AS N FROM Ticket_Recv"));
    io.out << "Main database:    " << MaskPassword(cnStr) << " (" << gDBType << "), " << rs->Value(0).toLongLong()
           << " stock-in batches\n";

    const QString menu = GetSetting(kRegSys, kRegKQ, kRegMenuCn);
    const QString user = GetSetting(kRegSys, kRegKQ, kRegUserID);
    const QString group = GetSetting(kRegSys, kRegKQ, kRegGrpID);
    if (menu.isEmpty()) {
        io.out << "Hand-off:         none (ravelo-admin handoff)\n";
        return 1;
    }
    io.out << "Hand-off:         user " << user << ", group " << group << ", menu " << MaskPassword(menu) << "\n";
    ConnectionPtr mcn = openDatabase(menu);
    // Looks up the handed-over user in the menu database, as the main program's start does.
    rs = mcn->OpenRecordset(QStringLiteral("Select * from KQ_User  Where UserID = ") + QuotText(user));
    if (rs->EOF_()) {
        io.out << "Rights:           user not found: " << LocalMsg(QStringLiteral("ErrorNoUserRec")) << "\n";
        return 1;
    }
    rs = mcn->OpenRecordset(QStringLiteral("Select * from KQ_Right  Where GrpID = ") + QuotText(group)
                            + QStringLiteral(" And APID = ") + QuotText(apid) + QStringLiteral(" And ProgID = ")
                            + QuotText(kProgID).toUpper());
    if (rs->EOF_()) {
        io.out << "Rights:           no right row: " << LocalMsg(QStringLiteral("ErrorNoRightRec")) << "\n";
        return 1;
    }
    io.out << "Rights:           run " << rs->Text(QStringLiteral("RFlag")) << ", add " << rs->Text(QStringLiteral("AFlag"))
           << ", delete " << rs->Text(QStringLiteral("DFlag")) << ", update " << rs->Text(QStringLiteral("UFlag"))
           << ", query " << rs->Text(QStringLiteral("QFlag")) << ", print " << rs->Text(QStringLiteral("PFlag")) << "\n";
    // Only an RFlag of exactly N stops the start; any other value passes.
    if (rs->Text(QStringLiteral("RFlag")) == QLatin1String("N")) {
        io.out << "                  " << LocalMsg(QStringLiteral("ErrorNoRunRight")) << "\n";
        ok = false;
    }
    io.out << (ok ? "The start-up steps succeed.\n" : "The start-up would stop.\n");
    return ok ? 0 : 1;
}

const QList<Command> &commands()
{
    // Built once; the order here is the order of the overview list, and runAdmin looks commands up
    // by name. The last six come from files of their own.
    static const QList<Command> list{
        { { QStringLiteral("init-db"),
            QStringLiteral("Creates what is missing in the main database.\n"
                           "Tables, indexes and server routines; it never drops a table and never changes data,\n"
                           "so it is safe on a database in use."),
            {},
            {},
            { kOptConnection, kOptPasswordStdin, kOptApid },
            QStringLiteral("Example:\n  echo \"$PW\" | ravelo-admin init-db --connection "
                           "\"Provider=PostgreSQL;Host=db1;Database=ravelo;User ID=ravelo\" --password-stdin") },
          cmdInitDb },
        { { QStringLiteral("set-connection"),
            QStringLiteral("Stores the main database connection of a system in your settings.\n"
                           "As the installation's set-up tool does: the connection string without password, the password\n"
                           "(read from standard input, never from the command line) scrambled with the PwdKey of\n"
                           "KQPARAM.INI, and the system id Ravelo starts with."),
            {},
            {},
            { { QStringLiteral("apid"), QStringLiteral("ID"), QStringLiteral("system id, for example RAVELO"), true },
              { QStringLiteral("connection"), QStringLiteral("C"), QStringLiteral("connection string without password"),
                true },
              { QStringLiteral("check"), QString(), QStringLiteral("open the database once before storing") } },
            QStringLiteral("Example:\n  ravelo-admin set-connection --apid RAVELO --connection "
                           "\"Provider=PostgreSQL;Host=db1;Database=ravelo;User ID=ravelo\" --check\n"
                           "  (type the password and press Enter; an empty line is an empty password)") },
          cmdSetConnection },
        { { QStringLiteral("init-menu"),
            QStringLiteral("Adds or updates a user and the rights of the user's group.\n"
                           "Rows of KQ_User and KQ_Right in the menu database. Rights letters: R run, A add, D delete, U update, Q query, P print."),
            {},
            {},
            { { QStringLiteral("connection"), QStringLiteral("C"), QStringLiteral("menu database connection string") },
              kOptPasswordStdin,
              { QStringLiteral("user"), QStringLiteral("U"), QStringLiteral("user id"), true },
              { QStringLiteral("name"), QStringLiteral("N"), QStringLiteral("user name") },
              { QStringLiteral("group"), QStringLiteral("G"), QStringLiteral("right group"), true },
              kOptApid,
              { QStringLiteral("program"), QStringLiteral("P"), QStringLiteral("program id (default RAVELO)") },
              { QStringLiteral("rights"), QStringLiteral("FLAGS"),
                QStringLiteral("granted rights (default RADUQP; the others are N)") },
              { QStringLiteral("card-stdin"), QString(),
                QStringLiteral("read the user's staff card from standard input (after the password)") } },
            QStringLiteral("Example:\n  ravelo-admin init-menu --connection \"Provider=SQLite;Data Source=/srv/menu.db\" "
                           "--user A0012 --name 王小明 --group CLERK --apid RAVELO --rights RAQP") },
          cmdInitMenu },
        { { QStringLiteral("handoff"),
            QStringLiteral("Hands a signed-in user over to the next start of Ravelo.\n"
                           "Leaves the user, the user's group and the menu database connection in your settings, as the\n"
                           "menu program does; Ravelo takes them over and blanks them."),
            {},
            {},
            { { QStringLiteral("user"), QStringLiteral("U"), QStringLiteral("user id"), true },
              { QStringLiteral("group"), QStringLiteral("G"), QStringLiteral("right group"), true },
              { QStringLiteral("menu-connection"), QStringLiteral("C"), QStringLiteral("menu database connection string"),
                true },
              { QStringLiteral("launch"), QString(), QStringLiteral("then start bin/Ravelo beside this tool") } },
            {} },
          cmdHandoff },
        { { QStringLiteral("init-catalogue"),
            QStringLiteral("Creates or refreshes the message catalogue (table Msg) with a text for every message id."),
            QStringLiteral("PATH"),
            QStringLiteral("catalogue file, normally bin/KQMSG.MDB"),
            { { QStringLiteral("from"), QStringLiteral("FILE"),
                QStringLiteral("texts to load (MsgID, tab, MsgText per line; default: the built-in texts)") } },
            {} },
          cmdInitCatalogue },
        { { QStringLiteral("demo"),
            QStringLiteral("Creates the demo installation on SQLite.\n"
                           "In an installation folder: DAT/ravelo.db with sample\n"
                           "stock-in, issue, sale and void history, DAT/menu.db with user DEMO (group ADMIN, every\n"
                           "right), KQPARAM.INI values and your per-user settings. Never overwrites what exists."),
            {},
            {},
            { { QStringLiteral("folder"), QStringLiteral("DIR"), QStringLiteral("installation folder (holds bin/)"),
                true } },
            {} },
          cmdDemo },
        { { QStringLiteral("check"),
            QStringLiteral("Runs the start-up steps of Ravelo that need no window.\n"
                           "Settings file, message catalogue, main connection and the rights of the handed-over user.\n"
                           "Changes nothing."),
            {},
            {},
            { kOptApid },
            {} },
          cmdCheck },
        { ScaleDataDef(), RunScaleData },
        { OverviewDef(), RunOverview },
        { SettlementDef(), RunSettlement },
        { AuditDef(), RunAudit },
        { TillDef(), RunTill },
        { RolesDef(), RunRoles },
    };
    return list;
}

QString overview()
{
    // Each command takes one line: its name padded to 16 characters and the first line of its
    // summary, for example "  init-db         Creates what is missing in the main database."
    QString text = QStringLiteral("Usage: ravelo-admin COMMAND [options]\n\nThe administrator's tool of Ravelo.\n\n"
                                  "Commands:\n");
    for (const Command &c : commands())
        text += QStringLiteral("  ") + c.def.name.leftJustified(16) + c.def.summary.section(QLatin1Char('\n'), 0, 0)
                + QLatin1Char('\n');
    text += QStringLiteral("\nravelo-admin COMMAND --help tells more about a command; ravelo-admin --version prints the "
                           "version.\n");
    return text;
}

} // namespace

// ---- shared with the commands in files of their own ----------------------------

const OptionDef &ConnectionOption() { return kOptConnection; }
// These wrappers hand the helpers of the unnamed namespace to commands in other files, so they
// read connections and open databases the same way as the commands here.
const OptionDef &PasswordStdinOption() { return kOptPasswordStdin; }
const OptionDef &ApidOption() { return kOptApid; }
QString CommandConnection(const ParsedArgs &args, AdminIo &io, const QString &command)
{
    return connectionFor(args, io, command);
}
ConnectionPtr OpenCommandDatabase(const QString &cnStr) { return openDatabase(cnStr); }
void CreateCommandDatabase(const QString &cnStr, AdminIo &io) { createIfMissing(cnStr, io); }

// ---- building blocks -----------------------------------------------------------

MsgTexts ReadCatalogueTexts(const QString &path)
{
    // An empty path selects the built-in texts from the Qt resource file.
    const QString file = path.isEmpty() ? QStringLiteral(":/ravelo/messages.tsv") : path;
    // A text table of a few hundred lines: a device, a pipe or a huge file
    // would be read without end, and a binary file would load garbage.
    if (!path.isEmpty() && !QFileInfo(file).isFile())
        throw RvError(kErrFile, QStringLiteral("%1 is not a text file").arg(file));
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        throw RvError(kErrFile, QStringLiteral("cannot read %1: %2").arg(file, f.errorString()));
    // One byte more than the limit is asked for, so an oversized file is recognised without being
    // read whole.
    const QByteArray bytes = f.read(kMaxCatalogueFileSize + 1);
    if (bytes.size() > kMaxCatalogueFileSize)
        throw RvError(kErrFile, QStringLiteral("%1 is larger than %2 KB: not a message table")
                                    .arg(file)
                                    .arg(kMaxCatalogueFileSize / 1024));
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString content = utf8.decode(bytes);
    // Decoding errors and NUL bytes both mark the file as not text.
    if (utf8.hasError() || bytes.contains('\0'))
        throw RvError(kErrFile, QStringLiteral("%1 is not UTF-8 text").arg(file));
    MsgTexts texts;
    QSet<QString> seen;
    const QStringList lines = content.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines.at(i);
        // Files with CRLF line ends are taken as well: the carriage return left by the split on LF
        // is dropped.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Blank lines and lines whose first character is '#' are skipped; a '#' after leading
        // blanks is not a comment.
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const int tab = line.indexOf(QLatin1Char('\t'));
        // The id is what stands before the first tab, trimmed; the text is everything after it,
        // kept as written. "ERR1\tNo\tfile" gives id ERR1 and text "No\tfile".
        const QString id = line.left(tab).trimmed();
        // Without a tab, left(-1) would return the whole line, so tab < 0 is tested explicitly.
        // Line numbers in the messages count from 1.
        if (tab < 0 || id.isEmpty() || id.size() > 30)
            throw RvError(kErrInvalidUse,
                          QStringLiteral("%1 line %2: expected a message id of 1 to 30 characters, a tab and the text")
                              .arg(file)
                              .arg(i + 1));
        // A repeated id is refused because a later line would silently replace the earlier text in
        // the catalogue.
        if (seen.contains(id))
            throw RvError(kErrInvalidUse, QStringLiteral("%1 line %2: message id %3 given twice").arg(file).arg(i + 1).arg(id));
        seen.insert(id);
        texts.append({ id, line.mid(tab + 1) });
    }
    return texts;
}

int BuildCatalogue(const QString &path, const MsgTexts &texts)
{
    // The catalogue is written as a copy beside it and put in its place only
    // when complete, so a full disk or a refused text leaves the old one.
    const QFileInfo target(path);
    // The copy is a hidden file in the target's own folder, so the final rename stays within one
    // file system.
    QTemporaryFile copy(target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX"));
    if (!copy.open())
        throw RvError(kErrFile, QStringLiteral("cannot write the catalogue %1: %2").arg(path, copy.errorString()));
    const QString work = copy.fileName();
    // Removes the journal file SQLite may leave beside the work file; the work file itself belongs
    // to the QTemporaryFile.
    auto dropWork = qScopeGuard([&work] { QFile::remove(work + QStringLiteral("-journal")); });
    // The existing catalogue is copied first, so its rows for ids not in texts stay; INSERT OR
    // REPLACE rewrites only the ids given.
    if (target.exists()) {
        QFile old(path);
        if (!old.open(QIODevice::ReadOnly))
            throw RvError(kErrFile, QStringLiteral("cannot read the catalogue %1: %2").arg(path, old.errorString()));
        const QByteArray bytes = old.readAll();
        if (copy.write(bytes) != bytes.size() || !copy.flush())
            throw RvError(kErrFile, QStringLiteral("cannot write the catalogue %1: %2").arg(path, copy.errorString()));
    }
    // Written with the plain SQLite driver and its default journal: the
    // installed catalogue is only read, often from a folder the user cannot
    // write to, where a write-ahead log could not be created.
    const QString name = QStringLiteral("ravelo-admin-catalogue");
    int written = 0;
    QString error;
    {
        // The connection lives in its own block so that db and q are destroyed before
        // removeDatabase, which Qt expects when a connection is removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(work);
        if (!db.open()) {
            error = db.lastError().text();
        } else {
            QSqlQuery q(db);
            // Each step runs only while ok still holds: a failed step skips the rest and leads to
            // the rollback below.
            bool ok = db.transaction()
                      && q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS Msg (MsgID VARCHAR(30) NOT NULL PRIMARY KEY, "
                                               "MsgText VARCHAR(255))"));
            ok = ok && q.prepare(QStringLiteral("INSERT OR REPLACE INTO Msg (MsgID, MsgText) VALUES (?, ?)"));
            for (const auto &t : texts) {
                if (!ok)
                    break;
                q.bindValue(0, t.first);
                q.bindValue(1, t.second);
                ok = q.exec();
                // Counts the texts actually inserted; this count is the return value once the
                // commit succeeded.
                written += ok ? 1 : 0;
            }
            ok = ok && db.commit();
            if (!ok) {
                // The query's error is preferred, and the database's is used when the query
                // reported none.
                error = q.lastError().text().isEmpty() ? db.lastError().text() : q.lastError().text();
                db.rollback();
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    if (!error.isEmpty())
        throw RvError(kErrSql, QStringLiteral("cannot write the catalogue %1: %2").arg(path, DbFailureLine(error)));
    // Every user's program reads it.
    copy.setPermissions(target.exists() ? target.permissions()
                                        : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    // Data are flushed and synced to disk before the rename puts the copy in place, so the target
    // path always names a complete catalogue. errno comes from the call that failed.
    if (!copy.flush() || ::fsync(copy.handle()) != 0
        || ::rename(QFile::encodeName(work).constData(), QFile::encodeName(path).constData()) != 0)
        throw RvError(kErrFile, QStringLiteral("cannot write the catalogue %1: %2")
                                    .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    // After the rename the file lives under path, so the temporary object must no longer remove
    // it.
    copy.setAutoRemove(false);
    return written;
}

// The id also becomes the system the program starts with. The password is stored apart from the
// string, passed through Encrypt with PasswordKey.
void StoreConnection(const QString &apid, const QString &cnStr, const QString &password)
{
    SaveSetting(kRegSys, kRegKQ, kRegAPID, apid);
    SaveSetting(kRegKQBox, kRegCnStr, apid, cnStr);
    SaveSetting(kRegKQBox, kRegDBPwd, apid, Encrypt(password, PasswordKey()));
}

// Returns empty when no string is stored for apid; otherwise the stored password, passed through
// Encrypt with the same key, is added back to the string.
QString StoredConnection(const QString &apid)
{
    const QString cn = GetSetting(kRegKQBox, kRegCnStr, apid);
    if (cn.isEmpty())
        return QString();
    return AddPassword(cn, Encrypt(GetSetting(kRegKQBox, kRegDBPwd, apid), PasswordKey()));
}

// The three values cmdCheck reads back as the hand-off.
void WriteHandoff(const QString &user, const QString &group, const QString &menuCnStr)
{
    SaveSetting(kRegSys, kRegKQ, kRegMenuCn, menuCnStr);
    SaveSetting(kRegSys, kRegKQ, kRegGrpID, group);
    SaveSetting(kRegSys, kRegKQ, kRegUserID, user);
}

int runAdmin(const QStringList &args, AdminIo &io)
{
    // With no arguments the overview goes to the error stream and the code is 2, as for a usage
    // mistake.
    if (args.isEmpty()) {
        io.err << overview();
        return 2;
    }
    const QString name = args.first();
    if (name == QLatin1String("--help") || name == QLatin1String("-h") || name == QLatin1String("help")) {
        // "--help init-db" prints that command's help; an unknown or missing name after help falls
        // back to the overview. Both end with code 0.
        if (args.size() > 1) {
            for (const Command &c : commands()) {
                if (c.def.name == args.at(1)) {
                    io.out << helpText(c.def);
                    return 0;
                }
            }
        }
        io.out << overview();
        return 0;
    }
    const Command *command = nullptr;
    for (const Command &c : commands()) {
        if (c.def.name == name)
            command = &c;
    }
    // The code stays 1 unless the handler returns one or a usage error sets 2.
    int code = 1;
    try {
        if (!command)
            throw UsageError(QStringLiteral("unknown command \"%1\" (see ravelo-admin --help)").arg(name));
        // parseArgs checks the rest of the line against the command's definition; --help after a
        // command prints its help instead of running it.
        const ParsedArgs parsed = parseArgs(command->def, args.mid(1));
        if (parsed.help) {
            io.out << helpText(command->def);
            return 0;
        }
        code = command->run(parsed, io);
    } catch (const UsageError &e) {
        io.err << "ravelo-admin: error: " << e.text() << "\n";
        code = 2;
    } catch (const std::exception &) {
        // Any other failure prints its description in the form DbFailureLine gives and is written
        // to the error log under the command's name.
        const ErrObject &err = captureCurrentError();
        io.err << "ravelo-admin: error: " << DbFailureLine(err.Description) << "\n";
        WriteErrLog(QStringLiteral("ravelo-admin ") + name);
        code = 1;
    }
    // Both streams are flushed on every path that reaches here, so nothing printed stays buffered
    // when the tool exits.
    io.out.flush();
    io.err.flush();
    return code;
}

} // namespace ravelo::admin
