// The programs in environments an administrator meets: a database file that
// is missing, damaged, on a read-only or a full file system, a server that
// refuses the password. Each of Ravelo's start, ravelo-pos and ravelo-admin
// runs as a real process of a throwaway installation and must say why in one
// line, end with its documented exit code, and write nothing.
#include "app/globals.h"
#include "app/settings.h"
#include "db/Connection.h"
#include "db/basADODB.h"
#include "db/cnstring.h"
#include "db/literals.h"
#include "db/schema.h"
#include "tests/common/TestDb.h"
#include "tests/common/TestRegistry.h"
#include "tests/common/TmpfsMount.h"
#include "tools/admin/Admin.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <unistd.h>

using namespace ravelo;

namespace {

// The role the test cluster makes give its password (tools/pgcluster.sh).
const QString kPwRole = QStringLiteral("ravelo_pwtest");
// The role's real password, set on the cluster in the wrong password row so that a login with it
// succeeds.
const QString kPwGood = QStringLiteral("Right-Pw.1");
// What the wrong password row stores for the programs, so their login must be refused. Both output
// channels are also checked for it, so the programs must never echo it.
const QString kPwBad = QStringLiteral("wrong-pw");

// The result of one child process. code stays -1 when the program did not start, ran past the time
// limit or crashed, so none of the expected exit codes can match by accident.
struct Run
{
    int code = -1;
    QString out;
    QString err;
};

// A file that cannot be opened gives an empty array, so a missing file and an empty file compare
// equal. The test pairs this with QFile::exists to tell them apart.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The server string of RAVELO_TEST_PG with another login.
QString pgAs(const QString &user, const QString &password)
{
    QStringList parts;
    // Drops every User ID and Password item of RAVELO_TEST_PG, whatever their case, and keeps the
    // other items in order. For "Host=h;User ID=postgres;Password=x" with user "r" and a null
    // password, the result is "Host=h;User ID=r".
    for (const CnItem &it : ParseConnectionString(qEnvironmentVariable("RAVELO_TEST_PG"))) {
        if (it.key.compare(QLatin1String("User ID"), Qt::CaseInsensitive) == 0
            || it.key.compare(QLatin1String("Password"), Qt::CaseInsensitive) == 0)
            continue;
        parts << it.key + QLatin1Char('=') + it.value;
    }
    QString cn = parts.join(QLatin1Char(';')) + QStringLiteral(";User ID=") + user;
    // Only a null password leaves the Password item out. The wrong password row relies on this so
    // that the stored connection string carries no password of its own.
    if (!password.isNull())
        cn += QStringLiteral(";Password=") + password;
    return cn;
}

// An installation of the three programs with its own per-user store.
struct Installation
{
    // The tree is deleted when the Installation goes out of scope, which is at the end of each
    // data row. It lies under the build folder, where the built programs are, and link() needs
    // both on one file system.
    QTemporaryDir root{QStringLiteral(RAVELO_BINARY_DIR "/environments-XXXXXX")};

    QString path(const QString &rel) const { return QDir(root.path()).filePath(rel); }

    bool build(QString &error)
    {
        // The mkpath results are not checked. A folder that could not be made shows up later as a
        // failed placement or a failed store.
        for (const char *d : {"bin", "DAT", "LOG", "run", "xdg/Ravelo"})
            QDir(root.path()).mkpath(QLatin1String(d));
        // run/ becomes XDG_RUNTIME_DIR in the child. Owner-only access is the mode Qt expects of
        // that folder.
        QFile::setPermissions(path("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QList<QPair<QString, QString>> programs = {
            {QStringLiteral(RAVELO_PROGRAM), QStringLiteral("Ravelo")},
            {QStringLiteral(RAVELO_BINARY_DIR "/tools/pos/ravelo-pos"), QStringLiteral("ravelo-pos")},
            {QStringLiteral(RAVELO_BINARY_DIR "/tools/admin/ravelo-admin"), QStringLiteral("ravelo-admin")},
        };
        // When link() fails, for instance across file systems, the program is copied instead.
        // build stops only when both ways fail, and it names the source program in error.
        for (const auto &p : programs) {
            const QString to = path(QStringLiteral("bin/") + p.second);
            // A hard link keeps the program's own folder at bin/.
            if (::link(QFile::encodeName(p.first).constData(), QFile::encodeName(to).constData()) != 0
                && !QFile::copy(p.first, to)) {
                error = QStringLiteral("cannot place ") + p.first;
                return false;
            }
        }
        try {
            // The message catalogue is built into bin/ beside the programs. Any RvError from
            // reading its texts or writing it becomes the error text.
            admin::BuildCatalogue(path("bin/KQMSG.MDB"), admin::ReadCatalogueTexts());
        } catch (const RvError &e) {
            error = test::describe(e);
            return false;
        }
        return true;
    }

    // What set-connection and the menu program leave in the store.
    void store(const QString &cnStr, const QString &password) const
    {
        // Names the application RAVELO and the user U1 of group G1, which are the rows
        // makeDatabase inserts. The QSettings objects write their files when they are destroyed,
        // at the end of store and so before any run.
        QSettings sys(path("xdg/Ravelo/SYS.ini"), QSettings::IniFormat);
        sys.setValue(QStringLiteral("KQ/APID"), QStringLiteral("RAVELO"));
        sys.setValue(QStringLiteral("KQ/KQMENUCNTSTR"), cnStr);
        sys.setValue(QStringLiteral("KQ/GrpID"), QStringLiteral("G1"));
        sys.setValue(QStringLiteral("KQ/UserID"), QStringLiteral("U1"));
        QSettings box(path("xdg/Ravelo/KQ_BOX.ini"), QSettings::IniFormat);
        // Both entries are keyed by the APID set above. The password is kept only in encrypted
        // form, under kDefaultEncryptKey.
        box.setValue(QStringLiteral("ADOCntStr/RAVELO"), cnStr);
        box.setValue(QStringLiteral("DBPWD/RAVELO"), Encrypt(password, kDefaultEncryptKey));
    }

    Run run(const QString &program, const QStringList &args) const
    {
        Run r;
        QProcess p;
        // The child inherits this process's environment, with its settings and runtime folders
        // moved into the installation, no display, and noninteractive mode. RAVELO_DEVMODE is
        // removed so that the caller's shell cannot pass it on.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path("xdg"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path("run"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("RAVELO_NONINTERACTIVE"), QStringLiteral("1"));
        env.remove(QStringLiteral("RAVELO_DEVMODE"));
        p.setProcessEnvironment(env);
        // Runs the linked or copied program in bin/, not the one in the build tree.
        p.start(path(QStringLiteral("bin/") + program), args);
        if (!p.waitForStarted(30000))
            return r;
        // Standard input is closed at once, so a program that reads it gets end of file instead of
        // waiting.
        p.closeWriteChannel();
        // A program still running after 120 s is killed and reported with code -1, and its output
        // is dropped.
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
            return r;
        }
        // A crash gives -1 even though exitCode would still return a number.
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }
};

// A database with the schema, the menu rows of U1 and one unsold book.
bool makeDatabase(const QString &cnStr, QString &error)
{
    try {
        // Creates the file, then opens it, applies the schema, and adds U1 in G1 with every flag
        // set for program RAVELO. An RvError in any step becomes the error text, and the steps
        // after it are not run.
        CreateSQLiteDatabase(cnStr);
        Connection cn;
        cn.Open(cnStr);
        ApplySchema(cn);
        cn.Execute(QStringLiteral("INSERT INTO KQ_User (UserID, GrpID) VALUES ('U1', 'G1')"));
        cn.Execute(QStringLiteral("INSERT INTO KQ_Right (GrpID, APID, ProgID, RFlag, AFlag, DFlag, UFlag, QFlag, PFlag) "
                                  "VALUES ('G1', 'RAVELO', 'RAVELO', 'Y', 'Y', 'Y', 'Y', 'Y', 'Y')"));
    } catch (const RvError &e) {
        error = test::describe(e);
        return false;
    }
    return true;
}

} // namespace

// A single data-driven test: five environments times three programs gives fifteen rows.
class TestBadEnvironments : public QObject
{
    Q_OBJECT

private slots:
    // Only affects this test process. The child programs get their settings from the
    // installation's store.
    void initTestCase()
    {
        // The password key and other settings this process reads come from a
        // file that does not exist: the defaults, as in the installation.
        gIniFile = QDir(RAVELO_BINARY_DIR).filePath(QStringLiteral("no-such-folder/KQPARAM.INI"));
    }

    void oneLineCause_data()
    {
        QTest::addColumn<QString>("environment");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("cause");
        QTest::addColumn<int>("code");
        // Each environment is paired with the text its cause line must contain.
        const QList<QPair<const char *, const char *>> environments = {
            {"missing file", "資料庫檔案不存在"},
            {"damaged file", "資料庫檔案已損毀"},
            {"read-only file system", "資料庫檔案唯讀"},
            {"full disk", "磁碟已滿"},
            {"wrong password", "帳號或密碼錯誤"},
        };
        // Ravelo's refused start, ravelo-pos's database failure, ravelo-admin's failure.
        const QList<QPair<const char *, int>> programs = {{"Ravelo", 1}, {"ravelo-pos", 69}, {"ravelo-admin", 1}};
        // Row names read like "full disk, ravelo-pos".
        for (const auto &e : environments)
            for (const auto &p : programs)
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(e.first), QLatin1String(p.first))))
                    << QString::fromLatin1(e.first) << QString::fromLatin1(p.first) << QString::fromUtf8(e.second)
                    << p.second;
    }

    void oneLineCause()
    {
        QFETCH(QString, environment);
        QFETCH(QString, program);
        QFETCH(QString, cause);
        QFETCH(int, code);

        // A fresh installation for each row, so that no row sees another row's files or store.
        Installation inst;
        QString error;
        QVERIFY2(inst.build(error), qPrintable(error));

        std::unique_ptr<test::TmpfsMount> mount;
        const bool onMount = environment == QLatin1String("read-only file system")
                             || environment == QLatin1String("full disk");
        // Both mount environments need a small tmpfs under the installation. When TmpfsMount gives
        // a reason it cannot make one, the row is skipped with that reason.
        if (onMount) {
            const QString why = test::TmpfsMount::whyNot();
            if (!why.isEmpty())
                QSKIP(qPrintable(why));
            mount = std::make_unique<test::TmpfsMount>(inst.path("mnt"), 1024);
            QVERIFY(mount->ok());
        }
        // This skip is checked after the mount block; that block only runs for the two mount
        // environments.
        if (environment == QLatin1String("wrong password") && qEnvironmentVariableIsEmpty("RAVELO_TEST_PG"))
            QSKIP("needs the PostgreSQL test cluster (RAVELO_TEST_PG)");

        // In the mount environments the file is placed on the mount, so that filling it or making
        // it read-only affects the database. The missing file row takes no branch below, so its
        // file never exists.
        const QString file = onMount ? inst.path("mnt/ravelo.db") : inst.path("DAT/ravelo.db");
        QString cnStr = admin::SqliteConnection(file);
        QString password;
        // The file exists but holds plain text instead of a database.
        if (environment == QLatin1String("damaged file")) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("Ticket stock of 2024, kept as text by mistake.\n");
        } else if (onMount) {
            // The database is built completely before the mount is filled or made read-only. The
            // file is therefore valid, and only writing to it can fail.
            QVERIFY2(makeDatabase(cnStr, error), qPrintable(error));
            if (environment == QLatin1String("full disk"))
                QVERIFY(mount->fill());
            else
                QVERIFY(mount->makeReadOnly());
        } else if (environment == QLatin1String("wrong password")) {
            // Connects with RAVELO_TEST_PG's own login. It creates the role only if it is absent
            // and sets its password on every run, so that reruns find the same state.
            Connection super;
            QVERIFY_SQL(super.Open(qEnvironmentVariable("RAVELO_TEST_PG")));
            QVERIFY_SQL(super.Execute(QStringLiteral("DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = '%1') "
                                                     "THEN CREATE ROLE %1 LOGIN; END IF; END $$")
                                          .arg(kPwRole)));
            QVERIFY_SQL(super.Execute(QStringLiteral("ALTER ROLE %1 LOGIN PASSWORD %2").arg(kPwRole, QuotText(kPwGood))));
            // Checks that the cluster really refuses a wrong password. If it does not, the row is
            // skipped rather than failing the program. The good password must then work, which
            // shows the refusal came from the password alone.
            Connection probe;
            bool refused = false;
            try {
                probe.Open(pgAs(kPwRole, kPwBad));
            } catch (const RvError &) {
                refused = true;
            }
            if (!refused)
                QSKIP("the test cluster lets ravelo_pwtest in without its password: start it with tools/pgcluster.sh "
                      "of this checkout");
            QVERIFY_SQL(probe.Open(pgAs(kPwRole, kPwGood)));
            // The stored connection string has no password. The store holds kPwBad, so the program
            // must take the password from there.
            cnStr = pgAs(kPwRole, QString());
            password = kPwBad;
        }
        inst.store(cnStr, password);
        // Snapshot taken before the program runs, compared after it to prove nothing was written.
        const QByteArray before = fileBytes(file);
        const bool existed = QFile::exists(file);

        QStringList args;
        // Ravelo gets no arguments. ravelo-pos gets one sale and ravelo-admin gets check.
        if (program == QLatin1String("ravelo-pos"))
            args = {"sale", "112010000103", "--bill", "B1", "--pos", "P01", "--store", "DF1"};
        else if (program == QLatin1String("ravelo-admin"))
            args = {"check"};
        const Run r = inst.run(program, args);
        QCOMPARE(r.code, code);

        // The line that carries the cause: Ravelo's box has it on a line of
        // its own, the tools print one error line.
        QString causeLine;
        if (program == QLatin1String("Ravelo")) {
            // Ravelo's output starts with its title and the failure line. The cause is on the
            // third line, as lines.at(2).
            QVERIFY2(r.err.startsWith(kAppTitle + QStringLiteral(": 連線失敗!\n")), qPrintable(r.err));
            const QStringList lines = r.err.split(QLatin1Char('\n'));
            QVERIFY2(lines.size() >= 3, qPrintable(r.err));
            causeLine = lines.at(2);
            QVERIFY2(causeLine.startsWith(QStringLiteral("[原因]")), qPrintable(r.err));
        } else {
            // Exactly one newline, so the tools print a single line.
            QCOMPARE(r.err.count(QLatin1Char('\n')), 1);
            QVERIFY2(r.err.startsWith(program + QStringLiteral(": error: cannot open ")), qPrintable(r.err));
            causeLine = r.err.trimmed();
        }
        QVERIFY2(causeLine.contains(cause), qPrintable(r.err));
        QVERIFY(!r.err.contains(kPwBad));
        QVERIFY(!r.out.contains(kPwBad));

        // Nothing written: no database file made, the file as it was.
        QCOMPARE(QFile::exists(file), existed);
        QCOMPARE(fileBytes(file), before);
    }
};

RAVELO_TEST(TestBadEnvironments)
#include "tst_environments.moc"
