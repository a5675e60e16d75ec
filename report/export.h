// Saving a report's export grid: the lines the preview window copied while the
// report was composed (title, subtitle, header line, data rows; one cell per
// table cell). The preview window frmPrint only calls these; they live apart so
// they run and are tested without a window.
//
// Contract between frmPrint and the exports:
// - `grid` is frmPrint's export grid fgList as the last report left it; the
//   exports read it and never change it.
// - `header` is frmPrint's fvHeader (empty in this program).
// - `parent` parents the save-file dialog; the click handlers report their own
//   failures (ShowErrLog with the window's tags) and return.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace ravelo {

class FlexGrid;

// The save-file dialog: default name and filter in, chosen path out (empty
// when cancelled). Tests answer it through setSaveNameHook; nullptr restores
// the platform's dialog.
using SaveNameHook = std::function<QString(QWidget *parent, const QString &defaultName, const QString &filter)>;
void setSaveNameHook(SaveNameHook hook);

// fvHeader when it is not empty, else kProgID + "報表輸出".
QString DefaultExportName(const QString &header);

// The window's "存檔CSV" button (cmdSaveDoc): save-file dialog, then the grid
// as comma text under exactly the chosen name. Cancel writes nothing.
void cmdSaveDoc_Click(QWidget *parent, FlexGrid &grid, const QString &header);

// The window's "存檔XLS" button (cmdSaveXLS): save-file dialog, then a new
// workbook (Save2XLS) or a copy of the sample Report.xls of the program folder
// (Save2SampleXLS).
void cmdSaveXLS_Click(QWidget *parent, FlexGrid &grid, const QString &header);

// What the two buttons do once the dialog has given a name; each reports its
// own failure under its button's tag and returns false. The click handlers are
// the dialog plus these, so tests call these without a screen.
bool SaveDocTo(FlexGrid &grid, const QString &fileName);
// A name ending in ".xlsx" gets an Office Open XML workbook (Save2XLSX), any
// other name an Excel 97-2003 one.
bool SaveXLSTo(FlexGrid &grid, const QString &fileName);

// The writers return true when the whole grid is in the file. A file that
// cannot be created gives the notice "無法開啟輸出檔:" + name; other failures
// go to the error log under "frmVSPBlank_Save2XLS". The file is replaced only
// once the new one is complete.
//
// Writes the grid into a new workbook with sheet REPORT (columns F0..F(Cols-1)
// as its first row, then one row per grid row, every cell a text cell with
// the blanks at both ends removed).
bool Save2XLS(FlexGrid &pFG, const QString &psFileName);
// The same sheet as an .xlsx workbook.
bool Save2XLSX(FlexGrid &pFG, const QString &psFileName);

// Appends the grid's rows to sheet REPORT of psFileName, a copy of the sample.
// shownName, when given, is the file the user chose, for the message (the
// copy is written beside it).
bool Save2SampleXLS(FlexGrid &pFG, const QString &psFileName, const QString &shownName = QString());

// Writes the grid as comma text to folder pvPath, file pvFileName (or header
// when pvFileName is empty) + ".CSV". False, writing nothing, when the folder
// does not exist or the name is empty.
bool SaveCSV(FlexGrid &grid, const QString &pvPath, const QString &pvFileName = QString(),
             const QString &header = QString());

} // namespace ravelo
