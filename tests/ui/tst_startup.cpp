// Start-up and user rights. SetRight is driven in-process against the test
// databases; the refusals and the single-instance test run the real Ravelo
// program in a throwaway installation (bin/, DAT/, LOG/) with message boxes
// printed to standard error (RAVELO_NONINTERACTIVE=1).
#include "app/globals.h"
#include "app/settings.h"
#include "main/rights.h"
#include "db/Connection.h"
#include "db/basADODB.h"
#include "db/catalogue.h"
#include "db/literals.h"
#include "db/schema.h"
#include "tests/common/TestDb.h"
#include "tests/common/TestRegistry.h"
#include "tests/ui/CatalogueFixture.h"
#include "tools/admin/Admin.h"
#include "ui/stockin/fmRavelo.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <unistd.h>

using namespace ravelo;

namespace {

// Every right row the tests write uses this system id, and init sets gAPID to it before each test;
// the "right of another system" row writes "OTHER" instead and is refused with ErrorNoRightRec.
const QString kApid = QStringLiteral("RAVELOT");
// hiddenButtons reports these in this order, so each expected list in the data rows must follow it
// too: "no query right" expects cmdQuery before cmdBrowse.
const QStringList kRightButtons = {"cmdAddnew", "cmdQuery", "cmdBrowse", "cmdUpdate", "cmdDelete", "cmdPrint"};

// The tests read these keys after SetRight and expect them empty, which is how they check that the
// hand-off was used up.
QString handoffValue(const QString &key)
{
    return GetSetting("SYS", "KQ", key);
}

// A value given as "NULL" is stored as NULL.
QString nullableLiteral(const QString &value)
{
    // Only the exact word NULL goes in unquoted and so stores SQL NULL; every other value, the
    // empty string included, is quoted. So "" stores an empty text, which is how "user row without
    // a group" differs from "user row with a null group".
    return value == "NULL" ? QStringLiteral("NULL") : QuotText(value);
}

// freeze: the FreezeDate as an SQL literal.
void addUser(Connection &cn, const QString &user, const QString &group, const QString &freeze = QStringLiteral("NULL"))
{
    // freeze is pasted in unquoted, so callers pass a QuotDate literal, "''" for an empty text, or
    // the default NULL; the group goes through nullableLiteral.
    cn.Execute("INSERT INTO KQ_User (UserID, GrpID, FreezeDate) VALUES (" + QuotText(user) + ", "
               + nullableLiteral(group) + ", " + freeze + ")");
}

// The activity log's line of a hand-off naming a group not the user's.
QString groupMismatchLine(const QString &user, const QString &userGroup, const QString &handedGroup)
{
    // refusals looks for this text followed by "\r\n" in the activity log, and refusedStart looks
    // for it in the program's log file, so it must match the logged line exactly.
    return QStringLiteral("權限不符: 使用者 \"%1\" 屬於群組 \"%2\", 交接的群組是 \"%3\"").arg(user, userGroup, handedGroup);
}

// flags: R, A, D, U, Q, P.
void addRight(Connection &cn, const QString &group, const QString &apid, const QString &progId,
              const QStringList &flags)
{
    // Only the three keys are quoted here; the flags follow in column order R, A, D, U, Q, P, so
    // callers pass six of them.
    QStringList values = {QuotText(group), QuotText(apid), QuotText(progId)};
    // "NULL" leaves a flag null and "" stores an empty text; the data rows expect both to hide the
    // button like any value other than "Y".
    for (const QString &f : flags)
        values << nullableLiteral(f);
    cn.Execute("INSERT INTO KQ_Right (GrpID, APID, ProgID, RFlag, AFlag, DFlag, UFlag, QFlag, PFlag) VALUES ("
               + values.join(", ") + ")");
}

QStringList hiddenButtons(const fmRavelo &form)
{
    QStringList hidden;
    // Every one of the six names must exist as a QPushButton on the form, since findChild's result
    // is used directly.
    for (const QString &name : kRightButtons)
        if (form.findChild<QPushButton *>(name)->isHidden())
            hidden << name;
    return hidden;
}

} // namespace

// Each test fills a fresh database, writes a hand-off, calls SetRight, then checks its result, the
// message, the hidden buttons, the globals and whether the hand-off was used up.
class TstRights : public QObject
{
    Q_OBJECT

private:
    // Lives for the whole class; its ui record collects the message boxes shown, and init clears
    // it so each test sees only its own.
    std::unique_ptr<test::CatalogueFixture> m_cat;

private slots:
    void initTestCase()
    {
        m_cat = std::make_unique<test::CatalogueFixture>();
        QVERIFY(m_cat->ok());
        // SetRight must take its normal path here; developmentModeGrantsEverything sets the
        // variable only around its own call.
        qunsetenv("RAVELO_DEVMODE");
    }

    void cleanupTestCase() { m_cat.reset(); }

    void init()
    {
        // Boxes from an earlier test would otherwise fail the shown.isEmpty() checks.
        m_cat->ui.clear();
        gAPID = kApid;
    }

    // Only an upper-case "Y" grants: "y", "", "X" and NULL all hide their buttons. A missing query
    // right hides cmdBrowse as well. The run flag "n" still runs; only "N" is refused, as the
    // refusals rows show.
    void flagsHideButtons_data()
    {
        test::addDbColumn();
        QTest::addColumn<QStringList>("flags"); // R, A, D, U, Q, P
        QTest::addColumn<QStringList>("hidden");
        for (const auto &db : test::testDatabases()) {
            // Starts a row named after the database, puts the db column in, and returns the row's
            // stream so the remaining columns chain on with *row(...) <<.
            auto row = [&db](const char *name) { return &(QTest::newRow(qPrintable(db.name + ": " + name)) << db); };
            *row("every right") << QStringList{"Y", "Y", "Y", "Y", "Y", "Y"} << QStringList{};
            *row("add in lower case") << QStringList{"Y", "y", "Y", "Y", "Y", "Y"} << QStringList{"cmdAddnew"};
            *row("all flags empty") << QStringList{"", "", "", "", "", ""} << kRightButtons;
            *row("no query right") << QStringList{"Y", "Y", "Y", "Y", "N", "Y"}
                                   << QStringList{"cmdQuery", "cmdBrowse"};
            *row("no update, no delete") << QStringList{"Y", "Y", "", "X", "Y", "Y"}
                                         << QStringList{"cmdUpdate", "cmdDelete"};
            *row("print right null") << QStringList{"Y", "Y", "Y", "Y", "Y", "NULL"} << QStringList{"cmdPrint"};
            *row("run right lower-case n runs") << QStringList{"n", "Y", "Y", "Y", "Y", "Y"} << QStringList{};
        }
    }

    void flagsHideButtons()
    {
        QFETCH(test::TestDb, db);
        QFETCH(QStringList, flags);
        QFETCH(QStringList, hidden);
        test::DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        QVERIFY_SQL(addUser(*gCn, "U1", "G1"));
        QVERIFY_SQL(addRight(*gCn, "G1", kApid, "RAVELO", flags));
        // The hand-off names the user, the group and the database holding the user and right rows
        // just written.
        admin::WriteHandoff("U1", "G1", fx.cnStr());

        fmRavelo form;
        // Starts non-empty so the comparison below proves that a granted call clears the message.
        QString msg = "old";
        QVERIFY(SetRight("Ravelo", msg, &form));
        QCOMPARE(msg, QString());
        QCOMPARE(hiddenButtons(form), hidden);
        QCOMPARE(gUserID, QString("U1"));
        QCOMPARE(gGrpID, QString("G1"));
        // The handed-over connection string is kept as the menu connection.
        QCOMPARE(gMenuCnStr, fx.cnStr());
        // The hand-off is used up.
        QCOMPARE(handoffValue("KQMENUCNTSTR"), QString());
        QCOMPARE(handoffValue("GrpID"), QString());
        QCOMPARE(handoffValue("UserID"), QString());
        // A granted start shows no message box.
        QVERIFY(m_cat->ui.shown.isEmpty());
    }

    void refusals_data()
    {
        test::addDbColumn();
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("apid");
        QTest::addColumn<QString>("progId");
        QTest::addColumn<QString>("runFlag");
        // Compared against the catalogue's text for this id, not the id itself.
        QTest::addColumn<QString>("reason"); // message id
        // Only the two group-mismatch rows expect a line; the others must log no mismatch at all.
        QTest::addColumn<QString>("logged"); // the activity log's line of a foreign group, or empty
        for (const auto &db : test::testDatabases()) {
            auto row = [&db](const char *name) { return &(QTest::newRow(qPrintable(db.name + ": " + name)) << db); };
            *row("no user handed over") << "" << "" << kApid << "RAVELO" << "Y" << "ErrorNoUserRec" << "";
            *row("unknown user") << "U9" << "G1" << kApid << "RAVELO" << "Y" << "ErrorNoUserRec" << "";
            *row("group without a right row") << "U3" << "G3" << kApid << "RAVELO" << "Y" << "ErrorNoRightRec" << "";
            *row("right of another system") << "U1" << "G1" << "OTHER" << "RAVELO" << "Y" << "ErrorNoRightRec" << "";
            *row("program id not upper case") << "U1" << "G1" << kApid << "Ravelo" << "Y" << "ErrorNoRightRec" << "";
            *row("run right N") << "U1" << "G1" << kApid << "RAVELO" << "N" << "ErrorNoRunRight" << "";
            // The hand-off is the clerk's to write: a group with every right
            // that the user is not in gets nothing.
            *row("another group handed over") << "U1" << "G2" << kApid << "RAVELO" << "Y" << "ErrorNoRightRec"
                                              << groupMismatchLine("U1", "G1", "G2");
            *row("the user's group in another case") << "U1" << "g1" << kApid << "RAVELO" << "Y" << "ErrorNoRightRec"
                                                     << groupMismatchLine("U1", "G1", "g1");
            *row("frozen user") << "U4" << "G1" << kApid << "RAVELO" << "Y" << "ErrorNoUserRec" << "";
        }
    }

    void refusals()
    {
        QFETCH(test::TestDb, db);
        QFETCH(QString, user);
        QFETCH(QString, group);
        QFETCH(QString, apid);
        QFETCH(QString, progId);
        QFETCH(QString, runFlag);
        QFETCH(QString, reason);
        QFETCH(QString, logged);
        test::DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        // U1 is in G1, U3 is in G3 (which has no right row), and U4 is in G1 but has a freeze
        // date.
        QVERIFY_SQL(addUser(*gCn, "U1", "G1"));
        QVERIFY_SQL(addUser(*gCn, "U3", "G3"));
        QVERIFY_SQL(addUser(*gCn, "U4", "G1", QuotDate("2024/03/01")));
        // G1's single right row takes the row's system id, program id and run flag; its other five
        // flags are empty.
        QVERIFY_SQL(addRight(*gCn, "G1", apid, progId, {runFlag, "", "", "", "", ""}));
        // G2 and g1 get every right, so a refusal of them can only come from their not being the
        // user's group.
        for (const QString group : {"G2", "g1"})
            QVERIFY_SQL(addRight(*gCn, group, kApid, "RAVELO", {"Y", "Y", "Y", "Y", "Y", "Y"}));
        admin::WriteHandoff(user, group, fx.cnStr());

        fmRavelo form;
        QString msg;
        QVERIFY(!SetRight("Ravelo", msg, &form));
        // Guards the comparison below: an empty catalogue text would otherwise match an empty
        // message.
        QVERIFY(!m_cat->text(reason).isEmpty());
        QCOMPARE(msg, m_cat->text(reason));
        // A refused call hides no buttons.
        QCOMPARE(hiddenButtons(form), QStringList{});
        // The hand-off is used up even when the start is refused.
        QCOMPARE(handoffValue("UserID"), QString());
        QVERIFY(m_cat->ui.shown.isEmpty());
        if (logged.isEmpty())
            QVERIFY2(!fx.activityLog().contains("權限不符"), qPrintable(fx.activityLog()));
        else
            QVERIFY2(fx.activityLog().contains(logged + "\r\n"), qPrintable(fx.activityLog()));
    }

    // What the user row leaves to the hand-off.
    void handOffAccepted_data()
    {
        test::addDbColumn();
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("group");
        for (const auto &db : test::testDatabases()) {
            auto row = [&db](const char *name) { return &(QTest::newRow(qPrintable(db.name + ": " + name)) << db); };
            *row("the user's own group") << "U1" << "G1";
            // As the right lookup reads it.
            *row("blanks around the handed-over group") << "U1" << " G1 ";
            *row("user row without a group") << "U5" << "G1";
            *row("user row with a null group") << "U6" << "G1";
            // Only SQLite's text column holds an empty freeze date; the till's
            // staff-card check takes it for none too.
            if (db.name == "sqlite")
                *row("freeze date an empty text") << "U7" << "G1";
        }
    }

    void handOffAccepted()
    {
        QFETCH(test::TestDb, db);
        QFETCH(QString, user);
        QFETCH(QString, group);
        test::DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        QVERIFY_SQL(addUser(*gCn, "U1", "G1"));
        QVERIFY_SQL(addUser(*gCn, "U5", ""));
        QVERIFY_SQL(addUser(*gCn, "U6", "NULL"));
        // The PostgreSQL column cannot hold an empty text as a freeze date, so U7 exists, and its
        // data row is added, only on SQLite.
        if (!fx.isPostgres())
            QVERIFY_SQL(addUser(*gCn, "U7", "G1", "''"));
        QVERIFY_SQL(addRight(*gCn, "G1", kApid, "RAVELO", {"Y", "Y", "Y", "Y", "Y", "Y"}));
        admin::WriteHandoff(user, group, fx.cnStr());

        fmRavelo form;
        QString msg = "old";
        QVERIFY(SetRight("Ravelo", msg, &form));
        QCOMPARE(msg, QString());
        QCOMPARE(hiddenButtons(form), QStringList{});
        // gUserID takes the handed-over user, not one read back from the group.
        QCOMPARE(gUserID, user);
        QVERIFY(m_cat->ui.shown.isEmpty());
        QVERIFY2(!fx.activityLog().contains("權限不符"), qPrintable(fx.activityLog()));
    }

    void unreachableMenuDatabaseIsReportedWithoutItsPassword()
    {
        QTemporaryDir dir;
        // The database sits under folders that do not exist, so opening it fails; the password is
        // there to show that it never reaches the message.
        const QString cnStr = "Provider=SQLite;Data Source=" + dir.filePath("no/such/folder/menu.db")
                              + ";Password=menusecret";
        admin::WriteHandoff("U1", "G1", cnStr);
        QString msg;
        // With no form, the refusal is still reported as exactly one critical box.
        QVERIFY(!SetRight("Ravelo", msg, nullptr));
        QCOMPARE(m_cat->ui.shown.size(), 1);
        const auto &box = m_cat->ui.shown.at(0);
        QCOMPARE(box.style, MsgStyle::Critical);
        QCOMPARE(box.text, msg);
        // The message is the catalogue's failure text, a CRLF, then details that name the database
        // path.
        QVERIFY(msg.startsWith(m_cat->text("Connect_KQMENU_Fail") + "\r\n"));
        QVERIFY(msg.contains(dir.filePath("no/such/folder/menu.db")));
        QVERIFY(!msg.contains("menusecret"));
    }

    void developmentModeGrantsEverything()
    {
        qputenv("RAVELO_DEVMODE", "1");
        // The hand-off points at a database that does not exist, so the grant can only come from
        // development mode.
        admin::WriteHandoff("U1", "G1", "Provider=SQLite;Data Source=/nowhere/menu.db");
        fmRavelo form;
        QString msg;
        const bool granted = SetRight("Ravelo", msg, &form);
        // Unset before the checks so a failing one cannot leave development mode on for later
        // tests.
        qunsetenv("RAVELO_DEVMODE");
        QVERIFY(granted);
        QCOMPARE(gUserID, QString("KQBOX"));
        QCOMPARE(gGrpID, QString("KQBOX"));
        // The hand-off's connection string is ignored in favour of the built-in development one.
        QCOMPARE(gMenuCnStr, kDefaultDevMenuCnStr);
        QCOMPARE(hiddenButtons(form), QStringList{});
        QVERIFY(m_cat->ui.shown.isEmpty());
    }
};

// ---------------------------------------------------------------------------

class TstStartup : public QObject
{
    Q_OBJECT

private:
    // A throwaway installation: bin/Ravelo (a link to the built program) with
    // the catalogue, DAT/ravelo.db holding the schema and the menu tables,
    // LOG/. The per-user store is the test's own (XDG_CONFIG_HOME), which the
    // started program inherits.
    struct Installation
    {
        // QTemporaryDir replaces the XXXXXX and removes the whole tree when the installation goes
        // out of scope.
        QTemporaryDir root{QStringLiteral(RAVELO_BINARY_DIR "/startup-XXXXXX")};
        QString error;

        QString path(const QString &rel) const { return QDir(root.path()).filePath(rel); }
        QString program() const { return path("bin/Ravelo"); }
        QString logFile() const { return path("LOG/Ravelo.LOG"); }
        // The same string is stored as the system's connection and written into most hand-offs.
        QString dbCnStr() const { return admin::SqliteConnection(path("DAT/ravelo.db")); }

        bool build()
        {
            // An invalid temporary folder would make every path below point nowhere.
            if (!root.isValid())
                return fail("no temporary folder");
            for (const char *d : {"bin", "DAT", "LOG", "run"})
                QDir(root.path()).mkpath(d);
            // A desktop session's private runtime folder, where the program
            // keeps its instance lock.
            QFile::setPermissions(path("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            // A hard link keeps the program's own folder at bin/ (the program
            // finds its installation from there); a copy where links fail.
            if (::link(RAVELO_PROGRAM, QFile::encodeName(program()).constData()) != 0
                && !QFile::copy(RAVELO_PROGRAM, program()))
                return fail("cannot place the program");
            try {
                admin::BuildCatalogue(path("bin/KQMSG.MDB"), admin::ReadCatalogueTexts());
                // The SQLite file is created, opened and given the schema before any user or right
                // row is added.
                Connection cn;
                CreateSQLiteDatabase(dbCnStr());
                cn.Open(dbCnStr());
                ApplySchema(cn);
                // U1 may do everything, U2's group may not run, and U3 is frozen; refusedStart
                // picks among them by situation.
                addUser(cn, "U1", "G1");
                addUser(cn, "U2", "G2");
                addUser(cn, "U3", "G1", QuotDate("2024/03/01"));
                addRight(cn, "G1", kApid, "RAVELO", {"Y", "Y", "Y", "Y", "Y", "Y"});
                addRight(cn, "G2", kApid, "RAVELO", {"N", "Y", "Y", "Y", "Y", "Y"});
            } catch (const RvError &e) {
                // Any failure in the catalogue or database steps turns into the error that build()
                // reports.
                return fail(test::describe(e));
            }
            // The program reads its connection string from this store; the "no-connection"
            // situation overwrites it with an empty string.
            admin::StoreConnection(kApid, dbCnStr(), QString());
            return true;
        }

        // Lets build() record the reason and return false in one statement.
        bool fail(const QString &why)
        {
            error = why;
            return false;
        }

        QString log() const
        {
            QFile f(logFile());
            // Empty until the program first writes its log, so the polling checks simply keep
            // waiting.
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        }

        void start(QProcess &p) const
        {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // Offscreen lets the program start its screen without a display.
            env.insert("QT_QPA_PLATFORM", "offscreen");
            // Message boxes are printed to standard error instead of waiting for a click.
            env.insert("RAVELO_NONINTERACTIVE", "1");
            // Development mode would grant every right and skip the refusals under test.
            env.remove("RAVELO_DEVMODE");
            // The instance lock goes into this installation's private run folder.
            env.insert("XDG_RUNTIME_DIR", path("run"));
            p.setProcessEnvironment(env);
            p.setProgram(program());
            p.start();
        }

        // Runs the program to its end; false when it does not end.
        bool run(QString &stderrText, int &exitCode) const
        {
            QProcess p;
            start(p);
            // Two minutes at most; a program that hangs is killed and reaped so it does not
            // outlive the test.
            if (!p.waitForFinished(120000)) {
                p.kill();
                p.waitForFinished();
                return false;
            }
            stderrText = QString::fromUtf8(p.readAllStandardError());
            // A crash counts as -1, so it never matches an expected exit code.
            exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
            return true;
        }
    };

    admin::MsgTexts m_texts;
    QString m_savedIniFile;

    // Empty for an id the catalogue does not hold; refusedStart relies on that to keep fixed texts
    // as they are.
    QString text(const QString &id) const { return test::shippedText(m_texts, id); }

    // A message box as the non-interactive program prints it.
    static QString box(const QString &message)
    {
        // For example "A\r\nB" prints as the title, ": ", "A\nB" and a final newline.
        return kAppTitle + ": " + QString(message).replace("\r\n", "\n") + "\n";
    }

private slots:
    void initTestCase()
    {
        QVERIFY(QFile::exists(RAVELO_PROGRAM));
        // The program inherits this folder as its per-user store, so the hand-offs written here
        // must not touch a real user's settings.
        QVERIFY2(!qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME"),
                 "the per-user store must be a test folder: run through CTest");
        m_texts = admin::ReadCatalogueTexts();
        // The settings this process reads while it prepares installations
        // (the password key) come from a file that does not exist.
        m_savedIniFile = gIniFile;
        // A path that cannot exist keeps this process from reading a real settings file.
        gIniFile = QDir(RAVELO_BINARY_DIR).filePath("no-such-folder/KQPARAM.INI");
    }

    void cleanupTestCase() { gIniFile = m_savedIniFile; }

    void refusedStart_data()
    {
        QTest::addColumn<QString>("situation");
        // Each entry is one box: ids become catalogue text, @MENU and @CAUSE stand for the
        // unreachable database's connection string and cause, and anything else stays literal.
        QTest::addColumn<QStringList>("boxes"); // message ids / fixed texts, in order, joined per box by "\r\n"

        QTest::newRow("no connection string")
            << "no-connection" << QStringList{"未設定連線字串!\r\n請系統管理人員檢查主選單系統設定"};
        QTest::newRow("no hand-off") << "no-handoff" << QStringList{"ErrorNoUserRec\r\nProgStopRun"};
        QTest::newRow("no user handed over") << "no-user" << QStringList{"ErrorNoUserRec\r\nProgStopRun"};
        QTest::newRow("run right N") << "run-N" << QStringList{"ErrorNoRunRight\r\nProgStopRun"};
        QTest::newRow("group other than the user's")
            << "other-group" << QStringList{"ErrorNoRightRec\r\nProgStopRun"};
        QTest::newRow("frozen user") << "frozen" << QStringList{"ErrorNoUserRec\r\nProgStopRun"};
        QTest::newRow("menu database unreachable")
            << "menu-down"
            << QStringList{"Connect_KQMENU_Fail\r\n@MENU\r\n@CAUSE", "Connect_KQMENU_Fail\r\n@MENU\r\n@CAUSE\r\nProgStopRun"};
    }

    void refusedStart()
    {
        QFETCH(QString, situation);
        QFETCH(QStringList, boxes);
        Installation inst;
        QVERIFY2(inst.build(), qPrintable(inst.error));

        // Its folder is never created, so opening it fails.
        const QString menuDown = inst.path("DAT/missing/menu.db");
        // No branch below matches "no-connection", so it still gets the default U1/G1 hand-off and
        // fails only for the missing connection string.
        if (situation == "no-connection")
            SaveSetting("KQ_BOX", "ADOCntStr", kApid, QString());
        if (situation == "no-handoff")
            admin::WriteHandoff(QString(), QString(), QString());
        else if (situation == "no-user")
            admin::WriteHandoff(QString(), QString(), inst.dbCnStr());
        else if (situation == "run-N")
            admin::WriteHandoff("U2", "G2", inst.dbCnStr());
        else if (situation == "other-group") // U2's group may not run; G1 has every right
            admin::WriteHandoff("U2", "G1", inst.dbCnStr());
        else if (situation == "frozen")
            admin::WriteHandoff("U3", "G1", inst.dbCnStr());
        else if (situation == "menu-down")
            admin::WriteHandoff("U1", "G1", admin::SqliteConnection(menuDown));
        else
            admin::WriteHandoff("U1", "G1", inst.dbCnStr());

        QString err;
        int code = 0;
        QVERIFY2(inst.run(err, code), "Ravelo did not end");

        // Builds the whole standard error text the program should print, box after box, in the
        // data row's order.
        QString expected;
        for (QString b : boxes) {
            QStringList parts = b.split("\r\n");
            for (QString &part : parts) {
                if (part == "@MENU")
                    part = admin::SqliteConnection(menuDown);
                else if (part == "@CAUSE")
                    part = "[原因]資料庫檔案不存在: " + menuDown;
                else if (!text(part).isEmpty())
                    part = text(part);
            }
            expected += box(parts.join("\r\n"));
        }
        // The whole of standard error must match, with no extra boxes or lines.
        QCOMPARE(err, expected);
        // Each refusal ends the program with exit code 1.
        QCOMPARE(code, 1);
        // The screen never loaded.
        QVERIFY(!inst.log().contains("版本號:"));
        // Started without the menu program: refused at once, without
        // connection attempts to a menu database that was never named.
        if (situation == "no-handoff")
            QVERIFY2(!inst.log().contains("Retry count"), qPrintable(inst.log()));
        // U2's own group is G2 while the hand-off names G1.
        if (situation == "other-group")
            QVERIFY2(inst.log().contains(groupMismatchLine("U2", "G2", "G1")), qPrintable(inst.log()));
    }

    // A second start while the first runs must end with exit code 0, print nothing, write nothing
    // to the log and leave the hand-off alone; a lock file left by a killed instance must not
    // block a new start.
    void secondInstanceEndsSilently()
    {
        Installation inst;
        QVERIFY2(inst.build(), qPrintable(inst.error));
        admin::WriteHandoff("U1", "G1", inst.dbCnStr());

        QProcess first;
        // Ends the first instance however the test ends.
        auto stopFirst = qScopeGuard([&first] {
            first.kill();
            first.waitForFinished();
        });
        inst.start(first);
        QVERIFY(first.waitForStarted());
        // The screen writes its version line when it loads.
        QTRY_VERIFY_WITH_TIMEOUT(inst.log().contains(" => 版本號:R.200815\r\n"), 60000);
        QCOMPARE(first.state(), QProcess::Running);
        // A successful start used up the hand-off.
        QCOMPARE(handoffValue("KQMENUCNTSTR"), QString());
        QCOMPARE(handoffValue("GrpID"), QString());
        QCOMPARE(handoffValue("UserID"), QString());

        // A fresh hand-off that the second instance would use up if it read it.
        admin::WriteHandoff("U1", "G1", inst.dbCnStr());
        const QString logBefore = inst.log();
        QString err;
        int code = -1;
        QVERIFY2(inst.run(err, code), "the second instance did not end");
        QCOMPARE(code, 0);
        QCOMPARE(err, QString());
        // The log's text must be unchanged, so the second instance wrote nothing.
        QCOMPARE(inst.log(), logBefore);
        // It did not touch the hand-off either: it ended before reading it.
        QCOMPARE(handoffValue("UserID"), QString("U1"));
        QCOMPARE(first.state(), QProcess::Running);
        // The running instance's lock file is in the run folder.
        QVERIFY(QFile::exists(inst.path("run")) && !QDir(inst.path("run")).isEmpty());
        QVERIFY(!QString::fromUtf8(first.readAllStandardError()).contains(kAppTitle + ": "));

        // An instance that died without cleaning up leaves its lock file
        // behind; it must not keep the program from starting again.
        first.kill();
        // Killed without a chance to clean up, the first instance leaves its lock file in run.
        first.waitForFinished();
        QProcess again;
        auto stopAgain = qScopeGuard([&again] {
            again.kill();
            again.waitForFinished();
        });
        inst.start(again);
        QVERIFY(again.waitForStarted());
        // Two version lines mean the new instance loaded its screen despite the stale lock.
        QTRY_VERIFY_WITH_TIMEOUT(inst.log().count(" => 版本號:R.200815\r\n") == 2, 60000);
        QCOMPARE(again.state(), QProcess::Running);

        // Clears the hand-off so later tests sharing this per-user store start without one.
        admin::WriteHandoff(QString(), QString(), QString());
    }
};

RAVELO_TEST(TstRights)
RAVELO_TEST(TstStartup)
#include "tst_startup.moc"
