/*
 * The stock-in entry window: a header, four tab pages, a command bar and a status bar, all placed
 * in the constructor at fixed twips positions. Modes (init, browse, add, update, print
 * configuration) each set OpMode, the mode caption, field locks and the enabled command buttons.
 * Command clicks move the window between these modes. After Load, an application-wide event filter
 * sees every key press first, handles the page-switch keys itself, and maps PageUp, PageDown,
 * Home, End, F2 and F4 to command buttons. pressButton lets a validating button check the field
 * being left before it fires.
 */
#include "ui/stockin/fmRavelo.h"
#include "ui/stockin/OtherWork.h"

#include "app/ElaPanel.h"
#include "app/errors.h"
#include "app/fields.h"
#include "app/fonts.h"
#include "app/globals.h"
#include "app/logs.h"
#include "app/msgbox.h"
#include "app/settings.h"
#include "app/twips.h"
#include "app/util.h"
#include "db/Connection.h"
#include "db/catalogue.h"
#include "db/literals.h"
#include "ui/grid/FlexGrid.h"
#include "ui/stockin/fmRavelo_overview.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

namespace ravelo {

namespace {

const QString kMing = QStringLiteral("新細明體");
const QString kTimes = QStringLiteral("Times New Roman");

// Built from the three build macros; parts 1, 4 and 2 give "1.4.2". It is shown as a header
// tooltip and, with a "V." prefix, in the status line.
QString versionText()
{
    return QStringLiteral("%1.%2.%3").arg(RAVELO_VERSION_MAJOR).arg(RAVELO_VERSION_MINOR).arg(RAVELO_VERSION_PATCH);
}

// The buttons whose availability follows the mode, and the ones each mode
// enables; every other one of them is disabled. Exit is never governed.
const char *const kGovernedButtons[] = {"cmdAddnew", "cmdQuery", "cmdUpdate", "cmdDelete", "cmdPrint", "cmdBrowse",
                                        "cmdFirst", "cmdPrevious", "cmdNext", "cmdLast", "cmdExec", "cmdCancel"};

// Only init and browse have their own lists. Every other mode string gets just confirm and cancel,
// an unknown one included.
QStringList enabledButtonsOf(const QString &mode)
{
    if (mode == kInitMode)
        return {QStringLiteral("cmdAddnew"), QStringLiteral("cmdQuery")};
    if (mode == kBrowseMode)
        return {QStringLiteral("cmdAddnew"), QStringLiteral("cmdQuery"), QStringLiteral("cmdUpdate"),
                QStringLiteral("cmdDelete"), QStringLiteral("cmdPrint"), QStringLiteral("cmdBrowse"),
                QStringLiteral("cmdFirst"), QStringLiteral("cmdPrevious"), QStringLiteral("cmdNext"),
                QStringLiteral("cmdLast")};
    // Add, update and print configuration wait for confirm or cancel.
    return {QStringLiteral("cmdExec"), QStringLiteral("cmdCancel")};
}

enum class Arrow { First, Previous, Next, Last };

// The navigation buttons carry pictures; drawn here at 1x and 2x so they stay
// sharp at any scaling, and greyed by QIcon when the button is disabled.
QIcon arrowIcon(Arrow arrow)
{
    // One icon holds a 16×16 pixmap at ratio 1 and a 32×32 one at ratio 2. The drawing coordinates
    // stay logical, so both share the same shapes.
    QIcon icon;
    for (const qreal dpr : {1.0, 2.0}) {
        QPixmap pm(QSize(16, 16) * dpr);
        pm.setDevicePixelRatio(dpr);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 128));
        QPolygonF tri;
        switch (arrow) {
        // First is a bar on the left and a left-pointing triangle; Last mirrors it with the bar on
        // the right.
        case Arrow::First:
            p.drawRect(QRectF(3, 3, 2, 10));
            tri << QPointF(12.5, 3) << QPointF(12.5, 13) << QPointF(6, 8);
            break;
        case Arrow::Previous:
            tri << QPointF(11, 3) << QPointF(11, 13) << QPointF(4.5, 8);
            break;
        case Arrow::Next:
            tri << QPointF(5, 3) << QPointF(5, 13) << QPointF(11.5, 8);
            break;
        case Arrow::Last:
            tri << QPointF(3.5, 3) << QPointF(3.5, 13) << QPointF(10, 8);
            p.drawRect(QRectF(11, 3, 2, 10));
            break;
        }
        p.drawPolygon(tri);
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

// A tab stop is a field that Tab (and Enter) reaches; without one a field
// still takes the focus from a click.
void setTabStop(QWidget *w, bool on)
{
    // StrongFocus takes the focus from both Tab and click; ClickFocus only from a click.
    w->setFocusPolicy(on ? Qt::StrongFocus : Qt::ClickFocus);
}

void paintButton(QPushButton *b, const QColor &color)
{
    QPalette pal = b->palette();
    pal.setColor(QPalette::Button, color);
    b->setPalette(pal);
}

} // namespace

fmRavelo::fmRavelo(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fmRavelo"));
    setWindowTitle(QStringLiteral("fmRavelo"));
    setFont(designFont(kMing, 11.25));
    // A fixed size keeps the absolute twips geometries of every child in place.
    setFixedSize(twips(12540), twips(8370));
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    // The order matters: connectCommands needs the buttons, elaMsg and the list page's cmdVoidTK
    // to exist, and InitEntryFields runs once every field is built.
    buildHeader();
    buildTabs();
    buildCommandBar();
    buildStatusBar();
    connectCommands();
    InitEntryFields();
}

fmRavelo::~fmRavelo() = default;

// --- layout ------------------------------------------------------------------

void fmRavelo::buildHeader()
{
    fraHead = new QFrame(this);
    fraHead->setObjectName(QStringLiteral("fraHead"));
    fraHead->setGeometry(twipsRect(0, 0, 12540, 495));

    // The third caption is a placeholder that Form_Load replaces with today's date.
    const QString captions[3] = {QStringLiteral("Ravelo"), QStringLiteral("票券庫存登錄"), QStringLiteral("2000/00/00")};
    const QRect places[3] = {twipsRect(45, 120, 2130, 330), twipsRect(3015, 30, 6360, 435),
                             twipsRect(9645, 120, 2850, 330)};
    const QFont fonts[3] = {designFont(kTimes, 15.75), designFont(kMing, 18), designFont(kTimes, 15.75)};
    for (int i = 0; i < 3; ++i) {
        lblHead[i] = new QLabel(captions[i], fraHead);
        lblHead[i]->setObjectName(QStringLiteral("lblHead_%1").arg(i));
        lblHead[i]->setGeometry(places[i]);
        lblHead[i]->setFont(fonts[i]);
        lblHead[i]->setAlignment(Qt::AlignCenter);
    }
}

void fmRavelo::buildCommandBar()
{
    fraCommand = new QFrame(this);
    fraCommand->setObjectName(QStringLiteral("fraCommand"));
    fraCommand->setGeometry(twipsRect(11115, 495, 1425, 7320));

    // Every command button takes ClickFocus, so Tab never leaves the fields for the command bar.
    auto button = [this](const char *name, const QString &caption, const QRect &place) {
        auto *b = new QPushButton(caption, fraCommand);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(place);
        b->setFocusPolicy(Qt::ClickFocus);
        return b;
    };
    cmdAddnew = button("cmdAddnew", QStringLiteral("&A新增"), twipsRect(135, 90, 1170, 540));
    cmdQuery = button("cmdQuery", QStringLiteral("&Q查詢"), twipsRect(135, 900, 1170, 585));
    cmdUpdate = button("cmdUpdate", QStringLiteral("&U修正"), twipsRect(135, 1755, 1170, 525));
    cmdDelete = button("cmdDelete", QStringLiteral("&D刪除"), twipsRect(135, 2535, 1170, 600));
    cmdPrint = button("cmdPrint", QStringLiteral("&P列印"), twipsRect(135, 3405, 1170, 525));
    cmdBrowse = button("cmdBrowse", QStringLiteral("&B瀏覽"), twipsRect(150, 4200, 1170, 555));
    // The four navigation buttons have no caption. Their icons and tooltips below name them.
    cmdPrevious = button("cmdPrevious", QString(), twipsRect(135, 4935, 585, 405));
    cmdNext = button("cmdNext", QString(), twipsRect(720, 4935, 585, 405));
    cmdFirst = button("cmdFirst", QString(), twipsRect(135, 5355, 585, 450));
    cmdLast = button("cmdLast", QString(), twipsRect(720, 5355, 585, 450));
    cmdExec = button("cmdExec", QStringLiteral("&Y確認"), twipsRect(135, 5970, 1170, 570));
    cmdCancel = button("cmdCancel", QStringLiteral("&X取消"), twipsRect(135, 6690, 1170, 525));

    cmdPrevious->setIcon(arrowIcon(Arrow::Previous));
    cmdNext->setIcon(arrowIcon(Arrow::Next));
    cmdFirst->setIcon(arrowIcon(Arrow::First));
    cmdLast->setIcon(arrowIcon(Arrow::Last));
    cmdPrevious->setToolTip(QStringLiteral("上一筆"));
    cmdNext->setToolTip(QStringLiteral("下一筆"));
    cmdFirst->setToolTip(QStringLiteral("第一筆"));
    cmdLast->setToolTip(QStringLiteral("最後一筆"));
    paintButton(cmdExec, QColor(128, 224, 128));

    // Buttons that leave a half-typed field alone: starting over or leaving.
    setCausesValidation(cmdAddnew, false);
    setCausesValidation(cmdQuery, false);
    setCausesValidation(cmdCancel, false);
}

void fmRavelo::buildStatusBar()
{
    fraStatus = new QFrame(this);
    fraStatus->setObjectName(QStringLiteral("fraStatus"));
    fraStatus->setGeometry(twipsRect(0, 7815, 12540, 555));

    lblMode = new QLabel(QStringLiteral("作業模式"), fraStatus);
    lblMode->setObjectName(QStringLiteral("lblMode"));
    lblMode->setGeometry(twipsRect(90, 90, 1650, 360));
    lblMode->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    lblMode->setAlignment(Qt::AlignCenter);
    lblMode->setFont(designFont(kMing, 12));

    elaMsg = new ElaPanel(fraStatus);
    elaMsg->setObjectName(QStringLiteral("elaMsg"));
    // Grows upward because the status bar sits at the window's bottom edge.
    elaMsg->setGeometry(twipsRect(1740, 90, 7500, 360));
    // A refusal that names a batch and its range is longer than the line.
    elaMsg->setGrowsUpward(true);

    lblStatus = new QLabel(QStringLiteral("連線狀態"), fraStatus);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setGeometry(twipsRect(9330, 105, 1875, 330));
    lblStatus->setAlignment(Qt::AlignCenter);
    QFont underlined = lblStatus->font();
    underlined.setUnderline(true);
    lblStatus->setFont(underlined);

    cmdExit = new QPushButton(QStringLiteral("&Z結束"), fraStatus);
    cmdExit->setObjectName(QStringLiteral("cmdExit"));
    cmdExit->setGeometry(twipsRect(11205, 45, 1245, 450));
    cmdExit->setFocusPolicy(Qt::ClickFocus);
    paintButton(cmdExit, QColor(128, 224, 128));

    // Clicking anything in the status bar, such as elaMsg to clear it, never checks the field
    // being left.
    for (QWidget *w : {static_cast<QWidget *>(lblMode), static_cast<QWidget *>(elaMsg),
                       static_cast<QWidget *>(lblStatus), static_cast<QWidget *>(cmdExit)})
        setCausesValidation(w, false);
}

void fmRavelo::buildTabs()
{
    tabPage = new QTabWidget(this);
    tabPage->setObjectName(QStringLiteral("tabPage"));
    tabPage->setGeometry(twipsRect(0, 495, 11115, 7320));
    // Page switches are mouse or Ctrl+Tab gestures; the tab bar must not sit
    // in the fields' Tab ring.
    tabPage->setFocusPolicy(Qt::NoFocus);
    tabPage->tabBar()->setFocusPolicy(Qt::NoFocus);

    const QString captions[4] = {QStringLiteral("資料視窗"), QStringLiteral("瀏覽視窗"), QStringLiteral("作廢票券"),
                                 QStringLiteral("其它作業")};
    QWidget *pages[4];
    // The pages are created without a parent. addTab reparents each into the tab widget, which
    // then owns it.
    for (int i = 0; i < 4; ++i) {
        pages[i] = new QWidget;
        pages[i]->setObjectName(QStringLiteral("tabPage_%1").arg(i));
        tabPage->addTab(pages[i], captions[i]);
    }
    // The page constants index this four-element array, so each must be below 4.
    buildRecordPage(pages[kPageRecord]);
    buildListPage(pages[kPageList]);
    buildVoidPage(pages[kPageVoid]);
    buildOverviewPage(pages[kPageOther]);
}

QLabel *fmRavelo::newFieldLabel(QWidget *page, const char *name, const QString &caption, int left,
                                const QRect &fieldPlace)
{
    auto *label = new QLabel(caption, page);
    label->setObjectName(QString::fromLatin1(name));
    // Labels end 60 twips before their field, on the field's line.
    const int right = fieldPlace.left() - twips(60);
    // For a field whose left edge is 1500 twips, the label ends at 1440 twips and spans the
    // field's full height.
    label->setGeometry(QRect(QPoint(left, fieldPlace.top()), QPoint(right, fieldPlace.bottom())));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

namespace {

QLineEdit *newRecordField(QWidget *page, const char *name, const QRect &place, bool tabStop)
{
    auto *edit = new QLineEdit(page);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setGeometry(place);
    setTabStop(edit, tabStop);
    return edit;
}

// The calendar and the shortcuts fill a field; they never judge the one
// being left: a button as 其它作業's pages make theirs.
QPushButton *newPageButton(QWidget *page, const char *name, const QString &caption, const QRect &place)
{
    return OtherWorkButton(page, name, caption, place);
}

} // namespace

void fmRavelo::buildRecordPage(QWidget *page)
{
    auto field = [page](QLineEdit *&edit, const char *name, const QRect &place, bool tabStop) {
        edit = newRecordField(page, name, place, tabStop);
    };
    auto label = [page](QLabel *&lbl, const char *name, const QString &caption, int left, const QRect &fieldPlace) {
        lbl = newFieldLabel(page, name, caption, left, fieldPlace);
    };

    cmdReceiveDate = newPageButton(page, "cmdReceiveDate", QStringLiteral("入庫日期"), twipsRect(270, 450, 1170, 405));
    field(txtReceiveDate, "txtReceiveDate", twipsRect(1500, 480, 1440, 330), true);
    txtReceiveDate->setAlignment(Qt::AlignCenter);

    lblTKName = new QLabel(page);
    lblTKName->setObjectName(QStringLiteral("lblTKName"));
    lblTKName->setGeometry(twipsRect(3615, 495, 3345, 315));
    // A bold red caption, cleared in init and add modes.
    lblTKName->setFont(designFont(kMing, 15.75, true));
    QPalette red = lblTKName->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    lblTKName->setPalette(red);

    // Not a tab stop: it is filled by the program, and Tab passes over it.
    field(txtRecvNo, "txtRecvNo", twipsRect(8640, 480, 2130, 330), false);
    label(lblRecvNo, "lblRecvNo", QStringLiteral("入庫批號:"), twips(7440), txtRecvNo->geometry());

    field(txtTKCode1, "txtTKCode1", twipsRect(1500, 1155, 480, 360), true);
    label(lblTKCode1, "lblTKCode1", QStringLiteral("店別:"), twips(270), txtTKCode1->geometry());
    field(txtTKCode2, "txtTKCode2", twipsRect(3120, 1170, 480, 360), true);
    label(lblTKCode2, "lblTKCode2", QStringLiteral("活動別:"), twips(2100), txtTKCode2->geometry());
    field(txtTKCode3, "txtTKCode3", twipsRect(4530, 1170, 480, 360), true);
    label(lblTKCode3, "lblTKCode3", QStringLiteral("年度別:"), twips(3690), txtTKCode3->geometry());
    field(txtTKCode4, "txtTKCode4", twipsRect(5970, 1170, 480, 360), true);
    label(lblTKCode4, "lblTKCode4", QStringLiteral("批號:"), twips(5130), txtTKCode4->geometry());

    field(txtTKNoB, "txtTKNoB", twipsRect(1500, 1875, 1440, 360), true);
    label(lblTKNoB, "lblTKNoB", QStringLiteral("票券起號:"), twips(270), txtTKNoB->geometry());
    field(txtTKNoE, "txtTKNoE", twipsRect(1500, 2580, 1440, 360), true);
    label(lblTKNoE, "lblTKNoE", QStringLiteral("票券迄號:"), twips(270), txtTKNoE->geometry());
    field(txtGroupID, "txtGroupID", twipsRect(4290, 2580, 930, 360), true);
    label(lblGroupID, "lblGroupID", QStringLiteral("適用店別:"), twips(3090), txtGroupID->geometry());
    field(txtIssueTKNo, "txtIssueTKNo", twipsRect(7110, 2580, 2460, 360), false);
    label(lblIssueTKNo, "lblIssueTKNo", QStringLiteral("領用票券迄號:"), twips(5370), txtIssueTKNo->geometry());

    field(txtTKCount, "txtTKCount", twipsRect(1500, 3285, 930, 330), false);
    txtTKCount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label(lblTKCount, "lblTKCount", QStringLiteral("張數:"), twips(270), txtTKCount->geometry());
    field(txtVoidCount, "txtVoidCount", twipsRect(3240, 3285, 540, 330), false);
    label(lblVoidCount, "lblVoidCount", QStringLiteral("作廢:"), twips(2520), txtVoidCount->geometry());
    field(txtIssueCount, "txtIssueCount", twipsRect(4620, 3285, 840, 330), false);
    label(lblIssueCount, "lblIssueCount", QStringLiteral("提領:"), twips(3900), txtIssueCount->geometry());
    field(txtSaleCount, "txtSaleCount", twipsRect(6210, 3285, 840, 330), false);
    label(lblSaleCount, "lblSaleCount", QStringLiteral("銷售:"), twips(5490), txtSaleCount->geometry());

    field(txtRemark, "txtRemark", twipsRect(1500, 3975, 7440, 330), true);
    label(lblRemark, "lblRemark", QStringLiteral("備註:"), twips(270), txtRemark->geometry());

    buildExpiryAndUsers(page);
    // Runs after buildExpiryAndUsers because the Tab order it sets ends with txtExpiryDate.
    arrangeRecordFields();
}

// The expiry date with its calendar and shortcut buttons, the users, and the
// fields kept for the record on display.
void fmRavelo::buildExpiryAndUsers(QWidget *page)
{
    cmdExpiryDate = newPageButton(page, "cmdExpiryDate", QStringLiteral("有效期限"), twipsRect(6300, 4590, 1170, 405));
    txtExpiryDate = newRecordField(page, "txtExpiryDate", twipsRect(7530, 4620, 1440, 330), true);
    txtExpiryDate->setAlignment(Qt::AlignCenter);

    const QString shortcutCaptions[5] = {QStringLiteral("3個月"), QStringLiteral("半年"), QStringLiteral("一年"),
                                         QStringLiteral("下月中"), QStringLiteral("下月底")};
    const QRect shortcutPlaces[5] = {twipsRect(7530, 5100, 750, 405), twipsRect(8340, 5100, 750, 405),
                                     twipsRect(9150, 5100, 750, 405), twipsRect(7530, 5580, 960, 405),
                                     twipsRect(8940, 5580, 960, 405)};
    // The QByteArray from toLatin1 lives until the end of the full expression. OtherWorkButton
    // turns it into the object name within that time.
    for (int i = 0; i < 5; ++i)
        cmdAddExpiryDate[i] = newPageButton(page, QStringLiteral("cmdAddExpiryDate_%1").arg(i).toLatin1().constData(),
                                            shortcutCaptions[i], shortcutPlaces[i]);

    txtUserID = newRecordField(page, "txtUserID", twipsRect(1500, 4650, 2130, 330), false);
    lblUserID = newFieldLabel(page, "lblUserID", QStringLiteral("作業人員:"), twips(270), txtUserID->geometry());
    txtUpdUserID = newRecordField(page, "txtUpdUserID", twipsRect(1500, 5400, 2130, 330), false);
    lblUpdUserID = newFieldLabel(page, "lblUpdUserID", QStringLiteral("更新人員:"), twips(270), txtUpdUserID->geometry());

    // Kept for the record on display, never shown.
    for (auto [edit, name] : {std::pair{&txtFileDate, "txtFileDate"}, std::pair{&txtUPDDate, "txtUPDDate"},
                              std::pair{&txtRNo, "txtRNo"}}) {
        *edit = newRecordField(page, name, QRect(), false);
        (*edit)->setFocusPolicy(Qt::NoFocus);
        (*edit)->hide();
    }
}

// The codes' look, the Tab order and the keys that move through the fields.
void fmRavelo::arrangeRecordFields()
{
    const QFont codeFont = designFont(kMing, 12);
    for (QLineEdit *e : {txtTKCode1, txtTKCode2, txtTKCode3, txtTKCode4, txtTKNoB, txtTKNoE, txtGroupID, txtIssueTKNo}) {
        e->setFont(codeFont);
        e->setAlignment(Qt::AlignCenter);
        QPalette pal = e->palette();
        pal.setColor(QPalette::Text, QColor(0, 0, 128));
        e->setPalette(pal);
    }

    QWidget *order[] = {txtReceiveDate, txtTKCode1, txtTKCode2, txtTKCode3, txtTKCode4,
                        txtTKNoB,       txtTKNoE,   txtGroupID, txtRemark,  txtExpiryDate};
    // Starting at 1 links each field to the one after it, giving the Tab sequence receive date,
    // four codes, ticket range, group, remark, expiry.
    for (size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);

    // Enter and the arrows move through these fields; the remark keeps its
    // keys to itself.
    for (QLineEdit *e : {txtReceiveDate, txtTKCode1, txtTKCode2, txtTKCode3, txtTKCode4, txtTKNoB, txtTKNoE,
                         txtGroupID, txtExpiryDate})
        installFieldConventions(e);
}

void fmRavelo::buildListPage(QWidget *page)
{
    fgList = new FlexGrid(page);
    fgList->setObjectName(QStringLiteral("fgList"));
    fgList->setGeometry(twipsRect(150, 120, 10725, 5805));

    cmdVoidTK = new QPushButton(QStringLiteral("&V票券作廢"), page);
    cmdVoidTK->setObjectName(QStringLiteral("cmdVoidTK"));
    cmdVoidTK->setGeometry(twipsRect(9180, 6120, 1710, 525));
    cmdVoidTK->setFocusPolicy(Qt::ClickFocus);
}

void fmRavelo::buildVoidPage(QWidget *page)
{
    fgVoid = new FlexGrid(page);
    fgVoid->setObjectName(QStringLiteral("fgVoid"));
    fgVoid->setGeometry(twipsRect(330, 3360, 10485, 3315));
    buildVoidControls(page);
}

void fmRavelo::connectCommands()
{
    connect(cmdAddnew, &QPushButton::clicked, this, &fmRavelo::cmdAddnew_Click);
    connect(cmdUpdate, &QPushButton::clicked, this, &fmRavelo::cmdUpdate_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &fmRavelo::cmdCancel_Click);
    connect(cmdBrowse, &QPushButton::clicked, this, &fmRavelo::cmdBrowse_Click);
    connect(cmdExit, &QPushButton::clicked, this, &fmRavelo::cmdExit_Click);
    connect(elaMsg, &ElaPanel::clicked, this, &fmRavelo::elaMsg_Click);
    connect(cmdExec, &QPushButton::clicked, this, &fmRavelo::cmdExec_Click);
    connect(cmdQuery, &QPushButton::clicked, this, &fmRavelo::cmdQuery_Click);
    connect(cmdDelete, &QPushButton::clicked, this, &fmRavelo::cmdDelete_Click);
    connect(cmdPrint, &QPushButton::clicked, this, &fmRavelo::cmdPrint_Click);
    connect(cmdFirst, &QPushButton::clicked, this, &fmRavelo::cmdFirst_Click);
    connect(cmdPrevious, &QPushButton::clicked, this, &fmRavelo::cmdPrevious_Click);
    connect(cmdNext, &QPushButton::clicked, this, &fmRavelo::cmdNext_Click);
    connect(cmdLast, &QPushButton::clicked, this, &fmRavelo::cmdLast_Click);
    connect(cmdVoidTK, &QPushButton::clicked, this, &fmRavelo::cmdVoidTK_Click);
    connectListEvents();
    connectVoidEvents();
}

// --- load and modes ------------------------------------------------------------

void fmRavelo::Load()
{
    // Load can be called more than once; only the first call runs Form_Load.
    if (m_loaded)
        return;
    m_loaded = true;
    Form_Load();
}

void fmRavelo::Form_Load()
{
    try {
        const QString exe = ProgramDir() + QLatin1Char('/') + ExeName();
        // The file-date tooltip is added only when the executable is found.
        if (ChkFileExist(exe))
            lblHead[0]->setToolTip(QStringLiteral("檔案日期:")
                                   + QFileInfo(exe).lastModified().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")));
        lblHead[1]->setToolTip(QStringLiteral("V") + versionText());
        lblHead[2]->setText(DBDateDisp(QDate::currentDate()));
        lblStatus->setText(gUserID);
        // Without a global connection the tooltip is empty.
        lblStatus->setToolTip(gCn ? gCn->Property(QStringLiteral("Data Source")) : QString());
        setStatusText(QStringLiteral("V.") + versionText());
        lblMode->setText(QString());
        // From here on every key press in the application passes through eventFilter first.
        qApp->installEventFilter(this);
        // Lets the window paint its texts before the grids are configured.
        QCoreApplication::processEvents();
        InitForm();
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("Form_Load"));
    }
}

void fmRavelo::InitForm()
{
    try {
        lblHead[0]->setText(kReleaseTag);
        WriteLog(QStringLiteral("版本號:") + kReleaseTag);
        tabPage->setTabEnabled(kPageVoid, false);


        // 18 columns, one for each of the 18 captions in the format string below.
        fgList->setCols(18);
        fgList->setRows(1);
        fgList->setFixedCols(0);
        fgList->setFixedRows(1);
        fgList->setFormatString(QStringLiteral("記錄序號|入庫單號|適用店別|票種|票券起號|票券迄號|領用票券迄號|張數|提領|銷售|作廢|有效期限|")
                                + QStringLiteral("入庫日期|備註|作業人員|最後更新人員|建檔日|更新日"));
        for (int c = 0; c < fgList->Cols(); ++c) {
            fgList->setFixedAlignment(c, FlexGrid::AlignCenter);
            switch (c) {
            // The count columns (序號, 張數, 提領, 銷售, 作廢) are right-aligned. Store, ticket numbers and
            // dates are centred, and text on the left.
            case 0: case 7: case 8: case 9: case 10:
                fgList->setColAlignment(c, FlexGrid::AlignRight);
                break;
            case 2: case 4: case 5: case 6: case 11: case 12:
                fgList->setColAlignment(c, FlexGrid::AlignCenter);
                break;
            default:
                fgList->setColAlignment(c, FlexGrid::AlignLeft);
                break;
            }
        }
        fgList->AutoSize(0, fgList->Cols() - 1);

        fgVoid->setCols(5);
        fgVoid->setRows(1);
        fgVoid->setFixedCols(0);
        fgVoid->setFixedRows(1);
        fgVoid->setFormatString(QStringLiteral("作廢日期|票券號碼|作業人員|作廢原因|建檔日期"));
        for (int c = 0; c < fgVoid->Cols(); ++c) {
            fgVoid->setFixedAlignment(c, FlexGrid::AlignCenter);
            // Columns 0 and 4 are the two dates.
            fgVoid->setColAlignment(c, (c == 0 || c == 4) ? FlexGrid::AlignCenter : FlexGrid::AlignLeft);
        }
        fgVoid->AutoSize(0, fgVoid->Cols() - 1);

        overview->InitForm();
        SetInitMode();
        setCurrentPage(kPageRecord);
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("InitForm"));
    }
}

void fmRavelo::SetInitMode()
{
    try {
        // Shows the window as part of entering init mode, then empties and locks every field.
        show();
        ClearFields(this);
        LockFields(this);
        OpMode = kInitMode;
        setModeCaption(kInitMode);
        setStatusText(QString());
        setModeButtons(kInitMode);
        fgList->setRows(1);
        EnableEdit(false);
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("SetInitMode"));
    }
    // Outside the try, so the focus lands on Add even when a step above threw.
    cmdAddnew->setFocus();
}

void fmRavelo::SetBrowseMode()
{
    try {
        setStatusText(QString());
        LockFields(this);
        OpMode = kBrowseMode;
        setModeCaption(kBrowseMode);
        setStatusText(QString());
        setModeButtons(kBrowseMode);
        EnableEdit(false);
        setCurrentPage(kPageList);
        fgList->setFocus();
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("SetBrowseMode"));
    }
}

void fmRavelo::SetADDNEWMODE()
{
    // Alive for the whole function, so the clearing and the defaults that EnableEdit fills in
    // count as the program's own filling.
    ProgramFill filling;
    try {
        // Restores the tab stops that update mode removes.
        for (QLineEdit *e : {txtTKCode1, txtTKCode2, txtTKCode3, txtTKCode4, txtTKNoB, txtTKNoE, txtExpiryDate})
            setTabStop(e, true);
        ClearFields(this);
        UnlockFields(this);
        OpMode = kAddNewMode;
        setModeCaption(kAddNewMode);
        setStatusText(QString());
        setModeButtons(kAddNewMode);
        EnableEdit(true);
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("SetAddNewMode"));
    }
}

void fmRavelo::SetUpdateMode()
{
    try {
        setStatusText(QString());
        // The ticket range is what the batch is; only its circumstances change.
        for (QLineEdit *e : {txtTKCode1, txtTKCode2, txtTKCode3, txtTKCode4, txtTKNoB, txtTKNoE})
            setTabStop(e, false);
        // An expiry date once set is carried by the issued tickets; an empty
        // one may still be given, whatever an earlier update left behind.
        setTabStop(txtExpiryDate, txtExpiryDate->text().isEmpty());
        // The stored dates are taken before the fields are unlocked and can be typed into.
        RememberStoredDates();
        UnlockFields(this);
        OpMode = kUpdateMode;
        setModeCaption(kUpdateMode);
        setStatusText(QString());
        setModeButtons(kUpdateMode);
        EnableEdit(true);
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("SetUpdateMode"));
    }
}

void fmRavelo::SetPrintCfgMode()
{
    try {
        setStatusText(QString());
        OpMode = kPrintCfgMode;
        setModeCaption(kPrintCfgMode);
        setStatusText(QString());
        fgList->setHeaderSort(1);
        setModeButtons(kPrintCfgMode);
        EnableEdit(false);
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("SetPrintCfgMode"));
    }
    cmdExec->setFocus();
}

void fmRavelo::EnableEdit(bool edit)
{
    try {
        setStatusText(QString());
        if (edit) {
            // The list is disabled while editing, so a click in it cannot switch the record on
            // display.
            fgList->setEnabled(false);
            setCurrentPage(kPageRecord);
            if (OpMode == kAddNewMode) {
                setCountsVisible(false);
                // Add mode starts with today as the receive date and the current user as the
                // operator.
                m_receiveDate.show(QDate::currentDate());
                lblTKName->clear();
                txtUserID->setText(gUserID);
                txtTKCode1->setFocus();
            } else if (OpMode == kUpdateMode) {
                setCountsVisible(true);
                txtReceiveDate->setFocus();
            }
        } else {
            fgList->setEnabled(true);
            fgList->setSelectionMode(FlexGrid::SelectionListBox);
            // The void, issue and sale counts are hidden in init and add modes and shown in every
            // other case.
            if (OpMode == kInitMode) {
                lblTKName->clear();
                setCountsVisible(false);
            } else {
                setCountsVisible(true);
            }
        }
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("EnableEdit"));
    }
}

int fmRavelo::currentPage() const
{
    return tabPage->currentIndex();
}

void fmRavelo::setCurrentPage(int page)
{
    tabPage->setCurrentIndex(page);
}

void fmRavelo::setModeButtons(const QString &mode)
{
    const QStringList enabled = enabledButtonsOf(mode);
    for (const char *name : kGovernedButtons) {
        // Looks the buttons up by object name among this window's descendants. A name with no
        // matching button is skipped.
        if (auto *b = findChild<QPushButton *>(QString::fromLatin1(name)))
            b->setEnabled(enabled.contains(QString::fromLatin1(name)));
    }
}

void fmRavelo::setModeCaption(const QString &mode)
{
    lblMode->setText(LocalMsg(mode));
}

void fmRavelo::setCountsVisible(bool visible)
{
    for (QWidget *w : {static_cast<QWidget *>(lblVoidCount), static_cast<QWidget *>(txtVoidCount),
                       static_cast<QWidget *>(lblIssueCount), static_cast<QWidget *>(txtIssueCount),
                       static_cast<QWidget *>(lblSaleCount), static_cast<QWidget *>(txtSaleCount)})
        w->setVisible(visible);
}

void fmRavelo::setStatusText(const QString &text)
{
    elaMsg->setCaption(text);
}

void fmRavelo::setStatusFill(int percent)
{
    elaMsg->setFillLevel(percent);
}

bool fmRavelo::refuseField(QLineEdit *field, const QString &reason)
{
    return RejectField(field, elaMsg, reason);
}

bool fmRavelo::mayQuery() const
{
    // mayQuery and mayPrint test whether the button is hidden; queryAvailable tests whether the
    // current mode enables it.
    return !cmdQuery->isHidden();
}

bool fmRavelo::mayPrint() const
{
    return !cmdPrint->isHidden();
}

bool fmRavelo::queryAvailable() const
{
    return cmdQuery->isEnabled();
}

// --- commands --------------------------------------------------------------------

void fmRavelo::cmdAddnew_Click()
{
    setStatusText(QString());
    SetADDNEWMODE();
}

void fmRavelo::cmdUpdate_Click()
{
    setStatusText(QString());
    // When ExecLockEdit returns false, the window stays in browse mode.
    if (ExecLockEdit()) {
        SetUpdateMode();
        setCurrentPage(kPageRecord);
    }
}

void fmRavelo::cmdCancel_Click()
{
    // The stored batch comes back as it was: nothing the fields do when
    // typed into may act on it.
    ProgramFill filling;
    try {
        if (OpMode == kAddNewMode) {
            // More than the header row means the list still holds records, so the cancelled add
            // falls back to browsing them; otherwise to init.
            if (fgList->Rows() > 1) {
                DataDisp();
                SetBrowseMode();
            } else {
                SetInitMode();
            }
        } else if (OpMode == kUpdateMode) {
            DataDisp();
            // The lock is released only after the stored batch has been redisplayed.
            ExecLockRelease();
            SetBrowseMode();
        } else if (OpMode == kPrintCfgMode) {
            RestorePrintCfgList();
            fgList->setHeaderSort(1);
            gPrintCfg = false;
            SetBrowseMode();
        }
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("cmdCancel_Click"));
    }
}

void fmRavelo::cmdBrowse_Click()
{
    setStatusText(QString());
    // Toggles between record and list. From the void or overview page it goes to the record page.
    if (currentPage() != kPageRecord) {
        setCurrentPage(kPageRecord);
        cmdBrowse->setFocus();
    } else {
        setCurrentPage(kPageList);
        fgList->setFocus();
    }
}

void fmRavelo::cmdExit_Click()
{
    setStatusText(QString());
    // Only a Yes ends the program; No leaves everything as it was.
    if (MsgBox(QStringLiteral("確定要離開嗎?"), MsgButtons::YesNo, MsgStyle::Information) == MsgResult::Yes)
        EndProcess(0);
}

void fmRavelo::elaMsg_Click()
{
    setStatusText(QString());
}

void fmRavelo::closeEvent(QCloseEvent *event)
{
    // The window closes only through the program's end on the exit question.
    event->ignore();
    setStatusText(QString());
    cmdExit_Click();
}

bool fmRavelo::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        QWidget *focus = QApplication::focusWidget();
        // A key the focused control ignores travels up to its parents; it
        // counts once, where it was first delivered.
        const bool firstDelivery = focus ? w == focus : w == this;
        // The window check keeps dialogs and other windows that receive keys out of these
        // shortcuts.
        if (firstDelivery && w->window() == this) {
            const auto *key = static_cast<QKeyEvent *>(event);
            // A page key is the window's alone: the tab control would turn
            // the page a second time when the focus is inside it.
            if (PageKey(key->key(), key->modifiers()))
                return true;
            Form_KeyDown(key->key(), key->modifiers());
        }
    }
    // Apart from the page keys consumed above, every key still reaches its target after
    // Form_KeyDown has acted on it.
    return QWidget::eventFilter(watched, event);
}

bool fmRavelo::PageKey(int keyCode, Qt::KeyboardModifiers modifiers)
{
    // Only Ctrl, Alt and Shift are compared, so a key such as Ctrl+Tab matches whatever other
    // modifier state comes with it.
    const Qt::KeyboardModifiers mods = modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    int step = 0;
    int page = -1;
    // Ctrl+Tab or Ctrl+PageDown steps forward; Ctrl+Shift+Tab (which arrives as Backtab) or
    // Ctrl+PageUp steps back. Alt+1 to Alt+n picks page n−1 directly, so with four tabs Alt+3
    // gives page 2 and Alt+5 is no page key.
    if (mods == Qt::ControlModifier && (keyCode == Qt::Key_Tab || keyCode == Qt::Key_PageDown))
        step = 1;
    else if ((mods == (Qt::ControlModifier | Qt::ShiftModifier) && (keyCode == Qt::Key_Tab || keyCode == Qt::Key_Backtab))
             || (mods == Qt::ControlModifier && keyCode == Qt::Key_PageUp))
        step = -1;
    else if (mods == Qt::AltModifier && keyCode >= Qt::Key_1 && keyCode < Qt::Key_1 + tabPage->count())
        page = keyCode - Qt::Key_1;
    else
        return false;
    // A void under way takes no page switch (its tab bar waits too).
    if (!tabPage->tabBar()->isEnabled())
        return true;
    try {
        if (step != 0) {
            const int n = tabPage->count();
            for (int i = 1; i < n && page < 0; ++i) {
                // Wraps in both directions. From page 0 stepping back with n = 4: ((0 − 1) % 4 +
                // 4) % 4 = 3. A disabled page is skipped, and since i stays below n the current
                // page is never a candidate.
                const int candidate = ((currentPage() + step * i) % n + n) % n;
                if (tabPage->isTabEnabled(candidate))
                    page = candidate;
            }
        }
        // The key is consumed even when no page changes, so the tab control cannot act on it
        // either.
        if (page < 0 || page == currentPage() || !tabPage->isTabEnabled(page))
            return true;
        setCurrentPage(page);
        // The clerk goes on typing on the page shown.
        QWidget *shown = tabPage->widget(page);
        // Walks the focus chain from the page to its first enabled, visible descendant that Tab
        // can reach. This only happens when the focus is not already inside the page.
        if (shown && !shown->isAncestorOf(QApplication::focusWidget())) {
            for (QWidget *w = shown->nextInFocusChain(); w && w != shown; w = w->nextInFocusChain()) {
                if (shown->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled()
                    && w->isVisibleTo(shown)) {
                    w->setFocus(Qt::TabFocusReason);
                    break;
                }
            }
        }
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("Form_KeyDown"));
    }
    return true;
}

void fmRavelo::Form_KeyDown(int keyCode, Qt::KeyboardModifiers modifiers)
{
    try {
        // The record buttons move the list: on the void page and the
        // overview, which show no list, Home and End stay with the field.
        const bool listShown = currentPage() == kPageRecord || currentPage() == kPageList;
        switch (keyCode) {
        case Qt::Key_PageUp:
            // PageUp and PageDown move between records only on the record page. Ctrl with them is
            // left to the page keys.
            if (cmdPrevious->isEnabled() && currentPage() == kPageRecord && !(modifiers & Qt::ControlModifier))
                pressButton(cmdPrevious);
            break;
        case Qt::Key_PageDown:
            if (cmdNext->isEnabled() && currentPage() == kPageRecord && !(modifiers & Qt::ControlModifier))
                pressButton(cmdNext);
            break;
        case Qt::Key_Home:
            if (cmdFirst->isEnabled() && listShown)
                pressButton(cmdFirst);
            break;
        case Qt::Key_End:
            if (cmdLast->isEnabled() && listShown)
                pressButton(cmdLast);
            break;
        case Qt::Key_F2:
            // F2 confirms and F4 cancels, only while the current mode enables those buttons.
            if (cmdExec->isEnabled())
                pressButton(cmdExec);
            break;
        case Qt::Key_F4:
            if (cmdCancel->isEnabled())
                pressButton(cmdCancel);
            break;
        default:
            break;
        }
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("Form_KeyDown"));
    }
}

// A key presses a button as a click does: a button that validates first
// takes the focus, so the field being left is completed and checked, and a
// field that refuses keeps the focus and the button is not pressed.
void fmRavelo::pressButton(QPushButton *button)
{
    // A validating button that cannot take the focus, because the field being left refuses, is not
    // pressed.
    if (causesValidation(button) && !SetFocusValidated(button))
        return;
    button->click();
}

} // namespace ravelo
