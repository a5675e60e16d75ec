// Small timing and file routines used at start-up and by the dialogs.
#pragma once

#include <QDate>
#include <QString>
#include <QTime>

namespace ravelo {

// Blocks the calling thread for seconds * 1000 whole milliseconds.
void PauseSeconds(double seconds);
// True when path names an existing file (not a folder).
bool ChkFileExist(const QString &path);

// The local date and time of now, for what runs on every request or log
// line. Qt's current local time makes the C library read the time zone
// again (a file status under one process-wide lock) on every call, which the
// service's worker threads queue behind; this reads the zone as the C
// library last loaded it. Built as a date and a time: a local QDateTime
// would take the same lock to find its offset.
struct LocalMoment
{
    QDate date;
    QTime time;
};
LocalMoment LocalNow();

} // namespace ravelo
