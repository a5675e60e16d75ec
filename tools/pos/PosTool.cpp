/*
 * Runs the ravelo-pos command line, the point-of-sale ticket operations, from a fixed table of
 * nine commands built once and shared read-only. runPos picks a command by its first argument, and
 * runCommand parses and checks the options. runCommand reads a staff card from standard input when
 * the command needs one, opens the main, ticket and optional staff-card connections into the
 * globals gCn and gTKCn, and hands a PosRequest and PosTerminal to RunPos, printing its
 * Field=value lines. Usage errors exit with kExitUsage, unreachable databases with
 * kExitNoDatabase, and any other exception with 1. The same table also serves other callers
 * through operationDefs, needsCard, checkOperationArgs and requestOf.
 */
#include "tools/pos/PosTool.h"

#include "app/errors.h"
#include "app/globals.h"
#include "app/settings.h"
#include "db/Connection.h"
#include "db/basADODB.h"
#include "db/literals.h"
#include "tickets/bmDawnfield.h"
#include "tickets/posapi.h"
#include "tools/admin/AdminArgs.h"

#include <QDate>
#include <QTextStream>
#include <QUtf8StringView>

namespace ravelo::pos {

namespace {

using admin::AdminIo;
using admin::CommandDef;
using admin::OptionDef;
using admin::ParsedArgs;
using admin::UsageError;

// Starts every error line and is set as the program name of each command's CommandDef.
const QString kProgram = QStringLiteral("ravelo-pos");

// The database cannot be opened: one line, exit kExitNoDatabase.
class NoDatabase : public std::runtime_error
{
public:
    // The message is stored through toStdString and turned back with fromStdString in runPos's
    // handler.
    explicit NoDatabase(const QString &message) : std::runtime_error(message.toStdString()) {}
};

QString oneLine(QString text)
{
    // Keeps every error to one stderr line: runs of whitespace collapse to single spaces, so
    // "a\r\n  b" ends as "a b".
    text.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text.simplified();
}

// ---- command table --------------------------------------------------------

enum Needs { kTicket = 1, kCard = 2, kCardWhenForced = 4 };

struct Command
{
    CommandDef def;
    // An OR of the Needs flags, or 0 when the command needs neither a ticket nor a card.
    int needs;
};

OptionDef option(const char *name, const char *valueName, const QString &help, bool required = false)
{
    return OptionDef{QString::fromLatin1(name), QString::fromLatin1(valueName), help, required};
}

const QString kCardNote = QStringLiteral(
    "The staff card is read from standard input (one line, not echoed on a terminal), never from the command line.");
const QString kEntryNote = QStringLiteral(
    "Fields of a ticket: TKNo, ReturnCode (0000 valid or done, 9001 no such ticket or not issued, 9002 not valid in this "
    "store, 9003 expired, 9004 not sold, 9005 already redeemed, XXXX error), ReturnMsg, TKType, TKName, TKPrice, "
    "TK_RNo, RecvNo, IssNo.");

QList<Command> commands()
{
    // These terminal options are appended to every command's own options, so every command accepts
    // them.
    const QList<OptionDef> terminal = {
        option("pos", "ID", QStringLiteral("terminal id")),
        option("store", "ID", QStringLiteral("store id of the terminal: DF1, DF2 or HL")),
        option("opdate", "DATE", QStringLiteral("business date YYYY/MM/DD (default: today)")),
        option("user", "ID", QStringLiteral("operating user (default: DefUserID of KQPARAM.INI, or the login name)")),
        option("connection", "C", QStringLiteral("main database (default: the installation's stored connection)")),
    };
    const OptionDef bill = option("bill", "NO", QStringLiteral("bill number"));
    const OptionDef order = option("order", "ID", QStringLiteral("order id (the bill when --bill is not given)"));
    const OptionDef menu = option("menu-connection", "C", QStringLiteral("database of the staff cards (default: the main one)"));
    const QString tkNo = QStringLiteral("TKNO");
    const QString tkHelp = QStringLiteral("ticket number, 12 digits");

    // When ticket is true, the command takes a TKNO positional argument.
    auto command = [&](const char *name, const QString &summary, bool ticket, QList<OptionDef> own, const QString &details) {
        CommandDef c;
        c.name = QString::fromLatin1(name);
        c.summary = summary;
        if (ticket) {
            c.positionalName = tkNo;
            c.positionalHelp = tkHelp;
        }
        // A command's own options are placed before the shared terminal options.
        c.options = own + terminal;
        c.details = details;
        c.program = kProgram;
        return c;
    };

    // The order of this list is the order of the command listing printed by overview.
    return {
        {command("sale", QStringLiteral("Sell a ticket, and with it every ticket of its book."), true, {bill},
              QStringLiteral("Prints Result (True/False) and ReturnMsg. Exit status 0 sold, 1 refused or failed.")),
         kTicket},
        {command("send", QStringLiteral("Give away (sell) the single ticket; prints its type and price."), true, {bill},
              QStringLiteral("Prints Result, ReturnMsg, TKType and TKPrice. Exit status 0 given, 1 refused or failed.")),
         kTicket},
        {command("recover", QStringLiteral("Redeem a ticket."), true, {order, bill},
              QStringLiteral("Prints Result and the ticket's fields. Exit status 0 redeemed, 1 input or update "
                             "failure, 2 refused.\n")
                  + kEntryNote),
         kTicket},
        {command("recover-book", QStringLiteral("Check the 12 tickets of the book of a ticket."), true, {},
              QStringLiteral("Prints Result, ReturnMsg and twelve entries Entry01. to Entry12. with the fields of a "
                             "ticket. Exit status 0 all valid, 1 input failure, 2 some invalid.\n")
                  + kEntryNote),
         kTicket},
        {command("book-recover",
              QStringLiteral("Check the book of a ticket and redeem it when all 12 tickets are valid."), true,
              {option("force", "", QStringLiteral("after a staff card check, redeem the valid tickets and write the "
                                                  "refused ones to the ticket log")),
               menu},
              QStringLiteral("Prints Result, ReturnMsg, CardCheck (with --force) and the twelve entries after the pass. "
                             "Exit status 0 redeemed, 1 failure or card refused, 2 book refused (without --force).\n")
                  + kCardNote),
         kTicket | kCardWhenForced},
        {command("recover-force",
              QStringLiteral("Redeem a ticket; when it is refused, force it after a staff card check."), true,
              {order, bill, menu},
              QStringLiteral("Prints Result, Forced, CardCheck (when refused) and the ticket's fields. Exit status 0 "
                             "redeemed or forced, 1 failure or card refused.\n")
                  + kCardNote),
         kTicket | kCard},
        {command("check-password",
              QStringLiteral("Check that a staff card belongs to an active user of group admin or casher."), false,
              {menu}, QStringLiteral("Prints Result. Exit status 0 granted, 1 refused.\n") + kCardNote),
         kCard},
        {command("update-checkno", QStringLiteral("Attach a bill number to a sale or a redemption afterwards."), true,
              {option("bill", "NO", QStringLiteral("bill number"), true), order,
               option("kind", "S|U", QStringLiteral("S the sale (a platinum book: the whole book), U the redemption"),
                      true)},
              QStringLiteral("Prints Result and ReturnMsg. Exit status 0 done, 1 failed or no ticket matched.")),
         kTicket},
        {command("update-tklog",
              QStringLiteral("Replace a bill number in the ticket log rows of this terminal's business date."), false,
              {option("new", "NO", QStringLiteral("new bill number"), true),
               option("old", "NO", QStringLiteral("old bill number"), true)},
              QStringLiteral("Prints Result. Exit status 0 done, 1 failed.")),
         0},
    };
}

// Built once: the service looks commands up on every request, from many
// threads (read only).
const QList<Command> &allCommands()
{
    // A function-local static is initialized once, and C++ makes that initialization thread-safe.
    // After it the list is only read, so the returned reference and pointers into it stay valid.
    static const QList<Command> all = commands();
    return all;
}

QString overview(const QList<Command> &all)
{
    QString text = QStringLiteral("Usage: ravelo-pos COMMAND [options] [TKNO]\n\n"
                                  "Point-of-sale ticket operations for a hosting point-of-sale program or a script.\n\n"
                                  "Commands:\n");
    for (const Command &c : all)
        text += QStringLiteral("  ") + c.def.name.leftJustified(16) + QLatin1Char(' ') + c.def.summary + QLatin1Char('\n');
    text += QStringLiteral(
        "\nEvery command takes the terminal options --pos, --store, --opdate, --user and --connection.\n"
        "Results go to standard output, one Field=value per line. Exit status: the operation's own result (0 done, "
        "1 failed, 2 refused where a command says so), 64 bad command line, 69 database not reachable.\n"
        "\"ravelo-pos COMMAND --help\" describes a command; \"ravelo-pos --version\" prints the version.\n");
    return text;
}

// The installation's connection, found the way the program finds it.
QString connectionString(const ParsedArgs &args)
{
    // An explicit --connection wins. One that is empty or only blanks is a usage error (exit 64),
    // not a database error.
    if (args.has(QStringLiteral("connection"))) {
        const QString cn = args.value(QStringLiteral("connection"));
        if (cn.trimmed().isEmpty())
            throw UsageError(QStringLiteral("the connection string is empty"));
        return cn;
    }
    // An empty stored connection means the installation has none, which ends in NoDatabase and
    // exit 69.
    const QString cn = installationConnection();
    if (cn.isEmpty())
        throw NoDatabase(QStringLiteral("no connection is stored for this installation (ravelo-admin set-connection); "
                                        "give --connection"));
    return cn;
}

// A terminal behind another session's lock gets a refusal within the
// statement time-out of the settings, never a wait without end.
ConnectionPtr open(const QString &cnStr, const QString &what)
{
    ConnectionPtr cn;
    QString why;
    // The time-out is read from the settings. Any of a false result, a null pointer or a closed
    // connection counts as failure. The message shows the connection string with MaskPassword
    // applied.
    if (!ConnectADO(cnStr, cn, IniSeconds(kIniPosTimeout, kDefaultPosTimeout), &why) || !cn || !cn->isOpen())
        throw NoDatabase(QStringLiteral("cannot open the %1 %2: %3").arg(what, MaskPassword(cnStr), why));
    return cn;
}

bool needsCard(const Command &cmd, const ParsedArgs &args)
{
    // A kCard command always needs the card. A kCardWhenForced command needs it only with --force,
    // so book-recover without --force reads nothing from standard input.
    return (cmd.needs & kCard) || ((cmd.needs & kCardWhenForced) && args.has(QStringLiteral("force")));
}

// A linear search by exact name. The returned pointer points into the given list, which is the
// static one for every caller here.
const Command *findCommand(const QList<Command> &all, const QString &name)
{
    for (const Command &c : all) {
        if (c.def.name == name)
            return &c;
    }
    return nullptr;
}

// The widths of the columns the options are stored in: a longer value is
// refused here, in the same words on every database (SQLite would store it
// whole, PostgreSQL refuse it with its own message).
struct OptionWidth
{
    const char *option;
    int width;
};
// Limits are counted in QString characters. Each option is checked only when it was given.
const OptionWidth kOptionWidths[] = {
    {"bill", 30}, {"new", 30}, {"old", 30}, {"order", 30}, {"pos", 10}, {"store", 20}, {"user", 20},
};

void checkValues(const QString &command, const ParsedArgs &args)
{
    for (const OptionWidth &w : kOptionWidths) {
        const QString name = QString::fromLatin1(w.option);
        if (args.has(name) && args.value(name).size() > w.width)
            throw UsageError(command + QStringLiteral(": --%1 is longer than %2 characters").arg(name).arg(w.width));
    }
    // An empty old bill number would match every row of the day that has
    // none yet, and give them all the new number.
    if (command == QLatin1String("update-tklog") && args.value(QStringLiteral("old")).trimmed().isEmpty())
        throw UsageError(QStringLiteral("update-tklog: --old may not be empty"));
}

// Connections are released before the program's SQL drivers go.
struct ConnectionsGuard
{
    // Points to runCommand's local staff-card connection, which is released together with the two
    // globals.
    ConnectionPtr *extra;
    // Releases the staff-card connection first, then the ticket one and the main one. Because
    // gTKCn may be the same connection as gCn, both must be reset before it goes.
    ~ConnectionsGuard()
    {
        extra->reset();
        gTKCn.reset();
        gCn.reset();
    }
};

int runCommand(const Command &cmd, const QStringList &rest, AdminIo &io)
{
    const ParsedArgs args = admin::parseArgs(cmd.def, rest);
    if (args.help) {
        io.out << admin::helpText(cmd.def);
        return 0;
    }
    // All option checks run before the card is read or any database is opened, so a bad command
    // line fails with exit 64 without touching standard input.
    checkOperationArgs(cmd.def.name, args);

    ConnectionPtr menuCn;
    // Declared before any connection is opened, so the connections are released on every way out
    // of runCommand, including exceptions.
    ConnectionsGuard guard{&menuCn};
    QString card;
    if (needsCard(cmd, args)) {
        // An AdminIo without a readSecret function counts as no card given.
        const std::optional<QString> line = io.readSecret ? io.readSecret(QStringLiteral("Staff card: ")) : std::nullopt;
        if (!line || !cardGiven(*line))
            throw UsageError(cmd.def.name + QStringLiteral(": the staff card is read from standard input, and none was given"));
        card = *line;
    }

    gCn = open(connectionString(args), QStringLiteral("database"));
    SetDBType(gCn);
    // gTKCn starts as the main connection. After ConnectTK it must be open, otherwise the command
    // ends with NoDatabase.
    gTKCn = gCn;
    ConnectTK();
    if (!gTKCn || !gTKCn->isOpen())
        throw NoDatabase(QStringLiteral("cannot open the ticket database of parameter TKCnt"));
    if (args.has(QStringLiteral("menu-connection")))
        menuCn = open(args.value(QStringLiteral("menu-connection")), QStringLiteral("staff card database"));
    PosTerminal terminal;
    terminal.pos = args.value(QStringLiteral("pos"));
    terminal.store = args.value(QStringLiteral("store"));
    // Without --opdate, today's date is used, formatted as four-digit year, two-digit month and
    // two-digit day with slashes, the same form IsDate checks for a given value.
    terminal.businessDate = args.has(QStringLiteral("opdate")) ? args.value(QStringLiteral("opdate"))
                                                               : QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd"));
    terminal.user = args.has(QStringLiteral("user")) ? args.value(QStringLiteral("user")) : gUserID;
    terminal.tickets = gTKCn;
    // Staff cards are checked against the --menu-connection database when it is given, otherwise
    // against the main one.
    terminal.cards = menuCn ? menuCn : gCn;
    terminal.ticketLog = gTKLogFile;
    const PosAnswer answer = RunPos(requestOf(cmd.def.name, args, card), terminal);
    for (const auto &f : answer.lines())
        io.out << f.first << '=' << f.second << '\n';
    // The cause first (the server's words, masked of nothing secret: libpq
    // names hosts and ports only), then what the till should do.
    if (answer.exitStatus == kPosOutcomeUnknown)
        io.err << kProgram << ": error: " << DbFailureLine(Err.Description)
               << "; whether the operation was stored is unknown: look the ticket up before sending it again\n";
    else if (answer.exitStatus == kPosNotStored)
        io.err << kProgram << ": error: " << DbFailureLine(Err.Description)
               << "; nothing was stored: the operation may be sent again\n";
    // The exit status is RunPos's own, so a command's 0, 1 or 2 passes through unchanged, as do
    // the two outcome codes reported above.
    return answer.exitStatus;
}

} // namespace

// The error line always starts with the program name and is kept to one line. NoDatabase is a
// std::runtime_error, so its handler must stay before the std::exception one to keep exit 69.
int runPos(const QStringList &args, AdminIo &io)
{
    const QList<Command> &all = allCommands();
    try {
        if (args.isEmpty())
            throw UsageError(QStringLiteral("no command given (see ravelo-pos --help)"));
        const QString name = args.first();
        // Help is recognized only as the first argument. After a command name, --help is left to
        // that command's own parser.
        if (name == QLatin1String("--help") || name == QLatin1String("-h") || name == QLatin1String("help")) {
            io.out << overview(all);
            return 0;
        }
        if (const Command *c = findCommand(all, name))
            return runCommand(*c, args.mid(1), io);
        throw UsageError(QStringLiteral("unknown command \"%1\" (see ravelo-pos --help)").arg(name));
    } catch (const UsageError &e) {
        io.err << kProgram << ": error: " << oneLine(e.text()) << '\n';
        return kExitUsage;
    } catch (const NoDatabase &e) {
        io.err << kProgram << ": error: " << oneLine(QString::fromStdString(e.what())) << '\n';
        return kExitNoDatabase;
    } catch (const std::exception &) {
        // captureCurrentError describes the exception that is being handled, whatever its type.
        io.err << kProgram << ": error: " << oneLine(captureCurrentError().Description) << '\n';
        return 1;
    }
}

// Returns the index of the first argument that is not valid UTF-8, or 0 when all are valid. Index
// 0 can never be a failing argument because argv[0] is skipped.
int firstInvalidArgument(int argc, const char *const *argv)
{
    for (int i = 1; i < argc; ++i) {
        if (!QUtf8StringView(argv[i]).isValidUtf8())
            return i;
    }
    return 0;
}

// Copies the command definitions in table order.
QList<CommandDef> operationDefs()
{
    QList<CommandDef> defs;
    for (const Command &c : allCommands())
        defs.append(c.def);
    return defs;
}

QString installationConnection()
{
    // When ChkDevIDE is true, the connection is read from GCNT in section PARAM of the ini file.
    // Otherwise it is found through the installation's APID, and no APID gives an empty string.
    if (ChkDevIDE())
        return ReadIni(gIniFile, QStringLiteral("PARAM"), QStringLiteral("GCNT"));
    const QString apid = GetSetting(kRegSys, kRegKQ, kRegAPID);
    return apid.isEmpty() ? QString() : admin::StoredConnection(apid);
}

bool cardGiven(const QString &card)
{
    // A blank line, and a line that is only "=" (surrounding blanks included), both count as no
    // card.
    return !card.trimmed().isEmpty() && card.trimmed() != QLatin1String("=");
}

// An unknown command name needs no card.
bool needsCard(const QString &name, const ParsedArgs &args)
{
    const Command *c = findCommand(allCommands(), name);
    return c && needsCard(*c, args);
}

void checkOperationArgs(const QString &name, const ParsedArgs &args)
{
    checkValues(name, args);
    if (args.has(QStringLiteral("opdate")) && !IsDate(args.value(QStringLiteral("opdate"))))
        throw UsageError(name + QStringLiteral(": --opdate \"%1\" is no date (YYYY/MM/DD)").arg(args.value(QStringLiteral("opdate"))));
    if (name == QLatin1String("update-checkno")) {
        // The kind is compared upper-cased, so "s" and "u" are accepted. requestOf upper-cases it
        // the same way.
        const QString kind = args.value(QStringLiteral("kind")).toUpper();
        if (kind != QLatin1String("S") && kind != QLatin1String("U"))
            throw UsageError(QStringLiteral("update-checkno: --kind is S (sale) or U (redemption)"));
    }
}

PosRequest requestOf(const QString &name, const ParsedArgs &args, const QString &card)
{
    const std::optional<PosOperation> op = PosOperationOf(name);
    if (!op)
        throw UsageError(QStringLiteral("unknown command \"%1\"").arg(name));
    PosRequest r;
    r.operation = *op;
    r.ticket = args.positional;
    r.bill = args.value(QStringLiteral("bill"));
    r.order = args.value(QStringLiteral("order"));
    r.kind = args.value(QStringLiteral("kind")).toUpper();
    r.newBill = args.value(QStringLiteral("new"));
    r.oldBill = args.value(QStringLiteral("old"));
    // --force is a flag: only its presence counts, not any value.
    r.force = args.has(QStringLiteral("force"));
    r.card = card;
    return r;
}

} // namespace ravelo::pos
