// The settlement (跨店結算) and audit (異常稽核) between stores on the page
// "其它作業", beside the overview: a selector at the page's top right chooses
// which of the three the page shows, the overview first.
#pragma once

#include "tickets/settlement.h"

#include <QWidget>

class QBarSet;
class QChartView;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace ravelo {

class FlexGrid;
class fmRavelo;

// A period of two date fields with their calendar buttons: days as the
// display format shows them; under a format without a day (YYYY/MM) the
// first field means the month's first day, the second its last.
struct PeriodFields
{
    QPushButton *cmdFrom = nullptr;
    QLineEdit *textFrom = nullptr;
    QPushButton *cmdTo = nullptr;
    QLineEdit *textTo = nullptr;
};

class fmRaveloSettlement : public QWidget
{
    Q_OBJECT

public:
    fmRaveloSettlement(fmRavelo &form, QWidget *parent);

    // The period last month, when the fields are still empty.
    void InitForm();
    // Computes the settlement of the fields' period and activity and shows
    // the matrix, the stores' totals and the chart of their net. False when
    // a field is refused, the user cancelled or the figures could not be
    // read (reported).
    bool Refresh();
    // Lists the tickets of a matrix cell (the total row or column: every
    // store on that side) in the ticket grid.
    bool ShowTickets(int row, int col);
    void PrintSettlement();
    void PrintTickets();

    const Settlement &figures() const { return m_data; }

    PeriodFields period;
    QLabel *lblActivity = nullptr;
    QLineEdit *textActivity = nullptr;
    QPushButton *cmdSCompute = nullptr;
    QPushButton *cmdSPrint = nullptr;
    QPushButton *cmdSTKPrint = nullptr;
    FlexGrid *fgMatrix = nullptr;  // issuing store × redeeming store
    FlexGrid *fgStores = nullptr;  // per store: owed out, owed in, net
    FlexGrid *fgSTickets = nullptr; // the tickets of a cell
    FlexGrid *fgSPrint = nullptr;  // the cells as the report prints them, never shown
    QLabel *lblSTickets = nullptr;
    QChartView *chartNet = nullptr;
    QBarSet *netSet = nullptr;

private:
    void fill(const Settlement &s);
    void fillChart(const Settlement &s);
    void followRights();

    fmRavelo &m_form;
    Settlement m_data;
    QStringList m_rowStores, m_colStores; // the matrix's stores; a null text: the total
    QString m_ticketsCaption;
    bool m_running = false;
};

class fmRaveloAudit : public QWidget
{
    Q_OBJECT

public:
    fmRaveloAudit(fmRavelo &form, QWidget *parent);

    void InitForm();
    // Reads every kind of finding of the period (the settings of
    // KQPARAM.INI) and shows those of the chosen kind.
    bool Refresh();
    void PrintAudit();

    const QList<AuditFinding> &findings() const { return m_findings; }

    PeriodFields period;
    QLabel *lblKind = nullptr;
    QComboBox *cboKind = nullptr; // 全部, then the kinds
    QPushButton *cmdACompute = nullptr;
    QPushButton *cmdAPrint = nullptr;
    FlexGrid *fgAudit = nullptr;

private:
    void showKind();
    void followRights();

    fmRavelo &m_form;
    AuditQuery m_query;
    QList<AuditFinding> m_findings;
    bool m_running = false;
};

// Puts the overview, the settlement and the audit into a stack on the page
// with the selector (selOtherWork) above them; the settlement and the audit
// compute when first chosen and at each choice after.
QStackedWidget *BuildOtherWork(fmRavelo &form, QWidget *page, QWidget *overview);

} // namespace ravelo
