// Command-line parsing of ravelo-admin: one small table per command, so that
// every command answers --help and every mistake gets a one-line message.
#pragma once

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace ravelo::admin {

struct OptionDef
{
    QString name;      // without the leading "--"
    QString valueName; // empty: a flag without value
    QString help;
    bool required = false;
};

struct CommandDef
{
    QString name;
    QString summary;
    QString positionalName; // empty: no positional argument
    QString positionalHelp;
    QList<OptionDef> options;
    QString details;
    QString program = QStringLiteral("ravelo-admin"); // the tool, in messages and help
};

struct ParsedArgs
{
    QMap<QString, QString> values;
    QSet<QString> flags;
    QString positional;
    bool help = false;

    QString value(const QString &name) const { return values.value(name); }
    bool has(const QString &name) const { return values.contains(name) || flags.contains(name); }
};

// A mistake in the command line: reported in one line, exit code 2.
class UsageError : public std::runtime_error
{
public:
    explicit UsageError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

// "--name value" and "--name=value" are both accepted; a value that starts
// with "--" only in the second form. Throws UsageError.
ParsedArgs parseArgs(const CommandDef &command, const QStringList &args);
QString helpText(const CommandDef &command);

// One line of standard input; on a terminal the prompt is shown on standard
// error and the typed text is not echoed. nullopt at the end of the input.
std::optional<QString> readSecretFromStdin(const QString &prompt);

} // namespace ravelo::admin
