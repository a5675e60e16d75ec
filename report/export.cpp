#include "report/export.h"

#include "app/errors.h"
#include "app/globals.h"
#include "app/logs.h"
#include "app/msgbox.h"
#include "app/settings.h"
#include "app/util.h"
#include "ui/grid/FlexGrid.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cstdio>

namespace ravelo {

namespace {

const QString kTagSaveDoc = QStringLiteral("frmPrint_cmdSaveDoc_Click");
const QString kTagSaveXls = QStringLiteral("frmPrint_cmdSaveXLS_Click");

QString programFolder()
{
    const QString dir = ProgramDir();
    return dir.isEmpty() ? QCoreApplication::applicationDirPath() : dir;
}

SaveNameHook &saveNameHook()
{
    static SaveNameHook hook;
    return hook;
}

// The platform's save-file dialog; an empty result means cancelled.
QString askSaveName(QWidget *parent, const QString &defaultName, const QString &filter)
{
    if (saveNameHook())
        return saveNameHook()(parent, defaultName, filter);
    return QFileDialog::getSaveFileName(parent, QString(), QDir::current().filePath(defaultName), filter);
}

// The dialog with the default name preset, then the save; cancel saves nothing.
void saveButton(QWidget *parent, const QString &header, const QString &filter, const QString &tag,
                const std::function<void(const QString &)> &save)
{
    try {
        const QString name = askSaveName(parent, DefaultExportName(header), filter);
        if (!name.isEmpty())
            save(name);
    } catch (const std::exception &) {
        ShowErrLog(tag);
    }
}

// Comma text through the grid's own save; throws when the file cannot be written.
void writeCsv(const FlexGrid &grid, const QString &file)
{
    if (!grid.SaveGrid(file, 3))
        raiseErr(kErrFile, QStringLiteral("無法寫入檔案:") + file);
}

} // namespace

void setSaveNameHook(SaveNameHook hook)
{
    saveNameHook() = std::move(hook);
}

QString DefaultExportName(const QString &header)
{
    return header.isEmpty() ? kProgID + QStringLiteral("報表輸出") : header;
}

bool SaveDocTo(FlexGrid &grid, const QString &fileName)
{
    try {
        writeCsv(grid, fileName);
        return true;
    } catch (const std::exception &) {
        ShowErrLog(kTagSaveDoc);
        return false;
    }
}

void cmdSaveDoc_Click(QWidget *parent, FlexGrid &grid, const QString &header)
{
    saveButton(parent, header, QStringLiteral("csv檔案(*.csv);;所有檔案(*)"), kTagSaveDoc,
               [&](const QString &name) { SaveDocTo(grid, name); });
}

bool SaveXLSTo(FlexGrid &grid, const QString &fileName)
{
    bool result = false;
    try {
        if (fileName.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive)) {
            // The sample is an Excel 97-2003 file; it cannot seed an .xlsx.
            result = Save2XLSX(grid, fileName);
        } else {
            const QString sample = QDir(programFolder()).filePath(QStringLiteral("Report.xls"));
            if (!ChkFileExist(sample)) {
                result = Save2XLS(grid, fileName);
            } else {
                // Read before the target is replaced: the user may have chosen
                // the sample itself.
                QFile in(sample);
                if (!in.open(QIODevice::ReadOnly))
                    raiseErr(kErrFile, QStringLiteral("無法讀取範本檔:") + sample);
                const QByteArray bytes = in.readAll();
                in.close();
                // The copy is filled beside the target and replaces it only
                // when complete: a failed export leaves an existing file as it was.
                QTemporaryFile copy(QFileInfo(fileName).absoluteFilePath() + QStringLiteral(".XXXXXX"));
                if (!copy.open() || copy.write(bytes) != bytes.size() || !copy.flush())
                    raiseErr(kErrFile, QStringLiteral("無法複製範本檔:") + fileName);
                copy.close();
                result = Save2SampleXLS(grid, copy.fileName(), fileName);
                if (result) {
                    if (std::rename(QFile::encodeName(copy.fileName()).constData(),
                                    QFile::encodeName(fileName).constData())
                        != 0)
                        raiseErr(kErrFile, QStringLiteral("無法寫入檔案:") + fileName);
                    copy.setAutoRemove(false);
                    // A temporary file is private to its owner; an export is not.
                    QFile::setPermissions(fileName, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                        | QFileDevice::ReadGroup | QFileDevice::ReadOther);
                }
            }
        }
    } catch (const std::exception &) {
        ShowErrLog(kTagSaveXls);
        return false;
    }
    return result;
}

void cmdSaveXLS_Click(QWidget *parent, FlexGrid &grid, const QString &header)
{
    saveButton(parent, header, QStringLiteral("xls檔案(*.xls);;xlsx檔案(*.xlsx);;所有檔案(*)"), kTagSaveXls,
               [&](const QString &name) {
                   SaveXLSTo(grid, name);
                   // The file dialog may have moved the current folder.
                   QDir::setCurrent(programFolder());
               });
}

bool SaveCSV(FlexGrid &grid, const QString &pvPath, const QString &pvFileName, const QString &header)
{
    try {
        const QString name = pvFileName.isEmpty() ? header : pvFileName;
        if (name.isEmpty() || pvPath.isEmpty() || !QFileInfo(pvPath).isDir())
            return false;
        const QString file = QDir(pvPath).filePath(name + QStringLiteral(".CSV"));
        writeCsv(grid, file);
        return true;
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("frmPrint_SaveCSV"));
        return false;
    }
}

} // namespace ravelo
