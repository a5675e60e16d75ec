// The service's contract as a till developer meets it: each route with
// each method, the body's content type, the token and the state of the
// idempotency key, and what comes back (status, content type, headers, the
// shape of the body: an operation's answer or a problem document).
#include "tests/common/TestRegistry.h"
#include "tests/posd/PosdFixture.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <memory>

using namespace ravelo;
using namespace ravelo::test::posd;

namespace {

// The tokens a row may send.
enum class Token { None, Valid, Unknown, LowerCase, UpperCase, Basic };

// What a row's idempotency key has seen before the row is sent.
enum class Key {
    None,     // no key sent
    Fresh,    // a key not used before
    Replayed, // the key of the same request, answered before
    Reused,   // the key of another request of the till today
};

} // namespace

// Needed so the enums can be table columns: QTest::addColumn<Token> and QFETCH(Token, …) take only
// registered metatypes.
Q_DECLARE_METATYPE(Token)
Q_DECLARE_METATYPE(Key)

class TestPosdContract : public QObject
{
    Q_OBJECT

    std::unique_ptr<Shop> m_shop;
    // Counts rows across the whole table, so each row's key "contract-N" is new to the service;
    // the shop is shared by every row, so state carries from row to row, and "fresh key" must run
    // before "replayed key" for the ticket to be already redeemed.
    int m_row = 0;

private slots:
    void initTestCase()
    {
        // One shop on the first test database serves the table, headerTooLarge and
        // answersMatchDocument alike, and is dropped only in cleanupTestCase.
        m_shop = std::make_unique<Shop>(test::testDatabases().first());
        QVERIFY2(m_shop->ok(), qPrintable(m_shop->error()));
    }
    void cleanupTestCase() { m_shop.reset(); }

    void table_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<Token>("token");
        QTest::addColumn<Key>("key");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");   // the answer's or the problem's
        QTest::addColumn<QByteArray>("allow"); // expected Allow header, if any

        const QByteArray json = "application/json";
        // The check-password body most rows send; recover's body names ticket 132010000300, which
        // the "fresh key" row redeems.
        const QByteArray card = ravelo::test::posd::json(on({{"card", "A123"}}));
        const QByteArray recover = ravelo::test::posd::json(on({{"ticket", "132010000300"}}));
        // A row left without an allow argument expects no Allow header at all, since the answer's
        // Allow is compared as an empty byte array.
        auto row = [](const char *name, const char *method, const char *path, const QByteArray &type, Token token, Key key,
                      const QByteArray &body, int status, const char *code, const char *allow = "") {
            QTest::newRow(name) << QByteArray(method) << QString::fromLatin1(path) << type << token << key << body << status
                                << QString::fromLatin1(code) << QByteArray(allow);
        };
        // Routes and methods.
        row("health", "GET", "/health", "", Token::None, Key::None, "", 200, "");
        // A known route with the wrong method is 405 with the methods it takes in Allow, here GET
        // and HEAD.
        row("health by POST", "POST", "/health", json, Token::None, Key::None, "{}", 405, "method_not_allowed", "GET, HEAD");
        row("health by DELETE", "DELETE", "/health", "", Token::None, Key::None, "", 405, "method_not_allowed", "GET, HEAD");
        // A trailing slash is not folded onto the route: /health/ is unknown.
        row("health/", "GET", "/health/", "", Token::None, Key::None, "", 404, "not_found");
        row("sale by GET", "GET", "/v1/sale", "", Token::Valid, Key::None, "", 405, "method_not_allowed", "POST");
        row("recover by PUT", "PUT", "/v1/recover", json, Token::Valid, Key::Fresh, recover, 405, "method_not_allowed", "POST");
        // The method is judged before the token, so a DELETE without a token gets 405, not 401.
        row("sale by DELETE, no token", "DELETE", "/v1/sale", "", Token::None, Key::None, "", 405, "method_not_allowed",
            "POST");
        row("trailing slash", "POST", "/v1/check-password/", json, Token::Valid, Key::None, card, 404, "not_found");
        row("v2", "POST", "/v2/check-password", json, Token::Valid, Key::None, card, 404, "not_found");
        // A valid token and key do not make an unknown operation found.
        row("no such operation", "POST", "/v1/sell", json, Token::Valid, Key::Fresh, card, 404, "not_found");
        row("root", "GET", "/", "", Token::None, Key::None, "", 404, "not_found");
        // Content types.
        row("json", "POST", "/v1/check-password", json, Token::Valid, Key::None, card, 200, "done");
        row("json, utf-8", "POST", "/v1/check-password", "application/json; charset=utf-8", Token::Valid, Key::None, card,
            200, "done");
        row("json, UTF-8 quoted", "POST", "/v1/check-password", "Application/JSON;charset=\"UTF-8\"", Token::Valid, Key::None,
            card, 200, "done");
        row("text/plain", "POST", "/v1/check-password", "text/plain", Token::Valid, Key::None, card, 415,
            "unsupported_media_type");
        // The content type is judged before the token: 415, not 401.
        row("text/plain, no token", "POST", "/v1/check-password", "text/plain", Token::None, Key::None, card, 415,
            "unsupported_media_type");
        row("json, latin-1", "POST", "/v1/check-password", "application/json; charset=iso-8859-1", Token::Valid, Key::None,
            card, 415, "unsupported_media_type");
        row("form", "POST", "/v1/recover", "application/x-www-form-urlencoded", Token::Valid, Key::Fresh, "ticket=1", 415,
            "unsupported_media_type");
        // Well-formed JSON that is not an object is still refused as invalid_json.
        row("json, not an object", "POST", "/v1/check-password", json, Token::Valid, Key::None, "[1]", 400, "invalid_json");
        // Tokens.
        row("no token", "POST", "/v1/check-password", json, Token::None, Key::None, card, 401, "token_missing");
        row("unknown token", "POST", "/v1/check-password", json, Token::Unknown, Key::None, card, 401, "token_unknown");
        row("basic", "POST", "/v1/check-password", json, Token::Basic, Key::None, card, 401, "token_missing");
        row("bearer", "POST", "/v1/check-password", json, Token::LowerCase, Key::None, card, 200, "done");
        row("BEARER", "POST", "/v1/check-password", json, Token::UpperCase, Key::None, card, 200, "done");
        // Keys.
        row("write without key", "POST", "/v1/recover", json, Token::Valid, Key::None, recover, 400,
            "idempotency_key_missing");
        // Unlike recover, recover-book is not refused for lacking a key; its 409 code is one of
        // the operation's own answers, so the row is checked as JSON with an outcome, not as a
        // problem.
        row("read without key", "POST", "/v1/recover-book", json, Token::Valid, Key::None, recover, 409,
            "book_has_invalid_tickets");
        row("fresh key", "POST", "/v1/recover", json, Token::Valid, Key::Fresh, recover, 200, "done");
        // The ticket is redeemed now: the key's first answer says so, and so
        // does its copy.
        row("replayed key", "POST", "/v1/recover", json, Token::Valid, Key::Replayed, recover, 409, "already_redeemed");
        // The same key with a different body: the seed below adds order OTHER.
        row("reused key", "POST", "/v1/recover", json, Token::Valid, Key::Reused, recover, 422, "idempotency_key_reused");
        // This row carries Key::None; table() then sends the malformed key "a b" by its tag.
        row("bad key", "POST", "/v1/recover", json, Token::Valid, Key::None, recover, 400, "idempotency_key_invalid");
        // What the till says of itself.
        row("another till", "POST", "/v1/check-password", json, Token::Valid, Key::None,
            ravelo::test::posd::json(on({{"card", "A123"}, {"pos", "P02"}})), 403, "another_till");
        // The business date travels in the body, and a date the shop does not accept is 422, not
        // 403.
        row("business date", "POST", "/v1/check-password", json, Token::Valid, Key::None,
            ravelo::test::posd::json({{"card", "A123"}, {"opdate", "1990/01/01"}}), 422, "business_date_refused");
        row("user", "POST", "/v1/check-password", json, Token::Valid, Key::None,
            ravelo::test::posd::json({{"card", "A123"}, {"user", "nobody"}}), 422, "user_refused");
        // Sizes.
        row("body too large", "POST", "/v1/check-password", json, Token::Valid, Key::None,
            card + QByteArray(70000, ' '), 413, "content_too_large");
    }
    void table()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, contentType);
        QFETCH(Token, token);
        QFETCH(Key, key);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(QByteArray, allow);
        QVERIFY(m_shop && m_shop->ok());
        const int port = m_shop->port();
        const std::string valid = m_shop->token.toStdString();

        httplib::Headers headers;
        switch (token) {
        case Token::None: break;
        case Token::Valid: headers.emplace("Authorization", "Bearer " + valid); break;
        // A well-formed token of 64 'a' characters that is not the shop's, so the answer is
        // token_unknown rather than token_missing.
        case Token::Unknown: headers.emplace("Authorization", "Bearer " + std::string(64, 'a')); break;
        case Token::LowerCase: headers.emplace("Authorization", "bearer " + valid); break;
        // Upper-case scheme and two spaces; the row expects 200, so the scheme is matched without
        // case and extra blanks are allowed.
        case Token::UpperCase: headers.emplace("Authorization", "BEARER  " + valid); break;
        // A valid token under the Basic scheme counts as no bearer token at all: token_missing.
        case Token::Basic: headers.emplace("Authorization", "Basic " + valid); break;
        }
        // Rows with an empty content type send no Content-Type header.
        if (!contentType.isEmpty())
            headers.emplace("Content-Type", contentType.toStdString());
        // Each row its own key: rows do not see each other's.
        const std::string keyText = "contract-" + std::to_string(++m_row);
        if (key == Key::Replayed || key == Key::Reused) {
            // The key's first request: this one, or another of the same day.
            QJsonObject first = QJsonDocument::fromJson(body).object();
            if (key == Key::Reused)
                first.insert(QStringLiteral("order"), QStringLiteral("OTHER"));
            // The key's first use goes through call(), which takes the operation name:
            // "/v1/recover".mid(4) gives "recover".
            const Answer seed = call(port, path.mid(4), m_shop->token, first, QByteArray::fromStdString(keyText));
            // The seed may itself be refused (the ticket may be redeemed already); only its key's
            // record matters here.
            QVERIFY2(seed.status == 200 || seed.status == 409 || seed.status == 422, seed.body.constData());
        }
        if (key != Key::None)
            headers.emplace("Idempotency-Key", keyText);
        // The tag check adds a key with a space, which the service answers with 400
        // idempotency_key_invalid.
        if (QByteArray(QTest::currentDataTag()) == "bad key")
            headers.emplace("Idempotency-Key", "a b");

        const Answer a = exchange(port, method, path, headers, body);
        QVERIFY2(a.status == status, qPrintable(QStringLiteral("%1: %2").arg(a.status).arg(QString::fromUtf8(a.body))));
        // A Date on every answer, as RFC 9110 writes it.
        QVERIFY2(QRegularExpression(QStringLiteral("^(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d\\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|"
                                                   "Sep|Oct|Nov|Dec) \\d{4} \\d\\d:\\d\\d:\\d\\d GMT$"))
                     .match(QString::fromLatin1(a.date))
                     .hasMatch(),
                 a.date.constData());
        QCOMPARE(a.allow, allow);
        // Only a replayed key marks the answer as a replay; a reused key gets a fresh 422, not the
        // stored answer.
        QCOMPARE(a.replayed, key == Key::Replayed);
        // An operation's own answer (the codes of the ticket's state) is JSON
        // with "Operation"; every other answer but /health's is a problem
        // document.
        const QStringList answerCodes = {"done", "already_redeemed", "book_has_invalid_tickets"};
        // An empty code is the health row's; every other code outside the three answer codes is a
        // problem document, e.g. not_found for /health/.
        const bool problem = !answerCodes.contains(code) && !code.isEmpty();
        // Retry-After on 409 comes only with a problem: already_redeemed at 409 is an answer and
        // carries none, while 429 and 503 always do.
        QCOMPARE(a.retryAfter, (status == 409 && problem) || status == 429 || status == 503);
        // WWW-Authenticate is "Bearer" on every 401 and absent on every other status.
        QCOMPARE(a.wwwAuthenticate, status == 401 ? QByteArray("Bearer") : QByteArray());
        // Health's 200 body has no code or outcome, so the checks below would not fit; it returns
        // here.
        if (path == QLatin1String("/health") && status == 200) {
            QCOMPARE(a.contentType, QByteArray("application/json; charset=utf-8"));
            QCOMPARE(a.json, QJsonObject({{"status", "ok"}}));
            return;
        }
        QCOMPARE(a.code(), code);
        if (problem) {
            // RFC 9457: the type, title, status and detail, and the stable code.
            QCOMPARE(a.contentType, QByteArray("application/problem+json"));
            // The type is built from the code, e.g. not_found gives the same tag ending in
            // problem/not_found.
            QCOMPARE(a.text("type"), QStringLiteral("tag:ravelo,2026:posd/problem/") + code);
            QVERIFY(!a.text("title").isEmpty());
            QCOMPARE(a.json.value(QStringLiteral("status")).toInt(), status);
            QVERIFY(!a.error().isEmpty());
            // The two shapes do not mix: problems never carry ok, answers never carry type.
            QVERIFY(!a.json.contains(QStringLiteral("ok")));
        } else {
            QCOMPARE(a.contentType, QByteArray("application/json; charset=utf-8"));
            // ok is true only at 200; already_redeemed at 409 has ok false.
            QCOMPARE(a.json.value(QStringLiteral("ok")).toBool(), status == 200);
            QVERIFY(!a.text("outcome").isEmpty());
            QVERIFY(!a.json.contains(QStringLiteral("type")));
        }
    }

    // A head too large for the service: refused before it is read whole.
    void headerTooLarge()
    {
        QVERIFY(m_shop && m_shop->ok());
        // A 9000-byte header value, expected to be refused with 431 and a problem document.
        const Answer a = exchange(m_shop->port(), "GET", QStringLiteral("/health"),
                                  {{"X-Big", std::string(9000, 'x')}});
        QCOMPARE(a.status, 431);
        QCOMPARE(a.code(), QStringLiteral("header_too_large"));
        QCOMPARE(a.contentType, QByteArray("application/problem+json"));
    }

    // Last: every answer this process has received so far (the table's
    // among them) against the document, as CTest's posd_answers_valid
    // checks a whole run.
    void answersMatchDocument()
    {
        // Probes for the two Python modules the validator imports, so a missing one skips the test
        // instead of failing it.
        QProcess python;
        python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QStringLiteral("import jsonschema, yaml")});
        if (!python.waitForFinished(60000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
            QSKIP("needs python3 with jsonschema and yaml (python3-jsonschema, python3-yaml)");
        QProcess check;
        check.setProcessChannelMode(QProcess::MergedChannels);
        // Runs the validator over the OpenAPI document and the answers recorded in answers.jsonl.
        check.start(QStringLiteral("python3"), {QStringLiteral(RAVELO_SOURCE_DIR "/tests/posd/validate_answers.py"),
                                                QStringLiteral(RAVELO_SOURCE_DIR "/docs/posd-openapi.yaml"),
                                                QStringLiteral(RAVELO_BINARY_DIR "/tests/posd/answers.jsonl")});
        QVERIFY(check.waitForFinished(120000));
        const QString said = QString::fromUtf8(check.readAll());
        // On failure only the last 4000 characters of the merged output are shown.
        QVERIFY2(check.exitCode() == 0, qPrintable(said.right(4000)));
        // Exit status 0 alone is not enough: the summary must report zero mismatches.
        QVERIFY2(said.contains(QStringLiteral(" answers checked, 0 mismatches")), qPrintable(said));
    }
};

RAVELO_TEST(TestPosdContract)
#include "tst_posd_contract.moc"
