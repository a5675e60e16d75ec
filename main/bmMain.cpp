#include "main/bmMain.h"

#include "app/errors.h"
#include "app/fields.h"
#include "app/globals.h"
#include "app/logs.h"
#include "app/msgbox.h"
#include "app/settings.h"
#include "main/rights.h"
#include "db/basADODB.h"
#include "db/catalogue.h"
#include "ui/stockin/fmRavelo.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>

#include <unistd.h>

namespace ravelo {

QString InstanceLockPath()
{
    // The user's runtime folder when the session has one; otherwise the
    // shared temporary folder, where the user id in the name keeps users
    // apart. (Asking QStandardPaths for a missing runtime folder would print
    // a warning, and a second instance must end without a word.)
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString dir = !runtime.isEmpty() && QFileInfo(runtime).isDir() ? runtime : QDir::tempPath();
    const QByteArray exe = QCoreApplication::applicationFilePath().toUtf8();
    const QString key = QString::fromLatin1(QCryptographicHash::hash(exe, QCryptographicHash::Sha1).toHex().left(16));
    return QDir(dir).filePath(QStringLiteral("Ravelo-%1-%2.lock").arg(getuid()).arg(key));
}

namespace {

// Held for the life of the process; the operating system drops it with the
// process, and a lock left by a crashed instance is recognised by its
// process id.
QLockFile *g_instanceLock = nullptr;

bool anotherInstanceRuns()
{
    g_instanceLock = new QLockFile(InstanceLockPath());
    // A long-running instance's lock must never count as stale by age.
    g_instanceLock->setStaleLockTime(0);
    if (g_instanceLock->tryLock(0))
        return false;
    // A lock that cannot be written at all says nothing about other
    // instances; only a lock held by a live process refuses the start.
    return g_instanceLock->error() == QLockFile::LockFailedError;
}

} // namespace

void Main()
{
    try {
        if (anotherInstanceRuns())
            EndProcess(0);

        auto *form = new fmRavelo;
        gMainForm = form;

        QDir::setCurrent(ProgramDir());
        InitGlobal(QStringLiteral("KQPARAM.INI"));
        InitMsgDB();
        InitGCNT();
        gTKCn = gCn;

        if (!SetRight(ExeName(), gMsg, gMainForm)) {
            gMsg = gMsg + QStringLiteral("\r\n") + LocalMsg(QStringLiteral("ProgStopRun"));
            MsgBox(gMsg, MsgButtons::OK, MsgStyle::Critical, kAppTitle);
            EndProcess(1);
        }

        // The screen shows the settings, the user and the connection, so it
        // loads only now that all of them are in place.
        form->Load();
        CenterForm(form);
        form->show();
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("sub_Main"));
    }
}

} // namespace ravelo
