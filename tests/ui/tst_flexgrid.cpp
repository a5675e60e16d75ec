/*
 * Exercises FlexGrid, a table widget whose fixed header rows sit outside its Qt model. Grid row 0
 * is the header when one fixed row exists, and grid row r is model row r - 1. The tests drive it
 * through format strings, AddItem, row and column data, searching, header sorting, CSV and
 * whole-grid save and load, sizes in twips, colours, and key and mouse events. CheckedGrid keeps
 * QAbstractItemModelTester attached, so every insert, remove and reset a test causes is also
 * checked for model consistency. The helpers build rows from tab-separated texts and compute
 * points for synthesized clicks.
 */
#include "tests/common/TestRegistry.h"
#include "ui/grid/FlexGrid.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using namespace ravelo;

namespace {

// A grid whose model is checked by QAbstractItemModelTester the whole time.
struct CheckedGrid
{
    // Declared before the tester because members are built in declaration order, and the tester
    // needs grid.model() to exist when it is constructed.
    FlexGrid grid;
    // With QtTest reporting, a model-consistency failure fails the running test function.
    QAbstractItemModelTester tester{grid.model(), QAbstractItemModelTester::FailureReportingMode::QtTest};
};

// Walks all Rows(), fixed rows included, so expected lists begin with the header text.
QStringList column(const FlexGrid &g, int col)
{
    QStringList out;
    for (int r = 0; r < g.Rows(); ++r)
        out << g.TextMatrix(r, col);
    return out;
}

// Each string becomes one appended row; tabs inside it separate the cells.
void fill(FlexGrid &g, const QStringList &rows)
{
    for (const QString &r : rows)
        g.AddItem(r);
}

// Five pixels right of the section's left edge and halfway down the header, in viewport
// coordinates, so the point lands inside column col.
QPoint headerPoint(const FlexGrid &g, int col)
{
    return QPoint(g.horizontalHeader()->sectionViewportPosition(col) + 5, g.horizontalHeader()->height() / 2);
}

// Subtracts 1 to turn a grid row into a model row, which holds only with exactly one fixed row;
// the point is the centre of that row's first column.
QPoint cellPoint(const FlexGrid &g, int row)
{
    const QRect r = g.visualRect(g.model()->index(row - 1, 0));
    return r.center();
}

// Counts the keys that reach it.
class KeySink : public QWidget
{
public:
    // Key presses that the child grid passed up to this parent.
    int keys = 0;

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        ++keys;
        // Accepting stops the event from travelling further toward the window.
        e->accept();
    }
};

} // namespace

class TestFlexGrid : public QObject
{
    Q_OBJECT

private slots:
    // '<' gives code 1 and left, '^' gives 4 and centre, '>' gives 7 and right, and no mark gives
    // 9, which the model shows as left for text.
    void formatStringAlignment_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QStringList>("headers");
        QTest::addColumn<QList<int>>("alignments");
        QTest::addColumn<QList<int>>("qtAlign");
        QTest::newRow("left centre right") << "<甲|^乙|>丙" << QStringList{"甲", "乙", "丙"} << QList<int>{1, 4, 7}
                                           << QList<int>{int(Qt::AlignLeft), int(Qt::AlignHCenter), int(Qt::AlignRight)};
        QTest::newRow("calendar header") << "^週日|^週一" << QStringList{"週日", "週一"} << QList<int>{4, 4}
                                         << QList<int>{int(Qt::AlignHCenter), int(Qt::AlignHCenter)};
        QTest::newRow("no marks: general") << "Code|Name" << QStringList{"Code", "Name"} << QList<int>{9, 9}
                                           << QList<int>{int(Qt::AlignLeft), int(Qt::AlignLeft)};
    }
    // One column per '|' part and a single fixed row; a data row is added because
    // TextAlignmentRole can only be read from a model cell, and model cells exist only for data
    // rows.
    void formatStringAlignment()
    {
        QFETCH(QString, format);
        QFETCH(QStringList, headers);
        QFETCH(QList<int>, alignments);
        QFETCH(QList<int>, qtAlign);
        CheckedGrid c;
        FlexGrid &g = c.grid;
        g.setFormatString(format);
        QCOMPARE(g.Cols(), headers.size());
        QCOMPARE(g.Rows(), 1);
        // Parts beyond Cols() are dropped, so three parts also suit the two-column formats.
        g.AddItem(QStringLiteral("x\tx\tx"));
        for (int i = 0; i < headers.size(); ++i) {
            QCOMPARE(g.TextMatrix(0, i), headers.at(i));
            QCOMPARE(g.ColAlignment(i), alignments.at(i));
            // A format mark sets both the data alignment and the fixed-row alignment of its
            // column.
            QCOMPARE(g.FixedAlignment(i), alignments.at(i));
            QCOMPARE(g.model()->headerData(i, Qt::Horizontal).toString(), headers.at(i));
            const auto a = g.model()->data(g.model()->index(0, i), Qt::TextAlignmentRole).value<Qt::Alignment>();
            QCOMPARE(int(a & Qt::AlignHorizontal_Mask), qtAlign.at(i));
        }
    }

    // Without a format every column uses general alignment, which decides per cell: "1,250" is
    // taken as a number and goes right, "abc" stays left.
    void generalAlignmentPutsNumbersRight()
    {
        FlexGrid g;
        g.setCols(1);
        fill(g, {QStringLiteral("1,250"), QStringLiteral("abc")});
        auto align = [&](int m) {
            return g.model()->data(g.model()->index(m, 0), Qt::TextAlignmentRole).value<Qt::Alignment>()
                   & Qt::AlignHorizontal_Mask;
        };
        QCOMPARE(align(0), Qt::AlignRight);
        QCOMPARE(align(1), Qt::AlignLeft);
    }

    // Text after ';' fills column 0 below the header: with one fixed column, "|r1|r2" gives an
    // empty corner cell then r1 and r2, so Rows is 3. "|A|B" gives 3 columns.
    void formatStringRowPart()
    {
        FlexGrid g;
        g.setFixedCols(1);
        g.setFormatString(QStringLiteral("|A|B;|r1|r2"));
        QCOMPARE(g.Cols(), 3);
        QCOMPARE(g.Rows(), 3);
        QCOMPARE(column(g, 0), (QStringList{"", "r1", "r2"}));
        QCOMPARE(g.TextMatrix(0, 2), QStringLiteral("B"));
    }

    // An 'at' of -1 appends; otherwise the row is inserted at that grid row and later rows move
    // down. At 3, Rows is already 3, so inserting there equals appending. A trailing tab adds no
    // third cell because the grid has two columns.
    void addItem_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("at");
        QTest::addColumn<QStringList>("col0");
        QTest::addColumn<QStringList>("row");
        QTest::newRow("append") << "z\t9\t" << -1 << QStringList{"H", "a", "b", "z"} << QStringList{"z", "9"};
        QTest::newRow("insert at 1") << "z\t9" << 1 << QStringList{"H", "z", "a", "b"} << QStringList{"z", "9"};
        QTest::newRow("insert at 2") << "z" << 2 << QStringList{"H", "a", "z", "b"} << QStringList{"z", ""};
        QTest::newRow("extra texts ignored") << "z\t9\tlost\tlost" << 3 << QStringList{"H", "a", "b", "z"}
                                             << QStringList{"z", "9"};
    }
    void addItem()
    {
        QFETCH(QString, item);
        QFETCH(int, at);
        QFETCH(QStringList, col0);
        QFETCH(QStringList, row);
        CheckedGrid c;
        FlexGrid &g = c.grid;
        g.setFormatString(QStringLiteral("H|I"));
        fill(g, {QStringLiteral("a\t1"), QStringLiteral("b\t2")});
        g.AddItem(item, at);
        QCOMPARE(g.Rows(), 4);
        QCOMPARE(column(g, 0), col0);
        // The inserted row is found by the 'z' it holds in column 0.
        const int r = col0.indexOf(QStringLiteral("z"));
        QCOMPARE((QStringList{g.TextMatrix(r, 0), g.TextMatrix(r, 1)}), row);
        QCOMPARE(g.model()->rowCount(), 3);
    }

    // RowData moves with its row: inserting at 1 pushes a (9) and b (1) to rows 2 and 3, and the
    // new row reads 0.
    void rowDataFollowsRows()
    {
        CheckedGrid c;
        FlexGrid &g = c.grid;
        g.setCols(1);
        fill(g, {QStringLiteral("a"), QStringLiteral("b")});
        g.setRowData(1, 9);
        g.setRowData(2, 1);
        g.AddItem(QStringLiteral("new"), 1);
        QCOMPARE(g.RowData(1), 0);
        QCOMPARE(g.RowData(2), 9);
        QCOMPARE(g.RowData(3), 1);
        // Column settings survive growing the column count. Unset columns read an empty QVariant
        // or 0, including index 5, which lies past Cols().
        g.setColData(0, QStringLiteral("RPT"));
        QCOMPARE(g.ColData(0).toString(), QStringLiteral("RPT"));
        QCOMPARE(g.ColData(5), QVariant());
        g.setCols(3);
        QCOMPARE(g.ColData(0).toString(), QStringLiteral("RPT"));
        QCOMPARE(g.ColData(2), QVariant());
        g.setColDataType(1, 135);
        g.setColFormat(1, QString());
        QCOMPARE(g.ColDataType(1), 135);
        QCOMPARE(g.ColDataType(2), 0);
        QCOMPARE(g.ColFormat(1), QString());
        // Hiding reaches QTableView::isColumnHidden as well as ColHidden.
        g.setColHidden(2, true);
        QVERIFY(g.ColHidden(2));
        QVERIFY(g.isColumnHidden(2));
    }

    // The grid holds the header Key|No, then a/R0 at row 1, b/R1 at 2, c/R2 at 3 and d/R1 at 4.
    // FindRow returns the first row at or after 'from' whose whole text in 'col' equals value, or
    // -1. A start of 0 includes the header.
    void findRow_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("col");
        QTest::addColumn<int>("expected");
        QTest::newRow("first hit") << "R1" << 1 << 1 << 2;
        QTest::newRow("from a later row") << "R1" << 3 << 1 << 4;
        QTest::newRow("none") << "R9" << 1 << 1 << -1;
        QTest::newRow("whole text only") << "R" << 1 << 1 << -1;
        QTest::newRow("header skipped from 1") << "No" << 1 << 1 << -1;
        QTest::newRow("header found from 0") << "No" << 0 << 1 << 0;
        QTest::newRow("other column") << "c" << 1 << 0 << 3;
    }
    void findRow()
    {
        QFETCH(QString, value);
        QFETCH(int, from);
        QFETCH(int, col);
        QFETCH(int, expected);
        FlexGrid g;
        g.setFormatString(QStringLiteral("Key|No"));
        fill(g, {QStringLiteral("a\tR0"), QStringLiteral("b\tR1"), QStringLiteral("c\tR2"), QStringLiteral("d\tR1")});
        QCOMPARE(g.FindRow(value, from, col), expected);
    }

    // Row() is -1 until a row is chosen. setRow emits RowColChange only when the row really
    // changes, and grid row 2 is model row 1.
    void rowColChangeWhenRowIsSet()
    {
        CheckedGrid c;
        FlexGrid &g = c.grid;
        g.setFormatString(QStringLiteral("A|B"));
        QCOMPARE(g.Row(), -1);
        fill(g, {QStringLiteral("1\tx"), QStringLiteral("2\ty"), QStringLiteral("3\tz")});
        QSignalSpy spy(&g, &FlexGrid::RowColChange);
        g.setRow(2);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(g.Row(), 2);
        QCOMPARE(g.Text(), QStringLiteral("2"));
        QCOMPARE(g.currentIndex().row(), 1);
        g.setRow(2);
        QCOMPARE(spy.count(), 1);
        g.setRow(3);
        QCOMPARE(spy.count(), 2);

        // The user's keys move the current row too.
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        // Key clicks need focus and an exposed window. Up from row 3 lands on row 2 and fires a
        // third RowColChange.
        g.setFocus();
        QTest::keyClick(&g, Qt::Key_Up);
        QCOMPARE(g.Row(), 2);
        QCOMPARE(spy.count(), 3);
    }

    // Shrinking to FixedRows drops every data row and clears the current row, but the header texts
    // stay.
    void rowsToFixedRowsEmptiesData()
    {
        CheckedGrid c;
        FlexGrid &g = c.grid;
        g.setFormatString(QStringLiteral("A|B"));
        fill(g, {QStringLiteral("1"), QStringLiteral("2")});
        g.setRow(2);
        g.setRows(g.FixedRows());
        QCOMPARE(g.Rows(), 1);
        QCOMPARE(g.Row(), -1);
        QCOMPARE(g.TextMatrix(0, 1), QStringLiteral("B"));
        QCOMPARE(g.model()->rowCount(), 0);
    }

    // RemoveItem with no argument removes the row picked by Row and RowSel (2, "b"). Row stays 2,
    // which now shows "c". Removing that last row moves Row back to 1, and row 0 is refused
    // because it is fixed.
    void removeItemAndRowSel()
    {
        CheckedGrid c;
        FlexGrid &g = c.grid;
        g.setCols(1);
        fill(g, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        g.setRow(2);
        g.setRowSel(g.Row());
        g.RemoveItem();
        QCOMPARE(column(g, 0), (QStringList{"", "a", "c"}));
        QCOMPARE(g.Row(), 2);
        QCOMPARE(g.Text(), QStringLiteral("c"));
        g.RemoveItem();
        QCOMPARE(g.Rows(), 2);
        QCOMPARE(g.Row(), 1);
        g.RemoveItem(0); // the header row is not a data row
        QCOMPARE(g.Rows(), 2);
    }

    // Column 0 holds the texts 10, 2 and 30. The first click gives numeric order 2, 10, 30 and the
    // second reverses it. With cancel, both clicks leave the load order.
    void headerSort_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QStringList>("afterFirst");
        QTest::addColumn<QStringList>("afterSecond");
        QTest::newRow("sorts, then reverses") << false << QStringList{"N", "2", "10", "30"}
                                               << QStringList{"N", "30", "10", "2"};
        QTest::newRow("BeforeSort cancels") << true << QStringList{"N", "10", "2", "30"}
                                            << QStringList{"N", "10", "2", "30"};
    }
    // BeforeSort proposes 1 and then 2 when sorting goes through. When it is cancelled, the second
    // click proposes 1 again because no sort took effect.
    void headerSort()
    {
        QFETCH(bool, cancel);
        QFETCH(QStringList, afterFirst);
        QFETCH(QStringList, afterSecond);
        CheckedGrid c;
        FlexGrid &g = c.grid;
        g.setFormatString(QStringLiteral("N|T"));
        fill(g, {QStringLiteral("10\tten"), QStringLiteral("2\ttwo"), QStringLiteral("30\tthirty")});
        g.setRowData(1, 10);
        // Header clicks sort only after this is set, as headerClickWithoutHeaderSortDoesNotSort
        // shows.
        g.setHeaderSort(1);
        QList<int> before;
        QList<int> after;
        // The order arrives by reference, and writing SortNone into it cancels the sort. That only
        // works with a direct connection, which same-thread emission gives.
        connect(&g, &FlexGrid::BeforeSort, &g, [&](int col, int &order) {
            before << col << order;
            if (cancel)
                order = FlexGrid::SortNone;
        });
        connect(&g, &FlexGrid::AfterSort, &g, [&](int col, int order) { after << col << order; });
        QSignalSpy clicks(&g, &FlexGrid::Click);
        // A size and an exposed window give the header real geometry before the synthesized
        // clicks.
        g.resize(300, 200);
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));

        QTest::mouseClick(g.horizontalHeader()->viewport(), Qt::LeftButton, {}, headerPoint(g, 0));
        QCOMPARE(column(g, 0), afterFirst);
        // A header click reports mouse row 0 and the clicked column, and also emits Click.
        QCOMPARE(g.MouseRow(), 0);
        QCOMPARE(g.MouseCol(), 0);
        QCOMPARE(clicks.count(), 1);
        // RowData 10 was set on the "10" row before sorting and is still found on that row after
        // it moved.
        QCOMPARE(g.RowData(g.FindRow(QStringLiteral("10"), 1, 0)), 10); // the row's data moves with it
        QCOMPARE(g.TextMatrix(g.FindRow(QStringLiteral("2"), 1, 0), 1), QStringLiteral("two"));

        QTest::mouseClick(g.horizontalHeader()->viewport(), Qt::LeftButton, {}, headerPoint(g, 0));
        QCOMPARE(column(g, 0), afterSecond);
        if (cancel) {
            QCOMPARE(before, (QList<int>{0, 1, 0, 1}));
            QVERIFY(after.isEmpty());
        } else {
            QCOMPARE(before, (QList<int>{0, 1, 0, 2}));
            QCOMPARE(after, (QList<int>{0, 1, 0, 2}));
        }
    }

    // Without setHeaderSort, the click emits no BeforeSort and the rows keep insertion order.
    void headerClickWithoutHeaderSortDoesNotSort()
    {
        FlexGrid g;
        g.setFormatString(QStringLiteral("N"));
        fill(g, {QStringLiteral("b"), QStringLiteral("a")});
        QSignalSpy before(&g, &FlexGrid::BeforeSort);
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        QTest::mouseClick(g.horizontalHeader()->viewport(), Qt::LeftButton, {}, headerPoint(g, 0));
        QCOMPARE(before.count(), 0);
        QCOMPARE(column(g, 0), (QStringList{"N", "b", "a"}));
        QCOMPARE(g.Row(), -1); // a header click selects nothing
    }

    // Each row gives the bytes expected between commas. A comma, quote or line break wraps the
    // field in quotes and doubles any inner quotes, and Chinese text is written as UTF-8.
    void saveLoadRoundTrip_data()
    {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("plain") << "abc" << QByteArray("abc");
        QTest::newRow("comma") << "a,b" << QByteArray("\"a,b\"");
        QTest::newRow("quotes") << "say \"hi\"" << QByteArray("\"say \"\"hi\"\"\"");
        QTest::newRow("chinese") << "票券庫存" << QString("票券庫存").toUtf8();
        QTest::newRow("line break") << "a\nb" << QByteArray("\"a\nb\"");
        QTest::newRow("empty") << "" << QByteArray("");
    }
    // With 3, SaveGrid writes the CSV checked below, with a byte order mark and CRLF line ends.
    // LoadGrid with 0 must then recover the same 3x3 texts.
    void saveLoadRoundTrip()
    {
        QFETCH(QString, cell);
        QFETCH(QByteArray, written);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("grid.csv"));
        FlexGrid g;
        g.setFormatString(QStringLiteral("名稱|Value|End"));
        g.AddItem(QStringLiteral("x\t") + cell + QStringLiteral("\tend"));
        // A row of three empty cells must also survive the round trip.
        g.AddItem(QStringLiteral("\t\t"));
        QVERIFY(g.SaveGrid(file, 3));

        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // UTF-8 byte order mark.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        // The data row follows an earlier CRLF-ended line and ends with CRLF itself.
        QVERIFY(bytes.contains("\r\nx," + written + ",end\r\n"));

        CheckedGrid c;
        FlexGrid &back = c.grid;
        QVERIFY(back.LoadGrid(file, 0));
        QCOMPARE(back.Rows(), 3);
        QCOMPARE(back.Cols(), 3);
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 3; ++col)
                QCOMPARE(back.TextMatrix(r, col), g.TextMatrix(r, col));
    }

    // With 0, SaveGrid keeps more than texts: row data, column data, hidden state, width,
    // alignment, fixed-row count and cell colours all come back.
    void wholeGridSaveRestores()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("grid.fg"));
        FlexGrid g;
        g.setFormatString(QStringLiteral("<A|>B"));
        fill(g, {QStringLiteral("1\t2"), QStringLiteral("3\t4")});
        g.setRowData(2, 9);
        g.setColData(1, QStringLiteral("RPT"));
        g.setColHidden(0, true);
        g.setColWidth(1, 1500);
        g.setCellForeColor(0, 1, 0, 1, Qt::red);
        QVERIFY(g.SaveGrid(file, 0));
        // Emptying the source after saving shows the loaded grid depends only on the file.
        g.setRows(1);

        CheckedGrid c;
        FlexGrid &back = c.grid;
        // Set to 0 so that the later check proves FixedRows is read from the file.
        back.setFixedRows(0);
        QVERIFY(back.LoadGrid(file, 0));
        QCOMPARE(back.Rows(), 3);
        QCOMPARE(back.FixedRows(), 1);
        QCOMPARE(back.TextMatrix(2, 0), QStringLiteral("3"));
        QCOMPARE(back.RowData(2), 9);
        QCOMPARE(back.ColData(1).toString(), QStringLiteral("RPT"));
        QVERIFY(back.ColHidden(0));
        QVERIFY(back.isColumnHidden(0));
        QCOMPARE(back.ColWidth(1), 1500);
        // 7 comes from the '>' mark.
        QCOMPARE(back.ColAlignment(1), 7);
        QCOMPARE(back.CellForeColor(0, 1), QColor(Qt::red));
    }

    void loadMissingFileFails()
    {
        FlexGrid g;
        // A path that cannot be opened makes LoadGrid return false.
        QVERIFY(!g.LoadGrid(QStringLiteral("/nonexistent/grid.csv"), 0));
    }

    // With redraw off, 500 AddItem calls still reach the model. After redraw is back on, the model
    // holds all 500 rows, row 1 maps to model row 0, and the last grid row (500) keeps its
    // RowData.
    void redrawOffBulkLoad()
    {
        CheckedGrid c;
        FlexGrid &g = c.grid;
        g.setFormatString(QStringLiteral("A|B"));
        g.setRedraw(false);
        for (int i = 0; i < 500; ++i)
            g.AddItem(QString::number(i) + QStringLiteral("\tv"));
        g.setRowData(g.Rows() - 1, 9);
        QCOMPARE(g.Rows(), 501);
        g.AutoSize(0, g.Cols() - 1);
        g.setRedraw(true);
        g.setRow(1);
        QCOMPARE(g.model()->rowCount(), 500);
        QCOMPARE(g.model()->data(g.model()->index(499, 0)).toString(), QStringLiteral("499"));
        QCOMPARE(g.currentIndex().row(), 0);
        QCOMPARE(g.RowData(500), 9);
    }

    // AutoSize widens columns to their longest text. Widths are twips at 15 per pixel, so ColWidth
    // is a multiple of 15, equals the section size times 15, and exceeds the text's advance.
    void autoSizeFitsTexts()
    {
        FlexGrid g;
        g.setFormatString(QStringLiteral("A|B"));
        fill(g, {QStringLiteral("1\tx"), QStringLiteral("1\t這是一段很長很長的中文說明文字")});
        g.AutoSize(0, 1);
        QVERIFY(g.ColWidth(1) > g.ColWidth(0));
        QCOMPARE(g.ColWidth(1) % 15, 0);
        QVERIFY(g.horizontalHeader()->sectionSize(1) * 15 == g.ColWidth(1));
        QVERIFY(g.horizontalHeader()->sectionSize(1) > g.fontMetrics().horizontalAdvance(g.TextMatrix(2, 1)));
    }

    // Sizes set in twips read back unchanged. At 15 twips per pixel, 1500 gives 100 pixels, 600
    // gives 40 and 450 gives 30. Grid row 0 sizes the horizontal header, and grid row 2 is view
    // row 1.
    void widthsAndHeightsInTwips()
    {
        FlexGrid g;
        g.setFormatString(QStringLiteral("A|B"));
        fill(g, {QStringLiteral("1"), QStringLiteral("2")});
        g.setColWidth(0, 1500);
        QCOMPARE(g.ColWidth(0), 1500);
        QCOMPARE(g.horizontalHeader()->sectionSize(0), 100);
        g.setRowHeight(2, 600);
        QCOMPARE(g.RowHeight(2), 600);
        QCOMPARE(g.rowHeight(1), 40);
        g.setRowHeight(0, 450);
        QCOMPARE(g.RowHeight(0), 450);
        QCOMPARE(g.horizontalHeader()->height(), 30);
    }

    // Colours a cell range. For row 0 the colour goes to the horizontal header's ForegroundRole,
    // and only for the columns in range.
    void cellForeColorOnHeaderAndCells()
    {
        FlexGrid g;
        g.setFormatString(QStringLiteral("A|B|C"));
        fill(g, {QStringLiteral("1\t2\t3")});
        g.setCellForeColor(0, 1, 0, 1, QColor(255, 0, 0));
        QCOMPARE(g.model()->headerData(1, Qt::Horizontal, Qt::ForegroundRole).value<QBrush>().color(),
                 QColor(255, 0, 0));
        QCOMPARE(g.model()->headerData(0, Qt::Horizontal, Qt::ForegroundRole), QVariant());
        g.setCellForeColor(0, 1, 0, 1, QColor()); // back to the window-text colour
        // An invalid QColor removes the role instead of storing a colour.
        QCOMPARE(g.model()->headerData(1, Qt::Horizontal, Qt::ForegroundRole), QVariant());
        g.setCellForeColor(1, 0, 1, 2, Qt::blue);
        QCOMPARE(g.CellForeColor(1, 2), QColor(Qt::blue));
    }

    // Clear blanks every cell, header texts included, but keeps the row and column counts.
    void clearEmptiesCellsOnly()
    {
        FlexGrid g;
        g.setFormatString(QStringLiteral("A|B"));
        fill(g, {QStringLiteral("1\t2")});
        g.Clear();
        QCOMPARE(g.Rows(), 2);
        QCOMPARE(g.Cols(), 2);
        QCOMPARE(g.TextMatrix(0, 0), QString());
        QCOMPARE(g.TextMatrix(1, 1), QString());
    }

    // After setRows(0), FixedRows is 0, so AddItem rows are all data rows: the model counts both,
    // and the horizontal header hides because there is no header row. A fixed column stays in the
    // model but is not selectable.
    void fixedColumnsAndNoFixedRows()
    {
        CheckedGrid c;
        FlexGrid &g = c.grid;
        g.setRows(0);
        g.setCols(1);
        QCOMPARE(g.FixedRows(), 0);
        g.AddItem(QStringLiteral("RNo"));
        g.AddItem(QStringLiteral("Name"));
        g.setFixedCols(1);
        g.setCols(3);
        g.setTextMatrix(0, 1, QStringLiteral("7"));
        QCOMPARE(g.Rows(), 2);
        QCOMPARE(g.model()->rowCount(), 2);
        QVERIFY(g.horizontalHeader()->isHidden());
        QCOMPARE(g.model()->data(g.model()->index(0, 1)).toString(), QStringLiteral("7"));
        QVERIFY(!(g.model()->flags(g.model()->index(0, 0)) & Qt::ItemIsSelectable));
        QVERIFY(g.model()->flags(g.model()->index(0, 1)) & Qt::ItemIsSelectable);
    }

    // KeyDown gets the key code by reference and KeyPress the character code; setting either to 0
    // swallows the key. The grid is a child of KeySink, so any key it passes on is counted there.
    void keyEventsCanBeSwallowed()
    {
        KeySink parent;
        auto *g = new FlexGrid(&parent);
        g->setFormatString(QStringLiteral("A"));
        fill(*g, {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
        g->setRow(1);
        int swallowDown = 0;
        QList<int> pressed;
        connect(g, &FlexGrid::KeyDown, g, [&](int &key, Qt::KeyboardModifiers) {
            if (swallowDown && key == Qt::Key_Down)
                key = 0;
        });
        connect(g, &FlexGrid::KeyPress, g, [&](int &ascii) {
            pressed << ascii;
            if (ascii == 13)
                ascii = 0;
        });
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        g->setFocus();

        // The first Down moves from row 1 to 2. Once swallowDown is set, the second Down changes
        // nothing.
        QTest::keyClick(g, Qt::Key_Down);
        QCOMPARE(g->Row(), 2);
        swallowDown = 1;
        QTest::keyClick(g, Qt::Key_Down);
        QCOMPARE(g->Row(), 2);

        QTest::keyClick(g, Qt::Key_Return); // swallowed: never reaches the window
        QTest::keyClick(g, Qt::Key_Escape); // not swallowed: the grid passes it on
        QTest::keyClick(g, Qt::Key_A);
        // KeyPress sees Return (13), Escape (27) and 'a', but the parent counts only one key,
        // Escape. Return was zeroed, and Down and 'a' go no further than the grid.
        QCOMPARE(pressed, (QList<int>{13, 27, 'a'}));
        QCOMPARE(parent.keys, 1);
    }

    // A click on a cell sets MouseRow and makes that row current. A double click emits DblClick,
    // and a click in empty space reports MouseRow -1.
    void clickReportsMouseRow()
    {
        FlexGrid g;
        g.setFormatString(QStringLiteral("A|B"));
        fill(g, {QStringLiteral("1\tx"), QStringLiteral("2\ty")});
        QSignalSpy clicks(&g, &FlexGrid::Click);
        QSignalSpy dbl(&g, &FlexGrid::DblClick);
        g.resize(300, 200);
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, cellPoint(g, 2));
        QCOMPARE(clicks.count(), 1);
        QCOMPARE(g.MouseRow(), 2);
        QCOMPARE(g.Row(), 2);
        QTest::mouseDClick(g.viewport(), Qt::LeftButton, {}, cellPoint(g, 1));
        QCOMPARE(dbl.count(), 1);
        // Three pixels above the bottom of a 200-pixel window lies below the two data rows, so no
        // row is hit.
        QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, QPoint(5, g.viewport()->height() - 3));
        QCOMPARE(g.MouseRow(), -1);
    }

    // With 200 rows in a 150-pixel window, row 150 starts out of view. ShowCell scrolls it in, and
    // setTopRow(60) puts row 60 on top, which pushes row 1 out.
    void visibilityAndTopRow()
    {
        FlexGrid g;
        g.setCols(1);
        for (int i = 0; i < 200; ++i)
            g.AddItem(QString::number(i));
        g.resize(200, 150);
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        QVERIFY(g.RowIsVisible(1));
        QVERIFY(!g.RowIsVisible(150));
        g.ShowCell(150, 0);
        QVERIFY(g.RowIsVisible(150));
        g.setTopRow(60);
        QCOMPARE(g.TopRow(), 60);
        QVERIFY(!g.RowIsVisible(1));
    }

    // SelectionListBox reads back as 3 and switches the view to whole-row selection. Row 1 to
    // RowSel 2 then selects model rows 0 and 1.
    void selectionModes()
    {
        FlexGrid g;
        g.setCols(2);
        fill(g, {QStringLiteral("1"), QStringLiteral("2")});
        g.setSelectionMode(FlexGrid::SelectionListBox);
        QCOMPARE(g.SelectionMode(), 3);
        QCOMPARE(g.selectionBehavior(), QAbstractItemView::SelectRows);
        g.setRow(1);
        g.setRowSel(2);
        QCOMPARE(g.RowSel(), 2);
        QVERIFY(g.selectionModel()->isRowSelected(0, QModelIndex()));
        QVERIFY(g.selectionModel()->isRowSelected(1, QModelIndex()));
    }
};

RAVELO_TEST(TestFlexGrid)
#include "tst_flexgrid.moc"
