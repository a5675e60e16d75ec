// Printing any grid as a table report: the columns to print carry the mark
// "RPT" in their ColData (chosen ones show a red header), PrintReport builds
// the report of the marked, visible columns into the preview window and shows
// it, ReturnPrintField removes every mark.
#pragma once

#include <QString>
#include <QStringList>

namespace ravelo {

class FlexGrid;
class frmPrint;

// all = true marks every column (header colours unchanged); otherwise the
// column's mark and red header are toggled.
void SetPrintField(FlexGrid &grid, int column, bool all);
// Removes every mark; every header back to the window-text colour.
void ReturnPrintField(FlexGrid &grid);
// Builds the report of the marked, visible columns into frmPrint and shows it
// modally; true once the user closed it, false when it failed (an empty
// choice included). The title defaults to the program's title.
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
};
PrintTable BuildPrintTable(const FlexGrid &grid);
// "<" for 0, 1, 2, 9; "^" for 3, 4, 5; ">" for 6, 7, 8; "<" otherwise.
QChar AlignmentSign(int colAlignment);

// Composes the report into the window (document ended, pages stamped)
// without showing it; PrintReport shows it afterwards.
bool ComposeGridReport(frmPrint &form, FlexGrid &grid, const QString &title, const QString &subtitle,
                       double fontSize);

} // namespace ravelo
