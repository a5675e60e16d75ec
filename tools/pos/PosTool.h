// ravelo-pos: the point-of-sale ticket operations from the shell, so that a
// point-of-sale program in any language, or a script, can call them. One
// sub-command per operation; results on standard output, one "Field=value"
// per line; the exit status follows the operation's own result.
#pragma once

#include "app/globals.h"
#include "tools/admin/Admin.h"
#include "tools/admin/AdminArgs.h"
#include "tickets/posapi.h"

#include <QList>
#include <QPair>
#include <QStringList>

namespace ravelo::pos {

// Exit statuses besides the operations' own 0, 1 and 2.
constexpr int kExitUsage = 64;       // bad command line
constexpr int kExitNoDatabase = 69;  // the database cannot be opened, or was lost before anything was stored
// 75 (kPosOutcomeUnknown of tickets/posapi.h): lost after the commit was sent.

// Runs one command line (arguments after the program name) on the
// installation's settings (InitGlobal done by the caller). Never throws.
int runPos(const QStringList &args, admin::AdminIo &io);
// The index of the first argument (after the program name) whose bytes are
// not valid UTF-8, or 0 when all are. Checked on the raw bytes: by the time
// Qt hands the arguments over, invalid bytes have become U+FFFD, and a bill
// number stored so would not be the one the till sent.
int firstInvalidArgument(int argc, const char *const *argv);

// ---- the operations without a command line (the ticket service) ------------

// The sub-commands ("sale", "send", ...) with their options.
QList<admin::CommandDef> operationDefs();
// The connection the installation stored for the program (with its
// password), found the way the program finds it; empty when none is stored.
QString installationConnection();
// False for a staff card that is empty or only the card reader's "=".
bool cardGiven(const QString &card);
// True when the operation needs a staff card with these options.
bool needsCard(const QString &name, const admin::ParsedArgs &args);
// The checks of the command line beyond its options (the business date, the
// kind of a bill-number update). Throws admin::UsageError.
void checkOperationArgs(const QString &name, const admin::ParsedArgs &args);
// The typed request of a command's options (the ticket as the positional
// value) and the staff card. Throws admin::UsageError for an unknown one.
PosRequest requestOf(const QString &name, const admin::ParsedArgs &args, const QString &card);

} // namespace ravelo::pos
