/*
 * Builds the program's RvError, copies the exception being handled into the calling thread's Err,
 * and ends the process through a hook that tests can set.
 */
#include "app/errors.h"

#include <QCoreApplication>
#include <cstdlib>
#include <exception>

namespace ravelo {

RvError::RvError(int number, const QString &description, const QString &sql)
    : std::runtime_error(description.toStdString()), m_number(number), m_description(description), m_sql(sql)
{
}

void raiseErr(int number, const QString &description, const QString &sql)
{
    throw RvError(number, description, sql);
}

const ErrObject &captureCurrentError()
{
    std::exception_ptr p = std::current_exception();
    // Outside a catch block there is no current exception, and Err is returned unchanged.
    if (!p)
        return Err;
    try {
        // Rethrowing is how the handled exception's type is found; RvError is caught before
        // std::exception, from which it derives.
        std::rethrow_exception(p);
    } catch (const RvError &e) {
        Err.Number = e.number();
        Err.Description = e.description();
    } catch (const std::exception &e) {
        Err.Number = kErrGeneric;
        Err.Description = QString::fromLocal8Bit(e.what());
    } catch (...) {
        Err.Number = kErrGeneric;
        Err.Description = QStringLiteral("Unknown error");
    }
    return Err;
}

namespace {
EndProcessHook g_endHook = nullptr;
}

void setEndProcessHook(EndProcessHook hook)
{
    g_endHook = hook;
}

void EndProcess(int exitCode)
{
    if (g_endHook)
        g_endHook(exitCode);
    // The hook may throw (tests); otherwise leave at once: nothing further may run.
    std::fflush(nullptr);
    // _Exit runs no atexit handlers or static destructors, so all C streams are flushed by hand
    // first.
    std::_Exit(exitCode);
}

} // namespace ravelo
