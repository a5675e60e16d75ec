#include "report/bmPrintGrid.h"

#include "app/errors.h"
#include "app/globals.h"
#include "app/logs.h"
#include "app/msgbox.h"
#include "report/frmPrint.h"
#include "ui/grid/FlexGrid.h"

#include <cmath>

namespace ravelo {

namespace {

const QString kMark = QStringLiteral("RPT");
// The colour value 255 of the grid's colour properties: pure red.
const QColor kChosenColor(255, 0, 0);
// 65535: yellow.
const QColor kHeaderShade(255, 255, 0);

bool marked(const FlexGrid &grid, int col)
{
    return grid.ColData(col).toString() == kMark;
}

// Cells joined by "|", the row ended by ";". The notation has no escape, so
// a separator inside a cell text would cut the printed row (and the export
// line) there; it is printed as its full-width form instead.
QString printedText(QString cell)
{
    return cell.replace(QLatin1Char('|'), QChar(0xFF5C)).replace(QLatin1Char(';'), QChar(0xFF1B));
}

// The cells of the given columns, in table notation.
QString bandRow(const QStringList &cells, const QVector<int> &band)
{
    QStringList out;
    out.reserve(band.size());
    for (int c : band)
        out.append(cells.value(c));
    return out.join(QLatin1Char('|')) + QLatin1Char(';');
}

QString bandFormat(const PrintTable &t, const QVector<int> &widths, const QVector<int> &band)
{
    QStringList out;
    for (int c : band)
        out.append(t.signs[c] + QString::number(widths[c]));
    return out.join(QLatin1Char('|')) + QLatin1Char(';');
}

// The widest text of each column at the asked size; at a smaller size the
// same text is the widest again (widths scale with the size), measured anew
// with a little room for the rounding of smaller glyphs.
struct ColumnTexts
{
    QVector<QString> widest;
    QVector<bool> freeText;
};

ColumnTexts widestTexts(ReportDocument &doc, const PrintTable &t, double size)
{
    ColumnTexts ct;
    doc.FontSize = size;
    doc.FontBold = false;
    const double freeWidth = doc.CellWidth(QString(kFreeTextChars, QChar(0x4E2D)));
    for (int c = 0; c < t.columns; ++c) {
        QString widest = t.headers[c];
        double w = doc.CellWidth(widest);
        for (const QStringList &row : t.cells) {
            const QString &text = row[c];
            // Cheap test first: no glyph is wider than one and a half em.
            if (text.size() * doc.FontSize * 30 + 200 < w)
                continue;
            const double tw = doc.CellWidth(text);
            if (tw > w) {
                w = tw;
                widest = text;
            }
        }
        ct.widest.append(widest);
        ct.freeText.append(w > freeWidth);
    }
    return ct;
}

QVector<int> printWidths(ReportDocument &doc, const PrintTable &t, const ColumnTexts &ct, double size,
                         double gridScale)
{
    doc.FontSize = size;
    doc.FontBold = false;
    const double freeWidth = doc.CellWidth(QString(kFreeTextChars, QChar(0x4E2D)));
    QVector<int> widths;
    for (int c = 0; c < t.columns; ++c) {
        const int grid = int(std::floor(t.widths[c] * gridScale));
        const double need = ct.freeText[c] ? freeWidth : doc.CellWidth(ct.widest[c]) * (gridScale < 1 ? 1.02 : 1.0);
        widths.append(qMax(grid, int(std::ceil(need))));
    }
    return widths;
}

int sum(const QVector<int> &widths)
{
    int total = 0;
    for (int w : widths)
        total += w;
    return total;
}

} // namespace

QChar AlignmentSign(int colAlignment)
{
    switch (colAlignment) {
    case 3:
    case 4:
    case 5:
        return QLatin1Char('^');
    case 6:
    case 7:
    case 8:
        return QLatin1Char('>');
    default:
        return QLatin1Char('<');
    }
}

void SetPrintField(FlexGrid &grid, int column, bool all)
{
    try {
        if (all) {
            for (int c = 0; c < grid.Cols(); ++c)
                grid.setColData(c, kMark);
            return;
        }
        if (column < 0 || column >= grid.Cols())
            raiseErr(kErrInvalidUse, QStringLiteral("Invalid column: %1").arg(column));
        if (!marked(grid, column)) {
            grid.setCellForeColor(0, column, 0, column, kChosenColor);
            grid.setColData(column, kMark);
        } else {
            grid.setCellForeColor(0, column, 0, column, QColor());
            grid.setColData(column, QString());
        }
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("SetPrintField"));
    }
}

void ReturnPrintField(FlexGrid &grid)
{
    try {
        for (int c = 0; c < grid.Cols(); ++c) {
            grid.setCellForeColor(0, c, 0, c, QColor());
            grid.setColData(c, QString());
        }
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("ReturnPrintField"));
    }
}

PrintTable BuildPrintTable(const FlexGrid &grid)
{
    PrintTable t;
    QVector<int> cols;
    QStringList formats;
    for (int c = 0; c < grid.Cols(); ++c) {
        if (!marked(grid, c) || grid.ColHidden(c))
            continue;
        cols.append(c);
        formats.append(AlignmentSign(grid.ColAlignment(c)) + QString::number(grid.ColWidth(c)));
        t.signs.append(AlignmentSign(grid.ColAlignment(c)));
        t.widths.append(grid.ColWidth(c));
        t.headers.append(printedText(grid.TextMatrix(0, c)));
        t.totalWidth += grid.ColWidth(c);
    }
    t.columns = cols.size();
    if (cols.isEmpty())
        return t;
    t.format = formats.join(QLatin1Char('|')) + QLatin1Char(';');
    t.header = t.headers.join(QLatin1Char('|')) + QLatin1Char(';');
    t.rows.reserve(qMax(0, grid.Rows() - 1));
    t.cells.reserve(qMax(0, grid.Rows() - 1));
    for (int r = 1; r < grid.Rows(); ++r) {
        QStringList cells;
        cells.reserve(cols.size());
        for (int c : cols)
            cells.append(printedText(grid.TextMatrix(r, c)));
        t.rows.append(cells.join(QLatin1Char('|')) + QLatin1Char(';'));
        t.cells.append(std::move(cells));
    }
    return t;
}

int PrintLayout::totalWidth() const
{
    return sum(widths);
}

PrintLayout PlanPrintLayout(ReportDocument &doc, const PrintTable &table, double fontSize)
{
    const double saveSize = doc.FontSize;
    const bool saveBold = doc.FontBold;
    const ReportDocument::Orientation saveOrientation = doc.orientation();
    PrintLayout lay;
    lay.fontSize = fontSize;
    const ColumnTexts texts = widestTexts(doc, table, fontSize);
    lay.widths = printWidths(doc, table, texts, fontSize, 1.0);

    doc.setOrientation(ReportDocument::Portrait);
    const int portrait = doc.PrintableWidth();
    doc.setOrientation(ReportDocument::Landscape);
    const int landscape = doc.PrintableWidth();
    lay.orientation = lay.totalWidth() > portrait ? ReportDocument::Landscape : ReportDocument::Portrait;
    lay.tooWide = lay.totalWidth() > landscape;

    if (lay.tooWide) {
        // Fit to the page width as a spreadsheet does, the whole table
        // shrunk alike, in quarter points; the first size that fits wins.
        double size = std::floor(fontSize * landscape / lay.totalWidth() * 4) / 4;
        for (; size >= kMinPrintFontSize; size -= 0.25) {
            const QVector<int> widths = printWidths(doc, table, texts, size, size / fontSize);
            if (sum(widths) <= landscape) {
                lay.fontSize = size;
                lay.widths = widths;
                lay.scaled = true;
                break;
            }
        }
    }
    if (lay.tooWide && !lay.scaled) {
        // Too wide to read when shrunk: the columns that do not fit go on
        // pages of their own, each band led by the first column again. A
        // grid column wider than the paper is cut to it (its texts wrap):
        // the first to half the width when others follow it, any other to
        // what is left beside the first.
        lay.widths[0] = qMin(lay.widths[0], table.columns > 1 ? landscape / 2 : landscape);
        const int first = lay.widths[0];
        QVector<int> band{0};
        int used = first;
        for (int c = 1; c < table.columns; ++c) {
            lay.widths[c] = qMin(lay.widths[c], qMax(1, landscape - first));
            if (used + lay.widths[c] > landscape && band.size() > 1) {
                lay.bands.append(band);
                band = {0};
                used = first;
            }
            band.append(c);
            used += lay.widths[c];
        }
        lay.bands.append(band);
    } else {
        QVector<int> all;
        for (int c = 0; c < table.columns; ++c)
            all.append(c);
        lay.bands.append(all);
    }
    doc.FontSize = saveSize;
    doc.FontBold = saveBold;
    doc.setOrientation(saveOrientation);
    return lay;
}

bool HasPrintField(const FlexGrid &grid)
{
    for (int c = 0; c < grid.Cols(); ++c)
        if (marked(grid, c) && !grid.ColHidden(c))
            return true;
    return false;
}

bool ComposeGridReport(frmPrint &form, FlexGrid &grid, const QString &title, const QString &subtitle,
                       double fontSize, PrintLayout *layout)
{
    const PrintTable table = BuildPrintTable(grid);
    // With no column chosen there is no table to print.
    if (table.columns == 0)
        raiseErr(kErrInvalidUse, QStringLiteral("No column is marked for printing"));

    form.ResetPage(100);
    ReportDocument &vsp = form.vsp;
    vsp.setPaper(form.LayoutPaper());
    const PrintLayout lay = PlanPrintLayout(vsp, table, fontSize);
    if (layout)
        *layout = lay;
    vsp.setOrientation(lay.orientation);
    if (lay.tooWide) {
        gMsg = QStringLiteral("超過紙張長度，請減少列印欄位或改變欄位寬度");
        MsgBox(gMsg, MsgButtons::OK, MsgStyle::Information);
    }
    vsp.StartDoc();

    // Every page begins with the title line, and the page that begins a band
    // with the subtitle as well, so that page k of every band starts at the
    // same height.
    auto headingFont = [&vsp] {
        vsp.FontSize = 14;
        vsp.FontBold = true;
    };
    auto tableFont = [&vsp, &lay] {
        vsp.FontSize = lay.fontSize;
        vsp.FontBold = false;
    };
    headingFont();
    const int titleHeight = vsp.ParagraphHeight(title);
    const int subtitleHeight = subtitle.isEmpty() ? 0 : vsp.ParagraphHeight(subtitle);

    // The rows of each page, decided once for all bands on the tallest form
    // of each row among them (a cell wraps in one band and not in another),
    // with CurrentY rounded after each row as AddTable rounds it: every band
    // then breaks at the same rows, and no band breaks by itself.
    tableFont();
    vsp.TableSeparators = QStringLiteral("|;");
    QVector<QString> formats;
    QVector<QString> headers;
    double headerHeight = 0;
    for (const QVector<int> &band : lay.bands) {
        const bool whole = band.size() == table.columns;
        formats.append(bandFormat(table, lay.widths, band));
        headers.append(whole ? table.header : bandRow(table.headers, band));
        headerHeight = qMax(headerHeight, vsp.TableRowHeight(formats.last(), headers.last()));
    }
    QVector<double> rowHeights(table.rows.size(), 0.0);
    for (int b = 0; b < lay.bands.size(); ++b) {
        const bool whole = lay.bands[b].size() == table.columns;
        for (int r = 0; r < table.rows.size(); ++r)
            rowHeights[r] = qMax(rowHeights[r], vsp.TableRowHeight(formats[b], whole ? table.rows[r]
                                                                                     : bandRow(table.cells[r], lay.bands[b])));
    }
    const int pageBottom = vsp.PageHeight() - vsp.MarginBottom;
    QVector<int> pageStarts{0};
    {
        auto top = [&](bool firstPage) {
            return qRound(vsp.MarginTop + titleHeight + (firstPage ? subtitleHeight : 0) + headerHeight);
        };
        double y = top(true);
        bool pageHasRows = false;
        for (int r = 0; r < table.rows.size(); ++r) {
            if (pageHasRows && y + rowHeights[r] > pageBottom) {
                pageStarts.append(r);
                y = top(false);
            }
            y = qRound(y + rowHeights[r]);
            pageHasRows = true;
        }
    }

    form.AddFGLine(title);
    if (!subtitle.isEmpty())
        form.AddFGLine(subtitle);
    // The export holds every line once, whole.
    form.AddFGLine(table.header);
    for (const QString &row : table.rows)
        form.AddFGLine(row);

    for (int b = 0; b < lay.bands.size(); ++b) {
        const QVector<int> &band = lay.bands[b];
        const bool whole = band.size() == table.columns;
        for (int k = 0; k < pageStarts.size(); ++k) {
            if (b > 0 || k > 0)
                vsp.NewPage();
            headingFont();
            vsp.TextAlign = ReportDocument::AlignCenter;
            vsp.Paragraph(title);
            vsp.TextAlign = ReportDocument::AlignLeft;
            if (k == 0 && !subtitle.isEmpty())
                vsp.Paragraph(subtitle);
            tableFont();
            vsp.TextAlign = ReportDocument::AlignCenter;
            vsp.AddTable(formats[b], QString(), headers[b], QColor(), kHeaderShade);
            const int end = k + 1 < pageStarts.size() ? pageStarts[k + 1] : table.rows.size();
            for (int r = pageStarts[k]; r < end; ++r)
                vsp.AddTable(formats[b], headers[b], whole ? table.rows[r] : bandRow(table.cells[r], band), QColor(),
                             QColor(), true);
        }
    }
    vsp.EndDoc();
    return true;
}

bool PrintReport(FlexGrid &grid, const QString &title, const QString &subtitle, double fontSize)
{
    bool result = false;
    try {
        if (!HasPrintField(grid)) {
            gMsg = kChooseAPrintField;
            MsgBox(gMsg, MsgButtons::OK, MsgStyle::Information);
            return false;
        }
        frmPrint *form = frmPrint::instance();
        const QString t = title.isEmpty() ? kAppTitle : title;
        ComposeGridReport(*form, grid, t, subtitle, fontSize);
        result = true;
        // Another paper chosen in the printer dialog lays the report out
        // again for it.
        form->setRelayout([form, &grid, t, subtitle, fontSize] { ComposeGridReport(*form, grid, t, subtitle, fontSize); });
        form->showModal();
        form->setRelayout(nullptr);
        return result;
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("PrintReport"));
        return false;
    }
}

} // namespace ravelo
