#include "app/logs.h"

#include "app/errors.h"
#include "app/globals.h"
#include "app/msgbox.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace ravelo {

namespace {
const QString kCrLf = QStringLiteral("\r\n");

// One append of the whole text, so concurrent writers never interleave lines.
bool appendRaw(const QString &path, const QString &text)
{
    if (path.isEmpty())
        return false;
    QFile f(path);
    const bool created = !f.exists();
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    // The clerks share LOG/ through its group: a log one of them starts must
    // stay writable for the next, whatever their umask.
    if (created)
        f.setPermissions(f.permissions() | QFileDevice::WriteGroup);
    const QByteArray bytes = text.toUtf8();
    const bool ok = f.write(bytes) == bytes.size();
    f.close();
    return ok;
}

// VB's Str(): non-negative numbers carry a leading blank for the sign.
QString vbStr(int n)
{
    return n >= 0 ? QLatin1Char(' ') + QString::number(n) : QString::number(n);
}

void writeErrEntry(const QString &tag)
{
    const QString head = QStringLiteral("**記錄時間 - ")
                         + QDateTime::currentDateTime().toString(QStringLiteral("yy/MM/dd, HH:mm:ss")) + QLatin1Char(' ')
                         + kCrLf;
    appendRaw(gErrFile, head + ErrLogMessage(tag, Err.Number, Err.Description));
}
} // namespace

QString ErrLogMessage(const QString &tag, int number, const QString &description)
{
    return QStringLiteral("處理程序: (") + tag + QLatin1Char(')') + kCrLf + QStringLiteral("執行錯誤, 代碼: ")
           + vbStr(number) + kCrLf + QStringLiteral("訊息: ") + kCrLf + QStringLiteral("     ") + description + kCrLf
           + kCrLf;
}

void WriteLog(const QString &text, const QString &path)
{
    const QString file = path.isEmpty() ? gLogFile : path;
    const QString line
        = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" => ") + text + kCrLf;
    if (!appendRaw(file, line)) {
        // A missing log folder is silent by design: only a file that exists
        // (or whose folder exists) and still fails is worth an error entry.
        if (!file.isEmpty() && QFileInfo::exists(QFileInfo(file).absolutePath())) {
            Err.Number = kErrFile;
            Err.Description = QStringLiteral("Cannot write ") + file;
            writeErrEntry(QStringLiteral("WriteLog"));
        }
    }
}

void ShowErrLog(const QString &tag)
{
    ShowErrLogRet(tag);
}

int ShowErrLogRet(const QString &tag)
{
    captureCurrentError();
    UserInterface &ui = userInterface();
    ui.beep();
    writeErrEntry(tag);
    ui.msgBox(ErrLogMessage(tag, Err.Number, Err.Description), MsgButtons::OK, MsgStyle::Exclamation, kAppTitle);
    ui.restoreCursor();
    return 1; // the OK answer: the box has no other button
}

void WriteErrLog(const QString &tag)
{
    captureCurrentError();
    writeErrEntry(tag);
}

} // namespace ravelo
