// One point-of-sale terminal in a race: connects on its own, waits at the
// start barrier, then runs one operation over the given tickets and prints one
// line per ticket, "TKNO|RESULT|CODE[|MESSAGE]", so that the test can tell who won.
// Usage: posracer CONNECTION-STRING LOGDIR POSID OPERATION TKNO...
// Operations: sale (TKSale: True/False and the message), recover (TKRecover:
// result and code), book (TKRecoverBook, then TKBookRecover when all twelve
// are valid: 0 and "0000" when redeemed), force (TKRecover, then
// TKRecoverForce when refused: 0 and "0000" when forced, else the code).
// A stock-in workstation voiding a range instead:
//   posracer CONNECTION-STRING LOGDIR WS void RECVNO PREFIX FIRST LAST SKIP AGAIN...
// reads the range's voided numbers before the start as the screen does, voids
// FIRST..LAST (five-digit sequence numbers after PREFIX) skipping the voided
// ones when SKIP is 1, answers "go on" to the question of a voided ticket
// only for the ticket numbers AGAIN, and prints "written|N|ended" (ended 1
// when the void ended before the range's end), "gone" when it found the batch
// deleted, and one "asked|TKNO" a question.
//   posracer CONNECTION-STRING LOGDIR WS delete RECVNO
// deletes the stock-in batch RECVNO and prints "deleted" or "kept|message".
#include "app/errors.h"
#include "app/globals.h"
#include "app/msgbox.h"
#include "app/settings.h"
#include "db/Connection.h"
#include "db/Recordset.h"
#include "db/basADODB.h"
#include "tests/common/TestRace.h"
#include "tickets/bmDawnfield.h"
#include "tickets/stockin.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

using namespace ravelo;

namespace {

QString runOne(const QString &op, const QString &tkNo)
{
    if (op == QLatin1String("sale")) {
        QString msg;
        const bool ok = TKSale(tkNo, QStringLiteral("B") + gPOSID, msg);
        return (ok ? QStringLiteral("True|") : QStringLiteral("False|")) + msg;
    }
    if (op == QLatin1String("recover")) {
        const int r = TKRecover(tkNo, QString(), QStringLiteral("B") + gPOSID);
        return QString::number(r) + QLatin1Char('|') + gTKRecoverData[1].ReturnCode + QLatin1Char('|')
               + gTKRecoverData[1].ReturnMsg;
    }
    if (op == QLatin1String("book")) {
        QString msg;
        int r = TKRecoverBook(tkNo, msg);
        if (r == 0)
            r = TKBookRecover(false) ? 0 : 2;
        QString codes;
        for (int i = 1; i <= 12; ++i)
            codes += gTKRecoverData[i].ReturnCode + QLatin1Char(i < 12 ? ',' : ' ');
        return QString::number(r) + QLatin1Char('|') + codes.trimmed();
    }
    if (op == QLatin1String("force")) {
        int r = TKRecover(tkNo, QString(), QStringLiteral("B") + gPOSID);
        if (r == 2)
            r = TKRecoverForce(QStringLiteral("B") + gPOSID, QString()) ? 0 : 2;
        if (r == 0)
            return QStringLiteral("0|0000|");
        return QString::number(r) + QLatin1Char('|') + gTKRecoverData[1].ReturnCode + QLatin1Char('|')
               + gTKRecoverData[1].ReturnMsg;
    }
    return QStringLiteral("?|unknown operation");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 6) {
        QTextStream(stderr) << "usage: posracer CONNECTION-STRING LOGDIR POSID OPERATION TKNO...\n";
        return 2;
    }
    const QDir logDir(args.at(2));
    const QString tag = QStringLiteral("posracer-%1").arg(QCoreApplication::applicationPid());
    gLogFile = logDir.filePath(tag + QStringLiteral(".LOG"));
    gErrFile = logDir.filePath(tag + QStringLiteral(".ERR"));
    setProgramDir(logDir.path());
    setUserInterface(nullptr);
    if (!ConnectADO(args.at(1), gCn)) {
        QTextStream(stderr) << "cannot connect\n";
        return 1;
    }
    SetDBType(gCn);
    gTKCn = gCn;
    gPOSID = args.at(3);
    gStoreID = QStringLiteral("DF1");
    gUserID = QStringLiteral("U") + gPOSID;
    gOPDate = QStringLiteral("2024/05/01");
    InitTKCode1();
    gTKLogFile = TKLogFilePath(QDate(2024, 5, 1));
    const QString op = args.at(4);
    const QStringList tickets = args.mid(5);

    if (op == QLatin1String("void") && tickets.size() >= 5) {
        VoidRequest request;
        request.recvNo = tickets.at(0);
        request.prefix = tickets.at(1);
        request.first = tickets.at(2).toLongLong();
        request.last = tickets.at(3).toLongLong();
        request.opDate = QDate(2024, 5, 1);
        request.userId = gUserID;
        const bool skip = tickets.at(4) == QLatin1String("1");
        const QStringList again = tickets.mid(5);
        const QSet<QString> voided = VoidedNumbers(*gCn, request);
        QStringList asked;
        VoidListener listener;
        listener.voidedAgain = [&](const QString &tkNo) {
            asked << tkNo;
            return again.contains(tkNo);
        };
        test::awaitStart();
        const VoidResult result = RunVoid(gCn, request, voided, skip, listener);
        QTextStream out(stdout);
        out << "written|" << result.written << '|' << (result.ended ? 1 : 0) << '\n';
        if (result.batchGone)
            out << "gone\n";
        for (const QString &tkNo : std::as_const(asked))
            out << "asked|" << tkNo << '\n';
        out.flush();
        gTKCn.reset();
        gCn.reset();
        return 0;
    }

    if (op == QLatin1String("delete") && tickets.size() == 1) {
        StockinBatch batch;
        batch.recvNo = tickets.at(0);
        batch.rno = gCn->OpenRecordset(QStringLiteral("SELECT RNo FROM Ticket_Recv WHERE RecvNo = '") + batch.recvNo
                                       + QLatin1Char('\''))
                        ->Value(0)
                        .toLongLong();
        test::awaitStart();
        const StockinOutcome outcome = DeleteStockin(*gCn, batch);
        QTextStream out(stdout);
        out << (outcome.ok() ? QStringLiteral("deleted") : QStringLiteral("kept|") + outcome.message) << '\n';
        out.flush();
        gCn.reset();
        gTKCn.reset();
        return 0;
    }

    test::awaitStart();
    QTextStream out(stdout);
    for (const QString &tkNo : tickets)
        out << tkNo << '|' << runOne(op, tkNo) << '\n';
    out.flush();
    gTKCn.reset();
    gCn.reset();
    return 0;
}
