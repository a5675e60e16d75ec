// What the benchmarks hold the program against: the same rows written and
// the same answer read by the fewest statements the C APIs allow, shared by
// the speed and the service benchmarks.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace ravelo::bench {

// The operation's line in the day's ticket log, as a plain append.
inline void rawLogLine(const QString &path, const QString &text)
{
    const QByteArray line = (QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                             + QStringLiteral(" => ") + text + QStringLiteral("\r\n"))
                                .toUtf8();
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0664);
    if (fd >= 0) {
        if (::write(fd, line.constData(), size_t(line.size())) < 0)
            std::fprintf(stderr, "log: cannot write\n");
        ::close(fd);
    }
}

// A redemption the best raw way: one update that redeems the ticket only
// while it is sold, unredeemed, valid in the store and not expired, giving
// back what the terminal shows; then its log line. Values: business date,
// user, store, bill, order, terminal, ticket, store code, business day.
inline QByteArray bestRecoverSql(bool pg)
{
    if (pg)
        return "UPDATE Tickets SET UseDate = $1, UUserID = $2, UStoreID = $3, UCheckNo = $4, UOrderPID = $5, UPOSID = $6, "
               "UpdDate = now() WHERE TKNo = $7 AND UseDate IS NULL AND SaleDate IS NOT NULL AND (GroupID = '' OR "
               "strpos(GroupID, $8) > 0) AND (ExpiryDate IS NULL OR ExpiryDate >= $9) RETURNING RNo, TKType, RecvNo, "
               "IssNo, TKPrice";
    return "UPDATE Tickets SET UseDate = ?1, UUserID = ?2, UStoreID = ?3, UCheckNo = ?4, UOrderPID = ?5, UPOSID = ?6, "
           "UpdDate = strftime('%Y/%m/%d %H:%M:%S','now','localtime') WHERE TKNo = ?7 AND UseDate IS NULL AND SaleDate "
           "IS NOT NULL AND (GroupID = '' OR instr(GroupID, ?8) > 0) AND (ExpiryDate IS NULL OR ExpiryDate >= ?9) "
           "RETURNING RNo, TKType, RecvNo, IssNo, TKPrice";
}

} // namespace ravelo::bench
