// Serial numbers, the application log table and delete by record number, on
// every test database.
#include "app/ScriptedUi.h"
#include "db/Connection.h"
#include "db/Recordset.h"
#include "db/basADODB.h"
#include "db/serials.h"
#include "tests/common/TestDb.h"
#include "tests/common/TestRegistry.h"

#include <QProcess>
#include <QSet>
#include <QTest>

using namespace ravelo;
using ravelo::test::DbFixture;
using ravelo::test::TestDb;

namespace {
// The number drawn for the pair, or -1 after printing the error log.
long draw(const char *code, const char *by = "240501", QString *text = nullptr)
{
    // n and t are filled only by a successful getXXNo. On failure the helper returns -1, which no
    // drawn number equals, so the caller's QCOMPARE fails after gMsg and the error log have been
    // printed.
    long n = 0;
    QString t;
    if (!getXXNo(QLatin1String(code), QLatin1String(by), n, t)) {
        qWarning("getXXNo failed: %s\n%s", qPrintable(gMsg), qPrintable(test::readErrLog()));
        return -1;
    }
    // The formatted text is copied out only when the caller passes somewhere to put it;
    // pairsAreIndependent only needs the number.
    if (text)
        *text = t;
    return n;
}
} // namespace

// Slots that have a _data function run once per test database. The others use the first database,
// or the second in serverFunctionNoRow, or no database at all in delByRNoZeroRunsNothing.
class TstSerials : public QObject
{
    Q_OBJECT

private slots:
    void firstAndNext_data() { test::addDbRows(); }
    void firstAndNext();
    void textForms_data();
    void textForms();
    void pairsAreIndependent_data() { test::addDbRows(); }
    void pairsAreIndependent();
    void insideCallerTransaction_data() { test::addDbRows(); }
    void insideCallerTransaction();
    void twoProcesses_data() { test::addDbRows(); }
    void twoProcesses();
    void serverFunctionNoRow();
    void countingFailure();
    void procedureFailure();

    void apLog_data();
    void apLog();
    void apLogFailureIsSilent();
    void delByRNo_data() { test::addDbRows(); }
    void delByRNo();
    void delByRNoZeroRunsNothing();
    void delByRNoRefusesOddTableName();
};

// A pair never drawn before gets a new xxNO row. Its first draw returns 1 as "240501-001" and
// leaves NoNext at 2. The second draw returns 2 from that same row.
void TstSerials::firstAndNext()
{
    QFETCH(TestDb, db);
    DbFixture fx(db);
    QVERIFY2(fx.ok(), qPrintable(fx.error()));

    QString text;
    QCOMPARE(draw("RECV", "240501", &text), 1L);
    QCOMPARE(text, QStringLiteral("240501-001"));
    // NoNext holds the number the next draw will hand out, not the last one handed out.
    QCOMPARE(test::sqlValue(QStringLiteral("SELECT NoNext FROM xxNO WHERE NoCode = 'RECV' AND NoBy = '240501'"))
                 .toInt(),
             2);
    QCOMPARE(draw("RECV", "240501", &text), 2L);
    QCOMPARE(text, QStringLiteral("240501-002"));
    // The new row carries both time stamps.
    RecordsetPtr rs;
    QVERIFY_SQL(rs = gCn->OpenRecordset(QStringLiteral("SELECT * FROM xxNO")));
    // Drawing again on the same pair updated the existing row rather than adding a second one.
    QCOMPARE(rs->RecordCount(), 1);
    QVERIFY(!rs->IsNull(QStringLiteral("FileDate")));
    QVERIFY(!rs->IsNull(QStringLiteral("UpdDate")));
}

// The stored NoNext value is what the draw returns. Up to 999 the text is NoBy, a dash and the
// number padded to three digits: 7 gives "240501-007". From 1000 the number follows NoBy with no
// dash and no padding: 1000 gives "2405011000" and 12345 gives "24050112345".
void TstSerials::textForms_data()
{
    test::addDbColumn();
    QTest::addColumn<int>("stored");
    QTest::addColumn<long>("expected");
    QTest::addColumn<QString>("text");
    for (const TestDb &db : test::testDatabases()) {
        QTest::newRow(qPrintable(db.name + ":7")) << db << 7 << 7L << "240501-007";
        QTest::newRow(qPrintable(db.name + ":999")) << db << 999 << 999L << "240501-999";
        QTest::newRow(qPrintable(db.name + ":1000")) << db << 1000 << 1000L << "2405011000";
        QTest::newRow(qPrintable(db.name + ":12345")) << db << 12345 << 12345L << "24050112345";
    }
}

void TstSerials::textForms()
{
    QFETCH(TestDb, db);
    QFETCH(int, stored);
    QFETCH(long, expected);
    QFETCH(QString, text);
    DbFixture fx(db);
    QVERIFY2(fx.ok(), qPrintable(fx.error()));
    // Seeding NoNext directly lets the row's value reach the formatting cases without drawing up
    // to it.
    QVERIFY_SQL(gCn->Execute(QStringLiteral("INSERT INTO xxNO (NoCode, NoBy, NoNext) VALUES ('RECV', '240501', %1)")
                                 .arg(stored)));
    QString got;
    QCOMPARE(draw("RECV", "240501", &got), expected);
    QCOMPARE(got, text);
}

// Each (NoCode, NoBy) pair counts on its own. Three RECV/240501 draws give 1, 2 and 3. ISS and
// RECV/240502 each start at 1. Returning to RECV/240501 then gives 4, untouched by the other
// pairs.
void TstSerials::pairsAreIndependent()
{
    QFETCH(TestDb, db);
    DbFixture fx(db);
    QVERIFY2(fx.ok(), qPrintable(fx.error()));
    for (long i = 1; i <= 3; ++i)
        QCOMPARE(draw("RECV"), i);
    QCOMPARE(draw("ISS"), 1L);
    QCOMPARE(draw("RECV", "240502"), 1L);
    QCOMPARE(draw("RECV"), 4L);
}

void TstSerials::insideCallerTransaction()
{
    // A number drawn inside the caller's transaction goes back with it.
    QFETCH(TestDb, db);
    DbFixture fx(db);
    QVERIFY2(fx.ok(), qPrintable(fx.error()));
    QCOMPARE(draw("RECV"), 1L);
    // The draw must join the caller's open transaction rather than commit it or start its own; the
    // next check shows the transaction is still open after drawing.
    QVERIFY_SQL(gCn->BeginTrans());
    QCOMPARE(draw("RECV"), 2L);
    QVERIFY(gCn->inTransaction());
    QVERIFY_SQL(gCn->RollbackTrans());
    // The rollback restored NoNext to 2, so 2 is handed out again.
    QCOMPARE(draw("RECV"), 2L);
}

// Two RAVELO_SERIALDRAW processes each draw 200 numbers on the same pair against the fixture's
// database. Their arguments are the connection string, code, by, count and fixture directory. Both
// must report ready before either is told to go, so their draws overlap.
void TstSerials::twoProcesses()
{
    QFETCH(TestDb, db);
    DbFixture fx(db);
    QVERIFY2(fx.ok(), qPrintable(fx.error()));
    const int each = 200;
    const QStringList args = {fx.cnStr(), QStringLiteral("RECV"), QStringLiteral("240501"), QString::number(each),
                              fx.dir()};
    QProcess a, b;
    a.start(QStringLiteral(RAVELO_SERIALDRAW), args);
    b.start(QStringLiteral(RAVELO_SERIALDRAW), args);
    QVERIFY2(a.waitForStarted(), qPrintable(a.errorString()));
    QVERIFY2(b.waitForStarted(), qPrintable(b.errorString()));
    for (QProcess *p : {&a, &b}) {
        QVERIFY2(p->waitForReadyRead(30000), p->readAllStandardError().constData());
        // Each helper's first output line must be "ready". If it stays silent for 30 seconds, its
        // standard error is shown.
        QCOMPARE(p->readLine().trimmed(), QByteArray("ready"));
    }
    // QProcess sends only while waiting on that process: push both at once.
    a.write("go\n");
    b.write("go\n");
    QVERIFY(a.waitForBytesWritten(10000));
    QVERIFY(b.waitForBytesWritten(10000));
    QVERIFY(a.waitForFinished(120000));
    QVERIFY(b.waitForFinished(120000));
    QVERIFY2(a.exitCode() == 0, a.readAllStandardError().constData());
    QVERIFY2(b.exitCode() == 0, b.readAllStandardError().constData());

    // seen counts distinct numbers across both processes; all keeps every number for the minimum
    // and maximum.
    QSet<long> seen;
    QList<long> all;
    for (QProcess *p : {&a, &b}) {
        // One number per output line; blank pieces, such as the one after the final newline, are
        // skipped.
        const QList<QByteArray> lines = p->readAllStandardOutput().split('\n');
        long last = 0;
        int got = 0;
        for (const QByteArray &l : lines) {
            if (l.trimmed().isEmpty())
                continue;
            const long n = l.trimmed().toLong();
            // Each process sees its own numbers rising.
            QVERIFY2(n > last, qPrintable(QStringLiteral("%1 after %2").arg(n).arg(last)));
            last = n;
            all.append(n);
            seen.insert(n);
            ++got;
        }
        QCOMPARE(got, each);
    }
    // 400 distinct numbers with minimum 1 and maximum 400 are exactly 1..400, so no number was
    // handed out twice and none was skipped. NoNext is then 401.
    QCOMPARE(seen.size(), 2 * each);
    QCOMPARE(*std::min_element(all.begin(), all.end()), 1L);
    QCOMPARE(*std::max_element(all.begin(), all.end()), long(2 * each));
    QCOMPARE(test::sqlValue(QStringLiteral("SELECT NoNext FROM xxNO WHERE NoCode = 'RECV' AND NoBy = '240501'"))
                 .toInt(),
             2 * each + 1);
}

// This test needs the second test database, which must be PostgreSQL. When it is missing the test
// is skipped, except under CI=true, where it fails instead.
void TstSerials::serverFunctionNoRow()
{
    const QList<TestDb> dbs = test::testDatabases();
    if (dbs.size() < 2) {
        if (qEnvironmentVariable("CI") == QLatin1String("true"))
            QFAIL("CI=true but RAVELO_TEST_PG is not set");
        QSKIP("needs PostgreSQL (RAVELO_TEST_PG)");
    }
    DbFixture fx(dbs.at(1));
    QVERIFY2(fx.ok(), qPrintable(fx.error()));
    QCOMPARE(gDBType, QStringLiteral("PG_SQL"));
    // This test database's function hands out nothing.
    QVERIFY_SQL(gCn->Execute(QStringLiteral(
        "CREATE OR REPLACE FUNCTION getnonext(nocode VARCHAR, noby VARCHAR) "
        "RETURNS TABLE (pnonext INTEGER, pnonextstr VARCHAR) LANGUAGE sql AS $$ SELECT 1, 'x'::varchar WHERE false $$")));
    gMsg.clear();
    long n = 0;
    QString text;
    QVERIFY(!getXXNo(QStringLiteral("RECV"), QStringLiteral("240501"), n, text));
    // The failure sets this exact message and writes a single xxAPLOG row naming getNo_PGSQL,
    // kProgID and the same message.
    QCOMPARE(gMsg, QStringLiteral("編號程序錯誤-NoCode:RECV/NoBy:240501"));
    RecordsetPtr rs;
    QVERIFY_SQL(rs = gCn->OpenRecordset(QStringLiteral("SELECT * FROM xxAPLOG")));
    QCOMPARE(rs->RecordCount(), 1);
    QCOMPARE(rs->Text(QStringLiteral("ActionID")), QStringLiteral("getNo_PGSQL"));
    QCOMPARE(rs->Text(QStringLiteral("ProgID")), kProgID);
    QCOMPARE(rs->Text(QStringLiteral("LogMsg")), gMsg);
}

void TstSerials::countingFailure()
{
    DbFixture fx(test::testDatabases().first());
    QVERIFY2(fx.ok(), qPrintable(fx.error()));
    // Without xxNO the counting statements fail on the first database.
    QVERIFY_SQL(gCn->Execute(QStringLiteral("DROP TABLE xxNO")));
    gMsg.clear();
    long n = 0;
    QString text;
    QVERIFY(!getXXNo(QStringLiteral("RECV"), QStringLiteral("240501"), n, text));
    QCOMPARE(gMsg, QStringLiteral("編號程序錯誤-NoCode:RECV/NoBy:240501"));
    // The failure also writes an xxAPLOG row and an error log entry, both naming getNoMDB.
    QCOMPARE(test::sqlValue(QStringLiteral("SELECT ActionID FROM xxAPLOG")).toString(), QStringLiteral("getNoMDB"));
    QVERIFY(fx.errLog().contains(QStringLiteral("處理程序: (getNoMDB)")));
    // The failed draw left no transaction open.
    QVERIFY(!gCn->inTransaction());
}

void TstSerials::procedureFailure()
{
    // The stored-procedure branch against a database without getNoNext.
    DbFixture fx(test::testDatabases().first());
    QVERIFY2(fx.ok(), qPrintable(fx.error()));
    // Passing "SQLOLED" sets gDBType to MS_SQL, so getXXNo takes its stored-procedure branch
    // against the SQLite database, which has no getNoNext.
    SetDBType(gCn, QStringLiteral("SQLOLED"));
    QCOMPARE(gDBType, QStringLiteral("MS_SQL"));
    gMsg.clear();
    long n = 0;
    QString text;
    QVERIFY(!getXXNo(QStringLiteral("RECV"), QStringLiteral("240501"), n, text));
    QCOMPARE(gMsg, QStringLiteral("SQL編號程序錯誤-NoCode:RECV/NoBy:240501"));
    QVERIFY(fx.errLog().contains(QStringLiteral("處理程序: (getNoNext)")));
    SetDBType(gCn);
    // The log row went through with the SQL Server time function, which
    // SQLite lacks: the failure is logged, not raised.
    QVERIFY(fx.errLog().contains(QStringLiteral("處理程序: (WriteAPLog)")));
}

// The rows cover a quote and Chinese text in the message, a quote in the remark, a null remark and
// an empty remark. Each must read back unchanged.
void TstSerials::apLog_data()
{
    test::addDbColumn();
    QTest::addColumn<QString>("msg");
    QTest::addColumn<QString>("remark");
    for (const TestDb &db : test::testDatabases()) {
        QTest::newRow(qPrintable(db.name + ":quote")) << db << "it's 中文" << QString();
        QTest::newRow(qPrintable(db.name + ":remark")) << db << "m" << "r'1";
        QTest::newRow(qPrintable(db.name + ":empty remark")) << db << "m" << "";
    }
}

void TstSerials::apLog()
{
    QFETCH(TestDb, db);
    QFETCH(QString, msg);
    QFETCH(QString, remark);
    DbFixture fx(db);
    QVERIFY2(fx.ok(), qPrintable(fx.error()));
    gUserID = QStringLiteral("U01");
    // LoginWS keeps only the first 20 characters: this name is stored as "WORKSTATION-NAME-LON".
    gWSName = QStringLiteral("WORKSTATION-NAME-LONGER-THAN-20");
    QVERIFY(WriteAPLog(QStringLiteral("Ravelo"), QStringLiteral("ADD"), msg, remark));
    // An empty error log shows the write hit no logged failure.
    QCOMPARE(fx.errLog(), QString());
    RecordsetPtr rs;
    QVERIFY_SQL(rs = gCn->OpenRecordset(QStringLiteral("SELECT * FROM xxAPLOG")));
    QCOMPARE(rs->RecordCount(), 1);
    QCOMPARE(rs->Text(QStringLiteral("UserID")), QStringLiteral("U01"));
    QCOMPARE(rs->Text(QStringLiteral("LoginWS")), QStringLiteral("WORKSTATION-NAME-LON"));
    QCOMPARE(rs->Text(QStringLiteral("ProgID")), QStringLiteral("Ravelo"));
    QCOMPARE(rs->Text(QStringLiteral("ActionID")), QStringLiteral("ADD"));
    QCOMPARE(rs->Text(QStringLiteral("LogMsg")), msg);
    QCOMPARE(rs->Text(QStringLiteral("Remark")), remark);
    QVERIFY(!rs->IsNull(QStringLiteral("FileDate")));
}

// With xxAPLOG dropped, WriteAPLog returns false without showing any message, and its failure
// still reaches the error log.
void TstSerials::apLogFailureIsSilent()
{
    DbFixture fx(test::testDatabases().first());
    QVERIFY2(fx.ok(), qPrintable(fx.error()));
    ScriptedUi ui;
    // The installed ScriptedUi records in shown any message that would reach the user until
    // uninstall.
    ui.install();
    QVERIFY_SQL(gCn->Execute(QStringLiteral("DROP TABLE xxAPLOG")));
    // Silent, but not to a caller whose work must fall with its log row.
    QVERIFY(!WriteAPLog(QStringLiteral("Ravelo"), QStringLiteral("ADD"), QStringLiteral("m")));
    ScriptedUi::uninstall();
    QCOMPARE(ui.shown.size(), 0);
    QVERIFY(fx.errLog().contains(QStringLiteral("處理程序: (WriteAPLog)")));
}

void TstSerials::delByRNo()
{
    QFETCH(TestDb, db);
    DbFixture fx(db);
    QVERIFY2(fx.ok(), qPrintable(fx.error()));
    ScriptedUi ui;
    ui.install();
    // RNo is left for the database to assign and is read back by RecvNo.
    QVERIFY_SQL(gCn->Execute(QStringLiteral("INSERT INTO Ticket_Log (RecvNo) VALUES ('R1')")));
    QVERIFY_SQL(gCn->Execute(QStringLiteral("INSERT INTO Ticket_Log (RecvNo) VALUES ('R2')")));
    const long rno = test::sqlValue(QStringLiteral("SELECT RNo FROM Ticket_Log WHERE RecvNo = 'R1'")).toLongLong();
    QVERIFY(rno > 0);
    // Only the R1 row goes; R2 remains.
    QVERIFY(DelByRNo(QStringLiteral("Ticket_Log"), rno));
    QCOMPARE(test::sqlValue(QStringLiteral("SELECT COUNT(*) FROM Ticket_Log")).toInt(), 1);
    // Already gone: nothing deleted, false, and no error.
    QVERIFY(!DelByRNo(QStringLiteral("Ticket_Log"), rno));
    ScriptedUi::uninstall();
    QCOMPARE(ui.shown.size(), 0);
    QCOMPARE(test::sqlValue(QStringLiteral("SELECT COUNT(*) FROM Ticket_Log")).toInt(), 1);
}

void TstSerials::delByRNoZeroRunsNothing()
{
    // Without a connection any statement would fail and be reported.
    ScriptedUi ui;
    ui.install();
    QTemporaryDir dir;
    // With the error file in an empty temporary directory and no connection, any statement would
    // either show a message or create t.ERR.
    gErrFile = dir.filePath(QStringLiteral("t.ERR"));
    gCn.reset();
    // A record number of zero or below makes DelByRNo return false before doing anything.
    QVERIFY(!DelByRNo(QStringLiteral("Ticket_Log"), 0));
    QVERIFY(!DelByRNo(QStringLiteral("Ticket_Log"), -3));
    ScriptedUi::uninstall();
    QCOMPARE(ui.shown.size(), 0);
    // No error file was created, so no statement was attempted.
    QVERIFY(!QFile::exists(gErrFile));
}

// A table name carrying SQL text makes DelByRNo return false and leaves the row in place. The user
// sees one message, and the error log names DelByRNo.
void TstSerials::delByRNoRefusesOddTableName()
{
    DbFixture fx(test::testDatabases().first());
    QVERIFY2(fx.ok(), qPrintable(fx.error()));
    ScriptedUi ui;
    ui.install();
    QVERIFY_SQL(gCn->Execute(QStringLiteral("INSERT INTO Ticket_Log (RecvNo) VALUES ('R1')")));
    QVERIFY(!DelByRNo(QStringLiteral("Ticket_Log WHERE 1=1 OR RNo"), 1));
    ScriptedUi::uninstall();
    QCOMPARE(test::sqlValue(QStringLiteral("SELECT COUNT(*) FROM Ticket_Log")).toInt(), 1);
    QCOMPARE(ui.shown.size(), 1);
    QVERIFY(fx.errLog().contains(QStringLiteral("處理程序: (DelByRNo)")));
}

RAVELO_TEST(TstSerials)
#include "tst_serials.moc"
