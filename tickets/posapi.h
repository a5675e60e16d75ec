// The point-of-sale operations behind one typed interface: a request (the
// operation and its values), the terminal it runs for (store, till, user,
// business date, connections) passed in, and a typed answer. ravelo-pos and
// the ticket service both call RunPos; the operations' checks, return codes
// and texts are those of TKSale, TKRecover, ... (bmDawnfield.h), which stay
// the entry points of a hosting program that sets the terminal globals.
#pragma once

#include "app/globals.h"
#include "tickets/clsTKRecoverData.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVector>

#include <optional>

namespace ravelo {

enum class PosOperation {
    Sale,
    Send,
    Recover,
    RecoverBook,
    BookRecover,
    RecoverForce,
    CheckPassword,
    UpdateCheckNo,
    UpdateTKLog,
};

// "sale", "send", "recover", "recover-book", "book-recover",
// "recover-force", "check-password", "update-checkno", "update-tklog".
QString PosOperationName(PosOperation op);
std::optional<PosOperation> PosOperationOf(const QString &name);
QList<PosOperation> PosOperations();

struct PosRequest
{
    PosOperation operation = PosOperation::Sale;
    QString ticket;  // 12 digits; empty for check-password and update-tklog
    QString bill;    // bill number
    QString order;   // order id
    QString kind;    // update-checkno: "S" or "U"
    QString newBill; // update-tklog
    QString oldBill; // update-tklog
    bool force = false; // book-recover
    QString card;    // staff card, when the operation checks one
};

// The terminal a request runs for, passed in: nothing of one request stays
// for the next.
struct PosTerminal
{
    QString store;        // DF1, DF2, HL
    QString pos;          // till id
    QString user;         // operating user
    QString businessDate; // as the operations write it ("yyyy/MM/dd")
    ConnectionPtr tickets; // the ticket connection
    ConnectionPtr cards;   // the staff cards (KQ_User); the tickets' when empty
    QString ticketLog;     // the day's ticket log file
};

// The answer: what the operation returned, in typed members, and the lines
// ravelo-pos prints of it.
// The connection was lost before the operation's commit: nothing of it
// was stored, and the same operation may be sent again.
constexpr int kPosNotStored = 69;
// The connection was lost after the commit was sent and before it was
// acknowledged: the operation may or may not have been stored.
constexpr int kPosOutcomeUnknown = 75;

struct PosAnswer
{
    PosOperation operation = PosOperation::Sale;
    // The exit status of ravelo-pos: 0 done, 1 not done, 2 refused by the
    // ticket's state; kPosNotStored and kPosOutcomeUnknown when the
    // connection to the database was lost during the operation.
    int exitStatus = 1;
    // Sale, send, check-password and the bill updates answer true or false;
    // the redemptions and the book check 0, 1 or 2.
    std::optional<bool> done;
    std::optional<int> result;
    std::optional<QString> returnMsg;  // where the operation gives one
    std::optional<bool> cardCheck;     // when a staff card was checked
    std::optional<bool> forced;        // recover-force
    std::optional<QString> tkType;     // send
    std::optional<QString> tkPrice;    // send, as digits ("100.00" -> "100")
    std::optional<clsTKRecoverData> ticket; // recover, recover-force
    QVector<clsTKRecoverData> entries;      // the book's twelve, when shown

    // "Field" and its one-line text, in the order ravelo-pos prints them.
    QList<QPair<QString, QString>> lines() const;
};

// Runs the request for the terminal on the calling thread. The terminal
// globals the operations read (gPOSID, gStoreID, gOPDate, gUserID, gTKCn,
// gTKCode1, gTKLogFile, gTKRecoverData) are set for the call and given back
// afterwards. Never throws: a database failure is in the answer (and Err).
PosAnswer RunPos(const PosRequest &request, const PosTerminal &terminal);

// The terminal globals of a terminal for the life of the object, on the
// calling thread; the earlier values come back at its end. For checks of
// the caller's own that read them (BillNumbersOwned).
class PosTerminalScope
{
public:
    explicit PosTerminalScope(const PosTerminal &terminal);
    ~PosTerminalScope();
    PosTerminalScope(const PosTerminalScope &) = delete;
    PosTerminalScope &operator=(const PosTerminalScope &) = delete;

private:
    QString m_pos, m_store, m_opDate, m_user, m_code, m_log;
    ConnectionPtr m_tkCn;
};

} // namespace ravelo
