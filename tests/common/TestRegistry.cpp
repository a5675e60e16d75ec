/*
 * Keeps a process-wide list of test classes, each stored with a factory that creates its test
 * object, and runs them one after another. registerTest() appends an entry and returns the new
 * count. runRegisteredTests() takes out any --only list, passes the remaining arguments to
 * QTest::qExec for each chosen class, adds up the failures and exits with 1 if there were any.
 */
#include "tests/common/TestRegistry.h"

#include <QApplication>
#include <QStringList>
#include <QTest>

#include <cstdio>
#include <memory>
#include <vector>

namespace ravelo::test {

namespace {
struct Entry
{
    const char *name;
    std::function<QObject *()> factory;
};

std::vector<Entry> &entries()
{
    // A function-local static is built on first use, so registering from another file's static
    // initializer does not depend on initialization order.
    static std::vector<Entry> list;
    return list;
}
} // namespace

int registerTest(const char *name, std::function<QObject *()> factory)
{
    entries().push_back({name, std::move(factory)});
    return int(entries().size());
}

int runRegisteredTests(int argc, char **argv)
{
    QStringList only;
    std::vector<char *> args;
    for (int i = 0; i < argc; ++i) {
        // --only a,b matches class names exactly and with case; a final --only with no value is
        // passed on to QTest.
        if (QByteArray(argv[i]) == "--only" && i + 1 < argc) {
            only = QString::fromLocal8Bit(argv[++i]).split(QLatin1Char(','));
            continue;
        }
        args.push_back(argv[i]);
    }
    int failed = 0;
    for (const Entry &e : entries()) {
        if (!only.isEmpty() && !only.contains(QString::fromLatin1(e.name)))
            continue;
        // Each class gets a fresh object, which is deleted after its run.
        std::unique_ptr<QObject> obj(e.factory());
        failed += QTest::qExec(obj.get(), int(args.size()), args.data());
    }
    // The class count is of all registered classes, including those skipped by --only.
    std::fprintf(stderr, "%d test function(s) failed in %zu class(es)\n", failed, entries().size());
    return failed == 0 ? 0 : 1;
}

} // namespace ravelo::test
