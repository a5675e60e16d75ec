#include "app/util.h"

#include <QFileInfo>
#include <QThread>

namespace ravelo {

void PauseSeconds(double seconds)
{
    const auto ms = static_cast<unsigned long>(seconds * 1000.0);
    if (ms > 0)
        QThread::msleep(ms);
}

bool ChkFileExist(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo fi(path);
    return fi.exists() && fi.isFile();
}

} // namespace ravelo
