// ravelo-admin settlement and audit: the settlement and the audit between
// stores of the screen's "其它作業" page, for head office's scripts, as a
// table to read, CSV or JSON (keys in English, store ids as stored).
#include "app/errors.h"
#include "db/Connection.h"
#include "tickets/overview.h"
#include "tickets/settlement.h"
#include "tools/admin/AdminCommands.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

namespace ravelo::admin {

namespace {

// An invalid date gives an empty string, for example the JSON "from" of an audit run without
// --from.
QString isoDay(const QDate &d)
{
    return d.isValid() ? d.toString(Qt::ISODate) : QString();
}

// The order must match SettlementCellKeys, because object() and the CSV writer pair keys and
// values by index. The first two are names and the rest are figures.
QStringList cellValues(const SettlementCell &c)
{
    return { c.issuer, c.redeemer, QString::number(c.count), AmountText(c.value), QString::number(c.forced),
             AmountText(c.forcedValue), QString::number(c.gifts), AmountText(c.giftValue) };
}

QStringList storeValues(const SettlementStore &s)
{
    // In the order of SettlementStoreKeys.
    return { s.store, AmountText(s.net()), AmountText(s.owedIn), AmountText(s.owedOut), AmountText(s.giftIn),
             AmountText(s.giftOut) };
}

// Texts as keys: the first `names` are texts, the others numbers.
QJsonObject object(const QStringList &keys, const QStringList &values, int names)
{
    QJsonObject o;
    for (int i = 0; i < keys.size(); ++i)
        o.insert(keys.at(i), i < names ? QJsonValue(values.at(i)) : QJsonValue(values.at(i).toDouble()));
    return o;
}

void writeSettlement(const Settlement &s, const QString &format, QTextStream &out)
{
    const QString activity = s.query.activity;
    // Any format other than json or csv falls through to the text tables.
    if (format == QLatin1String("json")) {
        QJsonArray cells, stores;
        for (const SettlementCell &c : s.cells)
            cells.append(object(SettlementCellKeys(), cellValues(c), 2));
        for (const SettlementStore &st : s.stores)
            stores.append(object(SettlementStoreKeys(), storeValues(st), 1));
        const QJsonObject doc{ { "from", isoDay(s.query.from) }, { "to", isoDay(s.query.to) },
                               { "activity", activity }, { "cells", cells }, { "stores", stores } };
        out << QJsonDocument(doc).toJson(QJsonDocument::Indented);
        return;
    }
    if (format == QLatin1String("csv")) {
        // One table: a cell's line leaves the store's columns empty and the
        // other way round.
        const QStringList cellKeys = SettlementCellKeys(), storeKeys = SettlementStoreKeys();
        // One header serves both kinds of line. The first column says whether a line is a cell or
        // a store, followed by the period, the activity, every cell key and every store key.
        out << "row,from,to,activity," << cellKeys.join(QLatin1Char(',')) << ',' << storeKeys.join(QLatin1Char(','))
            << "\n";
        const QString head = isoDay(s.query.from) + QLatin1Char(',') + isoDay(s.query.to) + QLatin1Char(',')
                             + CsvField(activity) + QLatin1Char(',');
        auto fields = [](const QStringList &values) {
            QStringList f;
            for (const QString &v : values)
                f << CsvField(v);
            return f.join(QLatin1Char(','));
        };
        for (const SettlementCell &c : s.cells)
            out << "cell," << head << fields(cellValues(c)) << QString(storeKeys.size(), QLatin1Char(',')) << "\n";
        for (const SettlementStore &st : s.stores)
            out << "store," << head << QString(cellKeys.size(), QLatin1Char(',')) << fields(storeValues(st)) << "\n";
        return;
    }
    // An empty activity shows a fixed label for all activities. Otherwise the digit is followed by
    // its name from OverviewActivityName.
    out << "期間: " << s.query.from.toString(QStringLiteral("yyyy/MM/dd")) << " – "
        << s.query.to.toString(QStringLiteral("yyyy/MM/dd")) << "    活動別: "
        << (activity.isEmpty() ? QStringLiteral("全部") : activity + QLatin1Char(' ') + OverviewActivityName(activity))
        << "\n";
    QList<QStringList> cells{ SettlementCellHeaders() };
    for (const SettlementCell &c : s.cells)
        cells << SettlementCellTexts(c);
    WriteTextTable(cells, 2, out);
    out << "\n";
    QList<QStringList> stores{ SettlementStoreHeaders() };
    for (const SettlementStore &st : s.stores)
        stores << SettlementStoreTexts(st);
    WriteTextTable(stores, 1, out);
}

void writeAudit(const AuditQuery &q, const QList<AuditFinding> &findings, const QString &format, QTextStream &out)
{
    // The order must match AuditKeys, since the JSON and CSV writers pair keys and values by
    // index.
    auto values = [](const AuditFinding &f) {
        return QStringList{ AuditKindKey(f.kind), f.tkNo, f.store, f.till, f.user, f.bill, f.date,
                            AmountText(f.value), QString::number(f.tickets), f.detail };
    };
    const QStringList keys = AuditKeys();
    if (format == QLatin1String("json")) {
        QJsonArray rows;
        for (const AuditFinding &f : findings) {
            const QStringList v = values(f);
            QJsonObject o;
            for (int i = 0; i < keys.size(); ++i) {
                // Only value and tickets become JSON numbers, chosen by key name. Every other
                // field stays text.
                const bool figure = keys.at(i) == QLatin1String("value") || keys.at(i) == QLatin1String("tickets");
                o.insert(keys.at(i), figure ? QJsonValue(v.at(i).toDouble()) : QJsonValue(v.at(i)));
            }
            rows.append(o);
        }
        const QJsonObject doc{ { "from", isoDay(q.from) }, { "to", isoDay(q.to) }, { "findings", rows } };
        out << QJsonDocument(doc).toJson(QJsonDocument::Indented);
        return;
    }
    if (format == QLatin1String("csv")) {
        out << keys.join(QLatin1Char(',')) << "\n";
        for (const AuditFinding &f : findings) {
            QStringList line;
            for (const QString &v : values(f))
                line << CsvField(v);
            out << line.join(QLatin1Char(',')) << "\n";
        }
        return;
    }
    // An open end of the period shows as an ellipsis, because both dates are optional for the
    // audit.
    out << "期間: " << (q.from.isValid() ? q.from.toString(QStringLiteral("yyyy/MM/dd")) : QStringLiteral("…")) << " – "
        << (q.to.isValid() ? q.to.toString(QStringLiteral("yyyy/MM/dd")) : QStringLiteral("…")) << "    異常: "
        << findings.size() << " 筆\n";
    QList<QStringList> lines{ AuditHeaders() };
    for (const AuditFinding &f : findings)
        lines << AuditTexts(f);
    WriteTextTable(lines, 7, out);
}

// Empty means no single activity. Otherwise it must be one digit: "1" passes, while "12" or "a"
// raises a UsageError.
QString activityOption(const ParsedArgs &args)
{
    const QString a = args.value(QStringLiteral("activity")).trimmed();
    if (!a.isEmpty() && (a.size() != 1 || !a.at(0).isDigit()))
        throw UsageError(QStringLiteral("settlement: --activity takes one digit, not \"%1\"").arg(a));
    return a;
}

// Shared by settlement and audit, so both commands accept the same formats.
const OptionDef kFormat{ QStringLiteral("format"), QStringLiteral("F"),
                         QStringLiteral("text (default), csv or json (keys in English, for scripts)") };

} // namespace

CommandDef SettlementDef()
{
    return { QStringLiteral("settlement"),
             QStringLiteral("Prints the settlement between stores for the redemptions of a period.\n"
                            "Issuing store x redeeming store with the tickets (a book's each) and their value, forced\n"
                            "redemptions of sold tickets among them, gifts apart; per store the value it owes others\n"
                            "(its tickets they redeemed), the value others owe it and the net. Changes nothing."),
             {},
             {},
             { ConnectionOption(), PasswordStdinOption(), ApidOption(),
               { QStringLiteral("from"), QStringLiteral("DATE"), QStringLiteral("first redemption day, YYYY-MM-DD"), true },
               { QStringLiteral("to"), QStringLiteral("DATE"), QStringLiteral("last redemption day, YYYY-MM-DD"), true },
               { QStringLiteral("activity"), QStringLiteral("A"),
                 QStringLiteral("one activity: the second digit of the ticket numbers (default every activity)") },
               kFormat },
             QStringLiteral("Example:\n  ravelo-admin settlement --from 2026-05-01 --to 2026-05-31 --format json") };
}

// Both dates are read through DateOption, and the same day for --from and --to is allowed. The
// dates, the activity and the format are all checked before the database is opened.
int RunSettlement(const ParsedArgs &args, AdminIo &io)
{
    SettlementQuery q;
    q.from = DateOption(args, QStringLiteral("from"), QStringLiteral("settlement"));
    q.to = DateOption(args, QStringLiteral("to"), QStringLiteral("settlement"));
    if (q.to < q.from)
        throw UsageError(QStringLiteral("settlement: --to is before --from"));
    q.activity = activityOption(args);
    const QString format = FormatOption(args, QStringLiteral("settlement"));
    ConnectionPtr cn = OpenCommandDatabase(CommandConnection(args, io, QStringLiteral("settlement")));
    // ReadSettlement does the reading. This command only formats the result onto io.out.
    writeSettlement(ReadSettlement(*cn, q), format, io.out);
    return 0;
}

// The kinds in the help are listed from AuditKindKey over every kind value, so they match the keys
// the output uses.
CommandDef AuditDef()
{
    QStringList kinds;
    for (int k = 0; k < kAuditKinds; ++k)
        kinds << AuditKindKey(AuditKind(k));
    return { QStringLiteral("audit"),
             QStringLiteral("Lists what looks wrong in the redemptions, one finding a line.\n"
                            "Each with its kind, ticket, store, till, user, bill, date and value. Kinds: ")
                 + kinds.join(QStringLiteral(", "))
                 + QStringLiteral(".\nThe bill days and the burst's tickets and minutes are the settings AuditBillDays,\n"
                                  "AuditBurstCount and AuditBurstMinutes of KQPARAM.INI. Changes nothing."),
             {},
             {},
             { ConnectionOption(), PasswordStdinOption(), ApidOption(),
               { QStringLiteral("from"), QStringLiteral("DATE"), QStringLiteral("first day of the findings, YYYY-MM-DD") },
               { QStringLiteral("to"), QStringLiteral("DATE"), QStringLiteral("last day of the findings, YYYY-MM-DD") },
               { QStringLiteral("kind"), QStringLiteral("K"),
                 QStringLiteral("only these kinds, separated by commas (default every kind)") },
               kFormat },
             QStringLiteral("Example:\n  ravelo-admin audit --from 2026-05-01 --to 2026-05-31 --kind forced,burst") };
}

// Both dates are optional, and their order is checked only when both are given.
int RunAudit(const ParsedArgs &args, AdminIo &io)
{
    AuditQuery q;
    if (args.has(QStringLiteral("from")))
        q.from = DateOption(args, QStringLiteral("from"), QStringLiteral("audit"));
    if (args.has(QStringLiteral("to")))
        q.to = DateOption(args, QStringLiteral("to"), QStringLiteral("audit"));
    if (q.from.isValid() && q.to.isValid() && q.to < q.from)
        throw UsageError(QStringLiteral("audit: --to is before --from"));
    // Empty parts are skipped and each key is trimmed, so "forced, burst," gives two kinds.
    // Without --kind, q.kinds stays empty.
    const QStringList keys = args.value(QStringLiteral("kind")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &key : keys) {
        AuditKind kind;
        if (!AuditKindFromKey(key.trimmed(), kind))
            throw UsageError(QStringLiteral("audit: --kind knows no \"%1\"").arg(key.trimmed()));
        q.kinds << kind;
    }
    const QString format = FormatOption(args, QStringLiteral("audit"));
    // The settings are read into the query before the database is opened and the findings are
    // read.
    ReadAuditSettings(q);
    ConnectionPtr cn = OpenCommandDatabase(CommandConnection(args, io, QStringLiteral("audit")));
    writeAudit(q, ReadAudit(*cn, q), format, io.out);
    return 0;
}

} // namespace ravelo::admin
