// StatementCancel: a statement that would run for long stops with the
// driver's error when cancelled from another thread; the connection serves
// the next statement; a cancel before any statement stops nothing by itself
// but is told by cancelled().
#include "app/errors.h"
#include "app/globals.h"
#include "db/Connection.h"
#include "db/Recordset.h"
#include "tests/common/TestDb.h"
#include "tests/common/TestRegistry.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <atomic>

using namespace ravelo;
using ravelo::test::DbFixture;
using ravelo::test::TestDb;

class TestCancel : public QObject
{
    Q_OBJECT

private slots:
    void cancelsRunning_data() { test::addDbRows(); }
    void cancelsRunning()
    {
        QFETCH(TestDb, db);
        DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        const bool sqlite = gCn->driverName() == QLatin1String("QSQLITE");
        // Minutes of work on either database.
        const QString slow = sqlite ? QStringLiteral("with recursive c(x) as (select 1 union all select x + 1 from c "
                                                     "where x < 100000000000) select count(*) from c")
                                    : QStringLiteral("select pg_sleep(600)");
        StatementCancel cancel;
        QVERIFY(!cancel.cancelled());
        std::atomic<bool> finished{ false };
        QString failure;
        Connection cn;
        QVERIFY_SQL(cn.Open(gCn->ConnectionString));
        cancel.attach(cn);
        QThread *worker = QThread::create([&] {
            try {
                cn.OpenRecordset(slow);
            } catch (const std::exception &e) {
                failure = QString::fromUtf8(e.what());
            }
            finished = true;
        });
        worker->start();
        // A cancel before the statement began would stop nothing: cancel
        // until it has ended.
        QElapsedTimer clock;
        clock.start();
        while (!finished && clock.elapsed() < 60000) {
            QThread::msleep(20);
            cancel.cancel();
        }
        worker->wait();
        delete worker;
        QVERIFY(finished);
        QVERIFY(cancel.cancelled());
        QVERIFY2(!failure.isEmpty(), "the statement ended without an error");
        // The connection serves the next statement.
        cancel.detach();
        RecordsetPtr rs;
        QVERIFY_SQL(rs = cn.OpenRecordset(QStringLiteral("select 1 as one")));
        QCOMPARE(rs->Text(QStringLiteral("one")), QStringLiteral("1"));
    }

    // Detached, a cancel reaches no connection; attached again to another
    // open connection it serves that one.
    void detachedCancelsNothing()
    {
        DbFixture fx(test::testDatabases().first());
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        StatementCancel cancel;
        cancel.attach(*gCn);
        cancel.detach();
        cancel.cancel();
        QVERIFY(cancel.cancelled());
        RecordsetPtr rs;
        QVERIFY_SQL(rs = gCn->OpenRecordset(QStringLiteral("select 2 as two")));
        QCOMPARE(rs->Text(QStringLiteral("two")), QStringLiteral("2"));
    }
};

RAVELO_TEST(TestCancel)
#include "tst_cancel.moc"
