// The service's readiness as systemd sees it (Type=notify): the real
// ravelo-posd, given a NOTIFY_SOCKET as systemd gives it, says READY=1 from
// its main process once its port takes connections, and nothing when it
// cannot start.
#include "tests/common/TestDb.h"
#include "tests/common/TestRegistry.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using ravelo::test::DbFixture;

namespace {

// The receiving end of systemd's notification socket: a datagram socket
// bound to a path in a folder of its own, passing the sender's credentials as
// systemd's does.
class NotifySocket
{
public:
    NotifySocket() : m_path(m_dir.filePath(QStringLiteral("notify")))
    {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray p = m_path.toLocal8Bit();
        if (!m_dir.isValid() || m_fd < 0 || p.size() >= int(sizeof(addr.sun_path)))
            return;
        memcpy(addr.sun_path, p.constData(), size_t(p.size()));
        const int on = 1;
        m_ok = ::bind(m_fd, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr)) == 0
               && ::setsockopt(m_fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof(on)) == 0;
    }
    ~NotifySocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    NotifySocket(const NotifySocket &) = delete;
    NotifySocket &operator=(const NotifySocket &) = delete;

    bool ok() const { return m_ok; }
    QString path() const { return m_path; }

    // One datagram within timeoutMs, with the sending process; an empty text
    // when none came.
    QByteArray receive(int timeoutMs, pid_t *sender)
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1)
            return QByteArray();
        char data[4096];
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        iovec iov{data, sizeof(data)};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof(control);
        const ssize_t n = ::recvmsg(m_fd, &msg, 0);
        if (n <= 0)
            return QByteArray();
        *sender = 0;
        for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
                ucred cred;
                memcpy(&cred, CMSG_DATA(c), sizeof(cred));
                *sender = cred.pid;
            }
        }
        return QByteArray(data, int(n));
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
    int m_fd = -1;
    bool m_ok = false;
};

// Starts the real service as systemd does, with the socket in NOTIFY_SOCKET.
void startNotifying(QProcess &svc, const NotifySocket &notify, const QStringList &args)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NOTIFY_SOCKET"), notify.path());
    svc.setProcessEnvironment(env);
    svc.start(QStringLiteral(RAVELO_BINARY_DIR "/tools/posd/ravelo-posd"), args);
}

} // namespace

class TestPosdNotify : public QObject
{
    Q_OBJECT

private slots:
    void readyOnceListening()
    {
        DbFixture fx(ravelo::test::testDatabases().first());
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        NotifySocket notify;
        QVERIFY(notify.ok());
        QProcess svc;
        startNotifying(svc, notify, {"--connection", fx.cnStr(), "--port", "0", "--threads", "2"});
        QVERIFY(svc.waitForStarted(30000));

        pid_t sender = 0;
        const QByteArray said = notify.receive(30000, &sender);
        // Taken at once: what the service promised must already hold.
        const QRegularExpression serves(QStringLiteral("^STATUS=ravelo-posd .* serves http://127\\.0\\.0\\.1:(\\d+) "),
                                        QRegularExpression::MultilineOption);
        const QString text = QString::fromUtf8(said);
        const int port = serves.match(text).captured(1).toInt();
        QTcpSocket client;
        client.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
        const bool connected = client.waitForConnected(5000);

        QVERIFY2(text.split(QLatin1Char('\n')).contains(QStringLiteral("READY=1")), qPrintable(text));
        QCOMPARE(qint64(sender), svc.processId());
        QVERIFY2(port > 0, qPrintable(text));
        QVERIFY2(connected, qPrintable(client.errorString()));
        client.close();
        // Once ready, it has nothing more to say while it serves.
        QVERIFY(notify.receive(500, &sender).isEmpty());

        svc.terminate();
        QVERIFY(svc.waitForFinished(30000));
        QCOMPARE(svc.exitCode(), 0);
    }

    // A service that cannot listen ends with 78 and never says it is ready,
    // so that systemd reports a failed start instead of a running service.
    void notReadyWhenThePortIsTaken()
    {
        DbFixture fx(ravelo::test::testDatabases().first());
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::LocalHost));
        NotifySocket notify;
        QVERIFY(notify.ok());
        QProcess svc;
        startNotifying(svc, notify, {"--connection", fx.cnStr(), "--port", QString::number(taken.serverPort())});
        QVERIFY(svc.waitForFinished(30000));
        QCOMPARE(svc.exitCode(), 78);
        pid_t sender = 0;
        const QByteArray said = notify.receive(0, &sender);
        QVERIFY2(said.isEmpty(), said.constData());
    }
};

RAVELO_TEST(TestPosdNotify)
#include "tst_notify.moc"
