// What a till may say of itself, and a service that starts only when it can
// work: the business date within the till's window, the operating user one
// of the menu database, staff-card guessing slowed and locked out; a start
// that fails at once on a fault of the configuration and waits for a server
// that does not answer; paths from the working folder; the files that hold
// the shop's secrets readable by the shop only.
#include "db/basADODB.h"
#include "tests/common/TestRegistry.h"
#include "tests/posd/PosdFixture.h"

#include <QDate>
#include <QTest>

#include <sys/stat.h>

using namespace ravelo;
using namespace ravelo::test::posd;

namespace {

// The exit code and first line a start of ravelo-posd gives within a few
// seconds; 0 with "serves ..." when it serves (it is stopped then).
struct Start
{
    int code = -1;
    QString said;
};

Start startPosd(const test::InstallTree &tree, const QStringList &args, const QString &workDir = QString())
{
    const QString exe = tree.bin() + QStringLiteral("/ravelo-posd");
    if (!QFile::exists(exe)) {
        QFile::copy(QStringLiteral(RAVELO_BINARY_DIR "/tools/posd/ravelo-posd"), exe);
        QFile::setPermissions(exe, QFile::permissions(exe) | QFileDevice::ExeOwner);
    }
    QProcess p;
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(exe, args + QStringList{"--port", "0"});
    Start s;
    if (!p.waitForStarted(30000))
        return s;
    for (int n = 0; n < 300 && p.state() == QProcess::Running && !s.said.contains(QStringLiteral(" serves ")); ++n) {
        p.waitForReadyRead(100);
        s.said += QString::fromUtf8(p.readAllStandardError());
    }
    if (p.state() == QProcess::Running) {
        p.terminate();
        p.waitForFinished(30000);
        s.code = 0;
    } else {
        s.said += QString::fromUtf8(p.readAllStandardError());
        s.code = p.exitCode();
    }
    return s;
}

QString today(int days = 0)
{
    return QDate::currentDate().addDays(days).toString(QStringLiteral("yyyy/MM/dd"));
}

} // namespace

class TestPosdGuard : public QObject
{
    Q_OBJECT

private slots:
    // The business date a till names lies within its window around the
    // service's date (default: today and yesterday); the user it names is
    // a user of the menu database and not frozen.
    void whatATillMaySay_data() { test::addDbRows(); }
    void whatATillMaySay()
    {
        QFETCH(TestDb, db);
        Shop shop(db);
        QVERIFY2(shop.ok(), qPrintable(shop.error()));
        const int port = shop.port();
        const QByteArray till = addTill(shop.fx.cnStr(), "DF1", "P09", {});
        QVERIFY(!till.isEmpty());
        QVERIFY_SQL(gCn->Execute(QStringLiteral("UPDATE Tickets SET ExpiryDate = NULL")));

        struct Case
        {
            QString opdate;
            QString user;
            int status;
            const char *error;
        };
        const QList<Case> cases{
            {today(-2), QString(), 422, "outside this till's dates"},
            {today(1), QString(), 422, "outside this till's dates"},
            {QString(), QStringLiteral("NOBODY"), 422, "is no user of the menu database"},
            {QString(), QStringLiteral("gone"), 422, "is frozen"},
            {today(-1), QStringLiteral("boss"), 200, ""},
            {QString(), QString(), 200, ""},
        };
        const QStringList tickets{"132010000300", "122010000200", "132010000100", "112010000203", "112010000204", "112010000205"};
        for (int i = 0; i < cases.size(); ++i) {
            const Case &c = cases.at(i);
            QJsonObject body{{"ticket", tickets.at(i)}};
            if (!c.opdate.isEmpty())
                body.insert(QStringLiteral("opdate"), c.opdate);
            if (!c.user.isEmpty())
                body.insert(QStringLiteral("user"), c.user);
            const Answer a = call(port, "recover", till, body, QByteArray::number(i));
            QVERIFY2(a.status == c.status, qPrintable(QStringLiteral("%1: %2").arg(i).arg(QString::fromUtf8(a.body))));
            QVERIFY2(a.error().contains(QLatin1String(c.error)), a.body.constData());
            if (c.status != 200)
                QCOMPARE(count("select count(*) from Tickets where TKNo = '" + tickets.at(i) + "' and UStoreID = 'DF1'"), 0);
        }
        QCOMPARE(test::sqlValue(QStringLiteral("select UUserID from Tickets where TKNo = '112010000204'")).toString(),
                 QStringLiteral("boss"));
        // The service's own user when the till names none.
        QCOMPARE(test::sqlValue(QStringLiteral("select UUserID from Tickets where TKNo = '112010000205'")).toString(),
                 QStringLiteral("svc"));
        // A window set by the administrator.
        const QByteArray wide = addTill(shop.fx.cnStr(), "DF1", "P09", {"--days-back", "7"});
        QCOMPARE(call(port, "recover-book", wide, {{"ticket", "112010000201"}, {"opdate", today(-7)}}).status, 409);
        QCOMPARE(call(port, "recover-book", wide, {{"ticket", "112010000201"}, {"opdate", today(-8)}}).status, 422);
    }

    // Staff cards: one try at a time per till, a wait after failures in a
    // row, a lockout after five, answered 429 with Retry-After; the right
    // card during the lockout is not tried; an accepted card clears them.
    void staffCardGuessing_data() { test::addDbRows(); }
    void staffCardGuessing()
    {
        QFETCH(TestDb, db);
        Shop shop(db);
        QVERIFY2(shop.ok(), qPrintable(shop.error()));
        const int port = shop.port();
        auto check = [&](const char *card) { return call(port, "check-password", shop.token, {{"card", card}}); };
        auto passTime = [] { gCn->Execute(QStringLiteral("UPDATE POS_TillGuard SET CardRetryAt = 0")); };
        auto retryIn = [] {
            return (test::sqlValue(QStringLiteral("select CardRetryAt from POS_TillGuard")).toLongLong()
                    - QDateTime::currentMSecsSinceEpoch() + 500) / 1000;
        };

        QCOMPARE(check("X0").status, 422); // a mistyped card: no wait
        QCOMPARE(check("X1").status, 422);
        Answer a = check("A123");
        QCOMPARE(a.status, 429);
        QVERIFY(a.retryAfter);
        QCOMPARE(retryIn(), 1);
        passTime();
        for (const char *card : {"X2", "X3"}) {
            QCOMPARE(check(card).status, 422);
            passTime();
        }
        QCOMPARE(check("X4").status, 422);
        QVERIFY2(retryIn() > 800 && retryIn() <= 900, qPrintable(QString::number(retryIn())));
        a = check("A123");
        QCOMPARE(a.status, 429);
        QVERIFY2(!a.body.contains("CardCheck") && !a.body.contains("Result"), a.body.constData());
        QVERIFY(shop.fx.activityLog().contains(QStringLiteral("staff card refused on till DF1/P01 (5 in a row")));
        passTime();
        QCOMPARE(check("A123").status, 200);
        QCOMPARE(test::sqlValue(QStringLiteral("select CardFails from POS_TillGuard")).toInt(), 0);

        // Sixteen guesses at once, one failure before the lockout: one card
        // is tried, the others are held.
        QVERIFY_SQL(gCn->Execute(QStringLiteral("UPDATE POS_TillGuard SET CardFails = 4, CardRetryAt = 0")));
        QList<Answer> answers(16);
        together(16, [&](int i) { answers[i] = check(QByteArray("G").append(QByteArray::number(i)).constData()); });
        const auto tried = std::count_if(answers.begin(), answers.end(), [](const Answer &x) { return x.status == 422; });
        // Held: told to come back (429, or 503 when the database kept it
        // waiting too long); never tried.
        const auto held = std::count_if(answers.begin(), answers.end(),
                                        [](const Answer &x) { return (x.status == 429 || x.status == 503) && x.retryAfter; });
        QStringList statuses;
        for (const Answer &x : answers)
            statuses << QString::number(x.status) + QLatin1Char(' ') + QString::fromUtf8(x.body.left(120));
        QVERIFY2(tried == 1 && held == 15, qPrintable(statuses.join(QLatin1Char('\n'))));
        QCOMPARE(test::sqlValue(QStringLiteral("select CardFails from POS_TillGuard")).toInt(), 5);
    }

    // A start that cannot work ends at once with the cause (exit 78, which
    // the unit does not restart); a server that does not answer yet is
    // waited for (503 meanwhile). Relative paths are the working folder's.
    void startUp_data() { test::addDbRows(); }
    void startUp()
    {
        QFETCH(TestDb, db);
        DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        test::InstallTree tree;
        QTemporaryDir work;
        const QString dir = work.path();
        QVERIFY(QDir(dir).mkpath(QStringLiteral("data")));
        {
            QFile notDb(dir + QStringLiteral("/data/text.db"));
            QVERIFY(notDb.open(QIODevice::WriteOnly) && notDb.write("not a database at all, just text\n") > 0);
        }
        // A database without the service's tables.
        QVERIFY_SQL(CreateSQLiteDatabase(QStringLiteral("Provider=SQLite;Data Source=") + dir + QStringLiteral("/data/bare.db")));

        struct Case
        {
            QStringList args;
            int code;
            const char *said;
        };
        QList<Case> cases{
            {{"--connection", "Provider=SQLite;Data Source=/missing/x.db"}, 78, "資料庫檔案不存在"},
            {{"--connection", "Provider=SQLite;Data Source=data/text.db"}, 78, "資料庫檔案已損毀"},
            {{"--connection", "Provider=SQLite;Data Source=data/bare.db"}, 78, "has no table POS_Till (ravelo-admin init-db"},
            {{"--connection", "Provider=Bogus;Data Source=x"}, 78, "runs on SQLite or PostgreSQL"},
            {{"--connection", "Provider=PostgreSQL;Host=127.0.0.1;Port=1;Database=x;User ID=u"}, 0, "does not answer yet"},
        };
        if (fx.isPostgres()) {
            cases.append({{"--connection", fx.cnStr(), "--menu-connection",
                           QStringLiteral("Provider=SQLite;Data Source=data/bare.db")},
                          78, "has no table KQ_User"});
            QString wrongPassword = fx.cnStr();
            wrongPassword.replace(QRegularExpression(QStringLiteral("User ID=[^;]*")), QStringLiteral("User ID=ravelo_pwtest"));
            wrongPassword.replace(QRegularExpression(QStringLiteral(";?Password=[^;]*")), QString());
            wrongPassword += QStringLiteral(";Password=wrong");
            cases.append({{"--connection", wrongPassword}, 78, "cannot open the database"});
        } else {
            // The fixture's file, named from the working folder.
            QVERIFY_SQL(gCn->Execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")));
            QVERIFY(QFile::copy(gCn->Property(QStringLiteral("Data Source")), dir + QStringLiteral("/data/shop.db")));
            cases.append({{"--connection", "Provider=SQLite;Data Source=data/shop.db"}, 0, "serves http"});
        }
        // The connection file: the database password, for the service only.
        QFile conn(dir + QStringLiteral("/conn.txt"));
        QVERIFY(conn.open(QIODevice::WriteOnly) && conn.write(fx.cnStr().toUtf8() + "\n") > 0);
        conn.close();
        QVERIFY(conn.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
        cases.append({{"--connection-file", "conn.txt"}, 78, "may be read by others (mode 0640)"});
        for (const Case &c : cases) {
            const Start s = startPosd(tree, c.args, dir);
            QVERIFY2(s.code == c.code && s.said.contains(QString::fromUtf8(c.said)),
                     qPrintable(c.args.join(QLatin1Char(' ')) + QStringLiteral(" -> %1: ").arg(s.code) + s.said));
            if (c.code == 78)
                QCOMPARE(s.said.count(QLatin1Char('\n')), 1);
        }
        QVERIFY(conn.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        const Start s = startPosd(tree, {"--connection-file", "conn.txt"}, dir);
        QVERIFY2(s.code == 0, qPrintable(s.said));
        // The line it serves with gives the project's version.
        QVERIFY2(s.said.contains(QStringLiteral("ravelo-posd " RAVELO_VERSION " serves ")), qPrintable(s.said));
    }

    // The databases the programs make are the owner's and the group's only
    // (the menu database holds the staff cards), and so are their logs.
    void databaseFilesKeptToTheShop()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("menu.db"));
        const QString cnStr = QStringLiteral("Provider=SQLite;Data Source=") + file;
        QVERIFY_SQL(QVERIFY(CreateSQLiteDatabase(cnStr)));
        Connection cn;
        QVERIFY_SQL(cn.Open(cnStr));
        QVERIFY_SQL(cn.Execute(QStringLiteral("CREATE TABLE t (n INTEGER)")));
        for (const QString &f : {file, file + QStringLiteral("-wal")}) {
            struct stat st;
            QVERIFY2(::stat(QFile::encodeName(f).constData(), &st) == 0, qPrintable(f));
            QCOMPARE(st.st_mode & 0777, mode_t(0660));
        }
    }
};

RAVELO_TEST(TestPosdGuard)
#include "tst_posd_guard.moc"
