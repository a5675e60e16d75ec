// The record page follows the current row of the list: the copy of a row into
// the fields, the four navigation buttons, the list's own events, the page
// tabs, and the query that fills the list.
#include "ui/stockin/fmRavelo.h"

#include "app/ElaPanel.h"
#include "app/errors.h"
#include "app/fields.h"
#include "app/logs.h"
#include "db/catalogue.h"
#include "db/literals.h"
#include "tickets/bmDawnfield.h"
#include "tickets/stockin.h"
#include "ui/grid/FlexGrid.h"
#include "ui/grid/basADOFG.h"
#include "ui/query/fmQuery.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVariant>

namespace ravelo {

namespace {

const char *const kTagProperty = "Tag";

// The hourglass while the list or the record page is being filled; restored
// whatever happens.
class BusyPointer
{
public:
    BusyPointer() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyPointer() { QApplication::restoreOverrideCursor(); }
    BusyPointer(const BusyPointer &) = delete;
    BusyPointer &operator=(const BusyPointer &) = delete;
};

// List columns.
enum ListCol {
    kColRNo = 0, kColRecvNo = 1, kColGroupID = 2, kColTKType = 3, kColTKNoB = 4, kColTKNoE = 5,
    kColIssueTKNo = 6, kColTKCount = 7, kColIssued = 8, kColSold = 9, kColVoided = 10, kColExpiryDate = 11,
    kColReceiveDate = 12, kColRemark = 13, kColUserID = 14, kColUpdUserID = 15, kColFileDate = 16,
    kColUpdDate = 17
};

} // namespace

QString fmRavelo::Tag(const QWidget *field)
{
    return field->property(kTagProperty).toString();
}

void fmRavelo::setTag(QWidget *field, const QString &text)
{
    field->setProperty(kTagProperty, text);
}

void fmRavelo::SetTKCaption(const QString &activity, QLabel *countLabel, QLabel *nameLabel)
{
    if (!countLabel)
        countLabel = lblTKCount;
    if (!nameLabel)
        nameLabel = lblTKName;
    QString count = QStringLiteral("張數:");
    QString name;
    if (activity == QLatin1String("1")) {
        count = QStringLiteral("本數:");
        name = QStringLiteral("白金活動券");
    } else if (activity == QLatin1String("2")) {
        name = QStringLiteral("500元抵用券");
    } else if (activity == QLatin1String("3")) {
        name = QStringLiteral("100元抵用券");
    }
    countLabel->setText(count);
    nameLabel->setText(name);
}

// --- record display ------------------------------------------------------------

void fmRavelo::DataDisp()
{
    // The row is shown, not typed: no field moves on or checks itself.
    ProgramFill filling;
    setStatusText(QString());
    BusyPointer busy;
    try {
        const int rows = fgList->Rows();
        const int r = fgList->Row();
        // No row to show: the record page keeps what it showed.
        if (rows <= 1 || r < 1 || r >= rows)
            return;
        auto cell = [this, r](int col) { return fgList->TextMatrix(r, col); };
        // In this order: the fields' change handlers see the row as typed.
        txtRNo->setText(cell(kColRNo));
        txtRecvNo->setText(cell(kColRecvNo));
        txtGroupID->setText(cell(kColGroupID));
        lblTKName->setText(cell(kColTKType));
        txtTKCount->setText(cell(kColTKCount));
        m_expiryDate.show(ReadDate(cell(kColExpiryDate)).date(), cell(kColExpiryDate));
        m_receiveDate.show(ReadDate(cell(kColReceiveDate)).date(), cell(kColReceiveDate));
        txtUserID->setText(cell(kColUserID));
        txtUpdUserID->setText(cell(kColUpdUserID));
        txtRemark->setText(cell(kColRemark));
        txtFileDate->setText(cell(kColFileDate));
        txtUPDDate->setText(cell(kColUpdDate));
        txtVoidCount->setText(cell(kColVoided));
        txtIssueCount->setText(cell(kColIssued));
        txtSaleCount->setText(cell(kColSold));
        txtIssueTKNo->setText(cell(kColIssueTKNo));
        txtTKNoB->setText(cell(kColTKNoB).right(5));
        txtTKNoE->setText(cell(kColTKNoE).right(5));
        const QString first = cell(kColTKNoB);
        txtTKCode1->setText(first.mid(0, 1));
        txtTKCode2->setText(first.mid(1, 1));
        txtTKCode3->setText(first.mid(2, 2));
        txtTKCode4->setText(first.mid(4, 1));
        for (QLineEdit *e : {txtReceiveDate, txtExpiryDate, txtGroupID})
            setTag(e, e->text());
        m_dispRow = r;

        lblTKName->clear();
        SetTKCaption(txtTKCode2->text());
        setStatusText(QStringLiteral("第") + QString::number(r) + QStringLiteral("/") + QString::number(rows - 1)
                      + QStringLiteral("筆資料"));
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("DataDisp"));
    }
}

// --- navigation ------------------------------------------------------------------
// The record page follows through the list's RowColChange.

namespace {

enum class Move { First, Previous, Next, Last };

void navigate(fmRavelo &form, FlexGrid *list, Move move, ElaPanel *ela, const QString &tag)
{
    try {
        ela->setCaption(QString());
        const int rows = list->Rows();
        if (rows <= 1)
            return;
        const int row = list->Row();
        switch (move) {
        case Move::First:
            if (row == 1)
                return ela->setCaption(LocalMsg(QStringLiteral("RecBOF")));
            list->setRow(1);
            break;
        case Move::Previous:
            if (row <= 1)
                return ela->setCaption(LocalMsg(QStringLiteral("RecBOF")));
            list->setRow(row - 1);
            break;
        case Move::Next:
            if (row + 1 >= rows)
                return ela->setCaption(LocalMsg(QStringLiteral("RecEOF")));
            list->setRow(row + 1);
            break;
        case Move::Last:
            if (row + 1 == rows)
                return ela->setCaption(LocalMsg(QStringLiteral("RecEOF")));
            list->setRow(rows - 1);
            break;
        }
        if (form.currentPage() == kPageList)
            list->setFocus();
    } catch (const std::exception &) {
        ShowErrLog(tag);
    }
}

} // namespace

void fmRavelo::cmdFirst_Click()
{
    navigate(*this, fgList, Move::First, elaMsg, QStringLiteral("cmdFirst_Click"));
}

void fmRavelo::cmdPrevious_Click()
{
    navigate(*this, fgList, Move::Previous, elaMsg, QStringLiteral("cmdPrevious_Click"));
}

void fmRavelo::cmdNext_Click()
{
    navigate(*this, fgList, Move::Next, elaMsg, QStringLiteral("cmdNext_Click"));
}

void fmRavelo::cmdLast_Click()
{
    navigate(*this, fgList, Move::Last, elaMsg, QStringLiteral("cmdLast_Click"));
}

// --- list events and page tabs ---------------------------------------------------

void fmRavelo::connectListEvents()
{
    connect(fgList, &FlexGrid::KeyPress, this, &fmRavelo::fgList_KeyPress);
    connect(fgList, &FlexGrid::DblClick, this, &fmRavelo::fgList_DblClick);
    connect(fgList, &FlexGrid::RowColChange, this, &fmRavelo::fgList_RowColChange);
    connect(fgList, &FlexGrid::AfterSort, this, [this](int, int) { fgList_AfterSort(); });
    connect(fgList, &FlexGrid::BeforeSort, this, &fmRavelo::fgList_BeforeSort);
    connect(tabPage, &QTabWidget::currentChanged, this, &fmRavelo::tabPage_Switch);
}

void fmRavelo::fgList_KeyPress(int &keyAscii)
{
    try {
        // Enter flips between the list and the record page, whatever the
        // browse button's state.
        if (keyAscii == 13)
            cmdBrowse_Click();
    } catch (const std::exception &) {
        WriteErrLog(QStringLiteral("fgList_KeyPress"));
    }
}

void fmRavelo::fgList_DblClick()
{
    try {
        if (cmdBrowse->isEnabled())
            cmdBrowse_Click();
    } catch (const std::exception &) {
        WriteErrLog(QStringLiteral("fgList_DblClick"));
    }
}

void fmRavelo::fgList_RowColChange()
{
    try {
        if (OpMode != kBrowseMode)
            return;
        const int row = fgList->Row();
        // A move to another column of the same row shows nothing new.
        if (row != m_dispRow)
            DataDisp();
        if (row > 0 && !fgList->RowIsVisible(row))
            fgList->ShowCell(row, 0);
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("fgList_RowColChange"));
    }
}

void fmRavelo::fgList_AfterSort()
{
    try {
        // The rows moved: what the record page showed is no longer row m_dispRow.
        m_dispRow = 0;
        if (fgList->Rows() > 1)
            fgList->setRow(1);
        DataDisp();
    } catch (const std::exception &) {
        WriteErrLog(QStringLiteral("fgList_AfterSort"));
    }
}

void fmRavelo::tabPage_Switch(int page)
{
    try {
        // The void page is reached only through the void command, which fills it.
        if (m_page == kPageVoid && page != kPageVoid)
            tabPage->setTabEnabled(kPageVoid, false);
        m_page = page;
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("fmRavelo_tabPage_Switch"));
    }
}

// --- the list ----------------------------------------------------------------------

void fmRavelo::CompleteListRows(int first, int last)
{
    first = std::max(first, 1);
    last = std::min(last, fgList->Rows() - 1);
    if (first > last)
        return;
    QStringList recvNos;
    for (int i = first; i <= last; ++i)
        recvNos << fgList->TextMatrix(i, kColRecvNo);
    // A failed count shows 0: the batches are then absent from the result.
    const QHash<QString, TKCounts> counts = GetCountsOfBatches(recvNos);
    for (int i = first; i <= last; ++i) {
        const TKCounts c = counts.value(fgList->TextMatrix(i, kColRecvNo));
        fgList->setTextMatrix(i, kColTKType, GetTKName(fgList->TextMatrix(i, kColTKType)));
        fgList->setTextMatrix(i, kColVoided, QString::number(c.voided));
        fgList->setTextMatrix(i, kColIssued, QString::number(c.issued));
        fgList->setTextMatrix(i, kColSold, QString::number(c.sold));
    }
}

void fmRavelo::cmdQuery_Click()
{
    try {
        setStatusText(QString());
        // The disabled button is what keeps a second query out while one runs.
        cmdQuery->setEnabled(false);
        if (!ExecQuery()) {
            cmdQuery->setEnabled(true);
            cmdQuery->setFocus();
        }
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("cmdQuery_Click"));
    }
}

bool fmRavelo::ExecQuery()
{
    bool result = false;
    try {
        setStatusText(QString());
        QString where;
        double recCount = 0;
        if (!m_presetWhere.isNull()) {
            where = m_presetWhere;
            // Conditions given without the dialog are counted as its query
            // button counts them: an empty or a very large result leaves the
            // list as it is unless the clerk wants it.
            if (!fmQuery::CheckQueryCount(QStringLiteral("Ticket_Recv"), where, fmQuery::kMaxBrowseCount, recCount))
                return result;
        } else if (!fmQuery::SetQuery(QStringLiteral("Ticket_Recv"), where, recCount, this)) {
            return result;
        }
        // The hourglass only once the dialog is gone: it would cover the dialog too.
        BusyPointer busy;
        m_dispRow = 0;
        bool withCounts = false;
        const QString sql = StockinListSQL(where, &withCounts);
        // Fitted once, when the type names and counts are in.
        if (withCounts) {
            LoadFG(fgList, sql, false, false, [](QStringList &cells) {
                if (cells.size() > kColTKType)
                    cells[kColTKType] = GetTKName(cells.at(kColTKType));
            });
        } else {
            LoadFG(fgList, sql, false, false);
            CompleteListRows(1, fgList->Rows() - 1);
        }
        fgList->AutoSize(0, fgList->Cols() - 1);
        if (fgList->Rows() > 1) {
            fgList->setRow(1);
            SetBrowseMode();
            DataDisp();
        } else {
            // The old rows are gone and nothing came: only add and query make
            // sense now, and the query button must come back.
            SetInitMode();
        }
        result = true;
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("ExecQuery"));
    }
    return result;
}

void fmRavelo::RefreshFGListRow()
{
    bool placeholder = false;
    try {
        if (OpMode == kAddNewMode) {
            fgList->AddItem(QStringLiteral("0\t\t"));
            placeholder = true;
            fgList->setRow(fgList->Rows() - 1);
        }
        if (!FGLoadRow(fgList, StockinListRowSQL(NumericText(txtRNo->text()).toLongLong()))) {
            // A row that could not be read must not stay behind as "0".
            if (placeholder)
                fgList->RemoveItem(fgList->Rows() - 1);
            return;
        }
        placeholder = false;
        const int r = fgList->Row();
        // The row is read raw; its dates are shown as the loaded rows show
        // them, or the record page would take a time of day into its date
        // fields the next time it shows this row.
        for (const int col : {int(kColExpiryDate), int(kColReceiveDate)}) {
            const QString raw = fgList->TextMatrix(r, col);
            if (!raw.isEmpty())
                fgList->setTextMatrix(r, col, DBDateDisp(raw));
        }
        CompleteListRows(r, r);
        // The record page shows this row already.
        m_dispRow = r;
        setStatusText(QStringLiteral("第") + QString::number(r) + QStringLiteral("/")
                      + QString::number(fgList->Rows() - 1) + QStringLiteral("筆資料"));
        fgList->AutoSize(0, fgList->Cols() - 1);
    } catch (const std::exception &) {
        if (placeholder)
            fgList->RemoveItem(fgList->Rows() - 1);
        ShowErrLog(QStringLiteral("RefreshFGListRow"));
    }
}

void fmRavelo::RemoveFGListRow()
{
    try {
        fgList->RemoveItem();
        m_dispRow = 0;
        if (fgList->Rows() <= 1) {
            SetInitMode();
            return;
        }
        if (fgList->Row() == -1)
            fgList->setRow(fgList->Rows() - 1);
        DataDisp();
        fgList->setRowSel(fgList->Row());
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("RemoveFGListRow"));
    }
}

} // namespace ravelo
