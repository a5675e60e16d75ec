// ravelo-pos run as a separate process from an installation tree, the way a
// point-of-sale program or a script calls it: help, one-line errors, and the
// operations on the point-of-sale fixture of each test database.
#include "app/globals.h"
#include "db/Connection.h"
#include "db/Recordset.h"
#include "tests/common/TestDb.h"
#include "tests/common/TestRegistry.h"
#include "tests/tickets/PosFixture.h"
#include "tests/tools/AdminFixture.h"

#include <QDate>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTest>

using namespace ravelo;
using ravelo::test::DbFixture;
using ravelo::test::TestDb;

namespace {

// The result of one run. code stays -1 when the tool did not start, ran past 60 s or did not exit
// normally.
struct Run
{
    int code = -1;
    QString out;
    QString err;

    // Empty lines are dropped, so a trailing newline adds no entry.
    QStringList lines() const { return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
    // The value of one "Field=value" line; a null text when there is none.
    QString field(const QString &name) const
    {
        // The first matching line wins. The prefix includes '=', so "Result" does not match
        // "ResultX=". For "Entry10.ReturnCode=0000" the name "Entry10.ReturnCode" yields "0000".
        for (const QString &l : lines()) {
            if (l.startsWith(name + QLatin1Char('=')))
                return l.mid(name.size() + 1);
        }
        return QString();
    }
};

// The first value of the query as an int. Used to count rows before and after a run.
int count(const QString &sql)
{
    return test::sqlValue(sql).toInt();
}

} // namespace

class TestPosTool : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::InstallTree> m_tree;
    // The copy of ravelo-pos inside the installation tree, set up in initTestCase.
    QString m_exe;

    // Runs the installed tool; the per-user settings it reads are those of
    // xdg (none when empty).
    Run run(const QStringList &args, const QString &input = QString(), const QString &xdg = QString())
    {
        Run r;
        // When xdg is empty, the child gets this fresh, empty config folder, so no stored
        // connection of the current user can reach it. The folder is removed on return, after the
        // child has ended.
        QTemporaryDir emptyHome;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), xdg.isEmpty() ? emptyHome.path() : xdg);
        env.remove(QStringLiteral("RAVELO_DEVMODE"));
        p.setProcessEnvironment(env);
        p.start(m_exe, args);
        if (!p.waitForStarted(30000))
            return r;
        // The input is written before stdin is closed, so a tool reading the staff card gets the
        // text and then end of file.
        p.write(input.toUtf8());
        p.closeWriteChannel();
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
            return r;
        r.code = p.exitCode();
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    QStringList terminal(const test::DbFixture &fx) const
    {
        // The options every operation shares: terminal, store, operating date, user and the
        // fixture's connection string. They are appended after the command's own arguments.
        return {"--pos", "P01", "--store", "DF1", "--opdate", "2024/05/01", "--user", "cashier", "--connection", fx.cnStr()};
    }

private slots:
    void initTestCase()
    {
        // The tool is copied into the tree's bin/ so that it runs from an installation. The owner
        // execute bit is then added explicitly.
        m_tree = std::make_unique<test::InstallTree>();
        QVERIFY(m_tree->ok());
        m_exe = m_tree->bin() + QStringLiteral("/ravelo-pos");
        QVERIFY(QFile::copy(QStringLiteral(RAVELO_BINARY_DIR "/tools/pos/ravelo-pos"), m_exe));
        QVERIFY(QFile::setPermissions(m_exe, QFile::permissions(m_exe) | QFileDevice::ExeOwner));
    }
    // Removes the installation tree before the test case ends.
    void cleanupTestCase() { m_tree.reset(); }

    void help_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("usage");
        // Each command's usage line ends with a space after its name, so "recover" cannot match
        // the help of "recover-book" or "recover-force".
        QTest::newRow("overview") << QStringList{"--help"} << "Usage: ravelo-pos COMMAND";
        for (const char *c : {"sale", "send", "recover", "recover-book", "book-recover", "recover-force", "check-password",
                              "update-checkno", "update-tklog"})
            QTest::newRow(c) << QStringList{QString::fromLatin1(c), "--help"}
                             << QStringLiteral("Usage: ravelo-pos ") + QLatin1String(c) + QLatin1Char(' ');
    }
    void help()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, usage);
        const Run r = run(args);
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.startsWith(usage), qPrintable(r.out));
        // Every help text, overview included, must mention --opdate.
        QVERIFY(r.out.contains(QStringLiteral("--opdate")));
        QCOMPARE(r.err, QString());
    }

    void badArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("message");
        // Each row holds the arguments, the standard input and a part of the message. Every row
        // must end with code 64 and a single line on stderr.
        QTest::newRow("no command") << QStringList{} << "" << "no command given";
        QTest::newRow("unknown command") << QStringList{"sell"} << "" << "unknown command \"sell\"";
        QTest::newRow("no ticket") << QStringList{"sale", "--bill", "B1"} << "" << "TKNO is required";
        QTest::newRow("two tickets") << QStringList{"sale", "112010000101", "112010000102"} << "" << "only one TKNO";
        QTest::newRow("unknown option") << QStringList{"sale", "112010000101", "--force"} << "" << "unknown option --force";
        QTest::newRow("no date") << QStringList{"recover", "112010000101", "--opdate", "2024/13/01"} << ""
                                 << "--opdate \"2024/13/01\" is no date";
        QTest::newRow("kind") << QStringList{"update-checkno", "112010000101", "--bill", "B", "--kind", "X"} << ""
                              << "--kind is S (sale) or U (redemption)";
        QTest::newRow("missing bill") << QStringList{"update-tklog", "--new", "N"} << "" << "option --old is required";
        QTest::newRow("no card") << QStringList{"check-password"} << "" << "the staff card is read from standard input";
        // An option name found where a value belongs is refused, not taken as the bill number.
        QTest::newRow("option as a value") << QStringList{"sale", "112010000101", "--bill", "--store", "DF1"} << ""
                                           << "option --bill needs a value (NO), not the option --store";
        // A lone newline is an empty staff card, which is refused like no card at all.
        QTest::newRow("no card to force") << QStringList{"book-recover", "112010000101", "--force"} << "\n"
                                          << "the staff card is read from standard input";
    }
    void badArguments()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, input);
        QFETCH(QString, message);
        const Run r = run(args, input);
        QCOMPARE(r.code, 64);
        QVERIFY2(r.err.startsWith(QStringLiteral("ravelo-pos: error: ")), qPrintable(r.err));
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QCOMPARE(r.err.count(QLatin1Char('\n')), 1);
        QCOMPARE(r.out, QString());
    }

    // Bytes that are no UTF-8 text never reach a statement: Qt would hand
    // them over as U+FFFD, and the stored bill number would not be the one
    // the till sent. Refused on the raw arguments, before the database.
    void invalidUtf8Arguments_data()
    {
        QTest::addColumn<QByteArray>("bill");
        QTest::newRow("surrogate half") << QByteArray("B\xED\xA0\x80'X");
        QTest::newRow("stray byte") << QByteArray("B\xFF");
        QTest::newRow("cut sequence") << QByteArray("B\xE7\xA5");
        QTest::newRow("overlong quote") << QByteArray("B\xC0\xA7");
    }
    void invalidUtf8Arguments()
    {
        QFETCH(QByteArray, bill);
        // printf's octal escapes: the one form every shell's printf reads.
        auto octal = [](const QByteArray &bytes) {
            // Writes each byte as a backslash and three octal digits. 'B', byte 66, becomes \102.
            QString out;
            for (const char c : bytes)
                out += QStringLiteral("\\%1").arg(uint(uchar(c)), 3, 8, QLatin1Char('0'));
            return out;
        };
        QProcess p;
        // Through the shell, which passes the bytes as they are.
        p.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("exec \"$0\" update-checkno 132010000300 --kind U --bill \"$(printf \"$1\")\""),
                 m_exe, octal(bill)});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 64);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QCOMPARE(err, QStringLiteral("ravelo-pos: error: argument 6 is not valid UTF-8 text\n"));
        QCOMPARE(p.readAllStandardOutput(), QByteArray());
    }

    void noDatabase()
    {
        // Nothing listens on port 1, so opening fails. The password s3cret must not appear in the
        // message.
        Run r = run({"sale", "112010000101", "--connection",
                     "Provider=PostgreSQL;Host=127.0.0.1;Port=1;Database=none;User ID=u;Password=s3cret"});
        QCOMPARE(r.code, 69);
        QVERIFY2(r.err.startsWith(QStringLiteral("ravelo-pos: error: cannot open the database ")), qPrintable(r.err));
        QCOMPARE(r.err.count(QLatin1Char('\n')), 1);
        QVERIFY(!r.err.contains(QStringLiteral("s3cret")));
        // Nothing stored for the installation and no --connection.
        r = run({"sale", "112010000101"});
        QCOMPARE(r.code, 69);
        QVERIFY2(r.err.contains(QStringLiteral("ravelo-admin set-connection")), qPrintable(r.err));
        QCOMPARE(r.err.count(QLatin1Char('\n')), 1);
    }

    // Refused before anything is written, in the same words on every database.
    void refusedBeforeWriting_data()
    {
        test::addDbColumn();
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        // 31 characters, one more than the 30 the messages give as the column's length.
        const QString bill31 = QString(31, QLatin1Char('B'));
        for (const TestDb &db : test::testDatabases()) {
            // Returns a pointer to the new row so that each row below can go on streaming with
            // *row(...) <<. Row names are prefixed with the database name.
            auto row = [&db](const char *name) { return &(QTest::newRow(qPrintable(db.name + ": " + name)) << db); };
            *row("empty old bill") << QStringList{"update-tklog", "--new", "N1", "--old", ""}
                                   << "update-tklog: --old may not be empty";
            *row("blank old bill") << QStringList{"update-tklog", "--new", "N1", "--old", "  "}
                                   << "update-tklog: --old may not be empty";
            *row("bill longer than its column") << QStringList{"sale", "112010000103", "--bill", bill31}
                                                << "sale: --bill is longer than 30 characters";
            *row("new bill longer than its column") << QStringList{"update-tklog", "--new", bill31, "--old", "ORD5"}
                                                    << "update-tklog: --new is longer than 30 characters";
            *row("order longer than its column")
                << QStringList{"recover", "122010000200", "--order", bill31} << "recover: --order is longer than 30 characters";
            *row("terminal id longer than its column") << QStringList{"sale", "112010000103", "--pos", "P0123456789"}
                                                       << "sale: --pos is longer than 10 characters";
        }
    }
    void refusedBeforeWriting()
    {
        QFETCH(TestDb, db);
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        QVERIFY_SQL(QVERIFY_ERRLOG(test::pos::fillFixture()));
        // A day with two log rows without a bill number, which an empty old
        // number would all have renamed.
        QVERIFY_SQL(gCn->Execute("INSERT INTO Ticket_Log (OPDate, TKNo, OPType, StoreID, POSID, CheckNo) VALUES "
                                 "('2024/05/01', '112010000101', 'X', 'DF1', 'P01', ''), "
                                 "('2024/05/01', '112010000102', 'X', 'DF1', 'P01', '')"));
        // Counts taken before the run, so the check after it can show that nothing was renamed or
        // sold.
        const int blankBefore = count("select count(*) from Ticket_Log where CheckNo = ''");
        const int usedBefore = count("select count(*) from Tickets where SCheckNo <> '' or UseDate is not null");
        // --pos P01 is added only when the row has no --pos of its own. This leaves the
        // 11-character P0123456789 of the terminal id row as the only terminal.
        const Run r = run(args + QStringList{"--store", "DF1", "--opdate", "2024/05/01", "--connection", fx.cnStr()}
                          + (args.contains("--pos") ? QStringList{} : QStringList{"--pos", "P01"}));
        QCOMPARE(r.code, 64);
        QCOMPARE(r.err, QStringLiteral("ravelo-pos: error: ") + message + QLatin1Char('\n'));
        QCOMPARE(r.out, QString());
        // Makes sure the two blank rows inserted above are counted, so an unchanged count means
        // something.
        QVERIFY(blankBefore >= 2);
        QCOMPARE(count("select count(*) from Ticket_Log where CheckNo = ''"), blankBefore);
        QCOMPARE(count("select count(*) from Tickets where SCheckNo <> '' or UseDate is not null"), usedBefore);
    }

    void operations_data() { test::addDbRows(); }
    void operations()
    {
        QFETCH(TestDb, db);
        DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        QVERIFY_SQL(QVERIFY_ERRLOG(test::pos::fillFixture()));
        const QStringList term = terminal(fx);

        // The bill holds a quote, which appears doubled in the SQL check. Twelve tickets under
        // 1120100001 must carry it with terminal P01.
        Run r = run(QStringList{"sale", "112010000103", "--bill", "B'1"} + term);
        QCOMPARE(r.code, 0);
        QCOMPARE(r.lines(), QStringList({"Result=True", "ReturnMsg="}));
        QCOMPARE(count("select count(*) from Tickets where TKNo like '1120100001%' and SCheckNo = 'B''1' and SPOSID = 'P01'"), 12);
        // Beside the other logs in LOG/, not in the program folder.
        const QString tkLog = m_tree->path(QStringLiteral("LOG/TK_ ")
                                           + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log"));
        QFile log(tkLog);
        QVERIFY2(log.open(QIODevice::ReadOnly), qPrintable(tkLog));
        QVERIFY(QString::fromUtf8(log.readAll()).contains(QStringLiteral(" => 銷售-112010000103\r\n")));

        // Selling the same kind of ticket again must fail with code 1 and the expected message.
        r = run(QStringList{"sale", "112010000107"} + term);
        QCOMPARE(r.code, 1);
        QCOMPARE(r.field("ReturnMsg"), QStringLiteral("票券已售出"));

        r = run(QStringList{"send", "132010000100", "--bill", "G1"} + term);
        QCOMPARE(r.code, 0);
        QCOMPARE(r.field("TKType"), QStringLiteral("TSD1"));
        QCOMPARE(r.field("TKPrice"), QStringLiteral("100"));

        // The book of 10 rows: twelve entries, two of them "9001".
        r = run(QStringList{"recover-book", "112010000201"} + term);
        // Code 2, with twelve entries: entry 10 passes and entry 11 carries 9001.
        QCOMPARE(r.code, 2);
        QCOMPARE(r.field("ReturnMsg"), QStringLiteral("有無效票券"));
        QCOMPARE(r.out.count(QStringLiteral(".ReturnCode=")), 12);
        QCOMPARE(r.field("Entry10.ReturnCode"), QStringLiteral("0000"));
        QCOMPARE(r.field("Entry11.ReturnCode"), QStringLiteral("9001"));
        QCOMPARE(r.field("Entry12.TKNo"), QStringLiteral("112010000212"));

        // Not redeemed while refused, unless forced with a valid card.
        r = run(QStringList{"book-recover", "112010000201"} + term);
        QCOMPARE(r.code, 2);
        // The count stays at 2 after the refused run, so nothing was redeemed.
        QCOMPARE(count("select count(*) from Tickets where UseDate is not null"), 2);
        // This card is refused: CardCheck=False, code 1, and the card text is never echoed on
        // stderr.
        r = run(QStringList{"book-recover", "112010000201", "--force"} + term, QStringLiteral("=S789\n"));
        QCOMPARE(r.code, 1);
        QCOMPARE(r.field("CardCheck"), QStringLiteral("False"));
        QVERIFY(r.err.contains(QStringLiteral("沒有進行強制回收的權限")));
        QVERIFY(!r.err.contains(QStringLiteral("S789")));
        QCOMPARE(count("select count(*) from Tickets where UseDate is not null"), 2);
        // With card C456 the ten tickets of the book are redeemed with UCheckNo P01, and two log
        // rows of that OPType are written.
        r = run(QStringList{"book-recover", "112010000201", "--force"} + term, QStringLiteral("C456\n"));
        QCOMPARE(r.code, 0);
        QCOMPARE(r.field("CardCheck"), QStringLiteral("True"));
        QCOMPARE(count("select count(*) from Tickets where TKNo like '1120100002%' and UseDate is not null and UCheckNo = 'P01'"), 10);
        QCOMPARE(count("select count(*) from Ticket_Log where OPType = '回收'"), 2);

        // Recovering a ticket that was never sold gives code 2, but still reports its name and
        // price.
        r = run(QStringList{"recover", "122010000200", "--order", "ORD5"} + term);
        QCOMPARE(r.code, 2);
        QCOMPARE(r.field("ReturnCode"), QStringLiteral("9004"));
        QCOMPARE(r.field("ReturnMsg"), QStringLiteral("票券未售出"));
        QCOMPARE(r.field("TKName"), QStringLiteral("500元抵用券"));
        QCOMPARE(r.field("TKPrice"), QStringLiteral("500"));

        // Forced with card "=A123", the recovery is logged once with order ORD5 and terminal P01.
        r = run(QStringList{"recover-force", "122010000200", "--order", "ORD5"} + term, QStringLiteral("=A123\n"));
        QCOMPARE(r.code, 0);
        QCOMPARE(r.field("Forced"), QStringLiteral("True"));
        QCOMPARE(count("select count(*) from Ticket_Log where TKNo = '122010000200' and CheckNo = 'ORD5' and POSID = 'P01'"), 1);

        // Renames the log's bill ORD5, written by the forced recovery above, to NEW5.
        r = run(QStringList{"update-tklog", "--new", "NEW5", "--old", "ORD5"} + term);
        QCOMPARE(r.code, 0);
        QCOMPARE(count("select count(*) from Ticket_Log where CheckNo = 'NEW5'"), 1);

        // The lowercase kind "s" is accepted.
        r = run(QStringList{"update-checkno", "132010000100", "--bill", "N1", "--order", "O1", "--kind", "s"} + term);
        QCOMPARE(r.code, 0);
        QCOMPARE(count("select count(*) from Tickets where SCheckNo = 'N1' and SOrderPID = 'O1'"), 1);
        // A ticket number of 10 digits is refused with code 1.
        r = run(QStringList{"update-checkno", "1320100001", "--bill", "N2", "--kind", "U"} + term);
        QCOMPARE(r.code, 1);
        QCOMPARE(r.field("ReturnMsg"), QStringLiteral("票券號必須為12數字"));
        // A bill number that reaches no ticket is a failure, not Result=True.
        r = run(QStringList{"update-checkno", "132010009900", "--bill", "N3", "--kind", "U"} + term);
        // A well-formed number that matches no ticket must give Result=False and code 1.
        QCOMPARE(r.code, 1);
        QCOMPARE(r.field("Result"), QStringLiteral("False"));
        QCOMPARE(r.field("ReturnMsg"), QStringLiteral("沒有這個票券號碼或未提領"));

        // A card that is not accepted gives code 1 and prints only Result=False.
        r = run(QStringList{"check-password"} + term, QStringLiteral("F000\n"));
        QCOMPARE(r.code, 1);
        QCOMPARE(r.lines(), QStringList({"Result=False"}));
    }

    // Without --connection the tool takes the connection the installation
    // stored for the program.
    void storedConnection_data() { test::addDbRows(); }
    void storedConnection()
    {
        QFETCH(TestDb, db);
        DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        QVERIFY_SQL(QVERIFY_ERRLOG(test::pos::fillFixture()));
        QTemporaryDir xdg;
        {
            // The braces destroy both QSettings objects, writing their files, before the tool
            // runs. The connection is stored under the APID POSTEST that SYS.ini names.
            QSettings sys(xdg.filePath(QStringLiteral("Ravelo/SYS.ini")), QSettings::IniFormat);
            sys.setValue(QStringLiteral("KQ/APID"), QStringLiteral("POSTEST"));
            QSettings box(xdg.filePath(QStringLiteral("Ravelo/KQ_BOX.ini")), QSettings::IniFormat);
            box.setValue(QStringLiteral("ADOCntStr/POSTEST"), fx.cnStr());
        }
        // No --connection and no --pos are given, so the tool has only the stored connection to
        // use.
        const Run r = run({"sale", "122010000200", "--bill", "B2", "--store", "DF1", "--opdate", "2024/05/01"}, QString(),
                          xdg.path());
        // stderr is shown when the code is not 0.
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(count("select count(*) from Tickets where SCheckNo = 'B2'"), 1);
    }
};

RAVELO_TEST(TestPosTool)
#include "tst_pos_cli.moc"
