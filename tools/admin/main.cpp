// ravelo-admin: see Admin.h. Installed in bin/ beside Ravelo, so that it reads
// the same KQPARAM.INI (PwdKey) and logs into the same LOG folder.
#include "app/settings.h"
#include "tools/admin/Admin.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

// One line of standard input; on a terminal the prompt is shown and the
// typed text is not echoed.
std::optional<QString> readSecret(const QString &prompt)
{
    const bool tty = isatty(STDIN_FILENO);
    termios saved{};
    if (tty) {
        std::fprintf(stderr, "%s", prompt.toLocal8Bit().constData());
        std::fflush(stderr);
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    const bool got = static_cast<bool>(std::getline(std::cin, line));
    if (tty) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fprintf(stderr, "\n");
    }
    if (!got)
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromStdString(line);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ravelo-admin"));
    // InitGlobal makes the program folder the working folder; paths given on
    // the command line are meant relative to where the tool was started.
    const QString startDir = QDir::currentPath();
    ravelo::InitGlobal();
    QDir::setCurrent(startDir);

    QTextStream out(stdout);
    QTextStream err(stderr);
    ravelo::admin::AdminIo io{ out, err, readSecret };
    return ravelo::admin::runAdmin(app.arguments().mid(1), io);
}
