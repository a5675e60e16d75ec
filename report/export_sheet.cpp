// The spreadsheet writers of the export: sheet REPORT of an Excel 97-2003
// workbook (new, or a copy of the sample) or of an .xlsx workbook.
#include "report/export.h"

#include "app/errors.h"
#include "app/globals.h"
#include "app/logs.h"
#include "app/msgbox.h"
#include "report/export_xls.h"
#include "ui/grid/FlexGrid.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <xlsxwriter.h>

namespace ravelo {

namespace {

const QString kTag = QStringLiteral("frmVSPBlank_Save2XLS");
const QString kSheet = QStringLiteral("REPORT");

// The cells as the spreadsheet gets them: every grid row and column with the
// blanks at both ends removed (as the quoted texts of the old insert
// statements were), after an optional row of column names F0, F1, ...
QVector<QStringList> sheetRows(const FlexGrid &grid, bool columnNames)
{
    QVector<QStringList> rows;
    rows.reserve(grid.Rows() + 1);
    const int cols = grid.Cols();
    if (columnNames) {
        QStringList names;
        for (int c = 0; c < cols; ++c)
            names << QStringLiteral("F%1").arg(c);
        rows.append(names);
    }
    for (int r = 0; r < grid.Rows(); ++r) {
        QStringList cells;
        cells.reserve(cols);
        for (int c = 0; c < cols; ++c)
            cells << xls::clipCell(grid.TextMatrix(r, c).trimmed());
        rows.append(cells);
    }
    return rows;
}

void cannotOpen(const QString &fileName)
{
    gMsg = QStringLiteral("無法開啟輸出檔:") + fileName;
    SHOWMSG(gMsg, QString(), QStringLiteral("N"));
}

void checkRowLimit(int rows)
{
    if (rows > xls::kMaxRows)
        raiseErr(kErrOverflow, QStringLiteral("超過試算表列數上限 %1 列").arg(xls::kMaxRows));
}

} // namespace

bool Save2XLS(FlexGrid &pFG, const QString &psFileName)
{
    try {
        QCoreApplication::processEvents();
        const QVector<QStringList> rows = sheetRows(pFG, true);
        checkRowLimit(rows.size());
        xls::OleOutput out;
        if (!out.open(psFileName)) {
            cannotOpen(psFileName);
            return false;
        }
        out.commit(xls::buildWorkbook(kSheet, rows));
        return true;
    } catch (const std::exception &) {
        ShowErrLog(kTag);
        return false;
    }
}

bool Save2SampleXLS(FlexGrid &pFG, const QString &psFileName, const QString &shownName)
{
    const QString shown = shownName.isEmpty() ? psFileName : shownName;
    try {
        QCoreApplication::processEvents();
        QByteArray stream;
        xls::OleOutput out;
        try {
            stream = xls::readWorkbookStream(psFileName);
        } catch (const RvError &) {
            cannotOpen(shown);
            return false;
        }
        if (!out.open(psFileName)) {
            cannotOpen(shown);
            return false;
        }
        const QByteArray appended = xls::appendRows(stream, kSheet, sheetRows(pFG, false));
        out.copyOtherStreams(psFileName);
        out.commit(appended);
        return true;
    } catch (const std::exception &) {
        ShowErrLog(kTag);
        return false;
    }
}

bool Save2XLSX(FlexGrid &pFG, const QString &psFileName)
{
    try {
        QCoreApplication::processEvents();
        const QVector<QStringList> rows = sheetRows(pFG, true);
        // The library writes straight to its file name when closing; a
        // temporary file beside the target keeps the old file until the new
        // one is complete, and tells early whether the folder is writable.
        QTemporaryFile tmp(QFileInfo(psFileName).absoluteFilePath() + QStringLiteral(".XXXXXX"));
        if (!tmp.open()) {
            cannotOpen(psFileName);
            return false;
        }
        tmp.close();
        const QByteArray tmpName = QFile::encodeName(tmp.fileName());
        lxw_workbook *wb = workbook_new(tmpName.constData());
        if (!wb) {
            cannotOpen(psFileName);
            return false;
        }
        lxw_worksheet *ws = workbook_add_worksheet(wb, kSheet.toUtf8().constData());
        lxw_format *text = workbook_add_format(wb);
        format_set_num_format(text, "@");
        lxw_error failed = LXW_NO_ERROR;
        for (int r = 0; r < rows.size() && !failed; ++r) {
            const QStringList &row = rows.at(r);
            for (int c = 0; c < row.size() && !failed; ++c) {
                if (!row.at(c).isEmpty())
                    failed = worksheet_write_string(ws, lxw_row_t(r), lxw_col_t(c), row.at(c).toUtf8().constData(),
                                                    text);
            }
        }
        const lxw_error closed = workbook_close(wb);
        if (failed || closed)
            raiseErr(kErrFile, QString::fromUtf8(lxw_strerror(failed ? failed : closed)));
        if (QFileInfo::exists(psFileName) && !QFile::remove(psFileName))
            raiseErr(kErrFile, QStringLiteral("無法刪除檔案:") + psFileName);
        if (!QFile::rename(tmp.fileName(), psFileName))
            raiseErr(kErrFile, QStringLiteral("無法寫入檔案:") + psFileName);
        tmp.setAutoRemove(false);
        // A temporary file is private to its owner; an export is not.
        QFile::setPermissions(psFileName, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                              | QFileDevice::ReadOther);
        return true;
    } catch (const std::exception &) {
        ShowErrLog(kTag);
        return false;
    }
}

} // namespace ravelo
