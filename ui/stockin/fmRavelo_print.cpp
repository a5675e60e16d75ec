// Printing the stock-in list: all columns at once, or the columns the clerk
// picks by clicking their headers in print configuration.
#include "ui/stockin/fmRavelo.h"

#include "app/errors.h"
#include "app/globals.h"
#include "app/logs.h"
#include "app/msgbox.h"
#include "db/catalogue.h"
#include "report/bmPrintGrid.h"
#include "ui/grid/FlexGrid.h"

#include <QApplication>
#include <QPushButton>

namespace ravelo {

void fmRavelo::cmdPrint_Click()
{
    try {
        setStatusText(QString());
        QApplication::setOverrideCursor(Qt::WaitCursor);
        SetPrintCfgMode();
        gMsg = QStringLiteral("是否要選擇列印欄位?");
        // The hourglass would otherwise sit over the question.
        QApplication::restoreOverrideCursor();
        if (MsgBox(gMsg, MsgButtons::YesNo, MsgStyle::Question, kAppTitle, MsgResult::No) == MsgResult::Yes) {
            setStatusText(QStringLiteral("請點選標題區選擇要列印的欄位"));
            gPrintCfg = true;
            return;
        }
        SetPrintField(*fgList, -1, true);
        finishPrint(PrintReport(*fgList, QString(), QString(), 11));
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("cmdPrint_Click"));
    }
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

void fmRavelo::ExecPrintCfg()
{
    // Nothing chosen yet: the clerk is told so and goes on choosing.
    if (!HasPrintField(*fgList)) {
        gMsg = kChooseAPrintField;
        MsgBox(gMsg, MsgButtons::OK, MsgStyle::Information);
        setStatusText(QStringLiteral("請點選標題區選擇要列印的欄位"));
        cmdExec->setEnabled(true);
        cmdExec->setFocus();
        return;
    }
    finishPrint(PrintReport(*fgList, QString(), QString(), 10));
}

void fmRavelo::finishPrint(bool printed)
{
    ReturnPrintField(*fgList);
    fgList->setHeaderSort(1);
    SetBrowseMode();
    gPrintCfg = false;
    // SetBrowseMode empties the status line; the outcome stays readable.
    setStatusText(LocalMsg(printed ? QStringLiteral("PrintOK") : QStringLiteral("ErrorPrint")));
}

// The rows never change in print configuration: taking the marks away gives
// the list back as it was.
void fmRavelo::RestorePrintCfgList()
{
    ReturnPrintField(*fgList);
}

void fmRavelo::fgList_BeforeSort(int col, int &order)
{
    if (!gPrintCfg)
        return;
    SetPrintField(*fgList, col, false);
    order = 0;
}

} // namespace ravelo
