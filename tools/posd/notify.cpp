#include "tools/posd/notify.h"

#include <systemd/sd-daemon.h>

namespace ravelo::posd {

void notifyReady(const QString &status)
{
    // The status is a single line of the protocol: a line break in it would
    // start another assignment.
    QString line = status;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // A failure to notify is systemd's to report: the unit's start then times
    // out. The service itself runs on either way.
    sd_notifyf(0, "READY=1\nSTATUS=%s", line.toUtf8().constData());
}

} // namespace ravelo::posd
