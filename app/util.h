// Small timing and file routines used at start-up and by the dialogs.
#pragma once

#include <QString>

namespace ravelo {

// Blocks the calling thread for seconds * 1000 whole milliseconds.
void PauseSeconds(double seconds);
// True when path names an existing file (not a folder).
bool ChkFileExist(const QString &path);

} // namespace ravelo
