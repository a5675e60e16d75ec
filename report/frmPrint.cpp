/*
 * Builds the report preview dialog and its toolbar, and drives paging, zoom, printing, printer
 * choice and PDF saving over the shared ReportDocument `vsp`. The constructor sets `vsp.endDoc` to
 * stampPages, so each EndDoc overlays the customer name, heading, print time, program number, page
 * count and logo on every page and then returns the preview to page 1. ReportPreview reads the
 * form's zoom and current page on each paint; setPreviewPage, setZoom and resizeEvent all go
 * through showPage to resize and repaint it. Printing goes through printPages, which may lay the
 * report out again through the relayout callback when the paper changed, and raises an error that
 * the button handlers catch and show.
 */
#include "report/frmPrint.h"

#include "app/errors.h"
#include "app/globals.h"
#include "app/logs.h"
#include "app/msgbox.h"
#include "app/twips.h"
#include "app/util.h"
#include "report/export.h"
#include "ui/dialogs/modal.h"
#include "ui/grid/FlexGrid.h"

#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QFileDialog>
#include <QFrame>
#include <QLocale>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

namespace ravelo {

namespace {

// Function-local static shared by every frmPrint; it stays empty until a test sets it, and
// cmdSetupPrinter_Click opens a real QPrintDialog while it is empty.
std::function<bool(QPrinter &)> &printDialogHook()
{
    static std::function<bool(QPrinter &)> hook;
    return hook;
}

// Same pattern for the hook that showModal hands to execWithHook.
std::function<void(frmPrint &)> &testHook()
{
    static std::function<void(frmPrint &)> hook;
    return hook;
}

// The failure shown by the button handlers: the box offers only OK.
void reportButtonError(const QString &tag)
{
    ShowErrLogRet(tag);
}

} // namespace

// Exact, case-sensitive match against a fixed list: "P1" matches, but "p1" and "P1 " do not.
bool IsNonA4Printer(const QString &deviceName)
{
    static const QStringList names = {
        QStringLiteral("CPrinter"), QStringLiteral("P1"),  QStringLiteral("P2"),  QStringLiteral("P3"),
        QStringLiteral("P4"),       QStringLiteral("P5"),  QStringLiteral("P6"),  QStringLiteral("P7"),
        QStringLiteral("PK"),       QStringLiteral("PB"),  QStringLiteral("PL1"), QStringLiteral("PL2"),
        QStringLiteral("PL3"),      QStringLiteral("PL4"), QStringLiteral("PL5"), QStringLiteral("PL6"),
        QStringLiteral("PL7")};
    return names.contains(deviceName, Qt::CaseSensitive);
}

// The preview surface: the page shown, drawn from the document at the zoom.
class ReportPreview : public QWidget
{
public:
    explicit ReportPreview(frmPrint *form) : QWidget(form), m_form(form) {}

    // Dots per inch for drawing the page. With a zoom, logical dpi times zoom over 100: at 96 dpi
    // and zoom 80 that is 76.8. qMax(1, …) only matters when the zoom is 0 and there is no parent;
    // it gives 1 percent.
    double dpi() const
    {
        const ReportDocument &doc = m_form->vsp;
        if (m_form->Zoom() > 0 || !parentWidget())
            return logicalDpiX() * qMax(1, m_form->Zoom()) / 100.0;
        // Whole page: the page fits the visible area.
        const QSize area = parentWidget()->size() - QSize(40, 40);
        const double byW = area.width() * 1440.0 / doc.PageWidth();
        const double byH = area.height() * 1440.0 / doc.PageHeight();
        return qMax(10.0, qMin(byW, byH));
    }

    // The fixed size is the page in pixels at the current dpi plus the 40-pixel border, so the
    // scroll area shows scroll bars only when the page is larger than the view.
    void relayout()
    {
        const double d = dpi();
        const ReportDocument &doc = m_form->vsp;
        setFixedSize(qCeil(doc.PageWidth() * d / 1440.0) + 40, qCeil(doc.PageHeight() * d / 1440.0) + 40);
        update();
    }

protected:
    // Navy background, a translucent shadow offset by 4 pixels, then white paper at (20, 20). With
    // no pages only the background is painted. RenderPage draws the current page in page units,
    // scaled by the dpi.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 128));
        const ReportDocument &doc = m_form->vsp;
        if (doc.PageCount() == 0)
            return;
        const double d = dpi();
        const QRectF paper(20, 20, doc.PageWidth() * d / 1440.0, doc.PageHeight() * d / 1440.0);
        p.fillRect(paper.translated(4, 4), QColor(0, 0, 0, 120));
        p.fillRect(paper, Qt::white);
        p.translate(paper.topLeft());
        doc.RenderPage(p, m_form->PreviewPage(), d);
    }

private:
    frmPrint *m_form;
};

frmPrint *frmPrint::instance()
{
    // QPointer turns null if the form is ever deleted, and a new one is built then. Because
    // WA_DeleteOnClose is off, closing only hides the form, so the same dialog and its `vsp` are
    // reused.
    static QPointer<frmPrint> form;
    if (!form)
        form = new frmPrint;
    return form;
}

frmPrint::frmPrint(QWidget *parent) : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("報表預覽畫面"));
    setObjectName(QStringLiteral("frmPrint"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setStyleSheet(QStringLiteral("QDialog#frmPrint { background: #000080; }"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    vsFrame = new QFrame(this);
    vsFrame->setObjectName(QStringLiteral("vsFrame"));
    vsFrame->setFixedHeight(twips(600));
    vsFrame->setAutoFillBackground(true);
    // Only presses delivered to the frame itself reach eventFilter; a press on a button is taken
    // by the button. So only a click on the toolbar background toggles the zoom.
    vsFrame->installEventFilter(this);
    layout->addWidget(vsFrame);

    auto button = [this](const char *name, const QString &caption, const QRect &geo) {
        auto *b = new QPushButton(caption, vsFrame);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(geo);
        b->setAutoDefault(false);
        return b;
    };
    cmdSetupPrinter = button("cmdSetupPrinter", QStringLiteral("指定印表機"), twipsRect(90, 90, 1335, 465));
    cmdFirst = button("cmdFirst", QString(), twipsRect(1950, 90, 570, 420));
    cmdPrevious = button("cmdPrevious", QString(), twipsRect(2520, 90, 570, 420));
    cmdNext = button("cmdNext", QString(), twipsRect(3180, 90, 570, 420));
    cmdLast = button("cmdLast", QString(), twipsRect(3750, 90, 570, 420));
    cmdSaveXLS = button("cmdSaveXLS", QStringLiteral("存檔XLS"), twipsRect(4440, 90, 1020, 465));
    cmdSaveDoc = button("cmdSaveDoc", QStringLiteral("存檔CSV"), twipsRect(5460, 90, 960, 465));
    cmdPrintPage = button("cmdPrintPage", QStringLiteral("列印本頁"), twipsRect(6420, 90, 1155, 465));
    cmdPrint = button("cmdPrint", QStringLiteral("&P 列印"), twipsRect(7575, 90, 960, 465));
    cmdExit = button("cmdExit", QStringLiteral("離開"), twipsRect(9150, 90, 1110, 450));
    cmdSavePDF = button("cmdSavePDF", QStringLiteral("存檔PDF"), twipsRect(10380, 90, 1110, 465));
    cmdFirst->setToolTip(QStringLiteral("第一頁"));
    cmdPrevious->setToolTip(QStringLiteral("上一頁"));
    cmdNext->setToolTip(QStringLiteral("下一頁"));
    cmdLast->setToolTip(QStringLiteral("最後一頁"));
    cmdFirst->setIcon(style()->standardIcon(QStyle::SP_MediaSkipBackward));
    cmdPrevious->setIcon(style()->standardIcon(QStyle::SP_MediaSeekBackward));
    cmdNext->setIcon(style()->standardIcon(QStyle::SP_MediaSeekForward));
    cmdLast->setIcon(style()->standardIcon(QStyle::SP_MediaSkipForward));
    // The save buttons stay hidden until ResetPage is given a column count.
    cmdSaveXLS->hide();
    cmdSaveDoc->hide();

    elaMin = new QFrame(this);
    elaMin->setObjectName(QStringLiteral("elaMin"));
    auto *body = new QVBoxLayout(elaMin);
    body->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(elaMin);
    m_scroll->setAlignment(Qt::AlignCenter);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: #000080; border: none; }"));
    // Created with the form as its parent; setWidget on the next line moves it into the viewport,
    // whose size dpi() uses for the whole-page fit.
    m_preview = new ReportPreview(this);
    m_scroll->setWidget(m_preview);
    body->addWidget(m_scroll);
    // Never shown: the grid only collects the report lines for the CSV and XLS saves.
    fgList = new FlexGrid(elaMin);
    fgList->setObjectName(QStringLiteral("fgList"));
    fgList->hide();
    layout->addWidget(elaMin, 1);

    connect(cmdFirst, &QPushButton::clicked, this, &frmPrint::cmdFirst_Click);
    connect(cmdPrevious, &QPushButton::clicked, this, &frmPrint::cmdPrevious_Click);
    connect(cmdNext, &QPushButton::clicked, this, &frmPrint::cmdNext_Click);
    connect(cmdLast, &QPushButton::clicked, this, &frmPrint::cmdLast_Click);
    connect(cmdPrint, &QPushButton::clicked, this, &frmPrint::cmdPrint_Click);
    connect(cmdPrintPage, &QPushButton::clicked, this, &frmPrint::cmdPrintPage_Click);
    connect(cmdSetupPrinter, &QPushButton::clicked, this, &frmPrint::cmdSetupPrinter_Click);
    connect(cmdExit, &QPushButton::clicked, this, &frmPrint::cmdExit_Click);
    connect(cmdSavePDF, &QPushButton::clicked, this, &frmPrint::cmdSavePDF_Click);
    // The save handlers are free functions from export.h that take the grid and the heading, so
    // they are bound here with lambdas.
    connect(cmdSaveDoc, &QPushButton::clicked, this, [this] { cmdSaveDoc_Click(this, *fgList, fvHeader); });
    connect(cmdSaveXLS, &QPushButton::clicked, this, [this] { cmdSaveXLS_Click(this, *fgList, fvHeader); });

    // Set once here, so every EndDoc on `vsp` stamps the pages; a routine that replaced endDoc
    // would get no stamps.
    vsp.endDoc = [this] { stampPages(); };

    // A failure in the logo or settings is shown, but construction still finishes and the window
    // is built.
    try {
        LoadLogo();
        defaultPageSettings();
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("frmPrint_Form_Load"));
    }
}

frmPrint::~frmPrint() = default;

void frmPrint::LoadLogo()
{
    if (!ChkFileExist(gLogoFile))
        return;
    // Loaded into a temporary, so a file that exists but is not a picture leaves any earlier logo
    // in place.
    QImage logo;
    if (logo.load(gLogoFile))
        imgLogo = logo;
}

QPrinter &frmPrint::printer()
{
    // Created on first use and kept for the form's life, so a printer chosen in the dialog carries
    // over to later reports.
    if (!m_printer)
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *m_printer;
}

QPageSize frmPrint::LayoutPaper()
{
    QPrinter &p = printer();
    // Example: before the dialog, output to a PDF file gives A4, and a named native printer gives
    // its own paper. After a confirmed dialog, the printer's paper is always used.
    if (m_paperChosen || (p.outputFormat() == QPrinter::NativeFormat && !p.printerName().isEmpty()))
        return p.pageLayout().pageSize();
    return QPageSize(QPageSize::A4);
}

void frmPrint::setPrintDialogHook(std::function<bool(QPrinter &)> hook)
{
    printDialogHook() = std::move(hook);
}

void frmPrint::setTestHook(std::function<void(frmPrint &)> hook)
{
    testHook() = std::move(hook);
}

int frmPrint::showModal()
{
    setWindowState(windowState() | Qt::WindowMaximized);
    // Maximized before the modal loop starts; the shared test hook is passed along.
    return execWithHook<frmPrint>(this, testHook());
}

void frmPrint::defaultPageSettings()
{
    // Margins are in twips. The 1200 top margin leaves room for the name at 400, the heading at
    // 700 and the print time at 900; the 1000 bottom margin holds the footer. '#' splits cells and
    // ';' ends a row, as AddFGLine reads them. m_zoomMode is set before setZoom(80), so the
    // toolbar click later switches to the whole page.
    m_previewPage = 1;
    vsp.TableSeparators = QStringLiteral("#;");
    vsp.MarginTop = 1200;
    vsp.MarginBottom = 1000;
    vsp.FontName = QStringLiteral("標楷體");
    vsp.FontSize = 10;
    vsp.FontBold = false;
    vsp.TableBorders = true;
    m_zoomMode = 0;
    setZoom(80);
    vsp.TextAlign = ReportDocument::AlignLeft;
}

// The save buttons show exactly when a count is given; 0 counts as given and leaves a grid with no
// columns. Failures are only logged, with no box.
void frmPrint::ResetPage(int pvFGCols)
{
    try {
        defaultPageSettings();
        fgList->setRows(0);
        fgList->setFixedRows(0);
        fgList->setFixedCols(0);
        fgList->setCols(pvFGCols >= 0 ? pvFGCols : 100);
        fgList->setRows(0);
        cmdSaveDoc->setVisible(pvFGCols >= 0);
        cmdSaveXLS->setVisible(pvFGCols >= 0);
    } catch (const std::exception &) {
        WriteErrLog(QStringLiteral("frmPrint_ResetPage"));
    }
}

// Example with separators "#;": "A#B#C;" loses its trailing ';' and adds a row with A, B, C. Cells
// past Cols() are dropped, a short line leaves the rest of the row empty, and an empty line still
// adds an empty row. An empty TableSeparators falls back to '|' and ';'.
void frmPrint::AddFGLine(const QString &pvLine)
{
    try {
        const QString seps = vsp.TableSeparators;
        const QChar cellSep = seps.size() > 0 ? seps.at(0) : QLatin1Char('|');
        const QChar rowSep = seps.size() > 1 ? seps.at(1) : QLatin1Char(';');
        QString line = pvLine;
        if (!line.isEmpty() && line.endsWith(rowSep))
            line.chop(1);
        // Cells are set one by one: a cell text may hold the grid's own tab.
        const int row = fgList->Rows();
        fgList->setRows(row + 1);
        const QStringList cells = line.split(cellSep);
        for (int c = 0; c < cells.size() && c < fgList->Cols(); ++c)
            fgList->setTextMatrix(row, c, cells[c]);
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("frmPrint_AddFGLine"));
    }
}

void frmPrint::stampPages()
{
    try {
        const int n = vsp.PageCount();
        // One time for every page, in the user's locale short format.
        const QString now = QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
        // The report's font and alignment are saved here and restored after the loop, so later
        // text on `vsp` is not left in stamp settings.
        const QString saveFont = vsp.FontName;
        const double saveSize = vsp.FontSize;
        const bool saveBold = vsp.FontBold;
        const int saveAlign = vsp.TextAlign;
        for (int i = 1; i <= n; ++i) {
            vsp.StartOverlay(i);
            vsp.FontName = QStringLiteral("標楷體");
            vsp.FontSize = 12;
            vsp.FontBold = false;
            vsp.CurrentY = 400;
            vsp.TextAlign = ReportDocument::AlignCenter;
            vsp.TextOut(gCustName);

            vsp.FontSize = 15;
            vsp.FontBold = true;
            vsp.TextAlign = ReportDocument::AlignCenter | ReportDocument::AlignBottom;
            vsp.CurrentY = 700;
            vsp.CurrentX = vsp.MarginLeft;
            vsp.TextOut(fvHeader);

            vsp.FontSize = 8;
            vsp.FontBold = false;
            vsp.CurrentY = vsp.MarginTop - 300;
            vsp.TextAlign = ReportDocument::AlignRight;
            vsp.TextOut(QStringLiteral("列印時間: ") + now);

            vsp.CurrentX = vsp.MarginLeft;
            // The footer line is 150 twips below the bottom margin's edge. The three texts share
            // this Y and differ only in alignment: left, centre and right.
            vsp.CurrentY = vsp.PageHeight() - vsp.MarginBottom + 150;
            vsp.FontBold = true;
            vsp.FontSize = 8;
            vsp.TextAlign = ReportDocument::AlignLeft;
            vsp.TextOut(QStringLiteral("程式編號:") + fvProgID);
            vsp.TextAlign = ReportDocument::AlignCenter;
            vsp.TextOut(gCustName);
            vsp.TextAlign = ReportDocument::AlignRight;
            // Shows this page out of the total, e.g. "頁次:2/5".
            vsp.TextOut(QStringLiteral("頁次:") + QString::number(i) + QLatin1Char('/') + QString::number(n));

            // Pictures are sized at 15 twips to the pixel, like the screens.
            if (!imgLogo.isNull())
                vsp.DrawPicture(imgLogo, QRectF(800, 500, imgLogo.width() * 15.0, imgLogo.height() * 15.0));
            vsp.EndOverlay();
        }
        vsp.FontName = saveFont;
        vsp.FontSize = saveSize;
        vsp.FontBold = saveBold;
        vsp.TextAlign = saveAlign;
        setPreviewPage(1);
    } catch (const std::exception &) {
        // Closes an overlay that the failure may have left open; the saved font settings are not
        // restored on this path.
        vsp.EndOverlay();
        ShowErrLog(QStringLiteral("frmPrint_vsp_EndDoc"));
    }
}

void frmPrint::setPreviewPage(int page)
{
    // Example: page 9 of 5 gives 5, and with no pages the page is 1.
    m_previewPage = qBound(1, page, qMax(1, vsp.PageCount()));
    showPage();
}

void frmPrint::setZoom(int percent)
{
    // A negative percent becomes 0, the whole-page view.
    m_zoom = qMax(0, percent);
    showPage();
}

void frmPrint::toggleZoom()
{
    // At 80 it switches to m_zoomMode (0, the whole page, after a reset). Any other zoom,
    // including the 45 that PrintTXT sets, goes back to 80.
    setZoom(m_zoom == 80 ? m_zoomMode : 80);
}

void frmPrint::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    showPage(); // the whole-page view follows the window's size
}

void frmPrint::showPage()
{
    if (m_preview)
        m_preview->relayout();
}

void frmPrint::cmdFirst_Click()
{
    try {
        // A page past the end is clamped by setPreviewPage.
        setPreviewPage(1);
    } catch (const std::exception &) {
        reportButtonError(QStringLiteral("cmdFirst_Click"));
    }
}

void frmPrint::cmdPrevious_Click()
{
    try {
        if (m_previewPage > 1)
            setPreviewPage(m_previewPage - 1);
    } catch (const std::exception &) {
        reportButtonError(QStringLiteral("cmdPrevious_Click"));
    }
}

void frmPrint::cmdNext_Click()
{
    try {
        if (m_previewPage < vsp.PageCount())
            setPreviewPage(m_previewPage + 1);
    } catch (const std::exception &) {
        reportButtonError(QStringLiteral("cmdNext_Click"));
    }
}

void frmPrint::cmdLast_Click()
{
    try {
        // With no pages the count is 0, which setPreviewPage clamps to 1.
        setPreviewPage(vsp.PageCount());
    } catch (const std::exception &) {
        reportButtonError(QStringLiteral("cmdLast_Click"));
    }
}

void frmPrint::printPages(int fromPage, int toPage)
{
    if (vsp.PageCount() == 0)
        return;
    // The layout is redone only when a relayout exists and the printer's paper differs from the
    // paper the report was laid out on. The range is then clamped, because the page count may
    // shrink: asking for page 7 of a 7-page A4 layout that fits 5 pages on the new paper prints
    // page 5.
    if (m_relayout && !LayoutPaper().isEquivalentTo(vsp.paper())) {
        // A copy: laying out again sets the relayout anew.
        const std::function<void()> relayout = m_relayout;
        relayout();
        fromPage = qMin(fromPage, vsp.PageCount());
        toPage = qMin(toPage, vsp.PageCount());
    }
    // A printer that cannot be opened (none installed, a file that cannot be
    // written) must not pass for a printed report.
    if (!vsp.Print(printer(), fromPage, toPage))
        raiseErr(kErrGeneric, QStringLiteral("Cannot print on ")
                                  + (printer().outputFileName().isEmpty() ? printer().printerName()
                                                                          : printer().outputFileName()));
}

// While printing, the button is disabled and the wait cursor shows; both are reset on success and
// on failure.
void frmPrint::cmdPrint_Click()
{
    try {
        cmdPrint->setEnabled(false);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        printPages(1, vsp.PageCount());
        cmdPrint->setEnabled(true);
        QApplication::restoreOverrideCursor();
    } catch (const std::exception &) {
        // The button and the pointer come back: the user may try again.
        cmdPrint->setEnabled(true);
        QApplication::restoreOverrideCursor();
        reportButtonError(QStringLiteral("cmdPrint_Click"));
    }
}

void frmPrint::cmdPrintPage_Click()
{
    try {
        // Prints only the page on screen. Unlike the other buttons, a failure here goes through
        // ShowErrLog.
        printPages(m_previewPage, m_previewPage);
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("cmdPrintPage_Click"));
    }
}

void frmPrint::cmdSetupPrinter_Click()
{
    try {
        // Nothing happens with no pages, not even the dialog.
        if (vsp.PageCount() == 0)
            return;
        bool confirmed;
        if (printDialogHook()) {
            confirmed = printDialogHook()(printer());
        } else {
            QPrintDialog dialog(&printer(), this);
            confirmed = dialog.exec() == QDialog::Accepted;
        }
        // A confirmed choice sets m_paperChosen, so LayoutPaper uses the printer's paper from then
        // on, and prints the whole report at once. A cancel prints nothing and leaves the flag
        // unchanged.
        if (confirmed) {
            m_paperChosen = true;
            printPages(1, vsp.PageCount());
        }
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("cmdSetupPrinter_Click"));
    }
}

void frmPrint::cmdExit_Click()
{
    // Only hides the dialog; the form and its document stay for the next instance() call.
    reject();
}

void frmPrint::cmdSavePDF_Click()
{
    try {
        if (vsp.PageCount() == 0)
            return;
        // Suggests the export name built from the heading. A cancelled dialog returns an empty
        // name, and nothing is saved.
        const QString name = QFileDialog::getSaveFileName(
            this, QString(), DefaultExportName(fvHeader) + QStringLiteral(".pdf"),
            QStringLiteral("pdf檔案(*.pdf);;所有檔案(*)"));
        if (!name.isEmpty())
            SavePDFTo(name);
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("frmPrint_cmdSavePDF_Click"));
    }
}

// Shows any failure itself and returns false, so callers such as tests can check the result
// without catching.
bool frmPrint::SavePDFTo(const QString &fileName)
{
    try {
        if (!vsp.SavePDF(fileName))
            raiseErr(kErrFile, QStringLiteral("Cannot write ") + fileName);
        return true;
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("frmPrint_cmdSavePDF_Click"));
        return false;
    }
}

void frmPrint::CheckSysPrinter()
{
    try {
        // Before any dialog choice this is QPrinter's default, the system's default printer; a
        // match only warns.
        const QString name = printer().printerName();
        if (IsNonA4Printer(name))
            SHOWMSG(QStringLiteral("系統預設印表機好像設錯了") + QStringLiteral("\r\n") + name
                    + QStringLiteral(":不是A4印表機"));
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("CheckSysPrinter"));
    }
}

void frmPrint::PrintTXT(const QString &text, const QString &pvPaperType)
{
    try {
        // A plain text has no relayout, so clearing it stops printPages from calling the callback
        // of an earlier report.
        m_relayout = nullptr;
        vsp.setPaper(LayoutPaper());
        // Only the exact text "Landscape" turns the page; anything else, including the empty
        // default, is portrait.
        vsp.setOrientation(pvPaperType == QStringLiteral("Landscape") ? ReportDocument::Landscape
                                                                       : ReportDocument::Portrait);
        setZoom(45);
        vsp.MarginLeft = 1200;
        vsp.MarginRight = 1200;
        vsp.FontSize = 9;
        vsp.StartDoc();
        vsp.Paragraph(text);
        // EndDoc runs stampPages through endDoc; show() then returns at once, unlike showModal.
        vsp.EndDoc();
        show();
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("PrintTXT"));
    }
}

bool frmPrint::eventFilter(QObject *watched, QEvent *event)
{
    // The press is not consumed; after toggling, the event goes on to the usual handling.
    if (watched == vsFrame && event->type() == QEvent::MouseButtonPress)
        toggleZoom();
    return QDialog::eventFilter(watched, event);
}

} // namespace ravelo
