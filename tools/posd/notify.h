// Readiness for systemd: the unit is Type=notify, so that "systemctl start"
// and the units ordered after this one wait until the tills can connect.
#pragma once

#include <QString>

namespace ravelo::posd {

// Says READY=1, with the banner as the unit's status line, on the socket
// systemd names in NOTIFY_SOCKET. Call it once the port is listening. Started
// any other way (by hand, by a test) there is no socket and nothing is sent.
void notifyReady(const QString &status);

} // namespace ravelo::posd
