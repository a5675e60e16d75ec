/*
 * Writes refusal lines under one mutex, keeping an entry per cause and client. The first refusal
 * of a kind in an interval is written and later ones are only counted. First lines share a budget
 * per interval, and refusals past it are counted in m_overflow. flushLocked writes the counts of
 * expired kinds and the overflow line.
 */
#include "tools/posd/RefusalLog.h"

#include "app/logs.h"

namespace ravelo::posd {

// A null writer falls back to the activity log.
RefusalLog::RefusalLog(Writer write, qint64 intervalMs, int linesPerInterval)
    : m_write(write ? std::move(write) : Writer([](const QString &line) { WriteLog(line); })),
      m_intervalMs(intervalMs),
      m_linesPerInterval(linesPerInterval)
{
}

void RefusalLog::refused(const QString &cause, const QString &client, const QString &line, qint64 nowMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A negative m_budgetSince marks the first call. The old budget's overflow is written before
    // its counts reset.
    if (m_budgetSince < 0 || nowMs - m_budgetSince >= m_intervalMs) {
        flushLocked(nowMs, false);
        m_budgetSince = nowMs;
        m_lines = 0;
    }
    const QString key = cause + QLatin1Char('\n') + client;
    const auto it = m_kinds.find(key);
    if (it != m_kinds.end()) {
        // With 60000 ms, a kind first written at 1000 is counted at 30000; at 61000 its summary is
        // written and a fresh first line starts.
        if (nowMs - it->since < m_intervalMs) {
            ++it->more;
            return;
        }
        summary(*it);
        m_kinds.erase(it);
    }
    // Only a kind whose first line was written is kept and later counted,
    // so the table holds no more kinds than the budget lets in.
    if (m_lines >= m_linesPerInterval) {
        ++m_overflow;
        return;
    }
    ++m_lines;
    m_write(line);
    m_kinds.insert(key, Kind{cause, client, nowMs, 0});
}

void RefusalLog::flush(qint64 nowMs, bool all)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    flushLocked(nowMs, all);
}

void RefusalLog::flushLocked(qint64 nowMs, bool all)
{
    for (auto it = m_kinds.begin(); it != m_kinds.end();) {
        if (all || nowMs - it->since >= m_intervalMs) {
            summary(*it);
            it = m_kinds.erase(it);
        } else {
            ++it;
        }
    }
    if (m_overflow > 0 && (all || nowMs - m_budgetSince >= m_intervalMs)) {
        m_write(QStringLiteral("posd: %1 more refusals within %2 s not logged one by one (at most %3 lines)")
                    .arg(m_overflow)
                    .arg(m_intervalMs / 1000)
                    .arg(m_linesPerInterval));
        m_overflow = 0;
    }
}

void RefusalLog::summary(const Kind &k)
{
    // A kind refused only once writes no summary.
    if (k.more == 0)
        return;
    // One arg() for all: a cause holds text from the client.
    m_write(QStringLiteral("posd %1 from %2: %3 more within %4 s")
                .arg(k.cause, k.client, QString::number(k.more), QString::number(m_intervalMs / 1000)));
}

} // namespace ravelo::posd
