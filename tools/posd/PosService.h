// The ticket service's requests, apart from HTTP: a till's call of a
// point-of-sale operation, its token, its idempotency key, and the answer
// ravelo-pos would give, as JSON with an HTTP status. Safe to call from many
// threads at once: each thread works on its own database connection and its
// own terminal state (the ticket module's per-thread globals).
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>

namespace ravelo::posd {

struct ServiceConfig
{
    QString cnStr;     // main database (with its password)
    QString menuCnStr; // staff cards; empty: the main database
    QString user;      // operating user when the request names none
    // A claim without an answer, left by an earlier version of the service
    // that stored answers after their operations, is taken over by a copy
    // after this long (its first copy stopped or lost the database half-way).
    int takeoverMs = 30000;
};

struct Reply
{
    int status = 200;
    QByteArray body; // JSON
    // application/json for the operations' answers and /health; every other
    // answer is an RFC 9457 problem document (problemReply).
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers;
    QString till;    // "STORE/POS" once the token is known, for the log
};

struct Call
{
    QString operation;       // a ravelo-pos sub-command: "sale", "recover", ...
    QByteArray authorization; // the Authorization header
    QByteArray idempotencyKey;
    QByteArray body;          // JSON object
};

// An answer that is no operation's (a bad request, an unknown route, a
// refused token, an outage, ...): an RFC 9457 problem document with a
// stable machine code beside the text. 401 carries WWW-Authenticate; 409,
// 429 and 503 carry Retry-After (seconds).
Reply problemReply(int status, const QString &code, const QString &detail, int retryAfter = 1);

class KeysInFlight;

class PosService
{
public:
    explicit PosService(ServiceConfig config);

    // The operations served, one path each: "/v1/" + name.
    static QList<QString> operations();
    // Checks the calling thread's connection (opening it when needed).
    Reply health();
    Reply call(const Call &call);

private:
    ServiceConfig m_config;
    // The idempotency keys running now (SQLite; PostgreSQL locks them).
    std::shared_ptr<KeysInFlight> m_keysInFlight;
};

} // namespace ravelo::posd
