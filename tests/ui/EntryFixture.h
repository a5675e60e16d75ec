// Typing on the stock-in screen as a user does, and the log files kept while
// a database fixture points them into its own folder.
#pragma once

#include "app/globals.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

namespace ravelo::test {

inline QWidget *focused()
{
    return QApplication::focusWidget();
}

// Keys typed where the focus is, one at a time, so that a field that moves
// the focus on sends the next key to the next field.
inline void typeKeys(const QString &keys)
{
    for (const QChar c : keys) {
        QWidget *focus = focused();
        QVERIFY(focus);
        QTest::keyClick(focus, c.toLatin1());
    }
}

inline void pressKey(Qt::Key key)
{
    QWidget *focus = focused();
    QVERIFY(focus);
    QTest::keyClick(focus, key);
}

class LogFilesKept
{
public:
    LogFilesKept() = default;
    LogFilesKept(const LogFilesKept &) = delete;
    LogFilesKept &operator=(const LogFilesKept &) = delete;
    ~LogFilesKept()
    {
        gLogFile = m_log;
        gErrFile = m_err;
    }

private:
    QString m_log = gLogFile;
    QString m_err = gErrFile;
};

} // namespace ravelo::test
