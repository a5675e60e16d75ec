#include "tools/posd/PosService.h"

#include "app/errors.h"
#include "app/globals.h"
#include "app/logs.h"
#include "app/settings.h"
#include "db/Connection.h"
#include "db/Recordset.h"
#include "db/BoundSql.h"
#include "db/basADODB.h"
#include "db/literals.h"
#include "tickets/bmDawnfield.h"
#include "tools/admin/AdminCommands.h"
#include "tools/pos/PosTool.h"
#include "tools/posd/Purge.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <optional>

namespace ravelo::posd {

namespace {

using admin::CommandDef;
using admin::ParsedArgs;
using admin::UsageError;

// A request that ends before its operation: status, error text, cause.
struct Refusal
{
    int status;
    QString error;
    QString cause;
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

Reply errorReply(int status, const QString &error, const QString &cause = QString())
{
    QJsonObject o{{QStringLiteral("error"), error}};
    if (!cause.isEmpty())
        o.insert(QStringLiteral("cause"), cause);
    Reply r;
    r.status = status;
    r.body = toJson(o);
    if (status == 401)
        r.headers.append(qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Bearer")));
    if (status == 503)
        r.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray("1")));
    return r;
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
    QString name() const { return store + QLatin1Char('/') + pos; }
};

Till authenticate(const ServiceConfig &config, const QByteArray &authorization)
{
    const QByteArray scheme = "Bearer ";
    if (!authorization.startsWith(scheme))
        throw Refusal{401, QStringLiteral("no till token (Authorization: Bearer TOKEN)"), QString()};
    const QByteArray token = authorization.mid(scheme.size()).trimmed();
    if (token.isEmpty() || token.size() > 256)
        throw Refusal{401, QStringLiteral("no till token (Authorization: Bearer TOKEN)"), QString()};
    const QString hash = admin::TillTokenHash(QString::fromLatin1(token));
    return onDatabase(config, [&] {
        const RecordsetPtr rs = gCn->OpenRecordsetBound(
            BoundSql().sql(QStringLiteral("SELECT StoreID, POSID, RevokeDate FROM POS_Till WHERE TokenHash = ")).text(hash));
        if (rs->EOF_())
            throw Refusal{401, QStringLiteral("unknown till token"), QString()};
        if (!rs->Text(QStringLiteral("RevokeDate")).trimmed().isEmpty())
            throw Refusal{401, QStringLiteral("the till's token is revoked"), QString()};
        return Till{rs->Text(QStringLiteral("StoreID")).trimmed(), rs->Text(QStringLiteral("POSID")).trimmed()};
    });
}

// ---- the request as ravelo-pos's command line ---------------------------------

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
    ParsedArgs args;
    QString card;
    QString opDay;  // the business day, yyyy/MM/dd
    QString hash;   // of the operation and the body without the card
};

// The body's members are the command's options ("bill", "order", "force",
// ...) and "ticket" for TKNO; "card" is the staff card. The till's id and
// store are those of its registration: a body naming others is refused, and
// the connection options stay the service's.
Request parseRequest(const QString &op, const QJsonObject &body, const Till &till)
{
    static const QList<CommandDef> defs = pos::operationDefs();
    const CommandDef *def = defOf(defs, op);
    Request r;
    QStringList line;
    QJsonObject hashed = body;
    for (auto it = body.begin(); it != body.end(); ++it) {
        const QString key = it.key();
        const QJsonValue v = it.value();
        // A JSON escape can make half a character ("\ud800") or a NUL, which
        // no database text holds as sent: refused before anything runs.
        if (!IsStorableText(key) || (v.isString() && !IsStorableText(v.toString())))
            throw Refusal{400, op + QStringLiteral(": the member \"%1\" holds text that is not valid Unicode")
                                   .arg(WithoutLoneSurrogates(key).remove(QChar(0))), QString()};
        if (key == QLatin1String("pos") || key == QLatin1String("store")) {
            const QString own = key == QLatin1String("pos") ? till.pos : till.store;
            if (!v.isString() || v.toString().trimmed() != own)
                throw Refusal{403, QStringLiteral("this till is %1 of store %2; the request names another %3")
                                       .arg(till.pos, till.store, key), QString()};
            continue;
        }
        if (key == QLatin1String("card") || key == QLatin1String("ticket")) {
            if (!v.isString())
                throw Refusal{400, op + QStringLiteral(": \"%1\" is a text").arg(key), QString()};
            if (key == QLatin1String("card")) {
                r.card = v.toString();
                hashed.remove(key);
            } else if (def->positionalName.isEmpty() || v.toString().startsWith(QLatin1Char('-'))) {
                throw Refusal{400, op + QStringLiteral(": unexpected ticket \"%1\"").arg(v.toString()), QString()};
            } else {
                line.prepend(v.toString());
            }
            continue;
        }
        const admin::OptionDef *o = optionOf(*def, key);
        if (!o || key.endsWith(QLatin1String("connection")))
            throw Refusal{400, op + QStringLiteral(": unknown member \"%1\"").arg(key), QString()};
        if (o->valueName.isEmpty()) {
            if (!v.isBool())
                throw Refusal{400, op + QStringLiteral(": \"%1\" is true or false").arg(key), QString()};
            if (v.toBool())
                line.append(QStringLiteral("--") + key);
        } else {
            if (!v.isString())
                throw Refusal{400, op + QStringLiteral(": \"%1\" is a text").arg(key), QString()};
            line.append(QStringLiteral("--") + key + QLatin1Char('=') + v.toString());
        }
    }
    try {
        r.args = admin::parseArgs(*def, line);
        pos::checkOperationArgs(op, r.args);
    } catch (const UsageError &e) {
        throw Refusal{400, e.text().replace(QStringLiteral("--"), QString()), QString()};
    }
    if (pos::needsCard(op, r.args) && !pos::cardGiven(r.card))
        throw Refusal{400, op + QStringLiteral(": the staff card (\"card\") is missing"), QString()};
    const QString opDate = r.args.value(QStringLiteral("opdate"));
    r.opDay = (opDate.isEmpty() ? QDate::currentDate() : ReadDate(opDate).date()).toString(QStringLiteral("yyyy/MM/dd"));
    r.hash = QString::fromLatin1(
        QCryptographicHash::hash(op.toUtf8() + '\n' + toJson(hashed), QCryptographicHash::Sha256).toHex());
    return r;
}

// ---- the answer ------------------------------------------------------------------

// ravelo-pos's lines as JSON: the flags as true/false, a numeric Result as
// a number, the twelve "EntryNN." groups as the array Entries, the rest as
// the texts it prints.
QJsonObject answerOf(const QString &op, int exitStatus, const pos::PosFields &fields)
{
    QJsonObject o{{QStringLiteral("Operation"), op}, {QStringLiteral("ExitStatus"), exitStatus}};
    QList<QJsonObject> entries;
    for (const auto &f : fields) {
        const QString &key = f.first;
        const QString &value = f.second;
        if (key.startsWith(QLatin1String("Entry")) && key.size() > 8 && key.at(7) == QLatin1Char('.')) {
            const int i = key.mid(5, 2).toInt();
            while (entries.size() < i)
                entries.append(QJsonObject());
            entries[i - 1].insert(key.mid(8), value);
        } else if (key == QLatin1String("Result") || key == QLatin1String("CardCheck") || key == QLatin1String("Forced")) {
            if (value == QLatin1String("True") || value == QLatin1String("False"))
                o.insert(key, value == QLatin1String("True"));
            else
                o.insert(key, value.toInt());
        } else {
            o.insert(key, value);
        }
    }
    if (!entries.isEmpty()) {
        QJsonArray a;
        for (const QJsonObject &e : entries)
            a.append(e);
        o.insert(QStringLiteral("Entries"), a);
    }
    return o;
}

// The exit status of ravelo-pos as an HTTP status: done, refused by the
// ticket's state, not done.
int httpStatusOf(int exitStatus)
{
    return exitStatus == 0 ? 200 : exitStatus == 2 ? 409 : 422;
}

// ---- idempotency ----------------------------------------------------------------

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Copies of a request, on any instance, run one after another: on
// PostgreSQL behind a lock on their key, taken with the transaction's
// beginning; on SQLite the immediate transaction lets one writer in.
BoundSql keyLock(const Till &till, const QByteArray &key)
{
    return BoundSql()
        .sql(QStringLiteral("select pg_advisory_xact_lock(hashtext("))
        .text(QStringLiteral("POS_Request:") + till.name() + QLatin1Char('/') + QString::fromLatin1(key))
        .sql(QStringLiteral("))"));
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
BoundSql keyRows(const Till &till, const QByteArray &key, const Request &req, qint64 now)
{
    return whereKey(BoundSql().sql(QStringLiteral("SELECT OPDay, RequestHash, ClaimedAt, HttpStatus, Answer FROM POS_Request")),
                    till, key)
        .sql(QStringLiteral(" AND (ClaimedAt >= "))
        .number(QString::number(now - kKeyLifetimeMs))
        .sql(QStringLiteral(" OR OPDay = "))
        .text(req.opDay)
        .sql(QStringLiteral(") ORDER BY ClaimedAt DESC"));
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
                throw Refusal{503, QStringLiteral("the first copy of this request is still running; send it again later"),
                              QString()};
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
        throw Refusal{422, QStringLiteral("the idempotency key was used for another request of this till today"), QString()};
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

// The terminal of this request, on this thread only.
void setTerminal(const ServiceConfig &config, const Till &till, const ParsedArgs &args)
{
    gPOSID = till.pos;
    gStoreID = till.store;
    gOPDate = args.has(QStringLiteral("opdate")) ? args.value(QStringLiteral("opdate"))
                                                 : QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd"));
    gUserID = args.has(QStringLiteral("user")) ? args.value(QStringLiteral("user")) : config.user;
    gTKLogFile = TKLogFilePath(QDate::currentDate());
    InitTKCode1();
    for (clsTKRecoverData &e : gTKRecoverData)
        e.Clear();
}

// Failures that say the database cannot take the request now (full disk,
// read-only file, disk fault, server gone, another session's lock): nothing
// was done, and the same request later may succeed.
bool unavailableCause(const QString &failure)
{
    static const QStringList causes = {QStringLiteral("磁碟已滿"), QStringLiteral("資料庫唯讀, 無法寫入"),
                                       QStringLiteral("磁碟讀寫錯誤"), QStringLiteral("資料庫伺服器沒有回應"),
                                       QStringLiteral("資料被其他工作站鎖定, 請稍後再試")};
    return causes.contains(DbFailureCause(failure));
}

// The cause of an outage with where it happened, for the service's log.
QString whereFailed(const ServiceConfig &config, const QString &cause)
{
    return cause + QStringLiteral(" (") + MaskPassword(config.cnStr) + QLatin1Char(')');
}

// The operation's own answer. failed: it met a database failure, so its own
// transaction wrote nothing.
Reply runOperation(const QString &op, const Request &req, bool &failed)
{
    Err.Clear();
    pos::PosFields fields;
    const int exitStatus = pos::runOperation(op, req.args, req.card, tMenuCn ? tMenuCn : gCn, fields);
    failed = Err.Number != 0;
    Reply r;
    r.status = httpStatusOf(exitStatus);
    r.body = toJson(answerOf(op, exitStatus, fields));
    return r;
}

// A line in the day's ticket log when an operation ran but its transaction
// was not committed: the operation's own lines above it were written
// before the commit, so that no stored redemption lacks its line.
void logNotStored(const QString &op, const Request &req, const QString &why)
{
    WriteLog(QStringLiteral("未存檔-") + op + QLatin1Char('-') + req.args.positional + QLatin1Char(':') + why, gTKLogFile);
}

void rollbackQuietly(TransactionGuard &trans)
{
    try {
        trans.rollback();
    } catch (const std::exception &) {
        // The connection dropped the transaction with its failure.
    }
}

// One request in one transaction on the ticket connection: the key's earlier
// answers, the operation, and its answer stored beside what it wrote, so
// that a key has its answer exactly when its operation's writes committed.
// A connection the server dropped before the commit is opened again once and
// the request run anew: nothing of it had committed. A commit that fails
// leaves the outcome to the key: a copy sent later finds the answer or runs.
Reply runRequest(const ServiceConfig &config, const QString &op, const Till &till, const QByteArray &key,
                 const Request &req)
{
    for (int attempt = 0;; ++attempt) {
        connectThread(config);
        Connection &cn = *gTKCn;
        setTerminal(config, till, req.args);
        const qint64 now = nowMs();
        bool ran = false;
        try {
            if (key.isEmpty()) {
                // Only reading operations go without a key.
                bool failed = false;
                Reply r = runOperation(op, req, failed);
                if (failed && (!databaseAlive() || unavailableCause(Err.Description)))
                    throw Unavailable{Err.Description.simplified()};
                return r;
            }
            QVector<BoundSql> first;
            if (cn.driverName() == QLatin1String("QPSQL"))
                first << keyLock(till, key);
            first << keyRows(till, key, req, now);
            QVector<RecordsetPtr> found;
            TransactionGuard trans(cn, true, first, found);
            if (std::optional<Reply> replay = earlierAnswer(config, till, key, req, found.last(), now))
                return *replay;
            if (op == QLatin1String("update-checkno")) {
                QString why;
                if (!BillNumbersOwned(req.args.positional, req.args.value(QStringLiteral("kind")).toUpper(), why))
                    throw Refusal{403, why, QString()};
            }
            bool failed = false;
            ran = true;
            Reply r = runOperation(op, req, failed);
            if (failed) {
                // Nothing of the operation stays; its answer is not kept, so
                // that a copy runs it again once the database is back.
                const QString cause = Err.Description.simplified();
                rollbackQuietly(trans);
                if (!databaseAlive() || unavailableCause(cause))
                    throw Unavailable{cause};
                return r;
            }
            cn.ExecuteBound(answerRow(till, op, key, req, now, r));
            try {
                trans.commit();
            } catch (const RvError &e) {
                const QString cause = e.description().simplified();
                logNotStored(op, req, QStringLiteral("commit: ") + cause);
                throw Unavailable{cause};
            }
            return r;
        } catch (const RvError &e) {
            const QString cause = e.description().simplified();
            if (ran)
                logNotStored(op, req, cause);
            if (databaseAlive()) {
                // Before the operation, a lock is another copy of this
                // request, or another request on the key, still running.
                if (!ran && DbFailureCause(cause) == QStringLiteral("資料被其他工作站鎖定, 請稍後再試"))
                    throw Refusal{503, QStringLiteral("another copy of this request is still running; send it again later"),
                                  QString()};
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

PosService::PosService(ServiceConfig config) : m_config(std::move(config)) {}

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
    try {
        onDatabase(m_config, [] {
            gCn->OpenRecordset(QStringLiteral("SELECT 1"));
            return 0;
        });
    } catch (const Unavailable &u) {
        Reply r = errorReply(503, QStringLiteral("database unavailable"), u.cause);
        return r;
    } catch (const std::exception &) {
        return errorReply(503, QStringLiteral("database unavailable"), captureCurrentError().Description.simplified());
    }
    Reply r;
    r.body = toJson(QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")}, {QStringLiteral("database"), gDBType}});
    return r;
}

Reply PosService::call(const Call &call)
{
    Till till;
    try {
        if (!operations().contains(call.operation))
            return errorReply(404, QStringLiteral("no such operation"));
        QJsonParseError perr;
        const QJsonDocument doc = QJsonDocument::fromJson(call.body.isEmpty() ? QByteArray("{}") : call.body, &perr);
        if (perr.error != QJsonParseError::NoError || !doc.isObject())
            return errorReply(400, QStringLiteral("the body is no JSON object"), perr.errorString());
        till = authenticate(m_config, call.authorization);
        const Request req = parseRequest(call.operation, doc.object(), till);

        const QByteArray &key = call.idempotencyKey;
        if (key.size() > 100)
            throw Refusal{400, QStringLiteral("the Idempotency-Key has more than 100 characters"), QString()};
        for (const char ch : key) {
            if (ch < 0x21 || ch > 0x7e)
                throw Refusal{400, QStringLiteral("the Idempotency-Key holds other than visible ASCII characters"), QString()};
        }
        if (key.isEmpty() && !readsOnly(call.operation))
            throw Refusal{400, QStringLiteral("an Idempotency-Key header is required"), QString()};

        Reply r = runRequest(m_config, call.operation, till, key, req);
        r.till = till.name();
        return r;
    } catch (const Refusal &f) {
        Reply r = errorReply(f.status, f.error, f.cause);
        r.till = till.name();
        return r;
    } catch (const Unavailable &u) {
        WriteLog(QStringLiteral("ravelo-posd: database unavailable: ") + whereFailed(m_config, u.cause));
        Reply r = errorReply(503, QStringLiteral("database unavailable"), u.cause);
        r.till = till.name();
        return r;
    } catch (const std::exception &) {
        const QString cause = captureCurrentError().Description.simplified();
        WriteErrLog(QStringLiteral("ravelo-posd ") + call.operation);
        Reply r = errorReply(500, QStringLiteral("internal error"), cause);
        r.till = till.name();
        return r;
    }
}

} // namespace ravelo::posd
