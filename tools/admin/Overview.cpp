// ravelo-admin overview: the stock overview of the screen's "其它作業" page
// for scripts and monitoring, as a table to read, CSV or JSON.
#include "app/errors.h"
#include "db/Connection.h"
#include "db/basADODB.h"
#include "tickets/overview.h"
#include "tools/admin/AdminCommands.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

namespace ravelo::admin {

namespace {

// Holds one text row per activity row, with the total always last.
QList<QStringList> tableRows(const Overview &o)
{
    QList<QStringList> rows;
    for (const OverviewRow &r : o.rows)
        rows << OverviewRowTexts(r);
    rows << OverviewRowTexts(o.total);
    return rows;
}

void writeText(const Overview &o, QTextStream &out)
{
    // The header line shows the as-of date and the store, or the all-stores text when no store was
    // given.
    out << "截至日期: " << o.query.asOf.toString(QStringLiteral("yyyy/MM/dd")) << "    店別: "
        << (o.query.store.isEmpty() ? QStringLiteral("全部") : o.query.store) << "\n";
    QList<QStringList> lines{ OverviewHeaders() };
    lines << tableRows(o);
    // The first two columns are names and flush left; the figures are right-aligned.
    WriteTextTable(lines, 2, out);
}

void writeCsv(const Overview &o, QTextStream &out)
{
    // Every row gets the as_of date as its first column, the total row included. The ISO date
    // contains no comma, so it needs no quoting.
    out << "as_of," << OverviewKeys().join(QLatin1Char(',')) << "\n";
    const QString asOf = o.query.asOf.toString(Qt::ISODate);
    for (const QStringList &r : tableRows(o)) {
        QStringList fields{ asOf };
        for (const QString &f : r)
            fields << CsvField(f);
        out << fields.join(QLatin1Char(',')) << "\n";
    }
}

void writeJson(const Overview &o, QTextStream &out)
{
    const QStringList keys = OverviewKeys();
    auto object = [&keys](const QStringList &texts) {
        QJsonObject obj;
        for (int c = 0; c < keys.size(); ++c) {
            // The first two columns stay strings and the rest become numbers. An empty figure
            // becomes JSON null rather than 0.
            if (c < 2)
                obj.insert(keys.at(c), texts.at(c));
            else if (texts.at(c).isEmpty()) // the numbers of a total of books and sheets
                obj.insert(keys.at(c), QJsonValue::Null);
            else
                obj.insert(keys.at(c), texts.at(c).toDouble());
        }
        return obj;
    };
    QJsonArray rows;
    for (const OverviewRow &r : o.rows)
        rows.append(object(OverviewRowTexts(r)));
    QJsonArray months;
    for (const OverviewMonth &m : o.months)
        months.append(QJsonObject{ { "month", m.month.toString(QStringLiteral("yyyy-MM")) },
                                   { "sold", double(m.sold) },
                                   { "redeemed", double(m.redeemed) } });
    // The months list appears only in JSON. The text and CSV forms print just the rows and the
    // total.
    const QJsonObject doc{ { "as_of", o.query.asOf.toString(Qt::ISODate) },
                           { "store", o.query.store },
                           { "rows", rows },
                           { "total", object(OverviewRowTexts(o.total)) },
                           { "months", months } };
    out << QJsonDocument(doc).toJson(QJsonDocument::Indented);
}

QDate asOfOption(const ParsedArgs &args)
{
    // With no --as-of the overview uses today.
    if (!args.has(QStringLiteral("as-of")))
        return QDate::currentDate();
    return DateOption(args, QStringLiteral("as-of"), QStringLiteral("overview"));
}

} // namespace

// Each UTF-16 unit at or above U+2E80 counts as two cells. "店別" is 4 cells wide and "AB" is 2.
int CellWidth(const QString &s)
{
    int w = 0;
    for (const QChar c : s)
        w += c.unicode() >= 0x2E80 ? 2 : 1;
    return w;
}

QString CsvField(const QString &s)
{
    // A field is quoted only when it contains a comma, a quote or a newline. a"b becomes "a""b".
    if (!s.contains(QLatin1Char(',')) && !s.contains(QLatin1Char('"')) && !s.contains(QLatin1Char('\n')))
        return s;
    return QLatin1Char('"') + QString(s).replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"');
}

void WriteTextTable(const QList<QStringList> &lines, int leftColumns, QTextStream &out)
{
    if (lines.isEmpty())
        return;
    // The column count comes from the first line, normally the headers, and later cells beyond it
    // are dropped. Each column's width is its widest cell in terminal cells.
    QVector<int> widths(lines.first().size(), 0);
    for (const QStringList &l : lines)
        for (int c = 0; c < l.size() && c < widths.size(); ++c)
            widths[c] = std::max(widths[c], CellWidth(l.at(c)));
    for (const QStringList &l : lines) {
        QString text;
        for (int c = 0; c < l.size() && c < widths.size(); ++c) {
            const QString pad(widths[c] - CellWidth(l.at(c)), QLatin1Char(' '));
            // Names left, figures right, as on the screen.
            text += (c == 0 ? QString() : QStringLiteral("  ")) + (c < leftColumns ? l.at(c) + pad : pad + l.at(c));
        }
        // Removes the padding of the last left-aligned column so that lines carry no trailing
        // blanks.
        while (text.endsWith(QLatin1Char(' ')))
            text.chop(1);
        out << text << "\n";
    }
}

QDate DateOption(const ParsedArgs &args, const QString &name, const QString &command)
{
    const QString text = args.value(name).trimmed();
    // The formats are tried in order on the trimmed text, so "20260630" matches only the third. An
    // impossible date such as 2026-02-30 fails every format, and so does empty text, which throws.
    for (const char *format : { "yyyy-MM-dd", "yyyy/MM/dd", "yyyyMMdd" }) {
        const QDate d = QDate::fromString(text, QLatin1String(format));
        if (d.isValid())
            return d;
    }
    throw UsageError(QStringLiteral("%1: --%2 takes a date such as 2026-06-30, not \"%3\"").arg(command, name, text));
}

QString FormatOption(const ParsedArgs &args, const QString &command)
{
    // Matched case-insensitively, so "--format JSON" yields "json". An absent option means text.
    const QString format = args.has(QStringLiteral("format")) ? args.value(QStringLiteral("format")).trimmed().toLower()
                                                              : QStringLiteral("text");
    if (format != QLatin1String("text") && format != QLatin1String("csv") && format != QLatin1String("json"))
        throw UsageError(QStringLiteral("%1: --format takes text, csv or json, not \"%2\"").arg(command, format));
    return format;
}

CommandDef OverviewDef()
{
    return { QStringLiteral("overview"),
             QStringLiteral("Prints the stock overview: every activity's numbers and tickets as of a date.\n"
                            "Numbers as the stock-in list counts them (a book once): received, issued, voided, sold,\n"
                            "in stock; tickets (a book's twelve each) with their value: redeemed, outstanding, expired\n"
                            "unredeemed, expiring within 30, 60 and 90 days. Changes nothing."),
             {},
             {},
             { ConnectionOption(), PasswordStdinOption(), ApidOption(),
               { QStringLiteral("as-of"), QStringLiteral("DATE"),
                 QStringLiteral("the end of this day, YYYY-MM-DD (default today)") },
               { QStringLiteral("store"), QStringLiteral("CODE"),
                 QStringLiteral("one store: the first digit of its ticket numbers (default every store)") },
               { QStringLiteral("format"), QStringLiteral("F"),
                 QStringLiteral("text (default), csv or json (keys in English, for scripts)") } },
             QStringLiteral("Example:\n  ravelo-admin overview --as-of 2026-06-30 --store 1 --format json") };
}

// All options are checked before the database is opened, so a usage mistake is reported without
// connecting.
int RunOverview(const ParsedArgs &args, AdminIo &io)
{
    OverviewQuery query;
    query.asOf = asOfOption(args);
    query.store = args.value(QStringLiteral("store")).trimmed();
    // The store must be exactly one digit, so "12" and "A" are rejected. An empty value, as from
    // "--store=", means every store.
    if (!query.store.isEmpty() && (query.store.size() != 1 || !query.store.at(0).isDigit()))
        throw UsageError(QStringLiteral("overview: --store takes one digit, not \"%1\"").arg(query.store));
    const QString format = FormatOption(args, QStringLiteral("overview"));

    ConnectionPtr cn = OpenCommandDatabase(CommandConnection(args, io, QStringLiteral("overview")));
    const Overview o = ReadOverview(*cn, query);
    if (format == QLatin1String("csv"))
        writeCsv(o, io.out);
    else if (format == QLatin1String("json"))
        writeJson(o, io.out);
    else
        writeText(o, io.out);
    return 0;
}

} // namespace ravelo::admin
