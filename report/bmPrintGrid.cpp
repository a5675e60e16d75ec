#include "report/bmPrintGrid.h"

#include "app/errors.h"
#include "app/globals.h"
#include "app/logs.h"
#include "app/msgbox.h"
#include "report/frmPrint.h"
#include "ui/grid/FlexGrid.h"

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
QString tableRow(QStringList cells)
{
    for (QString &c : cells)
        c.replace(QLatin1Char('|'), QChar(0xFF5C)).replace(QLatin1Char(';'), QChar(0xFF1B));
    return cells.join(QLatin1Char('|')) + QLatin1Char(';');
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
    QStringList headers;
    for (int c = 0; c < grid.Cols(); ++c) {
        if (!marked(grid, c) || grid.ColHidden(c))
            continue;
        cols.append(c);
        formats.append(AlignmentSign(grid.ColAlignment(c)) + QString::number(grid.ColWidth(c)));
        headers.append(grid.TextMatrix(0, c));
        t.totalWidth += grid.ColWidth(c);
    }
    t.columns = cols.size();
    if (cols.isEmpty())
        return t;
    t.format = tableRow(formats);
    t.header = tableRow(headers);
    t.rows.reserve(qMax(0, grid.Rows() - 1));
    QStringList cells;
    for (int r = 1; r < grid.Rows(); ++r) {
        cells.clear();
        for (int c : cols)
            cells.append(grid.TextMatrix(r, c));
        t.rows.append(tableRow(cells));
    }
    return t;
}

bool ComposeGridReport(frmPrint &form, FlexGrid &grid, const QString &title, const QString &subtitle,
                       double fontSize)
{
    const PrintTable table = BuildPrintTable(grid);
    // With no column chosen there is no table to print.
    if (table.columns == 0)
        raiseErr(kErrInvalidUse, QStringLiteral("No column is marked for printing"));

    form.ResetPage(100);
    ReportDocument &vsp = form.vsp;
    vsp.setOrientation(ReportDocument::Portrait);
    if (table.totalWidth > vsp.PrintableWidth()) {
        vsp.setOrientation(ReportDocument::Landscape);
        if (table.totalWidth > vsp.PrintableWidth()) {
            gMsg = QStringLiteral("超過紙張長度，請減少列印欄位或改變欄位寬度");
            MsgBox(gMsg, MsgButtons::OK, MsgStyle::Information);
        }
    }
    vsp.StartDoc();

    vsp.TextAlign = ReportDocument::AlignCenter;
    vsp.FontSize = 14;
    vsp.FontBold = true;
    vsp.Paragraph(title);
    form.AddFGLine(title);

    vsp.TextAlign = ReportDocument::AlignLeft;
    if (!subtitle.isEmpty()) {
        vsp.Paragraph(subtitle);
        form.AddFGLine(subtitle);
    }

    vsp.FontSize = fontSize;
    vsp.FontBold = false;
    vsp.TextAlign = ReportDocument::AlignCenter;
    vsp.TableSeparators = QStringLiteral("|;");

    vsp.AddTable(table.format, QString(), table.header, QColor(), kHeaderShade);
    form.AddFGLine(table.header);
    for (const QString &row : table.rows) {
        vsp.AddTable(table.format, table.header, row, QColor(), QColor(), true);
        form.AddFGLine(row);
    }
    vsp.EndDoc();
    return true;
}

bool PrintReport(FlexGrid &grid, const QString &title, const QString &subtitle, double fontSize)
{
    bool result = false;
    try {
        frmPrint *form = frmPrint::instance();
        ComposeGridReport(*form, grid, title.isEmpty() ? kAppTitle : title, subtitle, fontSize);
        result = true;
        form->showModal();
        return result;
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("PrintReport"));
        return false;
    }
}

} // namespace ravelo
