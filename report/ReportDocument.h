// The paged report document behind the preview window: text, paragraphs and
// tables laid out on pages in twips (1440 to the inch), kept as drawing items
// per page so the same pages go to the preview, a printer or a PDF file.
//
// A report is written between StartDoc and EndDoc. EndDoc runs the endDoc
// callback, which may reopen every finished page (StartOverlay / EndOverlay)
// to stamp page headers and footers once the page count is known.
#pragma once

#include <QColor>
#include <QFontMetricsF>
#include <QImage>
#include <QPageSize>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <map>
#include <memory>

class QPainter;
class QPagedPaintDevice;
class QPrinter;

namespace ravelo {

class ReportDocument
{
public:
    // Horizontal alignment, optionally combined with AlignBottom: the text's
    // bottom (instead of its top) sits at CurrentY.
    enum TextAlign { AlignLeft = 0, AlignCenter = 1, AlignRight = 2, AlignBottom = 0x10 };
    enum Orientation { Portrait, Landscape };

    ReportDocument();
    ~ReportDocument();

    // --- page (twips); the paper is A4 unless set ---
    Orientation orientation() const { return m_orientation; }
    void setOrientation(Orientation o) { m_orientation = o; }
    const QPageSize &paper() const { return m_paper; }
    void setPaper(const QPageSize &paper) { m_paper = paper; }
    int PageWidth() const;
    int PageHeight() const;
    int MarginLeft = 1440;
    int MarginRight = 1440;
    int MarginTop = 1440;
    int MarginBottom = 1440;
    int PrintableWidth() const { return PageWidth() - MarginLeft - MarginRight; }

    // --- text state ---
    // Design font names (標楷體, 新細明體, ...) are mapped to installed faces.
    QString FontName = QStringLiteral("標楷體");
    double FontSize = 10;
    bool FontBold = false;
    int TextAlign = AlignLeft;
    int CurrentX = 0;
    int CurrentY = 0;
    // Cell separator then row separator of table texts.
    QString TableSeparators = QStringLiteral("|;");
    // Grid lines of tables: false draws none.
    bool TableBorders = true;

    // --- composing ---
    void StartDoc();
    // Closes the last page, then runs endDoc.
    void EndDoc();
    // What follows starts on a new page.
    void NewPage();
    bool IsDocOpen() const { return m_open; }
    // No pages, no document open.
    void Clear();
    std::function<void()> endDoc;

    // The text at CurrentX / CurrentY with TextAlign (centred and right
    // aligned between the margins); does not move CurrentY.
    void TextOut(const QString &text);
    // The text wrapped to the printable width with TextAlign; CurrentY moves
    // below it, onto a new page when it does not fit.
    void Paragraph(const QString &text);
    // A table from table notation: format "<1200|^800|>1000;" (alignment sign
    // and width in twips per column), header and body rows split at
    // TableSeparators. The header row is drawn where the table starts, unless
    // the same header already shows just above it (a list written one
    // row-table at a time), and with repeatHeader again on every new page.
    // An invalid colour means no shading.
    void AddTable(const QString &format, const QString &header, const QString &body,
                  const QColor &headerShade = QColor(), const QColor &bodyShade = QColor(),
                  bool repeatHeader = false);
    void DrawPicture(const QImage &image, const QRectF &twipsRect);

    // Drawing after EndDoc: items go onto the given finished page (1-based).
    void StartOverlay(int page);
    void EndOverlay();

    // --- output ---
    int PageCount() const { return m_pages.size(); }
    // Paints page (1-based) with the painter's origin at the paper's corner,
    // dpi device units to the inch.
    void RenderPage(QPainter &painter, int page, double dpi) const;
    // Pages from..to (1-based, inclusive) onto an opened device; false when
    // painting could not start.
    bool Print(QPrinter &printer, int fromPage, int toPage) const;
    bool SavePDF(const QString &path) const;
    // Every text on the page in drawing order, for checks and search.
    QStringList PageTexts(int page) const;
    // Pictures on the page, in twips.
    QVector<QRectF> PagePictures(int page) const;

    // What Paragraph and AddTable will take, measured beforehand in the
    // current font (twips): the height CurrentY moves by for a paragraph
    // starting at the top of a page, and the height of one row of a table
    // in table notation (format and row split at TableSeparators, cells
    // wrapped as AddTable wraps them).
    int ParagraphHeight(const QString &text) const;
    double TableRowHeight(const QString &format, const QString &row);

    // Width of a text in twips in the given font (single line).
    double TextWidth(const QString &text, double size, bool bold) const;
    // Width a table column needs to show the text on one line in the
    // current font, the cell's padding included.
    double CellWidth(const QString &text) const;

    // A text as placed on a page: its box (twips), its font size and the
    // number of lines it takes in that box.
    struct PlacedText
    {
        QString text;
        QRectF rect;
        double size = 0;
        bool bold = false;
        int lines = 1;
    };
    QVector<PlacedText> PageTextBoxes(int page) const;

    struct Item;
    struct Page;

private:
    void newPage();
    Page &page();
    struct Metrics;
    const QFontMetricsF &metrics(double size, bool bold) const;
    const QFontMetricsF &metrics(const QString &font, double size, bool bold) const;
    Metrics &fontMetrics(const QString &font, double size, bool bold) const;
    // Single-line width of a text in the current font, remembered: a list
    // measures the same dates, types and counts row after row.
    double advance(const QString &text, double size, bool bold) const;
    double lineHeight(double size, bool bold) const;
    double textHeight(const QString &text, double width, double size, bool bold, int wrap) const;
    void addText(const QRectF &rect, int flags, const QString &text);
    void drawRow(const QStringList &cells, const QVector<int> &widths, const QVector<int> &aligns, double x,
                 double y, double height, const QColor &shade);
    double rowHeight(const QStringList &cells, const QVector<int> &widths) const;
    bool paint(QPagedPaintDevice &device, int fromPage, int toPage) const;
    static void parseFormat(const QString &format, QChar cellSep, QChar rowSep, QVector<int> &widths,
                            QVector<int> &aligns);
    // The format of m_format, parsed when it changes.
    void useFormat(const QString &format, QChar cellSep, QChar rowSep);

    Orientation m_orientation = Portrait;
    QPageSize m_paper = QPageSize(QPageSize::A4);
    bool m_open = false;
    QVector<std::shared_ptr<Page>> m_pages;
    int m_overlay = -1;
    mutable std::map<QString, std::unique_ptr<Metrics>> m_metrics;
    // The font measured last, found again without building its key.
    mutable Metrics *m_lastMetrics = nullptr;
    struct
    {
        QString text;
        QString separators;
        QVector<int> widths;
        QVector<int> aligns;
        QString header;
        QString headerFormat;
        QString headerFont;
        double headerSize = 0;
        bool headerBold = false;
        QStringList headerCells;
        double headerHeight = 0;
    } m_format;
    // The table written last on the current page, to tell a list continued
    // one row-table at a time from a new table.
    struct LastTable
    {
        int page = -1;
        QString format;
        QString header;
        QString lastRow;
        double bottom = 0;
    } m_last;
};

} // namespace ravelo
