// The rows of POS_Request outlive their use by a day at most: a key
// answers again for a day after its first use, and after that its row only
// grows the table and the scans of the key's rows.
#pragma once

#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace ravelo {
class Connection;
}

namespace ravelo::posd {

// A key answers again for a day after its first use, across midnight: a
// till that lost the answer of its last sale of the day sends it again after
// midnight. The age is that of the service's own clock.
constexpr qint64 kKeyLifetimeMs = 24 * 3600 * 1000;

// Deletes the rows of POS_Request on cn (the ticket database) first used
// before nowMs - kKeyLifetimeMs, claims without an answer included; the
// number deleted. Throws the statement's RvError.
long PurgeRequests(Connection &cn, qint64 nowMs);

// Purges on a thread and a connection of its own: at once, then every
// intervalMs, until the object ends. Failures go to the activity log; the
// next round tries again.
class RequestPurger
{
public:
    explicit RequestPurger(QString cnStr, qint64 intervalMs = 3600 * 1000);
    ~RequestPurger();
    RequestPurger(const RequestPurger &) = delete;
    RequestPurger &operator=(const RequestPurger &) = delete;

private:
    void purgeOnce();

    const QString m_cnStr;
    const qint64 m_intervalMs;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace ravelo::posd
