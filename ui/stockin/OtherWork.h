// Reading figures on a connection of their own in a worker thread, for the
// pages of "其它作業": the window keeps painting while a large database
// answers, the status line counts the seconds after half a second, and Esc
// stops the running statement through the driver's own cancel. Meanwhile
// every other key and click is dropped, so that no second computation or
// drill-down starts on top of the first.
#pragma once

#include <functional>

#include <QDate>
#include <QRect>
#include <QString>

class QLineEdit;
class QPushButton;
class QWidget;

namespace ravelo {

class Connection;
class ElaPanel;
class StatementCancel;

enum class BackgroundOutcome { Done, Cancelled };

// Runs work(cn) on a new connection to cnStr in a worker thread; what is
// named in the status line while it runs ("總覽計算中…"). Done when it
// ended; Cancelled after Esc (the status line says "已取消"); the work's
// error is thrown again on the caller's thread.
BackgroundOutcome RunInBackground(ElaPanel *status, const QString &what, const QString &cnStr,
                                  const std::function<void(Connection &)> &work);

// The controls of these pages as the overview draws them: a button that
// takes no focus and does not validate, and a field in blue 12-point type
// with the screen's field conventions.
QPushButton *OtherWorkButton(QWidget *page, const char *name, const QString &caption, const QRect &place);
QLineEdit *OtherWorkField(QWidget *page, const char *name, const QRect &place);

// The day a date field of these pages stands for: a date the program showed
// (the full date behind its text), a typed date, or a typed year and month
// without a day (the display format YYYY/MM), which means the month's last
// day when lastOfMonth, else its first. Invalid when none.
QDate FieldDay(const QLineEdit *field, bool lastOfMonth);

// Tests: called on the worker thread once the connection is open, before
// the work starts, with the run's cancel; nullptr removes it.
void setBackgroundStartHook(std::function<void(StatementCancel &)> hook);

} // namespace ravelo
