/*
 * Checks LoadFG and FGLoadRow, which fill a FlexGrid from a SQL statement, once for each test
 * database. insertBatch writes Ticket_Recv rows by splicing QuotText and QuotDate values into an
 * INSERT, and setUpList shapes a grid the way the list page does before each load. ScriptedUi is
 * installed before every case and removed after it; it records what the code would show, which the
 * cases read through ui.shown. gCalendarFmt is reset after each case because one case switches it
 * to another format. The cases cover typed and NULL cells, display dates against raw stamps, empty
 * results, appending, failing statements, a 2000-row load and one row replaced by several.
 */
#include "app/ScriptedUi.h"
#include "app/globals.h"
#include "db/Connection.h"
#include "db/literals.h"
#include "tests/common/TestDb.h"
#include "tests/common/TestRegistry.h"
#include "ui/grid/FlexGrid.h"
#include "ui/grid/basADOFG.h"

#include <QSignalSpy>
#include <QTest>

using namespace ravelo;

namespace {

// The stock-in list's statement: 18 columns, three of them empty literals.
const QString kList = QStringLiteral(
    "Select RNo, RecvNo, GroupID, TKType , TKNoB, TKNoE, IssueTKNo ,TKCount, '' ,'', '', ExpiryDate,"
    " ReceiveDate, Remark , UserID, UpdUserID, FileDate ,UpdDate from Ticket_Recv ");

// Each batch has TKNoE equal to TKNoB, a count of 10, type TS0 and a fixed receive date, with
// UpdUserID and UpdDate NULL. A null remark is written as the literal NULL, while the expiry goes
// through QuotDate as a QVariant.
void insertBatch(const QString &recvNo, const QString &tkNoB, const QVariant &expiry, const QVariant &remark,
                 const QString &fileDate = QStringLiteral("2024/05/01 13:45:10"))
{
    gCn->Execute(QStringLiteral("INSERT INTO Ticket_Recv (RecvNo, GroupID, TKType, TKNoB, TKNoE, IssueTKNo, TKCount,"
                                " ExpiryDate, ReceiveDate, Remark, UserID, UpdUserID, FileDate, UpdDate) VALUES (")
                 + QuotText(recvNo) + QStringLiteral(", 'ALL', 'TS0', ") + QuotText(tkNoB) + QStringLiteral(", ")
                 + QuotText(tkNoB) + QStringLiteral(", '', 10, ") + QuotDate(expiry)
                 + QStringLiteral(", '2024/04/30 00:00:00', ")
                 + (remark.isNull() ? QStringLiteral("NULL") : QuotText(remark)) + QStringLiteral(", 'u1', ")
                 + QStringLiteral("NULL, ") + QuotDate(fileDate) + QStringLiteral(", NULL)"));
}

// A grid as the list page sets it up: one header row, 18 columns.
void setUpList(FlexGrid &g)
{
    // With no fixed columns, column 0 is data (RNo), and one row means the grid holds only the
    // header.
    g.setFixedRows(1);
    g.setFixedCols(0);
    g.setCols(18);
    g.setRows(1);
}

} // namespace

class TestLoadFG : public QObject
{
    Q_OBJECT

private:
    ScriptedUi ui;

private slots:
    void init()
    {
        // Each case starts with a fresh scripted UI and the default date format and separator.
        ui.install();
        gCalendarFmt = QStringLiteral("YYYY/MM/DD");
        gDateSep = QStringLiteral("/");
    }
    void cleanup()
    {
        ScriptedUi::uninstall();
        // typesNullsAndDates switches the format, so it is set back here for the cases that
        // follow.
        gCalendarFmt = QStringLiteral("YYYY/MM/DD");
    }

    // Types, NULLs and the two kinds of date cells read alike on every database.
    void typesNullsAndDates_data() { test::addDbRows(); }
    void typesNullsAndDates()
    {
        QFETCH(test::TestDb, db);
        test::DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        // The first batch has an expiry and a NULL remark; the second has a NULL expiry and a
        // remark whose apostrophe must survive QuotText.
        QVERIFY_SQL(insertBatch(QStringLiteral("R240501-0001"), QStringLiteral("1124100001"),
                                QStringLiteral("2024/12/31"), QVariant()));
        // A Tab typed into a remark stays in its cell, the cells after it in theirs.
        QVERIFY_SQL(insertBatch(QStringLiteral("R240501-0002"), QStringLiteral("1124200001"), QVariant(),
                                QStringLiteral("it's\there")));

        FlexGrid g;
        setUpList(g);
        g.setCols(3); // the load sets the columns from the result
        QVERIFY_ERRLOG(LoadFG(&g, kList + QStringLiteral(" Order By RecvNo  ")));
        // Columns come from the result (18); rows are the header plus two batches; row 1 is
        // current; drawing is switched back on after the load.
        QCOMPARE(g.Cols(), 18);
        QCOMPARE(g.Rows(), 3);
        QCOMPARE(g.Row(), 1);
        QVERIFY(g.Redraw());

        QCOMPARE(g.TextMatrix(1, 1), QStringLiteral("R240501-0001"));
        QCOMPARE(g.TextMatrix(1, 4), QStringLiteral("1124100001"));
        QCOMPARE(g.TextMatrix(1, 7), QStringLiteral("10"));
        // Column 8 is one of the empty literals in kList.
        QCOMPARE(g.TextMatrix(1, 8), QString());
        QCOMPARE(g.TextMatrix(1, 11), QStringLiteral("2024/12/31")); // display form
        QCOMPARE(g.TextMatrix(1, 12), QStringLiteral("2024/04/30"));
        QCOMPARE(g.TextMatrix(1, 13), QString());                   // NULL remark
        QCOMPARE(g.TextMatrix(1, 15), QString());                   // NULL UpdUserID
        QCOMPARE(g.TextMatrix(1, 16), QStringLiteral("2024/05/01 13:45:10")); // FileDate raw
        QCOMPARE(g.TextMatrix(1, 17), QString());                   // NULL UpdDate
        QCOMPARE(g.TextMatrix(2, 11), QString());                   // NULL expiry
        QCOMPARE(g.TextMatrix(2, 13), QStringLiteral("it's\there"));
        QCOMPARE(g.TextMatrix(2, 14), QStringLiteral("u1"));
        // kRowLoaded marks rows that the load wrote, while rows added by AddItem keep 0, as
        // keepRowsAppends shows.
        QCOMPARE(g.RowData(1), kRowLoaded);
        QCOMPARE(g.RowData(2), kRowLoaded);

        // Each column's type is taken from the result. The date column has no format because the
        // date is already turned into display text in the cell.
        QCOMPARE(g.ColDataType(0), int(adInteger));
        QCOMPARE(g.ColDataType(1), int(adVarWChar));
        QCOMPARE(g.ColDataType(7), int(adInteger));
        QCOMPARE(g.ColDataType(11), int(adDBTimeStamp));
        QCOMPARE(g.ColDataType(12), int(adDBTimeStamp));
        QCOMPARE(g.ColDataType(16), int(adDBTimeStamp));
        QCOMPARE(g.ColFormat(11), QString());

        // Another display format changes the date cells, not the stamps.
        gCalendarFmt = QStringLiteral("CC/MM/DD");
        QVERIFY_ERRLOG(LoadFG(&g, kList + QStringLiteral(" Where RecvNo = 'R240501-0001'")));
        // The Where clause returns one row, and the earlier two are dropped, so the grid holds the
        // header plus one row.
        QCOMPARE(g.Rows(), 2);
        // In the new format the year of 2024/12/31 is written as 113. FileDate in column 16 keeps
        // its stored text all the same.
        QCOMPARE(g.TextMatrix(1, 11), QStringLiteral("113/12/31"));
        QCOMPARE(g.TextMatrix(1, 16), QStringLiteral("2024/05/01 13:45:10"));
    }

    // The stamps keep their raw text whatever the case of their names.
    void stampNamesAnyCase_data() { test::addDbRows(); }
    void stampNamesAnyCase()
    {
        QFETCH(test::TestDb, db);
        test::DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        QVERIFY_SQL(insertBatch(QStringLiteral("R1"), QStringLiteral("1124100001"), QStringLiteral("2024/12/31"),
                                QVariant()));
        FlexGrid g;
        setUpList(g);
        // Raw text is chosen by the column name and not by the source column: ExpiryDate renamed
        // UPDDATE keeps its time part, the same value renamed Other gets the display form, and a
        // lower-case filedate stays raw.
        QVERIFY_ERRLOG(LoadFG(&g, QStringLiteral("Select FileDate AS filedate, ExpiryDate AS UPDDATE, "
                                                 "ExpiryDate AS Other from Ticket_Recv")));
        QCOMPARE(g.TextMatrix(1, 0), QStringLiteral("2024/05/01 13:45:10"));
        QCOMPARE(g.TextMatrix(1, 1), QStringLiteral("2024/12/31 00:00:00"));
        QCOMPARE(g.TextMatrix(1, 2), QStringLiteral("2024/12/31"));
    }

    // An empty result drops the old rows, keeps the columns, makes no row current.
    void emptyResult_data() { test::addDbRows(); }
    void emptyResult()
    {
        QFETCH(test::TestDb, db);
        test::DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        FlexGrid g;
        setUpList(g);
        // Five columns and one old row, so the case can show that an empty load keeps the columns
        // but drops the rows.
        g.setCols(5);
        g.AddItem(QStringLiteral("old\tx"));
        g.setRow(1);
        // The load returns false for no rows, and ui.shown stays empty because no message is shown
        // for that.
        QVERIFY(!LoadFG(&g, kList));
        QCOMPARE(g.Rows(), 1);
        QCOMPARE(g.Cols(), 5);
        QCOMPARE(g.Row(), -1);
        QVERIFY(g.Redraw());
        QVERIFY(ui.shown.isEmpty());
    }

    // Keep-rows appends and makes row 1 current.
    void keepRowsAppends_data() { test::addDbRows(); }
    void keepRowsAppends()
    {
        QFETCH(test::TestDb, db);
        test::DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        QVERIFY_SQL(insertBatch(QStringLiteral("R1"), QStringLiteral("1124100001"), QVariant(), QVariant()));
        QVERIFY_SQL(insertBatch(QStringLiteral("R2"), QStringLiteral("1124100002"), QVariant(), QVariant()));
        FlexGrid g;
        setUpList(g);
        // Two rows added by hand with RowData 0, and row 2 made current, before the load that
        // appends.
        g.AddItem(QStringLiteral("0\tfirst"));
        g.AddItem(QStringLiteral("0\tsecond"));
        g.setRow(2);
        QSignalSpy spy(&g, &FlexGrid::RowColChange);
        // The third argument keeps the existing rows: R1 and R2 come after them, the total is
        // header plus four, and the current row moves back to 1 with exactly one RowColChange.
        QVERIFY_ERRLOG(LoadFG(&g, kList + QStringLiteral(" Order By RecvNo  "), true));
        QCOMPARE(g.Rows(), 5);
        QCOMPARE(g.TextMatrix(1, 1), QStringLiteral("first"));
        QCOMPARE(g.TextMatrix(2, 1), QStringLiteral("second"));
        QCOMPARE(g.TextMatrix(3, 1), QStringLiteral("R1"));
        QCOMPARE(g.TextMatrix(4, 1), QStringLiteral("R2"));
        QCOMPARE(g.RowData(1), 0);
        QCOMPARE(g.RowData(4), kRowLoaded);
        QCOMPARE(g.Row(), 1);
        QCOMPARE(spy.count(), 1);
    }

    // A statement that fails leaves the grid as it was and logs the statement.
    void failingStatement_data() { test::addDbRows(); }
    void failingStatement()
    {
        QFETCH(test::TestDb, db);
        test::DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        FlexGrid g;
        setUpList(g);
        g.AddItem(QStringLiteral("1\tkept"));
        const QString sql = QStringLiteral("Select * from NoSuchTable");
        // A missing table makes the load return false; the grid keeps its row and is redrawn, and
        // exactly one message is shown.
        QVERIFY(!LoadFG(&g, sql));
        QCOMPARE(g.Rows(), 2);
        QCOMPARE(g.TextMatrix(1, 1), QStringLiteral("kept"));
        QVERIFY(g.Redraw());
        QCOMPARE(ui.shown.size(), 1);
        // The error log names LoadFG and quotes the failing statement in full.
        QVERIFY(test::readErrLog().contains(QStringLiteral("(LoadFG\r\npvSQL:") + sql + QStringLiteral(")")));

        ui.clear();
        g.setRow(1);
        // FGLoadRow fails the same way on the current row, leaves the grid unchanged and logs
        // under its own tag.
        QVERIFY(!FGLoadRow(&g, sql));
        QCOMPARE(g.Rows(), 2);
        QCOMPARE(g.TextMatrix(1, 1), QStringLiteral("kept"));
        QVERIFY(g.Redraw());
        QVERIFY(test::readErrLog().contains(QStringLiteral("(basADOFG_FGLoadRow)")));
    }

    void twoThousandRows_data() { test::addDbRows(); }
    void twoThousandRows()
    {
        QFETCH(test::TestDb, db);
        test::DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        // The 2000 inserts run in one transaction. Odd numbers get a NULL remark and even ones get
        // "r", so row 1999 is empty and row 2000 reads r.
        QVERIFY_SQL({
            TransactionGuard tx(*gCn);
            for (int i = 1; i <= 2000; ++i)
                insertBatch(QStringLiteral("R%1").arg(i, 5, 10, QLatin1Char('0')),
                            QStringLiteral("11241%1").arg(i, 5, 10, QLatin1Char('0')), QStringLiteral("2024/12/31"),
                            i % 2 ? QVariant() : QVariant(QStringLiteral("r")));
            tx.commit();
        });
        FlexGrid g;
        setUpList(g);
        QVERIFY_ERRLOG(LoadFG(&g, kList + QStringLiteral(" Order By RecvNo  ")));
        QCOMPARE(g.Rows(), 2001);
        // RecvNo is padded to five digits, so the 2000th batch is R02000.
        QCOMPARE(g.TextMatrix(2000, 1), QStringLiteral("R02000"));
        QCOMPARE(g.TextMatrix(2000, 11), QStringLiteral("2024/12/31"));
        QCOMPARE(g.TextMatrix(1999, 13), QString());
        QCOMPARE(g.TextMatrix(2000, 13), QStringLiteral("r"));
        int marked = 0;
        for (int r = 1; r < g.Rows(); ++r)
            marked += g.RowData(r) == kRowLoaded;
        QCOMPARE(marked, 2000);
        // A width above zero shows that column widths are set after the load.
        QVERIFY(g.ColWidth(1) > 0);
        QCOMPARE(g.Row(), 1);
    }

    // FGLoadRow: no current row, nothing found, and three rows in place of one.
    void loadRow_data() { test::addDbRows(); }
    void loadRow()
    {
        QFETCH(test::TestDb, db);
        test::DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        for (const char *no : {"R1", "R2", "R3"})
            QVERIFY_SQL(insertBatch(QString::fromLatin1(no), QStringLiteral("1124100001"),
                                    QStringLiteral("2024/12/31"), QVariant()));
        FlexGrid g;
        setUpList(g);
        g.AddItem(QStringLiteral("a\tbefore"));
        g.AddItem(QStringLiteral("b\tcurrent"));
        g.AddItem(QStringLiteral("c\tafter"));
        const QString all = kList + QStringLiteral(" Order By RecvNo  ");

        // With no current row the call returns false, leaves the grid alone and does not write the
        // count.
        g.setRow(-1);
        int count = -1;
        QVERIFY(!FGLoadRow(&g, all, &count));
        QCOMPARE(g.Rows(), 4);
        QCOMPARE(count, -1);

        g.setRow(2);
        // A statement that finds nothing also returns false and leaves the current row, its text
        // and the count unchanged.
        QVERIFY(!FGLoadRow(&g, kList + QStringLiteral(" Where RNo = -1"), &count));
        QCOMPARE(g.Rows(), 4);
        QCOMPARE(g.TextMatrix(2, 1), QStringLiteral("current"));
        QCOMPARE(g.Row(), 2);
        QCOMPARE(count, -1);

        // The three results take the place of current row 2: 4 - 1 + 3 = 6 rows, R1 to R3 in rows
        // 2 to 4, "after" pushed to row 5, and the last new row (4) becomes current.
        QVERIFY_ERRLOG(FGLoadRow(&g, all, &count));
        QCOMPARE(count, 3);
        QCOMPARE(g.Rows(), 6);
        QCOMPARE(g.TextMatrix(1, 1), QStringLiteral("before"));
        QCOMPARE(g.TextMatrix(2, 1), QStringLiteral("R1"));
        QCOMPARE(g.TextMatrix(4, 1), QStringLiteral("R3"));
        QCOMPARE(g.TextMatrix(5, 1), QStringLiteral("after"));
        QCOMPARE(g.Row(), 4);
        QCOMPARE(g.RowData(1), 0);
        QCOMPARE(g.RowData(3), kRowLoaded);
        // Raw values: dates as stored, not in the display form.
        QCOMPARE(g.TextMatrix(3, 11), QStringLiteral("2024/12/31 00:00:00"));
        QCOMPARE(g.TextMatrix(3, 13), QString());
        QVERIFY(g.Redraw());

        // The last row replaced: the new rows end the grid.
        g.setRow(5);
        QVERIFY_ERRLOG(FGLoadRow(&g, kList + QStringLiteral(" Where RecvNo = 'R2'")));
        QCOMPARE(g.Rows(), 6);
        QCOMPARE(g.TextMatrix(5, 1), QStringLiteral("R2"));
        QCOMPARE(g.Row(), 5);
    }
};

RAVELO_TEST(TestLoadFG)
#include "tst_loadfg.moc"
