#include "tools/posd/PosService.h"

#include "app/errors.h"
#include "app/globals.h"
#include "app/logs.h"
#include "app/settings.h"
#include "app/util.h"
#include "db/Connection.h"
#include "db/Recordset.h"
#include "db/BoundSql.h"
#include "db/basADODB.h"
#include "db/literals.h"
#include "tickets/bmDawnfield.h"
#include "tickets/posapi.h"
#include "tools/admin/AdminCommands.h"
#include "tools/pos/PosTool.h"
#include "tools/posd/JsonText.h"
#include "tools/posd/Purge.h"

#include <algorithm>
#include <array>

#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QThread>

#include <mutex>

#include <optional>

namespace ravelo::posd {

// On SQLite one process owns the file's writes: the keys running in this
// process, as sent.
class KeysInFlight
{
public:
    bool take(const QString &id)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_keys.contains(id))
            return false;
        m_keys.insert(id);
        return true;
    }
    void give(const QString &id)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_keys.remove(id);
    }

private:
    std::mutex m_mutex;
    QSet<QString> m_keys;
};

namespace {

using admin::CommandDef;
using admin::ParsedArgs;
using admin::UsageError;

// A request that ends before its operation: status, machine code, text,
// cause.
struct Refusal
{
    int status;
    const char *code;
    QString error;
    QString cause = QString();
    int retryAfter = 1; // seconds, for 409, 429 and 503
};

// The database cannot be reached: 503 with the driver's reason.
struct Unavailable
{
    QString cause;
};

// The operations that only read: a copy of one of them does no harm, so
// they take an idempotency key but need none.
bool readsOnly(const QString &op)
{
    return op == QLatin1String("recover-book") || op == QLatin1String("check-password");
}

QByteArray toJson(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

Reply errorReply(const Refusal &f)
{
    Reply r = problemReply(f.status, QString::fromLatin1(f.code), f.error, f.retryAfter);
    if (!f.cause.isEmpty()) {
        QJsonObject o = QJsonDocument::fromJson(r.body).object();
        o.insert(QStringLiteral("cause"), f.cause);
        r.body = toJson(o);
    }
    return r;
}

// What an answer may say of an outage: the kind of cause in the program's
// words ("磁碟已滿", "資料庫伺服器沒有回應"), never a path, host or
// connection string; the whole cause goes to the service's log.
QString shownCause(const QString &cause)
{
    return DbFailureCause(cause);
}

// ---- the worker thread's connections ----------------------------------------

thread_local ConnectionPtr tMenuCn;

void dropConnections()
{
    tMenuCn.reset();
    gTKCn.reset();
    gCn.reset();
}

// One attempt, so that an outage is answered at once; the statement time-out
// of the point-of-sale terminals, so that a request behind another session's
// lock is refused instead of waiting.
ConnectionPtr openOnce(const QString &cnStr, const QString &what)
{
    auto cn = std::make_shared<Connection>();
    cn->ConnectionTimeout = 5;
    cn->CommandTimeout = IniSeconds(kIniPosTimeout, kDefaultPosTimeout);
    try {
        cn->Open(cnStr);
    } catch (const RvError &e) {
        throw Unavailable{QStringLiteral("cannot open the %1 %2: %3").arg(what, MaskPassword(cnStr), e.description().simplified())};
    }
    return cn;
}

void connectThread(const ServiceConfig &config)
{
    if (gCn && gCn->isOpen() && gTKCn && gTKCn->isOpen())
        return;
    dropConnections();
    gCn = openOnce(config.cnStr, QStringLiteral("database"));
    gTKCn = gCn;
    ConnectTK();
    if (!gTKCn || !gTKCn->isOpen()) {
        dropConnections();
        throw Unavailable{QStringLiteral("cannot open the ticket database of parameter TKCnt")};
    }
    if (!config.menuCnStr.isEmpty())
        tMenuCn = openOnce(config.menuCnStr, QStringLiteral("staff card database"));
}

bool alive(const ConnectionPtr &cn)
{
    if (!cn)
        return true;
    try {
        cn->OpenRecordset(QStringLiteral("SELECT 1"));
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

bool databaseAlive()
{
    return alive(gCn) && (gTKCn == gCn || alive(gTKCn)) && alive(tMenuCn);
}

// Runs statements of the service itself; a connection the server dropped
// (restart, network) is opened again once before the outage is reported.
template <typename F> auto onDatabase(const ServiceConfig &config, F work)
{
    for (int attempt = 0;; ++attempt) {
        connectThread(config);
        try {
            return work();
        } catch (const RvError &e) {
            if (databaseAlive())
                throw;
            dropConnections();
            if (attempt > 0)
                throw Unavailable{e.description().simplified()};
        }
    }
}

// ---- tills ------------------------------------------------------------------

struct Till
{
    QString store;
    QString pos;
    // The business dates it may name: the service's date minus daysBack to
    // plus daysAhead.
    int daysBack = 1;
    int daysAhead = 0;
    QString name() const { return store + QLatin1Char('/') + pos; }
};

// The hash of the request's till token, as POS_Till keeps it.
QString tokenHashOf(const QByteArray &authorization)
{
    // The scheme's name is case-insensitive (RFC 9110); the token follows
    // after one or more blanks.
    const QByteArray header = authorization.trimmed();
    const qsizetype blank = header.indexOf(' ');
    const QByteArray scheme = header.left(blank);
    if (blank < 0 || scheme.compare("Bearer", Qt::CaseInsensitive) != 0)
        throw Refusal{401, "token_missing", QStringLiteral("no till token (Authorization: Bearer TOKEN)")};
    const QByteArray token = header.mid(blank + 1).trimmed();
    if (token.isEmpty() || token.size() > 256)
        throw Refusal{401, "token_missing", QStringLiteral("no till token (Authorization: Bearer TOKEN)")};
    // A worker serves the same few tills over and over: the hashes of the
    // last tokens it saw are kept (a hash took a twentieth of a request).
    struct Seen
    {
        QByteArray token;
        QString hash;
    };
    thread_local std::array<Seen, 4> seen;
    thread_local std::size_t next = 0;
    // Compared in constant time: how long a guess takes tells nothing of a
    // kept token.
    const auto same = [&token](const QByteArray &kept) {
        if (kept.size() != token.size())
            return false;
        unsigned char diff = 0;
        for (qsizetype i = 0; i < kept.size(); ++i)
            diff |= static_cast<unsigned char>(kept.at(i) ^ token.at(i));
        return diff == 0;
    };
    for (const Seen &s : seen) {
        if (!s.hash.isEmpty() && same(s.token))
            return s.hash;
    }
    Seen &slot = seen[next++ % seen.size()];
    slot.token = token;
    slot.hash = admin::TillTokenHash(QString::fromLatin1(token));
    return slot.hash;
}

// The till of a token hash, with the business dates it may name.
const QString kTillColumns = QStringLiteral("SELECT t.StoreID, t.POSID, t.RevokeDate, g.DaysBack, g.DaysAhead");
const QString kTillOfToken = QStringLiteral(" FROM POS_Till t LEFT JOIN POS_TillGuard g ON g.StoreID = t.StoreID AND "
                                            "g.POSID = t.POSID WHERE t.TokenHash = ");

BoundSql tillRow(const QString &tokenHash)
{
    return BoundSql().sql(kTillColumns + kTillOfToken).text(tokenHash);
}

Till tillOf(const RecordsetPtr &rs)
{
    if (rs->EOF_())
        throw Refusal{401, "token_unknown", QStringLiteral("unknown till token")};
    if (!rs->Text(QStringLiteral("RevokeDate")).trimmed().isEmpty())
        throw Refusal{401, "token_revoked", QStringLiteral("the till's token is revoked")};
    Till till{rs->Text(QStringLiteral("StoreID")).trimmed(), rs->Text(QStringLiteral("POSID")).trimmed()};
    if (!rs->Value(QStringLiteral("DaysBack")).isNull())
        till.daysBack = rs->Value(QStringLiteral("DaysBack")).toInt();
    if (!rs->Value(QStringLiteral("DaysAhead")).isNull())
        till.daysAhead = rs->Value(QStringLiteral("DaysAhead")).toInt();
    return till;
}

Till authenticate(const ServiceConfig &config, const QByteArray &authorization)
{
    const QString hash = tokenHashOf(authorization);
    return onDatabase(config, [&] { return tillOf(gCn->OpenRecordsetBound(tillRow(hash))); });
}

// ---- the request ----------------------------------------------------------------

const CommandDef *defOf(const QList<CommandDef> &defs, const QString &op)
{
    for (const CommandDef &s : defs) {
        if (s.name == op)
            return &s;
    }
    return nullptr;
}

const admin::OptionDef *optionOf(const CommandDef &def, const QString &name)
{
    for (const admin::OptionDef &o : def.options) {
        if (o.name == name)
            return &o;
    }
    return nullptr;
}

struct Request
{
    ParsedArgs args;  // the operation's options, as ravelo-pos's checks read them
    PosRequest pos;   // the typed request
    QString opDay;    // the business day, yyyy/MM/dd
    QString hash;     // of the operation and the body without the card
};

// The body's members are the operation's options ("bill", "order", "force",
// ...), "ticket" and "card" (the staff card), taken straight into the typed
// request. The till's id and store are those of its registration: a body
// naming others is refused, and the connection options stay the service's.
// The business day a request names ("opdate"), or the service's day.
QDate businessDayOf(const QString &opDate, const QDate &today)
{
    return opDate.isEmpty() ? today : ReadDate(opDate).date();
}

Request parseRequest(const QString &op, const QJsonObject &body, const Till &till, const QDate &today)
{
    static const QList<CommandDef> defs = pos::operationDefs();
    const CommandDef *def = defOf(defs, op);
    Request r;
    QString card;
    QJsonObject hashed = body;
    for (auto it = body.begin(); it != body.end(); ++it) {
        const QString key = it.key();
        const QJsonValue v = it.value();
        // A JSON escape can make half a character ("\ud800") or a NUL, which
        // no database text holds as sent: refused before anything runs.
        if (!IsStorableText(key) || (v.isString() && !IsStorableText(v.toString())))
            throw Refusal{400, "invalid_text", op + QStringLiteral(": the member \"%1\" holds text that is not valid Unicode")
                                   .arg(WithoutLoneSurrogates(key).remove(QChar(0)))};
        if (key == QLatin1String("pos") || key == QLatin1String("store")) {
            const QString own = key == QLatin1String("pos") ? till.pos : till.store;
            if (!v.isString() || v.toString().trimmed() != own)
                throw Refusal{403, "another_till", QStringLiteral("this till is %1 of store %2; the request names another %3")
                                       .arg(till.pos, till.store, key)};
            continue;
        }
        if (key == QLatin1String("card") || key == QLatin1String("ticket")) {
            if (!v.isString())
                throw Refusal{400, "invalid_request", op + QStringLiteral(": \"%1\" is a text").arg(key)};
            if (key == QLatin1String("card")) {
                card = v.toString();
                hashed.remove(key);
            } else if (def->positionalName.isEmpty() || v.toString().startsWith(QLatin1Char('-'))) {
                throw Refusal{400, "invalid_request", op + QStringLiteral(": unexpected ticket \"%1\"").arg(v.toString())};
            } else {
                r.args.positional = v.toString();
            }
            continue;
        }
        const admin::OptionDef *o = optionOf(*def, key);
        if (!o || key.endsWith(QLatin1String("connection")))
            throw Refusal{400, "invalid_request", op + QStringLiteral(": unknown member \"%1\"").arg(key)};
        if (o->valueName.isEmpty()) {
            if (!v.isBool())
                throw Refusal{400, "invalid_request", op + QStringLiteral(": \"%1\" is true or false").arg(key)};
            if (v.toBool())
                r.args.flags.insert(key);
        } else {
            if (!v.isString())
                throw Refusal{400, "invalid_request", op + QStringLiteral(": \"%1\" is a text").arg(key)};
            r.args.values.insert(key, v.toString());
        }
    }
    for (const admin::OptionDef &o : def->options) {
        if (o.required && !r.args.has(o.name))
            throw Refusal{400, "invalid_request", op + QStringLiteral(": option %1 is required").arg(o.name)};
    }
    if (!def->positionalName.isEmpty() && r.args.positional.isEmpty())
        throw Refusal{400, "invalid_request", op + QStringLiteral(": %1 is required").arg(def->positionalName)};
    try {
        pos::checkOperationArgs(op, r.args);
        r.pos = pos::requestOf(op, r.args, card);
    } catch (const UsageError &e) {
        throw Refusal{400, "invalid_request", e.text().replace(QStringLiteral("--"), QString())};
    }
    if (pos::needsCard(op, r.args) && !pos::cardGiven(card))
        throw Refusal{400, "invalid_request", op + QStringLiteral(": the staff card (\"card\") is missing")};
    // A till names its business date, but only within its window around the
    // service's date: a voucher expired yesterday is not redeemed "last week".
    const QDate day = businessDayOf(r.args.value(QStringLiteral("opdate")), today);
    const QDate first = today.addDays(-till.daysBack);
    const QDate last = today.addDays(till.daysAhead);
    if (day < first || day > last)
        throw Refusal{422, "business_date_refused", QStringLiteral("the business date %1 is outside this till's dates (%2 to %3)")
                               .arg(DayText(day), DayText(first), DayText(last))};
    r.opDay = DayText(day);
    r.hash = QString::fromLatin1(
        QCryptographicHash::hash(op.toUtf8() + '\n' + toJson(hashed), QCryptographicHash::Sha256).toHex());
    return r;
}

// ---- the answer ------------------------------------------------------------------

// ---- one meaning on every endpoint -----------------------------------------------

// The stable code of a ticket's state in the module's return codes.
QString codeOfReturn(const QString &returnCode)
{
    static const QHash<QString, QString> codes = {
        {QStringLiteral("9001"), QStringLiteral("no_such_ticket")},
        {QStringLiteral("9002"), QStringLiteral("not_valid_in_store")},
        {QStringLiteral("9003"), QStringLiteral("expired")},
        {QStringLiteral("9004"), QStringLiteral("not_sold")},
        {QStringLiteral("9005"), QStringLiteral("already_redeemed")},
    };
    return codes.value(returnCode);
}

// The stable code of a sale's, gift's or bill update's refusal text.
QString codeOfMessage(const QString &msg)
{
    struct Text
    {
        const char *start;
        const char *code;
    };
    static const Text texts[] = {
        {"沒有這個票券號碼或未提領", "no_such_ticket"}, {"此票券本店不適用", "not_valid_in_store"},
        {"票券已過期", "expired"},                     {"票券已售出", "already_sold"},
        {"票券已回收", "already_redeemed"},            {"票券號", "invalid_ticket_number"},
        {"營業日期錯誤", "invalid_business_date"},
    };
    for (const Text &t : texts) {
        if (msg.startsWith(QString::fromUtf8(t.start)))
            return QString::fromLatin1(t.code);
    }
    return QString();
}

// ok, outcome and code: the same meaning on every endpoint, beside the
// module's own members (whose Result means "done" on some endpoints and
// "0 done, 2 refused" on others). outcome: done, refused (by the ticket's
// state: a till tells the customer) or not_done (a failure: try again or
// call for help); code: a stable name of the case.
void addOutcome(JsonObjectText &o, const PosAnswer &a)
{
    QString outcome = QStringLiteral("not_done");
    QString code = QStringLiteral("operation_failed");
    if (a.exitStatus == 0) {
        outcome = QStringLiteral("done");
        code = QStringLiteral("done");
    } else if (a.cardCheck == std::optional<bool>(false)
               || (a.operation == PosOperation::CheckPassword && a.done == std::optional<bool>(false))) {
        code = QStringLiteral("card_refused");
    } else if (a.operation == PosOperation::RecoverBook || a.operation == PosOperation::BookRecover) {
        if (a.exitStatus == 2) {
            outcome = QStringLiteral("refused");
            code = QStringLiteral("book_has_invalid_tickets");
        } else if (a.returnMsg && !codeOfMessage(*a.returnMsg).isEmpty()) {
            code = codeOfMessage(*a.returnMsg);
        }
    } else if (a.ticket) {
        const QString c = codeOfReturn(a.ticket->ReturnCode);
        if (!c.isEmpty()) {
            outcome = QStringLiteral("refused");
            code = c;
        } else if (!codeOfMessage(a.ticket->ReturnMsg).isEmpty()) {
            code = codeOfMessage(a.ticket->ReturnMsg);
        }
    } else if (a.returnMsg) {
        const QString c = codeOfMessage(*a.returnMsg);
        if (!c.isEmpty()) {
            code = c;
            if (c != QLatin1String("invalid_ticket_number") && c != QLatin1String("invalid_business_date"))
                outcome = QStringLiteral("refused");
        }
    }
    o.set(QStringLiteral("ok"), a.exitStatus == 0);
    o.set(QStringLiteral("outcome"), outcome);
    o.set(QStringLiteral("code"), code);
}

// The amount as a number beside the module's text.
void addPrice(JsonObjectText &o, const QString &text)
{
    bool ok = false;
    const double price = text.toDouble(&ok);
    if (ok)
        o.set(QStringLiteral("price"), price);
}

// One of a book's entries, its texts on one line each.
QByteArray entryJson(const clsTKRecoverData &e)
{
    const auto line = [](const QString &text) {
        return QString(text).replace(QLatin1String("\r\n"), QLatin1String(" ")).simplified();
    };
    const std::pair<QString, const QString *> members[] = {
        {QStringLiteral("TKNo"), &e.TKNo},         {QStringLiteral("ReturnCode"), &e.ReturnCode},
        {QStringLiteral("ReturnMsg"), &e.ReturnMsg}, {QStringLiteral("TKType"), &e.TKType},
        {QStringLiteral("TKName"), &e.TKName},     {QStringLiteral("TKPrice"), &e.TKPrice},
        {QStringLiteral("TK_RNo"), &e.TK_RNo},     {QStringLiteral("RecvNo"), &e.RecvNo},
        {QStringLiteral("IssNo"), &e.IssNo}};
    JsonObjectText o;
    for (const auto &[name, value] : members)
        o.set(name, line(*value));
    addPrice(o, line(e.TKPrice));
    return o.text();
}

// The typed answer as JSON, under the names ravelo-pos prints: the flags as
// true/false, a numeric Result as a number, the twelve entries as the array
// Entries; the texts one line each, as printed.
QByteArray answerOf(const PosAnswer &a)
{
    JsonObjectText o;
    o.set(QStringLiteral("Operation"), PosOperationName(a.operation));
    o.set(QStringLiteral("ExitStatus"), a.exitStatus);
    QString price;
    for (const auto &f : a.lines()) {
        if (f.first.startsWith(QLatin1String("Entry")))
            continue;
        if (f.first == QLatin1String("Result") || f.first == QLatin1String("CardCheck") || f.first == QLatin1String("Forced"))
            continue;
        o.set(f.first, f.second);
        if (f.first == QLatin1String("TKPrice"))
            price = f.second;
    }
    if (a.done)
        o.set(QStringLiteral("Result"), *a.done);
    if (a.result)
        o.set(QStringLiteral("Result"), *a.result);
    if (a.cardCheck)
        o.set(QStringLiteral("CardCheck"), *a.cardCheck);
    if (a.forced)
        o.set(QStringLiteral("Forced"), *a.forced);
    if (!a.entries.isEmpty()) {
        QByteArray entries = "[";
        for (const clsTKRecoverData &e : a.entries) {
            if (entries.size() > 1)
                entries.append(',');
            entries.append(entryJson(e));
        }
        entries.append(']');
        o.setJson(QStringLiteral("Entries"), entries);
    }
    addPrice(o, price);
    addOutcome(o, a);
    return o.text();
}

// The exit status of ravelo-pos as an HTTP status: done, refused by the
// ticket's state, not done.
int httpStatusOf(int exitStatus)
{
    // A lost connection: nothing stored, or unknown; the copy sent again
    // with the same key finds the stored answer or runs.
    if (exitStatus == kPosNotStored || exitStatus == kPosOutcomeUnknown)
        return 503;
    return exitStatus == 0 ? 200 : exitStatus == 2 ? 409 : 422;
}

// ---- idempotency ----------------------------------------------------------------

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// A request's key while it runs, so that a copy arriving meanwhile is told
// at once to come again (409) instead of waiting for it. On PostgreSQL a
// lock on the key, taken with the transaction's beginning if no other
// session holds it: instances sharing the database see each other's. Its
// answer: 1 taken, 0 held by another copy.
BoundSql keyLock(const Till &till, const QByteArray &key)
{
    return BoundSql()
        .sql(QStringLiteral("select case when pg_try_advisory_xact_lock(hashtextextended("))
        .text(QStringLiteral("POS_Request:") + till.name() + QLatin1Char('/') + QString::fromLatin1(key))
        .sql(QStringLiteral(", 0)) then 1 else 0 end"));
}

// The key held from its take to the end of its request.
class KeyHeld
{
public:
    KeyHeld(KeysInFlight &keys, QString id) : m_keys(keys), m_id(std::move(id)), m_taken(keys.take(m_id)) {}
    ~KeyHeld()
    {
        if (m_taken)
            m_keys.give(m_id);
    }
    KeyHeld(const KeyHeld &) = delete;
    KeyHeld &operator=(const KeyHeld &) = delete;
    bool taken() const { return m_taken; }

private:
    KeysInFlight &m_keys;
    QString m_id;
    bool m_taken;
};

Refusal inProgress()
{
    return Refusal{409, "request_in_progress",
                   QStringLiteral("the first copy of this request is still running; send it again later")};
}

// The rows of a till's key.
BoundSql whereKey(BoundSql sql, const Till &till, const QByteArray &key)
{
    return sql.sql(QStringLiteral(" WHERE StoreID = "))
        .text(till.store)
        .sql(QStringLiteral(" AND POSID = "))
        .text(till.pos)
        .sql(QStringLiteral(" AND IdemKey = "))
        .text(QString::fromLatin1(key));
}

// The key's answers of the last day, and any of the same business day.
BoundSql keyRows(const Till &till, const QByteArray &key, const QString &opDay, qint64 now)
{
    return whereKey(BoundSql().sql(QStringLiteral("SELECT OPDay, RequestHash, ClaimedAt, HttpStatus, Answer FROM POS_Request")),
                    till, key)
        .sql(QStringLiteral(" AND (ClaimedAt >= "))
        .number(QString::number(now - kKeyLifetimeMs))
        .sql(QStringLiteral(" OR OPDay = "))
        .text(opDay)
        .sql(QStringLiteral(") ORDER BY ClaimedAt DESC"));
}

// The till's row of a token with keyLock of its key in column KeyTaken, to
// be sent before the till is known: with the transaction's beginning and the
// key's rows, one round trip. The lock's name is keyLock's; it is taken
// before the key's rows are read, by the statement before theirs.
BoundSql tillRowWithKeyLock(const QString &tokenHash, const QByteArray &key)
{
    return BoundSql()
        .sql(kTillColumns + QStringLiteral(", case when pg_try_advisory_xact_lock(hashtextextended('POS_Request:' || "
                                           "trim(t.StoreID) || '/' || trim(t.POSID) || '/' || "))
        .text(QString::fromLatin1(key))
        .sql(QStringLiteral(", 0)) then 1 else 0 end AS KeyTaken") + kTillOfToken)
        .text(tokenHash);
}

BoundSql keyRowsByToken(const QString &tokenHash, const QByteArray &key, const QString &opDay, qint64 now)
{
    return BoundSql()
        .sql(QStringLiteral("SELECT r.OPDay, r.RequestHash, r.ClaimedAt, r.HttpStatus, r.Answer FROM POS_Request r "
                            "JOIN POS_Till t ON r.StoreID = trim(t.StoreID) AND r.POSID = trim(t.POSID) WHERE t.TokenHash = "))
        .text(tokenHash)
        .sql(QStringLiteral(" AND r.IdemKey = "))
        .text(QString::fromLatin1(key))
        .sql(QStringLiteral(" AND (r.ClaimedAt >= "))
        .number(QString::number(now - kKeyLifetimeMs))
        .sql(QStringLiteral(" OR r.OPDay = "))
        .text(opDay)
        .sql(QStringLiteral(") ORDER BY r.ClaimedAt DESC"));
}

// What the rows of a key say of this request: its first answer (replay),
// a refusal (the key belongs to another request of the same business day),
// or nothing (a new request; also a key reused on another business day with
// another body). A row without answer is a claim of an earlier version of
// the service, which stored the answer after the operation: taken over once
// it is old, as that version did.
std::optional<Reply> earlierAnswer(const ServiceConfig &config, const Till &till, const QByteArray &key,
                                   const Request &req, const RecordsetPtr &rs, qint64 now)
{
    std::optional<Reply> replay;
    bool refused = false;
    for (; !rs->EOF_(); rs->MoveNext()) {
        const bool sameDay = rs->Text(QStringLiteral("OPDay")).trimmed() == req.opDay;
        const bool sameRequest = rs->Text(QStringLiteral("RequestHash")).trimmed() == req.hash;
        const qint64 claimedAt = rs->Value(QStringLiteral("ClaimedAt")).toLongLong();
        if (rs->Value(QStringLiteral("Answer")).isNull()) {
            if (!sameDay)
                continue;
            if (now - claimedAt < config.takeoverMs)
                throw inProgress();
            gTKCn->ExecuteBound(whereKey(BoundSql().sql(QStringLiteral("DELETE FROM POS_Request")), till, key)
                                    .sql(QStringLiteral(" AND OPDay = "))
                                    .text(req.opDay)
                                    .sql(QStringLiteral(" AND Answer IS NULL")));
            continue;
        }
        if (sameRequest && !replay) {
            Reply r;
            r.status = rs->Value(QStringLiteral("HttpStatus")).toInt();
            r.body = rs->Text(QStringLiteral("Answer")).toUtf8();
            r.headers.append(qMakePair(QByteArray("Idempotent-Replayed"), QByteArray("true")));
            replay = r;
        } else if (!sameRequest && sameDay) {
            refused = true;
        }
    }
    if (replay)
        return replay;
    if (refused)
        throw Refusal{422, "idempotency_key_reused", QStringLiteral("the idempotency key was used for another request of this till today")};
    return std::nullopt;
}

BoundSql answerRow(const Till &till, const QString &op, const QByteArray &key, const Request &req, qint64 now,
                   const Reply &r)
{
    return BoundSql()
        .sql(QStringLiteral("INSERT INTO POS_Request (StoreID, POSID, IdemKey, OPDay, Operation, RequestHash, ClaimedAt, "
                            "HttpStatus, Answer, FileDate, UpdDate) VALUES ("))
        .text(till.store)
        .sql(QStringLiteral(", "))
        .text(till.pos)
        .sql(QStringLiteral(", "))
        .text(QString::fromLatin1(key))
        .sql(QStringLiteral(", "))
        .text(req.opDay)
        .sql(QStringLiteral(", "))
        .text(op)
        .sql(QStringLiteral(", "))
        .text(req.hash)
        .sql(QStringLiteral(", "))
        .number(QString::number(now))
        .sql(QStringLiteral(", "))
        .number(QString::number(r.status))
        .sql(QStringLiteral(", "))
        .text(QString::fromUtf8(r.body))
        .sql(QStringLiteral(", ") + gNowFunc + QStringLiteral(", ") + gNowFunc + QStringLiteral(")"));
}

// ---- one operation ------------------------------------------------------------

// The terminal of a request: the till of its token, the business date and
// user it names (or the service's), this worker's connections.
PosTerminal terminalOf(const ServiceConfig &config, const Till &till, const Request &req)
{
    PosTerminal t;
    t.pos = till.pos;
    t.store = till.store;
    t.businessDate = req.args.has(QStringLiteral("opdate")) ? req.args.value(QStringLiteral("opdate")) : req.opDay;
    t.user = req.args.has(QStringLiteral("user")) ? req.args.value(QStringLiteral("user")) : config.user;
    t.tickets = gTKCn;
    t.cards = tMenuCn ? tMenuCn : gCn;
    t.ticketLog = TKLogFilePath(LocalNow().date);
    return t;
}

// Failures that say the database cannot take the request now (full disk,
// read-only file, disk fault, server gone or read-only, another session's
// lock, a statement that ran out of time, as one does on a server that was
// frozen): nothing was done, and the same request later may succeed.
bool unavailableCause(const QString &failure)
{
    static const QStringList causes = {QStringLiteral("磁碟已滿"), QStringLiteral("資料庫唯讀, 無法寫入"),
                                       QStringLiteral("磁碟讀寫錯誤"),
                                       QStringLiteral("資料被其他工作站鎖定, 請稍後再試"),
                                       QStringLiteral("資料庫作業逾時")};
    return DbServerLost(failure) || causes.contains(DbFailureCause(failure));
}

// The cause of an outage with where it happened, for the service's log.
QString whereFailed(const ServiceConfig &config, const QString &cause)
{
    return cause + QStringLiteral(" (") + MaskPassword(config.cnStr) + QLatin1Char(')');
}

// The operating user a till names must be a user of the menu database who
// is not frozen. A request that names none runs as the service's own user
// (--user, else DefUserID of KQPARAM.INI): the administrator's choice, not
// the till's, and not looked up.
void checkUser(const Request &req)
{
    if (!req.args.has(QStringLiteral("user")))
        return;
    const QString user = req.args.value(QStringLiteral("user")).trimmed();
    Connection &menu = tMenuCn ? *tMenuCn : *gCn;
    const RecordsetPtr rs = menu.OpenRecordsetBound(
        BoundSql().sql(QStringLiteral("SELECT FreezeDate FROM KQ_User WHERE UserID = ")).text(user));
    if (rs->EOF_())
        throw Refusal{422, "user_refused", QStringLiteral("the user \"%1\" is no user of the menu database").arg(user)};
    if (!rs->Text(QStringLiteral("FreezeDate")).trimmed().isEmpty())
        throw Refusal{422, "user_refused", QStringLiteral("the user \"%1\" is frozen").arg(user)};
}

// ---- staff cards ---------------------------------------------------------------

BoundSql guardRow(const QString &head, const Till &till)
{
    return BoundSql()
        .sql(head + QStringLiteral(" WHERE StoreID = "))
        .text(till.store)
        .sql(QStringLiteral(" AND POSID = "))
        .text(till.pos);
}

// A till tries one staff card at a time: the gate is taken by a conditional
// write (its time has come) and held for a second, so that guesses sent at
// once, to any instance, queue through it and are answered 429. After
// failures in a row the time moves out: none after the first, then 1, 2,
// 4, ... seconds, and after PosCardFailures (default 5) the till is locked
// for PosCardLockout seconds (default 900).
void takeCardGate(Connection &cn, const Till &till, qint64 now)
{
    cn.ExecuteBound(BoundSql()
                        .sql(QStringLiteral("INSERT INTO POS_TillGuard (StoreID, POSID) VALUES ("))
                        .text(till.store)
                        .sql(QStringLiteral(", "))
                        .text(till.pos)
                        .sql(QStringLiteral(") ON CONFLICT DO NOTHING")));
    long changed = 0;
    cn.ExecuteBound(guardRow(QStringLiteral("UPDATE POS_TillGuard SET CardRetryAt = ") + QString::number(now + 1000), till)
                        .sql(QStringLiteral(" AND CardRetryAt <= "))
                        .number(QString::number(now)),
                    &changed);
    if (changed == 1)
        return;
    const RecordsetPtr rs = cn.OpenRecordsetBound(guardRow(QStringLiteral("SELECT CardRetryAt FROM POS_TillGuard"), till));
    const qint64 at = rs->EOF_() ? now + 1000 : rs->Value(0).toLongLong();
    Refusal r{429, "card_lockout", QStringLiteral("staff cards were refused on this till; try again later")};
    r.retryAfter = int((at - now + 999) / 1000);
    throw r;
}

// The card's outcome: a refusal moves the till's next try out; an accepted
// card clears its failures; a request that checked no card only gives the
// gate back.
void recordCard(Connection &cn, const Till &till, std::optional<bool> accepted)
{
    const qint64 now = nowMs();
    if (!accepted) {
        cn.ExecuteBound(guardRow(QStringLiteral("UPDATE POS_TillGuard SET CardRetryAt = 0"), till)
                            .sql(QStringLiteral(" AND CardFails = 0")));
        return;
    }
    if (*accepted) {
        cn.ExecuteBound(guardRow(QStringLiteral("UPDATE POS_TillGuard SET CardFails = 0, CardRetryAt = 0"), till));
        return;
    }
    cn.ExecuteBound(guardRow(QStringLiteral("UPDATE POS_TillGuard SET CardFails = CardFails + 1"), till));
    const RecordsetPtr rs = cn.OpenRecordsetBound(guardRow(QStringLiteral("SELECT CardFails FROM POS_TillGuard"), till));
    const int fails = rs->EOF_() ? 1 : rs->Value(0).toInt();
    const int limit = qMax(1, IniSeconds(QStringLiteral("PosCardFailures"), 5));
    const qint64 lockout = IniSeconds(QStringLiteral("PosCardLockout"), 900);
    // A cashier may mistype once; then 1, 2, 4, ... seconds, then the lockout.
    const qint64 wait = fails >= limit ? lockout : fails < 2 ? 0 : qMin<qint64>(lockout, qint64(1) << qMin(fails - 2, 20));
    cn.ExecuteBound(guardRow(QStringLiteral("UPDATE POS_TillGuard SET CardRetryAt = ") + QString::number(now + wait * 1000),
                             till));
    WriteLog(QStringLiteral("ravelo-posd: staff card refused on till %1 (%2 in a row; next try in %3 s)")
                 .arg(till.name())
                 .arg(fails)
                 .arg(wait));
}

// Whether the answer checked a staff card, and its outcome.
std::optional<bool> cardOutcome(const PosAnswer &a)
{
    return a.operation == PosOperation::CheckPassword ? a.done : a.cardCheck;
}

// The operation's own answer, after the checks of what the till may ask.
// failed: it met a database failure, so its own transaction wrote nothing.
Reply runOperation(const ServiceConfig &config, const QString &op, const Till &till, const Request &req, qint64 now,
                   bool &failed)
{
    checkUser(req);
    const PosTerminal terminal = terminalOf(config, till, req);
    if (req.pos.operation == PosOperation::UpdateCheckNo) {
        const PosTerminalScope scope(terminal);
        QString why;
        if (!BillNumbersOwned(req.pos.ticket, req.pos.kind, why))
            throw Refusal{403, "another_store", why};
    }
    const bool card = pos::needsCard(op, req.args);
    if (card)
        takeCardGate(*gCn, till, now);
    Err.Clear();
    const PosAnswer answer = RunPos(req.pos, terminal);
    failed = Err.Number != 0;
    if (card && !failed)
        recordCard(*gCn, till, cardOutcome(answer));
    Reply r;
    r.status = httpStatusOf(answer.exitStatus);
    r.body = answerOf(answer);
    return r;
}

// A line in the day's ticket log when an operation ran but its transaction
// was not committed: the operation's own lines above it were written
// before the commit, so that no stored redemption lacks its line.
void logNotStored(const QString &op, const Request &req, const QString &why)
{
    WriteLog(QStringLiteral("未存檔-") + op + QLatin1Char('-') + req.pos.ticket + QLatin1Char(':') + why,
             TKLogFilePath(LocalNow().date));
}

void rollbackQuietly(TransactionGuard &trans)
{
    try {
        trans.rollback();
    } catch (const std::exception &) {
        // The connection dropped the transaction with its failure.
    }
}

// An Idempotency-Key as tills may send it: up to 100 visible ASCII
// characters.
bool keyWellFormed(const QByteArray &key)
{
    return key.size() <= 100 && std::all_of(key.begin(), key.end(), [](char ch) { return ch >= 0x21 && ch <= 0x7e; });
}

void checkKey(const QString &op, const QByteArray &key)
{
    if (key.size() > 100)
        throw Refusal{400, "idempotency_key_invalid", QStringLiteral("the Idempotency-Key has more than 100 characters")};
    if (!keyWellFormed(key))
        throw Refusal{400, "idempotency_key_invalid",
                      QStringLiteral("the Idempotency-Key holds other than visible ASCII characters")};
    if (key.isEmpty() && !readsOnly(op))
        throw Refusal{400, "idempotency_key_missing", QStringLiteral("an Idempotency-Key header is required")};
}

// One request in one transaction on the ticket connection: the key's earlier
// answers, the operation, and its answer stored beside what it wrote, so
// that a key has its answer exactly when its operation's writes committed.
// A connection the server dropped before the commit is opened again once and
// the request run anew: nothing of it had committed. A commit that fails
// leaves the outcome to the key: a copy sent later finds the answer or runs.
// The till is found by the token first, and refusals come in the order
// tills know: the token, the body, the key. On a server where the tills and
// the tickets share the connection, a keyed request's till is read in the
// round trip that begins its transaction and reads its key's rows.
Reply runRequest(const ServiceConfig &config, KeysInFlight &keys, const Call &call, const QJsonObject &body,
                 const QDate &today, Till &till)
{
    const QString &op = call.operation;
    const QByteArray &key = call.idempotencyKey;
    std::optional<Request> parsed;
    const auto identify = [&] {
        parsed = parseRequest(op, body, till, today);
        checkKey(op, key);
    };
    std::optional<KeyHeld> held;
    for (int attempt = 0;; ++attempt) {
        connectThread(config);
        Connection &cn = *gTKCn;
        const bool pg = cn.driverName() == QLatin1String("QPSQL");
        const bool early = !parsed && pg && gTKCn == gCn && !key.isEmpty() && keyWellFormed(key);
        if (!parsed && !early) {
            till = authenticate(config, call.authorization);
            identify();
        }
        const qint64 now = nowMs();
        bool ran = false;
        try {
            if (key.isEmpty()) {
                const Request &req = *parsed;
                // Only reading operations go without a key.
                bool failed = false;
                Reply r = runOperation(config, op, till, req, now, failed);
                if (failed && (!databaseAlive() || unavailableCause(Err.Description)))
                    throw Unavailable{Err.Description.simplified()};
                return r;
            }
            if (!pg && !held) {
                held.emplace(keys, till.name() + QLatin1Char('/') + QString::fromLatin1(key));
                if (!held->taken())
                    throw inProgress();
            }
            QVector<BoundSql> first;
            if (early) {
                const QString hash = tokenHashOf(call.authorization);
                const QDate day = businessDayOf(body.value(QStringLiteral("opdate")).toString(), today);
                first << tillRowWithKeyLock(hash, key) << keyRowsByToken(hash, key, DayText(day), now);
            } else {
                if (pg)
                    first << keyLock(till, key);
                first << keyRows(till, key, parsed->opDay, now);
            }
            QVector<RecordsetPtr> found;
            TransactionGuard trans(cn, true, first, found);
            if (early) {
                till = tillOf(found.first());
                identify();
            }
            const Request &req = *parsed;
            if (pg && (early ? found.first()->Value(QStringLiteral("KeyTaken")) : found.first()->Value(0)).toInt() != 1)
                throw inProgress();
            if (std::optional<Reply> replay = earlierAnswer(config, till, key, req, found.last(), now))
                return *replay;
            bool failed = false;
            ran = true;
            Reply r = runOperation(config, op, till, req, now, failed);
            if (failed) {
                // Nothing of the operation stays; its answer is not kept, so
                // that a copy runs it again once the database is back.
                const QString cause = Err.Description.simplified();
                rollbackQuietly(trans);
                if (!databaseAlive() || unavailableCause(cause))
                    throw Unavailable{cause};
                return r;
            }
            try {
                // The answer and the commit in one round trip: a failure of
                // either leaves the outcome to the key, as a lost commit does.
                trans.commitWith({answerRow(till, op, key, req, now, r)});
            } catch (const RvError &e) {
                const QString cause = e.description().simplified();
                logNotStored(op, req, QStringLiteral("commit: ") + cause);
                throw Unavailable{cause};
            }
            return r;
        } catch (const RvError &e) {
            const QString cause = e.description().simplified();
            if (ran)
                logNotStored(op, *parsed, cause);
            if (databaseAlive()) {
                if (unavailableCause(cause))
                    throw Unavailable{cause};
                throw;
            }
            dropConnections();
            if (attempt > 0)
                throw Unavailable{cause};
        }
    }
}

} // namespace

Reply problemReply(int status, const QString &code, const QString &detail, int retryAfter)
{
    // One title per code, as RFC 9457 has it for a type; the detail is the
    // text of this occurrence.
    static const QHash<QString, QString> titles = {
        {QStringLiteral("invalid_json"), QStringLiteral("The body is no JSON object")},
        {QStringLiteral("invalid_request"), QStringLiteral("The request is not valid for the operation")},
        {QStringLiteral("invalid_text"), QStringLiteral("A text is not valid Unicode")},
        {QStringLiteral("idempotency_key_missing"), QStringLiteral("An Idempotency-Key is required")},
        {QStringLiteral("idempotency_key_invalid"), QStringLiteral("The Idempotency-Key is not valid")},
        {QStringLiteral("bad_http"), QStringLiteral("Bad HTTP request")},
        {QStringLiteral("token_missing"), QStringLiteral("No till token")},
        {QStringLiteral("token_unknown"), QStringLiteral("Unknown till token")},
        {QStringLiteral("token_revoked"), QStringLiteral("Revoked till token")},
        {QStringLiteral("another_till"), QStringLiteral("Another till or store")},
        {QStringLiteral("another_store"), QStringLiteral("Another store's ticket")},
        {QStringLiteral("not_found"), QStringLiteral("Not found")},
        {QStringLiteral("method_not_allowed"), QStringLiteral("Method not allowed")},
        {QStringLiteral("request_in_progress"), QStringLiteral("The first copy of this request is still running")},
        {QStringLiteral("content_too_large"), QStringLiteral("Content too large")},
        {QStringLiteral("unsupported_media_type"), QStringLiteral("Unsupported media type")},
        {QStringLiteral("idempotency_key_reused"), QStringLiteral("Idempotency-Key used for another request")},
        {QStringLiteral("business_date_refused"), QStringLiteral("Business date outside the till's dates")},
        {QStringLiteral("user_refused"), QStringLiteral("User refused")},
        {QStringLiteral("card_lockout"), QStringLiteral("Staff cards refused on this till")},
        {QStringLiteral("header_too_large"), QStringLiteral("Request header fields too large")},
        {QStringLiteral("internal_error"), QStringLiteral("Internal error")},
        {QStringLiteral("database_unavailable"), QStringLiteral("Database unavailable")},
        {QStringLiteral("too_many_connections"), QStringLiteral("Too many connections")},
    };
    // "error" is the text under its earlier name, for tills written before
    // the problem documents.
    const QJsonObject o{{QStringLiteral("type"), QStringLiteral("tag:ravelo,2026:posd/problem/") + code},
                        {QStringLiteral("title"), titles.value(code, code)},
                        {QStringLiteral("status"), status},
                        {QStringLiteral("detail"), detail},
                        {QStringLiteral("code"), code},
                        {QStringLiteral("error"), detail}};
    Reply r;
    r.status = status;
    r.contentType = "application/problem+json";
    r.body = toJson(o);
    if (status == 401)
        r.headers.append(qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Bearer")));
    if (status == 409 || status == 429 || status == 503)
        r.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray::number(qMax(1, retryAfter))));
    return r;
}

PosService::PosService(ServiceConfig config)
    : m_config(std::move(config)), m_keysInFlight(std::make_shared<KeysInFlight>())
{
}

QList<QString> PosService::operations()
{
    static const QList<QString> names = [] {
        QList<QString> list;
        for (const CommandDef &s : pos::operationDefs())
            list.append(s.name);
        return list;
    }();
    return names;
}

Reply PosService::health()
{
    // Anyone may ask: the answer says only whether the database answers.
    QString cause;
    try {
        onDatabase(m_config, [] {
            gCn->OpenRecordset(QStringLiteral("SELECT 1"));
            return 0;
        });
    } catch (const Unavailable &u) {
        cause = u.cause;
    } catch (const std::exception &) {
        cause = captureCurrentError().Description.simplified();
    }
    Reply r;
    if (!cause.isEmpty()) {
        WriteLog(QStringLiteral("ravelo-posd: health: database unavailable: ") + whereFailed(m_config, cause));
        r.status = 503;
        r.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray("1")));
        r.body = toJson(QJsonObject{{QStringLiteral("status"), QStringLiteral("unavailable")}});
        return r;
    }
    r.body = toJson(QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")}});
    return r;
}

Reply PosService::call(const Call &call)
{
    Till till;
    try {
        if (!operations().contains(call.operation))
            throw Refusal{404, "not_found", QStringLiteral("no such operation")};
        QJsonParseError perr;
        const QJsonDocument doc = QJsonDocument::fromJson(call.body.isEmpty() ? QByteArray("{}") : call.body, &perr);
        if (perr.error != QJsonParseError::NoError || !doc.isObject())
            throw Refusal{400, "invalid_json", QStringLiteral("the body is no JSON object"), perr.errorString()};
        Reply r = runRequest(m_config, *m_keysInFlight, call, doc.object(), LocalNow().date, till);
        r.till = till.name();
        return r;
    } catch (const Refusal &f) {
        Reply r = errorReply(f);
        r.till = till.name();
        return r;
    } catch (const Unavailable &u) {
        WriteLog(QStringLiteral("ravelo-posd: database unavailable: ") + whereFailed(m_config, u.cause));
        Reply r = errorReply(Refusal{503, "database_unavailable", QStringLiteral("database unavailable"), shownCause(u.cause)});
        r.till = till.name();
        return r;
    } catch (const RvError &e) {
        // A database that cannot take the request now, met outside the
        // request's transaction (the till's row): nothing was stored, so the
        // same request with the same key may be sent again.
        if (unavailableCause(e.description())) {
            const QString cause = e.description().simplified();
            WriteLog(QStringLiteral("ravelo-posd: database unavailable: ") + whereFailed(m_config, cause));
            Reply r = errorReply(Refusal{503, "database_unavailable", QStringLiteral("database unavailable"), shownCause(cause)});
            r.till = till.name();
            return r;
        }
        WriteErrLog(QStringLiteral("ravelo-posd ") + call.operation);
        Reply r = problemReply(500, QStringLiteral("internal_error"), QStringLiteral("internal error"));
        r.till = till.name();
        return r;
    } catch (const std::exception &) {
        // The statement and the database's words go to the error log only.
        WriteErrLog(QStringLiteral("ravelo-posd ") + call.operation);
        Reply r = problemReply(500, QStringLiteral("internal_error"), QStringLiteral("internal error"));
        r.till = till.name();
        return r;
    }
}

} // namespace ravelo::posd
