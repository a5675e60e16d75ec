/*
 * Runs races between separate processes behind a start barrier, plus an in-process writer that
 * keeps a transaction open. race() starts one child per argument list and waits until each prints
 * "ready". It then writes every child the same epoch-millisecond instant, kLeadMs ahead, and
 * collects each child's exit code, output lines and error text in order. awaitStart() is the
 * child's side of that exchange. HeldWrite runs a statement on its own connection in a thread and
 * holds the transaction open for holdMs; its constructor blocks until the statement has run or
 * failed.
 */
#include "tests/common/TestRace.h"

#include "db/Connection.h"
#include "tests/common/TestDb.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QTextStream>
#include <QThread>

#include <memory>
#include <vector>

namespace ravelo::test {

namespace {
// Far enough ahead for every racer to have read its go line, however the
// machine schedules them.
constexpr qint64 kLeadMs = 300;
} // namespace

QList<RacerOutcome> race(const QString &program, const QList<QStringList> &argLists, QString *failure,
                         int timeoutMs)
{
    QList<RacerOutcome> outcomes;
    std::vector<std::unique_ptr<QProcess>> procs;
    // Keeps only the first failure, kills every racer that is still running and returns the
    // outcomes gathered so far.
    auto fail = [&](const QString &why) {
        if (failure && failure->isEmpty())
            *failure = why;
        for (auto &p : procs) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
        return outcomes;
    };
    if (failure)
        failure->clear();
    // All racers are started before any is waited on, so their slow start-up and connection time
    // overlap.
    for (const QStringList &args : argLists) {
        procs.push_back(std::make_unique<QProcess>());
        procs.back()->start(program, args);
    }
    for (std::size_t i = 0; i < procs.size(); ++i) {
        QProcess &p = *procs[i];
        if (!p.waitForStarted(30000))
            return fail(QStringLiteral("racer %1 did not start: %2").arg(i).arg(p.errorString()));
        QElapsedTimer t;
        t.start();
        // Polls in steps of 1 s for a whole line, giving up after 60 s or when the racer has
        // already exited.
        while (!p.canReadLine()) {
            if (p.state() == QProcess::NotRunning || t.elapsed() > 60000)
                return fail(QStringLiteral("racer %1 never became ready: %2")
                                .arg(i)
                                .arg(QString::fromUtf8(p.readAllStandardError())));
            p.waitForReadyRead(1000);
        }
        const QByteArray line = p.readLine().trimmed();
        if (line != "ready")
            return fail(QStringLiteral("racer %1 said \"%2\" instead of ready: %3")
                            .arg(i)
                            .arg(QString::fromUtf8(line), QString::fromUtf8(p.readAllStandardError())));
    }
    // With a clock reading of 1000 the line sent is "1300\n", the same bytes for every racer.
    const QByteArray go = QByteArray::number(QDateTime::currentMSecsSinceEpoch() + kLeadMs) + '\n';
    for (auto &p : procs)
        p->write(go);
    // Flushed before any finish wait, so no racer blocks while reading its go line.
    for (auto &p : procs)
        p->waitForBytesWritten(10000);
    for (std::size_t i = 0; i < procs.size(); ++i) {
        QProcess &p = *procs[i];
        // Racers are waited on in turn, each for up to timeoutMs, so the total wait can be longer
        // than timeoutMs.
        if (!p.waitForFinished(timeoutMs))
            return fail(QStringLiteral("racer %1 did not finish in time").arg(i));
        RacerOutcome o;
        // A crashed racer counts as -1, which the check below treats as a failure.
        o.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        o.errors = QString::fromUtf8(p.readAllStandardError());
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        // The "ready" line was already consumed by readLine(), so only later output ends up in
        // lines.
        for (const QString &l : out.split(QLatin1Char('\n'))) {
            if (!l.trimmed().isEmpty())
                o.lines << l.trimmed();
        }
        if (o.exitCode != 0)
            return fail(QStringLiteral("racer %1 ended with %2: %3").arg(i).arg(o.exitCode).arg(o.errors));
        outcomes << o;
    }
    return outcomes;
}

void awaitStart()
{
    QTextStream out(stdout);
    // Qt::endl flushes, so the parent's canReadLine() sees the line straight away.
    out << "ready" << Qt::endl;
    QTextStream in(stdin);
    // A line that cannot be parsed gives 0, so the wait is negative and the racer starts at once.
    const qint64 at = in.readLine().trimmed().toLongLong();
    const qint64 wait = at - QDateTime::currentMSecsSinceEpoch();
    if (wait > 0)
        QThread::msleep(static_cast<unsigned long>(wait));
}

HeldWrite::HeldWrite(const QString &cnStr, const QString &sql, int holdMs)
{
    // The thread works on copies of cnStr and sql; its connection lives and dies inside the
    // thread.
    m_thread.reset(QThread::create([this, cnStr, sql, holdMs] {
        try {
            Connection cn;
            cn.Open(cnStr);
            cn.BeginTransImmediate();
            cn.Execute(sql);
            // Released after the statement but before the sleep, so the constructor returns while
            // the transaction is still open.
            m_written.release();
            QThread::msleep(static_cast<unsigned long>(holdMs));
            cn.CommitTrans();
        } catch (const RvError &e) {
            m_error = describe(e);
            // Also released on failure so the constructor cannot block forever; finish() waits for
            // the thread before m_error is read.
            m_written.release();
        }
    }));
    m_thread->start();
    m_written.acquire();
}

HeldWrite::~HeldWrite()
{
    // The thread writes m_error and m_written, so it must end before those members are destroyed.
    m_thread->wait();
}

bool HeldWrite::finish()
{
    m_thread->wait();
    return m_error.isEmpty();
}

} // namespace ravelo::test
