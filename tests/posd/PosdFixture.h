// The ticket service's test helpers: requests over HTTP, a till's token,
// the service in the test process, a real ravelo-posd process, and a shop
// (a test database with the point-of-sale fixture and the service on it).
#pragma once

#include "app/globals.h"
#include "db/Connection.h"
#include "db/Recordset.h"
#include "db/basADODB.h"
#include "db/literals.h"
#include "tests/common/TestDb.h"
#include "tests/tickets/PosFixture.h"
#include "tests/tools/AdminFixture.h"
#include "tools/admin/AdminCommands.h"
#include "tools/posd/PosService.h"
#include "tools/posd/Server.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <httplib.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include <signal.h>

namespace ravelo::test::posd {

using ravelo::test::DbFixture;
using ravelo::test::TestDb;

struct Answer
{
    int status = -1;
    QByteArray body;
    QJsonObject json;
    QByteArray contentType;
    bool replayed = false;
    bool retryAfter = false;
    QByteArray date;  // the Date header
    QByteArray allow; // the Allow header
    QByteArray wwwAuthenticate;

    QString text(const char *key) const { return json.value(QLatin1String(key)).toString(); }
    QJsonObject entry(int i) const { return json.value(QStringLiteral("Entries")).toArray().at(i - 1).toObject(); }
    // The text of a problem document.
    QString error() const { return text("detail"); }
    QString code() const { return text("code"); }
};

// Every answer the tests receive, for the check against the document
// (validate_answers.py): one JSON line each with the method, the path, the
// status, the content type and the body. The file is begun anew by each
// test process.
inline void recordAnswer(const QByteArray &method, const QString &path, const Answer &a)
{
    static std::mutex mutex;
    static bool begun = false;
    const std::lock_guard<std::mutex> lock(mutex);
    QFile f(QStringLiteral(RAVELO_BINARY_DIR "/tests/posd/answers.jsonl"));
    if (!f.open(begun ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    begun = true;
    const QJsonObject line{{QStringLiteral("method"), QString::fromLatin1(method)},
                           {QStringLiteral("path"), path},
                           {QStringLiteral("status"), a.status},
                           {QStringLiteral("contentType"), QString::fromLatin1(a.contentType)},
                           {QStringLiteral("body"), QString::fromUtf8(a.body)}};
    f.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
}

inline Answer answerOf(const httplib::Response &res)
{
    Answer a;
    a.status = res.status;
    a.body = QByteArray::fromStdString(res.body);
    a.json = QJsonDocument::fromJson(a.body).object();
    a.contentType = QByteArray::fromStdString(res.get_header_value("Content-Type"));
    a.replayed = res.get_header_value("Idempotent-Replayed") == "true";
    a.retryAfter = res.has_header("Retry-After");
    a.date = QByteArray::fromStdString(res.get_header_value("Date"));
    a.allow = QByteArray::fromStdString(res.get_header_value("Allow"));
    a.wwwAuthenticate = QByteArray::fromStdString(res.get_header_value("WWW-Authenticate"));
    return a;
}

inline Answer send(int port, const QString &path, const QByteArray &token, const QByteArray &key, const QByteArray &body)
{
    httplib::Client cli("127.0.0.1", port);
    cli.set_read_timeout(60, 0);
    httplib::Headers headers;
    if (!token.isNull())
        headers.emplace("Authorization", "Bearer " + token.toStdString());
    if (!key.isEmpty())
        headers.emplace("Idempotency-Key", key.toStdString());
    const bool health = path == QLatin1String("/health");
    const httplib::Result res = health ? cli.Get("/health")
                                       : cli.Post(path.toStdString(), headers, body.toStdString(), "application/json");
    if (!res)
        return Answer();
    const Answer a = answerOf(*res);
    recordAnswer(health ? "GET" : "POST", path, a);
    return a;
}

// Any request as a client may send it: the method, the path, the headers
// (none added but Host and Content-Length) and the body.
inline Answer exchange(int port, const QByteArray &method, const QString &path, const httplib::Headers &headers,
                       const QByteArray &body = QByteArray())
{
    httplib::Client cli("127.0.0.1", port);
    cli.set_read_timeout(60, 0);
    httplib::Request req;
    req.method = method.toStdString();
    req.path = path.toStdString();
    req.headers = headers;
    // cpp-httplib sends "Content-Type: text/plain" with a body given none.
    req.body = body.toStdString();
    httplib::Response res;
    httplib::Error error = httplib::Error::Success;
    if (!cli.send(req, res, error))
        return Answer();
    const Answer a = answerOf(res);
    if (method != "HEAD")
        recordAnswer(method, path, a);
    return a;
}

inline QByteArray json(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

inline Answer call(int port, const QString &op, const QByteArray &token, const QJsonObject &body, const QByteArray &key = QByteArray())
{
    return send(port, QStringLiteral("/v1/") + op, token, key, json(body));
}

// The terminal's business date and user, as the tests of ravelo-pos use them.
inline QJsonObject on(QJsonObject body)
{
    body.insert(QStringLiteral("opdate"), QStringLiteral("2024/05/01"));
    body.insert(QStringLiteral("user"), QStringLiteral("cashier"));
    return body;
}

inline int count(const QString &sql)
{
    return test::sqlValue(sql).toInt();
}

// A till registered the way an administrator does it; its token.
// The tests' till: its business dates reach back to the fixture's (2024)
// and ahead of any moved clock, and the user the tests name ("cashier") is a
// user of the menu database. extra: more options of "till add".
inline QByteArray addTill(const QString &cnStr, const QString &store, const QString &pos,
                          const QStringList &extra = {"--days-back", "3660", "--days-ahead", "3660"})
{
    QString o, e;
    QTextStream out(&o), err(&e);
    admin::AdminIo io{out, err, nullptr};
    const int rc = admin::runAdmin(QStringList{"till", "add", "--store", store, "--pos", pos, "--connection", cnStr} + extra, io);
    out.flush();
    if (rc != 0)
        return QByteArray();
    ConnectionPtr cn;
    if (!ConnectADO(cnStr, cn))
        return QByteArray();
    if (cn->OpenRecordset(QStringLiteral("SELECT COUNT(*) FROM KQ_User WHERE UserID = 'cashier'"))->Value(0).toInt() == 0)
        cn->Execute(QStringLiteral("INSERT INTO KQ_User (UserID, UserName, GrpID) VALUES ('cashier', 'cashier name', 'casher')"));
    return o.trimmed().split(QLatin1Char('\n')).last().toLatin1();
}

inline int revokeTill(const QString &cnStr, const QString &store, const QString &pos)
{
    QString o, e;
    QTextStream out(&o), err(&e);
    admin::AdminIo io{out, err, nullptr};
    return admin::runAdmin({"till", "revoke", "--store", store, "--pos", pos, "--connection", cnStr}, io);
}

// The service in this process, on a free port, for the life of the object.
class RunningService
{
public:
    explicit RunningService(const QString &cnStr, int takeoverMs = 30000, const QString &certFile = QString(),
                            const QString &keyFile = QString())
    {
        ravelo::posd::ServiceConfig config;
        config.cnStr = cnStr;
        config.user = QStringLiteral("svc");
        config.takeoverMs = takeoverMs;
        m_service = std::make_unique<ravelo::posd::PosService>(config);
        ravelo::posd::ServerConfig sc;
        sc.port = 0;
        sc.threads = 8;
        sc.certFile = certFile;
        sc.keyFile = keyFile;
        m_server = std::make_unique<ravelo::posd::PosServer>(*m_service, sc);
        m_ok = m_server->bind(m_error);
        if (!m_ok)
            return;
        m_thread = std::thread([this] { m_server->run(); });
        for (int i = 0; i < 500 && !m_server->running(); ++i)
            QThread::msleep(10);
        m_ok = m_server->running();
    }
    ~RunningService()
    {
        if (m_thread.joinable()) {
            m_server->stop();
            m_thread.join();
        }
    }
    bool ok() const { return m_ok; }
    QString error() const { return m_error; }
    int port() const { return m_server->port(); }

private:
    std::unique_ptr<ravelo::posd::PosService> m_service;
    std::unique_ptr<ravelo::posd::PosServer> m_server;
    std::thread m_thread;
    bool m_ok = false;
    QString m_error;
};

// A fresh test database with the point-of-sale fixture, till P01 of store
// DF1 and the service on it (inProcess); without, for ravelo-posd processes.
class Shop
{
public:
    explicit Shop(const TestDb &db, bool inProcess = true) : fx(db)
    {
        if (!fx.ok()) {
            m_error = fx.error();
            return;
        }
        try {
            if (!test::pos::fillFixture()) {
                m_error = QStringLiteral("fixture: ") + test::readErrLog();
                return;
            }
        } catch (const RvError &e) {
            m_error = test::describe(e);
            return;
        }
        token = addTill(fx.cnStr(), "DF1", "P01");
        if (token.size() != 64) {
            m_error = QStringLiteral("ravelo-admin till add gave no token");
            return;
        }
        m_ok = !inProcess;
        if (!inProcess)
            return;
        svc = std::make_unique<RunningService>(fx.cnStr());
        m_error = svc->error();
        m_ok = svc->ok();
    }
    bool ok() const { return m_ok; }
    QString error() const { return m_error; }
    int port() const { return svc->port(); }

    DbFixture fx; // ends last: the service's connections go first
    QByteArray token;
    std::unique_ptr<RunningService> svc;

private:
    bool m_ok = false;
    QString m_error;
};

// Runs fn on n threads at once and waits for them.
inline void together(int n, const std::function<void(int)> &fn)
{
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) {
        threads.emplace_back([&, i] {
            ++ready;
            while (ready.load() < n)
                std::this_thread::yield();
            fn(i);
        });
    }
    for (auto &t : threads)
        t.join();
}


// A real ravelo-posd in an installation tree of its own (its logs in LOG/),
// started, killed and started again by the test.
class PosdProcess
{
public:
    PosdProcess(const InstallTree &tree, QStringList args, QProcessEnvironment env = QProcessEnvironment::systemEnvironment())
        : m_exe(tree.bin() + QStringLiteral("/ravelo-posd")), m_args(std::move(args))
    {
        if (!QFile::exists(m_exe)) {
            QFile::copy(QStringLiteral(RAVELO_BINARY_DIR "/tools/posd/ravelo-posd"), m_exe);
            QFile::setPermissions(m_exe, QFile::permissions(m_exe) | QFileDevice::ExeOwner);
        }
        m_process.setProcessEnvironment(env);
    }
    ~PosdProcess() { kill(); }

    // Starts it on a free port; false with what it said when it does not serve.
    bool start()
    {
        m_port = 0;
        const QStringList args = m_args + QStringList{"--port", "0"};
        if (m_launcher.isEmpty())
            m_process.start(m_exe, args);
        else
            m_process.start(m_launcher.first(), m_launcher.mid(1) + QStringList{m_exe} + args);
        if (!m_process.waitForStarted(30000))
            return false;
        const QRegularExpression serves(QStringLiteral("serves https?://[^:]+:(\\d+) "));
        m_said.clear();
        for (int n = 0; n < 300 && !serves.match(m_said).hasMatch() && m_process.state() == QProcess::Running; ++n) {
            m_process.waitForReadyRead(100);
            m_said += QString::fromUtf8(m_process.readAllStandardError());
        }
        m_port = serves.match(m_said).captured(1).toInt();
        return m_port > 0;
    }
    // SIGTERM, and its exit code (-1 when it did not end normally).
    int stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return -1;
        m_process.terminate();
        if (!m_process.waitForFinished(30000))
            return -1;
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    // As a crash or the OOM killer ends it: no stop, no last word.
    void kill()
    {
        if (m_process.state() != QProcess::NotRunning) {
            ::kill(pid_t(m_process.processId()), SIGKILL);
            m_process.waitForFinished(30000);
        }
    }
    // Started through a program that runs it ("prlimit", "--nofile=256").
    void setLauncher(const QStringList &command) { m_launcher = command; }
    int port() const { return m_port; }
    qint64 pid() const { return m_process.processId(); }
    QString said() const { return m_said; }

private:
    QString m_exe;
    QStringList m_args;
    QStringList m_launcher;
    QProcess m_process;
    int m_port = 0;
    QString m_said;
};

} // namespace ravelo::test::posd
