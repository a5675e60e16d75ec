// The service's log lines for refusals that anyone who reaches the port can
// cause (no token, a bad request, a body too large, a slow client, too many
// connections): one line per cause and client address a minute, the rest
// counted in a line when the minute is over, and at most a fixed number of
// such lines a minute in all. One client sending refusals as fast as it can
// once wrote 24-29 MB a minute; now it writes two lines.
#pragma once

#include <QMap>
#include <QString>

#include <functional>
#include <mutex>

namespace ravelo::posd {

class RefusalLog
{
public:
    using Writer = std::function<void(const QString &)>;
    // write: where the lines go (default: the activity log).
    explicit RefusalLog(Writer write = Writer(), qint64 intervalMs = 60000, int linesPerInterval = 60);

    // A refusal of cause (e.g. "POST /v1/sale -> 401") to client (its
    // address); line is what the log says of it when it is written out.
    void refused(const QString &cause, const QString &client, const QString &line, qint64 nowMs);
    // Writes the counts of the intervals that are over; all: of every one
    // (at a stop).
    void flush(qint64 nowMs, bool all = false);

private:
    struct Kind
    {
        QString cause;
        QString client;
        qint64 since = 0;
        qint64 more = 0; // not written since
    };
    void flushLocked(qint64 nowMs, bool all);
    void summary(const Kind &k);

    Writer m_write;
    const qint64 m_intervalMs;
    const int m_linesPerInterval;
    std::mutex m_mutex;
    QMap<QString, Kind> m_kinds; // ordered: the summaries of a flush in a fixed order
    // The budget of first lines: the interval it counts in, lines written,
    // refusals beyond it.
    qint64 m_budgetSince = -1;
    int m_lines = 0;
    qint64 m_overflow = 0;
};

} // namespace ravelo::posd
