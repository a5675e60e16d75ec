// The report preview window: a report routine resets it, writes the document
// into `vsp`, copies every printed line into the export grid with AddFGLine,
// ends the document (which stamps the page headers and footers) and shows it
// modally. From the toolbar the user pages, prints, chooses a printer, saves
// the lines (export.h) and leaves. One shared instance, hidden between uses.
#pragma once

#include "report/ReportDocument.h"

#include <QDialog>
#include <QImage>
#include <QString>

#include <functional>
#include <memory>

class QFrame;
class QLabel;
class QPrinter;
class QPushButton;
class QScrollArea;

namespace ravelo {

class FlexGrid;
class ReportPreview;

// True when the printer name is one of the known non-A4 printers.
bool IsNonA4Printer(const QString &deviceName);

class frmPrint : public QDialog
{
    Q_OBJECT

public:
    static frmPrint *instance();
    ~frmPrint() override;

    // Default page settings; the export grid gets pvFGCols columns (100 when
    // not given) and no rows; the save buttons show only when given.
    void ResetPage(int pvFGCols = -1);
    void AddFGLine(const QString &pvLine);
    // Prints the text with the window's own page stamps and shows the window
    // without waiting.
    void PrintTXT(const QString &text, const QString &pvPaperType = QString());
    void CheckSysPrinter();
    // The logo from the settings' gLogoFile when that file exists and reads
    // as a picture; otherwise the logo stays as it was. Done on loading.
    void LoadLogo();

    // Heading on every page and default export name; program number in the
    // footer.
    QString fvHeader;
    QString fvProgID;

    // The printing component: the document and the page shown.
    ReportDocument vsp;
    int PreviewPage() const { return m_previewPage; }
    void setPreviewPage(int page);
    // Percent; 0 shows the whole page (the second zoom mode).
    int Zoom() const { return m_zoom; }
    void setZoom(int percent);
    // Switches between the whole-page view and the plain 80 percent zoom.
    void toggleZoom();

    // The printer the print buttons print on (the user's choice through
    // cmdSetupPrinter, else the system's default).
    QPrinter &printer();
    // The paper a report is laid out on: the printer's, once the user chose
    // it in the printer dialog or when printing goes to a real printer;
    // otherwise (a PDF) A4.
    QPageSize LayoutPaper();
    // How the report shown is laid out again when the paper changes; set
    // by the report routine while the window shows its report.
    void setRelayout(std::function<void()> relayout) { m_relayout = std::move(relayout); }
    // Default: QPrintDialog. Tests answer it here; true = confirmed.
    static void setPrintDialogHook(std::function<bool(QPrinter &)> hook);
    // Tests act on the window here once it is shown modally.
    static void setTestHook(std::function<void(frmPrint &)> hook);
    int showModal();

    // The parts, by their names.
    QFrame *vsFrame = nullptr;
    QPushButton *cmdSetupPrinter = nullptr;
    QPushButton *cmdFirst = nullptr;
    QPushButton *cmdPrevious = nullptr;
    QPushButton *cmdNext = nullptr;
    QPushButton *cmdLast = nullptr;
    QPushButton *cmdSaveXLS = nullptr;
    QPushButton *cmdSaveDoc = nullptr;
    QPushButton *cmdPrintPage = nullptr;
    QPushButton *cmdPrint = nullptr;
    QPushButton *cmdExit = nullptr;
    // Not among the original toolbar buttons: the document as a PDF file.
    QPushButton *cmdSavePDF = nullptr;
    QFrame *elaMin = nullptr;
    FlexGrid *fgList = nullptr;
    QImage imgLogo;

    // Toolbar actions (also the buttons' click handlers).
    void cmdFirst_Click();
    void cmdPrevious_Click();
    void cmdNext_Click();
    void cmdLast_Click();
    void cmdPrint_Click();
    void cmdPrintPage_Click();
    void cmdSetupPrinter_Click();
    void cmdExit_Click();
    void cmdSavePDF_Click();
    // What cmdSavePDF does once the dialog has given a name.
    bool SavePDFTo(const QString &fileName);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    explicit frmPrint(QWidget *parent = nullptr);
    void defaultPageSettings();
    void stampPages();
    void showPage();
    void printPages(int fromPage, int toPage);

    ReportPreview *m_preview = nullptr;
    QScrollArea *m_scroll = nullptr;
    std::unique_ptr<QPrinter> m_printer;
    int m_previewPage = 1;
    int m_zoom = 80;
    bool m_paperChosen = false;
    std::function<void()> m_relayout;
    // The zoom mode set on every reset, that the toolbar click switches to.
    int m_zoomMode = 0;
};

} // namespace ravelo
