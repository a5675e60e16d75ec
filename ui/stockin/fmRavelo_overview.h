// The stock overview on the fourth page of the stock-in screen ("其它作業"):
// the figures of every activity as of a date and for one store, a bar chart
// of the outstanding value and a line of the last twelve months, drill-down
// into the list, print and export through the report preview.
#pragma once

#include "tickets/overview.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QBarSet;
class QBarSeries;
class QLineSeries;
class QChart;
class QChartView;
class QGraphicsSimpleTextItem;

namespace ravelo {

class FlexGrid;
class fmRavelo;

// Overview grid columns.
enum OverviewCol {
    kOvActivity = 0, kOvName, kOvReceived, kOvIssued, kOvVoided, kOvSold, kOvInStock, kOvRedeemed,
    kOvRedeemedValue, kOvOutstanding, kOvOutstandingValue, kOvExpired, kOvExpiredValue, kOvExpiring,
    kOvColumns = kOvExpiring + 2 * int(kExpiryWindows.size())
};

class fmRaveloOverview : public QWidget
{
    Q_OBJECT

public:
    fmRaveloOverview(fmRavelo &form, QWidget *page);

    // The page's part of the window's load: the as-of date today, in the
    // display format of the settings.
    void InitForm();

    // Computes the figures of the fields' date and store and shows them in
    // the grid and the charts. The window keeps painting meanwhile; after
    // half a second the status line tells how long it has taken. False when
    // a field is refused or the figures could not be read (reported).
    bool Refresh();
    // The list query of the activity of a grid row (the total row: every
    // activity) in the list of the screen.
    void DrillDown(int row);
    // The overview as a report in the preview window.
    void PrintOverview();

    const Overview &figures() const { return m_data; }

    QPushButton *cmdAsOf = nullptr;
    QLineEdit *textAsOf = nullptr;
    QLabel *lblStore = nullptr;
    QLineEdit *textStore = nullptr;
    QPushButton *cmdCompute = nullptr;
    QPushButton *cmdOVPrint = nullptr;
    FlexGrid *fgOverview = nullptr;
    FlexGrid *fgPrint = nullptr; // the table turned, as the report prints it
    QChartView *chartValue = nullptr;
    QChartView *chartMonths = nullptr;
    QBarSet *valueSet = nullptr;
    QLineSeries *soldLine = nullptr;
    QLineSeries *redeemedLine = nullptr;
    // "無資料" over the bar chart of a result without activities.
    QGraphicsSimpleTextItem *noValueNote = nullptr;

private:
    void buildControls(QWidget *page);
    void buildCharts(QWidget *page);
    void initGrid();
    void fill(const Overview &o);
    void fillCharts(const Overview &o);
    void setStatus(const QString &text);
    void showAsOf(const QDate &day);
    // The day the as-of field stands for: a date the program showed (the
    // full date behind its text), a typed date, or a typed year and month
    // without a day, which means the month's last day. Invalid when none.
    QDate asOfDate() const;
    bool readFields(OverviewQuery &query);
    void followRights();

    fmRavelo &m_form;
    Overview m_data;
    bool m_running = false;
};

} // namespace ravelo
