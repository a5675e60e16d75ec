// The one error type of the program. Database and file operations throw it;
// routines catch it (as std::exception) at their own boundary and report it
// through the error log, so nothing is thrown across routine boundaries.
#pragma once

#include <QString>
#include <stdexcept>

namespace ravelo {

// Numbers follow the component that failed: a database driver's native code
// when it has one, otherwise one of the values below.
enum ErrNo : int {
    kErrGeneric = -2147467259,       // unspecified failure
    kErrConnect = -2147467259,       // connection could not be opened
    kErrSql = -2147217900,           // statement failed
    kErrNoField = 3265,              // field not found in the record set
    kErrEof = 3021,                  // no current record
    kErrOverflow = 6,                // value does not fit
    kErrFile = 75,                   // path or file access error
    kErrInvalidUse = 5,              // invalid procedure call or argument
};

class RvError : public std::runtime_error
{
public:
    RvError(int number, const QString &description, const QString &sql = QString());
    int number() const { return m_number; }
    const QString &description() const { return m_description; }
    // The statement that failed, when there was one; kept out of the message
    // shown to the user but useful to tests and the log.
    const QString &sql() const { return m_sql; }

private:
    int m_number;
    QString m_description;
    QString m_sql;
};

// The error being handled: what the error writers report. One per thread, so
// that a worker thread reports its own error.
struct ErrObject
{
    int Number = 0;
    QString Description;
    void Clear() { Number = 0; Description.clear(); }
};

inline thread_local ErrObject Err;

[[noreturn]] void raiseErr(int number, const QString &description, const QString &sql = QString());

// Fills Err from the exception being handled; call only inside a catch block.
// Returns Err for convenience.
const ErrObject &captureCurrentError();

// Ends the process (refused start, failed connection). Tests replace the hook
// so that the end can be observed without leaving the test process.
using EndProcessHook = void (*)(int exitCode);
void setEndProcessHook(EndProcessHook hook);
[[noreturn]] void EndProcess(int exitCode = 1);

// Thrown by a test's end-process hook. Not a std::exception, so routine
// handlers (which catch std::exception) let it pass.
struct ProcessEnded
{
    int exitCode;
};

} // namespace ravelo
