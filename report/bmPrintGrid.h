// Printing any grid as a table report: the columns to print carry the mark
// "RPT" in their ColData (chosen ones show a red header), PrintReport builds
// the report of the marked, visible columns into the preview window and shows
// it, ReturnPrintField removes every mark.
#pragma once

#include "report/ReportDocument.h"

#include <QString>
#include <QStringList>
#include <QVector>

namespace ravelo {

class FlexGrid;
class frmPrint;

// all = true marks every column (header colours unchanged); otherwise the
// column's mark and red header are toggled.
void SetPrintField(FlexGrid &grid, int column, bool all);
// Removes every mark; every header back to the window-text colour.
void ReturnPrintField(FlexGrid &grid);
// Builds the report of the marked, visible columns into frmPrint and shows it
// modally; true once the user closed it, false when it failed. With no
// column chosen it says so (kChooseAPrintField) and returns false. The
// title defaults to the program's title.
bool PrintReport(FlexGrid &grid, const QString &title = QString(), const QString &subtitle = QString(),
                 double fontSize = 10);

// The table of a report in table notation ("|" between cells, ";" ending a
// row): alignment sign and width in twips per column, the header texts, one
// text per data row, and the total width.
struct PrintTable
{
    QString format;
    QString header;
    QStringList rows;
    int totalWidth = 0;
    int columns = 0;
    // Per printed column: alignment sign, grid width (twips), header text
    // and the cell texts by data row, as printed.
    QVector<QChar> signs;
    QVector<int> widths;
    QStringList headers;
    QVector<QStringList> cells;
};
PrintTable BuildPrintTable(const FlexGrid &grid);

// The smallest font size a report is scaled down to (points): the page
// stamps' 8 pt, the smallest text the report already asks a reader to read.
constexpr double kMinPrintFontSize = 8;

// How a table goes onto the paper of `doc`.
struct PrintLayout
{
    ReportDocument::Orientation orientation = ReportDocument::Portrait;
    double fontSize = 10;
    // Wider than the landscape page at the asked font size: the width
    // message is shown, then the table is scaled or continued.
    bool tooWide = false;
    bool scaled = false;
    // Print width per column (twips) at fontSize.
    QVector<int> widths;
    // The columns of each band of pages: one band holds every column; a
    // table continued to the right has more, each after the first starting
    // with the first column again.
    QVector<QVector<int>> bands;
    int totalWidth() const;
};
// Each column as wide as its grid column, or wider where its texts need
// more in the printing font, so codes, numbers and dates stay on one line;
// a text wider than kFreeTextChars full-width characters is free text and
// wraps. Portrait when that fits, else landscape; wider than landscape:
// scaled to the printable width down to kMinPrintFontSize, else continued.
PrintLayout PlanPrintLayout(ReportDocument &doc, const PrintTable &table, double fontSize);
constexpr int kFreeTextChars = 16;
// "<" for 0, 1, 2, 9; "^" for 3, 4, 5; ">" for 6, 7, 8; "<" otherwise.
QChar AlignmentSign(int colAlignment);

// Composes the report into the window (document ended, pages stamped)
// without showing it; PrintReport shows it afterwards.
bool ComposeGridReport(frmPrint &form, FlexGrid &grid, const QString &title, const QString &subtitle,
                       double fontSize, PrintLayout *layout = nullptr);
// True when at least one visible column carries the print mark.
bool HasPrintField(const FlexGrid &grid);
// The notice for a print with no column chosen.
inline const QString kChooseAPrintField = QStringLiteral("請至少選擇一個列印欄位");

} // namespace ravelo
