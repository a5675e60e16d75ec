// ravelo-pos: the point-of-sale ticket operations from the shell, so that a
// point-of-sale program in any language, or a script, can call them. One
// sub-command per operation; results on standard output, one "Field=value"
// per line; the exit status follows the operation's own result.
#pragma once

#include "tools/admin/Admin.h"

#include <QStringList>

namespace ravelo::pos {

// Exit statuses besides the operations' own 0, 1 and 2.
constexpr int kExitUsage = 64;       // bad command line
constexpr int kExitNoDatabase = 69;  // the database cannot be opened

// Runs one command line (arguments after the program name) on the
// installation's settings (InitGlobal done by the caller). Never throws.
int runPos(const QStringList &args, admin::AdminIo &io);

} // namespace ravelo::pos
