#include "app/util.h"

#include <QFileInfo>
#include <QThread>

#include <algorithm>

#include <time.h>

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

LocalMoment LocalNow()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    // A leap second (60) is shown as the second before it, as Qt does.
    return {QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
            QTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59), int(now.tv_nsec / 1000000))};
}

} // namespace ravelo
