#include "app/logs.h"

#include "app/errors.h"
#include "app/globals.h"
#include "app/msgbox.h"
#include "app/util.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravelo {

namespace {
const QString kCrLf = QStringLiteral("\r\n");

// One append of the whole text, so concurrent writers never interleave lines:
// one open, one write, one close, as a terminal or the service writes a line
// per operation.
bool appendRaw(const QString &path, const QString &text, QString *why = nullptr)
{
    if (path.isEmpty()) {
        if (why)
            *why = QStringLiteral("no file name");
        return false;
    }
    const QByteArray name = QFile::encodeName(path);
    bool created = false;
    int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        created = fd >= 0;
        if (fd < 0 && errno == EEXIST) // another writer started it meanwhile
            fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    }
    if (fd < 0) {
        if (why)
            *why = qt_error_string(errno);
        return false;
    }
    // The clerks share LOG/ through its group: a log one of them starts must
    // stay writable for the next, whatever their umask.
    struct stat st;
    if (created && ::fstat(fd, &st) == 0)
        ::fchmod(fd, (st.st_mode & 07777) | S_IWGRP);
    const QByteArray bytes = text.toUtf8();
    bool ok = true;
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            if (why)
                *why = qt_error_string(n < 0 ? errno : EIO);
            break;
        }
        done += n;
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        if (why)
            *why = qt_error_string(errno);
    }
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
    // The stamp by hand: QDateTime::toString with a format parses the format
    // each time, and a terminal writes a line per operation.
    const LocalMoment now = LocalNow();
    char stamp[24];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", now.date.year(), now.date.month(),
                  now.date.day(), now.time.hour(), now.time.minute(), now.time.second());
    const QString line = QLatin1String(stamp) + QStringLiteral(" => ") + text + kCrLf;
    QString why;
    if (!appendRaw(file, line, &why)) {
        // Said in the error log wherever that one can be written (a missing
        // log folder stays silent: the error log lies there too). The error
        // being handled by the caller stays as it was.
        const ErrObject saved = Err;
        Err.Number = kErrFile;
        Err.Description = QStringLiteral("Cannot write ") + file + QStringLiteral(": ") + why;
        writeErrEntry(QStringLiteral("WriteLog"));
        Err = saved;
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
