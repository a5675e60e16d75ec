// One stock-in workstation (or the issuing side) in a race: opens the screen
// offscreen on its own connection, prepares its operation, waits at the
// start barrier, then confirms and prints one line: "added|RecvNo",
// "updated", "deleted", "issued", or "refused|what the clerk was shown".
// Usage: stockinracer CONNECTION-STRING OPERATION ARGS...
//   add FIRST LAST      a batch of the 10-digit numbers FIRST..LAST
//   update REMARK       the first stored batch, with a new remark
//   delete              the first stored batch
//   issue RECVNO HOLDMS an issue row of batch RECVNO, committed HOLDMS later
#include "app/globals.h"
#include "db/Connection.h"
#include "db/Recordset.h"
#include "db/basADODB.h"
#include "db/literals.h"
#include "tests/common/TestRace.h"
#include "tests/ui/CatalogueFixture.h"
#include "tests/ui/ListFixture.h"
#include "tests/ui/ScreenControls.h"
#include "tickets/bmDawnfield.h"
#include "ui/grid/FlexGrid.h"
#include "ui/grid/basADOFG.h"
#include "ui/stockin/fmRavelo.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTextStream>
#include <QThread>

using namespace ravelo;
using namespace ravelo::test::controls;

namespace {

QString shownTexts(const ScriptedUi &ui)
{
    QStringList texts;
    for (const auto &s : ui.shown)
        texts << s.text;
    return texts.join(QLatin1Char(';'));
}

// The issuing side as it must behave: in one transaction, which it holds
// open for a while, it reads its batch so that the batch stays (SQLite: an
// immediate transaction; a server: FOR KEY SHARE), refuses when the batch is
// gone, and writes its issue row.
QString issue(const QString &recvNo, int holdMs)
{
    try {
        TransactionGuard trans(*gCn, true);
        QString sql = QStringLiteral("select RNo from Ticket_Recv where RecvNo = ") + QuotText(recvNo);
        if (gCn->driverName() == QLatin1String("QPSQL"))
            sql += QStringLiteral(" FOR KEY SHARE");
        if (gCn->OpenRecordset(sql)->EOF_())
            return QStringLiteral("refused|no batch");
        gCn->Execute(QStringLiteral("INSERT INTO Ticket_Issue (RecvNo, IssNo, TKNoB, TKNoE, TKCount) VALUES (")
                     + QuotText(recvNo) + QStringLiteral(", 'S1', '1120100001', '1120100010', 10)"));
        QThread::msleep(static_cast<unsigned long>(holdMs));
        trans.commit();
        return QStringLiteral("issued");
    } catch (const RvError &e) {
        return QStringLiteral("refused|") + e.description().simplified();
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        QTextStream(stderr) << "usage: stockinracer CONNECTION-STRING OPERATION ARGS...\n";
        return 2;
    }
    test::CatalogueFixture cat;
    if (!cat.ok()) {
        QTextStream(stderr) << "no catalogue\n";
        return 1;
    }
    gUserID = QStringLiteral("W%1").arg(QCoreApplication::applicationPid());
    if (!ConnectADO(args.at(1), gCn)) {
        QTextStream(stderr) << "cannot connect\n";
        return 1;
    }
    SetDBType(gCn);
    gTKCn = gCn;
    const QString op = args.at(2);
    QString line;
    {
        auto form = std::make_unique<fmRavelo>();
        form->Load();
        if (op == QLatin1String("add") && args.size() == 5) {
            QTest::mouseClick(pushButton(*form, "cmdAddnew"), Qt::LeftButton);
            const QString first = args.at(3);
            lineEdit(*form, "txtTKCode1")->setText(first.mid(0, 1));
            lineEdit(*form, "txtTKCode2")->setText(first.mid(1, 1));
            lineEdit(*form, "txtTKCode3")->setText(first.mid(2, 2));
            lineEdit(*form, "txtTKCode4")->setText(first.mid(4, 1));
            lineEdit(*form, "txtTKNoB")->setText(first.right(5));
            lineEdit(*form, "txtTKNoE")->setText(args.at(4).right(5));
            lineEdit(*form, "txtTKCount")->setText(QString::number(args.at(4).toLongLong() - first.toLongLong() + 1));
            lineEdit(*form, "txtGroupID")->setText(QStringLiteral("12"));
            test::awaitStart();
            cat.ui.clear();
            form->cmdExec_Click();
            line = form->OpMode == kBrowseMode ? QStringLiteral("added|") + lineEdit(*form, "txtRecvNo")->text()
                                               : QStringLiteral("refused|") + shownTexts(cat.ui);
        } else if (op == QLatin1String("update") && args.size() == 4) {
            test::showStored(*form);
            QTest::mouseClick(pushButton(*form, "cmdUpdate"), Qt::LeftButton);
            lineEdit(*form, "txtRemark")->setText(args.at(3));
            test::awaitStart();
            cat.ui.clear();
            form->cmdExec_Click();
            line = form->OpMode == kBrowseMode ? QStringLiteral("updated")
                                               : QStringLiteral("refused|") + shownTexts(cat.ui);
        } else if (op == QLatin1String("delete") && args.size() == 3) {
            test::showStored(*form);
            test::awaitStart();
            cat.ui.clear();
            line = form->ExecDelete() ? QStringLiteral("deleted") : QStringLiteral("refused|") + shownTexts(cat.ui);
        } else if (op == QLatin1String("issue") && args.size() == 5) {
            test::awaitStart();
            line = issue(args.at(3), args.at(4).toInt());
        } else {
            QTextStream(stderr) << "unknown operation " << op << "\n";
            return 2;
        }
    }
    QTextStream(stdout) << line << Qt::endl;
    gTKCn.reset();
    gCn.reset();
    return 0;
}
