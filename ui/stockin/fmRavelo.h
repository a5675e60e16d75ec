// The stock-in screen: one batch on the record page, the query result on the
// list page, the void page, and the operating mode that governs the buttons.
#pragma once

#include "tickets/stockin.h"

#include <QDate>
#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QRect;
class QTabWidget;
class QFrame;

namespace ravelo {

class ElaPanel;
class FlexGrid;
class fmRaveloOverview;
struct TicketRecvRec;

// Mode ids; also the catalogue ids of the mode captions.
inline const QString kInitMode = QStringLiteral("INITMODE");
inline const QString kBrowseMode = QStringLiteral("BROWSEMODE");
inline const QString kAddNewMode = QStringLiteral("ADDNEWMODE");
inline const QString kUpdateMode = QStringLiteral("UPDATEMODE");
inline const QString kPrintCfgMode = QStringLiteral("PRINTCFGMODE");

// Pages of tabPage.
enum StockinPage { kPageRecord = 0, kPageList = 1, kPageVoid = 2, kPageOther = 3 };

// The date an expiry shortcut button (0 to 4) proposes on the day today.
QDate ExpiryShortcutDate(int index, const QDate &today);

// A date field and the date it stands for: read once, where the clerk
// leaves the field, and written by show() alone, so that a date the screen
// showed keeps its day under a display format that leaves the day out.
class DateField
{
public:
    void attach(QLineEdit *field) { m_field = field; }
    // The one writer of the field: the date, as text (default: the display
    // format's).
    void show(const QDate &date, const QString &text = QString());
    // Where the clerk leaves the field: the typed text completed and read;
    // false when it is no date.
    bool read();
    // The date the field's text, or another text it showed, stands for.
    QDate date() const;
    QDate dateOf(const QString &text) const;
    void forget();

private:
    QLineEdit *m_field = nullptr;
    QString m_shown;
    QDate m_date;
};

class fmRavelo : public QWidget
{
    Q_OBJECT

public:
    explicit fmRavelo(QWidget *parent = nullptr);
    ~fmRavelo() override;

    // The window's load handler, run once. Start-up calls it only after the
    // settings, the catalogue, the connection and the user are in place,
    // because the screen shows all of them.
    void Load();
    bool isLoaded() const { return m_loaded; }

    void InitForm();
    void SetInitMode();
    void SetBrowseMode();
    void SetADDNEWMODE();
    void SetUpdateMode();
    void SetPrintCfgMode();
    void EnableEdit(bool edit);

    int currentPage() const;
    void setCurrentPage(int page);

    // Record locks around an update: none are taken between workstations, so
    // the modify button always enters update mode.
    bool ExecLockEdit();
    void ExecLockRelease();

    // Entry fields: checks when a field is left, the whole-batch check
    // before a write, and the record the writers take.
    bool txtReceiveDate_Validate();
    bool txtExpiryDate_Validate();
    bool txtTKCode1_Validate();
    bool txtGroupID_Validate();
    bool txtTKNoB_Validate();
    bool txtTKNoE_Validate();
    void cmdReceiveDate_Click();
    void cmdExpiryDate_Click();
    void cmdAddExpiryDate_Click(int index);
    bool DataCheck();
    void DataMove(TicketRecvRec &rec);
    // The batch as the fields stand, and as DataDisp showed it.
    StockinBatch FieldsBatch() const;
    StockinBatch ShownBatch() const;
    // The first and last 10-digit ticket numbers the fields describe.
    void GetTKNo(QString &tkNoB, QString &tkNoE);

    // Add, update and delete of the batch on display.
    bool ExecAddNew();
    bool ExecUpdate();
    bool ExecDelete();

    // Shows the current list row on the record page.
    void DataDisp();
    // Puts the list back as it stood before print configuration.
    void RestorePrintCfgList();
    // Print configuration: confirm prints the chosen columns; a header click
    // chooses a column instead of sorting.
    void ExecPrintCfg();
    void fgList_BeforeSort(int col, int &order);

    // The query and the list.
    bool ExecQuery();
    // The same query with conditions given instead of asked (the overview's drill-down).
    bool ExecQueryWhere(const QString &where);
    // After an add (the record of txtRNo becomes the new last, current row)
    // or an update (the current row is read again), completed like a query row.
    void RefreshFGListRow();
    // After a delete: the current row leaves the list and the now current one
    // is shown, or the initial mode comes when no row is left.
    void RemoveFGListRow();
    // Type name and the issued, sold and voided counts of rows first..last.
    void CompleteListRows(int first, int last);
    // Count label and caption of a batch's activity code (txtTKCode2);
    // lblTKCount and lblTKName unless other labels are given.
    void SetTKCaption(const QString &activity, QLabel *countLabel = nullptr, QLabel *nameLabel = nullptr);
    // The text DataDisp put into a field, which the update compares against.
    static QString Tag(const QWidget *field);
    static void setTag(QWidget *field, const QString &text);

    // The status line and the rights, for the pages inside the screen: a
    // caption, the progress fill, a field refused with its reason (false).
    void setStatusText(const QString &text);
    // The status line itself, for the pages of 其它作業 that show their
    // progress and refusals on it.
    ElaPanel *statusLine() const { return elaMsg; }
    void setStatusFill(int percent);
    bool refuseField(QLineEdit *field, const QString &reason);
    // The user's query and print rights, and whether the mode lets a query
    // start now (not while a batch is added or updated).
    bool mayQuery() const;
    bool mayPrint() const;
    bool queryAvailable() const;

    QString OpMode;

public slots:
    void cmdAddnew_Click();
    void cmdUpdate_Click();
    void cmdCancel_Click();
    void cmdBrowse_Click();
    void cmdExit_Click();
    void elaMsg_Click();

    // The stock-in operations behind the remaining commands.
    void cmdExec_Click();
    void cmdQuery_Click();
    void cmdDelete_Click();
    void cmdPrint_Click();
    void cmdFirst_Click();
    void cmdPrevious_Click();
    void cmdNext_Click();
    void cmdLast_Click();
    void cmdVoidTK_Click();

    // The list's events.
    void fgList_KeyPress(int &keyAscii);
    void fgList_DblClick();
    void fgList_RowColChange();
    void fgList_AfterSort();
    void tabPage_Switch(int page);

    // The void page.
    void cmdOPDate_Click();
    void cmdExecVoid_Click();
    bool textTKNoB_Validate();
    bool textTKNoE_Validate();
    bool textOPDate_Validate();
    bool textRemark_Validate();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Status line, marks and mode after a print, whichever way it was started.
    void finishPrint(bool printed);
    void buildHeader();
    void buildCommandBar();
    void buildStatusBar();
    void buildTabs();
    void buildRecordPage(QWidget *page);
    void buildExpiryAndUsers(QWidget *page);
    void arrangeRecordFields();
    // A field's label, right-aligned on the field's line and ending 60 twips
    // before it; left in pixels.
    static QLabel *newFieldLabel(QWidget *page, const char *name, const QString &caption, int left,
                                 const QRect &fieldPlace);
    void buildListPage(QWidget *page);
    void buildVoidPage(QWidget *page);
    void buildOverviewPage(QWidget *page);
    void connectCommands();
    void buildVoidControls(QWidget *page);
    void arrangeVoidControls();
    void connectListEvents();
    void connectVoidEvents();

    void Form_Load();
    // Key preview: the window sees every key before the focused control and
    // never consumes it.
    void Form_KeyDown(int keyCode, Qt::KeyboardModifiers modifiers);
    // Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+PageDown, Ctrl+PageUp and Alt+1 to
    // Alt+4 turn the pages from any control, skipping an unavailable page;
    // true for such a key, which the window then keeps to itself.
    bool PageKey(int keyCode, Qt::KeyboardModifiers modifiers);
    void pressButton(QPushButton *button);
    // The stored dates of the batch on display behind the texts its date
    // fields show, for an update.
    void RememberStoredDates();
    void setModeButtons(const QString &mode);
    void setModeCaption(const QString &mode);
    void setCountsVisible(bool visible);
    void InitEntryFields();
    void connectEntryFields();
    bool validateDateField(DateField &date, QLineEdit *field, const QString &reason, const QString &tag);
    // The calendar's pick into a date field; false when nothing was picked.
    static bool pickDate(DateField &date);
    bool validateSequenceField(QLineEdit *field, const QString &tag);
    // After an update another workstation came first to: the batch as it now
    // stands, or its row gone from the list.
    void showStoredAgain(bool gone);
    bool voidRequestOfFields(VoidRequest &request);
    QString voidQuestion(const VoidRequest &request) const;
    VoidResult runVoid(const VoidRequest &request, const QSet<QString> &voided, bool skipVoided);
    static bool skipAllVoided(qsizetype count, const QString &unit);
    void showVoidEnd(const VoidResult &result, const QString &unit);
    // A notice in the confirmation dialog (OK only).
    void ShowNotice(const QString &text);

    // The controls, each named (objectName) as the screen names it: tests
    // find them by that name.
    // Header band.
    QFrame *fraHead = nullptr;
    QLabel *lblHead[3] = {};

    // Command bar.
    QFrame *fraCommand = nullptr;
    QPushButton *cmdAddnew = nullptr;
    QPushButton *cmdQuery = nullptr;
    QPushButton *cmdUpdate = nullptr;
    QPushButton *cmdDelete = nullptr;
    QPushButton *cmdPrint = nullptr;
    QPushButton *cmdBrowse = nullptr;
    QPushButton *cmdPrevious = nullptr;
    QPushButton *cmdNext = nullptr;
    QPushButton *cmdFirst = nullptr;
    QPushButton *cmdLast = nullptr;
    QPushButton *cmdExec = nullptr;
    QPushButton *cmdCancel = nullptr;

    // Status bar.
    QFrame *fraStatus = nullptr;
    QLabel *lblMode = nullptr;
    ElaPanel *elaMsg = nullptr;
    QLabel *lblStatus = nullptr;
    QPushButton *cmdExit = nullptr;

    QTabWidget *tabPage = nullptr;

    // Record page.
    QPushButton *cmdReceiveDate = nullptr;
    QLineEdit *txtReceiveDate = nullptr;
    QLabel *lblTKName = nullptr;
    QLabel *lblRecvNo = nullptr;
    QLineEdit *txtRecvNo = nullptr;
    QLabel *lblTKCode1 = nullptr;
    QLineEdit *txtTKCode1 = nullptr;
    QLabel *lblTKCode2 = nullptr;
    QLineEdit *txtTKCode2 = nullptr;
    QLabel *lblTKCode3 = nullptr;
    QLineEdit *txtTKCode3 = nullptr;
    QLabel *lblTKCode4 = nullptr;
    QLineEdit *txtTKCode4 = nullptr;
    QLabel *lblTKNoB = nullptr;
    QLineEdit *txtTKNoB = nullptr;
    QLabel *lblTKNoE = nullptr;
    QLineEdit *txtTKNoE = nullptr;
    QLabel *lblGroupID = nullptr;
    QLineEdit *txtGroupID = nullptr;
    QLabel *lblIssueTKNo = nullptr;
    QLineEdit *txtIssueTKNo = nullptr;
    QLabel *lblTKCount = nullptr;
    QLineEdit *txtTKCount = nullptr;
    QLabel *lblVoidCount = nullptr;
    QLineEdit *txtVoidCount = nullptr;
    QLabel *lblIssueCount = nullptr;
    QLineEdit *txtIssueCount = nullptr;
    QLabel *lblSaleCount = nullptr;
    QLineEdit *txtSaleCount = nullptr;
    QLabel *lblRemark = nullptr;
    QLineEdit *txtRemark = nullptr;
    QPushButton *cmdExpiryDate = nullptr;
    QLineEdit *txtExpiryDate = nullptr;
    QPushButton *cmdAddExpiryDate[5] = {};
    QLabel *lblUserID = nullptr;
    QLineEdit *txtUserID = nullptr;
    QLabel *lblUpdUserID = nullptr;
    QLineEdit *txtUpdUserID = nullptr;
    QLineEdit *txtFileDate = nullptr;
    QLineEdit *txtUPDDate = nullptr;
    QLineEdit *txtRNo = nullptr;

    // List page.
    FlexGrid *fgList = nullptr;
    QPushButton *cmdVoidTK = nullptr;

    // Void page.
    QLabel *labelRecvNo = nullptr;
    QLineEdit *textRecvNo = nullptr;
    QLabel *labelTKName = nullptr;
    QLabel *labelTKCode1 = nullptr;
    QLineEdit *textTKCode1 = nullptr;
    QLabel *labelTKCode2 = nullptr;
    QLineEdit *textTKCode2 = nullptr;
    QLabel *labelTKCode3 = nullptr;
    QLineEdit *textTKCode3 = nullptr;
    QLabel *labelTKCode4 = nullptr;
    QLineEdit *textTKCode4 = nullptr;
    QLabel *labelTKNoB = nullptr;
    QLineEdit *textTKNoB = nullptr;
    QLabel *labelTKNoE = nullptr;
    QLineEdit *textTKNoE = nullptr;
    QLabel *labelTKCount = nullptr;
    QLineEdit *textTKCount = nullptr;
    QPushButton *cmdOPDate = nullptr;
    QLineEdit *textOPDate = nullptr;
    QLabel *labelRemark = nullptr;
    QLineEdit *textRemark = nullptr;
    QPushButton *cmdExecVoid = nullptr;
    FlexGrid *fgVoid = nullptr;

    // Page 3: the stock overview.
    fmRaveloOverview *overview = nullptr;

    bool m_loaded = false;
    // The list row the record page shows, so that a move of the column alone
    // does not show the row again.
    int m_dispRow = 0;
    // The page being left at a page switch.
    int m_page = 0;
    // A void runs: the page's commands wait for it.
    bool m_voiding = false;
    // The stored row an update started from, as read (column -> value): the
    // update writes only over the row the clerk saw.
    StockinRowImage m_updateBase;
    // The dates of the record page and the void page.
    DateField m_receiveDate;
    DateField m_expiryDate;
    DateField m_opDate;
    // The first and last numbers of the batch on the void page.
    QString m_voidBatchFirst;
    QString m_voidBatchLast;
    // Conditions ExecQuery takes instead of asking the query dialog (null: ask).
    QString m_presetWhere;
};

} // namespace ravelo
