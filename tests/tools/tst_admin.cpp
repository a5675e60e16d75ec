// ravelo-admin: argument handling, the stored connection, schema and menu
// rows on every test database, the hand-off and the start-up check.
#include "app/ScriptedUi.h"
#include "app/globals.h"
#include "app/settings.h"
#include "db/Connection.h"
#include "db/Recordset.h"
#include "db/basADODB.h"
#include "db/cnstring.h"
#include "tests/common/TestDb.h"
#include "tests/common/TestRegistry.h"
#include "tests/tools/AdminFixture.h"
#include "tickets/bmDawnfield.h"
#include "tools/admin/Admin.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

using namespace ravelo;
using namespace ravelo::admin;

namespace {

// Mirrors the fields of test::AdminResult; code starts at -1, a value no test expects, and runCmd
// always overwrites it with what runAdmin returns.
struct Result
{
    int code = -1;
    QString out;
    QString err;
};

// Runs one command line in this process; stdinLines answer the secrets.
Result runCmd(const QStringList &args, QStringList stdinLines = {})
{
    // The two text streams write straight into r.out and r.err. The lambda holds this function's
    // own copy of stdinLines by reference, so each prompt consumes the next line. Once the list is
    // empty it returns std::nullopt, which acts as end of standard input; the prompt text itself
    // is ignored.
    Result r;
    QTextStream out(&r.out);
    QTextStream err(&r.err);
    AdminIo io{ out, err, [&stdinLines](const QString &) -> std::optional<QString> {
                   if (stdinLines.isEmpty())
                       return std::nullopt;
                   return stdinLines.takeFirst();
               } };
    r.code = runAdmin(args, io);
    // QTextStream buffers its writes, so without these flushes the tail of the output could be
    // missing from r.out and r.err when r is returned.
    out.flush();
    err.flush();
    return r;
}

// Reads the raw INI file that QSettings uses for this application under the "Ravelo" organisation
// in user scope. It returns an empty string when the file cannot be opened, for example when
// nothing has been saved yet.
QString settingsText(const QString &app)
{
    QFile f(QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Ravelo"), app).fileName());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Opens its own Connection rather than using gCn, so the result reflects what the tool actually
// wrote to that database. It returns a null QVariant when the query yields no row.
QVariant valueOn(const QString &cnStr, const QString &sql)
{
    Connection cn;
    cn.Open(cnStr);
    RecordsetPtr rs = cn.OpenRecordset(sql);
    return rs->EOF_() ? QVariant() : rs->Value(0);
}

// Scans the id/text pairs from ReadCatalogueTexts for msgId and returns the first match, or an
// empty string when the id is absent.
QString textOf(const QString &msgId)
{
    for (const auto &t : ReadCatalogueTexts()) {
        if (t.first == msgId)
            return t.second;
    }
    return QString();
}

// Each command name becomes one row of help_data, so adding a command here also checks its help
// text and its line in the overview.
const QStringList kCommands{ "init-db", "set-connection", "init-menu", "handoff", "init-catalogue", "demo", "check" };

} // namespace

// One InstallTree serves the whole test case. It is built in initTestCase and destroyed in
// cleanupTestCase, while init resets the per-user settings and the scripted UI before every test
// function and data row.
class TestAdmin : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::InstallTree> m_tree;
    QString m_bin;

    // A usage or run failure must be exactly one line on standard error: the fixed prefix, then a
    // single newline, and that newline must be the last character.
    void expectOneLineError(const Result &r, int code)
    {
        QCOMPARE(r.code, code);
        QVERIFY2(r.err.startsWith(QStringLiteral("ravelo-admin: error: ")), qPrintable(r.err));
        QCOMPARE(r.err.count(QLatin1Char('\n')), 1);
        QVERIFY(r.err.endsWith(QLatin1Char('\n')));
    }

private slots:
    void initTestCase()
    {
        // The InstallTree constructor sets the program folder to bin/, points the INI, log and
        // error paths into the temporary tree, and installs the scripted UI. Every later call to
        // runAdmin depends on this.
        m_tree = std::make_unique<test::InstallTree>();
        QVERIFY(m_tree->ok());
        m_bin = m_tree->bin();
    }
    void init()
    {
        // Clears the SYS and KQ_BOX settings so that values stored by one row, such as the system
        // id or a connection, cannot satisfy the next row.
        test::clearAdminSettings();
        m_tree->ui.clear();
    }
    // Resetting the tree runs its destructor. That drops the message catalogue recordset, command
    // and connection, uninstalls the scripted UI and clears the program folder and executable
    // name.
    void cleanupTestCase() { m_tree.reset(); }

    // ---- arguments ---------------------------------------------------------

    void help_data()
    {
        QTest::addColumn<QString>("command");
        for (const QString &c : kCommands)
            QTest::newRow(qPrintable(c)) << c;
    }
    // Checks two things: the command's own --help starts with its usage line on standard output,
    // and the general overview lists the command on a line indented by two spaces and followed by
    // a space.
    void help()
    {
        QFETCH(QString, command);
        const Result r = runCmd({ command, QStringLiteral("--help") });
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.startsWith(QStringLiteral("Usage: ravelo-admin ") + command), qPrintable(r.out));
        QVERIFY(r.err.isEmpty());
        const Result overview = runCmd({ QStringLiteral("--help") });
        QCOMPARE(overview.code, 0);
        QVERIFY(overview.out.contains(QStringLiteral("\n  ") + command + QLatin1Char(' ')));
    }

    void noArguments()
    {
        // With no arguments at all, the usage text goes to standard error with exit code 2, not to
        // standard output.
        const Result r = runCmd({});
        QCOMPARE(r.code, 2);
        QVERIFY(r.err.startsWith(QStringLiteral("Usage: ravelo-admin COMMAND")));
    }

    // The "mentions" column is a fragment the single error line must contain. It names the
    // offending item, for example "--bogus", "twice" for a repeated option, or "PATH" for
    // init-catalogue without its positional argument.
    void badArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("mentions");
        QTest::newRow("unknown command") << QStringList{ "frobnicate" } << "frobnicate";
        QTest::newRow("unknown option") << QStringList{ "demo", "--folder", "x", "--bogus" } << "--bogus";
        QTest::newRow("missing value") << QStringList{ "demo", "--folder" } << "--folder";
        QTest::newRow("required option") << QStringList{ "handoff", "--user", "U", "--group", "G" }
                                         << "--menu-connection";
        QTest::newRow("flag with value") << QStringList{ "handoff", "--user=U", "--group=G", "--menu-connection=C",
                                                         "--launch=yes" }
                                         << "--launch";
        QTest::newRow("option twice") << QStringList{ "demo", "--folder", "a", "--folder", "b" } << "twice";
        QTest::newRow("missing path") << QStringList{ "init-catalogue" } << "PATH";
        QTest::newRow("stray argument") << QStringList{ "demo", "--folder", "a", "extra" } << "extra";
        // The rights "RX" have a valid R and an invalid X, so the error must quote only the bad
        // letter, as "X" in double quotes.
        QTest::newRow("bad rights letter") << QStringList{ "init-menu", "--connection", "Provider=SQLite;Data Source=x",
                                                           "--user", "U", "--group", "G", "--apid", "A", "--rights",
                                                           "RX" }
                                           << "\"X\"";
        // A password inside a connection string given on the command line is refused, and the
        // message points to standard input as the place to give it.
        QTest::newRow("password in stored string")
            << QStringList{ "set-connection", "--apid", "A", "--connection", "Provider=SQLite;Data Source=x;PWD=s3cret" }
            << "standard input";
        QTest::newRow("system id with slash") << QStringList{ "set-connection", "--apid", "A/B", "--connection",
                                                              "Provider=SQLite;Data Source=x" }
                                              << "A/B";
        QTest::newRow("nothing stored for init-db") << QStringList{ "init-db" } << "set-connection";
        // A value that looks like an option is not taken as a value. Here --user is followed by
        // --group, so the error names both and the expected placeholder U.
        QTest::newRow("option as a value") << QStringList{ "handoff", "--user", "--group", "G", "--menu-connection", "C" }
                                           << "option --user needs a value (U), not the option --group";
    }
    // Beyond the shape of the error, every rejected command line must not echo s3cret and must
    // leave the KQ_BOX settings file empty, so nothing is stored before the arguments are fully
    // accepted.
    void badArguments()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, mentions);
        const Result r = runCmd(args);
        expectOneLineError(r, 2);
        QVERIFY2(r.err.contains(mentions), qPrintable(r.err));
        QVERIFY(!r.err.contains(QStringLiteral("s3cret")));
        QVERIFY(settingsText(QStringLiteral("KQ_BOX")).isEmpty());
    }

    // These rows pass argument checks but fail on the database, which must give exit code 1 rather
    // than 2. Port 1 on the local host is used as a port where nothing is expected to listen.
    void unreachableDatabase_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("server refuses") << QStringList{ "init-db", "--connection",
                                                        "Provider=PostgreSQL;Host=127.0.0.1;Port=1;Database=x;"
                                                        "User ID=u;Password=s3cret" };
        QTest::newRow("no such folder") << QStringList{ "init-db", "--connection",
                                                        "Provider=SQLite;Data Source=/nonexistent/ravelo/x.db" };
        QTest::newRow("unknown provider") << QStringList{ "init-db", "--connection", "Provider=Nope;Data Source=x" };
        // With --check, set-connection connects before storing. Because the connection fails,
        // nothing may end up under the system id BAD, which unreachableDatabase verifies
        // afterwards.
        QTest::newRow("checked before storing")
            << QStringList{ "set-connection", "--apid", "BAD", "--check", "--connection",
                            "Provider=PostgreSQL;Host=127.0.0.1;Port=1;Database=x;User ID=u" };
        QTest::newRow("menu database") << QStringList{ "init-menu", "--connection",
                                                       "Provider=SQLite;Data Source=/nonexistent/ravelo/m.db", "--user",
                                                       "U", "--group", "G", "--apid", "A" };
    }
    void unreachableDatabase()
    {
        QFETCH(QStringList, args);
        // s3cret is also offered on standard input, so a password answered at the prompt is
        // covered by the no-echo check as well as one written in the connection string.
        const Result r = runCmd(args, { QStringLiteral("s3cret") });
        expectOneLineError(r, 1);
        QVERIFY2(!r.err.contains(QStringLiteral("s3cret")), qPrintable(r.err));
        QCOMPARE(GetSetting(QStringLiteral("KQ_BOX"), QStringLiteral("ADOCntStr"), QStringLiteral("BAD")), QString());
    }

    // ---- set-connection ----------------------------------------------------

    void setConnection_data()
    {
        // The rows cover passwords containing connection-string separators, a password equal to
        // the scrambling key, non-ASCII text and an empty line. "end of input" gives no line at
        // all and is expected to store an empty password.
        QTest::addColumn<QStringList>("stdinLines");
        QTest::addColumn<QString>("password");
        QTest::newRow("plain") << QStringList{ "s3cret" } << "s3cret";
        QTest::newRow("semicolon and equals") << QStringList{ "a;b=c" } << "a;b=c";
        QTest::newRow("same as the key") << QStringList{ PasswordKey() } << PasswordKey();
        QTest::newRow("chinese") << QStringList{ "密碼123" } << "密碼123";
        QTest::newRow("empty line") << QStringList{ "" } << "";
        QTest::newRow("end of input") << QStringList{} << "";
    }
    void setConnection()
    {
        QFETCH(QStringList, stdinLines);
        QFETCH(QString, password);
        const QString cn = QStringLiteral("Provider=SQLite;Data Source=") + m_tree->path(QStringLiteral("set.db"));
        const Result r = runCmd({ "set-connection", "--apid", "SHOP1", "--connection", cn }, stdinLines);
        QCOMPARE(r.code, 0);
        QVERIFY(r.err.isEmpty());
        // The system id goes under SYS/KQ/APID, and the connection string without a password goes
        // under KQ_BOX/ADOCntStr keyed by that id.
        QCOMPARE(GetSetting(QStringLiteral("SYS"), QStringLiteral("KQ"), QStringLiteral("APID")), QStringLiteral("SHOP1"));
        QCOMPARE(GetSetting(QStringLiteral("KQ_BOX"), QStringLiteral("ADOCntStr"), QStringLiteral("SHOP1")), cn);
        const QString scrambled = GetSetting(QStringLiteral("KQ_BOX"), QStringLiteral("DBPWD"), QStringLiteral("SHOP1"));
        // The scrambled text has the same length as the password, and applying Encrypt with
        // PasswordKey to it must give the password back; the test relies on the scrambling being
        // its own inverse.
        QCOMPARE(scrambled.size(), password.size());
        QCOMPARE(Encrypt(scrambled, PasswordKey()), password);
        // Only passwords longer than three characters are searched for, since a very short or
        // empty text could occur in the INI file by chance.
        if (password.size() > 3)
            QVERIFY(!settingsText(QStringLiteral("KQ_BOX")).contains(password));
        // What the program will open: the password comes back as one value.
        const QString stored = StoredConnection(QStringLiteral("SHOP1"));
        // StoredConnection must rebuild exactly what AddPassword gives for the plain string and
        // password. Parsing it back must yield the whole password as one value even for "a;b=c",
        // and the data source must be unchanged.
        QCOMPARE(stored, AddPassword(cn, password));
        QCOMPARE(CnValue(ParseConnectionString(stored), { "Password" }), password);
        QCOMPARE(CnValue(ParseConnectionString(stored), { "Data Source" }), m_tree->path(QStringLiteral("set.db")));
    }

    // ---- init-db -------------------------------------------------------------

    void initDb_data() { test::addDbRows(); }
    // Runs on every test database. The fixture's xxPARAM table is dropped and one Ticket_Recv row
    // added, and init-db is run twice: it must recreate the missing table empty and keep the
    // existing row on both runs.
    void initDb()
    {
        QFETCH(test::TestDb, db);
        test::DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        QVERIFY_SQL(gCn->Execute(QStringLiteral("DROP TABLE xxPARAM")));
        QVERIFY_SQL(gCn->Execute(QStringLiteral("INSERT INTO Ticket_Recv (RecvNo, TKNoB, TKNoE, TKCount) VALUES "
                                                "('R201211-0001', '1120100001', '1120100010', 10)")));
        for (int run = 0; run < 2; ++run) {
            const Result r = runCmd({ "init-db", "--connection", fx.cnStr() });
            QVERIFY2(r.code == 0, qPrintable(r.err));
            // The output names the database by its connection string with the password masked, as
            // MaskPassword produces it.
            QVERIFY(r.out.contains(MaskPassword(fx.cnStr())));
        }
        QVERIFY_SQL(QCOMPARE(test::sqlValue(QStringLiteral("SELECT COUNT(*) FROM xxPARAM")).toInt(), 0));
        QVERIFY_SQL(QCOMPARE(test::sqlValue(QStringLiteral("SELECT RecvNo FROM Ticket_Recv")).toString(),
                             QStringLiteral("R201211-0001")));
    }

    // Without --connection, init-db uses the connection stored by set-connection for the stored
    // system id, password included. "=pw" must not show up in what it prints.
    void initDbStoredConnection()
    {
        const QString file = m_tree->path(QStringLiteral("stored.db"));
        const QString cn = QStringLiteral("Provider=SQLite;Data Source=") + file;
        QCOMPARE(runCmd({ "set-connection", "--apid", "SHOP2", "--connection", cn }, { "pw" }).code, 0);
        const Result r = runCmd({ "init-db" });
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY(!r.out.contains(QStringLiteral("=pw")));
        // A fresh SQLite file gets the schema, so Ticket_Recv exists and has no rows.
        QVERIFY_SQL(QCOMPARE(valueOn(cn, QStringLiteral("SELECT COUNT(*) FROM Ticket_Recv")).toInt(), 0));
    }

    // ---- init-menu -------------------------------------------------------------

    void initMenu_data() { test::addDbRows(); }
    // Worked example: rights "raq" in lower case set R, A and Q. Read in the order R A D U Q P,
    // the flags become Y Y N N Y N, which is the "YYNNYN" compared below.
    void initMenu()
    {
        QFETCH(test::TestDb, db);
        test::DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        const QStringList base{ "init-menu", "--connection", fx.cnStr(), "--user", "A0012", "--group", "CLERK", "--apid",
                                "SHOP1" };
        // A non-ASCII name must be stored and read back unchanged.
        Result r = runCmd(base + QStringList{ "--name", "王小明", "--rights", "raq" });
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY_SQL({
            RecordsetPtr rs = gCn->OpenRecordset(QStringLiteral("SELECT * FROM KQ_User WHERE UserID = 'A0012'"));
            QCOMPARE(rs->RecordCount(), 1);
            QCOMPARE(rs->Text(QStringLiteral("UserName")), QStringLiteral("王小明"));
            QCOMPARE(rs->Text(QStringLiteral("GrpID")), QStringLiteral("CLERK"));
            QVERIFY(rs->IsNull(QStringLiteral("UserPWD"))); // no card: an empty card text matches nobody
            rs = gCn->OpenRecordset(QStringLiteral("SELECT * FROM KQ_Right WHERE GrpID = 'CLERK'"));
            QCOMPARE(rs->RecordCount(), 1);
            QCOMPARE(rs->Text(QStringLiteral("APID")), QStringLiteral("SHOP1"));
            QCOMPARE(rs->Text(QStringLiteral("ProgID")), QStringLiteral("RAVELO"));
            QCOMPARE(rs->Text(QStringLiteral("RFlag")) + rs->Text(QStringLiteral("AFlag")) + rs->Text(QStringLiteral("DFlag"))
                         + rs->Text(QStringLiteral("UFlag")) + rs->Text(QStringLiteral("QFlag"))
                         + rs->Text(QStringLiteral("PFlag")),
                     QStringLiteral("YYNNYN"));
        });

        // Again: the user moves to the cashiers with a staff card; the rows are
        // updated, not doubled, and the name stays.
        r = runCmd({ "init-menu", "--connection", fx.cnStr(), "--user", "A0012", "--group", "casher", "--apid", "SHOP1",
                    "--rights", "", "--card-stdin" },
                  { "=4711-0815" });
        // Second run on the same user: only one KQ_User row remains, and the name given earlier is
        // kept. Empty --rights gives N for every flag, and the card from standard input
        // "=4711-0815" is stored as EncryptHex of "4711-0815", without the leading "=".
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY_SQL({
            RecordsetPtr rs = gCn->OpenRecordset(QStringLiteral("SELECT * FROM KQ_User"));
            QCOMPARE(rs->RecordCount(), 1);
            QCOMPARE(rs->Text(QStringLiteral("UserName")), QStringLiteral("王小明"));
            QCOMPARE(rs->Text(QStringLiteral("UserPWD")), EncryptHex(QStringLiteral("4711-0815")));
            rs = gCn->OpenRecordset(QStringLiteral("SELECT RFlag, PFlag FROM KQ_Right WHERE GrpID = 'casher'"));
            QCOMPARE(rs->Text(0) + rs->Text(1), QStringLiteral("NN"));
        });
        // The staff card now passes the point-of-sale check.
        QString card = QStringLiteral("=4711-0815");
        // The card as read, with its leading "=", passes CheckPassword against the menu database,
        // while a number differing in its last digit does not.
        QVERIFY(CheckPassword(card, gCn));
        QString wrong = QStringLiteral("4711-0816");
        QVERIFY(!CheckPassword(wrong, gCn));
    }

    // The file is removed first, so init-menu must create the menu tables itself. With no --rights
    // the R flag comes out as Y.
    void initMenuCreatesTables()
    {
        const QString file = m_tree->path(QStringLiteral("menu-new.db"));
        QFile::remove(file);
        const QString cn = QStringLiteral("Provider=SQLite;Data Source=") + file;
        const Result r = runCmd({ "init-menu", "--connection", cn, "--user", "U1", "--group", "G1", "--apid", "SHOP1" });
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY_SQL(QCOMPARE(valueOn(cn, QStringLiteral("SELECT RFlag FROM KQ_Right WHERE GrpID = 'G1'")).toString(),
                             QStringLiteral("Y")));
    }

    void initMenuDefaultsToStoredSystem()
    {
        // With no --apid on the command line, init-menu takes the system id stored under
        // SYS/KQ/APID.
        SaveSetting(QStringLiteral("SYS"), QStringLiteral("KQ"), QStringLiteral("APID"), QStringLiteral("STORED"));
        const QString cn = QStringLiteral("Provider=SQLite;Data Source=") + m_tree->path(QStringLiteral("menu-s.db"));
        QCOMPARE(runCmd({ "init-menu", "--connection", cn, "--user", "U1", "--group", "G1" }).code, 0);
        QVERIFY_SQL(QCOMPARE(valueOn(cn, QStringLiteral("SELECT APID FROM KQ_Right")).toString(), QStringLiteral("STORED")));
    }

    // ---- handoff -------------------------------------------------------------

    void handoff()
    {
        const QString menu = QStringLiteral("Provider=SQLite;Data Source=/srv/menu.db");
        // The hand-off only stores the values: the menu connection, group and user land in SYS/KQ,
        // and the test expects success even though the SQLite path given is never opened here.
        const Result r = runCmd({ "handoff", "--user", "A0012", "--group", "CLERK", "--menu-connection", menu });
        QCOMPARE(r.code, 0);
        QCOMPARE(GetSetting(QStringLiteral("SYS"), QStringLiteral("KQ"), QStringLiteral("KQMENUCNTSTR")), menu);
        QCOMPARE(GetSetting(QStringLiteral("SYS"), QStringLiteral("KQ"), QStringLiteral("GrpID")), QStringLiteral("CLERK"));
        QCOMPARE(GetSetting(QStringLiteral("SYS"), QStringLiteral("KQ"), QStringLiteral("UserID")), QStringLiteral("A0012"));
    }

    void handoffLaunchWithoutProgram()
    {
        // --launch looks for the program "Ravelo" in the program folder bin/, which this tree
        // leaves empty. The result is exit code 1 with that full path in the one error line.
        const Result r = runCmd({ "handoff", "--user", "U", "--group", "G", "--menu-connection", "x", "--launch" });
        expectOneLineError(r, 1);
        QVERIFY(r.err.contains(QDir(m_bin).filePath(QStringLiteral("Ravelo"))));
    }

    // The per-user settings hold the scrambled password and the menu
    // connection: owner-only files in a folder no one else may write to,
    // also where older files were readable by everyone.
    void settingsFilesAreOwnerOnly_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("apps");
        // "widerBefore" first creates each settings file with mode 0644 and makes the folder
        // writable by others, to show the tool narrows existing files and folders, not just new
        // ones.
        QTest::addColumn<bool>("widerBefore");
        const QStringList setConnection{ "set-connection", "--apid", "MODE1", "--connection",
                                         "Provider=PostgreSQL;Host=db1;Database=r;User ID=r" };
        const QStringList handoff{ "handoff", "--user", "U", "--group", "G", "--menu-connection",
                                   "Provider=PostgreSQL;Host=db1;Database=m;User ID=m;Password=menupw" };
        QTest::newRow("set-connection, new files") << setConnection << QStringList{ "SYS", "KQ_BOX" } << false;
        QTest::newRow("set-connection over 0644 files") << setConnection << QStringList{ "SYS", "KQ_BOX" } << true;
        QTest::newRow("handoff, new file") << handoff << QStringList{ "SYS" } << false;
        QTest::newRow("handoff over a 0644 file") << handoff << QStringList{ "SYS" } << true;
    }
    void settingsFilesAreOwnerOnly()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, apps);
        QFETCH(bool, widerBefore);
        const QString folder = QFileInfo(QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Ravelo"),
                                                   QStringLiteral("SYS"))
                                             .fileName())
                                   .absolutePath();
        for (const QString &app : apps) {
            const QString file = QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Ravelo"), app).fileName();
            // Removing the files first makes each row start from the state its widerBefore value
            // describes.
            QFile::remove(file);
            if (widerBefore) {
                QDir().mkpath(folder);
                QFile f(file);
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write("[KQ]\nOld=1\n");
                f.close();
                QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                                        | QFile::ReadOther));
                // The folder gets full rights for owner and others, including write for others,
                // which the tool must take away again.
                QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                          | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther));
            }
        }
        const Result r = runCmd(args, { QStringLiteral("dbpw") });
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // Qt reports both the Owner and the User flags when the current user owns the file, so
        // owner-only read/write shows up as these four flags together.
        const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
        for (const QString &app : apps) {
            const QString file = QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Ravelo"), app).fileName();
            QCOMPARE(QFile::permissions(file), ownerOnly);
        }
        QVERIFY(!(QFile::permissions(folder) & (QFile::WriteOther | QFile::WriteGroup)));
        // The key written before the run is still readable, so tightening the rights keeps the
        // file's earlier content instead of replacing the file.
        if (widerBefore)
            QCOMPARE(GetSetting(apps.first(), QStringLiteral("KQ"), QStringLiteral("Old")), QStringLiteral("1"));
    }

    // ---- check ---------------------------------------------------------------

    void checkDemoInstallation()
    {
        QTemporaryDir dist;
        QVERIFY(dist.isValid());
        QString out;
        QTextStream ts(&out);
        // CreateDemo builds the demo installation in a separate temporary folder. The catalogue is
        // built into bin/KQMSG.MDB, where the check expects it, and BuildCatalogue must report a
        // positive count.
        CreateDemo(dist.path(), ts);
        QVERIFY(BuildCatalogue(QDir(m_bin).filePath(QStringLiteral("KQMSG.MDB")), ReadCatalogueTexts()) > 0);
        const QString menu = SqliteConnection(QDir(dist.path()).filePath(QStringLiteral("DAT/menu.db")));

        QCOMPARE(runCmd({ "handoff", "--user", kDemoUser, "--group", kDemoGroup, "--menu-connection", menu }).code, 0);
        Result r = runCmd({ "check" });
        // Hand-off to the demo user followed by check must pass and report the start-up steps as
        // succeeding.
        QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
        QVERIFY(r.out.contains(QStringLiteral("初始模式")));
        QVERIFY(r.out.contains(QStringLiteral("The start-up steps succeed.")));
        // The check reads the hand-off and leaves it for the program.
        QCOMPARE(GetSetting(QStringLiteral("SYS"), QStringLiteral("KQ"), QStringLiteral("UserID")), kDemoUser);

        // An unknown user makes the check fail with code 1 and print the ErrorNoUserRec catalogue
        // text. The empty ui.shown means the failure is reported only in the output, never through
        // the user interface.
        QCOMPARE(runCmd({ "handoff", "--user", "NOBODY", "--group", kDemoGroup, "--menu-connection", menu }).code, 0);
        r = runCmd({ "check" });
        QCOMPARE(r.code, 1);
        QVERIFY(r.out.contains(textOf(QStringLiteral("ErrorNoUserRec"))));
        QVERIFY(m_tree->ui.shown.isEmpty());

        // Without its catalogue the program starts, with empty texts: the
        // check says the same.
        QVERIFY(QFile::remove(QDir(m_bin).filePath(QStringLiteral("KQMSG.MDB"))));
        QCOMPARE(runCmd({ "handoff", "--user", kDemoUser, "--group", kDemoGroup, "--menu-connection", menu }).code, 0);
        r = runCmd({ "check" });
        QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
        QVERIFY(r.out.contains(QStringLiteral("Message catalogue: NOT usable; Ravelo starts with empty message texts")));
        QVERIFY(r.out.contains(QStringLiteral("The start-up steps succeed.")));
    }

    // ---- the real executable ---------------------------------------------------

    void executable_data()
    {
        // The built executable must give the same exit codes as the in-process runs: 0 for help, 2
        // for a usage error and 1 for a failure at run time.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::newRow("help") << QStringList{ "init-db", "--help" } << 0;
        QTest::newRow("bad option") << QStringList{ "demo", "--nope" } << 2;
        QTest::newRow("unreachable") << QStringList{ "init-db", "--connection",
                                                     "Provider=PostgreSQL;Host=127.0.0.1;Port=1;Database=x;User ID=u;"
                                                     "Password=s3cret" }
                                     << 1;
        QTest::newRow("catalogue into a missing folder")
            << QStringList{ "init-catalogue", "/nonexistent/ravelo/KQMSG.MDB" } << 1;
    }
    void executable()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        const QString exe = QStringLiteral(RAVELO_BINARY_DIR "/tools/admin/ravelo-admin");
        QVERIFY2(QFileInfo(exe).isExecutable(), qPrintable(exe));
        QTemporaryDir home;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Pointing XDG_CONFIG_HOME at an empty temporary folder keeps the child process's per-user
        // settings out of the real configuration folder.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
        p.setProcessEnvironment(env);
        // Standard input is the null device, so any password prompt sees end of input at once
        // instead of waiting.
        p.setStandardInputFile(QProcess::nullDevice());
        p.start(exe, args);
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), code);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        // Only the help row expects 0, which is why a successful run must print the usage text on
        // standard output and nothing on standard error.
        if (code == 0) {
            QVERIFY(err.isEmpty());
            QVERIFY(QString::fromUtf8(p.readAllStandardOutput()).startsWith(QStringLiteral("Usage: ravelo-admin")));
        } else {
            QVERIFY2(err.startsWith(QStringLiteral("ravelo-admin: error: ")), qPrintable(err));
            QCOMPARE(err.count(QLatin1Char('\n')), 1);
            QVERIFY(!err.contains(QStringLiteral("s3cret")));
        }
    }
};

RAVELO_TEST(TestAdmin)
#include "tst_admin.moc"
