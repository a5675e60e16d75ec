// Typing on the stock-in screen as a user does, and the log files kept while
// a database fixture points them into its own folder.
#pragma once

#include "app/ElaPanel.h"
#include "app/globals.h"

#include <QApplication>
#include <QFontMetrics>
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

// Why the status line does not show its whole caption, or empty when it
// does: the caption wrapped at word boundaries in the panel's font must fit
// the area the panel draws it in, inside the window, with nothing over it
// but the panel itself (or its grown part).
inline QString statusLineCut(const ElaPanel &ela)
{
    const QRect area = ela.captionArea();
    QWidget *window = ela.window();
    if (!window->rect().contains(area))
        return QStringLiteral("the caption area lies outside the window");
    QString text = ela.caption();
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const QFontMetrics fm(ela.font());
    const QRect needed = fm.boundingRect(QRect(0, 0, area.width(), 100000), Qt::TextWordWrap, text);
    // One line stands in a status line whatever its font's leading.
    if (needed.width() > area.width() || needed.height() > qMax(area.height(), fm.height()))
        return QStringLiteral("needs %1x%2, has %3x%4").arg(needed.width()).arg(needed.height())
            .arg(area.width()).arg(area.height());
    QWidget *top = window->childAt(area.center());
    if (!top || !top->objectName().startsWith(ela.objectName()))
        return QStringLiteral("covered by %1").arg(top ? top->objectName() : QStringLiteral("nothing"));
    return QString();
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
