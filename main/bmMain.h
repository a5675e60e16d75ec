// The program's entry routine: everything the screens rely on, in order,
// then the stock-in screen.
#pragma once

#include <QString>

namespace ravelo {

// The lock a running instance holds; keyed by the executable's path, so two
// installations on one machine do not shut each other out.
QString InstanceLockPath();

// Single instance, settings, catalogue, connection, rights, then the main
// screen is shown. A refused start ends the process before any window shows.
void Main();

} // namespace ravelo
