// ravelo-admin roles on a real PostgreSQL server. Each clerk login connects
// by itself, as any other tool would, and runs the program's own writers and
// statements: what its group's flags allow goes through, the rest is refused
// by the server. The service's login serves a real ravelo-posd. The roles
// are the server's, so every test drops the ones it made once its database
// is gone.
#include "app/ScriptedUi.h"
#include "app/globals.h"
#include "db/Connection.h"
#include "db/Recordset.h"
#include "db/basADODB.h"
#include "db/literals.h"
#include "tests/common/TestDb.h"
#include "tests/common/TestRegistry.h"
#include "tests/tickets/PosFixture.h"
#include "tests/tools/AdminFixture.h"
#include "tickets/bmDawnfield.h"
#include "tickets/voids.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

using namespace ravelo;

namespace {

// Holds a semicolon and a single quote, the characters that end a connection-string field and an
// SQL literal; passwordOnlyAsVerifier searches outputs, logs and the stored verifier for this
// exact text.
const QString kPassword = QStringLiteral("Clerk-Pw.7;'x");

// The test server's superuser string, with the database of a fixture.
QString asLogin(const QString &cnStr, const QString &login)
{
    // Replaces the User ID field's value up to the next semicolon and keeps every other field, the
    // password included; e.g. "User ID=admin;" becomes "User ID=ravelo_usr_U1;". A string without
    // a User ID field comes back unchanged.
    QString s = cnStr;
    s.replace(QRegularExpression(QStringLiteral("User ID=[^;]*")), QStringLiteral("User ID=") + login);
    return s;
}

ConnectionPtr openAs(const QString &cnStr, const QString &login)
{
    auto cn = std::make_shared<Connection>();
    cn->ConnectionTimeout = 9;
    // Open reports failure as RvError; canOpenAs turns that into false and runAsClerk into the
    // outcome's failure text.
    cn->Open(asLogin(cnStr, login));
    return cn;
}

bool canOpenAs(const QString &cnStr, const QString &login)
{
    try {
        // The connection opened here is released as soon as the call returns; only a successful
        // open or an RvError from it decides the answer.
        openAs(cnStr, login);
        return true;
    } catch (const RvError &) {
        return false;
    }
}

// Every role the tests make; called only once no test database holds grants.
void dropTestRoles()
{
    Connection super;
    super.Open(qEnvironmentVariable("RAVELO_TEST_PG"));
    super.Execute(QStringLiteral(
        "DO $$ DECLARE r name; BEGIN FOR r IN SELECT rolname FROM pg_roles WHERE starts_with(rolname, 'ravelo_grp_') "
        "OR starts_with(rolname, 'ravelo_usr_') OR starts_with(rolname, 'ravelo_t_') OR rolname = 'ravelo_posd' "
        "LOOP EXECUTE format('DROP ROLE %I', r); END LOOP; END $$"));
}

// Guard whose destructor drops the roles; it catches RvError and only warns, since an exception
// leaving a destructor would end the program.
struct RolesDropped
{
    ~RolesDropped()
    {
        try {
            dropTestRoles();
        } catch (const RvError &e) {
            qWarning("cannot drop the test roles: %s", qPrintable(test::describe(e)));
        }
    }
};

// A test's database; the roles made on it go once it is dropped.
struct RolesDb
{
    explicit RolesDb(const test::TestDb &db) : fx(db) {}
    // Declared before fx, so it is destroyed after it: the fixture's database is gone first and
    // holds no grants when the roles are dropped.
    RolesDropped dropped;
    test::DbFixture fx;
};

int intValue(const QString &sql)
{
    // Reads a single-value query through the test helper as an int; each done query returns one
    // count.
    return test::sqlValue(sql).toInt();
}

QStringList roleNames()
{
    QStringList names;
    // Runs on gCn, the fixture's connection. The ravelo_t_ prefix is left out, so the plain login
    // that refusals makes does not appear, and ORDER BY keeps the list comparable with a fixed
    // QStringList.
    const RecordsetPtr rs = gCn->OpenRecordset(QStringLiteral(
        "SELECT rolname FROM pg_roles WHERE starts_with(rolname, 'ravelo_grp_') OR starts_with(rolname, 'ravelo_usr_') "
        "OR rolname = 'ravelo_posd' ORDER BY rolname"));
    for (; !rs->EOF_(); rs->MoveNext())
        names << rs->Text(0);
    return names;
}

// flags: R, A, D, U, Q, P; "-" for no right row at all.
void setRight(const QString &group, const QStringList &flags)
{
    // Deleting first makes each call replace the group's row, and "-" then leaves none. The flags
    // fill RFlag to PFlag in order, so exactly six are needed: {"Y","Y","N","N","Y","Y"} gives
    // VALUES ('G', 'RAVELO', 'RAVELO', 'Y', 'Y', 'N', 'N', 'Y', 'Y'). Flags are quoted as given,
    // so "y" and "" reach the table unchanged.
    gCn->Execute(QStringLiteral("DELETE FROM KQ_Right WHERE GrpID = ") + QuotText(group));
    if (flags == QStringList{"-"})
        return;
    QStringList values{QuotText(group), QStringLiteral("'RAVELO'"), QStringLiteral("'RAVELO'")};
    for (const QString &f : flags)
        values << QuotText(f);
    gCn->Execute(QStringLiteral("INSERT INTO KQ_Right (GrpID, APID, ProgID, RFlag, AFlag, DFlag, UFlag, QFlag, PFlag) "
                                "VALUES (")
                 + values.join(QStringLiteral(", ")) + QStringLiteral(")"));
}

void addUser(const QString &user, const QString &group, const QString &freeze = QStringLiteral("NULL"))
{
    // freeze goes into the statement as it is, so it must already be an SQL literal: the text NULL
    // by default, or QuotDate output as refusals passes.
    gCn->Execute(QStringLiteral("INSERT INTO KQ_User (UserID, GrpID, FreezeDate) VALUES (") + QuotText(user)
                 + QStringLiteral(", ") + QuotText(group) + QStringLiteral(", ") + freeze + QStringLiteral(")"));
}

// A batch never issued with one voided ticket (the delete takes both), and
// an issued batch with its range and a ticket (the expiry carry-over).
void addBatches()
{
    gCn->Execute(QStringLiteral("INSERT INTO Ticket_Recv (RecvNo, TKNoB, TKNoE, TKCount, ExpiryDate) VALUES "
                                "('R261213-0001', '1320100010', '1320100010', 1, '2027/01/31'), "
                                "('R261213-0002', '1320100020', '1320100020', 1, '2027/01/31')"));
    // This log row belongs to the unissued batch, so the delete operations remove it with the
    // batch; "void" adds a second row for another ticket of the same batch.
    gCn->Execute(QStringLiteral("INSERT INTO Ticket_Log (RecvNo, OPType, TKNo) VALUES ('R261213-0001', '作廢', "
                                "'132010001001')"));
    gCn->Execute(QStringLiteral("INSERT INTO Ticket_Issue (RecvNo, IssNo, TKNoB, TKNoE, ExpiryDate) VALUES "
                                "('R261213-0002', 'S261213-0002', '1320100020', '1320100020', '2027/01/31')"));
    // The only ticket row: "update" moves its expiry, and "sell a ticket" tries to set its
    // SaleDate.
    gCn->Execute(QStringLiteral("INSERT INTO Tickets (RecvNo, IssNo, TKNo, ExpiryDate) VALUES "
                                "('R261213-0002', 'S261213-0002', '132010002001', '2027/01/31')"));
}

// One thing a clerk's program does, run on the clerk's own connection (gCn
// is that connection meanwhile, as it is in the program), and the figure
// that is 1 once it was done (empty: it leaves nothing to count).
struct Operation
{
    // Receives the clerk's connection and the scripted UI, and reports any refusal by throwing
    // RvError.
    std::function<void(const ConnectionPtr &, ScriptedUi &)> run;
    QString done;
};

// A writer that reports its failure in a box or the error log: those as the
// failure.
void require(bool ok, ScriptedUi &ui)
{
    // The message joins the last text the UI showed with the error log, so the server's
    // "permission denied" that expect looks for reaches the failure text even when a writer only
    // returned false.
    if (!ok)
        throw RvError(kErrSql, ui.lastText() + QStringLiteral("\n") + test::readErrLog());
}

const QHash<QString, Operation> &operations()
{
    // Built once on the first call; the keys are the operation names the data rows use, and expect
    // and runAsClerk look them up by value().
    static const QHash<QString, Operation> ops = {
        {QStringLiteral("read"),
         {[](const ConnectionPtr &cn, ScriptedUi &) {
              // Each statement is opened and its recordset dropped; the first one the server
              // refuses throws, and its message becomes the failure. No done query, as reading
              // leaves nothing to count.
              for (const char *sql : {"select * from Ticket_Recv", "select * from Ticket_Issue", "select * from Tickets",
                                      "select * from Ticket_Log", "Select * from KQ_User  Where UserID = 'U1'",
                                      "Select * from KQ_Right  Where GrpID = 'G' And APID = 'RAVELO' And ProgID = 'RAVELO'"})
                  cn->OpenRecordset(QString::fromUtf8(sql));
          },
          QString()}},
        {QStringLiteral("add"),
         {[](const ConnectionPtr &cn, ScriptedUi &ui) {
              TicketRecvRec rec;
              // The batch number is drawn first, outside the transaction; a false result goes
              // through require like the writer's.
              require(GetTK_IDNo(QStringLiteral("RECV"), rec.RecvNo), ui);
              rec.TKNoB = QStringLiteral("1320100030");
              rec.TKNoE = QStringLiteral("1320100030");
              rec.TKCount = QStringLiteral("1");
              rec.Remark = QStringLiteral("roles");
              // If require throws, commit is never reached; the done query must then still read 0,
              // so nothing may remain of a refused add.
              TransactionGuard tx(*cn, true);
              require(ADD_Ticket_Recv(rec, cn), ui);
              tx.commit();
          },
          QStringLiteral("select count(*) from Ticket_Recv where Remark = 'roles' and RecvNo like 'R%'")}},
        {QStringLiteral("void"),
         {[](const ConnectionPtr &cn, ScriptedUi &ui) {
              TicketLogRec rec;
              rec.RecvNo = QStringLiteral("R261213-0001");
              rec.OPType = QStringLiteral("作廢");
              // The batch writes the log row for the ticket number given to write; on failure it
              // reports under the name "void", and require throws with what that left in the UI or
              // error log.
              TicketLogBatch batch(cn, rec, kProgID, QStringLiteral("作廢"), QStringLiteral("作廢"), QString());
              if (!batch.write(QStringLiteral("132010001002"))) {
                  batch.reportFailure(QStringLiteral("void"));
                  require(false, ui);
              }
              batch.commit();
          },
          QStringLiteral("select count(*) from Ticket_Log where TKNo = '132010001002'")}},
        {QStringLiteral("update"),
         {[](const ConnectionPtr &cn, ScriptedUi &ui) {
              // Reads the batch's RNo on the clerk's own connection first, so a login that may not
              // select fails on this query rather than at the update.
              const RecordsetPtr rs = cn->OpenRecordset(QStringLiteral("select RNo from Ticket_Recv where RecvNo = 'R261213-0002'"));
              TicketRecvRec rec;
              rec.RNo = rs->Text(0);
              rec.RecvNo = QStringLiteral("R261213-0002");
              rec.TKNoB = QStringLiteral("1320100020");
              rec.TKNoE = QStringLiteral("1320100020");
              rec.TKCount = QStringLiteral("1");
              rec.ExpiryDate = QStringLiteral("2027/06/30");
              TransactionGuard tx(*cn, true);
              require(UPD_Ticket_Recv(rec, cn), ui);
              // The new expiry is carried to the issue and ticket rows that still hold the old
              // date, in the same transaction as the batch update. The done query counts 1 only
              // when both tables show the new date: the ticket row counts only if some
              // Ticket_Issue row has it too.
              for (const char *table : {"Ticket_Issue", "Tickets"})
                  cn->Execute(QStringLiteral("update %1 set ExpiryDate = '2027/06/30' where RecvNo = 'R261213-0002'   "
                                             "and ExpiryDate = '2027/01/31'")
                                  .arg(QLatin1String(table)));
              tx.commit();
          },
          QStringLiteral("select count(*) from Tickets where ExpiryDate = '2027/06/30' and exists (select * from "
                         "Ticket_Issue where ExpiryDate = '2027/06/30')")}},
        {QStringLiteral("delete"),
         {[](const ConnectionPtr &cn, ScriptedUi &) {
              TransactionGuard tx(*cn, true);
              // The batch goes only while no Ticket_Issue row names it, and its log rows go after
              // it in the same transaction. The done query yields one row from the one-row
              // subquery when the batch is gone, so it counts 1, and 0 while the batch is still
              // there.
              cn->Execute(QStringLiteral("DELETE FROM Ticket_Recv WHERE RecvNo = 'R261213-0001'   and not exists ( "
                                         "select * from Ticket_Issue where recvno = 'R261213-0001' )"));
              cn->Execute(QStringLiteral("Delete from ticket_log  where recvno =  'R261213-0001'"));
              tx.commit();
          },
          QStringLiteral("select count(*) from (select 1) x where not exists (select * from Ticket_Recv where RecvNo = "
                         "'R261213-0001')")}},
        // The statement alone, as any other tool sends it.
        {QStringLiteral("delete, the batch alone"),
         {[](const ConnectionPtr &cn, ScriptedUi &) {
              // A single statement with no transaction and no log cleanup, the way an outside tool
              // sends it; its done query is the same as delete's.
              cn->Execute(QStringLiteral("DELETE FROM Ticket_Recv WHERE RecvNo = 'R261213-0001'"));
          },
          QStringLiteral("select count(*) from (select 1) x where not exists (select * from Ticket_Recv where RecvNo = "
                         "'R261213-0001')")}},
        // The till's columns of a ticket: the service's, never a clerk's.
        {QStringLiteral("sell a ticket"),
         {[](const ConnectionPtr &cn, ScriptedUi &) {
              // The fixture's only ticket has no SaleDate, so the done count stays 0 unless this
              // update succeeds.
              cn->Execute(QStringLiteral("update Tickets set SaleDate = '2026/12/13' where TKNo = '132010002001'"));
          },
          QStringLiteral("select count(*) from Tickets where SaleDate is not null")}},
        {QStringLiteral("register a till"),
         {[](const ConnectionPtr &cn, ScriptedUi &) {
              // POS_Till is empty in this fixture, so any row means the insert went through.
              cn->Execute(QStringLiteral("INSERT INTO POS_Till (StoreID, POSID, TokenHash) VALUES ('DF1', 'P99', 'x')"));
          },
          QStringLiteral("select count(*) from POS_Till")}},
    };
    return ops;
}

} // namespace

class TstAdminRoles : public QObject
{
    Q_OBJECT

private:
    // Made in initTestCase and freed in cleanupTestCase; it supplies the scripted UI that the
    // clerk's writers report to and the bin directory the service binary is copied into.
    std::unique_ptr<test::InstallTree> m_tree;

    // Adds the column "db" (call it first) and gives the rows' databases:
    // the server only, as SQLite has no logins. Under CI a missing server is
    // a failure (addDbColumn); elsewhere the SQLite row skips.
    static QList<test::TestDb> servers()
    {
        test::addDbColumn();
        QList<test::TestDb> list;
        for (const auto &db : test::testDatabases())
            if (db.name == QLatin1String("postgresql"))
                list << db;
        // E.g. rows sqlite and postgresql give only postgresql; sqlite alone gives that one row,
        // and each test skips it.
        return list.isEmpty() ? test::testDatabases().mid(0, 1) : list;
    }

    static test::AdminResult roles(const QString &cnStr, const QStringList &args, const QStringList &stdinLines = {})
    {
        // The action and its options come first and the connection last; stdinLines is what the
        // command reads from standard input, the password for login.
        return test::runAdminLine(QStringList{"roles"} + args + QStringList{"--connection", cnStr}, stdinLines);
    }

    struct Outcome
    {
        bool done = false;
        QString failure;
    };

    // Runs op as the login of user U1 of group G, connected by itself.
    Outcome runAsClerk(const QString &cnStr, const QString &op)
    {
        // Clearing the UI first makes lastText, read by require, belong to this operation alone.
        // The guard puts the admin connection back into both globals whether the operation returns
        // or throws, so later statements on gCn run as the fixture's login again.
        m_tree->ui.clear();
        Outcome o;
        const ConnectionPtr admin = gCn;
        auto back = qScopeGuard([admin] { gCn = gTKCn = admin; });
        try {
            const ConnectionPtr cn = openAs(cnStr, QStringLiteral("ravelo_usr_U1"));
            // Both globals point at the clerk's connection, as in the program, so anything in the
            // operation that uses them rather than cn also goes through the clerk's login.
            gCn = gTKCn = cn;
            operations().value(op).run(cn, m_tree->ui);
            o.done = true;
        } catch (const RvError &e) {
            // Only RvError counts as a refusal; any other exception escapes to the test framework.
            o.failure = test::describe(e);
        }
        return o;
    }

    // The outcome as granted says, the rows with it, and a refusal the
    // server's own.
    void expect(const QString &cnStr, const QString &op, bool granted)
    {
        const Outcome o = runAsClerk(cnStr, op);
        // On a mismatch the message names the operation and either "done" or the failure text.
        QVERIFY2(o.done == granted, qPrintable(op + (o.done ? QStringLiteral(": done") : QStringLiteral(": ") + o.failure)));
        if (!granted)
            QVERIFY2(o.failure.contains(QStringLiteral("permission denied")), qPrintable(o.failure));
        const QString doneSql = operations().value(op).done;
        // A refused operation must also have left no trace: a refused update, for instance, must
        // leave the ticket on its old expiry, giving 0.
        if (!doneSql.isEmpty())
            QCOMPARE(intValue(doneSql), granted ? 1 : 0);
    }

    // The database of one test: user U1 in group G with flags, batches, and
    // the roles applied with U1's login made.
    static void prepare(const test::DbFixture &fx, const QStringList &flags)
    {
        // Each check in this static helper returns from it only; the callers test
        // QTest::currentTestFailed before going on.
        QVERIFY_SQL(addUser(QStringLiteral("U1"), QStringLiteral("G")));
        QVERIFY_SQL(setRight(QStringLiteral("G"), flags));
        QVERIFY_SQL(addBatches());
        // The password goes in on standard input, never on the command line.
        const test::AdminResult r = roles(fx.cnStr(), {"login", "--user", "U1"}, {kPassword});
        QVERIFY2(r.code == 0, qPrintable(r.err + r.out));
    }

private slots:
    void initTestCase()
    {
        m_tree = std::make_unique<test::InstallTree>();
        QVERIFY(m_tree->ok());
        // Roles left on the server by an earlier run would upset roleNames and the membership
        // checks, so they go before any test; without a server there is nothing to drop.
        if (!qEnvironmentVariableIsEmpty("RAVELO_TEST_PG"))
            QVERIFY_SQL(dropTestRoles());
    }
    void init()
    {
        // Runs before each test function: admin settings a previous test left are cleared and the
        // UI's recorded texts emptied.
        test::clearAdminSettings();
        m_tree->ui.clear();
    }
    void cleanupTestCase() { m_tree.reset(); }

    void grantsFollowTheFlags_data()
    {
        const QList<test::TestDb> dbs = servers();
        QTest::addColumn<QStringList>("flags"); // R, A, D, U, Q, P
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("granted");
        // Flags in the order R, A, D, U, Q, P: clerk sets D and U to N and the rest to Y; every
        // sets all six to Y.
        const QStringList clerk{"Y", "Y", "N", "N", "Y", "Y"};
        const QStringList every{"Y", "Y", "Y", "Y", "Y", "Y"};
        for (const auto &db : dbs) {
            // Names each row "<database>: <name>", streams the database as its first column and
            // returns the row so the flags, operation and expected outcome can follow. The rows
            // below expect a lowercase "y" to count as no, and all-empty flags to allow read but
            // not add.
            auto row = [&db](const QString &name) { return &(QTest::newRow(qPrintable(db.name + ": " + name)) << db); };
            // A clerk's group: add, no update, no delete.
            *row("clerk: read") << clerk << "read" << true;
            *row("clerk: add") << clerk << "add" << true;
            *row("clerk: void") << clerk << "void" << true;
            *row("clerk: update") << clerk << "update" << false;
            *row("clerk: delete") << clerk << "delete" << false;
            *row("clerk: delete, the batch alone") << clerk << "delete, the batch alone" << false;
            *row("clerk: sell a ticket") << clerk << "sell a ticket" << false;
            *row("clerk: register a till") << clerk << "register a till" << false;
            *row("every right: update") << every << "update" << true;
            *row("every right: delete") << every << "delete" << true;
            *row("every right: delete, the batch alone") << every << "delete, the batch alone" << true;
            *row("every right: sell a ticket") << every << "sell a ticket" << false;
            *row("every right: register a till") << every << "register a till" << false;
            // As the start-up reads the flags.
            *row("add in lower case") << QStringList{"Y", "y", "Y", "Y", "Y", "Y"} << "add" << false;
            *row("run right empty: read") << QStringList{"", "", "", "", "", ""} << "read" << true;
            *row("run right empty: add") << QStringList{"", "", "", "", "", ""} << "add" << false;
        }
    }

    void grantsFollowTheFlags()
    {
        QFETCH(test::TestDb, db);
        QFETCH(QStringList, flags);
        QFETCH(QString, operation);
        QFETCH(bool, granted);
        // SQLite has no logins, so its row, present only when no server is named, skips.
        if (db.name != QLatin1String("postgresql"))
            QSKIP("RAVELO_TEST_PG names no PostgreSQL server");
        // One fresh database per data row, so each operation starts from the same batches and the
        // same roles.
        RolesDb rdb(db);
        test::DbFixture &fx = rdb.fx;
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        prepare(fx, flags);
        // prepare's failures return from prepare only; this stops the row before an operation runs
        // on a half-made setup.
        if (QTest::currentTestFailed())
            return;
        expect(fx.cnStr(), operation, granted);
    }

    // A flag changed in KQ_Right and the command run again: the grants follow,
    // taken back as well as given.
    void rerunFollowsChangedFlags_data()
    {
        const QList<test::TestDb> dbs = servers();
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("grantedAfter");
        for (const auto &db : dbs) {
            auto row = [&db](const QString &name) { return &(QTest::newRow(qPrintable(db.name + ": " + name)) << db); };
            *row("delete given") << QStringList{"Y", "Y", "N", "N", "Y", "Y"} << QStringList{"Y", "Y", "Y", "N", "Y", "Y"}
                                 << "delete" << true;
            *row("add taken back") << QStringList{"Y", "Y", "N", "N", "Y", "Y"} << QStringList{"Y", "N", "N", "N", "Y", "Y"}
                                   << "add" << false;
            *row("update taken back") << QStringList{"Y", "Y", "N", "Y", "Y", "Y"}
                                      << QStringList{"Y", "Y", "N", "N", "Y", "Y"} << "update" << false;
            *row("run taken back") << QStringList{"Y", "Y", "N", "N", "Y", "Y"} << QStringList{"N", "Y", "N", "N", "Y", "Y"}
                                   << "read" << false;
            *row("right row deleted") << QStringList{"Y", "Y", "N", "N", "Y", "Y"} << QStringList{"-"} << "read" << false;
        }
    }

    void rerunFollowsChangedFlags()
    {
        QFETCH(test::TestDb, db);
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(QString, operation);
        QFETCH(bool, grantedAfter);
        if (db.name != QLatin1String("postgresql"))
            QSKIP("RAVELO_TEST_PG names no PostgreSQL server");
        RolesDb rdb(db);
        test::DbFixture &fx = rdb.fx;
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        prepare(fx, before);
        if (QTest::currentTestFailed())
            return;
        // Run twice before the change: the second run alters what is there.
        QCOMPARE(roles(fx.cnStr(), {"apply"}).code, 0);
        // E.g. "delete given" turns the third flag from N to Y, so the clerk's delete must now
        // succeed; "run taken back" sets the first to N, and even read must be refused.
        QVERIFY_SQL(setRight(QStringLiteral("G"), after));
        // The output of this second apply is kept: for a removed right row it must report the
        // group's role as left with nothing.
        const test::AdminResult r = roles(fx.cnStr(), {"apply"});
        QVERIFY2(r.code == 0, qPrintable(r.err + r.out));
        expect(fx.cnStr(), operation, grantedAfter);
        // A group without a right row keeps its role, with nothing.
        if (after == QStringList{"-"})
            QVERIFY2(r.out.contains(QStringLiteral("Group G: role ravelo_grp_G: nothing")), qPrintable(r.out));
    }

    // A login follows its user at every run: frozen or removed, it cannot
    // log in; moved to another group, it is in that group's role only.
    void loginsFollowTheirUsers_data()
    {
        const QList<test::TestDb> dbs = servers();
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("canLogin");
        QTest::addColumn<QString>("groupRole");
        for (const auto &db : dbs) {
            auto row = [&db](const QString &name) { return &(QTest::newRow(qPrintable(db.name + ": " + name)) << db); };
            *row("unchanged") << "none" << true << "ravelo_grp_G";
            *row("frozen") << "freeze" << false << "";
            *row("removed") << "remove" << false << "";
            *row("moved to another group") << "move" << true << "ravelo_grp_H";
            *row("moved to a group without a right row") << "move-nowhere" << true << "";
        }
    }

    void loginsFollowTheirUsers()
    {
        QFETCH(test::TestDb, db);
        QFETCH(QString, change);
        QFETCH(bool, canLogin);
        QFETCH(QString, groupRole);
        if (db.name != QLatin1String("postgresql"))
            QSKIP("RAVELO_TEST_PG names no PostgreSQL server");
        RolesDb rdb(db);
        test::DbFixture &fx = rdb.fx;
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        prepare(fx, {"Y", "Y", "Y", "Y", "Y", "Y"});
        if (QTest::currentTestFailed())
            return;
        // Group H has only the first, fifth and sixth flags Y and is the target of "move"; NOWHERE
        // gets no row, so a user moved there ends in no group role.
        QVERIFY_SQL(setRight(QStringLiteral("H"), {"Y", "N", "N", "N", "Y", "Y"}));
        // The login works before the change, so a false afterwards comes from the apply below.
        QVERIFY(canOpenAs(fx.cnStr(), QStringLiteral("ravelo_usr_U1")));
        if (change == QLatin1String("freeze"))
            QVERIFY_SQL(gCn->Execute(QStringLiteral("UPDATE KQ_User SET FreezeDate = '2026/12/01' WHERE UserID = 'U1'")));
        else if (change == QLatin1String("remove"))
            QVERIFY_SQL(gCn->Execute(QStringLiteral("DELETE FROM KQ_User WHERE UserID = 'U1'")));
        else if (change == QLatin1String("move"))
            QVERIFY_SQL(gCn->Execute(QStringLiteral("UPDATE KQ_User SET GrpID = 'H' WHERE UserID = 'U1'")));
        else if (change == QLatin1String("move-nowhere"))
            QVERIFY_SQL(gCn->Execute(QStringLiteral("UPDATE KQ_User SET GrpID = 'NOWHERE' WHERE UserID = 'U1'")));
        const test::AdminResult r = roles(fx.cnStr(), {"apply"});
        QVERIFY2(r.code == 0, qPrintable(r.err + r.out));
        QCOMPARE(canOpenAs(fx.cnStr(), QStringLiteral("ravelo_usr_U1")), canLogin);
        // Lists each role U1's login is a member of, joined by commas. With no membership the
        // aggregate is NULL, which must read as the empty string those rows expect: "moved to
        // another group" expects ravelo_grp_H alone, "frozen" expects "".
        QCOMPARE(test::sqlValue(QStringLiteral("SELECT string_agg(g.rolname, ',') FROM pg_auth_members m "
                                               "JOIN pg_roles g ON g.oid = m.roleid JOIN pg_roles u ON u.oid = m.member "
                                               "WHERE u.rolname = 'ravelo_usr_U1'"))
                     .toString(),
                 groupRole);
    }

    // The clerk's password travels as its SCRAM verifier only; the verifier
    // is one the server accepts for that password, and nothing of ours
    // writes the password anywhere.
    void passwordOnlyAsVerifier_data()
    {
        for (const auto &db : servers())
            QTest::newRow(qPrintable(db.name)) << db;
    }

    void passwordOnlyAsVerifier()
    {
        QFETCH(test::TestDb, db);
        if (db.name != QLatin1String("postgresql"))
            QSKIP("RAVELO_TEST_PG names no PostgreSQL server");
        RolesDb rdb(db);
        test::DbFixture &fx = rdb.fx;
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        prepare(fx, {"Y", "Y", "N", "N", "Y", "Y"});
        if (QTest::currentTestFailed())
            return;
        // Again, for the login that exists: its password is altered.
        const test::AdminResult r = roles(fx.cnStr(), {"login", "--user", "U1"}, {kPassword});
        QCOMPARE(r.code, 0);
        QVERIFY(!r.out.contains(kPassword) && !r.err.contains(kPassword));
        for (const QString &log : {fx.activityLog(), fx.errLog()})
            QVERIFY(!log.contains(kPassword));
        // pg_authid, unlike pg_roles, shows the stored password; reading it needs the superuser
        // the fixture connects as.
        const QString verifier
            = test::sqlValue(QStringLiteral("SELECT rolpassword FROM pg_authid WHERE rolname = 'ravelo_usr_U1'")).toString();
        QVERIFY2(verifier.startsWith(QStringLiteral("SCRAM-SHA-256$4096:")), qPrintable(verifier));
        QVERIFY(!verifier.contains(kPassword));

        // The test cluster asks only ravelo_pwtest for its password
        // (tools/pgcluster.sh): the verifier, which names no role, is tried
        // there.
        QVERIFY_SQL(gCn->Execute(QStringLiteral("DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = "
                                                "'ravelo_pwtest') THEN CREATE ROLE ravelo_pwtest LOGIN; END IF; END $$")));
        // PostgreSQL stores a password that is already a SCRAM verifier as it is, without hashing
        // it again, so ravelo_pwtest now accepts exactly the passwords U1's verifier accepts.
        QVERIFY_SQL(gCn->Execute(QStringLiteral("ALTER ROLE ravelo_pwtest LOGIN PASSWORD ") + QuotText(verifier)));
        auto withPassword = [&fx](const QString &password) {
            QString s = asLogin(fx.cnStr(), QStringLiteral("ravelo_pwtest"));
            // Removes any Password field with the semicolon before it, so the only password in the
            // string is the one AddPassword adds.
            s.replace(QRegularExpression(QStringLiteral(";?Password=[^;]*")), QString());
            Connection cn;
            try {
                cn.Open(AddPassword(s, password));
                return true;
            } catch (const RvError &) {
                return false;
            }
        };
        // If a wrong password gets in, the cluster does not check passwords for this role and a
        // success below would prove nothing.
        if (withPassword(QStringLiteral("not the password")))
            QSKIP("the test cluster lets ravelo_pwtest in without its password: start it with tools/pgcluster.sh");
        QVERIFY(withPassword(kPassword));
    }

    // The service's login runs the point-of-sale operations through the
    // real ravelo-posd and nothing of the stock-in.
    void serviceLoginServesTills_data()
    {
        for (const auto &db : servers())
            QTest::newRow(qPrintable(db.name)) << db;
    }

    void serviceLoginServesTills()
    {
        QFETCH(test::TestDb, db);
        if (db.name != QLatin1String("postgresql"))
            QSKIP("RAVELO_TEST_PG names no PostgreSQL server");
        RolesDb rdb(db);
        test::DbFixture &fx = rdb.fx;
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        QVERIFY_ERRLOG(test::pos::fillFixture());
        QVERIFY_SQL(addBatches());
        test::AdminResult r = test::runAdminLine({"till", "add", "--store", "DF1", "--pos", "P01", "--days-back", "3660",
                                                  "--connection", fx.cnStr()});
        QCOMPARE(r.code, 0);
        // till add prints the token on its last line; the service calls below send it as the
        // bearer token.
        const QByteArray token = r.out.trimmed().split(QLatin1Char('\n')).last().toLatin1();
        QCOMPARE(token.size(), 64);
        // Makes the service login ravelo_posd, which posd connects as below.
        r = roles(fx.cnStr(), {"login", "--service"}, {kPassword});
        QVERIFY2(r.code == 0, qPrintable(r.err + r.out));

        const QString exe = m_tree->bin() + QStringLiteral("/ravelo-posd");
        // QFile::copy does not overwrite, so a binary left by an earlier test is removed first;
        // the copy then gets the owner's execute bit.
        QFile::remove(exe);
        QVERIFY(QFile::copy(QStringLiteral(RAVELO_BINARY_DIR "/tools/posd/ravelo-posd"), exe));
        QVERIFY(QFile::setPermissions(exe, QFile::permissions(exe) | QFileDevice::ExeOwner));
        QProcess posd;
        // Runs on every exit from the test, failed checks included: posd gets a terminate and 30 s
        // to end before it is killed.
        auto stop = qScopeGuard([&posd] {
            posd.terminate();
            if (!posd.waitForFinished(30000)) {
                posd.kill();
                posd.waitForFinished();
            }
        });
        posd.start(exe, {"--connection", asLogin(fx.cnStr(), QStringLiteral("ravelo_posd")), "--port", "0"});
        QVERIFY(posd.waitForStarted(30000));
        const QRegularExpression serves(QStringLiteral("serves http://[^:]+:(\\d+) "));
        QString said;
        // Stderr is collected across polls, since the line may arrive in pieces; the wait also
        // ends if posd exits, and the port check then fails showing all it wrote.
        auto startedOrEnded = [&] {
            said += QString::fromUtf8(posd.readAllStandardError());
            return serves.match(said).hasMatch() || posd.state() == QProcess::NotRunning;
        };
        QTRY_VERIFY_WITH_TIMEOUT(startedOrEnded(), 60000);
        // With no match the capture is empty and reads as 0, which the next check refuses.
        const int port = serves.match(said).captured(1).toInt();
        QVERIFY2(port > 0, qPrintable(said));

        QNetworkAccessManager net;
        // Posts a compact JSON body to /v1/<op> with the till's token and an idempotency key,
        // waits up to 60 s and returns the HTTP status with the reply parsed as a JSON object,
        // empty if the body is not one. Each call below uses its own key.
        auto call = [&](const QString &op, const QJsonObject &body, const QByteArray &key) {
            QNetworkRequest req(QUrl(QStringLiteral("http://127.0.0.1:%1/v1/%2").arg(port).arg(op)));
            req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
            req.setRawHeader("Authorization", "Bearer " + token);
            req.setRawHeader("Idempotency-Key", key);
            QNetworkReply *reply = net.post(req, QJsonDocument(body).toJson(QJsonDocument::Compact));
            QSignalSpy finished(reply, &QNetworkReply::finished);
            finished.wait(60000);
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const QByteArray answer = reply->readAll();
            reply->deleteLater();
            return qMakePair(status, QJsonDocument::fromJson(answer).object());
        };
        auto a = call("recover", {{"ticket", "132010000300"}, {"order", "ORD4"}, {"opdate", "2024/05/01"}}, "k1");
        QCOMPARE(a.first, 200);
        QCOMPARE(a.second.value("ReturnCode").toString(), QStringLiteral("0000"));
        // The ticket's UseDate must now be set, written through the service's login.
        QCOMPARE(intValue("select count(*) from Tickets where TKNo = '132010000300' and UseDate is not null"), 1);
        // Through the staff card, a log row and its record number.
        a = call("recover-force", {{"ticket", "122010000200"}, {"order", "ORD5"}, {"card", "=A123"}, {"opdate", "2024/05/01"}},
                 "k2");
        QCOMPARE(a.first, 200);
        QCOMPARE(a.second.value("Forced"), QJsonValue(true));
        // Renames the order on the log row the forced call wrote, ORD5 to NEW5.
        a = call("update-tklog", {{"new", "NEW5"}, {"old", "ORD5"}, {"opdate", "2024/05/01"}}, "k3");
        QCOMPARE(a.first, 200);
        QCOMPARE(intValue("select count(*) from Ticket_Log where CheckNo = 'NEW5'"), 1);
        // One POS_Request row per call: three calls, three rows.
        QCOMPARE(intValue("select count(*) from POS_Request"), 3);

        // What is no till's business.
        const ConnectionPtr service = openAs(fx.cnStr(), QStringLiteral("ravelo_posd"));
        for (const char *sql : {"DELETE FROM Ticket_Recv", "UPDATE Ticket_Recv SET Remark = 'x'",
                                "UPDATE KQ_User SET GrpID = 'admin'", "INSERT INTO POS_Till (StoreID, POSID, TokenHash) "
                                                                      "VALUES ('DF1', 'P99', 'x')"}) {
            bool refused = false;
            try {
                service->Execute(QString::fromUtf8(sql));
            } catch (const RvError &e) {
                refused = e.description().contains(QStringLiteral("permission denied"));
            }
            QVERIFY2(refused, sql);
        }
    }

    // Group ids that cannot name a role are left out and said; the others
    // are done.
    void idsThatCannotNameARole_data()
    {
        for (const auto &db : servers())
            QTest::newRow(qPrintable(db.name)) << db;
    }

    void idsThatCannotNameARole()
    {
        QFETCH(test::TestDb, db);
        if (db.name != QLatin1String("postgresql"))
            QSKIP("RAVELO_TEST_PG names no PostgreSQL server");
        RolesDb rdb(db);
        test::DbFixture &fx = rdb.fx;
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        // One id that can name a role and three that cannot: CJK letters, a blank, and a quote
        // with a semicolon; each still gets a full right row.
        for (const QString &group : {"CLERK", "店長", "A B", "\";DROP ROLE postgres"})
            QVERIFY_SQL(setRight(group, {"Y", "Y", "Y", "Y", "Y", "Y"}));
        const test::AdminResult r = roles(fx.cnStr(), {"apply"});
        // Exit code 1: the usable group is done, and the skipped ids are reported on stderr, each
        // in double quotes.
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("\"店長\"")) && r.err.contains(QStringLiteral("\"A B\""))
                     && r.err.contains(QStringLiteral("DROP ROLE postgres")),
                 qPrintable(r.err));
        // Only CLERK became a group role; apply also makes the service login ravelo_posd.
        QCOMPARE(roleNames(), (QStringList{"ravelo_grp_CLERK", "ravelo_posd"}));
        // The postgres role still exists after the run.
        QCOMPARE(intValue("select count(*) from pg_roles where rolname = 'postgres'"), 1);
    }

    void refusals_data()
    {
        // Every database has rows here: on SQLite both actions must refuse with exit code 1. Exit
        // code 2 marks bad arguments, 1 a refusal found in the data or on the server.
        test::addDbColumn();
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("stdinLines");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("says");
        for (const auto &db : test::testDatabases()) {
            auto row = [&db](const QString &name) { return &(QTest::newRow(qPrintable(db.name + ": " + name)) << db); };
            if (db.name != QLatin1String("postgresql")) {
                *row("apply") << QStringList{"apply"} << QStringList{} << 1 << "need a PostgreSQL server";
                *row("login") << QStringList{"login", "--user", "U1"} << QStringList{kPassword} << 1
                              << "need a PostgreSQL server";
                continue;
            }
            *row("unknown action") << QStringList{"drop"} << QStringList{} << 2 << "the action is apply or login";
            *row("login of nobody") << QStringList{"login"} << QStringList{kPassword} << 2 << "give --user or --service";
            *row("login of a user and the service") << QStringList{"login", "--user", "U1", "--service"}
                                                    << QStringList{kPassword} << 2 << "give --user or --service";
            *row("apply for a user") << QStringList{"apply", "--user", "U1"} << QStringList{} << 2 << "go with login";
            *row("user id with a quote") << QStringList{"login", "--user", "U1\"; DROP ROLE postgres; --"}
                                         << QStringList{kPassword} << 2 << "cannot name a login";
            *row("user id with a blank") << QStringList{"login", "--user", "U 1"} << QStringList{kPassword} << 2
                                         << "cannot name a login";
            *row("no password") << QStringList{"login", "--user", "U1"} << QStringList{} << 2 << "the password is empty";
            *row("unknown user") << QStringList{"login", "--user", "U9"} << QStringList{kPassword} << 1 << "no user U9";
            *row("frozen user") << QStringList{"login", "--user", "F1"} << QStringList{kPassword} << 1 << "is frozen";
            *row("group without the run right") << QStringList{"login", "--user", "N1"} << QStringList{kPassword} << 1
                                                << "may not run RAVELO";
            *row("a login that may not create roles")
                << QStringList{"apply", "--as", "ravelo_t_plain"} << QStringList{} << 1 << "may not create roles";
        }
    }

    void refusals()
    {
        QFETCH(test::TestDb, db);
        QFETCH(QStringList, args);
        QFETCH(QStringList, stdinLines);
        QFETCH(int, code);
        QFETCH(QString, says);
        RolesDb rdb(db);
        test::DbFixture &fx = rdb.fx;
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        // U1 can log in; F1 is frozen; N1's group NORUN has its first flag N, which the row
        // expects to be reported as "may not run RAVELO".
        QVERIFY_SQL(addUser(QStringLiteral("U1"), QStringLiteral("G")));
        QVERIFY_SQL(addUser(QStringLiteral("F1"), QStringLiteral("G"), QuotDate(QStringLiteral("2026/12/01"))));
        QVERIFY_SQL(addUser(QStringLiteral("N1"), QStringLiteral("NORUN")));
        QVERIFY_SQL(setRight(QStringLiteral("G"), {"Y", "Y", "Y", "Y", "Y", "Y"}));
        QVERIFY_SQL(setRight(QStringLiteral("NORUN"), {"N", "Y", "Y", "Y", "Y", "Y"}));
        QString cnStr = fx.cnStr();
        // For an "--as" row a plain login role without CREATEROLE is made, the connection switched
        // to it and the pair dropped from the arguments: {"apply","--as","ravelo_t_plain"} runs as
        // {"apply"}.
        if (args.size() == 3 && args.at(1) == QLatin1String("--as")) {
            QVERIFY_SQL(gCn->Execute(QStringLiteral("CREATE ROLE ravelo_t_plain LOGIN")));
            cnStr = asLogin(cnStr, args.at(2));
            args = args.mid(0, 1);
        }
        const test::AdminResult r = roles(cnStr, args, stdinLines);
        QCOMPARE(r.code, code);
        QVERIFY2(r.err.contains(says), qPrintable(r.err));
        // The refusal must be a single line of stderr: exactly one newline.
        QCOMPARE(r.err.count(QLatin1Char('\n')), 1);
        // On PostgreSQL a refused run must leave no role of the kinds roleNames lists;
        // ravelo_t_plain is outside its patterns.
        if (fx.isPostgres())
            QCOMPARE(roleNames(), QStringList{});
    }
};

RAVELO_TEST(TstAdminRoles)
#include "tst_admin_roles.moc"
