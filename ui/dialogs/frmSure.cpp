/*
 * Builds and runs the shared message dialog: a message panel over an optional FlexGrid list, with
 * a bottom bar holding OK and Cancel. SHOWMSG fills the message, optionally loads a recordset
 * through PickRST, hides whichever panel is empty, places the buttons, picks the tall or short
 * height and runs the dialog through execWithHook. finish stores the answer in m_result before
 * closing, and SHOWMSG reads it once exec returns. SHOWMSG does not clear the list, so lines from
 * AddLine or an earlier recordset stay until ClearMsgFrom or the next PickRST. layoutBody reads
 * which panels are hidden, so it must run after every visibility or size change.
 */
#include "ui/dialogs/frmSure.h"

#include "app/fonts.h"

#include "app/ElaPanel.h"
#include "app/errors.h"
#include "app/fields.h"
#include "app/globals.h"
#include "app/logs.h"
#include "app/twips.h"
#include "db/Recordset.h"
#include "ui/dialogs/modal.h"
#include "ui/grid/FlexGrid.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>

namespace ravelo {

namespace {

// A guarded pointer becomes null when the dialog is destroyed, for example along with its parent,
// so instance() then builds a new one.
QPointer<frmSure> g_instance;
// Test callback that execWithHook receives on every SHOWMSG; it stays set until an empty function
// replaces it.
std::function<void(frmSure &)> g_hook;

// Sizes in twips. The two window heights are outer heights; the title bar
// and borders they allowed for leave a client area 510 twips lower.
constexpr int kWidth = 6195;
// Client heights after the allowance: the tall window gives 5910 − 510 = 5400 twips and the short
// one 4200 − 510 = 3690.
constexpr int kTallHeight = 5910;
constexpr int kShortHeight = 4200;
constexpr int kCaptionAllowance = 510;
// The bar takes this height from the bottom of the client area, and the body is everything above
// it.
constexpr int kBarHeight = 795;
constexpr int kButtonWidth = 1875;
constexpr int kButtonHeight = 615;
constexpr int kButtonTop = 90;
constexpr int kPanelMargin = 90;
// The list is placed at this top and height only when both the message and the list show;
// otherwise it fills the body.
constexpr int kListTop = 2940;
constexpr int kListHeight = 1590;

} // namespace

// If construction throws, the error is logged and null is returned, so callers must check the
// pointer.
frmSure *frmSure::instance()
{
    if (!g_instance) {
        try {
            g_instance = new frmSure(gMainForm);
        } catch (const std::exception &) {
            ShowErrLog(QStringLiteral("frmSure_Form_Load"));
        }
    }
    return g_instance;
}

void frmSure::setTestHook(std::function<void(frmSure &)> hook)
{
    g_hook = std::move(hook);
}

// CustomizeWindowHint with only the title and close hints leaves a close box and no minimize or
// maximize; the fixed-size hint removes resizing on Windows.
frmSure::frmSure(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                          | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmSure"));
    setModal(true);
    setWindowTitle(QStringLiteral("訊息視窗"));

    ela1 = new ElaPanel(this);
    ela1->setObjectName(QStringLiteral("ela1"));
    elaMsg = new ElaPanel(ela1);
    elaMsg->setObjectName(QStringLiteral("elaMsg"));
    elaMsg->setFrameStyle(QFrame::NoFrame);
    elaMsg->setWordWrap(true);
    elaMsg->setCaptionAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    elaMsg->setFont(designFont(QStringLiteral("新細明體"), 12));

    elaList = new ElaPanel(this);
    elaList->setObjectName(QStringLiteral("elaList"));
    fgList = new FlexGrid(elaList);
    fgList->setObjectName(QStringLiteral("fgList"));
    fgList->setFocusPolicy(Qt::NoFocus);

    elaSure = new ElaPanel(this);
    elaSure->setObjectName(QStringLiteral("elaSure"));
    elaSure->setFrameStyle(QFrame::Panel | QFrame::Raised);
    cmdOK = new QPushButton(QStringLiteral("確定"), elaSure);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdCancel = new QPushButton(QStringLiteral("取消"), elaSure);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    // Neither button is default or auto-default, so Enter only acts through the event filter
    // installed here on the focused button.
    for (QPushButton *b : {cmdOK, cmdCancel}) {
        b->setFont(designFont(QStringLiteral("新細明體"), 14.25, true));
        b->setAutoDefault(false);
        b->setDefault(false);
        b->resize(twips(kButtonWidth), twips(kButtonHeight));
        b->installEventFilter(this);
    }
    // Both buttons go through finish, which records the answer before the modal loop ends.
    connect(cmdOK, &QPushButton::clicked, this, [this] { finish(true); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { finish(false); });

    // First use: empty message, empty list, list hidden.
    elaMsg->setCaption(QString());
    fgList->setRows(0);
    fgList->setCols(0);
    elaList->hide();
    // Starts at the tall size; SHOWMSG sets the size again on every call.
    setFixedSize(twips(kWidth), twips(kTallHeight - kCaptionAllowance));
    layoutBody();
}

// Worked sizes for the tall window: body = 5400 − 795 = 4605 twips. With both panels showing, the
// message ends at 2940 − 60 = 2880 and the list covers 2940 to 4530.
void frmSure::layoutBody()
{
    const int w = width();
    const int barH = twips(kBarHeight);
    const int bodyH = height() - barH;
    const int m = twips(kPanelMargin);
    elaSure->setGeometry(0, bodyH, w, barH);

    // isHidden is used rather than isVisible because isVisible is false for every child before the
    // dialog has been shown.
    const bool list = !elaList->isHidden();
    const bool msg = !ela1->isHidden();
    if (list && msg)
        elaList->setGeometry(m, twips(kListTop), w - 2 * m, twips(kListHeight));
    else
        elaList->setGeometry(m, m, w - 2 * m, bodyH - 2 * m);
    const int msgBottom = list && msg ? twips(kListTop) - twips(60) : bodyH - m;
    ela1->setGeometry(m, m, w - 2 * m, msgBottom - m);
    elaMsg->setGeometry(twips(60), twips(135), ela1->width() - twips(165), ela1->height() - twips(345));
    fgList->setGeometry(twips(120), m, elaList->width() - twips(225), elaList->height() - 2 * m);
}

bool frmSure::SHOWMSG(const QString &pvMsg, const QString &pvTitle, const QString &pvReturn, Recordset *pRST,
                      const QString &pvButtonOKTitle, const QString &pvButtonCancelTitle, bool pbShortSize)
{
    bool result = false;
    try {
        // Lets pending paints and timers run, but not user input, before the dialog's content
        // changes.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        elaMsg->setCaption(pvMsg);
        // A recordset replaces the list; without one, the list keeps what earlier calls left in
        // it.
        if (pRST)
            PickRST(pRST);
        // Hidden when empty, or when only PickRST's single field-name column remains. PickRST on a
        // recordset already at its end leaves Rows 0 and Cols 1.
        elaList->setHidden(fgList->Rows() == 0 || fgList->Cols() == 1);
        // A message of only blanks hides the message panel, so the list fills the body.
        ela1->setHidden(pvMsg.trimmed().isEmpty());
        cmdOK->setText(pvButtonOKTitle);
        cmdCancel->setText(pvButtonCancelTitle);
        setWindowTitle(pvTitle);

        // Button placement in twips over the bar's width.
        const int barW = kWidth;
        // Comparison ignores case. "N" gives a single centred OK at (6195 − 1875) / 2 = 2160
        // twips. Any other value shows both buttons with equal gaps: (6195 − 3750) / 3 = 815, so
        // OK is at 815 and Cancel at 2 × 815 + 1875 = 3505.
        if (pvReturn.toUpper() == QLatin1String("N")) {
            cmdCancel->hide();
            cmdOK->move(twips((barW - kButtonWidth) / 2), twips(kButtonTop));
        } else {
            cmdCancel->show();
            const int left = (barW - kButtonWidth - kButtonWidth) / 3;
            cmdOK->move(twips(left), twips(kButtonTop));
            cmdCancel->move(twips(2 * left + kButtonWidth), twips(kButtonTop));
        }

        // The short height is used only when the list has no rows; any list gets the tall window.
        const bool shortWindow = fgList->Rows() == 0 && pbShortSize;
        setFixedSize(twips(kWidth), twips((shortWindow ? kShortHeight : kTallHeight) - kCaptionAllowance));
        layoutBody();
        CenterForm(this);
        // OK starts with the focus, so Enter answers OK.
        cmdOK->setFocus();

        // Blocks until finish ends the loop; a test hook runs once the loop is running.
        execWithHook(this, g_hook);
        result = m_result;
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("frmSure_ShowMsg"));
        // A failure answers false, the same as Cancel.
        return false;
    }
    return result;
}

// Turns the recordset on its side: one grid row per field and one column per remaining record.
// Drawing is off during the loop, and the recordset is left at its end.
bool frmSure::PickRST(Recordset *pRST)
{
    try {
        // Cols is set to 1 before adding the names because AddItem cuts each line to Cols cells;
        // Rows 0 drops the earlier list.
        fgList->setCols(1);
        fgList->setRows(0);
        if (!pRST || pRST->EOF_())
            return false;
        const int fields = pRST->FieldCount();
        fgList->setRedraw(false);
        for (int i = 0; i < fields; ++i)
            fgList->AddItem(pRST->FieldName(i));
        fgList->setFixedCols(1);
        // Each record adds a column, and field i of that record goes into row i of the new column.
        while (!pRST->EOF_()) {
            fgList->setCols(fgList->Cols() + 1);
            const int c = fgList->Cols() - 1;
            fgList->setColAlignment(c, FlexGrid::AlignLeft);
            for (int i = 0; i < fields; ++i)
                fgList->setTextMatrix(i, c, pRST->Text(i));
            pRST->MoveNext();
        }
        fgList->AutoSize(0, fgList->Cols() - 1);
        fgList->setRedraw(true);
    } catch (const std::exception &) {
        // Drawing is turned back on even after a failure so the grid is not left frozen.
        fgList->setRedraw(true);
        ShowErrLog(QStringLiteral("frmSure_PickRST"));
    }
    return false;
}

void frmSure::SetList(int pvFixedCols, int pvFixedRows, double pvFontSize)
{
    try {
        fgList->setFixedCols(pvFixedCols);
        fgList->setFixedRows(pvFixedRows);
        fgList->setFontSize(pvFontSize);
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("frmSure_SetList"));
    }
}

void frmSure::AddLine(const QString &pvLine)
{
    try {
        // Cols follows this line's tab count, so "a\tb\tc" sets 3. A later, shorter line lowers
        // Cols and cuts earlier rows' cells beyond it.
        fgList->setCols(pvLine.split(QLatin1Char('\t')).size());
        fgList->AddItem(pvLine);
        fgList->AutoSize(0, fgList->Cols() - 1);
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("frmSure_AddLine"));
    }
}

// Returns the list to default settings and empties the message; panel visibility is recomputed by
// the next SHOWMSG.
void frmSure::ClearMsgFrom()
{
    try {
        elaMsg->setCaption(QString());
        fgList->setRows(0);
        fgList->setCols(0);
        fgList->setFixedCols(0);
        fgList->setFixedRows(0);
        fgList->setFontSize(12);
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("frmSure_ClearFrom"));
    }
}

// m_result is set before done() so SHOWMSG can read it after exec returns.
void frmSure::finish(bool ok)
{
    m_result = ok;
    done(ok ? QDialog::Accepted : QDialog::Rejected);
}

// The close box of the title bar counts as Cancel.
void frmSure::closeEvent(QCloseEvent *event)
{
    // Ignoring the event leaves the closing to finish, which gives the close box the false result
    // of Cancel.
    event->ignore();
    finish(false);
}

// The dialog has no keys of its own (no Esc, no default button); Enter and
// Space press the focused button.
void frmSure::keyPressEvent(QKeyEvent *event)
{
    // Skipping QDialog's handler keeps Esc from rejecting the dialog.
    event->ignore();
}

bool frmSure::eventFilter(QObject *watched, QEvent *event)
{
    // Return or Enter on a focused OK or Cancel button clicks that button and consumes the key;
    // other keys and targets go on to QDialog.
    if (event->type() == QEvent::KeyPress && (watched == cmdOK || watched == cmdCancel)) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            static_cast<QPushButton *>(watched)->click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace ravelo
