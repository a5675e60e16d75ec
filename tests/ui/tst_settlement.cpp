// The settlement and audit pages of "其它作業" on the hand-made fixture
// (tests/tickets/SettlementFixture.h): chosen with the keyboard through the
// selector, the period typed, the figures in the matrix, the stores' grid
// and the chart, Enter on a cell lists its tickets, the ticket list exports
// through the report, the audit filters by kind, and Esc cancels.
#include "app/ElaPanel.h"
#include "app/globals.h"
#include "db/Connection.h"
#include "db/catalogue.h"
#include "report/export.h"
#include "report/frmPrint.h"
#include "tests/common/TestDb.h"
#include "tests/common/TestRegistry.h"
#include "tests/tickets/SettlementFixture.h"
#include "tests/ui/CatalogueFixture.h"
#include "tests/ui/ListFixture.h"
#include "tests/ui/ScreenControls.h"
#include "ui/grid/FlexGrid.h"
#include "ui/stockin/OtherWork.h"
#include "ui/stockin/fmRavelo.h"
#include "ui/stockin/fmRavelo_settlement.h"

#include <QApplication>
#include <QBarSet>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

using namespace ravelo;
using namespace ravelo::test::controls;

namespace {

QStringList gridRows(const FlexGrid &g)
{
    QStringList rows;
    for (int r = 1; r < g.Rows(); ++r) {
        QStringList cells;
        for (int c = 0; c < g.Cols(); ++c)
            cells << g.TextMatrix(r, c);
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

struct FormatKept
{
    QString format = gCalendarFmt;
    ~FormatKept() { gCalendarFmt = format; }
};

// The screen on the page "其它作業", the fixture in its database.
struct Screen
{
    explicit Screen(const test::TestDb &db) : fx(db)
    {
        if (!fx.ok() || !test::addSettlementFixture())
            return;
        form = test::openScreen();
        form->setCurrentPage(kPageOther);
        selector = form->findChild<QComboBox *>(QStringLiteral("selOtherWork"));
        stack = form->findChild<QStackedWidget *>(QStringLiteral("stackOtherWork"));
        settlement = form->findChild<fmRaveloSettlement *>();
        audit = form->findChild<fmRaveloAudit *>();
        ready = selector && stack && settlement && audit;
    }
    // Alt+W into the selector, then Down as often as asked.
    bool choose(int index)
    {
        form->activateWindow();
        if (!QTest::qWaitForWindowActive(form.get()))
            return false;
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : form.get(), Qt::Key_W,
                        Qt::AltModifier);
        if (!selector->hasFocus())
            return false;
        while (selector->currentIndex() < index)
            QTest::keyClick(selector, Qt::Key_Down);
        return selector->currentIndex() == index;
    }
    // Types the text into the field as the clerk would, then Tab.
    void type(QLineEdit *field, const QString &text)
    {
        field->setFocus();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        if (text.isEmpty())
            QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Tab);
    }

    test::DbFixture fx;
    std::unique_ptr<fmRavelo> form;
    QComboBox *selector = nullptr;
    QStackedWidget *stack = nullptr;
    fmRaveloSettlement *settlement = nullptr;
    fmRaveloAudit *audit = nullptr;
    bool ready = false;
};

} // namespace

class TstSettlementPage : public QObject
{
    Q_OBJECT

private slots:
    // May, typed in the display format (or as months where it has no day):
    // the matrix, the stores' totals and the chart of their net.
    void settlement_data()
    {
        QTest::addColumn<test::TestDb>("db");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        test::addDbColumn();
        for (const test::TestDb &db : test::testDatabases()) {
            QTest::newRow(qPrintable(db.name + ":YYYY/MM/DD")) << db << "YYYY/MM/DD" << "2026/05/01" << "2026/05/31";
            QTest::newRow(qPrintable(db.name + ":YYYY/MM")) << db << "YYYY/MM" << "2026/05" << "2026/05";
        }
    }
    void settlement()
    {
        QFETCH(test::TestDb, db);
        QFETCH(QString, format);
        QFETCH(QString, from);
        QFETCH(QString, to);
        const FormatKept kept;
        gCalendarFmt = format;
        Screen s(db);
        QVERIFY(s.ready);
        QVERIFY(s.choose(1));
        QCOMPARE(s.stack->currentWidget(), s.settlement);
        // Chosen, it shows last month at once.
        const QDate month(QDate::currentDate().year(), QDate::currentDate().month(), 1);
        QCOMPARE(s.settlement->figures().query.from, month.addMonths(-1));
        QCOMPARE(s.settlement->figures().query.to, month.addDays(-1));

        s.type(s.settlement->period.textFrom, from);
        s.type(s.settlement->period.textTo, to);
        // A mnemonic clicks its button a moment later.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::AltModifier);
        QTRY_COMPARE(s.settlement->figures().query.from, QDate(2026, 5, 1));
        QCOMPARE(s.settlement->figures().query.to, QDate(2026, 5, 31));
        QCOMPARE(gridRows(*s.settlement->fgMatrix),
                 (QStringList{ "DF1 晨嶺一店|3 / 700|3 / 1100|3 / 1100|9 / 2900",
                               "DF2 晨嶺二店|2 / 1000|10 / 1400||12 / 2400",
                               "HL 和嶺||||",
                               "合計|5 / 1700|13 / 2500|3 / 1100|21 / 5300" }));
        QCOMPARE(gridRows(*s.settlement->fgStores),
                 (QStringList{ "DF1 晨嶺一店|-1200|1000|2200|0|500", "DF2 晨嶺二店|100|1100|1000|500|0",
                               "HL 和嶺|1100|1100|0|0|0" }));
        QCOMPARE(s.settlement->netSet->count(), 3);
        QCOMPARE(s.settlement->netSet->at(0), -1200.0);
        QCOMPARE(s.settlement->netSet->at(2), 1100.0);
        for (const QString &unit : { QStringLiteral("(張/元)"), QStringLiteral("(元)") })
            QVERIFY(s.settlement->fgMatrix->TextMatrix(0, 0).contains(unit)
                    || s.settlement->fgStores->TextMatrix(0, 1).contains(unit));
        QCOMPARE(s.settlement->fgMatrix->TextMatrix(0, 1), QStringLiteral("DF1"));
    }

    // Enter on a cell lists its tickets; the total column every redeemer's.
    void drillDown_data() { test::addDbRows(); }
    void drillDown()
    {
        QFETCH(test::TestDb, db);
        Screen s(db);
        QVERIFY(s.ready);
        QVERIFY(s.choose(1));
        s.type(s.settlement->period.textFrom, QStringLiteral("2026/05/01"));
        s.type(s.settlement->period.textTo, QStringLiteral("2026/05/31"));
        QVERIFY(s.settlement->Refresh());
        FlexGrid *m = s.settlement->fgMatrix;
        m->setFocus();
        m->setRow(2); // DF2
        m->setCol(1); // redeemed at DF1
        QTest::keyClick(m, Qt::Key_Return);
        QStringList numbers;
        for (int r = 1; r < s.settlement->fgSTickets->Rows(); ++r)
            numbers << s.settlement->fgSTickets->TextMatrix(r, 0) + QLatin1Char(' ')
                           + s.settlement->fgSTickets->TextMatrix(r, 7);
        QCOMPARE(numbers, (QStringList{ "222610000300 銷售", "222610000600 強制回收" }));
        // DF1's tickets at every store: the gift listed too, as a gift.
        m->setRow(1);
        m->setCol(m->Cols() - 1);
        QTest::keyClick(m, Qt::Key_Return);
        QCOMPARE(s.settlement->fgSTickets->Rows() - 1, 10);
        QCOMPARE(s.settlement->fgSTickets->TextMatrix(6, 0) + s.settlement->fgSTickets->TextMatrix(6, 7), QStringLiteral("122610000400贈送"));
    }

    // The ticket list goes through the report: its CSV export holds the rows.
    void printTickets()
    {
        const test::TestDb db = test::testDatabases().first();
        test::CatalogueFixture cat;
        QVERIFY(cat.ok());
        Screen s(db);
        QVERIFY(s.ready);
        QVERIFY(s.choose(1));
        s.type(s.settlement->period.textFrom, QStringLiteral("2026/05/01"));
        s.type(s.settlement->period.textTo, QStringLiteral("2026/05/31"));
        QVERIFY(s.settlement->Refresh());
        QVERIFY(s.settlement->ShowTickets(1, 3)); // DF1 → HL: the book
        QTemporaryDir dir;
        const QString csv = dir.filePath(QStringLiteral("tickets.csv"));
        bool saved = false;
        frmPrint::setTestHook([&](frmPrint &p) {
            saved = SaveDocTo(*p.fgList, csv);
            QTest::mouseClick(p.cmdExit, Qt::LeftButton);
        });
        QTest::mouseClick(s.settlement->cmdSTKPrint, Qt::LeftButton);
        frmPrint::setTestHook(nullptr);
        QVERIFY(saved);
        QFile f(csv);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        QVERIFY2(QString(text).remove(QChar(0xFEFF)).startsWith(QStringLiteral("跨店結算票券明細")), qPrintable(text.left(80)));
        QVERIFY(text.contains(QStringLiteral("DF1 晨嶺一店 → HL 和嶺")));
        for (const char *n : { "112610000101", "112610000102", "112610000103" })
            QVERIFY2(text.contains(QLatin1String(n)), n);
        QCOMPARE(statusPanel(*s.form)->caption(), LocalMsg(QStringLiteral("PrintOK")));
    }

    // Every finding of the fixture, then those of one kind chosen by keys.
    void audit_data() { test::addDbRows(); }
    void audit()
    {
        QFETCH(test::TestDb, db);
        Screen s(db);
        QVERIFY(s.ready);
        QVERIFY(s.choose(2));
        QCOMPARE(s.stack->currentWidget(), s.audit);
        // Both bounds empty: every day.
        s.type(s.audit->period.textFrom, QString());
        s.type(s.audit->period.textTo, QString());
        QTest::mouseClick(s.audit->cmdACompute, Qt::LeftButton);
        AuditQuery q;
        QList<AuditFinding> expected;
        QVERIFY_SQL(expected = ReadAudit(*gCn, q));
        QCOMPARE(s.audit->findings().size(), expected.size());
        QCOMPARE(s.audit->fgAudit->Rows() - 1, expected.size());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_K, Qt::AltModifier);
        QVERIFY(s.audit->cboKind->hasFocus());
        QTest::keyClick(s.audit->cboKind, Qt::Key_Down); // 強制回收
        QCOMPARE(gridRows(*s.audit->fgAudit),
                 (QStringList{ "強制回收|222610000600|DF1 晨嶺一店|05|M1|F01|2026/05/20|500|1|已售出",
                               "強制回收|222610000700|DF1 晨嶺一店|05|M1|F02|2026/05/21|500|1|未售出",
                               "強制回收|222610000300|HL 和嶺|07|M1|F03|2026/05/22|500|1|已售出" }));
        QCOMPARE(statusPanel(*s.form)->caption(), QStringLiteral("異常 3 筆"));
    }

    // A query and its print: without the rights the screen hides the
    // commands, and both pages follow.
    void followsTheRights()
    {
        const test::TestDb db = test::testDatabases().first();
        Screen s(db);
        QVERIFY(s.ready);
        pushButton(*s.form, "cmdPrint")->hide();
        QVERIFY(s.choose(1));
        QVERIFY(s.settlement->cmdSPrint->isHidden());
        QVERIFY(s.settlement->cmdSTKPrint->isHidden());
        pushButton(*s.form, "cmdQuery")->hide();
        QVERIFY(!s.settlement->Refresh());
        QVERIFY(!s.settlement->cmdSCompute->isEnabled());
        QVERIFY(!s.settlement->fgMatrix->isEnabled());
        QVERIFY(!s.audit->Refresh());
        QVERIFY(!s.audit->cmdACompute->isEnabled());
        QVERIFY(s.audit->cmdAPrint->isHidden());
    }

    // A period that ends before it begins is refused at the field.
    void backwards()
    {
        const test::TestDb db = test::testDatabases().first();
        Screen s(db);
        QVERIFY(s.ready);
        QVERIFY(s.choose(1));
        const Settlement before = s.settlement->figures();
        s.type(s.settlement->period.textFrom, QStringLiteral("2026/05/31"));
        s.type(s.settlement->period.textTo, QStringLiteral("2026/05/01"));
        QVERIFY(!s.settlement->Refresh());
        QCOMPARE(statusPanel(*s.form)->caption(), QStringLiteral("迄日不可早於起日"));
        QCOMPARE(s.settlement->figures().query.from, before.query.from);
    }

    // Esc while the figures are read: the statement is stopped, the page
    // says so and keeps what it showed. On SQLite the Esc comes once the
    // worker's connection is open; on PostgreSQL while the statement waits
    // for a lock, so the server's cancel is what stops it.
    void escCancels_data() { test::addDbRows(); }
    void escCancels()
    {
        QFETCH(test::TestDb, db);
        Screen s(db);
        QVERIFY(s.ready);
        QVERIFY(s.choose(1));
        const int rows = s.settlement->fgMatrix->Rows();
        s.type(s.settlement->period.textFrom, QStringLiteral("2026/05/01"));
        s.type(s.settlement->period.textTo, QStringLiteral("2026/05/31"));

        std::unique_ptr<Connection> locker;
        QTimer poll;
        QElapsedTimer guard;
        guard.start();
        if (db.name == QLatin1String("postgresql")) {
            locker = std::make_unique<Connection>();
            QVERIFY_SQL(locker->Open(s.fx.cnStr()));
            QVERIFY_SQL(locker->BeginTrans());
            QVERIFY_SQL(locker->Execute(QStringLiteral("LOCK TABLE Tickets IN ACCESS EXCLUSIVE MODE")));
            connect(&poll, &QTimer::timeout, this, [&] {
                if (statusPanel(*s.form)->caption().startsWith(QStringLiteral("跨店結算計算中"))) {
                    poll.stop();
                    QTest::keyClick(s.form.get(), Qt::Key_Escape);
                } else if (guard.elapsed() > 20000) {
                    poll.stop();
                    locker->CommitTrans();
                }
            });
            poll.start(50);
        } else {
            setBackgroundStartHook([&](StatementCancel &cancel) {
                QMetaObject::invokeMethod(s.form.get(), [&] { QTest::keyClick(s.form.get(), Qt::Key_Escape); },
                                          Qt::QueuedConnection);
                while (!cancel.cancelled() && guard.elapsed() < 20000)
                    QThread::msleep(5);
            });
        }
        const bool done = s.settlement->Refresh();
        setBackgroundStartHook(nullptr);
        if (locker)
            locker->RollbackTrans();
        QVERIFY(!done);
        QCOMPARE(statusPanel(*s.form)->caption(), QStringLiteral("已取消"));
        // Last month's figures stay.
        QCOMPARE(s.settlement->fgMatrix->Rows(), rows);
        QVERIFY(s.settlement->figures().query.from != QDate(2026, 5, 1));
        // And the next computation runs.
        QVERIFY(s.settlement->Refresh());
        QCOMPARE(s.settlement->figures().query.from, QDate(2026, 5, 1));
    }
};

RAVELO_TEST(TstSettlementPage)
#include "tst_settlement.moc"
