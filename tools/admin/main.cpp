// ravelo-admin: see Admin.h. Installed in bin/ beside Ravelo, so that it reads
// the same KQPARAM.INI (PwdKey) and logs into the same LOG folder.
#include "app/settings.h"
#include "app/version.h"
#include "tools/admin/Admin.h"
#include "tools/admin/AdminArgs.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>


int main(int argc, char **argv)
{
    if (ravelo::printedVersion(argc, argv, "ravelo-admin"))
        return 0;
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ravelo-admin"));
    // InitGlobal makes the program folder the working folder; paths given on
    // the command line are meant relative to where the tool was started.
    const QString startDir = QDir::currentPath();
    ravelo::InitGlobal();
    QDir::setCurrent(startDir);

    QTextStream out(stdout);
    QTextStream err(stderr);
    ravelo::admin::AdminIo io{ out, err, ravelo::admin::readSecretFromStdin };
    return ravelo::admin::runAdmin(app.arguments().mid(1), io);
}
