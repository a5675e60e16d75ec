/*
 * Locates the installation's files, reads KQPARAM.INI into the shared globals, and wraps the
 * per-user QSettings store with care for file rights. InitGlobal has to run first. It makes the
 * program folder current, derives gIniFile, gLogFile and gErrFile from it, trims oversized logs,
 * then fills the settings globals, putting defaults where the INI is empty. IniSetting and
 * IniSeconds read gIniFile afterwards. GetSetting and SaveSetting narrow the rights of the store's
 * folder and file before each access.
 */
#include "app/settings.h"

#include "app/errors.h"
#include "app/globals.h"
#include "app/logs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSysInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravelo {

namespace {
QString g_programDir;
QString g_exeName;

QString joinPath(const QString &dir, const QString &name)
{
    return QDir::cleanPath(dir + QLatin1Char('/') + name);
}

// The log is deleted whole rather than shortened: with limitK 1000 the limit is 1,024,000 bytes,
// so a file of 1,024,001 bytes is removed and one of exactly 1,024,000 stays.
void trimFile(const QString &path, int limitK)
{
    QFileInfo fi(path);
    if (path.isEmpty() || !fi.isFile())
        return;
    if (fi.size() > qint64(limitK) * 1024)
        QFile::remove(path);
}
} // namespace

QString ProgramDir()
{
    // Order of choice: an explicit override, then the Qt application's folder, then the current
    // folder for code running without a QCoreApplication.
    if (!g_programDir.isEmpty())
        return g_programDir;
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QDir::currentPath();
}

void setProgramDir(const QString &dir)
{
    g_programDir = dir;
}

QString ExeName()
{
    if (!g_exeName.isEmpty())
        return g_exeName;
    // completeBaseName drops only the last suffix, so "a.b.exe" gives "a.b".
    if (QCoreApplication::instance())
        return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    return kProgID;
}

void setExeName(const QString &name)
{
    g_exeName = name;
}

QString ReadIni(const QString &path, const QString &section, const QString &key)
{
    if (path.isEmpty())
        return QString();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    // The whole file is read as UTF-8 and a leading byte-order mark is dropped, so the first
    // section header still starts with '['.
    QString content = QString::fromUtf8(f.readAll());
    if (content.startsWith(QChar(0xFEFF)))
        content.remove(0, 1);
    bool inSection = false;
    const auto lines = content.split(QLatin1Char('\n'));
    for (QString line : lines) {
        // Trimming also removes the '\r' left by CR LF line ends.
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            const int close = line.indexOf(QLatin1Char(']'));
            // For "[PARAM]" close is 6, and mid(1, 5) gives "PARAM"; a header without ']' takes
            // the rest of the line as its name.
            const QString name = line.mid(1, close < 0 ? -1 : close - 1).trimmed();
            // A section name seen again switches the reader back in, so a key is searched in every
            // block with that name and the first match wins.
            inSection = name.compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection)
            continue;
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        if (line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) != 0)
            continue;
        // The platform reader fills a 256-character buffer: 255 characters and a NUL.
        QString value = line.mid(eq + 1).trimmed().left(255);
        // Mirrors a C-string reader, which stops at the first NUL.
        const int nul = value.indexOf(QChar(0));
        if (nul >= 0)
            value.truncate(nul);
        return value;
    }
    return QString();
}

QString GetWSName()
{
    return QSysInfo::machineHostName().left(255);
}

QString GetWinUserName()
{
    QString name = qEnvironmentVariable("USER");
    if (name.isEmpty()) {
        // The passwd entry is consulted only when USER is unset or empty.
        if (const passwd *pw = getpwuid(getuid()))
            name = QString::fromLocal8Bit(pw->pw_name);
    }
    return name.left(255);
}

void TrimLogFile(int limitK)
{
    trimFile(gLogFile, limitK);
}

void TrimErrFile(int limitK)
{
    trimFile(gErrFile, limitK);
}

void InitGlobal(const QString &fileName, const QString &folder)
{
    try {
        const QString progDir = ProgramDir();
        // Making the program folder current lets relative names used elsewhere resolve from it.
        QDir::setCurrent(progDir);
        const QString iniName = fileName.isEmpty() ? QStringLiteral("KQPARAM.INI") : fileName;
        if (folder.isEmpty()) {
            // cleanPath collapses "..": a program in /opt/rv/bin reads /opt/rv/DAT/KQPARAM.INI.
            gIniFile = joinPath(progDir, QStringLiteral("../DAT/") + iniName);
            gLogFile = joinPath(progDir, QStringLiteral("../LOG/") + ExeName() + QStringLiteral(".LOG"));
            gErrFile = joinPath(progDir, QStringLiteral("../LOG/") + ExeName() + QStringLiteral(".ERR"));
        } else {
            gIniFile = joinPath(folder, iniName);
            gLogFile = joinPath(folder, ExeName() + QStringLiteral(".LOG"));
            gErrFile = joinPath(folder, ExeName() + QStringLiteral(".ERR"));
        }
        // Here the limit is 1000 KB, not the header's default of 100.
        TrimLogFile(1000);
        TrimErrFile(1000);

        const QString sec = QStringLiteral("PARAM");
        gCustName = ReadIni(gIniFile, sec, QStringLiteral("CustName"));
        gCorpName = ReadIni(gIniFile, sec, QStringLiteral("CorpName"));
        gCalendarFmt = ReadIni(gIniFile, sec, QStringLiteral("Calendar"));
        if (gCalendarFmt.isEmpty())
            gCalendarFmt = QStringLiteral("YYYY/MM/DD");
        gDateSep = ReadIni(gIniFile, sec, QStringLiteral("DateSep"));
        if (gDateSep.isEmpty())
            gDateSep = QStringLiteral("/");
        gLogoFile = ReadIni(gIniFile, sec, QStringLiteral("LogoFile"));
        gPrintCheckLogo = ReadIni(gIniFile, sec, QStringLiteral("PrintCheckLogo"));
        // The logo is always resolved under ../DAT of the program folder, even when a folder
        // argument was given.
        if (!gPrintCheckLogo.isEmpty())
            gPrintCheckLogo = joinPath(progDir, QStringLiteral("../DAT/") + gPrintCheckLogo);
        gUserID = ReadIni(gIniFile, sec, QStringLiteral("DefUserID"));
        // Without DefUserID the login name serves, cut to 20 characters.
        if (gUserID.isEmpty())
            gUserID = GetWinUserName().left(20);
        gWSName = GetWSName();
        gAmtFmt = ReadIni(gIniFile, sec, QStringLiteral("AmtFmt"));
        if (gAmtFmt.isEmpty())
            gAmtFmt = QStringLiteral("#,##0");
        gCaptionFile = ReadIni(gIniFile, sec, QStringLiteral("CaptionFile"));
        gDateQuote = QStringLiteral("'");
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("InitGlobal"));
    }
}

QString IniSetting(const QString &key, const QString &defaultValue)
{
    const QString v = ReadIni(gIniFile, QStringLiteral("PARAM"), key);
    return v.isEmpty() ? defaultValue : v;
}

int IniSeconds(const QString &key, int defaultValue)
{
    bool ok = false;
    // "abc", an empty or missing key and "-5" all give the default; "0" gives 0.
    const int v = ReadIni(gIniFile, QStringLiteral("PARAM"), key).toInt(&ok);
    return ok && v >= 0 ? v : defaultValue;
}

namespace {

QString settingsFileOf(const QString &app)
{
    // A throwaway QSettings is built only to learn the file name it would use.
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Ravelo"), app).fileName();
}

// Takes group and world write off a folder of ours.
void keepFolderPrivate(const QByteArray &dir)
{
    struct stat st {};
    // Only a folder owned by the effective user is changed; its other mode bits are kept.
    if (::stat(dir.constData(), &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)))
        ::chmod(dir.constData(), st.st_mode & 07777 & ~mode_t(S_IWGRP | S_IWOTH));
}

// The store holds the scrambled database password and the menu connection:
// its files are the owner's alone, whatever rights an older file was given.
void keepFilePrivate(const QByteArray &file)
{
    struct stat st {};
    // The mask 07700 keeps the owner's bits and the special bits and clears everything for group
    // and others.
    if (::stat(file.constData(), &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077))
        ::chmod(file.constData(), st.st_mode & 07700);
}

// Makes the folder (owner only) and an empty file with owner-only rights
// before the store writes it: the store replaces the file by a complete new
// one, which keeps the rights of the file it replaces.
void prepareSettingsFile(const QString &path)
{
    const QFileInfo fi(path);
    const QString dir = fi.absolutePath();
    // The parents are made first, then the last folder with 0700 so that it starts out owner-only.
    if (!QFileInfo::exists(dir)) {
        QDir().mkpath(QFileInfo(dir).absolutePath());
        ::mkdir(QFile::encodeName(dir).constData(), 0700);
    }
    keepFolderPrivate(QFile::encodeName(dir));
    const QByteArray native = QFile::encodeName(path);
    // O_EXCL creates the file only when it is absent; an existing file is left alone here and
    // narrowed by keepFilePrivate.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    keepFilePrivate(native);
}

} // namespace

QString GetSetting(const QString &app, const QString &section, const QString &key, const QString &defaultValue)
{
    const QString path = settingsFileOf(app);
    // Rights are narrowed before reading too, so an older file with wider rights is corrected on
    // first use.
    keepFilePrivate(QFile::encodeName(path));
    QSettings s(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Ravelo"), app);
    return s.value(section + QLatin1Char('/') + key, defaultValue).toString();
}

void SaveSetting(const QString &app, const QString &section, const QString &key, const QString &value)
{
    const QString path = settingsFileOf(app);
    prepareSettingsFile(path);
    QSettings s(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Ravelo"), app);
    s.setValue(section + QLatin1Char('/') + key, value);
    // sync writes now, so status() reflects this write's outcome before the function returns.
    s.sync();
    if (s.status() != QSettings::NoError) {
        // The reason given depends on whether the folder is writable: a full disk or unwritable
        // file versus an unwritable folder.
        const QString why = QFileInfo(QFileInfo(path).absolutePath()).isWritable() ? QStringLiteral("磁碟已滿或檔案無法寫入")
                                                                                 : QStringLiteral("資料夾無法寫入");
        throw RvError(kErrFile, QStringLiteral("無法寫入設定檔 %1 (%2)").arg(path, why));
    }
}

} // namespace ravelo
