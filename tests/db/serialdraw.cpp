// Draws serial numbers in a loop and prints them, one per line, so that a
// test can run two of these at once against the same database.
// Usage: serialdraw CONNECTION-STRING NOCODE NOBY COUNT LOGDIR
// Prints "ready" once connected and starts drawing after a line on stdin.
#include "app/globals.h"
#include "db/Connection.h"
#include "db/basADODB.h"
#include "db/serials.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 6) {
        QTextStream(stderr) << "usage: serialdraw CONNECTION-STRING NOCODE NOBY COUNT LOGDIR\n";
        return 2;
    }
    using namespace ravelo;
    const QDir logDir(args.at(5));
    const QString tag = QStringLiteral("serialdraw-%1").arg(QCoreApplication::applicationPid());
    gLogFile = logDir.filePath(tag + QStringLiteral(".LOG"));
    gErrFile = logDir.filePath(tag + QStringLiteral(".ERR"));
    if (!ConnectADO(args.at(1), gCn)) {
        QTextStream(stderr) << "cannot connect\n";
        return 1;
    }
    SetDBType(gCn);
    QTextStream out(stdout);
    // Connected: wait for the test's go, so that both processes draw at once.
    out << "ready" << Qt::endl;
    QTextStream in(stdin);
    in.readLine();
    const int count = args.at(4).toInt();
    for (int i = 0; i < count; ++i) {
        long n = 0;
        QString text;
        if (!getXXNo(args.at(2), args.at(3), n, text)) {
            QTextStream(stderr) << "getXXNo failed: " << gMsg << "\n";
            return 1;
        }
        out << n << '\n';
    }
    return 0;
}
