// A start barrier for races between real processes: each racer connects on
// its own, says "ready", and waits; when all are ready the test names one
// instant a little ahead, and every racer starts its work at that instant.
// What each printed on standard output comes back, one line per entry.
//
// Test side:
//   QString failure;
//   const auto outcomes = ravelo::test::race(RACER_PATH, {argsOfA, argsOfB}, &failure);
//   QVERIFY2(failure.isEmpty(), qPrintable(failure));
// Racer side (after connecting):
//   ravelo::test::awaitStart();
#pragma once

#include <QList>
#include <QSemaphore>
#include <QString>
#include <QStringList>
#include <QThread>

#include <memory>

namespace ravelo::test {

struct RacerOutcome
{
    int exitCode = -1;
    QStringList lines; // standard output, one line each, without "ready"
    QString errors;    // standard error
};

// Starts one racer per argument list and runs them behind the barrier.
// failure is set (and the outcomes are incomplete) when a racer did not start,
// did not become ready, did not finish within timeoutMs or did not exit 0.
QList<RacerOutcome> race(const QString &program, const QList<QStringList> &argLists, QString *failure,
                         int timeoutMs = 180000);

// The racer's half: prints "ready", reads the go line with the instant, and
// sleeps until then.
void awaitStart();

// Another workstation in a thread of this process, with its own connection:
// it writes sql in an immediate transaction and keeps it open for holdMs
// before committing. The constructor returns once the statement ran, so the
// caller's next write meets the open transaction.
//   test::HeldWrite other(fx.cnStr(), "UPDATE ...", 300);
//   ... the caller's own write ...
//   QVERIFY2(other.finish(), qPrintable(other.error()));
class HeldWrite
{
public:
    HeldWrite(const QString &cnStr, const QString &sql, int holdMs);
    ~HeldWrite();
    HeldWrite(const HeldWrite &) = delete;
    HeldWrite &operator=(const HeldWrite &) = delete;
    // Waits for the commit; false when the write or the commit failed.
    bool finish();
    QString error() const { return m_error; }

private:
    QSemaphore m_written;
    QString m_error;
    std::unique_ptr<QThread> m_thread;
};

} // namespace ravelo::test
