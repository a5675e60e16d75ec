// The demo installation: plausible ticket history that follows the ticket
// number layout, a menu database that lets the demo user in, settings the
// program starts with, and no second run that changes anything.
#include "app/globals.h"
#include "app/settings.h"
#include "db/Connection.h"
#include "db/Recordset.h"
#include "tests/common/TestDb.h"
#include "tests/common/TestRegistry.h"
#include "tests/common/TmpfsMount.h"
#include "tests/tools/AdminFixture.h"
#include "tickets/bmDawnfield.h"
#include "tools/admin/Admin.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QThread>

#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ravelo;
using namespace ravelo::admin;

namespace {

// Whole file as UTF-8 text; a missing or unreadable file gives an empty string, which no
// comparison below expects.
QString readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The installed tool, as a process with its own per-user store.
// gate: a named pipe the run reads a line from before it starts, so that
// runs started one after the other begin at the same instant.
void startDemo(QProcess &p, const QString &folder, const QString &xdg, const QString &gate = QString())
{
    // Each run gets its own XDG_CONFIG_HOME, so the settings it saves go to that folder and not
    // the tester's own store; standard input is the null device so the tool can never wait on a
    // terminal.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), xdg);
    p.setProcessEnvironment(env);
    p.setStandardInputFile(QProcess::nullDevice());
    const QString admin = QStringLiteral(RAVELO_BINARY_DIR "/tools/admin/ravelo-admin");
    // With a gate, sh blocks reading one line from the pipe named by $0, then execs the tool in
    // its own place, so the exit code and output QProcess sees are the tool's; $@ holds the tool
    // path and its arguments.
    if (gate.isEmpty())
        p.start(admin, {"demo", "--folder", folder});
    else
        p.start(QStringLiteral("sh"), {"-c", "read line < \"$0\"; exec \"$@\"", gate, admin, "demo", "--folder", folder});
}

} // namespace

// Builds one demo installation in a temporary folder in initTestCase and checks its databases, INI
// file and stored settings against each other. Qt runs the slots in declaration order, so the
// read-only checks see the untouched demo before secondRunChangesNothing edits it; the full-disk
// and concurrent tests use folders of their own.
class TestAdminDemo : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dist;
    // Counts reported by the first CreateDemo, which counts() compares with the rows actually in
    // the tables.
    DemoCounts m_first;
    // Connection to the demo's DAT/ravelo.db, shared by all checks and released in
    // cleanupTestCase.
    ConnectionPtr m_cn;

    // First column of the first row as a number; used only with COUNT queries, which always return
    // exactly one row.
    long count(const QString &sql)
    {
        RecordsetPtr rs = m_cn->OpenRecordset(sql);
        return rs->Value(0).toLongLong();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dist.isValid());
        // Clears stored admin settings so the settings checks see only what CreateDemo writes;
        // cleanupTestCase clears them again so no later test inherits the demo's values.
        test::clearAdminSettings();
        QString out;
        QTextStream ts(&out);
        try {
            // CreateDemo reports failure by throwing RvError; the catch turns that into a test
            // failure with its description instead of an exception escaping the slot.
            m_first = CreateDemo(m_dist.path(), ts);
        } catch (const RvError &e) {
            QFAIL(qPrintable(test::describe(e)));
        }
        // mainCreated marks that this run made the main database; a second run on the same folder
        // reports false.
        QVERIFY(m_first.mainCreated);
        m_cn = std::make_shared<Connection>();
        QVERIFY_SQL(m_cn->Open(SqliteConnection(m_dist.filePath(QStringLiteral("DAT/ravelo.db")))));
    }
    void cleanupTestCase()
    {
        m_cn.reset();
        test::clearAdminSettings();
    }

    void counts()
    {
        // The batch count is exactly 40, while issues, tickets and voids only have lower bounds;
        // each reported count must then match its table.
        QCOMPARE(m_first.batches, 40);
        QVERIFY(m_first.issues >= 10);
        QVERIFY(m_first.tickets >= 100);
        QVERIFY(m_first.voids >= 5);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM Ticket_Recv")), long(m_first.batches));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM Ticket_Issue")), long(m_first.issues));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM Tickets")), long(m_first.tickets));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM Ticket_Log WHERE OPType = '作廢'")), long(m_first.voids));
        // Sold, redeemed and untouched tickets all occur; activities and stores too.
        QVERIFY(count(QStringLiteral("SELECT COUNT(*) FROM Tickets WHERE SaleDate IS NOT NULL")) > 0);
        QVERIFY(count(QStringLiteral("SELECT COUNT(*) FROM Tickets WHERE UseDate IS NOT NULL")) > 0);
        QVERIFY(count(QStringLiteral("SELECT COUNT(*) FROM Tickets WHERE SaleDate IS NULL")) > 0);
        // Character 2 of a start number is the activity and character 1 the store; each takes
        // exactly three values across the batches.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(DISTINCT substr(TKNoB, 2, 1)) FROM Ticket_Recv")), 3L);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(DISTINCT substr(TKNoB, 1, 1)) FROM Ticket_Recv")), 3L);
    }

    void batchesFollowTheNumberLayout()
    {
        // Receive numbers are R, six date digits, a dash and four digits; ticket numbers are a
        // store digit and an activity digit (each 1 to 3), then three digits and a five-digit
        // serial; stamps are yyyy/MM/dd hh:mm:ss.
        const QRegularExpression recvNo(QStringLiteral("^R\\d{6}-\\d{4}$"));
        const QRegularExpression tkNo(QStringLiteral("^[123][123]\\d{3}\\d{5}$"));
        const QRegularExpression stamp(QStringLiteral("^\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2}$"));
        // Same slash layout as the stamps, so plain string comparison orders them; a ReceiveDate
        // on today's date sorts after today because of its time part, so each batch must be from
        // an earlier day.
        const QString today = QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd"));
        QSet<QString> prefixes;
        RecordsetPtr rs = m_cn->OpenRecordset(QStringLiteral("SELECT * FROM Ticket_Recv"));
        for (; !rs->EOF_(); rs->MoveNext()) {
            const QString b = rs->Text(QStringLiteral("TKNoB"));
            const QString e = rs->Text(QStringLiteral("TKNoE"));
            const QString no = rs->Text(QStringLiteral("RecvNo"));
            QVERIFY2(recvNo.match(no).hasMatch(), qPrintable(no));
            QVERIFY2(tkNo.match(b).hasMatch() && tkNo.match(e).hasMatch(), qPrintable(b + QLatin1Char('-') + e));
            // Start and end share their first five characters and the serial starts at 00001, so
            // TKCount equals the end serial: 00001 to 00250 holds 250.
            QCOMPARE(b.left(5), e.left(5));
            QCOMPARE(b.mid(5), QStringLiteral("00001"));
            QCOMPARE(rs->Value(QStringLiteral("TKCount")).toInt(), e.mid(5).toInt());
            // The year code is the stock-in year; the batch number carries its date.
            const QString received = rs->Text(QStringLiteral("ReceiveDate"));
            QVERIFY2(stamp.match(received).hasMatch(), qPrintable(received));
            // Characters 3-4 of the ReceiveDate, the two-digit year, are characters 3-4 of the
            // start number, and that year with month and day gives the six digits after R.
            QCOMPARE(b.mid(2, 2), received.mid(2, 2));
            QCOMPARE(no.mid(1, 6), received.mid(2, 2) + received.mid(5, 2) + received.mid(8, 2));
            QVERIFY(received < today);
            QVERIFY(stamp.match(rs->Text(QStringLiteral("ExpiryDate"))).hasMatch());
            // The type GetTKType derives from the start number must match the stored type.
            QCOMPARE(rs->Text(QStringLiteral("TKType")), GetTKType(b));
            // Store 3 belongs to group "3", stores 1 and 2 to group "12".
            QCOMPARE(rs->Text(QStringLiteral("GroupID")), b.startsWith(QLatin1Char('3')) ? QStringLiteral("3")
                                                                                           : QStringLiteral("12"));
            // No two batches share store, activity, year and batch code, so no ranges overlap.
            QVERIFY2(!prefixes.contains(b.left(5)), qPrintable(b));
            prefixes.insert(b.left(5));
        }
        // 40 distinct receive numbers for 40 batches: no two share one.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(DISTINCT RecvNo) FROM Ticket_Recv")), 40L);
    }

    void issuesLieInsideTheirBatch()
    {
        // Zero rows means every issue lies inside its batch's range, runs forward, is not dated
        // before the batch was received, and carries the batch's type.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM Ticket_Issue i JOIN Ticket_Recv r ON r.RecvNo = i.RecvNo "
                                      "WHERE i.TKNoB < r.TKNoB OR i.TKNoE > r.TKNoE OR i.TKNoB > i.TKNoE "
                                      "OR i.IssueDate < r.ReceiveDate OR i.TKType <> r.TKType")),
                 0L);
        // Serials start at character 6; an issue from serial 00011 to 00030 must count 20.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM Ticket_Issue i WHERE i.TKCount <> "
                                      "CAST(substr(i.TKNoE, 6) AS INTEGER) - CAST(substr(i.TKNoB, 6) AS INTEGER) + 1")),
                 0L);
        // The batch remembers the last number it handed out.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM Ticket_Recv r WHERE r.IssueTKNo <> COALESCE("
                                      "(SELECT MAX(i.TKNoE) FROM Ticket_Issue i WHERE i.RecvNo = r.RecvNo), '')")),
                 0L);
        // LIKE's _ matches any single character, so an issue number is S, six characters, a dash
        // and four more; only the three listed stores receive issues.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM Ticket_Issue WHERE IssNo NOT LIKE 'S______-____' "
                                      "OR StoreID NOT IN ('DF1', 'DF2', 'HL')")),
                 0L);
    }

    void ticketsBelongToTheirIssue()
    {
        // A ticket number has 12 characters: the 10-character issued number and a two-character
        // sub-number; its first ten must fall in an issue with the same IssNo and RecvNo.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM Tickets t WHERE length(t.TKNo) <> 12 OR NOT EXISTS ("
                                      "SELECT 1 FROM Ticket_Issue i WHERE i.IssNo = t.IssNo AND i.RecvNo = t.RecvNo "
                                      "AND substr(t.TKNo, 1, 10) BETWEEN i.TKNoB AND i.TKNoE)")),
                 0L);
        // Activity 1: books of twelve, sub-numbers 01 to 12; the others: one sheet "00".
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM (SELECT substr(TKNo, 1, 10) AS head, COUNT(*) AS n, "
                                      "MIN(substr(TKNo, 11)) AS lo, MAX(substr(TKNo, 11)) AS hi FROM Tickets "
                                      "WHERE substr(TKNo, 2, 1) = '1' GROUP BY head) "
                                      "WHERE n <> 12 OR lo <> '01' OR hi <> '12'")),
                 0L);
        // Activities other than 1 use only sub-number 00.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM Tickets WHERE substr(TKNo, 2, 1) <> '1' "
                                      "AND substr(TKNo, 11) <> '00'")),
                 0L);
        // A book is sold whole; nothing is redeemed before it is sold.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM (SELECT substr(TKNo, 1, 10) AS head FROM Tickets "
                                      "GROUP BY head HAVING COUNT(DISTINCT COALESCE(SaleDate, '-')) > 1)")),
                 0L);
        // A redeemed ticket must have a sale date, be sold no earlier than issued, and be redeemed
        // no earlier than sold; all compared as strings in the shared date layout.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM Tickets WHERE UseDate IS NOT NULL "
                                      "AND (SaleDate IS NULL OR UseDate < SaleDate OR SaleDate < IssueDate)")),
                 0L);
        // Each ticket's stored type must match the one GetTKType derives from its number; TKPrice
        // is read but not checked.
        RecordsetPtr rs = m_cn->OpenRecordset(QStringLiteral("SELECT TKNo, TKType, TKPrice FROM Tickets"));
        for (; !rs->EOF_(); rs->MoveNext())
            QCOMPARE(rs->Text(1), GetTKType(rs->Text(0)));
    }

    void voidsAreUnissuedTickets()
    {
        // A void row holds a 10-character number without sub-number, inside its batch, with an
        // empty issue number and the batch's type.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM Ticket_Log l JOIN Ticket_Recv r ON r.RecvNo = l.RecvNo "
                                      "WHERE length(l.TKNo) <> 10 OR l.TKNo < r.TKNoB OR l.TKNo > r.TKNoE "
                                      "OR l.IssueNo <> '' OR l.TKType <> r.TKType")),
                 0L);
        // No voided number lies inside any issue of its batch, so only numbers never handed out
        // are voided.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM Ticket_Log l WHERE EXISTS (SELECT 1 FROM Ticket_Issue i "
                                      "WHERE i.RecvNo = l.RecvNo AND l.TKNo BETWEEN i.TKNoB AND i.TKNoE)")),
                 0L);
        // OPDate holds a bare yyyy/MM/dd date, with no time part.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM Ticket_Log WHERE OPDate NOT LIKE '____/__/__'")), 0L);
    }

    // GetSaleCount reads through the global gTKCn, so it is pointed at the demo connection for
    // this check and reset afterwards so no later code uses it.
    void countsOfTheTicketModule()
    {
        // The list's counts see the demo history.
        gTKCn = m_cn;
        // Sub-number 00 or 01 picks one row per sold sheet or book, so each group's count is what
        // GetSaleCount must return for that batch.
        RecordsetPtr rs = m_cn->OpenRecordset(QStringLiteral(
            "SELECT RecvNo, COUNT(*) FROM Tickets WHERE SaleDate IS NOT NULL AND substr(TKNo, 11) IN ('00', '01') "
            "GROUP BY RecvNo"));
        // At least one batch has a sale, so the loop below checks something.
        QVERIFY(!rs->EOF_());
        for (; !rs->EOF_(); rs->MoveNext())
            QCOMPARE(GetSaleCount(rs->Text(0)), rs->Value(1).toLongLong());
        gTKCn.reset();
    }

    void menuLetsTheDemoUserIn()
    {
        // The demo user has no password, and group ADMIN holds one rights row for RAVELO with
        // every flag Y.
        Connection menu;
        QVERIFY_SQL(menu.Open(SqliteConnection(m_dist.filePath(QStringLiteral("DAT/menu.db")))));
        QVERIFY_SQL({
            RecordsetPtr rs = menu.OpenRecordset(QStringLiteral("Select * from KQ_User  Where UserID = 'DEMO'"));
            QCOMPARE(rs->RecordCount(), 1);
            QVERIFY(rs->IsNull(QStringLiteral("UserPWD")));
            rs = menu.OpenRecordset(QStringLiteral(
                "Select * from KQ_Right  Where GrpID = 'ADMIN' And APID = 'RAVELO' And ProgID = 'RAVELO'"));
            QCOMPARE(rs->RecordCount(), 1);
            for (const char *flag : { "RFlag", "AFlag", "DFlag", "UFlag", "QFlag", "PFlag" })
                QCOMPARE(rs->Text(QLatin1String(flag)), QStringLiteral("Y"));
        });
    }

    void settingsPointAtTheDemo()
    {
        // The stored APID names the demo, and StoredConnection gives the demo database's
        // connection string with an empty password part appended.
        QCOMPARE(GetSetting(QStringLiteral("SYS"), QStringLiteral("KQ"), QStringLiteral("APID")), kDemoApid);
        QCOMPARE(StoredConnection(kDemoApid),
                 SqliteConnection(m_dist.filePath(QStringLiteral("DAT/ravelo.db"))) + QStringLiteral(";Password=;"));
        // KQPARAM.INI holds the demo customer name and the connection strings of both demo
        // databases.
        const QString ini = m_dist.filePath(QStringLiteral("DAT/KQPARAM.INI"));
        QCOMPARE(ReadIni(ini, QStringLiteral("PARAM"), QStringLiteral("CustName")), QStringLiteral("晨嶺百貨"));
        QCOMPARE(ReadIni(ini, QStringLiteral("PARAM"), QStringLiteral("GCNT")),
                 SqliteConnection(m_dist.filePath(QStringLiteral("DAT/ravelo.db"))));
        QCOMPARE(ReadIni(ini, QStringLiteral("PARAM"), QStringLiteral("DevMenuCnt")),
                 SqliteConnection(m_dist.filePath(QStringLiteral("DAT/menu.db"))));
        // The template's keys and comments are all there.
        for (const char *key : { "Calendar", "DateSep", "AmtFmt", "KQMSG", "PwdKey", "OracleDriver", "LogoFile" })
            QVERIFY2(readFile(ini).contains(QLatin1String(key) + QLatin1Char('=')), key);
        // The demo also creates the LOG folder.
        QVERIFY(QDir(m_dist.filePath(QStringLiteral("LOG"))).exists());
    }

    // Runs last: a second run leaves every file as it was.
    void secondRunChangesNothing()
    {
        // Before the second run the INI, two stored settings and the ticket table are all changed;
        // a second run that rewrote any of them would undo the change and fail a comparison below.
        const QString ini = m_dist.filePath(QStringLiteral("DAT/KQPARAM.INI"));
        QString text = readFile(ini);
        text.replace(QStringLiteral("CustName=晨嶺百貨"), QStringLiteral("CustName=我的公司"));
        {
            QFile f(ini);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(text.toUtf8());
        }
        // The stored APID and the demo's connection string are set to other values, which the
        // second run must keep.
        SaveSetting(QStringLiteral("SYS"), QStringLiteral("KQ"), QStringLiteral("APID"), QStringLiteral("PROD"));
        SaveSetting(QStringLiteral("KQ_BOX"), QStringLiteral("ADOCntStr"), kDemoApid,
                    QStringLiteral("Provider=PostgreSQL;Host=db1;Database=ravelo;User ID=ravelo"));
        // Deleting a ticket makes the table differ from a fresh demo, so a second run that
        // refilled it would change the count.
        QVERIFY_SQL(m_cn->Execute(QStringLiteral("DELETE FROM Tickets WHERE RNo = 1")));
        const long tickets = count(QStringLiteral("SELECT COUNT(*) FROM Tickets"));

        QString out;
        QTextStream ts(&out);
        DemoCounts again;
        // The second run on the same folder reports no main database made and no batches added.
        QVERIFY_SQL(again = CreateDemo(m_dist.path(), ts));
        QVERIFY(!again.mainCreated);
        QCOMPARE(again.batches, 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM Tickets")), tickets);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM Ticket_Recv")), 40L);
        QCOMPARE(readFile(ini), text);
        QCOMPARE(GetSetting(QStringLiteral("SYS"), QStringLiteral("KQ"), QStringLiteral("APID")), QStringLiteral("PROD"));
        QCOMPARE(GetSetting(QStringLiteral("KQ_BOX"), QStringLiteral("ADOCntStr"), kDemoApid),
                 QStringLiteral("Provider=PostgreSQL;Host=db1;Database=ravelo;User ID=ravelo"));
        Connection menu;
        QVERIFY_SQL(menu.Open(SqliteConnection(m_dist.filePath(QStringLiteral("DAT/menu.db")))));
        // Still one rights row: the second run adds no duplicate to the menu database.
        QVERIFY_SQL(QCOMPARE(menu.OpenRecordset(QStringLiteral("SELECT COUNT(*) FROM KQ_Right"))->Value(0).toInt(), 1));
    }

    // A full disk while the settings file is rewritten: the file stays as it
    // was (its PwdKey above all) and the run fails, saying so.
    void fullDiskKeepsKqparam()
    {
        // Skipped, not failed, where no tmpfs can be mounted.
        const QString why = test::TmpfsMount::whyNot();
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        QTemporaryDir tmp;
        // Small tmpfs holding the demo folder; the INI is written first and the disk filled
        // afterwards, so rewriting the INI is what runs out of space.
        test::TmpfsMount disk(tmp.filePath(QStringLiteral("dist")), 512);
        QVERIFY(disk.ok());
        QVERIFY(QDir().mkpath(disk.path(QStringLiteral("DAT"))));
        // A custom PwdKey first, comment lines padding the file past 6000 bytes, and Calendar
        // last, after the padding.
        QByteArray ini = "[PARAM]\r\n; the key every stored password is scrambled with\r\nPwdKey=Own-Key9\r\n";
        while (ini.size() < 6000)
            ini += "; a comment line that makes the file longer than one block of the disk\r\n";
        ini += "Calendar=YYYY/MM/DD\r\n";
        const QString iniPath = disk.path(QStringLiteral("DAT/KQPARAM.INI"));
        {
            QFile f(iniPath);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The whole file must be written before the disk is filled, or the final comparison
            // would be against a short file.
            QCOMPARE(f.write(ini), qint64(ini.size()));
        }
        QVERIFY(disk.fill());
        QProcess p;
        // Runs the installed tool as its own process, with no gate, with its settings under the
        // temporary folder.
        startDemo(p, disk.path(QString()), tmp.filePath(QStringLiteral("xdg")));
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 1);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        // The error is one line: the tool's prefix, a message and the INI path.
        QVERIFY2(err.startsWith(QStringLiteral("ravelo-admin: error: 磁碟已滿: Cannot write ") + iniPath), qPrintable(err));
        QCOMPARE(err.count(QLatin1Char('\n')), 1);
        // "is ready" is never printed, so the failed run does not also report success.
        QVERIFY(!QString::fromUtf8(p.readAllStandardOutput()).contains(QStringLiteral("is ready")));
        QFile f(iniPath);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The INI is unchanged byte for byte, and DAT holds no other file, hidden ones included,
        // so no partial copy is left.
        QCOMPARE(f.readAll(), ini);
        QCOMPARE(QDir(disk.path(QStringLiteral("DAT"))).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("KQPARAM.INI")});
    }

    // Two runs at once on a new folder: one of them writes the history, the
    // other finds it there.
    // Set-ups started at once on a new folder: one of them creates the
    // demo, the others find it made; none may trip over the moment the
    // first turns its new file into a database.
    void runsAtOnceCreateOneDemo_data()
    {
        // runs is how many processes start together; rounds is how many times that is repeated,
        // each time on a fresh folder.
        QTest::addColumn<int>("runs");
        QTest::addColumn<int>("rounds");
        // Two at once meet the moment most often (about one round in ten
        // before the new file was made whole under a name of its own).
        QTest::newRow("two runs, twenty times") << 2 << 20;
        QTest::newRow("six runs") << 6 << 1;
    }

    // Each round creates a named pipe as a gate, starts every run blocked on it, releases one, and
    // after a short delay the rest; every run must succeed and exactly one may write the history.
    void runsAtOnceCreateOneDemo()
    {
        QFETCH(int, runs);
        QFETCH(int, rounds);
        for (int round = 0; round < rounds; ++round) {
            QTemporaryDir tmp;
            const QString folder = tmp.filePath(QStringLiteral("dist"));
            const QByteArray gate = QFile::encodeName(tmp.filePath(QStringLiteral("gate")));
            QVERIFY(::mkfifo(gate.constData(), 0600) == 0);
            // Held open for both ends: the runs' lines wait in the pipe.
            const int gateFd = ::open(gate.constData(), O_RDWR | O_CLOEXEC);
            QVERIFY(gateFd >= 0);
            std::vector<std::unique_ptr<QProcess>> procs;
            for (int i = 0; i < runs; ++i) {
                procs.push_back(std::make_unique<QProcess>());
                // Each run gets its own settings folder, so the only thing they share is the demo
                // folder.
                startDemo(*procs.back(), folder, tmp.filePath(QStringLiteral("xdg-%1").arg(i)), QString::fromLocal8Bit(gate));
            }
            // A started process here is only sh; each tool is still held at the read.
            for (const auto &p : procs)
                QVERIFY(p->waitForStarted());
            // Time for every shell to reach its read; one that comes later
            // still finds its line. The first goes, the others a little
            // later each round: the moment that matters is a few
            // milliseconds into the first run.
            QTest::qWait(200);
            // One newline lets exactly one waiting shell go first, since each reads a single line.
            QCOMPARE(::write(gateFd, "\n", 1), ssize_t(1));
            // The delay is round % 10 milliseconds, 0 to 9, so twenty rounds try each delay twice.
            QThread::usleep((unsigned long)(round % 10) * 1000);
            // runs - 1 newlines release all the other shells together.
            const QByteArray lines(runs - 1, '\n');
            QCOMPARE(::write(gateFd, lines.constData(), size_t(lines.size())), ssize_t(lines.size()));
            QString outs;
            for (const auto &p : procs) {
                QVERIFY(p->waitForFinished(120000));
                // A failing run fails the round, with its error output as the message.
                QVERIFY2(p->exitCode() == 0, p->readAllStandardError().constData());
                outs += QString::fromUtf8(p->readAllStandardOutput());
            }
            ::close(gateFd);
            // Exactly one run's output contains this phrase, so only one of them reported writing
            // the history.
            QCOMPARE(outs.count(QStringLiteral(" stock-in batches, ")), 1);
            Connection cn;
            QVERIFY_SQL(cn.Open(SqliteConnection(QDir(folder).filePath(QStringLiteral("DAT/ravelo.db")))));
            // 40 batches, one user and one rights row: nothing was made twice.
            QVERIFY_SQL(QCOMPARE(cn.OpenRecordset(QStringLiteral("SELECT COUNT(*) FROM Ticket_Recv"))->Value(0).toInt(), 40));
            Connection menu;
            QVERIFY_SQL(menu.Open(SqliteConnection(QDir(folder).filePath(QStringLiteral("DAT/menu.db")))));
            QVERIFY_SQL(QCOMPARE(menu.OpenRecordset(QStringLiteral("SELECT COUNT(*) FROM KQ_User"))->Value(0).toInt(), 1));
            QVERIFY_SQL(QCOMPARE(menu.OpenRecordset(QStringLiteral("SELECT COUNT(*) FROM KQ_Right"))->Value(0).toInt(), 1));
        }
    }

    // A stored SQLite connection string that points at a file under a folder that does not exist
    // is replaced on the next run, unlike the PostgreSQL string that secondRunChangesNothing
    // keeps.
    void staleSqliteSettingIsReplaced()
    {
        test::clearAdminSettings();
        SaveSetting(QStringLiteral("KQ_BOX"), QStringLiteral("ADOCntStr"), kDemoApid,
                    QStringLiteral("Provider=SQLite;Data Source=/nonexistent/old-clone/dist/DAT/ravelo.db"));
        QString out;
        QTextStream ts(&out);
        // GetSetting returns the raw stored string, which lacks the ";Password=;" part that
        // StoredConnection added in settingsPointAtTheDemo.
        QVERIFY_SQL(CreateDemo(m_dist.path(), ts));
        QCOMPARE(GetSetting(QStringLiteral("KQ_BOX"), QStringLiteral("ADOCntStr"), kDemoApid),
                 SqliteConnection(m_dist.filePath(QStringLiteral("DAT/ravelo.db"))));
    }
};

RAVELO_TEST(TestAdminDemo)
#include "tst_admin_demo.moc"
