// Four terminals, each a process of its own with its own connection, work on
// the same 50 tickets or books at the same instant: every ticket is sold,
// redeemed or forced once, and exactly one terminal is told it succeeded.
#include "app/globals.h"
#include "db/Connection.h"
#include "db/Recordset.h"
#include "tests/common/TestDb.h"
#include "tests/common/TestRace.h"
#include "tests/common/TestRegistry.h"
#include "tickets/bmDawnfield.h"

#include <QDir>
#include <QHash>
#include <QTest>

using namespace ravelo;
using test::TestDb;

namespace {

constexpr int kTerminals = 4;
constexpr int kItems = 50;

QString sub(int i)
{
    return QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
}

// Head of item n: books of activity 1, vouchers of activity 3.
QString head(const QString &op, int n)
{
    const bool books = op == QLatin1String("sale") || op == QLatin1String("book");
    return (books ? QStringLiteral("11201") : QStringLiteral("13201")) + QStringLiteral("%1").arg(n, 5, 10, QLatin1Char('0'));
}

// The tickets of the race: books of twelve for sale and book redemption,
// single vouchers otherwise; sold except for sale and force (a forced
// redemption is the answer to "not sold").
bool fill(const QString &op)
{
    const bool books = op == QLatin1String("sale") || op == QLatin1String("book");
    const bool sold = op == QLatin1String("recover") || op == QLatin1String("book");
    TransactionGuard trans(*gCn);
    for (int n = 1; n <= kItems; ++n) {
        for (int i = books ? 1 : 0; i <= (books ? 12 : 0); ++i) {
            TicketsRec t;
            t.RecvNo = QStringLiteral("R") + head(op, n);
            t.IssNo = QStringLiteral("S") + head(op, n);
            t.GroupID = QStringLiteral("12");
            t.TKNo = head(op, n) + sub(i);
            t.TKType = GetTKType(t.TKNo);
            t.TKPrice = QStringLiteral("500");
            t.ExpiryDate = QStringLiteral("2024/12/31");
            t.SaleDate = sold ? QStringLiteral("2024/04/01") : QString();
            if (!ADD_Tickets(t, gCn))
                return false;
        }
    }
    trans.commit();
    return true;
}

// The ticket number terminal t works on for item n: for a sale each terminal
// takes another ticket of the same book, so the book is what they race for.
QString ticketOf(const QString &op, int n, int t)
{
    if (op == QLatin1String("sale"))
        return head(op, n) + sub(t + 1);
    if (op == QLatin1String("book"))
        return head(op, n) + sub(12 - t);
    return head(op, n) + QStringLiteral("00");
}

QString winnerAnswer(const QString &op)
{
    if (op == QLatin1String("sale"))
        return QStringLiteral("True|");
    if (op == QLatin1String("book"))
        return QStringLiteral("0|") + QStringList(12, QStringLiteral("0000")).join(QLatin1Char(','));
    return QStringLiteral("0|0000|");
}

QString loserAnswer(const QString &op)
{
    if (op == QLatin1String("sale"))
        return QStringLiteral("False|票券已售出");
    if (op == QLatin1String("book"))
        return QStringLiteral("2|") + QStringList(12, QStringLiteral("9005")).join(QLatin1Char(','));
    // Told exactly what a terminal coming second is told, with the date of
    // the first (all terminals work on the same business day).
    return QStringLiteral("2|9005|票券已回收，回收日:2024/05/01");
}

// Terminal id of each item's stored writer, read back from the rows.
QHash<int, QStringList> storedWriters(const QString &op)
{
    QString sql;
    if (op == QLatin1String("sale"))
        sql = QStringLiteral("SELECT TKNo, SPOSID FROM Tickets WHERE NOT (SaleDate IS NULL)");
    else if (op == QLatin1String("book"))
        sql = QStringLiteral("SELECT TKNo, UCheckNo FROM Tickets WHERE NOT (UseDate IS NULL)");
    else if (op == QLatin1String("recover"))
        sql = QStringLiteral("SELECT TKNo, UPOSID FROM Tickets WHERE NOT (UseDate IS NULL)");
    else
        sql = QStringLiteral("SELECT TKNo, POSID FROM Ticket_Log WHERE OPType = '回收'");
    QHash<int, QStringList> writers;
    for (RecordsetPtr rs = gCn->OpenRecordset(sql); !rs->EOF_(); rs->MoveNext())
        writers[rs->Text(0).mid(5, 5).toInt()] << rs->Text(1);
    return writers;
}

} // namespace

class TestRaces : public QObject
{
    Q_OBJECT

private slots:
    void sameTicketsAtOnce_data()
    {
        test::addDbColumn();
        QTest::addColumn<QString>("op");
        for (const TestDb &db : test::testDatabases())
            for (const char *op : {"sale", "recover", "book", "force"})
                QTest::newRow(qPrintable(db.name + QLatin1Char(':') + QLatin1String(op))) << db << QString::fromLatin1(op);
    }

    void sameTicketsAtOnce()
    {
        QFETCH(TestDb, db);
        QFETCH(QString, op);
        test::DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        QVERIFY2(fill(op), qPrintable(fx.errLog()));

        QList<QStringList> argLists;
        for (int t = 0; t < kTerminals; ++t) {
            QStringList args{fx.cnStr(), fx.dir(), QStringLiteral("P%1").arg(t), op};
            for (int n = 1; n <= kItems; ++n)
                args << ticketOf(op, n, t);
            argLists << args;
        }
        QString failure;
        const QList<test::RacerOutcome> outcomes = test::race(QStringLiteral(RAVELO_POSRACER), argLists, &failure);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));

        // Who each terminal was told won, per item.
        QHash<int, QStringList> winners;
        for (int t = 0; t < kTerminals; ++t) {
            const QStringList &lines = outcomes[t].lines;
            QCOMPARE(lines.size(), kItems);
            for (int n = 1; n <= kItems; ++n) {
                const QString prefix = ticketOf(op, n, t) + QLatin1Char('|');
                QVERIFY2(lines[n - 1].startsWith(prefix), qPrintable(lines[n - 1]));
                const QString answer = lines[n - 1].mid(prefix.size());
                if (answer == winnerAnswer(op))
                    winners[n] << QStringLiteral("P%1").arg(t);
                else
                    QVERIFY2(answer == loserAnswer(op), qPrintable(lines[n - 1]));
            }
        }
        const QHash<int, QStringList> stored = storedWriters(op);
        const int perItem = (op == QLatin1String("sale") || op == QLatin1String("book")) ? 12 : 1;
        for (int n = 1; n <= kItems; ++n) {
            QVERIFY2(winners.value(n).size() == 1,
                     qPrintable(QStringLiteral("item %1 won by %2").arg(n).arg(winners.value(n).join(QLatin1Char(',')))));
            // Every row of the item written once, all by the terminal told so.
            QCOMPARE(stored.value(n), QStringList(perItem, winners.value(n).first()));
        }
        // No terminal met a locked database or any other error.
        const QStringList errLogs = QDir(fx.dir()).entryList({QStringLiteral("posracer-*.ERR")});
        QVERIFY2(errLogs.isEmpty(), qPrintable(errLogs.join(QLatin1Char(' '))));
    }

    // Another terminal sells one ticket of a book (a gift) and has not yet
    // committed when this one sells the book: the sale waits for it and then
    // sells nothing, instead of the eleven tickets still free.
    void saleOfABookWithAGiftInFlight_data() { test::addDbRows(); }
    void saleOfABookWithAGiftInFlight()
    {
        QFETCH(TestDb, db);
        test::DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        QVERIFY2(fill(QStringLiteral("sale")), qPrintable(fx.errLog()));
        gOPDate = QStringLiteral("2024/05/01");
        gPOSID = QStringLiteral("P1");
        gStoreID = QStringLiteral("DF1");
        InitTKCode1();
        const QString book = head(QStringLiteral("sale"), 1);
        test::HeldWrite other(fx.cnStr(),
                              QStringLiteral("UPDATE Tickets SET SaleDate = '2024/05/01 00:00:00', SPOSID = 'P2' "
                                             "WHERE TKNo = '") + book + QStringLiteral("05'"),
                              300);
        QString msg;
        const bool sold = TKSale(book + QStringLiteral("01"), QStringLiteral("B1"), msg);
        QVERIFY2(other.finish(), qPrintable(other.error()));
        QVERIFY(!sold);
        QCOMPARE(msg, QStringLiteral("票券已售出"));
        QCOMPARE(test::sqlValue(QStringLiteral("SELECT COUNT(*) FROM Tickets WHERE NOT (SaleDate IS NULL)")).toInt(), 1);
        QCOMPARE(test::sqlValue(QStringLiteral("SELECT SPOSID FROM Tickets WHERE NOT (SaleDate IS NULL)")).toString(),
                 QStringLiteral("P2"));
        gOPDate.clear();
        gPOSID.clear();
        gStoreID.clear();
    }
};

RAVELO_TEST(TestRaces)
#include "tst_races.moc"
