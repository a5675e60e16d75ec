// The controls of a window as a test reaches them: by the object name the
// window gives them, as the keyboard tables and the layout checks name them.
// The screen keeps its widget pointers to itself.
#pragma once

#include "app/ElaPanel.h"
#include "ui/grid/FlexGrid.h"
#include "ui/stockin/fmRavelo_overview.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QWidget>

namespace ravelo::test {
inline namespace controls {

// The one control of that name and type in the window of form; a dialog the
// window opened is another window and does not count. No such control, or
// two of them, is a fault of the screen or of the test, and ends the test
// program with the name: the test cannot go on without the control.
template<class T>
T *child(const QWidget &form, const QString &name)
{
    T *found = nullptr;
    int count = 0;
    for (T *w : form.findChildren<T *>(name)) {
        if (w->window() != form.window())
            continue;
        found = w;
        ++count;
    }
    if (count != 1)
        qFatal("%d controls %s of type %s on %s", count, qPrintable(name), T::staticMetaObject.className(),
               qPrintable(form.objectName()));
    return found;
}

inline QLineEdit *lineEdit(const QWidget &form, const QString &name)
{
    return child<QLineEdit>(form, name);
}

inline QPushButton *pushButton(const QWidget &form, const QString &name)
{
    return child<QPushButton>(form, name);
}

inline QLabel *textLabel(const QWidget &form, const QString &name)
{
    return child<QLabel>(form, name);
}

inline FlexGrid *flexGrid(const QWidget &form, const QString &name)
{
    return child<FlexGrid>(form, name);
}

// The status line (elaMsg), the page tabs (tabPage) and the overview page.
inline ElaPanel *statusPanel(const QWidget &form)
{
    return child<ElaPanel>(form, QStringLiteral("elaMsg"));
}

inline QTabWidget *pageTabs(const QWidget &form)
{
    return child<QTabWidget>(form, QStringLiteral("tabPage"));
}

inline fmRaveloOverview *overviewPage(const QWidget &form)
{
    return child<fmRaveloOverview>(form, QStringLiteral("fmRaveloOverview"));
}

} // namespace controls
} // namespace ravelo::test
