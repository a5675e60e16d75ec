/*
 * Deletes old POS_Request rows on a background thread: the constructor starts a thread that purges
 * once, then waits the interval, or until the destructor raises the stop flag, and repeats. Each
 * pass opens fresh connections in this thread's globals, purges through the ticket connection,
 * logs the count or error, and drops both connections.
 */
#include "tools/posd/Purge.h"

#include "app/errors.h"
#include "app/globals.h"
#include "app/logs.h"
#include "db/BoundSql.h"
#include "db/Connection.h"
#include "tickets/bmDawnfield.h"

#include <QDateTime>

#include <chrono>

namespace ravelo::posd {

long PurgeRequests(Connection &cn, qint64 nowMs)
{
    long deleted = 0;
    // The row count the database reports is written into deleted and returned.
    cn.ExecuteBound(BoundSql()
                        .sql(QStringLiteral("DELETE FROM POS_Request WHERE ClaimedAt < "))
                        .number(QString::number(nowMs - kKeyLifetimeMs)),
                    &deleted);
    return deleted;
}

RequestPurger::RequestPurger(QString cnStr, qint64 intervalMs) : m_cnStr(std::move(cnStr)), m_intervalMs(intervalMs)
{
    m_thread = std::thread([this] {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stop) {
            // The lock is released during a purge so the destructor can set m_stop without waiting
            // on the database.
            lock.unlock();
            purgeOnce();
            lock.lock();
            // The predicate makes a stop that was set before this wait return at once instead of
            // sleeping a full interval.
            m_wake.wait_for(lock, std::chrono::milliseconds(m_intervalMs), [this] { return m_stop; });
        }
    });
}

RequestPurger::~RequestPurger()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

// gCn and gTKCn are this thread's own: the ticket database may be another
// than the main one (xxPARAM TKCnt), as for the requests.
void RequestPurger::purgeOnce()
{
    try {
        gCn = std::make_shared<Connection>();
        gCn->ConnectionTimeout = 5;
        gCn->Open(m_cnStr);
        gTKCn = gCn;
        ConnectTK();
        if (!gTKCn || !gTKCn->isOpen())
            throw RvError(kErrConnect, QStringLiteral("cannot open the ticket database of parameter TKCnt"));
        const long n = PurgeRequests(*gTKCn, QDateTime::currentMSecsSinceEpoch());
        if (n > 0)
            WriteLog(QStringLiteral("ravelo-posd: %1 requests older than a day purged from POS_Request").arg(n));
    } catch (const std::exception &) {
        WriteLog(QStringLiteral("ravelo-posd: cannot purge POS_Request: ") + captureCurrentError().Description.simplified());
    }
    // Both are reset even after an error, so each pass opens new connections.
    gTKCn.reset();
    gCn.reset();
}

} // namespace ravelo::posd
