// The Excel 97-2003 workbook (BIFF8 records in the "Workbook" stream of an
// OLE2 compound file) as far as the report export needs it: writing a new
// workbook of text cells, appending text rows to a sheet of an existing one,
// and reading a workbook's cells back (the append needs the last used row;
// tests check what was written).
#pragma once

#include <QByteArray>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

namespace ravelo::xls {

// Excel 97-2003 holds at most 65536 rows and 256 columns a sheet, 32767
// characters a cell.
constexpr int kMaxRows = 65536;
constexpr int kMaxCols = 256;
constexpr int kMaxCellChars = 32767;

enum RecordType : quint16 {
    kBof = 0x0809,
    kEof = 0x000A,
    kContinue = 0x003C,
    kBoundSheet = 0x0085,
    kSst = 0x00FC,
    kExtSst = 0x00FF,
    kLabelSst = 0x00FD,
    kLabel = 0x0204,
    kNumber = 0x0203,
    kRk = 0x027E,
    kMulRk = 0x00BD,
    kBlank = 0x0201,
    kMulBlank = 0x00BE,
    kFormula = 0x0006,
    kBoolErr = 0x0205,
    kRString = 0x00D6,
    kDimensions = 0x0200,
    kIndex = 0x020B,
    kWindow2 = 0x023E,
    kRow = 0x0208,
    kDbCell = 0x00D7,
};

// text cut to the length a cell holds.
QString clipCell(const QString &text);

struct Record
{
    quint16 type = 0;
    qint64 offset = 0; // of the record header in the stream
    QByteArray data;
};

// The records of a Workbook stream up to its end (padding after the last
// EOF is skipped).
QVector<Record> splitRecords(const QByteArray &stream);

struct Sheet
{
    QString name;
    QVector<quint16> recordTypes;        // in stream order, BOF to EOF
    QMap<QPair<int, int>, QString> text; // (row, col) -> string cells
    QMap<QPair<int, int>, double> number;
    int lastRow = -1;                    // highest row holding any cell record
};

struct Workbook
{
    QVector<quint16> globalTypes;
    QStringList sst;
    QVector<Sheet> sheets;
};

// Reads the "Workbook" stream of an OLE2 file. Throws RvError when the file
// is no compound file or holds no BIFF8 workbook.
QByteArray readWorkbookStream(const QString &path);
Workbook parseWorkbook(const QByteArray &stream);
inline Workbook readWorkbook(const QString &path) { return parseWorkbook(readWorkbookStream(path)); }

// The Workbook stream of a new workbook: sheets of rows of text cells (empty
// texts leave the cell empty). Rows past kMaxRows are not written.
struct SheetRows
{
    QString name;
    QVector<QStringList> rows;
};
QByteArray buildWorkbook(const QVector<SheetRows> &sheets);
inline QByteArray buildWorkbook(const QString &sheetName, const QVector<QStringList> &rows)
{
    return buildWorkbook(QVector<SheetRows>{{sheetName, rows}});
}

// The stream with rows appended below the last used row of sheet sheetName
// (case-insensitive). Throws RvError when the sheet is missing or the rows do
// not fit.
QByteArray appendRows(const QByteArray &stream, const QString &sheetName, const QVector<QStringList> &rows);

// Opening the output can fail (folder missing or not writable); that is the
// one failure the caller explains in its own words.
class OleOutput
{
public:
    // Creates the compound file beside path; nothing replaces path until
    // commit(). False when it cannot be created.
    bool open(const QString &path);
    // Copies every stream and storage of the compound file `from` except its
    // Workbook stream (document properties, macros of a sample workbook).
    void copyOtherStreams(const QString &from);
    // Writes the Workbook stream and replaces path. Throws RvError.
    void commit(const QByteArray &workbook);
    ~OleOutput();

private:
    void *m_sink = nullptr;
    void *m_ole = nullptr;
};

} // namespace ravelo::xls
