// ravelo-admin till: the tills that may call the ticket service. A till is
// known by its store and terminal id; it calls with a token that is shown
// once, when it is made, and kept only as its SHA-256.
#include "tools/admin/AdminCommands.h"

#include "app/errors.h"
#include "db/BoundSql.h"
#include "db/Connection.h"
#include "db/Recordset.h"
#include "db/literals.h"
#include "tickets/bmDawnfield.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QTextStream>

#include <optional>
#include <utility>

namespace ravelo::admin {

namespace {

// Every usage error of this command starts with this name, and TillDef and RunTill use it as the
// command's name and connection label.
const QString kCommand = QStringLiteral("till");

// 32 bytes of the system's cryptographic generator, as 64 hex digits.
QString newToken()
{
    QByteArray bytes(32, Qt::Uninitialized);
    // fillRange writes 32 / 4 = 8 quint32 values, which covers the whole buffer, so none of the
    // uninitialized bytes are left in the token.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(bytes.toHex());
}

// Key of a till row, matched against the StoreID and POSID columns of both POS_Till and
// POS_TillGuard. The list action uses an empty one.
struct Till
{
    QString store;
    QString pos;
};

// The store must be one the ticket module knows (its tickets name it by
// store code); the terminal id must fit the POSID columns of the tickets.
Till tillOf(const ParsedArgs &args, const QString &action)
{
    // The store is trimmed and upper-cased, so " df1 " becomes "DF1". The terminal id is only
    // trimmed, so its case is kept as given.
    Till t{args.value(QStringLiteral("store")).trimmed().toUpper(), args.value(QStringLiteral("pos")).trimmed()};
    if (t.store.isEmpty() || t.pos.isEmpty())
        throw UsageError(kCommand + QLatin1Char(' ') + action + QStringLiteral(": give --store and --pos"));
    // An empty name from GetStoreName counts as an unknown store code.
    if (GetStoreName(t.store).isEmpty())
        throw UsageError(kCommand + QStringLiteral(": unknown store \"%1\" (DF1, DF2 or HL)").arg(t.store));
    // The length is counted after trimming. "P01" passes, while "P 01" (inner blank) and
    // "P0123456789" (11 characters) are refused.
    if (t.pos.size() > 10 || t.pos.contains(QLatin1Char(' ')))
        throw UsageError(kCommand + QStringLiteral(": the terminal id \"%1\" has blanks or more than 10 characters").arg(t.pos));
    return t;
}

// Builds the WHERE clause from quoted literals. addTill uses it as it is, and revokeTill appends a
// further AND condition.
QString keyOf(const Till &t)
{
    return QStringLiteral(" WHERE StoreID = ") + QuotText(t.store) + QStringLiteral(" AND POSID = ") + QuotText(t.pos);
}

// A number of days for the business-date window: 0 to 3660.
std::optional<int> daysOf(const ParsedArgs &args, const char *name)
{
    const QString key = QString::fromLatin1(name);
    // An absent option gives nullopt, so setWindow leaves that column as it is rather than setting
    // it.
    if (!args.has(key))
        return std::nullopt;
    bool ok = false;
    // A value that is not a whole number, such as "abc" or an empty one, leaves ok false. So do
    // "-1" and "3661", which fall outside the range; all of these are refused.
    const int n = args.value(key).toInt(&ok);
    if (!ok || n < 0 || n > 3660)
        throw UsageError(kCommand + QStringLiteral(": --%1 is a number of days from 0 to 3660").arg(key));
    return n;
}

// The till's business-date window, where given; a till without a row has
// the defaults (today and yesterday).
void setWindow(Connection &cn, const Till &t, std::optional<int> back, std::optional<int> ahead)
{
    // Makes sure the till has a guard row. When a row already exists it is kept unchanged, so a
    // later add without --days-back keeps the earlier window. The insert runs even when neither
    // option was given.
    BoundSql insert;
    insert.sql(QStringLiteral("INSERT INTO POS_TillGuard (StoreID, POSID) VALUES ("))
        .text(t.store)
        .sql(QStringLiteral(", "))
        .text(t.pos)
        .sql(QStringLiteral(") ON CONFLICT DO NOTHING"));
    cn.ExecuteBound(insert);
    // Each column is written only when its option was given. For example, --days-back 3 alone sets
    // DaysBack to 3 and leaves DaysAhead untouched.
    for (const auto &[column, days] : {std::pair{QStringLiteral("DaysBack"), back}, std::pair{QStringLiteral("DaysAhead"), ahead}}) {
        if (!days)
            continue;
        cn.ExecuteBound(BoundSql()
                            .sql(QStringLiteral("UPDATE POS_TillGuard SET ") + column + QStringLiteral(" = "))
                            .number(QString::number(*days))
                            .sql(QStringLiteral(" WHERE StoreID = "))
                            .text(t.store)
                            .sql(QStringLiteral(" AND POSID = "))
                            .text(t.pos));
    }
}

// A new token replaces the till's old one, which stops working at once.
int addTill(Connection &cn, const Till &t, const ParsedArgs &args, AdminIo &io)
{
    // Both day options are parsed before the token is made or the transaction opened, so a bad
    // value throws UsageError with nothing written.
    const std::optional<int> back = daysOf(args, "days-back");
    const std::optional<int> ahead = daysOf(args, "days-ahead");
    const QString token = newToken();
    // Only this hash reaches the database. The plain token exists only in this function and in the
    // printed message.
    const QString hash = TillTokenHash(token);
    // The token row and the guard window are committed together, by the commit that follows
    // setWindow.
    TransactionGuard tx(cn, true);
    long changed = 0;
    // Clearing RevokeDate makes a revoked till valid again under the new token. The remark is
    // changed only when --remark is given.
    QString set = QStringLiteral("UPDATE POS_Till SET TokenHash = ") + QuotText(hash)
                  + QStringLiteral(", RevokeDate = NULL, UpdDate = ") + gNowFunc;
    if (args.has(QStringLiteral("remark")))
        set += QStringLiteral(", Remark = ") + QuotText(args.value(QStringLiteral("remark")));
    // changed receives the number of updated rows. 0 means the till has no row yet, so it is
    // inserted instead.
    cn.Execute(set + keyOf(t), &changed);
    if (changed == 0) {
        // The new row's FileDate is what listTills shows as the Registered column.
        cn.Execute(QStringLiteral("INSERT INTO POS_Till (StoreID, POSID, TokenHash, Remark, FileDate) VALUES (")
                   + QuotText(t.store) + QStringLiteral(", ") + QuotText(t.pos) + QStringLiteral(", ") + QuotText(hash)
                   + QStringLiteral(", ") + QuotText(args.value(QStringLiteral("remark"))) + QStringLiteral(", ")
                   + gNowFunc + QLatin1Char(')'));
    }
    setWindow(cn, t, back, ahead);
    tx.commit();
    // changed still tells whether the till was new (0) or had its token replaced, and that picks
    // the wording.
    io.out << (changed == 0 ? "Registered" : "Gave a new token to") << " till " << t.pos << " of store " << t.store
           << ". Its token, shown only now (set it on the till):\n"
           << token << '\n';
    return 0;
}

int revokeTill(Connection &cn, const Till &t, AdminIo &io)
{
    long changed = 0;
    // Only a row whose token is still valid is matched. Revoking the same till twice therefore
    // fails the second time, exactly like an unknown till, with exit status 1.
    cn.Execute(QStringLiteral("UPDATE POS_Till SET RevokeDate = ") + gNowFunc + QStringLiteral(", UpdDate = ") + gNowFunc
                   + keyOf(t) + QStringLiteral(" AND RevokeDate IS NULL"),
               &changed);
    if (changed == 0) {
        io.err << "ravelo-admin: error: no till " << t.pos << " of store " << t.store << " with a valid token\n";
        return 1;
    }
    io.out << "Revoked the token of till " << t.pos << " of store " << t.store << ".\n";
    return 0;
}

int listTills(Connection &cn, AdminIo &io)
{
    const RecordsetPtr rs = cn.OpenRecordset(
        QStringLiteral("SELECT StoreID, POSID, RevokeDate, FileDate, Remark FROM POS_Till ORDER BY StoreID, POSID"));
    io.out << "Store  Till        State     Registered           Remark\n";
    for (; !rs->EOF_(); rs->MoveNext()) {
        // Any non-blank RevokeDate text shows the till as revoked.
        const bool revoked = !rs->Text(QStringLiteral("RevokeDate")).trimmed().isEmpty();
        // The padding widths 6, 11, 9 and 20 line each value up under the header columns printed
        // above.
        io.out << rs->Text(QStringLiteral("StoreID")).leftJustified(6) << ' '
               << rs->Text(QStringLiteral("POSID")).leftJustified(11) << ' '
               << (revoked ? QStringLiteral("revoked") : QStringLiteral("valid")).leftJustified(9) << ' '
               << DBDateDisp(rs->Value(QStringLiteral("FileDate"))).leftJustified(20) << ' '
               << rs->Text(QStringLiteral("Remark")) << '\n';
    }
    return 0;
}

} // namespace

// Gives the lowercase hex SHA-256 of the token's UTF-8 bytes, 64 digits long. A stored TokenHash
// matches only a token hashed this same way.
QString TillTokenHash(const QString &token)
{
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

CommandDef TillDef()
{
    CommandDef c;
    c.name = kCommand;
    c.summary = QStringLiteral(
        "Registers, lists and revokes the tills that call the ticket service (ravelo-posd).\n"
        "add gives a till of a store a new token (printed once; only its SHA-256 is stored, and an older\n"
        "token of the till stops working), revoke ends the till's token, list shows every till.");
    c.positionalName = QStringLiteral("ACTION");
    c.positionalHelp = QStringLiteral("add, revoke or list");
    // The shared connection, password and APID options come first, then the till's own options.
    c.options = { ConnectionOption(), PasswordStdinOption(), ApidOption() };
    c.options += { { QStringLiteral("store"), QStringLiteral("ID"), QStringLiteral("the till's store: DF1, DF2 or HL") },
                   { QStringLiteral("pos"), QStringLiteral("ID"), QStringLiteral("the till's terminal id") },
                   { QStringLiteral("remark"), QStringLiteral("TEXT"), QStringLiteral("a note kept with the till") },
                   { QStringLiteral("days-back"), QStringLiteral("N"),
                     QStringLiteral("add: the business dates the till may name reach N days before the service's date "
                                    "(default 1: yesterday)") },
                   { QStringLiteral("days-ahead"), QStringLiteral("N"),
                     QStringLiteral("add: and N days after it (default 0)") } };
    c.details = QStringLiteral("Example:\n  ravelo-admin till add --store DF1 --pos P01 --remark \"front counter\"");
    return c;
}

int RunTill(const ParsedArgs &args, AdminIo &io)
{
    const QString action = args.positional;
    if (action != QLatin1String("add") && action != QLatin1String("revoke") && action != QLatin1String("list"))
        throw UsageError(kCommand + QStringLiteral(": the action is add, revoke or list, not \"%1\"").arg(action));
    // list needs no store or terminal, so it gets an empty Till. For add and revoke, tillOf
    // validates the arguments before any database is opened, so usage errors need no connection.
    const Till t = action == QLatin1String("list") ? Till() : tillOf(args, action);
    ConnectionPtr cn = OpenCommandDatabase(CommandConnection(args, io, kCommand));
    if (action == QLatin1String("add"))
        return addTill(*cn, t, args, io);
    if (action == QLatin1String("revoke"))
        return revokeTill(*cn, t, io);
    return listTills(*cn, io);
}

} // namespace ravelo::admin
