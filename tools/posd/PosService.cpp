#include "tools/posd/PosService.h"

#include "app/errors.h"
#include "app/globals.h"
#include "app/logs.h"
#include "app/settings.h"
#include "db/Connection.h"
#include "db/Recordset.h"
#include "db/basADODB.h"
#include "db/literals.h"
#include "tickets/bmDawnfield.h"
#include "tools/admin/AdminCommands.h"
#include "tools/pos/PosTool.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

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
        const RecordsetPtr rs = gCn->OpenRecordset(
            QStringLiteral("SELECT StoreID, POSID, RevokeDate FROM POS_Till WHERE TokenHash = ") + QuotText(hash));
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

struct Claim
{
    QString where;   // the row's key condition
    qint64 claimedAt = 0;
    bool owner = false;
    bool ran = false; // the operation ran to its end
    Reply replay;    // when not the owner: the first copy's answer
};

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Insert first: of copies arriving together exactly one inserts the row and
// runs the operation; the others wait for its answer. A claim that got no
// answer for takeoverMs is taken over by the copy that changes it first.
Claim claim(const ServiceConfig &config, const Till &till, const QString &op, const QByteArray &key, const Request &req)
{
    Claim c;
    c.where = QStringLiteral(" WHERE StoreID = ") + QuotText(till.store) + QStringLiteral(" AND POSID = ")
              + QuotText(till.pos) + QStringLiteral(" AND IdemKey = ") + QuotText(QString::fromLatin1(key))
              + QStringLiteral(" AND OPDay = ") + QuotText(req.opDay);
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        c.claimedAt = nowMs();
        long inserted = 0;
        onDatabase(config, [&] {
            gCn->Execute(QStringLiteral("INSERT INTO POS_Request (StoreID, POSID, IdemKey, OPDay, Operation, RequestHash, "
                                        "ClaimedAt, FileDate) VALUES (")
                             + QuotText(till.store) + QStringLiteral(", ") + QuotText(till.pos) + QStringLiteral(", ")
                             + QuotText(QString::fromLatin1(key)) + QStringLiteral(", ") + QuotText(req.opDay)
                             + QStringLiteral(", ") + QuotText(op) + QStringLiteral(", ") + QuotText(req.hash)
                             + QStringLiteral(", ") + QString::number(c.claimedAt) + QStringLiteral(", ") + gNowFunc
                             + QStringLiteral(") ON CONFLICT DO NOTHING"),
                         &inserted);
        });
        if (inserted == 1) {
            c.owner = true;
            return c;
        }
        const bool taken = onDatabase(config, [&] {
            const RecordsetPtr rs = gCn->OpenRecordset(
                QStringLiteral("SELECT RequestHash, ClaimedAt, HttpStatus, Answer FROM POS_Request") + c.where);
            if (rs->EOF_())
                return false; // the first copy gave its claim back: claim again
            if (rs->Text(QStringLiteral("RequestHash")) != req.hash)
                throw Refusal{422, QStringLiteral("the idempotency key was used for another request of this till today"),
                              QString()};
            const QVariant answer = rs->Value(QStringLiteral("Answer"));
            if (!answer.isNull() && !answer.toString().isEmpty()) {
                c.replay.status = rs->Value(QStringLiteral("HttpStatus")).toInt();
                c.replay.body = answer.toString().toUtf8();
                c.replay.headers.append(qMakePair(QByteArray("Idempotent-Replayed"), QByteArray("true")));
                return true;
            }
            const qint64 before = rs->Value(QStringLiteral("ClaimedAt")).toLongLong();
            if (nowMs() - before < config.takeoverMs)
                return false;
            long changed = 0;
            gCn->Execute(QStringLiteral("UPDATE POS_Request SET ClaimedAt = ") + QString::number(c.claimedAt) + c.where
                             + QStringLiteral(" AND Answer IS NULL AND ClaimedAt = ") + QString::number(before),
                         &changed);
            c.owner = changed == 1;
            return c.owner;
        });
        if (taken)
            return c;
        if (waited.elapsed() > config.claimWaitMs)
            throw Refusal{503, QStringLiteral("the first copy of this request is still running; send it again later"),
                          QString()};
        QThread::msleep(20);
    }
}

// The owner's answer, unless another copy took the claim over meanwhile.
void storeAnswer(const ServiceConfig &config, const Claim &c, const Reply &r)
{
    onDatabase(config, [&] {
        gCn->Execute(QStringLiteral("UPDATE POS_Request SET HttpStatus = ") + QString::number(r.status)
                     + QStringLiteral(", Answer = ") + QuotText(QString::fromUtf8(r.body)) + QStringLiteral(", UpdDate = ")
                     + gNowFunc + c.where + QStringLiteral(" AND ClaimedAt = ") + QString::number(c.claimedAt));
    });
}

// The operation did not run to its end (its transaction rolled back): the
// claim goes, so that the copy sent after the outage runs it. An operation
// that ran keeps its claim, and while the database is away every claim stays
// until it is taken over.
void giveBack(const ServiceConfig &config, const Claim &c)
{
    if (!c.owner || c.ran)
        return;
    try {
        onDatabase(config, [&] {
            gCn->Execute(QStringLiteral("DELETE FROM POS_Request") + c.where
                         + QStringLiteral(" AND Answer IS NULL AND ClaimedAt = ") + QString::number(c.claimedAt));
        });
    } catch (...) {
    }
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

Reply runOperation(const ServiceConfig &config, const QString &op, const Till &till, const Request &req)
{
    setTerminal(config, till, req.args);
    Err.Clear();
    pos::PosFields fields;
    const int exitStatus = pos::runOperation(op, req.args, req.card, tMenuCn ? tMenuCn : gCn, fields);
    // An operation reports its own failures; one that met a lost database
    // has no answer to give.
    if (Err.Number != 0 && !databaseAlive()) {
        const QString cause = Err.Description.simplified();
        dropConnections();
        throw Unavailable{cause};
    }
    Reply r;
    r.status = httpStatusOf(exitStatus);
    r.body = toJson(answerOf(op, exitStatus, fields));
    return r;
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
    Claim claimed;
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

        if (!key.isEmpty()) {
            claimed = claim(m_config, till, call.operation, key, req);
            if (!claimed.owner) {
                claimed.replay.till = till.name();
                return claimed.replay;
            }
        }
        connectThread(m_config);
        Reply r = runOperation(m_config, call.operation, till, req);
        claimed.ran = true;
        if (claimed.owner)
            storeAnswer(m_config, claimed, r);
        r.till = till.name();
        return r;
    } catch (const Refusal &f) {
        Reply r = errorReply(f.status, f.error, f.cause);
        r.till = till.name();
        return r;
    } catch (const Unavailable &u) {
        giveBack(m_config, claimed);
        Reply r = errorReply(503, QStringLiteral("database unavailable"), u.cause);
        r.till = till.name();
        return r;
    } catch (const std::exception &) {
        const QString cause = captureCurrentError().Description.simplified();
        WriteErrLog(QStringLiteral("ravelo-posd ") + call.operation);
        giveBack(m_config, claimed);
        Reply r = errorReply(500, QStringLiteral("internal error"), cause);
        r.till = till.name();
        return r;
    }
}

} // namespace ravelo::posd
