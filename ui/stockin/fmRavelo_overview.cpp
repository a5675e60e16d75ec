// The overview page. The figures come from tickets/overview (two statements);
// they are read on a connection of their own in a worker thread, so that the
// window keeps painting while a large database answers, and shown here in a
// grid of the screen's kind and two charts.
#include "ui/stockin/fmRavelo_overview.h"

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
#include "tickets/bmDawnfield.h"
#include "ui/dialogs/frmFgDate.h"
#include "ui/grid/FlexGrid.h"
#include "ui/stockin/OtherWork.h"
#include "ui/stockin/fmRavelo.h"
#include "ui/stockin/fmRavelo_settlement.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QGraphicsSimpleTextItem>
#include <QLabel>
#include <QLegend>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace ravelo {

namespace {

const QString kMing = QStringLiteral("新細明體");

// Tickets and dollars are whole numbers: a tick between two of them would
// repeat a neighbour's label ("0 0 1" over an empty chart). The axis runs
// from 0 over the highest figure, at least 1.
void tickOnWholeNumbers(QValueAxis *axis, double highest)
{
    axis->setRange(0, std::max(highest, 1.0));
    axis->applyNiceNumbers();
    const double span = std::ceil(axis->max() - axis->min());
    axis->setRange(axis->min(), axis->min() + span);
    int ticks = axis->tickCount();
    while (ticks > 2 && std::fmod(span, ticks - 1) != 0)
        --ticks;
    axis->setTickCount(ticks);
}

} // namespace

// --- the screen's hooks ----------------------------------------------------------

void fmRavelo::buildOverviewPage(QWidget *page)
{
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    overview = new fmRaveloOverview(*this, page);
    // The overview first, the settlement and the audit beside it (the page is full).
    QStackedWidget *work = BuildOtherWork(*this, page, overview);
    layout->addWidget(work);
    // The figures follow the database: read again whenever the page is shown.
    connect(tabPage, &QTabWidget::currentChanged, overview, [this, work](int index) {
        if (index != kPageOther || !m_loaded || !gCn)
            return;
        if (work->currentWidget() == overview)
            overview->Refresh();
        else if (auto *settlement = qobject_cast<fmRaveloSettlement *>(work->currentWidget()))
            settlement->Refresh();
        else if (auto *audit = qobject_cast<fmRaveloAudit *>(work->currentWidget()))
            audit->Refresh();
    });
}

bool fmRavelo::ExecQueryWhere(const QString &where)
{
    m_presetWhere = where.isNull() ? QStringLiteral("") : where;
    const bool result = ExecQuery();
    m_presetWhere = QString();
    return result;
}

// --- the page --------------------------------------------------------------------

fmRaveloOverview::fmRaveloOverview(fmRavelo &form, QWidget *page) : QWidget(page), m_form(form)
{
    setObjectName(QStringLiteral("fmRaveloOverview"));
    buildControls(this);
    buildCharts(this);
    initGrid();
    // Named "text…" like the void page's fields, so the record page's
    // clearing and locking leave them alone; they are always editable.
    UnlockFields(this);
}

void fmRaveloOverview::buildControls(QWidget *page)
{
    auto button = [page](QPushButton *&b, const char *name, const QString &caption, const QRect &place) {
        b = OtherWorkButton(page, name, caption, place);
    };
    auto field = [page](QLineEdit *&e, const char *name, const QRect &place) { e = OtherWorkField(page, name, place); };

    button(cmdAsOf, "cmdAsOf", QStringLiteral("&T截至日期"), twipsRect(150, 120, 1170, 405));
    field(textAsOf, "textAsOf", twipsRect(1380, 150, 1440, 330));
    lblStore = new QLabel(QStringLiteral("店別:"), page);
    lblStore->setObjectName(QStringLiteral("lblStore"));
    lblStore->setGeometry(twipsRect(2940, 150, 720, 330));
    lblStore->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    field(textStore, "textStore", twipsRect(3720, 150, 480, 330));
    textStore->setMaxLength(1);
    textStore->setToolTip(QStringLiteral("票券號碼的第1碼;空白為全部店別"));
    setKeyFilter(textStore, [](int code) { return code == 8 || code == 12 || (code >= '0' && code <= '9'); });
    button(cmdCompute, "cmdCompute", QStringLiteral("&C計算"), twipsRect(4500, 120, 1170, 405));
    button(cmdOVPrint, "cmdOVPrint", QStringLiteral("&R總覽列印"), twipsRect(5790, 120, 1500, 405));
    setValidateHandler(textAsOf, [this] {
        if (textAsOf->text().trimmed().isEmpty())
            return true;
        const QDate day = asOfDate();
        if (!day.isValid())
            return m_form.refuseField(textAsOf, QStringLiteral("截至日期格式錯誤"));
        const QString t = CheckedDateText(textAsOf);
        if (t.isEmpty())
            showAsOf(day); // a month: the clerk sees which day it stands for
        else if (t != textAsOf->text())
            textAsOf->setText(t);
        return true;
    });

    fgOverview = new FlexGrid(page);
    fgOverview->setObjectName(QStringLiteral("fgOverview"));
    fgOverview->setGeometry(twipsRect(150, 660, 10725, 2400));
    // What the report prints; never shown.
    fgPrint = new FlexGrid(page);
    fgPrint->setObjectName(QStringLiteral("fgOverviewPrint"));
    fgPrint->hide();
    QWidget::setTabOrder(textAsOf, textStore);
    QWidget::setTabOrder(textStore, fgOverview);

    connect(cmdAsOf, &QPushButton::clicked, this, [this] {
        try {
            PickDateInto(textAsOf);
        } catch (const std::exception &) {
            ShowErrLog(QStringLiteral("fmRavelo_cmdAsOf_Click"));
        }
    });
    connect(cmdCompute, &QPushButton::clicked, this, [this] { Refresh(); });
    connect(cmdOVPrint, &QPushButton::clicked, this, &fmRaveloOverview::PrintOverview);
    connect(fgOverview, &FlexGrid::DblClick, this, [this] { DrillDown(fgOverview->Row()); });
    connect(fgOverview, &FlexGrid::KeyPress, this, [this](int &key) {
        if (key == 13)
            DrillDown(fgOverview->Row());
    });
}

void fmRaveloOverview::buildCharts(QWidget *page)
{
    const QFont font = designFont(kMing, 8);
    auto view = [&](QChartView *&v, const char *name, const QString &title, const QRect &place) {
        auto *chart = new QChart;
        chart->setTitle(title);
        chart->setTitleFont(designFont(kMing, 11.25, true));
        chart->legend()->setFont(font);
        chart->setMargins(QMargins(4, 4, 4, 4));
        chart->setAnimationOptions(QChart::NoAnimation);
        v = new QChartView(chart, page);
        v->setObjectName(QString::fromLatin1(name));
        v->setGeometry(place);
        v->setRenderHint(QPainter::Antialiasing);
        v->setFocusPolicy(Qt::NoFocus);
    };
    view(chartValue, "chartValue", QStringLiteral("流通在外金額(元)"), twipsRect(150, 3180, 5300, 3300));
    view(chartMonths, "chartMonths", QStringLiteral("近12個月銷售與兌換(張)"), twipsRect(5575, 3180, 5300, 3300));

    valueSet = new QBarSet(QStringLiteral("流通在外金額"));
    valueSet->setColor(QColor(0, 0, 128));
    auto *bars = new QBarSeries;
    bars->append(valueSet);
    chartValue->chart()->addSeries(bars);
    chartValue->chart()->legend()->hide();
    auto *categories = new QBarCategoryAxis;
    categories->setLabelsFont(font);
    // A type name is short enough to stand whole under its bar.
    categories->setTruncateLabels(false);
    chartValue->chart()->addAxis(categories, Qt::AlignBottom);
    bars->attachAxis(categories);
    auto *amounts = new QValueAxis;
    amounts->setLabelFormat(QStringLiteral("%.0f"));
    amounts->setLabelsFont(font);
    chartValue->chart()->addAxis(amounts, Qt::AlignLeft);
    bars->attachAxis(amounts);

    soldLine = new QLineSeries;
    soldLine->setName(QStringLiteral("銷售"));
    soldLine->setColor(QColor(0, 0, 128));
    redeemedLine = new QLineSeries;
    redeemedLine->setName(QStringLiteral("兌換"));
    redeemedLine->setColor(QColor(200, 0, 0));
    auto *months = new QBarCategoryAxis;
    months->setLabelsFont(font);
    months->setTitleFont(font);
    auto *counts = new QValueAxis;
    counts->setLabelFormat(QStringLiteral("%.0f"));
    counts->setLabelsFont(font);
    chartMonths->chart()->addAxis(months, Qt::AlignBottom);
    chartMonths->chart()->addAxis(counts, Qt::AlignLeft);
    for (QLineSeries *s : { soldLine, redeemedLine }) {
        s->setPointsVisible(true);
        chartMonths->chart()->addSeries(s);
        s->attachAxis(months);
        s->attachAxis(counts);
    }
    chartMonths->chart()->legend()->setAlignment(Qt::AlignBottom);

    // An axis over no figures would read "0, 0, 1, 1, 1": the axes come
    // with the first figures.
    for (QChartView *v : { chartValue, chartMonths })
        for (QAbstractAxis *axis : v->chart()->axes())
            axis->setVisible(false);
    noValueNote = new QGraphicsSimpleTextItem(QStringLiteral("無資料"), chartValue->chart());
    noValueNote->setFont(designFont(kMing, 12));
    noValueNote->setBrush(QColor(128, 128, 128));
    noValueNote->hide();
    // Stays in the middle of the plot whatever the chart's size.
    connect(chartValue->chart(), &QChart::plotAreaChanged, this, [this](const QRectF &plot) {
        noValueNote->setPos(plot.center() - noValueNote->boundingRect().center());
    });
}

void fmRaveloOverview::initGrid()
{
    fgOverview->setRows(1);
    fgOverview->setFixedRows(1);
    fgOverview->setFixedCols(0);
    fgOverview->setFormatString(OverviewHeaders().join(QLatin1Char('|')));
    for (int c = 0; c < fgOverview->Cols(); ++c) {
        fgOverview->setFixedAlignment(c, FlexGrid::AlignCenter);
        fgOverview->setColAlignment(c, c == kOvActivity ? FlexGrid::AlignCenter
                                       : c == kOvName   ? FlexGrid::AlignLeft
                                                        : FlexGrid::AlignRight);
    }
    fgOverview->setSelectionMode(FlexGrid::SelectionByRow);
    fgOverview->AutoSize(0, fgOverview->Cols() - 1);
}

void fmRaveloOverview::setStatus(const QString &text)
{
    m_form.setStatusText(text);
}

void fmRaveloOverview::followRights()
{
    // The overview is a query and its print a print: the same rights as the
    // screen's own commands.
    const bool mayQuery = m_form.mayQuery();
    for (QWidget *w : std::initializer_list<QWidget *>{ cmdAsOf, textAsOf, textStore, cmdCompute, fgOverview })
        w->setEnabled(mayQuery);
    cmdOVPrint->setVisible(m_form.mayPrint());
}

void fmRaveloOverview::InitForm()
{
    // The display format is the settings', read after the screen was made.
    showAsOf(QDate::currentDate());
}

void fmRaveloOverview::showAsOf(const QDate &day)
{
    ShowDate(textAsOf, DBDateDisp(day), FullDateText(day));
}

QDate fmRaveloOverview::asOfDate() const
{
    // The figures of a month are those at its end.
    return FieldDay(textAsOf, true);
}

bool fmRaveloOverview::readFields(OverviewQuery &query)
{
    if (textAsOf->text().trimmed().isEmpty()) {
        query.asOf = QDate::currentDate();
        showAsOf(query.asOf);
    } else {
        query.asOf = asOfDate();
        if (!query.asOf.isValid()) {
            textAsOf->setFocus();
            return m_form.refuseField(textAsOf, QStringLiteral("截至日期格式錯誤"));
        }
    }
    query.store = textStore->text().trimmed();
    return true;
}

bool fmRaveloOverview::Refresh()
{
    if (m_running)
        return false;
    followRights();
    if (!cmdCompute->isEnabled())
        return false;
    bool result = false;
    try {
        setStatus(QString());
        OverviewQuery query;
        if (!readFields(query))
            return false;
        if (!gCn)
            raiseErr(kErrInvalidUse, QStringLiteral("no connection"));
        // The statements are built here, from the settings of this thread.
        const QStringList statements = OverviewStatements(query);
        Overview read;
        m_running = true;
        const BackgroundOutcome outcome
            = RunInBackground(m_form.statusLine(), QStringLiteral("總覽計算中…"), gCn->ConnectionString,
                              [&](Connection &cn) { read = ReadOverview(cn, query, statements); });
        m_running = false;
        if (outcome == BackgroundOutcome::Cancelled)
            return false;
        m_data = read;
        fill(m_data);
        result = true;
    } catch (const std::exception &) {
        m_running = false;
        ShowErrLog(QStringLiteral("fmRavelo_Overview_Refresh"));
    }
    return result;
}

void fmRaveloOverview::fill(const Overview &o)
{
    fgOverview->setRedraw(false);
    fgOverview->setRows(1);
    for (const OverviewRow &r : o.rows)
        fgOverview->AddCells(OverviewRowTexts(r));
    fgOverview->AddCells(OverviewRowTexts(o.total));
    fgOverview->AutoSize(0, fgOverview->Cols() - 1);
    fgOverview->setRedraw(true);
    fgOverview->setRow(1);
    fillCharts(o);
}

void fmRaveloOverview::fillCharts(const Overview &o)
{
    valueSet->remove(0, valueSet->count());
    QStringList names;
    double top = 0;
    for (const OverviewRow &r : o.rows) {
        valueSet->append(r.outstandingValue);
        names << r.name;
        top = std::max(top, r.outstandingValue);
    }
    auto *categories = qobject_cast<QBarCategoryAxis *>(chartValue->chart()->axes(Qt::Horizontal).value(0));
    // Setting no categories would leave the old names standing.
    categories->clear();
    categories->append(names);
    auto *amounts = qobject_cast<QValueAxis *>(chartValue->chart()->axes(Qt::Vertical).value(0));
    tickOnWholeNumbers(amounts, top);
    // No activity: an empty chart that says so.
    const bool anyRow = !o.rows.isEmpty();
    for (QAbstractAxis *axis : chartValue->chart()->axes())
        axis->setVisible(anyRow);
    noValueNote->setPos(chartValue->chart()->plotArea().center() - noValueNote->boundingRect().center());
    noValueNote->setVisible(!anyRow);

    QStringList months;
    QList<QPointF> sold, redeemed;
    double most = 0;
    for (int m = 0; m < o.months.size(); ++m) {
        const OverviewMonth &month = o.months.at(m);
        // The month alone fits under a point; the axis title gives the years.
        months << QString::number(month.month.month());
        sold << QPointF(m, month.sold);
        redeemed << QPointF(m, month.redeemed);
        most = std::max<double>(most, std::max(month.sold, month.redeemed));
    }
    soldLine->replace(sold);
    redeemedLine->replace(redeemed);
    auto *axis = qobject_cast<QBarCategoryAxis *>(chartMonths->chart()->axes(Qt::Horizontal).value(0));
    axis->setCategories(months);
    if (!o.months.isEmpty())
        axis->setTitleText(o.months.first().month.toString(QStringLiteral("yyyy/MM")) + QStringLiteral(" – ")
                           + o.months.last().month.toString(QStringLiteral("yyyy/MM")));
    auto *counts = qobject_cast<QValueAxis *>(chartMonths->chart()->axes(Qt::Vertical).value(0));
    tickOnWholeNumbers(counts, most);
    for (QAbstractAxis *a : chartMonths->chart()->axes())
        a->setVisible(true);
}

void fmRaveloOverview::DrillDown(int row)
{
    try {
        if (row < 1 || row >= fgOverview->Rows())
            return;
        // The list belongs to the screen's modes: an add or update waits for
        // its confirm or cancel.
        if (!m_form.queryAvailable()) {
            setStatus(QStringLiteral("請先確認或取消目前的作業"));
            return;
        }
        m_form.ExecQueryWhere(OverviewListWhere(m_data.query, fgOverview->TextMatrix(row, kOvActivity)));
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("fmRavelo_Overview_DrillDown"));
    }
}

void fmRaveloOverview::PrintOverview()
{
    try {
        setStatus(QString());
        if (fgOverview->Rows() <= 1 || !m_data.query.asOf.isValid())
            return;
        const QString store = m_data.query.store.isEmpty()
                                  ? QStringLiteral("全部")
                                  : m_data.query.store + QLatin1Char(' ') + GetStoreName(m_data.query.store);
        // On paper the day is named, also where the display format leaves
        // it out: "2026/06" would read as the whole month.
        const QDate asOf = m_data.query.asOf;
        const QString shown = DBDateDisp(asOf);
        const QString day = ReadDate(shown).date() == asOf ? shown : DayText(asOf);
        const QString subtitle = QStringLiteral("截至日期: ") + day + QStringLiteral("    店別: ") + store;
        // On paper the table stands turned: a line per figure, a column per
        // activity and the total. Nineteen columns headed with their units
        // would not fit a page; a handful of activities do, in portrait.
        FlexGrid &paper = *fgPrint;
        QStringList head{ QStringLiteral("項目") };
        QList<const OverviewRow *> rows;
        for (const OverviewRow &r : m_data.rows) {
            head << r.activity + QLatin1Char(' ') + r.name;
            rows << &r;
        }
        head << m_data.total.name;
        rows << &m_data.total;
        paper.setRows(1);
        paper.setFixedRows(1);
        paper.setFixedCols(0);
        paper.setFormatString(head.join(QLatin1Char('|')));
        const QStringList headings = OverviewHeaders();
        QList<QStringList> texts;
        for (const OverviewRow *r : rows)
            texts << OverviewRowTexts(*r);
        for (int c = kOvReceived; c < headings.size(); ++c) {
            QStringList line{ headings.at(c) };
            for (const QStringList &t : texts)
                line << t.at(c);
            paper.AddCells(line);
        }
        for (int c = 0; c < paper.Cols(); ++c) {
            paper.setFixedAlignment(c, FlexGrid::AlignCenter);
            paper.setColAlignment(c, c == 0 ? FlexGrid::AlignLeft : FlexGrid::AlignRight);
        }
        paper.AutoSize(0, paper.Cols() - 1);
        SetPrintField(paper, -1, true);
        const bool ok = PrintReport(paper, QStringLiteral("票券庫存總覽"), subtitle, 10);
        ReturnPrintField(paper);
        setStatus(LocalMsg(ok ? QStringLiteral("PrintOK") : QStringLiteral("ErrorPrint")));
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("fmRavelo_Overview_Print"));
    }
}

} // namespace ravelo
