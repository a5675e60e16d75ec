// The settlement and audit pages of "其它作業". The figures come from
// tickets/settlement (one statement each), read on a connection of their own
// in a worker thread (OtherWork.h) and shown in grids of the screen's kind;
// the settlement also as a chart of each store's net.
#include "ui/stockin/fmRavelo_settlement.h"

#include "app/ElaPanel.h"
#include "app/errors.h"
#include "app/fields.h"
#include "app/fonts.h"
#include "app/globals.h"
#include "app/logs.h"
#include "app/twips.h"
#include "db/Connection.h"
#include "db/catalogue.h"
#include "db/literals.h"
#include "report/bmPrintGrid.h"
#include "tickets/overview.h"
#include "ui/dialogs/frmFgDate.h"
#include "ui/grid/FlexGrid.h"
#include "ui/stockin/OtherWork.h"
#include "ui/stockin/fmRavelo.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QLabel>
#include <QLegend>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace ravelo {

namespace {

// The font family of the chart titles and axis labels on both pages.
const QString kMing = QStringLiteral("新細明體");

// Reads the shown text back. When that gives another day than d, as a display format without a day
// would, the report prints DayText(d) instead, so the subtitle always names the exact day.
QString dayShown(const QDate &d)
{
    // On paper the day is named, also where the display format leaves it
    // out: "2026/06" would read as the whole month.
    const QString shown = DBDateDisp(d);
    return ReadDate(shown).date() == d ? shown : DayText(d);
}

// Puts both the display text and the full date into the field, so a format that drops the day
// still leaves the exact day behind the text for FieldDay to read.
void showDay(QLineEdit *field, const QDate &day)
{
    ShowDate(field, DBDateDisp(day), FullDateText(day));
}

// Builds the From and To pair of a page. The prefix goes into every object name, so "S" gives
// cmdSFrom, textSFrom, cmdSTo and textSTo. Both pages use the same twips places because each is
// its own widget in the stack.
void buildPeriod(PeriodFields &p, QWidget *page, ElaPanel *ela, const char *prefix)
{
    // A byte array, so that "cmd" + name + "From" joins into the char-based object name the
    // helpers take.
    const QByteArray name(prefix);
    p.cmdFrom = OtherWorkButton(page, "cmd" + name + "From", QStringLiteral("&F起日"), twipsRect(150, 120, 660, 405));
    p.textFrom = OtherWorkField(page, "text" + name + "From", twipsRect(870, 150, 1400, 330));
    p.cmdTo = OtherWorkButton(page, "cmd" + name + "To", QStringLiteral("&T迄日"), twipsRect(2330, 120, 660, 405));
    p.textTo = OtherWorkField(page, "text" + name + "To", twipsRect(3050, 150, 1400, 330));
    // The third element is the flag FieldDay gets. It is true only for To, where a bare year and
    // month means the month's last day.
    for (auto [button, field, last] : { std::tuple{ p.cmdFrom, p.textFrom, false }, std::tuple{ p.cmdTo, p.textTo, true } }) {
        // Copied into plain locals: a lambda cannot capture a structured binding before C++20.
        QLineEdit *f = field;
        const bool isLast = last;
        // The page is the context object, so the connection ends with the page.
        QObject::connect(button, &QPushButton::clicked, page, [f] {
            try {
                PickDateInto(f);
            } catch (const std::exception &) {
                ShowErrLog(QStringLiteral("fmRavelo_cmdPeriod_Click"));
            }
        });
        // An empty field passes here; readPeriod decides later whether the page needs it. A wrong
        // date is refused on the status panel. A good date is rewritten in its checked form.
        setValidateHandler(f, [f, ela, isLast] {
            if (f->text().trimmed().isEmpty())
                return true;
            const QDate day = FieldDay(f, isLast);
            if (!day.isValid())
                return RejectField(f, ela, QStringLiteral("日期格式錯誤"));
            const QString t = CheckedDateText(f);
            if (t.isEmpty())
                showDay(f, day); // a month: the clerk sees which day it stands for
            else if (t != f->text())
                f->setText(t);
            return true;
        });
    }
    QWidget::setTabOrder(p.textFrom, p.textTo);
}

// Both fields start on the last whole month. In month 3, From shows day 1 of month 2, and To shows
// day 1 of month 3 less one day, the last day of month 2.
void initPeriod(PeriodFields &p)
{
    // The selector calls InitForm on every switch, so a period the clerk typed or one already set
    // is kept.
    if (!p.textFrom->text().isEmpty() || !p.textTo->text().isEmpty())
        return;
    const QDate thisMonth(QDate::currentDate().year(), QDate::currentDate().month(), 1);
    showDay(p.textFrom, thisMonth.addMonths(-1));
    showDay(p.textTo, thisMonth.addDays(-1));
}

// The period of the fields; false (the field refused, the focus on it) when
// one is no day or the period ends before it begins. An empty field is no
// bound when optional, else refused.
bool readPeriod(PeriodFields &p, ElaPanel *ela, bool optional, QDate &from, QDate &to)
{
    // Each bound is reset first, so an optional field left blank yields an invalid date, which
    // callers read as no bound.
    for (auto [field, day, last] : { std::tuple{ p.textFrom, &from, false }, std::tuple{ p.textTo, &to, true } }) {
        *day = QDate();
        // A field holding only spaces counts as empty.
        if (field->text().trimmed().isEmpty() && optional)
            continue;
        *day = FieldDay(field, last);
        if (!day->isValid()) {
            field->setFocus();
            return RejectField(field, ela, QStringLiteral("日期格式錯誤"));
        }
    }
    // Order is checked only when both bounds exist. Equal dates pass, giving a one-day period.
    if (from.isValid() && to.isValid() && to < from) {
        p.textTo->setFocus();
        return RejectField(p.textTo, ela, QStringLiteral("迄日不可早於起日"));
    }
    return true;
}

// An open bound reads "…", so an audit without a From shows "… – " and then the To day.
QString periodText(const QDate &from, const QDate &to)
{
    return QStringLiteral("期間: ") + (from.isValid() ? dayShown(from) : QStringLiteral("…")) + QStringLiteral(" – ")
           + (to.isValid() ? dayShown(to) : QStringLiteral("…"));
}

// The first leftColumns columns hold text and align left; the rest hold figures and align right.
// The store grid has 1, the ticket grids 2 and the audit grid 7.
void initGrid(FlexGrid *g, const QStringList &headers, int leftColumns)
{
    g->setRows(1);
    g->setFixedRows(1);
    g->setFixedCols(0);
    g->setFormatString(headers.join(QLatin1Char('|')));
    for (int c = 0; c < g->Cols(); ++c) {
        g->setFixedAlignment(c, FlexGrid::AlignCenter);
        g->setColAlignment(c, c < leftColumns ? FlexGrid::AlignLeft : FlexGrid::AlignRight);
    }
    g->setSelectionMode(FlexGrid::SelectionByRow);
    g->AutoSize(0, g->Cols() - 1);
}

// setRows(1) keeps only the header, and redraw stays off while rows are added. The first data row
// is selected only when there is one, so an empty result leaves the cursor on the header.
void fillGrid(FlexGrid *g, const QList<QStringList> &rows)
{
    g->setRedraw(false);
    g->setRows(1);
    for (const QStringList &r : rows)
        g->AddCells(r);
    g->AutoSize(0, g->Cols() - 1);
    g->setRedraw(true);
    if (g->Rows() > 1)
        g->setRow(1);
}

// The grid as a report in the preview window (print, PDF, CSV, XLS, XLSX).
bool printGrid(FlexGrid &grid, const QString &title, const QString &subtitle, ElaPanel *ela)
{
    // A grid with only its header prints nothing and leaves the status line as it was.
    if (grid.Rows() <= 1)
        return false;
    // The print marks are set before the report and taken away after it, the same pairing as the
    // list's print, so the shown grid comes back unchanged.
    SetPrintField(grid, -1, true);
    const bool ok = PrintReport(grid, title, subtitle, 10);
    ReturnPrintField(grid);
    ela->setCaption(LocalMsg(ok ? QStringLiteral("PrintOK") : QStringLiteral("ErrorPrint")));
    return ok;
}

} // namespace

// --- 跨店結算 ---------------------------------------------------------------------

fmRaveloSettlement::fmRaveloSettlement(fmRavelo &form, QWidget *parent) : QWidget(parent), m_form(form)
{
    setObjectName(QStringLiteral("fmRaveloSettlement"));
    // Prefix "S" keeps these object names apart from the audit page's "A" fields.
    buildPeriod(period, this, m_form.statusLine(), "S");
    lblActivity = new QLabel(QStringLiteral("活動別:"), this);
    lblActivity->setObjectName(QStringLiteral("lblSActivity"));
    lblActivity->setGeometry(twipsRect(4470, 150, 800, 330));
    lblActivity->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    textActivity = OtherWorkField(this, "textSActivity", twipsRect(5310, 150, 420, 330));
    textActivity->setMaxLength(1);
    textActivity->setToolTip(QStringLiteral("票券號碼的第2碼;空白為全部活動"));
    setKeyFilter(textActivity, [](int code) { return code == 8 || code == 12 || (code >= '0' && code <= '9'); });
    cmdSCompute = OtherWorkButton(this, "cmdSCompute", QStringLiteral("&C計算"), twipsRect(5790, 120, 780, 405));
    cmdSPrint = OtherWorkButton(this, "cmdSPrint", QStringLiteral("&R結算列印"), twipsRect(6630, 120, 1200, 405));

    fgMatrix = new FlexGrid(this);
    fgMatrix->setObjectName(QStringLiteral("fgMatrix"));
    // The matrix is rebuilt by fill on every result; its columns depend on the stores read.
    fgMatrix->setGeometry(twipsRect(150, 660, 5300, 2400));
    fgMatrix->setToolTip(QStringLiteral("Enter 或按兩下: 列出該格的票券"));
    fgStores = new FlexGrid(this);
    fgStores->setObjectName(QStringLiteral("fgStores"));
    fgStores->setGeometry(twipsRect(5575, 660, 5300, 2400));
    // One name column on the left, then the figures of each store.
    initGrid(fgStores, SettlementStoreHeaders(), 1);

    // A single bar chart of net amounts. Positive bars are receivable, negative payable, as the
    // title says.
    chartNet = new QChartView(new QChart, this);
    chartNet->setObjectName(QStringLiteral("chartNet"));
    chartNet->setGeometry(twipsRect(150, 3180, 5300, 3300));
    chartNet->setRenderHint(QPainter::Antialiasing);
    chartNet->setFocusPolicy(Qt::NoFocus);
    QChart *chart = chartNet->chart();
    chart->setTitle(QStringLiteral("各店淨額(元) 正: 應收 負: 應付"));
    chart->setTitleFont(designFont(kMing, 11.25, true));
    chart->setMargins(QMargins(4, 4, 4, 4));
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->hide();
    netSet = new QBarSet(QStringLiteral("淨額"));
    netSet->setColor(QColor(0, 0, 128));
    auto *bars = new QBarSeries;
    bars->append(netSet);
    chart->addSeries(bars);
    auto *stores = new QBarCategoryAxis;
    stores->setLabelsFont(designFont(kMing, 8));
    stores->setTruncateLabels(false);
    chart->addAxis(stores, Qt::AlignBottom);
    bars->attachAxis(stores);
    auto *amounts = new QValueAxis;
    amounts->setLabelFormat(QStringLiteral("%.0f"));
    amounts->setLabelsFont(designFont(kMing, 8));
    chart->addAxis(amounts, Qt::AlignLeft);
    bars->attachAxis(amounts);
    // The axes stay hidden until fillChart has figures, so an empty chart shows no repeated 0 and
    // 1 labels.
    for (QAbstractAxis *axis : chart->axes())
        axis->setVisible(false);

    lblSTickets = new QLabel(this);
    lblSTickets->setObjectName(QStringLiteral("lblSTickets"));
    lblSTickets->setGeometry(twipsRect(5575, 3180, 3900, 330));
    lblSTickets->setText(QStringLiteral("票券明細: 在結算表的一格按 Enter 或按兩下"));
    cmdSTKPrint = OtherWorkButton(this, "cmdSTKPrint", QStringLiteral("&K明細列印"), twipsRect(9575, 3150, 1300, 375));
    fgSTickets = new FlexGrid(this);
    fgSTickets->setObjectName(QStringLiteral("fgSTickets"));
    fgSTickets->setGeometry(twipsRect(5575, 3555, 5300, 2925));
    initGrid(fgSTickets, SettlementTicketHeaders(), 2);
    // Never shown. It holds the settlement cells as a flat list, and that list is what the
    // settlement print prints, not the matrix.
    fgSPrint = new FlexGrid(this);
    fgSPrint->setObjectName(QStringLiteral("fgSPrint"));
    fgSPrint->hide();
    initGrid(fgSPrint, SettlementCellHeaders(), 2);

    // The tab chain goes on from the last period field that buildPeriod linked.
    QWidget::setTabOrder(period.textTo, textActivity);
    QWidget::setTabOrder(textActivity, fgMatrix);
    QWidget::setTabOrder(fgMatrix, fgStores);
    QWidget::setTabOrder(fgStores, fgSTickets);

    connect(cmdSCompute, &QPushButton::clicked, this, [this] { Refresh(); });
    connect(cmdSPrint, &QPushButton::clicked, this, &fmRaveloSettlement::PrintSettlement);
    connect(cmdSTKPrint, &QPushButton::clicked, this, &fmRaveloSettlement::PrintTickets);
    // The current cell of the matrix chooses the issuing and redeeming store whose tickets are
    // listed.
    connect(fgMatrix, &FlexGrid::DblClick, this, [this] { ShowTickets(fgMatrix->Row(), fgMatrix->Col()); });
    connect(fgMatrix, &FlexGrid::KeyPress, this, [this](int &key) {
        if (key == 13)
            ShowTickets(fgMatrix->Row(), fgMatrix->Col());
    });
    // Fills with the empty result, so the matrix gets its header and one total row before any
    // query. With no stores, ids is empty and the grid shows a single "合計" row with one blank
    // cell.
    fill(m_data);
    UnlockFields(this);
}

void fmRaveloSettlement::InitForm()
{
    initPeriod(period);
}

// Only the query controls follow the query right. The two print buttons are hidden, not disabled,
// without the print right.
void fmRaveloSettlement::followRights()
{
    const bool query = m_form.mayQuery();
    for (QWidget *w : std::initializer_list<QWidget *>{ period.cmdFrom, period.textFrom, period.cmdTo, period.textTo,
                                                        textActivity, cmdSCompute, fgMatrix })
        w->setEnabled(query);
    cmdSPrint->setVisible(m_form.mayPrint());
    cmdSTKPrint->setVisible(m_form.mayPrint());
}

// The event loop runs while the worker reads, so the compute button can fire again; m_running
// turns that second call away.
bool fmRaveloSettlement::Refresh()
{
    if (m_running)
        return false;
    followRights();
    // followRights runs first, so a right taken away since the last call stops the query here.
    if (!cmdSCompute->isEnabled())
        return false;
    try {
        m_form.statusLine()->setCaption(QString());
        SettlementQuery q;
        // Both dates are required here (optional is false); a refused field ends the refresh with
        // the focus on it.
        if (!readPeriod(period, m_form.statusLine(), false, q.from, q.to))
            return false;
        q.activity = textActivity->text().trimmed();
        if (!gCn)
            raiseErr(kErrInvalidUse, QStringLiteral("no connection"));
        Settlement read;
        m_running = true;
        // The lambda runs on a connection of its own and fills read by reference. m_data changes
        // only after a finished read, so a cancel or an error keeps the last result for drill-down
        // and print.
        const BackgroundOutcome outcome
            = RunInBackground(m_form.statusLine(), QStringLiteral("跨店結算計算中…"), gCn->ConnectionString,
                              [&](Connection &cn) { read = ReadSettlement(cn, q); });
        m_running = false;
        if (outcome == BackgroundOutcome::Cancelled)
            return false;
        m_data = read;
        fill(m_data);
        return true;
    } catch (const std::exception &) {
        // Cleared here too, or every later refresh and drill-down would be turned away.
        m_running = false;
        ShowErrLog(QStringLiteral("fmRavelo_Settlement_Refresh"));
    }
    return false;
}

// A null QString at the end of both store lists stands for the total; it matches every store in
// figure. With ids {A, B}, the rows are A, B and total, the columns the same, and cell (A, total)
// sums every cell issued by A.
void fmRaveloSettlement::fill(const Settlement &s)
{
    // Issuing stores down, redeeming stores across, each with its total.
    const QStringList ids = s.storeIds();
    m_rowStores = ids;
    m_rowStores << QString();
    m_colStores = m_rowStores;
    QStringList head{ QStringLiteral("發行店＼兌換店(張/元)") };
    // Ids across (the names stand down the side): the columns stay narrow.
    for (const QString &id : ids)
        head << (id.isEmpty() ? SettlementStoreName(id) : id);
    head << QStringLiteral("合計");
    fgMatrix->setRows(1);
    fgMatrix->setFixedRows(1);
    // The name column stays fixed while the redeeming columns scroll.
    fgMatrix->setFixedCols(1);
    fgMatrix->setFormatString(head.join(QLatin1Char('|')));
    for (int c = 0; c < fgMatrix->Cols(); ++c) {
        fgMatrix->setFixedAlignment(c, FlexGrid::AlignCenter);
        fgMatrix->setColAlignment(c, c == 0 ? FlexGrid::AlignLeft : FlexGrid::AlignRight);
    }
    auto figure = [&s](const QString &issuer, const QString &redeemer) {
        qint64 n = 0;
        double v = 0;
        for (const SettlementCell &c : s.cells)
            if ((issuer.isNull() || c.issuer == issuer) && (redeemer.isNull() || c.redeemer == redeemer)) {
                n += c.count;
                v += c.value;
            }
        // A pair with no tickets stays blank. Otherwise the cell reads count / amount, e.g. "3 / "
        // and the amount text.
        return n == 0 ? QString() : QString::number(n) + QStringLiteral(" / ") + AmountText(v);
    };
    QList<QStringList> rows;
    for (const QString &issuer : std::as_const(m_rowStores)) {
        QStringList line{ issuer.isNull() ? QStringLiteral("合計") : SettlementStoreName(issuer) };
        for (const QString &redeemer : std::as_const(m_colStores))
            line << figure(issuer, redeemer);
        rows << line;
    }
    fillGrid(fgMatrix, rows);
    // Puts the cursor on the first figure, not on the fixed name column.
    if (fgMatrix->Cols() > 1)
        fgMatrix->setCol(1);

    QList<QStringList> stores;
    for (const SettlementStore &st : s.stores)
        stores << SettlementStoreTexts(st);
    fillGrid(fgStores, stores);
    QList<QStringList> cells;
    for (const SettlementCell &c : s.cells)
        cells << SettlementCellTexts(c);
    fillGrid(fgSPrint, cells);
    // The ticket list belonged to the previous result; it is emptied, and its label goes back to
    // the hint.
    fgSTickets->setRows(1);
    lblSTickets->setText(QStringLiteral("票券明細: 在結算表的一格按 Enter 或按兩下"));
    fillChart(s);
}

void fmRaveloSettlement::fillChart(const Settlement &s)
{
    netSet->remove(0, netSet->count());
    QStringList names;
    // Both bounds start at 0, so the axis always includes zero. Nets of -300 and 500 give -300 to
    // 500 before nice numbers.
    double low = 0, high = 0;
    for (const SettlementStore &st : s.stores) {
        netSet->append(st.net());
        names << SettlementStoreName(st.store);
        low = std::min(low, st.net());
        high = std::max(high, st.net());
    }
    QChart *chart = chartNet->chart();
    auto *categories = qobject_cast<QBarCategoryAxis *>(chart->axes(Qt::Horizontal).value(0));
    categories->clear();
    categories->append(names);
    auto *amounts = qobject_cast<QValueAxis *>(chart->axes(Qt::Vertical).value(0));
    // When every net is zero, low + 1 keeps the range from 0 to 1 instead of an empty span.
    amounts->setRange(low, std::max(high, low + 1));
    amounts->applyNiceNumbers();
    for (QAbstractAxis *axis : chart->axes())
        axis->setVisible(!names.isEmpty());
}

// Grid rows and columns count from 1 past the fixed header and name column, so they map to index -
// 1 in the store lists. The last row or column is the null total. An invalid From means no
// settlement has been read yet.
bool fmRaveloSettlement::ShowTickets(int row, int col)
{
    if (m_running || row < 1 || col < 1 || row > m_rowStores.size() || col > m_colStores.size()
        || !m_data.query.from.isValid())
        return false;
    try {
        const QString issuer = m_rowStores.at(row - 1), redeemer = m_colStores.at(col - 1);
        // A copy, so the worker reads a value of its own rather than m_data.
        const SettlementQuery q = m_data.query;
        QList<SettlementTicket> tickets;
        m_running = true;
        const BackgroundOutcome outcome
            = RunInBackground(m_form.statusLine(), QStringLiteral("票券明細讀取中…"), gCn->ConnectionString,
                              [&](Connection &cn) { tickets = ReadSettlementTickets(cn, q, issuer, redeemer); });
        m_running = false;
        if (outcome == BackgroundOutcome::Cancelled)
            return false;
        QList<QStringList> rows;
        for (const SettlementTicket &t : tickets)
            rows << SettlementTicketTexts(t);
        fillGrid(fgSTickets, rows);
        // Kept for PrintTickets' subtitle. A null store reads "全部".
        m_ticketsCaption = (issuer.isNull() ? QStringLiteral("全部") : SettlementStoreName(issuer)) + QStringLiteral(" → ")
                           + (redeemer.isNull() ? QStringLiteral("全部") : SettlementStoreName(redeemer));
        lblSTickets->setText(QStringLiteral("票券明細: ") + m_ticketsCaption
                             + QStringLiteral("  %1 張").arg(tickets.size()));
        return true;
    } catch (const std::exception &) {
        m_running = false;
        ShowErrLog(QStringLiteral("fmRavelo_Settlement_Tickets"));
    }
    return false;
}

void fmRaveloSettlement::PrintSettlement()
{
    try {
        m_form.statusLine()->setCaption(QString());
        // The subtitle takes the activity and period of the result read, not what the fields hold
        // now.
        const QString activity = m_data.query.activity.isEmpty()
                                     ? QStringLiteral("全部")
                                     : m_data.query.activity + QLatin1Char(' ') + OverviewActivityName(m_data.query.activity);
        printGrid(*fgSPrint, QStringLiteral("跨店結算"),
                  periodText(m_data.query.from, m_data.query.to) + QStringLiteral("    活動別: ") + activity,
                  m_form.statusLine());
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("fmRavelo_Settlement_Print"));
    }
}

void fmRaveloSettlement::PrintTickets()
{
    try {
        m_form.statusLine()->setCaption(QString());
        printGrid(*fgSTickets, QStringLiteral("跨店結算票券明細"),
                  periodText(m_data.query.from, m_data.query.to) + QStringLiteral("    ") + m_ticketsCaption,
                  m_form.statusLine());
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("fmRavelo_Settlement_PrintTickets"));
    }
}

// --- 異常稽核 ---------------------------------------------------------------------

fmRaveloAudit::fmRaveloAudit(fmRavelo &form, QWidget *parent) : QWidget(parent), m_form(form)
{
    setObjectName(QStringLiteral("fmRaveloAudit"));
    buildPeriod(period, this, m_form.statusLine(), "A");
    lblKind = new QLabel(QStringLiteral("&K類別:"), this);
    lblKind->setObjectName(QStringLiteral("lblAKind"));
    lblKind->setGeometry(twipsRect(4470, 150, 800, 330));
    lblKind->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Item data is -1 for all kinds, else the kind's number; showKind filters on it.
    cboKind = new QComboBox(this);
    // Not "cbo…": the record page's locking disables those; this one is
    // always a choice.
    cboKind->setObjectName(QStringLiteral("selAKind"));
    cboKind->setGeometry(twipsRect(5310, 135, 1500, 360));
    cboKind->addItem(QStringLiteral("全部"), -1);
    for (int k = 0; k < kAuditKinds; ++k)
        cboKind->addItem(AuditKindName(AuditKind(k)), k);
    lblKind->setBuddy(cboKind);
    cmdACompute = OtherWorkButton(this, "cmdACompute", QStringLiteral("&C計算"), twipsRect(6850, 120, 760, 405));
    cmdAPrint = OtherWorkButton(this, "cmdAPrint", QStringLiteral("&R稽核列印"), twipsRect(7650, 120, 1020, 405));
    fgAudit = new FlexGrid(this);
    fgAudit->setObjectName(QStringLiteral("fgAudit"));
    fgAudit->setGeometry(twipsRect(150, 660, 10725, 5820));
    initGrid(fgAudit, AuditHeaders(), 7);
    QWidget::setTabOrder(period.textTo, cboKind);
    QWidget::setTabOrder(cboKind, fgAudit);
    connect(cmdACompute, &QPushButton::clicked, this, [this] { Refresh(); });
    connect(cmdAPrint, &QPushButton::clicked, this, &fmRaveloAudit::PrintAudit);
    // Changing the kind refilters the findings already read, with no new query.
    connect(cboKind, &QComboBox::currentIndexChanged, this, [this] { showKind(); });
    UnlockFields(this);
}

void fmRaveloAudit::InitForm()
{
    initPeriod(period);
}

void fmRaveloAudit::followRights()
{
    const bool query = m_form.mayQuery();
    for (QWidget *w : std::initializer_list<QWidget *>{ period.cmdFrom, period.textFrom, period.cmdTo, period.textTo,
                                                        cboKind, cmdACompute, fgAudit })
        w->setEnabled(query);
    cmdAPrint->setVisible(m_form.mayPrint());
}

bool fmRaveloAudit::Refresh()
{
    if (m_running)
        return false;
    followRights();
    if (!cmdACompute->isEnabled())
        return false;
    try {
        m_form.statusLine()->setCaption(QString());
        AuditQuery q;
        // Optional: a blank field is an open bound here, unlike the settlement.
        if (!readPeriod(period, m_form.statusLine(), true, q.from, q.to))
            return false;
        ReadAuditSettings(q);
        if (!gCn)
            raiseErr(kErrInvalidUse, QStringLiteral("no connection"));
        QList<AuditFinding> read;
        m_running = true;
        const BackgroundOutcome outcome
            = RunInBackground(m_form.statusLine(), QStringLiteral("異常稽核計算中…"), gCn->ConnectionString,
                              [&](Connection &cn) { read = ReadAudit(cn, q); });
        m_running = false;
        if (outcome == BackgroundOutcome::Cancelled)
            return false;
        // Stored only after a finished read; PrintAudit's subtitle uses this period.
        m_query = q;
        m_findings = read;
        showKind();
        return true;
    } catch (const std::exception &) {
        m_running = false;
        ShowErrLog(QStringLiteral("fmRavelo_Audit_Refresh"));
    }
    return false;
}

void fmRaveloAudit::showKind()
{
    // -1 lets every finding through. Before any refresh m_findings is empty and the status reads
    // 0.
    const int kind = cboKind->currentData().toInt();
    QList<QStringList> rows;
    for (const AuditFinding &f : std::as_const(m_findings))
        if (kind < 0 || int(f.kind) == kind)
            rows << AuditTexts(f);
    fillGrid(fgAudit, rows);
    m_form.statusLine()->setCaption(QStringLiteral("異常 %1 筆").arg(rows.size()));
}

void fmRaveloAudit::PrintAudit()
{
    try {
        m_form.statusLine()->setCaption(QString());
        // The grid refilters on every change of the combo, so its current text matches the rows
        // printed.
        printGrid(*fgAudit, QStringLiteral("異常稽核"),
                  periodText(m_query.from, m_query.to) + QStringLiteral("    類別: ") + cboKind->currentText(),
                  m_form.statusLine());
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("fmRavelo_Audit_Print"));
    }
}

// --- the selector -------------------------------------------------------------------

QStackedWidget *BuildOtherWork(fmRavelo &form, QWidget *page, QWidget *overview)
{
    // The order of the stack (overview, settlement, audit) must match the selector's items; the
    // handler passes the index straight to setCurrentIndex.
    auto *stack = new QStackedWidget(page);
    stack->setObjectName(QStringLiteral("stackOtherWork"));
    stack->addWidget(overview);
    auto *settlement = new fmRaveloSettlement(form, stack);
    auto *audit = new fmRaveloAudit(form, stack);
    stack->addWidget(settlement);
    stack->addWidget(audit);

    // Top right, where none of the three has controls.
    auto *label = new QLabel(QStringLiteral("&W作業:"), page);
    label->setObjectName(QStringLiteral("lblOtherWork"));
    label->setGeometry(twipsRect(8680, 150, 760, 330));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto *selector = new QComboBox(page);
    // Not "cbo…": the record page's locking disables those.
    selector->setObjectName(QStringLiteral("selOtherWork"));
    selector->setGeometry(twipsRect(9460, 135, 1415, 360));
    selector->addItems({ QStringLiteral("庫存總覽"), QStringLiteral("跨店結算"), QStringLiteral("異常稽核") });
    label->setBuddy(selector);
    // Switching to the settlement or the audit fills an empty period and reads at once. Index 0
    // only shows the overview with the figures it already had.
    QObject::connect(selector, &QComboBox::currentIndexChanged, stack, [&form, stack, settlement, audit](int index) {
        stack->setCurrentIndex(index);
        form.setStatusText(QString());
        if (index == 1) {
            settlement->InitForm();
            settlement->Refresh();
        } else if (index == 2) {
            audit->InitForm();
            audit->Refresh();
        }
    });
    return stack;
}

} // namespace ravelo
