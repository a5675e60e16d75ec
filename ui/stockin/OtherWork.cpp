/*
 * Runs one piece of database work on a worker thread with a connection of its own, while the
 * caller's thread waits in a local event loop that keeps the windows painting. An application-wide
 * filter swallows keys and clicks for the whole run and turns Esc into a cancel on the running
 * statement. A 100 ms timer writes the elapsed seconds to the status panel, and once the worker is
 * joined the panel is reset and the outcome or the work's exception comes back on the caller's
 * thread. The file also creates the buttons and fields of the 其它作業 pages and reads the day a date
 * field stands for.
 */
#include "ui/stockin/OtherWork.h"

#include "app/ElaPanel.h"
#include "app/errors.h"
#include "app/fields.h"
#include "app/fonts.h"
#include "db/Connection.h"
#include "db/literals.h"
#include "ui/dialogs/frmFgDate.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <exception>

namespace ravelo {

namespace {

// Half a second: below it a progress note would only flicker.
constexpr int kProgressAfterMs = 500;

// A function-local static, created on first use. RunInBackground copies it when a run starts, so
// replacing the hook during a run does not change what that run's worker calls.
std::function<void(StatementCancel &)> &startHook()
{
    static std::function<void(StatementCancel &)> hook;
    return hook;
}

// While the worker runs: Esc cancels, every other key and click is dropped.
class InputGate : public QObject
{
public:
    // Installed on the application rather than on one window, so input aimed at any window is
    // caught. Removed again when the gate leaves its scope.
    explicit InputGate(StatementCancel &cancel) : m_cancel(cancel) { qApp->installEventFilter(this); }
    ~InputGate() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        switch (e->type()) {
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent *>(e)->key() == Qt::Key_Escape)
                m_cancel.cancel();
            // Every key press is consumed, Esc included; Esc additionally cancels the statement.
            return true;
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
            return true;
        default:
            // Paint, timer, resize and other non-input events pass through untouched, so the
            // window keeps redrawing during the run.
            return false;
        }
    }

private:
    StatementCancel &m_cancel;
};

} // namespace

QPushButton *OtherWorkButton(QWidget *page, const char *name, const QString &caption, const QRect &place)
{
    auto *b = new QPushButton(caption, page);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(place);
    // ClickFocus keeps the button out of the Tab ring, and with validation off a click does not
    // check the field being left.
    b->setFocusPolicy(Qt::ClickFocus);
    setCausesValidation(b, false);
    return b;
}

QLineEdit *OtherWorkField(QWidget *page, const char *name, const QRect &place)
{
    auto *e = new QLineEdit(page);
    e->setObjectName(QString::fromLatin1(name));
    e->setGeometry(place);
    e->setAlignment(Qt::AlignCenter);
    e->setFont(designFont(QStringLiteral("新細明體"), 12));
    QPalette blue = e->palette();
    blue.setColor(QPalette::Text, QColor(0, 0, 128));
    e->setPalette(blue);
    // Both the colour and the font are set before the field conventions are installed on it.
    installFieldConventions(e);
    return e;
}

QDate FieldDay(const QLineEdit *field, bool lastOfMonth)
{
    // A display format may drop the day (YYYY/MM): the date behind a text the
    // program showed is the one it stands for.
    const QString date = CheckedDateText(field);
    if (!date.isEmpty()) {
        const QDateTime d = ReadDate(DateValue(field, date));
        if (d.isValid())
            return d.date();
    }
    // Reached when the text is no full date the program showed. This branch treats it as a year
    // and month.
    const QDate month = ReadYearMonth(field->text());
    if (!month.isValid())
        return QDate();
    // When month is the first of its month, the last day is found by going one month on and one
    // day back. For example, 2024-02-01 gives 2024-03-01, then 2024-02-29.
    return lastOfMonth ? month.addMonths(1).addDays(-1) : month;
}

void setBackgroundStartHook(std::function<void(StatementCancel &)> hook)
{
    startHook() = std::move(hook);
}

BackgroundOutcome RunInBackground(ElaPanel *status, const QString &what, const QString &cnStr,
                                  const std::function<void(Connection &)> &work)
{
    StatementCancel cancel;
    std::exception_ptr error;
    const std::function<void(StatementCancel &)> hook = startHook();
    // cancel, error and hook are captured by reference. They outlive the thread because this
    // function waits for it before returning.
    QThread *worker = QThread::create([&] {
        try {
            Connection cn;
            cn.CommandTimeout = 0;
            cn.Open(cnStr);
            cancel.attach(cn);
            if (hook)
                hook(cancel);
            // A cancel before the statement began stops nothing in the driver.
            if (!cancel.cancelled())
                work(cn);
            // Detached while cn still exists, just before the try block ends.
            cancel.detach();
        } catch (...) {
            cancel.detach();
            // An exception cannot cross threads. It is stored here and rethrown on the caller's
            // thread after the join.
            error = std::current_exception();
        }
    });
    QEventLoop loop;
    // finished is emitted on the worker thread and queued to the loop on this thread, which then
    // quits.
    QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    QTimer progress;
    progress.setInterval(100);
    QObject::connect(&progress, &QTimer::timeout, &loop, [&] {
        if (clock.elapsed() < kProgressAfterMs || !status)
            return;
        // At 2.5 s the caption reads "<what> 2.5 秒 (Esc 取消)" and the fill is 2500/100 % 100 = 25.
        // The fill wraps to 0 every ten seconds.
        status->setCaption(QStringLiteral("%1 %2 秒 (Esc 取消)").arg(what).arg(clock.elapsed() / 1000.0, 0, 'f', 1));
        status->setFillLevel(int(clock.elapsed() / 100 % 100));
    });
    {
        const InputGate gate(cancel);
        progress.start();
        worker->start();
        // Skips the loop when the worker has already ended, so no wait is spent on a finished
        // signal that is already past.
        if (!worker->isFinished())
            loop.exec();
        // Joins the thread even after the loop quits, so the thread has fully stopped before it is
        // deleted.
        worker->wait();
    }
    delete worker;
    progress.stop();
    if (status) {
        status->setFillLevel(0);
        status->setCaption(QString());
    }
    // A cancel takes precedence: the error of a cancelled statement is dropped, not rethrown.
    if (cancel.cancelled()) {
        if (status)
            status->setCaption(QStringLiteral("已取消"));
        return BackgroundOutcome::Cancelled;
    }
    if (error)
        std::rethrow_exception(error);
    return BackgroundOutcome::Done;
}

} // namespace ravelo
