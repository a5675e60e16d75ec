#include "tools/admin/AdminArgs.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace ravelo::admin {

namespace {
const OptionSpec *findOption(const CommandSpec &spec, const QString &name)
{
    for (const OptionSpec &o : spec.options) {
        if (o.name == name)
            return &o;
    }
    return nullptr;
}
} // namespace

ParsedArgs parseArgs(const CommandSpec &spec, const QStringList &args)
{
    ParsedArgs parsed;
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            parsed.help = true;
            return parsed;
        }
        if (!arg.startsWith(QLatin1String("--")) || arg == QLatin1String("--")) {
            if (spec.positionalName.isEmpty())
                throw UsageError(QStringLiteral("%1: unexpected argument \"%2\"").arg(spec.name, arg));
            if (!parsed.positional.isNull())
                throw UsageError(QStringLiteral("%1: only one %2 may be given").arg(spec.name, spec.positionalName));
            parsed.positional = arg;
            continue;
        }
        QString name = arg.mid(2);
        QString value;
        bool inlineValue = false;
        const int eq = name.indexOf(QLatin1Char('='));
        if (eq >= 0) {
            value = name.mid(eq + 1);
            name = name.left(eq);
            inlineValue = true;
        }
        const OptionSpec *opt = findOption(spec, name);
        if (!opt)
            throw UsageError(QStringLiteral("%1: unknown option --%2 (see %3 %1 --help)").arg(spec.name, name, spec.program));
        if (opt->valueName.isEmpty()) {
            if (inlineValue)
                throw UsageError(QStringLiteral("%1: option --%2 takes no value").arg(spec.name, name));
            parsed.flags.insert(name);
            continue;
        }
        if (!inlineValue) {
            if (i + 1 >= args.size())
                throw UsageError(QStringLiteral("%1: option --%2 needs a value (%3)").arg(spec.name, name, opt->valueName));
            value = args.at(++i);
        }
        if (parsed.values.contains(name))
            throw UsageError(QStringLiteral("%1: option --%2 given twice").arg(spec.name, name));
        parsed.values.insert(name, value);
    }
    for (const OptionSpec &o : spec.options) {
        if (o.required && !parsed.values.contains(o.name))
            throw UsageError(QStringLiteral("%1: option --%2 is required (see %3 %1 --help)").arg(spec.name, o.name, spec.program));
    }
    if (!spec.positionalName.isEmpty() && parsed.positional.isEmpty())
        throw UsageError(QStringLiteral("%1: %2 is required (see %3 %1 --help)").arg(spec.name, spec.positionalName, spec.program));
    return parsed;
}

QString helpText(const CommandSpec &spec)
{
    QString usage = QStringLiteral("Usage: ") + spec.program + QLatin1Char(' ') + spec.name;
    for (const OptionSpec &o : spec.options) {
        QString part = QStringLiteral("--") + o.name;
        if (!o.valueName.isEmpty())
            part += QLatin1Char(' ') + o.valueName;
        usage += QLatin1Char(' ') + (o.required ? part : QLatin1Char('[') + part + QLatin1Char(']'));
    }
    if (!spec.positionalName.isEmpty())
        usage += QLatin1Char(' ') + spec.positionalName;
    QString text = usage + QStringLiteral("\n\n") + spec.summary + QLatin1Char('\n');
    if (!spec.positionalName.isEmpty() || !spec.options.isEmpty())
        text += QStringLiteral("\nArguments:\n");
    auto line = [&text](const QString &left, const QString &help) {
        text += QStringLiteral("  ") + left.leftJustified(26) + QLatin1Char(' ') + help + QLatin1Char('\n');
    };
    if (!spec.positionalName.isEmpty())
        line(spec.positionalName, spec.positionalHelp);
    for (const OptionSpec &o : spec.options)
        line(QStringLiteral("--") + o.name + (o.valueName.isEmpty() ? QString() : QLatin1Char(' ') + o.valueName), o.help);
    line(QStringLiteral("--help"), QStringLiteral("show this help"));
    if (!spec.details.isEmpty())
        text += QLatin1Char('\n') + spec.details + QLatin1Char('\n');
    return text;
}

std::optional<QString> readSecretFromStdin(const QString &prompt)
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

} // namespace ravelo::admin
