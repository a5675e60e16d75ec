// An installation tree for tests of the administrator's tool: a temporary
// folder with bin/ (the program folder), DAT/ and LOG/, the log and settings
// paths pointing into it, and a scripted user interface. Undone on
// destruction, including the message catalogue the test may have opened.
#pragma once

#include "app/ScriptedUi.h"
#include "app/globals.h"
#include "app/settings.h"
#include "db/Command.h"
#include "db/Recordset.h"
#include "tools/admin/Admin.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>

namespace ravelo::test {

class InstallTree
{
public:
    InstallTree()
    {
        QDir root(m_tmp.path());
        m_ok = m_tmp.isValid() && root.mkpath(QStringLiteral("bin")) && root.mkpath(QStringLiteral("DAT"))
               && root.mkpath(QStringLiteral("LOG"));
        setProgramDir(bin());
        setExeName(QStringLiteral("ravelo-admin"));
        gIniFile = root.filePath(QStringLiteral("DAT/KQPARAM.INI"));
        gLogFile = root.filePath(QStringLiteral("LOG/ravelo-admin.LOG"));
        gErrFile = root.filePath(QStringLiteral("LOG/ravelo-admin.ERR"));
        ui.install();
    }
    ~InstallTree()
    {
        gMsgRs.reset();
        gMsgCmd.reset();
        gMsgCn.reset();
        ScriptedUi::uninstall();
        setProgramDir(QString());
        setExeName(QString());
    }
    InstallTree(const InstallTree &) = delete;
    InstallTree &operator=(const InstallTree &) = delete;

    bool ok() const { return m_ok; }
    QString path(const QString &relative = QString()) const { return m_tmp.filePath(relative); }
    QString bin() const { return m_tmp.filePath(QStringLiteral("bin")); }

    ScriptedUi ui;

private:
    QTemporaryDir m_tmp;
    bool m_ok = false;
};

// The per-user settings the tool writes; the test process keeps them in the
// build tree, so each test starts from none.
inline void clearAdminSettings()
{
    for (const char *app : { "SYS", "KQ_BOX" })
        QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Ravelo"), QLatin1String(app)).clear();
}

struct AdminResult
{
    int code = -1;
    QString out;
    QString err;
};

// Runs one ravelo-admin command line in this process; stdinLines answer the
// secrets, then standard input ends.
inline AdminResult runAdminLine(const QStringList &args, QStringList stdinLines = {})
{
    AdminResult r;
    QTextStream out(&r.out);
    QTextStream err(&r.err);
    admin::AdminIo io{ out, err, [&stdinLines](const QString &) -> std::optional<QString> {
                          if (stdinLines.isEmpty())
                              return std::nullopt;
                          return stdinLines.takeFirst();
                      } };
    r.code = admin::runAdmin(args, io);
    out.flush();
    err.flush();
    return r;
}

} // namespace ravelo::test
