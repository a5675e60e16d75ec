// The activity log (.LOG) and the error log (.ERR) of the executable.
#pragma once

#include <QString>

namespace ravelo {

// Appends "YYYY-MM-DD HH:MM:SS => text" to the activity log, or to path.
void WriteLog(const QString &text, const QString &path = QString());

// Report the error being handled (see captureCurrentError): beep, error-log
// entry, warning box. Call from a catch block or after setting Err.
void ShowErrLog(const QString &tag);
int ShowErrLogRet(const QString &tag);
// Error-log entry only, for routines whose callers explain the failure.
void WriteErrLog(const QString &tag);

// Lines 2 to 6 of an error-log entry for the given error.
QString ErrLogMessage(const QString &tag, int number, const QString &description);

} // namespace ravelo
