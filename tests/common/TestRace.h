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
#include <QString>
#include <QStringList>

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

} // namespace ravelo::test
