/*
 * Parses one command's arguments against its option table, builds that command's help text from
 * the same table, and reads a secret line from standard input. parseArgs walks the arguments once,
 * sorting each into the single positional slot, the flag set or the name-to-value map. Required
 * options and the positional are checked only after the loop, so their order on the command line
 * does not matter. Every mistake becomes a UsageError whose message starts with the command's
 * name. readSecretFromStdin turns terminal echo off only for the one line it reads.
 */
#include "tools/admin/AdminArgs.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace ravelo::admin {

namespace {
// Linear search by exact, case-sensitive name. It returns the first matching entry, as a pointer
// into command.options that stays valid only while command lives, or nullptr when no option has
// that name.
const OptionDef *findOption(const CommandDef &command, const QString &name)
{
    for (const OptionDef &o : command.options) {
        if (o.name == name)
            return &o;
    }
    return nullptr;
}
} // namespace

// Arguments are handled left to right, so "--help" wins only if nothing before it throws.
// "overview --bogus --help" fails on --bogus, while "overview --help --bogus" prints help. Help
// returns at once and skips the required-option checks below.
ParsedArgs parseArgs(const CommandDef &command, const QStringList &args)
{
    ParsedArgs parsed;
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            parsed.help = true;
            return parsed;
        }
        // Only arguments that start with "--" are options. "-x" and the bare "--" land in the
        // positional slot, and "--" is not treated as an end-of-options marker.
        if (!arg.startsWith(QLatin1String("--")) || arg == QLatin1String("--")) {
            if (command.positionalName.isEmpty())
                throw UsageError(QStringLiteral("%1: unexpected argument \"%2\"").arg(command.name, arg));
            if (!parsed.positional.isNull())
                throw UsageError(QStringLiteral("%1: only one %2 may be given").arg(command.name, command.positionalName));
            parsed.positional = arg;
            continue;
        }
        // Splits at the first '=', so "--as-of=2026-06-30" gives name "as-of" and value
        // "2026-06-30". "--x=a=b" keeps "a=b", and "--x=" gives an empty inline value.
        QString name = arg.mid(2);
        QString value;
        bool inlineValue = false;
        const int eq = name.indexOf(QLatin1Char('='));
        if (eq >= 0) {
            value = name.mid(eq + 1);
            name = name.left(eq);
            inlineValue = true;
        }
        const OptionDef *opt = findOption(command, name);
        if (!opt)
            throw UsageError(QStringLiteral("%1: unknown option --%2 (see %3 %1 --help)").arg(command.name, name, command.program));
        // An empty valueName marks a flag. Repeating a flag is accepted, because the set just
        // holds it once.
        if (opt->valueName.isEmpty()) {
            if (inlineValue)
                throw UsageError(QStringLiteral("%1: option --%2 takes no value").arg(command.name, name));
            parsed.flags.insert(name);
            continue;
        }
        // The separate form takes the following argument, and ++i keeps the loop from reading that
        // argument again as an option or positional.
        if (!inlineValue) {
            if (i + 1 >= args.size())
                throw UsageError(QStringLiteral("%1: option --%2 needs a value (%3)").arg(command.name, name, opt->valueName));
            value = args.at(++i);
            // "--bill --store DF1" forgot the bill's value: taking "--store"
            // as the bill would store the wrong text and lose the store.
            if (value.startsWith(QLatin1String("--")))
                throw UsageError(QStringLiteral("%1: option --%2 needs a value (%3), not the option %4; write --%2=VALUE "
                                                "for a value that starts with --")
                                     .arg(command.name, name, opt->valueName, value));
        }
        // Applies to both the inline and the separate form, so "--store 1 --store=2" is rejected
        // as well.
        if (parsed.values.contains(name))
            throw UsageError(QStringLiteral("%1: option --%2 given twice").arg(command.name, name));
        parsed.values.insert(name, value);
    }
    for (const OptionDef &o : command.options) {
        if (o.required && !parsed.values.contains(o.name))
            throw UsageError(QStringLiteral("%1: option --%2 is required (see %3 %1 --help)").arg(command.name, o.name, command.program));
    }
    // Uses isEmpty, so an empty positional counts as missing whenever the command declares one.
    if (!command.positionalName.isEmpty() && parsed.positional.isEmpty())
        throw UsageError(QStringLiteral("%1: %2 is required (see %3 %1 --help)").arg(command.name, command.positionalName, command.program));
    return parsed;
}

QString helpText(const CommandDef &command)
{
    // Optional options are bracketed, so a non-required "as-of" with value name DATE shows as
    // "[--as-of DATE]".
    QString usage = QStringLiteral("Usage: ") + command.program + QLatin1Char(' ') + command.name;
    for (const OptionDef &o : command.options) {
        QString part = QStringLiteral("--") + o.name;
        if (!o.valueName.isEmpty())
            part += QLatin1Char(' ') + o.valueName;
        usage += QLatin1Char(' ') + (o.required ? part : QLatin1Char('[') + part + QLatin1Char(']'));
    }
    if (!command.positionalName.isEmpty())
        usage += QLatin1Char(' ') + command.positionalName;
    QString text = usage + QStringLiteral("\n\n") + command.summary + QLatin1Char('\n');
    if (!command.positionalName.isEmpty() || !command.options.isEmpty())
        text += QStringLiteral("\nArguments:\n");
    // The left column is padded to 26 characters. leftJustified does not cut longer entries, so a
    // longer entry pushes its help text further right instead.
    auto line = [&text](const QString &left, const QString &help) {
        text += QStringLiteral("  ") + left.leftJustified(26) + QLatin1Char(' ') + help + QLatin1Char('\n');
    };
    if (!command.positionalName.isEmpty())
        line(command.positionalName, command.positionalHelp);
    for (const OptionDef &o : command.options)
        line(QStringLiteral("--") + o.name + (o.valueName.isEmpty() ? QString() : QLatin1Char(' ') + o.valueName), o.help);
    // --help is listed last for every command, since parseArgs accepts it without an OptionDef.
    line(QStringLiteral("--help"), QStringLiteral("show this help"));
    if (!command.details.isEmpty())
        text += QLatin1Char('\n') + command.details + QLatin1Char('\n');
    return text;
}

std::optional<QString> readSecretFromStdin(const QString &prompt)
{
    // The prompt and the echo change happen only on a terminal, so piped input gets neither.
    const bool tty = isatty(STDIN_FILENO);
    termios saved{};
    if (tty) {
        std::fprintf(stderr, "%s", prompt.toLocal8Bit().constData());
        std::fflush(stderr);
        // The settings are saved so that exactly these settings can be restored after the read.
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    const bool got = static_cast<bool>(std::getline(std::cin, line));
    if (tty) {
        // The restore runs before the result of getline is checked, so echo comes back on end of
        // input too.
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        // Ends the prompt's line, because the user's Enter was not echoed.
        std::fprintf(stderr, "\n");
    }
    if (!got)
        return std::nullopt;
    // Drops the carriage return of CRLF input, so "secret\r\n" yields "secret".
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromStdString(line);
}

} // namespace ravelo::admin
