// Saving the export grid as comma text, Excel 97-2003 workbook (read back from
// its OLE2 container record by record) and .xlsx workbook (read back with
// unzip), from a fresh sheet or from the sample Report.xls.
#include "app/ScriptedUi.h"
#include "app/globals.h"
#include "app/settings.h"
#include "report/export.h"
#include "report/export_xls.h"
#include "tests/common/TestRegistry.h"
#include "tests/common/TmpfsMount.h"
#include "ui/grid/FlexGrid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QtEndian>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>

using namespace ravelo;

namespace {

// Returns an empty array when the file cannot be opened, so a missing file compares equal to an
// empty one; tests that care check existence separately.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncates any existing file. A failed open stops only this helper, because QVERIFY returns from
// the function it is in, so the calling test goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The export grid as a report leaves it: title line, then lines cut into
// cells, the rest of the columns empty.
void fillGrid(FlexGrid &grid, const QVector<QStringList> &lines, int cols)
{
    // No fixed rows or columns, so row 0 of the grid is the title line and not a header. Columns
    // past the end of a line keep no text.
    grid.setFixedRows(0);
    grid.setFixedCols(0);
    grid.setCols(cols);
    grid.setRows(lines.size());
    for (int r = 0; r < lines.size(); ++r)
        for (int c = 0; c < lines[r].size(); ++c)
            grid.setTextMatrix(r, c, lines[r][c]);
}

// Excel-style cell texts of a sheet row, up to col count.
QStringList sheetRow(const xls::Sheet &sheet, int row, int cols)
{
    // A cell the sheet has no record for comes back as an empty string from value(), so rows with
    // blank cells still have exactly cols entries.
    QStringList out;
    for (int c = 0; c < cols; ++c)
        out << sheet.text.value({row, c});
    return out;
}

QVector<QStringList> bigReport(int rows)
{
    // The title line has one cell and the column-name line three. The data lines below have four
    // cells each. The last column is zero-padded so it must stay text.
    QVector<QStringList> lines{{QStringLiteral("票券庫存登錄")}, {QStringLiteral("入庫單號"), QStringLiteral("張數"), QStringLiteral("備註")}};
    // i counts data lines only, so with rows = 2000 the two heading lines leave i running from 0
    // to 1997. That gives a last line of "R240507-1997" and "01997", which largeGrid looks for.
    // The third cell holds a comma and quotes, so CSV quoting is tested on every line.
    for (int i = 0; lines.size() < rows; ++i)
        lines.append({QStringLiteral("R240507-%1").arg(i, 4, 10, QLatin1Char('0')), QString::number(i % 50),
                      QStringLiteral("門市%1,\"批\"%2").arg(i % 40).arg(i), QStringLiteral("%1").arg(i, 5, 10, QLatin1Char('0'))});
    return lines;
}

QString unzipEntry(const QString &zip, const QString &entry)
{
    // unzip -p writes the entry's bytes to standard output. An empty string stands for a missing
    // entry, a failed run, or a run taking longer than 30 seconds.
    QProcess p;
    p.start(QStringLiteral("unzip"), {QStringLiteral("-p"), zip, entry});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Little-endian record builders for hand-made workbook streams.
QByteArray le16(quint16 v) { return QByteArray(1, char(v & 0xFF)) + QByteArray(1, char(v >> 8)); }
// Both builders put the low byte first. For example, le32(0x00010002) gives the bytes 02 00 01 00.
QByteArray le32(quint32 v) { return le16(quint16(v & 0xFFFF)) + le16(quint16(v >> 16)); }
// The record header is the type, then the data length, two bytes each, so a record's data always
// starts 4 bytes after its offset. The position patches below depend on this.
QByteArray rec(quint16 type, const QByteArray &data) { return le16(type) + le16(quint16(data.size())) + data; }
QByteArray utf16(const QString &s)
{
    // Writes UTF-16 code units. A character outside the BMP becomes two units, each written with
    // le16.
    QByteArray b;
    for (QChar c : s)
        b += le16(c.unicode());
    return b;
}
// Builds a LABELSST cell record with the row, the column, the fixed value 15, and the index of the
// string in the SST.
QByteArray labelSst(quint16 row, quint16 col, quint32 sst) { return rec(xls::kLabelSst, le16(row) + le16(col) + le16(15) + le32(sst)); }

// A workbook as Excel writes it, unlike ours: 8-bit strings, a rich text
// string, a string with phonetic data split over SST and CONTINUE (8-bit
// before the split, 16-bit after), ROW and DBCELL blocks with their INDEX,
// and a second sheet after REPORT.
QByteArray excelLikeStream()
{
    // Two BOF records that differ only in their second field. bof5 opens the workbook globals, and
    // bof16 opens each worksheet.
    const QByteArray bof5 = rec(xls::kBof, le16(0x0600) + le16(5) + le16(0x0DBB) + le16(0x07CC) + le32(0) + le32(6));
    const QByteArray bof16 = rec(xls::kBof, le16(0x0600) + le16(0x10) + le16(0x0DBB) + le16(0x07CC) + le32(0) + le32(6));
    // EOF has no data, so it is a bare 4-byte header.
    const QByteArray eof = rec(xls::kEof, QByteArray());
    // The SST data starts with its two 32-bit counts, then holds three strings. Each string is a
    // 16-bit character count followed by an option byte.
    QByteArray sst = le32(5) + le32(3);
    // "Title" is stored as plain 8-bit characters, since the option byte is 0.
    sst += le16(5) + QByteArray(1, 0) + QByteArray("Title");
    // Option 0x09 marks a string with 16-bit characters and formatting runs. The run count (1)
    // comes before the characters, and one 4-byte run follows them.
    sst += le16(2) + QByteArray(1, 0x09) + le16(1) + utf16(QStringLiteral("粗體")) + le16(0) + le16(1);
    // The count is 6, but only "abc" fits before the record ends. Option 0x04 announces phonetic
    // data, whose 4-byte size comes before the characters.
    sst += le16(6) + QByteArray(1, 0x04) + le32(4) + QByteArray("abc");
    // The CONTINUE record gives the rest of the string. It starts with a new option byte of 0x01,
    // so "def" is read as 16-bit. The 4 phonetic bytes follow, and the reader must skip them.
    // appendToExcelWrittenSheet expects "abcdef" back.
    const QByteArray cont = QByteArray(1, 0x01) + utf16(QStringLiteral("def")) + QByteArray(4, 0x11);

    // The 32-bit position at the front of BOUNDSHEET is written as 0 here and patched later, once
    // the offset of each sheet's BOF is known.
    auto boundSheet = [](const QString &name) {
        return rec(xls::kBoundSheet, le32(0) + le16(0) + QByteArray(1, char(name.size())) + QByteArray(1, 0) + name.toLatin1());
    };
    // The two BOUNDSHEET records come in the same order as the sheets that follow, REPORT and then
    // Other. The patch loop relies on that order.
    QByteArray globals = bof5 + boundSheet(QStringLiteral("REPORT")) + boundSheet(QStringLiteral("Other"))
                         + rec(xls::kSst, sst) + rec(xls::kContinue, cont) + rec(xls::kExtSst, le16(8)) + eof;
    // A ROW record. Its fields are fixed values that this test does not vary.
    auto row = [](quint16 r) { return rec(xls::kRow, le16(r) + le16(0) + le16(3) + le16(255) + le32(0) + le16(0x100) + le16(15)); };
    // INDEX with rwMac as its third field, and a zero placeholder in the 32-bit slot at data
    // offset 16. That slot is later set to the sheet's DBCELL offset.
    auto index = [](quint32 rwMac) { return rec(xls::kIndex, le32(0) + le32(0) + le32(rwMac) + le32(0) + le32(0)); };
    // The second field is one past the last used row: 2 for rows 0 and 1. After two rows are
    // appended, the test expects it to read 4.
    const QByteArray dims = rec(xls::kDimensions, le32(0) + le32(2) + le16(0) + le16(3) + le16(0));
    const QByteArray window = rec(xls::kWindow2, QByteArray(18, 0));
    // The double is copied as its raw 8 bytes. The test later reads back 3.5 from the second
    // sheet.
    double v = 3.5;
    const QByteArray number = rec(xls::kNumber, le16(0) + le16(0) + le16(15) + QByteArray(reinterpret_cast<const char *>(&v), 8));
    // REPORT puts "Title" in A1 and fills B1 with "粗體", "abcdef" and "Title" again. The sheet uses
    // the shared string 0 twice, so appending has to keep the existing SST indexes valid.
    const QByteArray report = bof16 + index(2) + dims + row(0) + row(1) + labelSst(0, 0, 0) + labelSst(1, 0, 1)
                              + labelSst(1, 1, 2) + labelSst(1, 2, 0) + rec(xls::kDbCell, le32(0) + le16(0))
                              + window + eof;
    // The second sheet holds a single NUMBER cell, so the test can check that appending to REPORT
    // leaves another sheet's cells alone.
    const QByteArray other = bof16 + index(1) + row(0) + number + rec(xls::kDbCell, le32(0)) + window + eof;
    QByteArray stream = globals + report + other;

    // Positions: the two sheets, and in each INDEX its DBCELL.
    QVector<xls::Record> recs = xls::splitRecords(stream);
    // Offset 0 is the BOF of the globals. Skipping it leaves only the two sheet BOFs, in stream
    // order.
    QVector<qint64> bofs, dbcells;
    for (const xls::Record &r : recs) {
        if (r.type == xls::kBof && r.offset > 0)
            bofs << r.offset;
        if (r.type == xls::kDbCell)
            dbcells << r.offset;
    }
    // Every patch writes 4 bytes over a 4-byte placeholder, so the stream length stays the same.
    // This keeps valid the offsets that splitRecords found before the first patch.
    int sheet = 0, indexNo = 0;
    for (const xls::Record &r : recs) {
        if (r.type == xls::kBoundSheet)
            stream.replace(int(r.offset) + 4, 4, le32(quint32(bofs[sheet++])));
        if (r.type == xls::kIndex)
            stream.replace(int(r.offset) + 4 + 16, 4, le32(quint32(dbcells[indexNo++])));
    }
    return stream;
}

const QByteArray kOle2Magic = QByteArray::fromHex("d0cf11e0a1b11ae1");

} // namespace

// Each test function saves a FlexGrid through the export entry points. It then reads the output
// back from disk as bytes, as BIFF records, or as XML pulled out with unzip.
class TestExport : public QObject
{
    Q_OBJECT

    ScriptedUi ui;
    // The program folder from before initTestCase, put back in cleanupTestCase. This keeps the
    // Report.xls samples written by these tests out of the real folder.
    QString savedProgramDir;
    // Holds every output file and the temporary program folder "prog". All of them are removed
    // when the test object is destroyed.
    QTemporaryDir dir;

    QString path(const QString &name) const { return dir.filePath(name); }
    // A file's path under a regular file: no program can create it.
    QString unwritable(const QString &name) const
    {
        // Creates a regular file once and returns a path that treats it as a folder. Opening such
        // a path fails for any writer, which gives an unwritable target without needing
        // permissions.
        const QString blocker = dir.filePath(QStringLiteral("not-a-folder"));
        if (!QFile::exists(blocker))
            writeFile(blocker, "x");
        return blocker + QLatin1Char('/') + name;
    }
    // Report.xls in the program folder.
    static QString writeSample(const QVector<xls::SheetRows> &sheets)
    {
        // Exports look for this file in ProgramDir(). Its presence changes how .xls output is
        // built, as fromSample and the sample failure tests show.
        const QString sample = QDir(ProgramDir()).filePath(QStringLiteral("Report.xls"));
        xls::OleOutput out;
        // The path is returned even if opening fails. A later failure then shows up in the test's
        // own checks.
        if (out.open(sample))
            out.commit(xls::buildWorkbook(sheets));
        return sample;
    }
    bool errorBoxWith(const QString &tag) const
    {
        // Looks only at entries that are not ShowMsg notices. An error box is recognised by the
        // tag in its text, such as a function name like "frmVSPBlank_Save2XLS".
        for (const ScriptedUi::Shown &s : ui.shown)
            if (!s.isShowMsg && s.text.contains(tag))
                return true;
        return false;
    }

    // One row per kind of cell text: what the comma text and a sheet hold.
    static void cellTable()
    {
        // The expected values differ by format. CSV keeps the text, quoted and with doubled quotes
        // where needed. A sheet keeps the text but drops the blanks around "it's".
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("csvField");
        QTest::addColumn<QString>("sheetText");

        QTest::newRow("comma") << QString::fromUtf8("a,b") << QString::fromUtf8("\"a,b\"") << QString::fromUtf8("a,b");
        QTest::newRow("quotes") << QString::fromUtf8("他說\"好\"") << QString::fromUtf8("\"他說\"\"好\"\"\"") << QString::fromUtf8("他說\"好\"");
        QTest::newRow("newline") << QString::fromUtf8("第一行\r\n第二行") << QString::fromUtf8("\"第一行\r\n第二行\"") << QString::fromUtf8("第一行\r\n第二行");
        QTest::newRow("chinese") << QString::fromUtf8("白金卡禮券") << QString::fromUtf8("白金卡禮券") << QString::fromUtf8("白金卡禮券");
        QTest::newRow("empty") << QString::fromUtf8("") << QString::fromUtf8("") << QString::fromUtf8("");
        QTest::newRow("leading zeros") << QString::fromUtf8("0001") << QString::fromUtf8("0001") << QString::fromUtf8("0001");
        // The single quote and blanks need no CSV quoting, so the field is written as given. In a
        // sheet the same text is stored trimmed, as "it's".
        QTest::newRow("quote and blanks") << QString::fromUtf8("  it's  ") << QString::fromUtf8("  it's  ") << QString::fromUtf8("it's");
        QTest::newRow("outside the BMP") << QString::fromUtf8("𠀀字") << QString::fromUtf8("𠀀字") << QString::fromUtf8("𠀀字");
        // Longer than one record: the shared string goes on in CONTINUE records.
        const QString longText = QString(6000, QChar(0x6E2C));
        QTest::newRow("long text") << longText << longText << longText;
    }

private slots:
    void initTestCase()
    {
        // If the temporary folder cannot be made, every path built from it would be meaningless,
        // so the whole run stops here.
        QVERIFY(dir.isValid());
        ui.install();
        savedProgramDir = ProgramDir();
        // Points the program folder into the temporary directory before anything reads it. It must
        // be created too, since writeSample writes Report.xls there.
        setProgramDir(dir.filePath(QStringLiteral("prog")));
        QVERIFY(QDir().mkpath(ProgramDir()));
    }
    void cleanupTestCase()
    {
        setProgramDir(savedProgramDir);
        ScriptedUi::uninstall();
    }
    void init()
    {
        // Clears the recorded dialogs and gMsg, so each test's checks on ui.shown see only its own
        // messages.
        ui.clear();
        gMsg.clear();
        // Removes a sample left by an earlier test. Without this, a later export would be built
        // from that sample.
        QFile::remove(QDir(ProgramDir()).filePath(QStringLiteral("Report.xls")));
    }

    void defaultName()
    {
        // An empty report title falls back to a fixed default name. Any other title is used
        // unchanged as the file name.
        QCOMPARE(DefaultExportName(QString()), QStringLiteral("Ravelo報表輸出"));
        QCOMPARE(DefaultExportName(QStringLiteral("入庫清單")), QStringLiteral("入庫清單"));
    }

    // An installed program's folder is root's: a save dialog opened there
    // offers a place the clerk cannot write.
    void defaultSaveFolder()
    {
        // The current folder is restored at the end, whatever branch runs, so later tests that
        // build relative paths are not affected.
        const QString before = QDir::currentPath();
        QTemporaryDir work;
        QVERIFY(QDir::setCurrent(work.path()));
        // While the current folder is writable, it is itself the default.
        QCOMPARE(DefaultSaveFolder(), QFileInfo(work.path()).absoluteFilePath());

        const QString why = test::TmpfsMount::whyNot();
        // The read-only part needs a tmpfs mount. When whyNot() gives a reason, only the writable
        // check runs, and the test is skipped at the end.
        if (why.isEmpty()) {
            QTemporaryDir home;
            const QByteArray oldHome = qgetenv("HOME");
            // HOME is redirected so the fallback can be recognised as a prefix of a known
            // temporary path.
            qputenv("HOME", home.path().toUtf8());
            {
                test::TmpfsMount ro(QDir(work.path()).filePath(QStringLiteral("ro")), 64);
                QVERIFY(ro.ok());
                QVERIFY(ro.makeReadOnly());
                // With a read-only current folder, the default must move elsewhere. The check says
                // only that it lies under HOME.
                QVERIFY(QDir::setCurrent(QDir(work.path()).filePath(QStringLiteral("ro"))));
                const QString chosen = DefaultSaveFolder();
                QVERIFY2(chosen.startsWith(home.path()), qPrintable(chosen));
                // Leaves the mount point before the inner scope ends, so the TmpfsMount destructor
                // can unmount a folder that is not in use.
                QVERIFY(QDir::setCurrent(work.path()));
            }
            qputenv("HOME", oldHome);
        }
        // Skipping is left until after this line, so an environment without tmpfs still gets its
        // working folder restored.
        QVERIFY(QDir::setCurrent(before));
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
    }

    void buttons_data()
    {
        QTest::addColumn<bool>("xlsButton");
        QTest::addColumn<QString>("answer"); // the dialog's answer; empty = cancelled
        QTest::addColumn<QString>("expectedFilter");

        // Each button offers its own filter list. The .xls button lists .xls first and .xlsx
        // second.
        const QString csvFilter = QStringLiteral("csv檔案(*.csv);;所有檔案(*)");
        const QString xlsFilter = QStringLiteral("xls檔案(*.xls);;xlsx檔案(*.xlsx);;所有檔案(*)");
        QTest::newRow("csv cancelled") << false << QString() << csvFilter;
        QTest::newRow("csv, no extension added") << false << QStringLiteral("按鈕報表") << csvFilter;
        QTest::newRow("xls cancelled") << true << QString() << xlsFilter;
        QTest::newRow("xls, no extension added") << true << QStringLiteral("按鈕報表") << xlsFilter;
    }

    void buttons()
    {
        QFETCH(bool, xlsButton);
        QFETCH(QString, answer);
        QFETCH(QString, expectedFilter);
        // An empty answer stands for a cancelled dialog. Otherwise the hook returns a path in the
        // temporary folder, given without any extension.
        const QString file = answer.isEmpty() ? QString() : path(answer);
        QString askedName, askedFilter;
        // Stands in for the save dialog. It records the suggested name and the filter, and returns
        // the scripted answer.
        setSaveNameHook([&](QWidget *, const QString &name, const QString &filter) {
            askedName = name;
            askedFilter = filter;
            return file;
        });
        // The .xls path may change the current folder. The folder is saved here, and restored
        // before any QCOMPARE, so a failing check does not leave it moved.
        const QString savedCwd = QDir::currentPath();
        const QStringList before = QDir(dir.path()).entryList(QDir::Files);
        FlexGrid grid;
        // Two columns with text in only the first cell. In CSV this gives the line "報表," followed
        // by CRLF.
        fillGrid(grid, {{QStringLiteral("報表")}}, 2);
        if (xlsButton)
            cmdSaveXLS_Click(nullptr, grid, QString());
        else
            cmdSaveDoc_Click(nullptr, grid, QString());
        const QString cwdAfter = QDir::currentPath();
        QDir::setCurrent(savedCwd);
        // The hook is cleared before the checks, so a failed comparison cannot leave it in place
        // for the next row.
        setSaveNameHook(nullptr);

        // An empty title leads to the default name being suggested, the same one defaultName
        // checks.
        QCOMPARE(askedName, QStringLiteral("Ravelo報表輸出"));
        QCOMPARE(askedFilter, expectedFilter);
        QVERIFY(ui.shown.isEmpty());
        QStringList after = QDir(dir.path()).entryList(QDir::Files);
        if (answer.isEmpty()) {
            QCOMPARE(after, before); // cancelled: nothing written
            return;
        }
        // Once the answer is removed, the folder must match its earlier state. The file was
        // therefore written under exactly the typed name, with no extension added and no temporary
        // file left.
        after.removeAll(answer);
        QCOMPARE(after, before);
        const QByteArray bytes = readAll(file);
        if (xlsButton) {
            QVERIFY(bytes.startsWith(kOle2Magic));
            // The dialog may have moved the current folder; the program folder is current again.
            QCOMPARE(QFileInfo(cwdAfter).canonicalFilePath(), QFileInfo(ProgramDir()).canonicalFilePath());
        } else {
            // The CSV starts with a UTF-8 byte order mark and ends each line with CRLF.
            QCOMPARE(bytes, QByteArray("\xEF\xBB\xBF") + QStringLiteral("報表,\r\n").toUtf8());
        }
        QFile::remove(file);
    }

    void csvCells_data() { cellTable(); }
    void csvCells()
    {
        QFETCH(QString, cell);
        QFETCH(QString, csvField);
        FlexGrid grid;
        // Three columns, so the title line pads with two commas and the cell under test sits
        // between "x" and "z".
        fillGrid(grid, {{QStringLiteral("報表")}, {QStringLiteral("x"), cell, QStringLiteral("z")}}, 3);
        const QString file = path(QStringLiteral("cells.csv"));
        QVERIFY(SaveDocTo(grid, file));
        const QByteArray expected = QByteArray("\xEF\xBB\xBF")
                                    + (QStringLiteral("報表,,\r\nx,") + csvField + QStringLiteral(",z\r\n")).toUtf8();
        QCOMPARE(readAll(file), expected);
        QVERIFY(ui.shown.isEmpty());
    }

    void xlsCells_data() { cellTable(); }
    void xlsCells()
    {
        QFETCH(QString, cell);
        QFETCH(QString, sheetText);
        FlexGrid grid;
        fillGrid(grid, {{QStringLiteral("報表")}, {QStringLiteral("x"), cell, QStringLiteral("z")}}, 3);
        const QString file = path(QStringLiteral("cells.xls"));
        // The target ends in .xls, and init removed any sample, so this is the plain-workbook path
        // with one sheet named REPORT.
        QVERIFY(SaveXLSTo(grid, file));
        QVERIFY(ui.shown.isEmpty());
        const xls::Workbook wb = xls::readWorkbook(file);
        QCOMPARE(wb.sheets.size(), 1);
        const xls::Sheet &sheet = wb.sheets[0];
        QCOMPARE(sheet.name, QStringLiteral("REPORT"));
        // Row 0 holds generated column names F0 to F2, so every grid row appears one row lower in
        // the sheet.
        QCOMPARE(sheetRow(sheet, 0, 3), QStringList({"F0", "F1", "F2"}));
        QCOMPARE(sheetRow(sheet, 1, 3), QStringList({"報表", "", ""}));
        QCOMPARE(sheetRow(sheet, 2, 3), QStringList({"x", sheetText, "z"}));
        // An empty grid cell gets no record at all, not an empty text cell.
        QCOMPARE(sheet.text.contains({2, 1}), !sheetText.isEmpty());
        QVERIFY(sheet.number.isEmpty()); // every cell is a text cell, "0001" included
        QCOMPARE(sheet.lastRow, 2);
    }

    void xlsxCells_data() { cellTable(); }
    void xlsxCells()
    {
        QFETCH(QString, cell);
        QFETCH(QString, sheetText);
        // This row is skipped rather than failed when unzip is missing, since reading the .xlsx
        // back needs it.
        if (QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty())
            QSKIP("unzip is not installed");
        FlexGrid grid;
        fillGrid(grid, {{QStringLiteral("報表")}, {QStringLiteral("x"), cell, QStringLiteral("z")}}, 3);
        const QString file = path(QStringLiteral("cells.xlsx"));
        QVERIFY(SaveXLSTo(grid, file));
        QVERIFY(ui.shown.isEmpty());
        const QString strings = unzipEntry(file, QStringLiteral("xl/sharedStrings.xml"));
        const QString sheet = unzipEntry(file, QStringLiteral("xl/worksheets/sheet1.xml"));
        const QString book = unzipEntry(file, QStringLiteral("xl/workbook.xml"));
        QVERIFY(book.contains(QStringLiteral("name=\"REPORT\"")));
        QVERIFY(strings.contains(QStringLiteral("<t>F2</t>")));
        QVERIFY(strings.contains(QStringLiteral("<t>報表</t>")));
        if (!sheetText.isEmpty()) {
            // Builds what the shared strings part must contain. toHtmlEscaped escapes &, < and >
            // as XML needs. The quote is turned back into a plain ", and each CR becomes _x000D_,
            // matching how the writer stores them.
            QString xml = sheetText.toHtmlEscaped();
            xml.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
            xml.replace(QStringLiteral("\r"), QStringLiteral("_x000D_"));
            QVERIFY2(strings.contains(xml), qPrintable(strings.left(300)));
        }
        // Row 3 holds x, the cell (when not empty) and z, all shared strings.
        const int cellsInRow3 = sheet.count(QStringLiteral("<c r=\"")) - 3 - 1;
        QCOMPARE(cellsInRow3, sheetText.isEmpty() ? 2 : 3);
        // Every cell a shared-string (text) cell, "0001" included.
        QCOMPARE(sheet.count(QStringLiteral(" t=\"s\"")), sheet.count(QStringLiteral("<c r=\"")));
    }

    void workbookRecords()
    {
        FlexGrid grid;
        // Setting 100 columns makes the names row run from F0 to F99, even though no line has more
        // than two cells.
        fillGrid(grid, {{QStringLiteral("報表")}, {QStringLiteral("0001"), QStringLiteral("中文")}}, 100);
        const QString file = path(QStringLiteral("records.xls"));
        QVERIFY(Save2XLS(grid, file));
        QVERIFY(readAll(file).startsWith(kOle2Magic));
        const QByteArray stream = xls::readWorkbookStream(file);
        // BOF of BIFF8 workbook globals.
        QCOMPARE(stream.left(8), QByteArray::fromHex("0908100000060500"));
        const xls::Workbook wb = xls::parseWorkbook(stream);
        QCOMPARE(wb.globalTypes.first(), quint16(xls::kBof));
        QCOMPARE(wb.globalTypes.last(), quint16(xls::kEof));
        QVERIFY(wb.globalTypes.contains(xls::kBoundSheet));
        QVERIFY(wb.globalTypes.contains(xls::kSst));
        QVERIFY(wb.globalTypes.contains(xls::kExtSst));
        const QVector<quint16> &types = wb.sheets.at(0).recordTypes;
        QCOMPARE(types.first(), quint16(xls::kBof));
        // DIMENSIONS must come straight after the sheet's BOF.
        QCOMPARE(types.at(1), quint16(xls::kDimensions));
        QCOMPARE(types.last(), quint16(xls::kEof));
        // 100 names, the title and two cells: each non-empty cell is exactly one LABELSST, and
        // empty cells add none.
        QCOMPARE(types.count(xls::kLabelSst), 100 + 3); // F0..F99, the title, two cells
        const xls::Sheet &sheet = wb.sheets.at(0);
        QCOMPARE(sheet.text.value({0, 0}), QStringLiteral("F0"));
        QCOMPARE(sheet.text.value({0, 99}), QStringLiteral("F99"));
        QCOMPARE(sheet.text.value({1, 0}), QStringLiteral("報表"));
        QCOMPARE(sheet.text.value({2, 0}), QStringLiteral("0001"));
        QVERIFY(!types.contains(xls::kNumber));
        QVERIFY(!types.contains(xls::kRk));
        // Shared strings: each text once.
        QCOMPARE(wb.sst.count(QStringLiteral("0001")), 1);
        // All 103 texts are distinct, so the string table holds one entry per LABELSST.
        QCOMPARE(wb.sst.size(), 100 + 3);
    }

    void largeGrid_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("csv") << QString::fromUtf8("big.csv");
        QTest::newRow("xls") << QString::fromUtf8("big.xls");
        QTest::newRow("xlsx") << QString::fromUtf8("big.xlsx");
    }

    void largeGrid()
    {
        QFETCH(QString, name);
        // 2000 lines over 100 columns. This is enough that the .xls string table spills into
        // CONTINUE records.
        const QVector<QStringList> lines = bigReport(2000);
        FlexGrid grid;
        fillGrid(grid, lines, 100);
        const QString file = path(name);
        // The same grid goes through the CSV writer or the spreadsheet writer, chosen by the
        // extension.
        QVERIFY(name.endsWith(QStringLiteral(".csv")) ? SaveDocTo(grid, file) : SaveXLSTo(grid, file));
        QVERIFY(ui.shown.isEmpty());
        if (name.endsWith(QStringLiteral(".csv"))) {
            FlexGrid back;
            // CSV has no names row, so reading it back must give exactly 2000 rows and 100
            // columns. Cells past a line's end read back as empty, which value(c) also returns.
            QVERIFY(back.LoadGrid(file, 0));
            QCOMPARE(back.Rows(), 2000);
            QCOMPARE(back.Cols(), 100);
            for (int r = 0; r < lines.size(); ++r)
                for (int c = 0; c < 4; ++c)
                    QCOMPARE(back.TextMatrix(r, c), lines[r].value(c));
        } else if (name.endsWith(QStringLiteral(".xls"))) {
            const xls::Workbook wb = xls::readWorkbook(file);
            const xls::Sheet &sheet = wb.sheets.at(0);
            // The names row is at 0, so data rows run from 1 to 2000.
            QCOMPARE(sheet.lastRow, 2000);
            for (int r = 0; r < lines.size(); ++r)
                for (int c = 0; c < 4; ++c)
                    QCOMPARE(sheet.text.value({r + 1, c}), lines[r].value(c));
            QVERIFY(sheet.number.isEmpty());
            // The shared strings, with their commas, quotes and padded numbers, are too many for
            // one record.
            QVERIFY(wb.globalTypes.contains(xls::kContinue)); // the strings did not fit one record
        } else {
            if (QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty())
                QSKIP("unzip is not installed");
            const QString sheet = unzipEntry(file, QStringLiteral("xl/worksheets/sheet1.xml"));
            // .xlsx rows are numbered from 1: the names row is 1 and the data rows are 2 to 2001,
            // so no row 2002 may exist.
            QVERIFY(sheet.contains(QStringLiteral("<row r=\"2001\"")));
            QVERIFY(!sheet.contains(QStringLiteral("<row r=\"2002\"")));
            const QString strings = unzipEntry(file, QStringLiteral("xl/sharedStrings.xml"));
            // Line index 1997 is the last data line that bigReport produces for 2000 lines. Its
            // padded number "01997" must remain text.
            QVERIFY(strings.contains(QStringLiteral("<t>R240507-1997</t>")));
            QVERIFY(strings.contains(QStringLiteral("<t>01997</t>")));
        }
    }

    void existingFileReplaced_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("csv") << QString::fromUtf8("old.csv");
        QTest::newRow("xls") << QString::fromUtf8("old.xls");
        QTest::newRow("xlsx") << QString::fromUtf8("old.xlsx");
        // Without an extension, the names "報表" and "報表2" go through different writers. The CSV row
        // runs before the "報表2" file exists, so its "報表*" match still finds only its own file.
        QTest::newRow("no extension, csv") << QString::fromUtf8("報表");
        QTest::newRow("no extension, xls") << QString::fromUtf8("報表2");
    }

    void existingFileReplaced()
    {
        QFETCH(QString, name);
        const QString file = path(name);
        // 10000 bytes of 'o', far longer than any of the new outputs.
        writeFile(file, QByteArray(10000, 'o'));
        FlexGrid grid;
        fillGrid(grid, {{QStringLiteral("新報表")}}, 2);
        // The extensionless "報表" goes through SaveDocTo. Every other name goes through SaveXLSTo.
        const bool csv = name.endsWith(QStringLiteral(".csv")) || name == QStringLiteral("報表");
        QVERIFY(csv ? SaveDocTo(grid, file) : SaveXLSTo(grid, file));
        const QByteArray bytes = readAll(file);
        // If no run of 100 'o's is left, the old contents were truncated rather than written over
        // only at the front.
        QVERIFY(!bytes.contains(QByteArray(100, 'o')));
        if (csv)
            QCOMPARE(bytes, QByteArray("\xEF\xBB\xBF") + QStringLiteral("新報表,\r\n").toUtf8());
        else if (name.endsWith(QStringLiteral(".xlsx")))
            QVERIFY(bytes.startsWith("PK\x03\x04"));
        else
            QCOMPARE(xls::readWorkbook(file).sheets.at(0).text.value({1, 0}), QStringLiteral("新報表"));
        // Nothing else appears beside it: no extension added, no temporary left.
        QCOMPARE(QDir(dir.path()).entryList({name + QLatin1Char('*')}, QDir::Files), QStringList{name});
    }

    void unwritable_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("withSample");
        QTest::addColumn<QString>("errorTag"); // empty: the notice "無法開啟輸出檔:"
        // The CSV writer, and an .xls built from the sample, report a failure with an error box
        // carrying the writer's tag. The plain .xls and .xlsx writers use the ShowMsg notice
        // instead.
        QTest::newRow("csv") << QStringLiteral("x.csv") << false << QStringLiteral("frmPrint_cmdSaveDoc_Click");
        QTest::newRow("xls") << QStringLiteral("x.xls") << false << QString();
        QTest::newRow("xlsx") << QStringLiteral("x.xlsx") << false << QString();
        QTest::newRow("xls from the sample") << QStringLiteral("x.xls") << true << QStringLiteral("frmPrint_cmdSaveXLS_Click");
    }

    void unwritable()
    {
        QFETCH(QString, name);
        QFETCH(bool, withSample);
        QFETCH(QString, errorTag);
        // Writes a sample so this row goes through the sample-based .xls path, which reports
        // failure with its own box.
        if (withSample)
            writeSample({{QStringLiteral("REPORT"), {{QStringLiteral("範本標題")}}}});
        FlexGrid grid;
        fillGrid(grid, {{QStringLiteral("報表")}}, 2);
        const QString file = unwritable(name);
        // The path lies below a regular file, so the save must fail and must not create anything.
        QVERIFY(!(name.endsWith(QStringLiteral(".csv")) ? SaveDocTo(grid, file) : SaveXLSTo(grid, file)));
        QVERIFY(!QFile::exists(file));
        // Exactly one message is shown for the failure, whichever writer handled it.
        QCOMPARE(ui.shown.size(), 1);
        const ScriptedUi::Shown &s = ui.shown.first();
        if (!errorTag.isEmpty()) {
            QVERIFY(errorBoxWith(errorTag));
            return;
        }
        QVERIFY(s.isShowMsg);
        // The notice is the fixed prefix followed by the full target path. The same text is kept
        // in gMsg.
        QCOMPARE(s.text, QStringLiteral("無法開啟輸出檔:") + file);
        QCOMPARE(gMsg, s.text);
        QCOMPARE(s.title, QString());
        // The ShowMsg notice is shown with the return code "N".
        QCOMPARE(s.args.ret, QStringLiteral("N"));
    }

    void saveCsvToFolder()
    {
        FlexGrid grid;
        fillGrid(grid, {{QStringLiteral("報表")}}, 1);
        // A folder that does not exist fails even when a name is given. A real folder with no name
        // and no fallback fails too, and neither case shows any message.
        QVERIFY(!SaveCSV(grid, dir.filePath(QStringLiteral("missing")), QStringLiteral("a")));
        QVERIFY(!SaveCSV(grid, dir.path()));
        QVERIFY(ui.shown.isEmpty());
        // With no name given, the fallback "入庫" is used, with an upper-case .CSV extension added.
        // One column leaves no trailing comma.
        QVERIFY(SaveCSV(grid, dir.path(), QString(), QStringLiteral("入庫")));
        QCOMPARE(readAll(dir.filePath(QStringLiteral("入庫.CSV"))), QByteArray("\xEF\xBB\xBF") + QStringLiteral("報表\r\n").toUtf8());
        // A given name takes precedence over the fallback.
        QVERIFY(SaveCSV(grid, dir.path(), QStringLiteral("b"), QStringLiteral("入庫")));
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("b.CSV"))));
    }

    void fromSample()
    {
        // A sample with sheets before and after REPORT, REPORT with a heading
        // of its own.
        const QString sample = writeSample({
                {QStringLiteral("封面"), {{QStringLiteral("公司")}}},
                {QStringLiteral("REPORT"), {{QStringLiteral("門市報表"), QString(), QStringLiteral("機密")}, {}}},
                {QStringLiteral("Notes"), {{QStringLiteral("n1")}, {QString(), QStringLiteral("n2")}}}});
        // Kept so the test can check that exporting never changes the sample on disk.
        const QByteArray sampleBytes = readAll(sample);
        // 300 lines over 100 columns, enough to need several blocks of rows in the output sheet.
        const QVector<QStringList> lines = bigReport(300);
        FlexGrid grid;
        fillGrid(grid, lines, 100);
        const QString file = path(QStringLiteral("from sample.xls"));
        // A short file already sits at the target, so the sample-based path has to replace it.
        writeFile(file, "old");
        QVERIFY(SaveXLSTo(grid, file));
        QVERIFY(ui.shown.isEmpty());
        QCOMPARE(readAll(sample), sampleBytes);

        const xls::Workbook wb = xls::readWorkbook(file);
        // All three sample sheets survive in their order, and the report goes into REPORT only.
        QCOMPARE(wb.sheets.size(), 3);
        QCOMPARE(wb.sheets[0].text.value({0, 0}), QStringLiteral("公司"));
        const xls::Sheet &report = wb.sheets[1];
        // The sample's own heading stays in row 0, including the blank middle cell.
        QCOMPARE(sheetRow(report, 0, 3), QStringList({"門市報表", "", "機密"}));
        // Appended below the last used row, without the F1..F100 row.
        QCOMPARE(report.lastRow, 300);
        for (int r = 0; r < lines.size(); ++r)
            for (int c = 0; c < 4; ++c)
                QCOMPARE(report.text.value({r + 1, c}), lines[r].value(c));
        const xls::Sheet &notes = wb.sheets[2];
        QCOMPARE(notes.name, QStringLiteral("Notes"));
        QCOMPARE(notes.text.value({0, 0}), QStringLiteral("n1"));
        QCOMPARE(notes.text.value({1, 1}), QStringLiteral("n2"));
        // The sheet after REPORT keeps its last row and cells unchanged.
        QCOMPARE(notes.lastRow, 1);
    }

    void appendToExcelWrittenSheet()
    {
        const QByteArray stream = excelLikeStream();
        const xls::Workbook before = xls::parseWorkbook(stream);
        // The split string comes back whole as "abcdef", read as 8-bit before the CONTINUE and
        // 16-bit after it.
        QCOMPARE(before.sst, QStringList({"Title", "粗體", "abcdef"}));
        // The sheet is asked for as "report" but the stream names it "REPORT", so appendRows finds
        // it regardless of case. The appended rows reuse "Title" and contain an empty cell.
        const QByteArray after = xls::appendRows(stream, QStringLiteral("report"),
                                                 {{QStringLiteral("新1"), QStringLiteral("Title")}, {QString(), QStringLiteral("新2")}});
        const xls::Workbook wb = xls::parseWorkbook(after);
        QCOMPARE(wb.sheets.size(), 2);
        const xls::Sheet &report = wb.sheets[0];
        // The existing cells, including the rich and split strings, keep their texts after the
        // append, so the old SST indexes still point at the right strings.
        QCOMPARE(sheetRow(report, 0, 3), QStringList({"Title", "", ""}));
        QCOMPARE(sheetRow(report, 1, 3), QStringList({"粗體", "abcdef", "Title"}));
        // The new rows go directly below the last used row, with no names row. The empty cell gets
        // no text.
        QCOMPARE(sheetRow(report, 2, 3), QStringList({"新1", "Title", ""}));
        QCOMPARE(sheetRow(report, 3, 3), QStringList({"", "新2", ""}));
        QCOMPARE(report.lastRow, 3);
        // New cells inside the cell table, before the window settings.
        QVERIFY(report.recordTypes.lastIndexOf(xls::kLabelSst) < report.recordTypes.indexOf(xls::kWindow2));
        // Inserting records into REPORT shifts the second sheet, which must still be found and
        // read.
        QCOMPARE(wb.sheets[1].number.value({0, 0}), 3.5);
        QCOMPARE(wb.sst.size(), 6);

        // Every stored position still points at its record.
        const QVector<xls::Record> recs = xls::splitRecords(after);
        // Maps each record offset to its type, so every stored position can be checked against
        // what actually lies there.
        QHash<qint64, quint16> typeAt;
        for (const xls::Record &r : recs)
            typeAt.insert(r.offset, r.type);
        int indexes = 0;
        for (const xls::Record &r : recs) {
            if (r.type == xls::kBoundSheet)
                QCOMPARE(typeAt.value(qFromLittleEndian<quint32>(r.data.constData())), quint16(xls::kBof));
            if (r.type == xls::kIndex) {
                ++indexes;
                // The DBCELL position kept in each INDEX still lands on a DBCELL, so appendRows
                // moves these positions too.
                QCOMPARE(typeAt.value(qFromLittleEndian<quint32>(r.data.constData() + 16)), quint16(xls::kDbCell));
            }
            if (r.type == xls::kDimensions)
                QCOMPARE(qFromLittleEndian<quint32>(r.data.constData() + 4), 4u); // rows 0..3
        }
        // Both sheets' INDEX records were checked, not just one.
        QCOMPARE(indexes, 2);
    }

    void sampleKeepsOtherStreams()
    {
        // Document properties and a storage beside the workbook, as Excel
        // writes them, come along into the export.
        const QString sample = QDir(ProgramDir()).filePath(QStringLiteral("Report.xls"));
        // 13 visible bytes plus the terminating NUL, because of the explicit length of 14. The
        // copy must match byte for byte.
        const QByteArray props("\xFE\xFF properties", 14);
        const QByteArray workbook = xls::buildWorkbook(QStringLiteral("REPORT"), {{QStringLiteral("範本標題")}});
        {
            // The sample is built directly with libgsf, so it can hold streams and a storage that
            // the program's own writer never produces.
            GsfOutput *sink = gsf_output_stdio_new(QFile::encodeName(sample).constData(), nullptr);
            QVERIFY(sink);
            GsfOutfile *ole = gsf_outfile_msole_new(sink);
            auto stream = [](GsfOutfile *parent, const char *name, const QByteArray &bytes) {
                // FALSE makes a plain stream. The storage further down is made with TRUE.
                GsfOutput *o = gsf_outfile_new_child(parent, name, FALSE);
                gsf_output_write(o, size_t(bytes.size()), reinterpret_cast<const guint8 *>(bytes.constData()));
                gsf_output_close(o);
                g_object_unref(o);
            };
            stream(ole, "Workbook", workbook);
            stream(ole, "\005SummaryInformation", props);
            // A storage holding one stream. The export must carry the whole subtree over, not only
            // top-level streams.
            GsfOutput *dirOut = gsf_outfile_new_child(ole, "_VBA_PROJECT_CUR", TRUE);
            stream(GSF_OUTFILE(dirOut), "PROJECT", QByteArray("ID=1"));
            gsf_output_close(dirOut);
            g_object_unref(dirOut);
            // Closing the outer file writes the OLE directory, so it must come after every child
            // is closed. Only then is the sample complete on disk.
            gsf_output_close(GSF_OUTPUT(ole));
            g_object_unref(ole);
            g_object_unref(sink);
        }
        FlexGrid grid;
        fillGrid(grid, {{QStringLiteral("報表")}}, 2);
        const QString file = path(QStringLiteral("with properties.xls"));
        QVERIFY(SaveXLSTo(grid, file));
        // The report still lands in the workbook, below the sample's title in row 0.
        QCOMPARE(xls::readWorkbook(file).sheets.at(0).text.value({1, 0}), QStringLiteral("報表"));

        GsfInput *in = gsf_input_stdio_new(QFile::encodeName(file).constData(), nullptr);
        QVERIFY(in);
        GsfInfile *ole = gsf_infile_msole_new(in, nullptr);
        g_object_unref(in);
        QVERIFY(ole);
        auto read = [](GsfInput *input) {
            // The buffer is sized to the whole stream and filled in one read. The child's
            // reference is dropped here, so each child is read once only.
            QByteArray b(int(gsf_input_size(input)), 0);
            gsf_input_read(input, size_t(b.size()), reinterpret_cast<guint8 *>(b.data()));
            g_object_unref(input);
            return b;
        };
        GsfInput *propsIn = gsf_infile_child_by_name(ole, "\005SummaryInformation");
        // Looks the stream up by path inside the storage.
        GsfInput *project = gsf_infile_child_by_vname(ole, "_VBA_PROJECT_CUR", "PROJECT", nullptr);
        const int streams = gsf_infile_num_children(ole);
        g_object_unref(ole);
        QVERIFY(propsIn);
        QVERIFY(project);
        QCOMPARE(read(propsIn), props);
        QCOMPARE(read(project), QByteArray("ID=1"));
        // Workbook, the properties stream and the storage: exactly three entries, so no second
        // workbook stream was added beside the first.
        QCOMPARE(streams, 3); // one Workbook stream only
    }

    void sampleChosenAsTarget()
    {
        // Saving over the sample itself keeps its contents and adds the report.
        const QString sample = writeSample({{QStringLiteral("REPORT"), {{QStringLiteral("範本標題")}}}});
        FlexGrid grid;
        fillGrid(grid, {{QStringLiteral("報表")}, {QStringLiteral("a"), QStringLiteral("b")}}, 2);
        // The sample itself is the target. It must be read completely before it is replaced, or
        // its heading would be lost.
        QVERIFY(SaveXLSTo(grid, sample));
        const xls::Sheet sheet = xls::readWorkbook(sample).sheets.at(0);
        // The heading stays in row 0, and the two grid lines follow it directly.
        QCOMPARE(sheetRow(sheet, 0, 2), QStringList({"範本標題", ""}));
        QCOMPARE(sheetRow(sheet, 1, 2), QStringList({"報表", ""}));
        QCOMPARE(sheetRow(sheet, 2, 2), QStringList({"a", "b"}));
    }

    void tooManyRowsForXls()
    {
        // With the row of column names, one row more than a sheet holds.
        FlexGrid grid;
        grid.setFixedRows(0);
        grid.setCols(2);
        // The grid is exactly as tall as a sheet. The added names row pushes the last grid row one
        // past the limit.
        grid.setRows(xls::kMaxRows);
        grid.setTextMatrix(xls::kMaxRows - 1, 0, QStringLiteral("最後"));
        const QString file = path(QStringLiteral("too many.xls"));
        // The .xls save fails as a whole with an error box. It does not write a shortened file.
        QVERIFY(!SaveXLSTo(grid, file));
        QVERIFY(!QFile::exists(file));
        QVERIFY(errorBoxWith(QStringLiteral("frmVSPBlank_Save2XLS")));
        // The .xlsx format holds them.
        QVERIFY(SaveXLSTo(grid, path(QStringLiteral("many.xlsx"))));
    }

    void sampleWithoutReportSheet()
    {
        const QString sample = writeSample({{QStringLiteral("Sheet1"), {{QStringLiteral("a")}}}});
        FlexGrid grid;
        fillGrid(grid, {{QStringLiteral("報表")}}, 2);
        // A sample without a REPORT sheet makes the .xls export fail with an error box, not fall
        // back to a plain workbook.
        QVERIFY(!SaveXLSTo(grid, path(QStringLiteral("nosheet.xls"))));
        QVERIFY(errorBoxWith(QStringLiteral("frmVSPBlank_Save2XLS")));
    }

    void sampleNotAWorkbook()
    {
        // Text at the sample's path: the file exists but cannot be read as an OLE2 workbook.
        writeFile(QDir(ProgramDir()).filePath(QStringLiteral("Report.xls")), "plain text, no workbook");
        FlexGrid grid;
        fillGrid(grid, {{QStringLiteral("報表")}}, 2);
        const QString file = path(QStringLiteral("bad sample.xls"));
        QVERIFY(!SaveXLSTo(grid, file));
        QCOMPARE(ui.shown.size(), 1);
        // A sample that cannot be read is reported like an unwritable target: the notice names the
        // target path, not the sample.
        QCOMPARE(ui.shown.first().text, QStringLiteral("無法開啟輸出檔:") + file);
        QCOMPARE(ui.shown.first().title, QString());
    }

    // A full disk: the export fails, and the file it would have replaced is
    // left whole.
    void fullDiskKeepsTheTarget_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("csv") << QStringLiteral("report.csv");
        QTest::newRow("xls") << QStringLiteral("report.xls");
        QTest::newRow("xlsx") << QStringLiteral("report.xlsx");
    }
    void fullDiskKeepsTheTarget()
    {
        QFETCH(QString, name);
        const QString why = test::TmpfsMount::whyNot();
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        // A small tmpfs is used, so filling it is quick and stays contained. The target is written
        // before the disk is filled, so it already exists with known contents.
        test::TmpfsMount disk(path(QStringLiteral("full")), 256);
        QVERIFY(disk.ok());
        const QString file = disk.path(name);
        // 40 bytes repeated 200 times gives an 8000-byte target, large enough for any partial
        // overwrite to show.
        QByteArray before("last month's report, kept by the clerk\r\n");
        before = before.repeated(200);
        writeFile(file, before);
        QVERIFY(disk.fill());
        FlexGrid grid;
        QVector<QStringList> rows;
        // 300 rows of over 40 characters each, so every format needs more space than the filled
        // disk has.
        for (int r = 0; r < 300; ++r)
            rows.append({QStringLiteral("第%1列").arg(r), QString(40, QLatin1Char('x'))});
        fillGrid(grid, rows, 2);
        const bool saved = name.endsWith(QLatin1String(".csv")) ? SaveDocTo(grid, file) : SaveXLSTo(grid, file);
        QVERIFY(!saved);
        // Comparing the whole content shows that the target was neither truncated nor partly
        // rewritten when the new data could not be stored.
        QCOMPARE(readAll(file), before);
    }

    // A failed export from the sample leaves the file it would have replaced
    // as it was, and nothing beside it.
    void failedSampleExportKeepsTheTarget_data()
    {
        QTest::addColumn<QString>("sampleSheet");
        // An empty sheet name stands for a sample that is not a workbook at all. A named sheet
        // gives a valid workbook that lacks REPORT.
        QTest::newRow("sample is no workbook") << QString();
        QTest::newRow("sample without sheet REPORT") << QStringLiteral("Sheet1");
    }
    void failedSampleExportKeepsTheTarget()
    {
        QFETCH(QString, sampleSheet);
        if (sampleSheet.isEmpty())
            writeFile(QDir(ProgramDir()).filePath(QStringLiteral("Report.xls")), "plain text, no workbook");
        else
            writeSample({{sampleSheet, {{QStringLiteral("a")}}}});
        const QString file = path(QStringLiteral("last month.xls"));
        const QByteArray before("last month's report, kept by the clerk");
        writeFile(file, before);
        FlexGrid grid;
        fillGrid(grid, {{QStringLiteral("報表")}}, 2);
        // Both samples fail before anything is written. The target keeps its bytes, and no
        // temporary file named after it is left behind.
        QVERIFY(!SaveXLSTo(grid, file));
        QCOMPARE(readAll(file), before);
        QCOMPARE(QDir(QFileInfo(file).absolutePath()).entryList({QStringLiteral("last month.xls*")}, QDir::Files),
                 QStringList{QStringLiteral("last month.xls")});
    }
};

RAVELO_TEST(TestExport)
#include "tst_export.moc"
