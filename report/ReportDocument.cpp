/*
 * Builds a report as pages of placed items (texts, fills, lines, pictures) measured in twips, then
 * paints them to a printer or a PDF file. The writing calls TextOut, Paragraph, AddTable and
 * DrawPicture put items on the current page, or on an earlier one between StartOverlay and
 * EndOverlay; Paragraph and AddTable move CurrentY and open a new page when the next line or row
 * would pass the bottom margin. Fonts are resolved once per name, size and weight and measured on
 * a 1440-dpi image, and text widths are cached per font until EndDoc. RenderPage scales the twips
 * to the device's resolution, so one layout serves every output.
 */
#include "report/ReportDocument.h"

#include "app/fonts.h"
#include "report/ReportFont.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>

#include <cmath>

namespace ravelo {

namespace {

constexpr double kTwipsPerInch = 1440.0;
// Room between a cell's text and its grid lines.
constexpr double kCellPadX = 60;
// A cell's text box is its column width less 120 twips and its row height less 60.
constexpr double kCellPadY = 30;
// A code or number wider than its column wraps inside it rather than running
// into the next cell.
constexpr int kCellWrap = Qt::TextWrapAnywhere;

// From the paper's own definition: its sizes in other units are rounded to
// two places (A4 would be 11.69 in, 4 twips short).
QSizeF paperTwips(const QPageSize &paper)
{
    // Letter, defined as 8.5 by 11 in, gives exactly 12240 by 15840 twips; a point is 20 twips.
    // A4, defined in millimetres, gives 210 × 1440 / 25.4 ≈ 11905.5 by 16837.8.
    switch (paper.definitionUnits()) {
    case QPageSize::Inch:
        return paper.definitionSize() * kTwipsPerInch;
    case QPageSize::Point:
        return paper.definitionSize() * (kTwipsPerInch / 72);
    default:
        return paper.size(QPageSize::Millimeter) * (kTwipsPerInch / 25.4);
    }
}

// Fonts are measured on a device of 1440 dots to the inch, so one pixel of
// the metrics is one twip.
QPaintDevice *twipsDevice()
{
    // Built once and shared by every metrics object; 1440 / 0.0254 rounds to 56693 dots per metre.
    static QImage image = [] {
        QImage img(1, 1, QImage::Format_RGB32);
        img.setDotsPerMeterX(qRound(kTwipsPerInch / 0.0254));
        img.setDotsPerMeterY(qRound(kTwipsPerInch / 0.0254));
        return img;
    }();
    return &image;
}

int qtAlign(int textAlign)
{
    int flags = 0;
    // Only the low four bits choose the side; higher bits such as AlignBottom are ignored, and any
    // value other than center or right means left.
    switch (textAlign & 0x0f) {
    case ReportDocument::AlignCenter:
        flags |= Qt::AlignHCenter;
        break;
    case ReportDocument::AlignRight:
        flags |= Qt::AlignRight;
        break;
    default:
        flags |= Qt::AlignLeft;
    }
    return flags;
}

// Latin letters and digits come from a Latin face: the CJK faces shape digits
// after letters into alternate glyphs that the PDF's text layer cannot map
// back, so such numbers could be neither searched nor copied.
QFont reportFont(const QString &name, double points, bool bold)
{
    QFont f = designFont(name, points, bold);
    QStringList families = f.families();
    // The Chinese face whose glyphs map back to the printed characters
    // takes the place of the system's faces it was made from, which stay
    // behind it for what it leaves out.
    const QString searchable = SearchableCjkFamily();
    if (!searchable.isEmpty()) {
        // at starts past the end, so with neither system face in the list the searchable face goes
        // last.
        qsizetype at = families.size();
        for (const QString &system : {kMingFamily, kMingFallback})
            if (families.contains(system))
                at = qMin(at, families.indexOf(system));
        families.insert(at, searchable);
    }
    // Times-metric faces first: the grids' column widths were made for
    // narrow Latin text; DejaVu Serif is the one face always installed.
    families.prepend(kTimesFamily);
    // Prepending in reverse leaves Nimbus Roman first, then Liberation Serif, then kTimesFamily,
    // ahead of the design font's faces.
    families.prepend(QStringLiteral("Liberation Serif"));
    families.prepend(QStringLiteral("Nimbus Roman"));
    f.setFamilies(families);
    return f;
}

} // namespace

struct ReportDocument::Item
{
    enum Kind { Text, Fill, Line, Picture } kind = Text;
    // Fill and picture rects are areas; for text, rect is the layout box handed to the painter
    // when the text is not single-line.
    QRectF rect; // twips; a line runs from topLeft to bottomRight
    QString text;
    int flags = 0;
    // The document's font settings at the time the text was added, so later changes leave placed
    // texts as they were.
    QString font;
    double size = 10;
    bool bold = false;
    QColor color;
    QImage image;
    // Set by addText when the text fits its rect on one line; baseline is then where drawing
    // starts.
    bool singleLine = false;
    QPointF baseline;
};

struct ReportDocument::Page
{
    QVector<Item> items;
};

struct ReportDocument::Metrics
{
    QString font;
    double size;
    bool bold;
    QFontMetricsF fm;
    // Advance of each text measured in this font, cleared at EndDoc or past 50000 entries.
    QHash<QString, double> widths;
};

ReportDocument::ReportDocument() = default;
ReportDocument::~ReportDocument() = default;

int ReportDocument::PageWidth() const
{
    const QSizeF s = paperTwips(m_paper);
    // Swapped for landscape: an A4 page laid on its side is 16838 twips wide.
    return qRound(m_orientation == Portrait ? s.width() : s.height());
}

int ReportDocument::PageHeight() const
{
    const QSizeF s = paperTwips(m_paper);
    return qRound(m_orientation == Portrait ? s.height() : s.width());
}

void ReportDocument::StartDoc()
{
    m_pages.clear();
    m_overlay = -1;
    m_last = LastTable();
    m_open = true;
    // Every StartDoc drops the earlier pages and begins with one empty page at the top-left
    // margins.
    newPage();
}

void ReportDocument::Clear()
{
    m_pages.clear();
    m_overlay = -1;
    m_last = LastTable();
    // Unlike StartDoc it leaves no page; the next page() or writing call creates one.
    m_open = false;
}

void ReportDocument::EndDoc()
{
    m_open = false;
    m_last = LastTable();
    // The endDoc callback runs only when one is set, after the document is closed.
    if (endDoc)
        endDoc();
    // The widths remembered for this document's texts are of no use to the
    // next one.
    for (auto &m : m_metrics)
        m.second->widths.clear();
}

void ReportDocument::NewPage()
{
    // On a closed document the page StartDoc opens is the new page, so no blank page comes before
    // it.
    if (!m_open)
        StartDoc();
    else
        newPage();
    // Forgets the last table, so the next AddTable draws its header again instead of continuing.
    m_last = LastTable();
}

void ReportDocument::newPage()
{
    m_pages.append(std::make_shared<Page>());
    CurrentX = MarginLeft;
    CurrentY = MarginTop;
}

ReportDocument::Page &ReportDocument::page()
{
    if (m_overlay >= 0 && m_overlay < m_pages.size())
        return *m_pages[m_overlay];
    // Even a closed document gets a page here, so items are never dropped for want of one.
    if (m_pages.isEmpty())
        newPage();
    return *m_pages.last();
}

void ReportDocument::StartOverlay(int pageNo)
{
    // Pages count from 1; a number outside them turns the overlay off, so items go to the last
    // page.
    m_overlay = (pageNo >= 1 && pageNo <= m_pages.size()) ? pageNo - 1 : -1;
}

void ReportDocument::EndOverlay()
{
    m_overlay = -1;
}

ReportDocument::Metrics &ReportDocument::fontMetrics(const QString &font, double size, bool bold) const
{
    // Texts in a row mostly share one font, so the last one found is checked before the key is
    // built.
    if (m_lastMetrics && m_lastMetrics->size == size && m_lastMetrics->bold == bold && m_lastMetrics->font == font)
        return *m_lastMetrics;
    // Resolving a font is the dear part of measuring; a report uses a few.
    const QString key = font + QLatin1Char('/') + QString::number(size) + (bold ? QLatin1Char('b') : QLatin1Char('n'));
    auto it = m_metrics.find(key);
    // Each Metrics is held by a unique_ptr, so m_lastMetrics keeps pointing at it while the
    // container gains entries.
    if (it == m_metrics.end())
        it = m_metrics
                 .emplace(key, std::make_unique<Metrics>(Metrics{font, size, bold,
                                                                 QFontMetricsF(reportFont(font, size, bold), twipsDevice()),
                                                                 {}}))
                 .first;
    m_lastMetrics = it->second.get();
    return *m_lastMetrics;
}

const QFontMetricsF &ReportDocument::metrics(double size, bool bold) const
{
    return fontMetrics(FontName, size, bold).fm;
}

const QFontMetricsF &ReportDocument::metrics(const QString &font, double size, bool bold) const
{
    return fontMetrics(font, size, bold).fm;
}

double ReportDocument::advance(const QString &text, double size, bool bold) const
{
    Metrics &m = fontMetrics(FontName, size, bold);
    auto it = m.widths.constFind(text);
    if (it != m.widths.constEnd())
        return *it;
    // Unique texts (ticket numbers) would only fill it.
    if (m.widths.size() > 50000)
        m.widths.clear();
    const double w = m.fm.horizontalAdvance(text);
    m.widths.insert(text, w);
    return w;
}

// A text of 1000.3 twips gives ceil 1001 + 120 + 1 = 1122; drawRow then leaves 1002 for the text,
// and 1000.3 fits on one line.
double ReportDocument::CellWidth(const QString &text) const
{
    // One twip over: a width computed here lays the text out on one line
    // again when the cell is drawn.
    return std::ceil(TextWidth(text, FontSize, FontBold)) + 2 * kCellPadX + 1;
}

double ReportDocument::TextWidth(const QString &text, double size, bool bold) const
{
    return advance(text, size, bold);
}

double ReportDocument::lineHeight(double size, bool bold) const
{
    const QFontMetricsF &fm = metrics(size, bold);
    return fm.height();
}

double ReportDocument::textHeight(const QString &text, double width, double size, bool bold, int wrap) const
{
    const QFontMetricsF &fm = metrics(size, bold);
    // A one-line text narrower than the box needs no layout: its height is one line.
    if (!text.contains(QLatin1Char('\n')) && advance(text, size, bold) <= width)
        return fm.height();
    // The box is 1e7 twips tall so only the width limits it; the height is the wrapped lines'
    // total.
    return fm.boundingRect(QRectF(0, 0, width, 1e7), wrap, text).height();
}

void ReportDocument::addText(const QRectF &rect, int flags, const QString &text)
{
    Item it;
    it.kind = Item::Text;
    it.rect = rect;
    it.flags = flags;
    it.text = text;
    it.font = FontName;
    it.size = FontSize;
    it.bold = FontBold;
    // Most texts fit on one line: placed here once, they are drawn at their
    // baseline without the painter laying the text out again on every page
    // rendering.
    const QFontMetricsF &fm = metrics(FontSize, FontBold);
    const double w = advance(text, FontSize, FontBold);
    // Example: a rect 2000 wide with a 1500-twip text aligned right starts at left + 500; text
    // with a line break or too wide is left to the painter.
    if (w <= rect.width() && !text.contains(QLatin1Char('\n'))) {
        double x = rect.left();
        if (flags & Qt::AlignHCenter)
            x += (rect.width() - w) / 2;
        else if (flags & Qt::AlignRight)
            x += rect.width() - w;
        double y = rect.top();
        if (flags & Qt::AlignVCenter)
            y += (rect.height() - fm.height()) / 2;
        else if (flags & Qt::AlignBottom)
            y += rect.height() - fm.height();
        // The baseline is the text's top plus the font's ascent.
        it.baseline = QPointF(x, y + fm.ascent());
        it.singleLine = true;
    }
    page().items.append(std::move(it));
}

void ReportDocument::TextOut(const QString &text)
{
    if (text.isEmpty())
        return;
    const double w = TextWidth(text, FontSize, FontBold);
    const double h = lineHeight(FontSize, FontBold);
    double x = CurrentX;
    // Center and right align across the printable width or against the right margin; left starts
    // at CurrentX. TextOut moves neither CurrentX nor CurrentY.
    switch (TextAlign & 0x0f) {
    case AlignCenter:
        x = MarginLeft + (PrintableWidth() - w) / 2;
        break;
    case AlignRight:
        x = PageWidth() - MarginRight - w;
        break;
    default:
        break;
    }
    // With AlignBottom, CurrentY marks the bottom of the text instead of its top.
    const double y = (TextAlign & AlignBottom) ? CurrentY - h : CurrentY;
    // One twip over the measured width so addText's fit check passes and the text is placed
    // single-line.
    addText(QRectF(x, y, w + 1, h), Qt::AlignLeft | Qt::AlignVCenter, text);
}

namespace {

// The lines of a paragraph, without their line ends.
QStringList paragraphLines(const QString &text)
{
    // Lines from CRLF text keep a trailing "\r" after the split, removed here.
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &l : lines)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    return lines;
}

} // namespace

int ReportDocument::ParagraphHeight(const QString &text) const
{
    int height = 0;
    // Each line is rounded on its own, as Paragraph rounds each step of CurrentY; an empty line
    // still counts one line height.
    for (const QString &l : paragraphLines(text))
        height += qRound(textHeight(l, PrintableWidth(), FontSize, FontBold, Qt::TextWordWrap));
    return height;
}

double ReportDocument::TableRowHeight(const QString &format, const QString &row)
{
    // Missing separators default to "|" between cells and ";" after rows.
    const QChar cellSep = TableSeparators.size() > 0 ? TableSeparators.at(0) : QLatin1Char('|');
    const QChar rowSep = TableSeparators.size() > 1 ? TableSeparators.at(1) : QLatin1Char(';');
    useFormat(format, cellSep, rowSep);
    QString cells = row;
    if (cells.endsWith(rowSep))
        cells.chop(1);
    return rowHeight(cells.split(cellSep), m_format.widths);
}

void ReportDocument::useFormat(const QString &format, QChar cellSep, QChar rowSep)
{
    // A list is measured and written one row at a time in one format: it
    // is read once.
    if (m_format.text != format || m_format.separators != TableSeparators) {
        m_format.text = format;
        m_format.separators = TableSeparators;
        parseFormat(format, cellSep, rowSep, m_format.widths, m_format.aligns);
        // Clearing headerFormat makes the next AddTable measure its header again for the new
        // format.
        m_format.headerFormat.clear();
    }
}

void ReportDocument::Paragraph(const QString &text)
{
    if (!m_open)
        StartDoc();
    const double width = PrintableWidth();
    // Line by line, so a long text carries on over as many pages as it needs.
    for (const QString &l : paragraphLines(text)) {
        const double h = textHeight(l, width, FontSize, FontBold, Qt::TextWordWrap);
        // The break needs CurrentY below the top margin, so a line taller than a page goes on a
        // fresh page once instead of breaking forever.
        if (CurrentY + h > PageHeight() - MarginBottom && CurrentY > MarginTop)
            newPage();
        // An empty line takes its height but places no item.
        if (!l.isEmpty())
            addText(QRectF(MarginLeft, CurrentY, width, h), qtAlign(TextAlign) | Qt::AlignTop | Qt::TextWordWrap, l);
        CurrentY += qRound(h);
    }
    m_last = LastTable();
}

double ReportDocument::rowHeight(const QStringList &cells, const QVector<int> &widths) const
{
    // At least one line high; each cell counts its wrapped height within its column less padding,
    // and the tallest wins. Lines of 240 with one cell wrapping to 720 give 720 + 60 = 780. Cells
    // past the format's columns are ignored.
    double h = lineHeight(FontSize, FontBold);
    for (int i = 0; i < widths.size() && i < cells.size(); ++i)
        h = qMax(h, textHeight(cells[i], qMax(1.0, widths[i] - 2 * kCellPadX), FontSize, FontBold, kCellWrap));
    return h + 2 * kCellPadY;
}

void ReportDocument::drawRow(const QStringList &cells, const QVector<int> &widths, const QVector<int> &aligns,
                             double x, double y, double height, const QColor &shade)
{
    double total = 0;
    for (int w : widths)
        total += w;
    Page &pg = page();
    // A default, invalid colour draws no fill.
    if (shade.isValid()) {
        Item fill;
        fill.kind = Item::Fill;
        fill.rect = QRectF(x, y, total, height);
        fill.color = shade;
        pg.items.append(fill);
    }
    double cx = x;
    for (int i = 0; i < widths.size(); ++i) {
        // Missing cells stay blank; aligns has one entry per width, as parseFormat builds both
        // together.
        const QString text = i < cells.size() ? cells[i] : QString();
        if (!text.isEmpty())
            addText(QRectF(cx + kCellPadX, y + kCellPadY, widths[i] - 2 * kCellPadX, height - 2 * kCellPadY),
                    aligns[i] | Qt::AlignVCenter | kCellWrap, text);
        cx += widths[i];
    }
    if (!TableBorders)
        return;
    // Lines go on the same page as the row; with borders a row gets top and bottom lines and one
    // vertical line more than it has columns.
    auto line = [&pg](double x1, double y1, double x2, double y2) {
        Item l;
        l.kind = Item::Line;
        l.rect = QRectF(QPointF(x1, y1), QPointF(x2, y2));
        pg.items.append(l);
    };
    line(x, y, x + total, y);
    line(x, y + height, x + total, y + height);
    cx = x;
    line(cx, y, cx, y + height);
    for (int w : widths) {
        cx += w;
        line(cx, y, cx, y + height);
    }
}

void ReportDocument::parseFormat(const QString &format, QChar cellSep, QChar rowSep, QVector<int> &widths,
                                 QVector<int> &aligns)
{
    widths.clear();
    aligns.clear();
    QString fmt = format;
    if (fmt.endsWith(rowSep))
        fmt.chop(1);
    // "<1440|^2000|>abc" gives widths 1440, 2000, 1440 and left, center, right; a width that is
    // missing, not a number or not positive becomes 1440.
    for (QString col : fmt.split(cellSep)) {
        col = col.trimmed();
        int align = Qt::AlignLeft;
        if (col.startsWith(QLatin1Char('<'))) {
            col.remove(0, 1);
        } else if (col.startsWith(QLatin1Char('^'))) {
            align = Qt::AlignHCenter;
            col.remove(0, 1);
        } else if (col.startsWith(QLatin1Char('>'))) {
            align = Qt::AlignRight;
            col.remove(0, 1);
        }
        bool ok = false;
        const int w = col.toInt(&ok);
        widths.append(ok && w > 0 ? w : 1440);
        aligns.append(align);
    }
}

void ReportDocument::AddTable(const QString &format, const QString &header, const QString &body,
                              const QColor &headerShade, const QColor &bodyShade, bool repeatHeader)
{
    if (!m_open)
        StartDoc();
    const QChar cellSep = TableSeparators.size() > 0 ? TableSeparators.at(0) : QLatin1Char('|');
    const QChar rowSep = TableSeparators.size() > 1 ? TableSeparators.at(1) : QLatin1Char(';');

    useFormat(format, cellSep, rowSep);
    const QVector<int> widths = m_format.widths;
    const QVector<int> aligns = m_format.aligns;
    // An empty format draws nothing and leaves CurrentY and the last-table record as they were.
    if (format.trimmed().isEmpty())
        return;
    double total = 0;
    for (int w : widths)
        total += w;

    // Centering or right alignment moves the table only when it is narrower than the printable
    // width.
    double x = MarginLeft;
    if ((TextAlign & 0x0f) == AlignCenter && total < PrintableWidth())
        x += (PrintableWidth() - total) / 2;
    else if ((TextAlign & 0x0f) == AlignRight && total < PrintableWidth())
        x += PrintableWidth() - total;

    // So is its header, handed over with every row.
    if (m_format.header != header || m_format.headerSize != FontSize || m_format.headerBold != FontBold
        || m_format.headerFormat != format || m_format.headerFont != FontName) {
        QString head = header;
        if (head.endsWith(rowSep))
            head.chop(1);
        m_format.header = header;
        m_format.headerSize = FontSize;
        m_format.headerBold = FontBold;
        m_format.headerFont = FontName;
        m_format.headerFormat = format;
        m_format.headerCells = head.isEmpty() ? QStringList() : head.split(cellSep);
        m_format.headerHeight = m_format.headerCells.isEmpty() ? 0 : rowHeight(m_format.headerCells, widths);
    }
    const QStringList headerCells = m_format.headerCells;
    const double headerHeight = m_format.headerHeight;
    const double pageBottom = PageHeight() - MarginBottom;

    QString rows = body;
    if (rows.endsWith(rowSep))
        rows.chop(1);
    const QStringList bodyRows = rows.isEmpty() ? QStringList() : rows.split(rowSep);

    // A list continued one row-table at a time keeps its header at the top
    // of the table only.
    const int pageNo = m_pages.size();
    // A call continues the last table when it is on the same page, in the same format, starts
    // where that table ended, and its header equals the last header or the last row with or
    // without the row separator. Then no header is drawn.
    const bool continued = m_last.page == pageNo && m_last.format == format && CurrentY == qRound(m_last.bottom)
        && (m_last.header == header || m_last.lastRow + rowSep == header || m_last.lastRow == header);

    double y = CurrentY;
    // On a page break the header is drawn again only with repeatHeader.
    auto pageBreak = [&] {
        newPage();
        y = CurrentY;
        if (repeatHeader && !headerCells.isEmpty()) {
            drawRow(headerCells, widths, aligns, x, y, headerHeight, headerShade);
            y += headerHeight;
        }
    };
    if (!headerCells.isEmpty() && !continued) {
        // The header and the first row are kept together: when both do not fit, the page breaks
        // before the header.
        const double first = bodyRows.isEmpty() ? 0 : rowHeight(bodyRows.first().split(cellSep), widths);
        if (y + headerHeight + first > pageBottom && y > MarginTop) {
            newPage();
            y = CurrentY;
        }
        drawRow(headerCells, widths, aligns, x, y, headerHeight, headerShade);
        y += headerHeight;
    }
    for (const QString &row : bodyRows) {
        const QStringList cells = row.split(cellSep);
        const double h = rowHeight(cells, widths);
        // As in Paragraph, a row taller than a page breaks only once.
        if (y + h > pageBottom && y > MarginTop)
            pageBreak();
        drawRow(cells, widths, aligns, x, y, h, bodyShade);
        y += h;
    }
    // CurrentY and the stored bottom are the same rounded value, so the next call's continuation
    // test can compare them exactly.
    CurrentY = qRound(y);
    m_last.page = m_pages.size();
    m_last.format = format;
    m_last.header = header;
    m_last.lastRow = bodyRows.isEmpty() ? QString() : bodyRows.last();
    m_last.bottom = CurrentY;
}

void ReportDocument::DrawPicture(const QImage &image, const QRectF &twipsRect)
{
    // A null image places nothing.
    if (image.isNull())
        return;
    Item it;
    it.kind = Item::Picture;
    it.rect = twipsRect;
    it.image = image;
    page().items.append(std::move(it));
}

void ReportDocument::RenderPage(QPainter &painter, int pageNo, double dpi) const
{
    if (pageNo < 1 || pageNo > m_pages.size())
        return;
    // At 1200 dpi the scale is 1200 / 1440 ≈ 0.833, so 1440 twips become 1200 dots.
    const double scale = dpi / kTwipsPerInch;
    // Fonts are sized for the painter's device; the scale below then takes
    // them to the wanted resolution along with the geometry.
    const double fontFactor = kTwipsPerInch / painter.device()->logicalDpiY();
    painter.save();
    painter.scale(scale, scale);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    QPen pen(Qt::black);
    pen.setWidthF(10); // half a point
    // Fonts are resolved once per name, size and weight for each page rendered.
    QHash<QString, QFont> fonts;
    for (const Item &it : m_pages[pageNo - 1]->items) {
        switch (it.kind) {
        case Item::Fill:
            painter.fillRect(it.rect, it.color);
            break;
        case Item::Line:
            painter.setPen(pen);
            painter.drawLine(it.rect.topLeft(), it.rect.bottomRight());
            break;
        case Item::Picture:
            painter.drawImage(it.rect, it.image);
            break;
        case Item::Text: {
            const QString key = it.font + QString::number(it.size) + (it.bold ? QLatin1Char('b') : QLatin1Char('n'));
            auto f = fonts.find(key);
            if (f == fonts.end()) {
                QFont font = reportFont(it.font, it.size * fontFactor, it.bold);
                f = fonts.insert(key, font);
            }
            painter.setFont(*f);
            painter.setPen(Qt::black);
            // Single-line texts are drawn at their stored baseline; the others are laid out by the
            // painter in their rect with their flags.
            if (it.singleLine)
                painter.drawText(it.baseline, it.text);
            else
                painter.drawText(it.rect, it.flags, it.text);
            break;
        }
        }
    }
    painter.restore();
}

bool ReportDocument::paint(QPagedPaintDevice &device, int fromPage, int toPage) const
{
    // The range is clamped to the pages; an empty document or a reversed range gives false without
    // touching the device.
    fromPage = qMax(1, fromPage);
    toPage = qMin(toPage, PageCount());
    if (fromPage > toPage)
        return false;
    // No margins in the layout: item coordinates are measured from the paper's top-left corner.
    QPageLayout layout(m_paper,
                       m_orientation == Portrait ? QPageLayout::Portrait : QPageLayout::Landscape, QMarginsF());
    device.setPageLayout(layout);
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    const double dpi = device.logicalDpiX();
    for (int p = fromPage; p <= toPage; ++p) {
        // A device page is added only between rendered pages.
        if (p > fromPage)
            device.newPage();
        RenderPage(painter, p, dpi);
    }
    return painter.end();
}

bool ReportDocument::Print(QPrinter &printer, int fromPage, int toPage) const
{
    // Full page, so printer coordinates start at the paper's edge, as the twips do.
    printer.setFullPage(true);
    return paint(printer, fromPage, toPage);
}

bool ReportDocument::SavePDF(const QString &path) const
{
    QPdfWriter writer(path);
    // Pages are painted at 1200 dots per inch.
    writer.setResolution(1200);
    writer.setCreator(QStringLiteral("Ravelo"));
    return paint(writer, 1, PageCount());
}

QStringList ReportDocument::PageTexts(int pageNo) const
{
    QStringList texts;
    if (pageNo < 1 || pageNo > m_pages.size())
        return texts;
    for (const Item &it : m_pages[pageNo - 1]->items)
        if (it.kind == Item::Text)
            texts.append(it.text);
    return texts;
}

QVector<ReportDocument::PlacedText> ReportDocument::PageTextBoxes(int pageNo) const
{
    QVector<PlacedText> boxes;
    if (pageNo < 1 || pageNo > m_pages.size())
        return boxes;
    for (const Item &it : m_pages[pageNo - 1]->items) {
        if (it.kind != Item::Text)
            continue;
        // Single-line texts count one line.
        PlacedText t{it.text, it.rect, it.size, it.bold, 1};
        if (!it.singleLine) {
            const QFontMetricsF &fm = metrics(it.font, it.size, it.bold);
            const QRectF used = fm.boundingRect(it.rect, it.flags, it.text);
            // The line count is the laid-out height divided by one line's height, rounded, and at
            // least 1.
            t.lines = qMax(1, qRound(used.height() / fm.height()));
        }
        boxes.append(t);
    }
    return boxes;
}

QVector<QRectF> ReportDocument::PagePictures(int pageNo) const
{
    QVector<QRectF> rects;
    if (pageNo < 1 || pageNo > m_pages.size())
        return rects;
    for (const Item &it : m_pages[pageNo - 1]->items)
        if (it.kind == Item::Picture)
            rects.append(it.rect);
    return rects;
}

} // namespace ravelo
