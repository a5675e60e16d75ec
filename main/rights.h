// The user's rights, taken over from the menu program that launched us.
#pragma once

#include <QString>

class QWidget;

namespace ravelo {

// Takes the hand-off (user, group, menu connection) out of the per-user
// store, checks the user and the group's rights for progId in the menu
// database, and hides the buttons of mainForm whose right is not granted.
// False with the reason in msg when the user may not run the program.
bool SetRight(const QString &progId, QString &msg, QWidget *mainForm = nullptr);

} // namespace ravelo
