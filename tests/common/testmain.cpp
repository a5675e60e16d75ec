#include "tests/common/TestRegistry.h"

#include <QApplication>

int main(int argc, char **argv)
{
    // Widget tests need a QApplication; the platform is offscreen under CTest.
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("RaveloTests"));
    return ravelo::test::runRegisteredTests(argc, argv);
}
