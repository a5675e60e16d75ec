// A small tmpfs of the test's own, for environments a test cannot make with
// file modes (root ignores them): a full disk, a read-only file system.
// Mounting needs root; whyNot() says so for a test to skip on.
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>

#include <unistd.h>

namespace ravelo::test {

class TmpfsMount
{
public:
    // Empty when a tmpfs can be mounted here.
    static QString whyNot()
    {
        if (::geteuid() != 0)
            return QStringLiteral("needs root to mount a small tmpfs (a full disk, a read-only file system)");
        return QString();
    }

    TmpfsMount(const QString &dir, int sizeKb)
        : m_dir(dir)
    {
        QDir().mkpath(dir);
        m_mounted = run({QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                         QStringLiteral("size=%1k,mode=0755").arg(sizeKb), QStringLiteral("tmpfs"), dir});
    }
    ~TmpfsMount()
    {
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_dir});
    }
    TmpfsMount(const TmpfsMount &) = delete;
    TmpfsMount &operator=(const TmpfsMount &) = delete;

    bool ok() const { return m_mounted; }
    QString path(const QString &name) const { return QDir(m_dir).filePath(name); }

    // Takes every free block, so that the next write that needs one fails.
    bool fill()
    {
        QFile f(path(QStringLiteral(".filler")));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
            return false;
        const QByteArray block(4096, '\0');
        while (f.write(block) == block.size() && f.flush()) {
        }
        f.close();
        return true;
    }

    bool makeReadOnly()
    {
        return run({QStringLiteral("-o"), QStringLiteral("remount,ro"), m_dir});
    }

private:
    static bool run(const QStringList &args)
    {
        return QProcess::execute(QStringLiteral("mount"), args) == 0;
    }

    QString m_dir;
    bool m_mounted = false;
};

} // namespace ravelo::test
