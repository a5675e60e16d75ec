/*
 * RunPos sends each request through runOperation. There, a PosTerminalScope swaps the terminal's
 * values into the globals for the call, the shared gTKRecoverData entries are cleared, and one of
 * the operations from bmDawnfield fills a PosAnswer. Book operations copy entries 1 to 12 of
 * gTKRecoverData into the answer. After the operation, RunPos may replace the exit status with a
 * connection-loss code. PosAnswer::lines turns the answer into key and one-line text pairs.
 */
#include "tickets/posapi.h"

#include "app/errors.h"
#include "db/Connection.h"
#include "db/literals.h"
#include "tickets/bmDawnfield.h"

namespace ravelo {

namespace {

struct NamedOperation
{
    PosOperation op;
    const char *name;
};

// The only link between operations and their names; all three lookups scan it in order, so an
// operation without an entry gets an empty name and is never found by name.
const NamedOperation kOperations[] = {
    {PosOperation::Sale, "sale"},
    {PosOperation::Send, "send"},
    {PosOperation::Recover, "recover"},
    {PosOperation::RecoverBook, "recover-book"},
    {PosOperation::BookRecover, "book-recover"},
    {PosOperation::RecoverForce, "recover-force"},
    {PosOperation::CheckPassword, "check-password"},
    {PosOperation::UpdateCheckNo, "update-checkno"},
    {PosOperation::UpdateTKLog, "update-tklog"},
};

// CRLF and LF become spaces, then simplified trims and collapses whitespace, so "a\r\n  b " prints
// as "a b".
QString oneLine(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text.simplified();
}

// Reads entries 1 through 12 in order; entry 0 is never copied.
QVector<clsTKRecoverData> book()
{
    QVector<clsTKRecoverData> out;
    for (int i = 1; i <= 12; ++i)
        out << gTKRecoverData[i];
    return out;
}

// True as soon as one of the twelve entries carries the ReturnCode compared here.
bool anyFailed()
{
    for (int i = 1; i <= 12; ++i) {
        if (gTKRecoverData[i].ReturnCode == QLatin1String("XXXX"))
            return true;
    }
    return false;
}

bool checkCard(const PosRequest &r, const PosTerminal &t, PosAnswer &a)
{
    QString card = r.card;
    // A null cards connection falls back to the ticket connection. The outcome is kept in
    // a.cardCheck, so lines() prints CardCheck whenever a card was checked.
    a.cardCheck = CheckPassword(card, t.cards ? t.cards : t.tickets);
    return *a.cardCheck;
}

// A book is redeemed whole; with force, after a staff card check, the valid
// tickets are redeemed and the refused ones written to Ticket_Log.
void bookRecover(const PosRequest &r, const PosTerminal &t, PosAnswer &a)
{
    QString msg;
    int result = TKRecoverBook(r.ticket, msg);
    // Short-circuit order matters: the card is only checked when the book check answered 2 and
    // force was asked, and a failed card skips TKBookRecover.
    if (result == 0 || (result == 2 && r.force && checkCard(r, t, a))) {
        if (!TKBookRecover(r.force)) {
            // Nothing written: refused when another terminal came first,
            // failed when an entry says so.
            result = anyFailed() ? 1 : 2;
            msg = QStringLiteral("有無效票券");
        } else {
            result = anyFailed() ? 1 : 0;
        }
    } else if (result == 2 && r.force) {
        // Without force, a 2 stays 2 and the book is only reported.
        result = 1; // the card was refused
    }
    a.result = result;
    a.returnMsg = msg;
    // Entries are shown only when the book check filled entry 1.
    if (!gTKRecoverData[1].TKNo.isEmpty())
        a.entries = book();
    a.exitStatus = result;
}

} // namespace

QString PosOperationName(PosOperation op)
{
    for (const NamedOperation &n : kOperations) {
        if (n.op == op)
            return QString::fromLatin1(n.name);
    }
    return QString();
}

std::optional<PosOperation> PosOperationOf(const QString &name)
{
    for (const NamedOperation &n : kOperations) {
        if (name == QLatin1String(n.name))
            return n.op;
    }
    return std::nullopt;
}

QList<PosOperation> PosOperations()
{
    QList<PosOperation> all;
    for (const NamedOperation &n : kOperations)
        all << n.op;
    return all;
}

// The current globals are saved into the members before the terminal's values replace them. An
// empty ticketLog keeps the current log file. InitTKCode1 runs after the others are set.
PosTerminalScope::PosTerminalScope(const PosTerminal &t)
    : m_pos(gPOSID), m_store(gStoreID), m_opDate(gOPDate), m_user(gUserID), m_code(gTKCode1), m_log(gTKLogFile),
      m_tkCn(gTKCn)
{
    gPOSID = t.pos;
    gStoreID = t.store;
    gOPDate = t.businessDate;
    gUserID = t.user;
    gTKCn = t.tickets;
    if (!t.ticketLog.isEmpty())
        gTKLogFile = t.ticketLog;
    InitTKCode1();
}

// Restores all seven saved values, including gTKCode1, which InitTKCode1 changed, and gTKLogFile,
// even when it was kept.
PosTerminalScope::~PosTerminalScope()
{
    gPOSID = m_pos;
    gStoreID = m_store;
    gOPDate = m_opDate;
    gUserID = m_user;
    gTKCode1 = m_code;
    gTKLogFile = m_log;
    gTKCn = m_tkCn;
}

namespace {
PosAnswer runOperation(const PosRequest &r, const PosTerminal &t)
{
    // Lives until return, so the answer is built while the terminal's globals are in place.
    const PosTerminalScope scope(t);
    // Clearing every entry keeps a previous request's tickets out of book() and a.ticket.
    for (clsTKRecoverData &e : gTKRecoverData)
        e.Clear();
    PosAnswer a;
    a.operation = r.operation;
    QString msg;
    switch (r.operation) {
    case PosOperation::Sale:
        a.done = TKSale(r.ticket, r.bill, msg);
        a.returnMsg = msg;
        break;
    case PosOperation::Send: {
        QString type;
        double price = 0;
        a.done = TKSend(r.ticket, r.bill, type, price, msg);
        a.returnMsg = msg;
        a.tkType = type;
        // Two decimals, then NumericText drops the fraction's zeros: 100 gives "100.00", then
        // "100".
        a.tkPrice = NumericText(QString::number(price, 'f', 2));
        break;
    }
    case PosOperation::Recover:
        a.result = TKRecover(r.ticket, r.order, r.bill);
        a.ticket = gTKRecoverData[1];
        // The 0, 1 or 2 from TKRecover is the exit status as is; returning skips the done-based
        // status at the end.
        a.exitStatus = *a.result;
        return a;
    case PosOperation::RecoverBook: {
        const int result = TKRecoverBook(r.ticket, msg);
        a.result = result;
        a.returnMsg = msg;
        // A result of 1 shows no entries.
        if (result != 1)
            a.entries = book();
        a.exitStatus = result;
        return a;
    }
    case PosOperation::BookRecover:
        bookRecover(r, t, a);
        return a;
    case PosOperation::RecoverForce: {
        // A refused ticket is forced after a staff card check.
        int result = TKRecover(r.ticket, r.order, r.bill);
        bool forced = false;
        if (result == 2) {
            // TKRecoverForce runs only after the card passes; a refused card or a failed force
            // both give 1.
            forced = checkCard(r, t, a) && TKRecoverForce(r.bill, r.order);
            result = forced ? 0 : 1;
        }
        a.result = result;
        a.forced = forced;
        a.ticket = gTKRecoverData[1];
        a.exitStatus = result;
        return a;
    }
    case PosOperation::CheckPassword: {
        QString card = r.card;
        a.done = CheckPassword(card, t.cards ? t.cards : t.tickets);
        break;
    }
    case PosOperation::UpdateCheckNo:
        a.done = UpdateCheckNo(r.ticket, r.bill, r.order, r.kind.toUpper(), &msg);
        a.returnMsg = msg;
        break;
    case PosOperation::UpdateTKLog:
        a.done = UpdateTKLog(r.newBill, r.oldBill);
        break;
    }
    // For operations that set done; an unset done counts as not done.
    a.exitStatus = a.done.value_or(false) ? 0 : 1;
    return a;
}
} // namespace

PosAnswer RunPos(const PosRequest &r, const PosTerminal &t)
{
    // Cleared first, so the check below sees only this call's database error.
    Err.Clear();
    PosAnswer a = runOperation(r, t);
    // A connection lost during the operation: the till must learn whether
    // it may simply try again (nothing was stored) or must first look the
    // ticket up (the commit went out and no answer came back).
    if (t.tickets && t.tickets->commitOutcomeUnknown())
        a.exitStatus = kPosOutcomeUnknown;
    else if (a.exitStatus != 0 && Err.Number != 0 && DbServerLost(Err.Description))
        a.exitStatus = kPosNotStored;
    return a;
}

QList<QPair<QString, QString>> PosAnswer::lines() const
{
    QList<QPair<QString, QString>> out;
    auto field = [&out](const QString &key, const QString &value) { out.append({key, oneLine(value)}); };
    auto flag = [&field](const QString &key, bool value) {
        field(key, value ? QStringLiteral("True") : QStringLiteral("False"));
    };
    auto entry = [&field](const QString &prefix, const clsTKRecoverData &e) {
        field(prefix + QStringLiteral("TKNo"), e.TKNo);
        field(prefix + QStringLiteral("ReturnCode"), e.ReturnCode);
        field(prefix + QStringLiteral("ReturnMsg"), e.ReturnMsg);
        field(prefix + QStringLiteral("TKType"), e.TKType);
        field(prefix + QStringLiteral("TKName"), e.TKName);
        field(prefix + QStringLiteral("TKPrice"), e.TKPrice);
        field(prefix + QStringLiteral("TK_RNo"), e.TK_RNo);
        field(prefix + QStringLiteral("RecvNo"), e.RecvNo);
        field(prefix + QStringLiteral("IssNo"), e.IssNo);
    };
    // The card's check is printed when it happens, before the outcome.
    if (cardCheck)
        flag(QStringLiteral("CardCheck"), *cardCheck);
    // Each operation sets either done or result, never both, so at most one Result line appears.
    if (done)
        flag(QStringLiteral("Result"), *done);
    if (result)
        field(QStringLiteral("Result"), QString::number(*result));
    if (returnMsg)
        field(QStringLiteral("ReturnMsg"), *returnMsg);
    if (forced)
        flag(QStringLiteral("Forced"), *forced);
    if (tkType)
        field(QStringLiteral("TKType"), *tkType);
    if (tkPrice)
        field(QStringLiteral("TKPrice"), *tkPrice);
    if (ticket)
        entry(QString(), *ticket);
    for (int i = 0; i < entries.size(); ++i)
        entry(QStringLiteral("Entry%1.").arg(i + 1, 2, 10, QLatin1Char('0')), entries.at(i));
    return out;
}

} // namespace ravelo
