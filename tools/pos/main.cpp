// ravelo-pos: see PosTool.h. Installed in bin/ beside Ravelo, so that it reads
// the same KQPARAM.INI and connection settings and logs into the same LOG
// folder; the daily ticket log lies in bin/.
#include "app/settings.h"
#include "app/version.h"
#include "tools/admin/AdminArgs.h"
#include "tools/pos/PosTool.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

int main(int argc, char **argv)
{
    if (ravelo::printedVersion(argc, argv, "ravelo-pos"))
        return 0;
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ravelo-pos"));
    // InitGlobal makes the program folder the working folder; a relative
    // SQLite file in --connection is meant from where the tool was started.
    const QString startDir = QDir::currentPath();
    ravelo::InitGlobal();
    QDir::setCurrent(startDir);

    QTextStream out(stdout);
    QTextStream err(stderr);
    ravelo::admin::AdminIo io{ out, err, ravelo::admin::readSecretFromStdin };
    if (const int bad = ravelo::pos::firstInvalidArgument(argc, argv)) {
        err << "ravelo-pos: error: argument " << bad << " is not valid UTF-8 text\n";
        return ravelo::pos::kExitUsage;
    }
    return ravelo::pos::runPos(app.arguments().mid(1), io);
}
