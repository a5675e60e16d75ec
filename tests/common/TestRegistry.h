// One test executable per subsystem folder holds several Qt Test classes.
// Each class registers itself with RAVELO_TEST(Class); the shared main runs
// them all (or only those named with --only Class[,Class]).
#pragma once

#include <QObject>
#include <functional>

namespace ravelo::test {

int registerTest(const char *name, std::function<QObject *()> factory);
int runRegisteredTests(int argc, char **argv);

} // namespace ravelo::test

#define RAVELO_TEST(Class) \
    static const int s_ravelo_test_##Class = ::ravelo::test::registerTest(#Class, [] { return new Class; });
