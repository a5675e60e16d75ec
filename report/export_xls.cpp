/*
 * Reads and writes the Workbook stream of Excel 97-2003 (BIFF8) files held in OLE2 compound files.
 * splitRecords cuts a stream into records; parseWorkbook decodes its shared strings and each
 * sheet's cell values; buildWorkbook makes a new stream of globals, one SST and sheets of LABELSST
 * cells; appendRows splices new cells and SST CONTINUE records into an existing stream and shifts
 * every stream position stored in it. readWorkbookStream loads the stream through libgsf.
 * OleOutput writes one back and needs its calls in order: open, then copyOtherStreams if wanted,
 * then commit; destroying it before commit abandons the output.
 */
#include "report/export_xls.h"

#include "app/errors.h"

#include <QFile>
#include <QHash>

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>

#include <algorithm>
#include <cstring>

namespace ravelo::xls {

namespace {

// Longest record body BIFF8 allows; longer data goes on in CONTINUE records.
constexpr int kMaxRecordData = 8224;
// Workbooks smaller than one big OLE2 sector would land in the mini stream,
// which some Excel versions refuse for the Workbook stream.
constexpr int kMinStreamSize = 4096;
// Cell format: built-in number format 49 ("@", text), so a cell such as
// "0001" stays text when the user edits it.
constexpr quint16 kTextXf = 15;

// Little-endian helpers, as BIFF stores every integer low byte first: put16(0x0600) appends the
// bytes 00 06. The get and set helpers read or patch at a byte offset and leave size checks to
// their callers.
void put8(QByteArray &b, quint8 v) { b.append(char(v)); }
void put16(QByteArray &b, quint16 v)
{
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
}
void put32(QByteArray &b, quint32 v)
{
    put16(b, quint16(v & 0xFFFF));
    put16(b, quint16(v >> 16));
}
quint16 get16(const QByteArray &b, int at)
{
    return quint16(quint8(b.at(at)) | (quint8(b.at(at + 1)) << 8));
}
quint32 get32(const QByteArray &b, int at) { return get16(b, at) | (quint32(get16(b, at + 2)) << 16); }
void set16(QByteArray &b, int at, quint16 v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}
void set32(QByteArray &b, int at, quint32 v)
{
    set16(b, at, quint16(v & 0xFFFF));
    set16(b, at + 2, quint16(v >> 16));
}

// One record is a two-byte type, a two-byte body length, then the body; splitRecords reads the
// same layout back.
void putRecord(QByteArray &out, quint16 type, const QByteArray &data)
{
    put16(out, type);
    put16(out, quint16(data.size()));
    out += data;
}

QByteArray fromHex(const char *hex) { return QByteArray::fromHex(hex); }

// kind 0x0005 opens the workbook globals and 0x0010 a worksheet, as buildWorkbook passes them; the
// leading 0x0600 is the version that parseWorkbook and appendRows check.
QByteArray bof(quint16 kind)
{
    QByteArray d;
    put16(d, 0x0600); // BIFF8
    put16(d, kind);
    put16(d, 0x0DBB);
    put16(d, 0x07CC);
    put32(d, 0);
    put32(d, 0x06);
    return d;
}

// A sheet name as ShortXLUnicodeString, always stored as UTF-16.
QByteArray shortString(const QString &s)
{
    // One length byte holding the count of UTF-16 units, flag 1 for two-byte characters, then the
    // units, so "Arial" takes 1 + 1 + 10 = 12 bytes.
    QByteArray d;
    put8(d, quint8(s.size()));
    put8(d, 1);
    for (QChar c : s)
        put16(d, c.unicode());
    return d;
}

// records are the serialized SST or CONTINUE records; each bucket holds, for one in every dsst
// strings, the absolute stream position of the string and its offset inside its record counting
// the 4-byte record header, which extSst writes out.
struct SstOut
{
    QByteArray records;
    struct Bucket
    {
        quint32 streamPos;
        quint16 recordOffset;
    };
    QVector<Bucket> buckets;
};

// Strings as SST (or, with first = CONTINUE, a tail of CONTINUE records for an
// existing SST). startPos is the stream position the records will start at.
// A string split between records goes on after a one-byte flag.
SstOut sstRecords(const QStringList &strings, quint32 total, quint32 unique, qint64 startPos, bool header, int dsst)
{
    SstOut out;
    QByteArray cur;
    quint16 curType = header ? kSst : kContinue;
    qint64 curStart = startPos;
    if (header) {
        put32(cur, total);
        put32(cur, unique);
    }
    auto flush = [&] {
        putRecord(out.records, curType, cur);
        curType = kContinue;
        cur.clear();
        // Start position of the next record: startPos plus every byte already emitted.
        curStart = startPos + out.records.size();
    };
    for (int i = 0; i < strings.size(); ++i) {
        const QString &s = strings.at(i);
        // A string header takes 3 bytes and one character 2, so with fewer than 5 bytes free the
        // record is closed first and no header is split between records.
        if (kMaxRecordData - cur.size() < 5) // header and one character
            flush();
        // For the first SST string the 8 count bytes come first, so its recordOffset is 4 + 8 =
        // 12.
        if (dsst > 0 && i % dsst == 0)
            out.buckets.append({quint32(curStart + 4 + cur.size()), quint16(4 + cur.size())});
        put16(cur, quint16(s.size()));
        put8(cur, 1);
        int pos = 0;
        for (;;) {
            // Only whole two-byte characters fit: with 5 bytes free, 2 characters go in and the
            // last byte stays unused before the flush and the fresh flag byte.
            const int take = std::min<int>((kMaxRecordData - cur.size()) / 2, s.size() - pos);
            for (int k = 0; k < take; ++k)
                put16(cur, s.at(pos + k).unicode());
            pos += take;
            if (pos >= s.size())
                break;
            flush();
            put8(cur, 1);
        }
    }
    // With header set the SST record is written even for zero strings, so an empty workbook still
    // gets an SST with counts 0; a CONTINUE tail with nothing to hold writes no record.
    if (!cur.isEmpty() || header)
        flush();
    return out;
}

// One EXTSST bucket per this many strings, at least 8: 1000 unique strings give 1000/128 + 1 = 8,
// 2000 give 16.
int sstBucketSize(int unique) { return std::max(8, unique / 128 + 1); }

QByteArray extSst(const SstOut &sst, int dsst)
{
    // The bucket size, then 8 bytes per bucket: stream position, offset in record and a zero word.
    QByteArray d;
    put16(d, quint16(dsst));
    for (const SstOut::Bucket &b : sst.buckets) {
        put32(d, b.streamPos);
        put16(d, b.recordOffset);
        put16(d, 0);
    }
    return d;
}

// Shared strings of the rows: the table of unique texts, and for each
// non-empty cell its index.
struct StringTable
{
    // add counts every call in total and returns the earlier index for a repeated text, so each
    // distinct text is stored once: "A", "B", "A" give total 3, two strings and indexes 0, 1, 0.
    QStringList strings;
    QHash<QString, quint32> index;
    quint32 total = 0;
    quint32 add(const QString &s)
    {
        ++total;
        auto it = index.constFind(s);
        if (it != index.constEnd())
            return it.value();
        const quint32 i = quint32(strings.size());
        strings.append(s);
        index.insert(s, i);
        return i;
    }
};

// Cell records (LABELSST) for rows starting at firstRow; sst indexes start at
// sstBase. Returns the number of columns used.
int cellRecords(QByteArray &out, const QVector<QStringList> &rows, int firstRow, StringTable &table, quint32 sstBase)
{
    // Rows past kMaxRows and columns past kMaxCols are dropped, and cells empty after clipCell get
    // neither a record nor a string. Each LABELSST body is 10 bytes: row, column, kTextXf and a
    // 32-bit SST index, which is sstBase plus the table index so new strings follow those already
    // in the stream. A row with text only at columns 0 and 3 makes the result 4.
    int cols = 0;
    for (int r = 0; r < rows.size() && firstRow + r < kMaxRows; ++r) {
        const QStringList &row = rows.at(r);
        for (int c = 0; c < row.size() && c < kMaxCols; ++c) {
            const QString text = clipCell(row.at(c));
            if (text.isEmpty())
                continue;
            put16(out, kLabelSst);
            put16(out, 10);
            put16(out, quint16(firstRow + r));
            put16(out, quint16(c));
            put16(out, kTextXf);
            put32(out, sstBase + table.add(text));
            cols = std::max(cols, c + 1);
        }
    }
    return cols;
}

// Zero bytes added after the final EOF; splitRecords stops at the last EOF unless a BOF follows,
// so the padding is never read back as records.
void padStream(QByteArray &stream)
{
    if (stream.size() < kMinStreamSize)
        stream.append(QByteArray(kMinStreamSize - stream.size(), '\0'));
}

// --- reading ---

// The data of an SST and its CONTINUE records, read as one run except that a
// string's characters resume after a flag byte in each new record.
class SstReader
{
public:
    explicit SstReader(QVector<QByteArray> segs) : m_segs(std::move(segs)) {}

    bool atEnd()
    {
        skipEmpty();
        return m_seg >= m_segs.size();
    }
    quint8 u8()
    {
        skipEmpty();
        if (m_seg >= m_segs.size())
            throw RvError(kErrFile, QStringLiteral("SST ends inside a string"));
        return quint8(m_segs[m_seg].at(m_pos++));
    }
    quint16 u16() { return quint16(u8() | (u8() << 8)); }
    quint32 u32() { return quint32(u16()) | (quint32(u16()) << 16); }
    void skip(qint64 n)
    {
        while (n-- > 0)
            u8();
    }
    QString chars(int n, bool high)
    {
        QString s;
        s.reserve(n);
        while (n > 0) {
            if (m_seg < m_segs.size() && m_pos >= m_segs[m_seg].size()) {
                ++m_seg;
                m_pos = 0;
                high = (u8() & 1) != 0;
                continue;
            }
            if (m_seg >= m_segs.size())
                throw RvError(kErrFile, QStringLiteral("SST ends inside a string"));
            const QByteArray &seg = m_segs[m_seg];
            if (high) {
                if (m_pos + 1 >= seg.size())
                    throw RvError(kErrFile, QStringLiteral("SST character split"));
                s.append(QChar(get16(seg, m_pos)));
                m_pos += 2;
            } else {
                s.append(QChar(quint8(seg.at(m_pos))));
                m_pos += 1;
            }
            --n;
        }
        return s;
    }

private:
    void skipEmpty()
    {
        while (m_seg < m_segs.size() && m_pos >= m_segs[m_seg].size()) {
            ++m_seg;
            m_pos = 0;
        }
    }
    QVector<QByteArray> m_segs;
    int m_seg = 0;
    int m_pos = 0;
};

QString xlUnicodeString(const QByteArray &d, int at, bool shortLength)
{
    const int n = shortLength ? quint8(d.at(at)) : get16(d, at);
    at += shortLength ? 1 : 2;
    const bool high = (quint8(d.at(at)) & 1) != 0;
    ++at;
    QString s;
    for (int i = 0; i < n && at < d.size(); ++i) {
        if (high) {
            s.append(QChar(get16(d, at)));
            at += 2;
        } else {
            s.append(QChar(quint8(d.at(at))));
            ++at;
        }
    }
    return s;
}

double rkValue(quint32 rk)
{
    // Bit 1 set: the upper 30 bits are a signed integer; clear: they are the top bits of a double
    // whose low 32 bits are zero. Bit 0 divides by 100, so rk 0x0000000F gives 15 >> 2 = 3, then
    // 0.03.
    double v;
    if (rk & 2) {
        v = double(qint32(rk) >> 2);
    } else {
        const quint64 bits = quint64(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&v, &bits, sizeof v);
    }
    return (rk & 1) ? v / 100.0 : v;
}

bool isCellRecord(quint16 t)
{
    // Record types whose body starts with row and column; appendRows finds the last used row and
    // the insertion point by them.
    switch (t) {
    case kLabelSst: case kLabel: case kNumber: case kRk: case kMulRk: case kBlank: case kMulBlank:
    case kFormula: case kBoolErr: case kRString:
        return true;
    default:
        return false;
    }
}

// Records that follow a sheet's cell table.
bool isAfterCells(quint16 t)
{
    // When the target sheet has no cells, appendRows inserts the new ones before the first of
    // these types.
    return t == kWindow2 || t == 0x00EC /* MSODRAWING */ || t == 0x005D /* OBJ */ || t == 0x001C /* NOTE */
           || t == 0x01B6 /* TXO */;
}

// name and pos come from a BOUNDSHEET record, pos being the stream offset of the sheet's BOF;
// boundSheetIndex lets appendRows rewrite that position.
struct SheetLoc
{
    QString name;
    int boundSheetIndex; // in the record list
    quint32 pos;
};

QVector<SheetLoc> sheetLocations(const QVector<Record> &recs)
{
    QVector<SheetLoc> out;
    for (int i = 0; i < recs.size(); ++i) {
        if (recs[i].type == kEof)
            break;
        if (recs[i].type == kBoundSheet && recs[i].data.size() >= 8)
            out.append({xlUnicodeString(recs[i].data, 6, true), i, get32(recs[i].data, 0)});
    }
    return out;
}

int recordAt(const QVector<Record> &recs, qint64 offset)
{
    auto it = std::lower_bound(recs.begin(), recs.end(), offset,
                               [](const Record &r, qint64 o) { return r.offset < o; });
    if (it == recs.end() || it->offset != offset || it->type != kBof)
        throw RvError(kErrFile, QStringLiteral("Sheet position does not point at a BOF record"));
    return int(it - recs.begin());
}

} // namespace

QString clipCell(const QString &text)
{
    // Longer texts keep their first kMaxCellChars units, or one fewer when the cut would split a
    // surrogate pair.
    if (text.size() <= kMaxCellChars)
        return text;
    QString t = text.left(kMaxCellChars);
    // A clipped surrogate pair would leave half a character.
    if (t.size() == kMaxCellChars && t.back().isHighSurrogate())
        t.chop(1);
    return t;
}

QVector<Record> splitRecords(const QByteArray &stream)
{
    QVector<Record> recs;
    int at = 0;
    int depth = 0;
    while (at + 4 <= stream.size()) {
        Record r;
        r.type = get16(stream, at);
        const int len = get16(stream, at + 2);
        r.offset = at;
        if (at + 4 + len > stream.size())
            throw RvError(kErrFile, QStringLiteral("Workbook record runs past the end of the stream"));
        r.data = stream.mid(at + 4, len);
        at += 4 + len;
        if (r.type == kBof)
            ++depth;
        const bool last = r.type == kEof && --depth <= 0;
        recs.append(std::move(r));
        // After the last substream only padding may follow.
        if (last && (at + 4 > stream.size() || get16(stream, at) != kBof))
            break;
    }
    return recs;
}

QByteArray readWorkbookStream(const QString &path)
{
    gsf_init();
    GError *err = nullptr;
    GsfInput *in = gsf_input_stdio_new(QFile::encodeName(path).constData(), &err);
    if (!in) {
        const QString why = err ? QString::fromUtf8(err->message) : QString();
        g_clear_error(&err);
        throw RvError(kErrFile, QStringLiteral("Cannot open %1: %2").arg(path, why));
    }
    GsfInfile *ole = gsf_infile_msole_new(in, &err);
    g_object_unref(in);
    if (!ole) {
        g_clear_error(&err);
        throw RvError(kErrFile, QStringLiteral("%1 is no Excel 97-2003 workbook").arg(path));
    }
    GsfInput *wb = gsf_infile_child_by_name(ole, "Workbook");
    if (!wb) {
        g_object_unref(ole);
        throw RvError(kErrFile, QStringLiteral("%1 holds no Excel 97-2003 workbook").arg(path));
    }
    QByteArray data;
    const gsf_off_t size = gsf_input_size(wb);
    data.resize(qsizetype(size));
    const bool ok = size == 0 || gsf_input_read(wb, size_t(size), reinterpret_cast<guint8 *>(data.data())) != nullptr;
    g_object_unref(wb);
    g_object_unref(ole);
    if (!ok)
        throw RvError(kErrFile, QStringLiteral("Cannot read the workbook of %1").arg(path));
    return data;
}

Workbook parseWorkbook(const QByteArray &stream)
{
    const QVector<Record> recs = splitRecords(stream);
    if (recs.isEmpty() || recs[0].type != kBof || recs[0].data.size() < 4 || get16(recs[0].data, 0) != 0x0600)
        throw RvError(kErrFile, QStringLiteral("Not a BIFF8 workbook"));
    Workbook wb;
    for (int i = 0; i < recs.size(); ++i) {
        wb.globalTypes.append(recs[i].type);
        if (recs[i].type == kEof)
            break;
        if (recs[i].type == kSst) {
            // mid(8) skips the SST's total and unique counts.
            QVector<QByteArray> segs{recs[i].data.mid(8)};
            for (int k = i + 1; k < recs.size() && recs[k].type == kContinue; ++k)
                segs.append(recs[k].data);
            SstReader rd(segs);
            const quint32 unique = get32(recs[i].data, 4);
            for (quint32 n = 0; n < unique && !rd.atEnd(); ++n) {
                const int cch = rd.u16();
                const quint8 flags = rd.u8();
                // A string may carry a formatting run count (flag 0x08) and an extension size
                // (flag 0x04); after the characters, runs * 4 + ext bytes are skipped. Decoding
                // also stops when the SST data ends before the unique count is reached.
                const int runs = (flags & 0x08) ? rd.u16() : 0;
                const quint32 ext = (flags & 0x04) ? rd.u32() : 0;
                wb.sst.append(rd.chars(cch, flags & 1));
                rd.skip(qint64(runs) * 4 + ext);
            }
        }
    }
    for (const SheetLoc &loc : sheetLocations(recs)) {
        Sheet sh;
        sh.name = loc.name;
        // Each sheet runs from its BOF to the first EOF; an SST index past the table gives empty
        // text.
        for (int i = recordAt(recs, loc.pos); i < recs.size(); ++i) {
            const Record &r = recs[i];
            sh.recordTypes.append(r.type);
            if (r.type == kEof)
                break;
            if (!isCellRecord(r.type) || r.data.size() < 6)
                continue;
            const int row = get16(r.data, 0);
            const int col = get16(r.data, 2);
            sh.lastRow = std::max(sh.lastRow, row);
            const QPair<int, int> at(row, col);
            if (r.type == kLabelSst) {
                const quint32 k = get32(r.data, 6);
                sh.text.insert(at, k < quint32(wb.sst.size()) ? wb.sst.at(int(k)) : QString());
            } else if (r.type == kLabel || r.type == kRString) {
                sh.text.insert(at, xlUnicodeString(r.data, 6, false));
            } else if (r.type == kNumber) {
                double v;
                std::memcpy(&v, r.data.constData() + 6, sizeof v);
                sh.number.insert(at, v);
            } else if (r.type == kRk) {
                sh.number.insert(at, rkValue(get32(r.data, 6)));
            } else if (r.type == kMulRk) {
                // MULRK: row, first column, 6 bytes (XF and RK) per cell, then a closing 2-byte
                // last column the loop leaves out; an 18-byte body holds (18 - 6) / 6 = 2 cells.
                for (int p = 4, c = col; p + 6 <= r.data.size() - 2; p += 6, ++c)
                    sh.number.insert({row, c}, rkValue(get32(r.data, p + 2)));
            }
        }
        wb.sheets.append(sh);
    }
    return wb;
}

QByteArray buildWorkbook(const QVector<SheetRows> &sheets)
{
    StringTable table;
    QVector<QByteArray> cells(sheets.size());
    QVector<int> cols(sheets.size());
    for (int i = 0; i < sheets.size(); ++i)
        cols[i] = cellRecords(cells[i], sheets[i].rows, 0, table, 0);

    QByteArray g;
    putRecord(g, kBof, bof(0x0005));
    {
        QByteArray d;
        put16(d, 1200); // UTF-16 code page
        putRecord(g, 0x0042, d);
    }
    putRecord(g, 0x003D, fromHex("000000003c2a7c1538000000000001005802")); // WINDOW1
    for (int i = 0; i < 4; ++i) { // FONT 0-3 (index 4 does not exist in BIFF)
        QByteArray d = fromHex("c8000000ff7f9001000000000000");
        d += shortString(QStringLiteral("Arial"));
        putRecord(g, 0x0031, d);
    }
    // 15 style XFs, then the one cell XF: text format, left aligned.
    for (int i = 0; i < 15; ++i)
        putRecord(g, 0x00E0, fromHex("00000000f5ff200000f40000000000000000c020"));
    // The sixteenth XF, index 15, which every LABELSST cell names as kTextXf.
    putRecord(g, 0x00E0, fromHex("000031000100200000040000000000000000c020"));
    putRecord(g, 0x0293, fromHex("008000ff")); // STYLE "Normal"
    QVector<int> boundSheetAt;
    for (const SheetRows &sheet : sheets) {
        // Offset of each BOUNDSHEET record; the loop below adds 4 to skip its record header and
        // patch the position field once the sheet's BOF offset is known.
        boundSheetAt.append(g.size());
        QByteArray d;
        put32(d, 0); // sheet position, set below
        put16(d, 0);
        d += shortString(sheet.name);
        putRecord(g, kBoundSheet, d);
    }
    const int dsst = sstBucketSize(table.strings.size());
    // startPos is g.size() because the SST goes right after the records written so far, so the
    // bucket positions match the final stream.
    const SstOut sst = sstRecords(table.strings, table.total, quint32(table.strings.size()), g.size(), true, dsst);
    g += sst.records;
    putRecord(g, kExtSst, extSst(sst, dsst));
    putRecord(g, kEof, QByteArray());

    for (int i = 0; i < sheets.size(); ++i) {
        set32(g, boundSheetAt[i] + 4, quint32(g.size()));
        putRecord(g, kBof, bof(0x0010));
        QByteArray d;
        put32(d, 0);
        // DIMENSIONS holds exclusive bounds: with 3 rows and columns used up to index 3, rows 0..3
        // and columns 0..4.
        put32(d, quint32(std::min<int>(sheets[i].rows.size(), kMaxRows)));
        put16(d, 0);
        put16(d, quint16(cols[i]));
        put16(d, 0);
        putRecord(g, kDimensions, d);
        g += cells[i];
        // Only the first sheet is selected.
        putRecord(g, kWindow2, fromHex(i == 0 ? "b60600000000400000000000000000000000"
                                              : "b60000000000400000000000000000000000"));
        putRecord(g, kEof, QByteArray());
    }
    padStream(g);
    return g;
}

QByteArray appendRows(const QByteArray &stream, const QString &sheetName, const QVector<QStringList> &rows)
{
    QVector<Record> recs = splitRecords(stream);
    if (recs.isEmpty() || recs[0].type != kBof || recs[0].data.size() < 4 || get16(recs[0].data, 0) != 0x0600)
        throw RvError(kErrFile, QStringLiteral("Not a BIFF8 workbook"));
    const QVector<SheetLoc> locs = sheetLocations(recs);
    int target = -1;
    // The name compares case-insensitively and the last matching sheet wins.
    for (int i = 0; i < locs.size(); ++i)
        if (locs[i].name.compare(sheetName, Qt::CaseInsensitive) == 0)
            target = i;
    if (target < 0)
        throw RvError(kErrSql, QStringLiteral("The workbook has no sheet %1").arg(sheetName));

    // The sheet's own records (a chart inside it has a BOF..EOF of its own):
    // the last used row, and where the new cells go: after the cell table,
    // or when the sheet has no cells, before what follows a cell table.
    const int targetBof = recordAt(recs, locs[target].pos);
    int targetEof = -1;
    int lastRow = -1;
    int insertAt = -1;
    // depth keeps records of nested substreams out; insertAt ends just after the sheet's last
    // cell, ROW or DBCELL record at depth 1.
    for (int i = targetBof, depth = 0; i < recs.size() && targetEof < 0; ++i) {
        const quint16 t = recs[i].type;
        if (t == kBof) {
            ++depth;
        } else if (t == kEof) {
            if (--depth == 0)
                targetEof = i;
        } else if (depth == 1 && (isCellRecord(t) || t == kRow || t == kDbCell)) {
            if (isCellRecord(t) && recs[i].data.size() >= 2)
                lastRow = std::max<int>(lastRow, get16(recs[i].data, 0));
            insertAt = i + 1;
        }
    }
    if (targetEof < 0)
        throw RvError(kErrFile, QStringLiteral("Sheet %1 has no end").arg(sheetName));
    if (insertAt < 0) {
        insertAt = targetBof + 1;
        // A sheet without cells takes them before WINDOW2 or its drawing and object records, or
        // before its EOF when none of those is present.
        while (insertAt < targetEof && !isAfterCells(recs[insertAt].type))
            ++insertAt;
    }
    // One past the last used row, so a sheet without cells starts at row 0.
    const int firstRow = lastRow + 1;
    if (firstRow + rows.size() > kMaxRows)
        throw RvError(kErrOverflow, QStringLiteral("Sheet %1 cannot take %2 more rows").arg(sheetName).arg(rows.size()));

    int sstAt = -1;
    // The last SST of the globals, then the CONTINUE records after it, mark where new strings go.
    for (int i = 0; i < recs.size() && recs[i].type != kEof; ++i)
        if (recs[i].type == kSst)
            sstAt = i;
    if (sstAt < 0)
        throw RvError(kErrFile, QStringLiteral("The workbook has no shared string table"));
    int sstEnd = sstAt + 1;
    while (sstEnd < recs.size() && recs[sstEnd].type == kContinue)
        ++sstEnd;

    StringTable table;
    QByteArray cells;
    // The existing unique count; new strings are indexed from there and never matched against old
    // ones, so a text already in the SST gets a second entry.
    const quint32 sstBase = get32(recs[sstAt].data, 4);
    const int cols = cellRecords(cells, rows, firstRow, table, sstBase);
    // End of the last SST or CONTINUE record, where the new CONTINUE records will start.
    const qint64 tailPos = recs[sstEnd - 1].offset + 4 + recs[sstEnd - 1].data.size();
    const SstOut tail = sstRecords(table.strings, 0, 0, tailPos, false, 0);
    const qint64 sstDelta = tail.records.size();
    set32(recs[sstAt].data, 0, get32(recs[sstAt].data, 0) + table.total);
    set32(recs[sstAt].data, 4, sstBase + quint32(table.strings.size()));

    const qint64 insertPos = recs[insertAt].offset;
    const qint64 cellDelta = cells.size();
    // Every stored position lies past the SST and moves by sstDelta; positions at or past the
    // inserted cells move by cellDelta too. With insertPos 5000, sstDelta 120 and cellDelta 140,
    // 4000 becomes 4120 and 6000 becomes 6260.
    auto moved = [&](qint64 pos) { return pos + sstDelta + (pos >= insertPos ? cellDelta : 0); };

    for (const SheetLoc &loc : locs)
        set32(recs[loc.boundSheetIndex].data, 0, quint32(moved(loc.pos)));
    // Exclusive end row: 5 rows appended from firstRow 10 give 15. DIMENSIONS keeps it at offset 4
    // and the column bound at offset 10; INDEX keeps its row bound at offset 8.
    const int lastRowAfter = firstRow + int(rows.size());
    for (int i = targetBof; i < targetEof; ++i) {
        Record &r = recs[i];
        if (r.type == kDimensions && r.data.size() >= 14) {
            set32(r.data, 4, std::max<quint32>(get32(r.data, 4), quint32(lastRowAfter)));
            set16(r.data, 10, std::max<quint16>(get16(r.data, 10), quint16(cols)));
        }
        if (r.type == kIndex && r.data.size() >= 16)
            set32(r.data, 8, std::max<quint32>(get32(r.data, 8), quint32(lastRowAfter)));
    }
    // INDEX records of every sheet hold stream positions of their row blocks.
    for (Record &r : recs) {
        if (r.type != kIndex || r.data.size() < 16)
            continue;
        // From offset 12 come stream positions of row blocks; zero entries stay zero.
        for (int p = 12; p + 4 <= r.data.size(); p += 4)
            if (get32(r.data, p) != 0)
                set32(r.data, p, quint32(moved(get32(r.data, p))));
    }

    // The cells go before record insertAt and the tail after the last SST record, exactly the
    // layout that moved assumed; patched records keep their body lengths.
    QByteArray out;
    out.reserve(stream.size() + int(sstDelta + cellDelta));
    for (int i = 0; i < recs.size(); ++i) {
        if (i == insertAt)
            out += cells;
        putRecord(out, recs[i].type, recs[i].data);
        if (i == sstEnd - 1)
            out += tail.records;
    }
    padStream(out);
    return out;
}

bool OleOutput::open(const QString &path)
{
    gsf_init();
    GError *err = nullptr;
    GsfOutput *sink = gsf_output_stdio_new(QFile::encodeName(path).constData(), &err);
    g_clear_error(&err);
    if (!sink)
        return false;
    m_sink = sink;
    m_ole = gsf_outfile_msole_new(sink);
    // When the compound file cannot be made, m_sink is still set and the destructor releases it.
    return m_ole != nullptr;
}

namespace {

void copyChildren(GsfInfile *from, GsfOutfile *to, bool root)
{
    const int n = gsf_infile_num_children(from);
    for (int i = 0; i < n; ++i) {
        const char *name = gsf_infile_name_by_index(from, i);
        if (!name || (root && std::strcmp(name, "Workbook") == 0))
            continue;
        GsfInput *child = gsf_infile_child_by_index(from, i);
        if (!child)
            continue;
        const bool dir = GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0;
        GsfOutput *out = gsf_outfile_new_child(to, name, dir);
        if (out) {
            if (dir) {
                copyChildren(GSF_INFILE(child), GSF_OUTFILE(out), false);
            } else {
                gsf_input_copy(child, out);
            }
            gsf_output_close(out);
            g_object_unref(out);
        }
        g_object_unref(child);
    }
}

} // namespace

void OleOutput::copyOtherStreams(const QString &from)
{
    GError *err = nullptr;
    GsfInput *in = gsf_input_stdio_new(QFile::encodeName(from).constData(), &err);
    g_clear_error(&err);
    if (!in)
        throw RvError(kErrFile, QStringLiteral("Cannot open %1").arg(from));
    GsfInfile *ole = gsf_infile_msole_new(in, &err);
    g_clear_error(&err);
    g_object_unref(in);
    if (!ole)
        throw RvError(kErrFile, QStringLiteral("%1 is no compound file").arg(from));
    copyChildren(ole, GSF_OUTFILE(m_ole), true);
    g_object_unref(ole);
}

void OleOutput::commit(const QByteArray &workbook)
{
    GsfOutfile *ole = GSF_OUTFILE(m_ole);
    GsfOutput *wb = gsf_outfile_new_child(ole, "Workbook", FALSE);
    bool ok = wb && gsf_output_write(wb, size_t(workbook.size()), reinterpret_cast<const guint8 *>(workbook.constData()));
    if (wb) {
        ok = gsf_output_close(wb) && ok;
        g_object_unref(wb);
    }
    ok = gsf_output_close(GSF_OUTPUT(ole)) && ok;
    g_object_unref(ole);
    m_ole = nullptr;
    GsfOutput *sink = GSF_OUTPUT(m_sink);
    // The compound file closes its sink, which moves the finished file over
    // the target.
    if (!gsf_output_is_closed(sink))
        ok = gsf_output_close(sink) && ok;
    ok = ok && gsf_output_error(sink) == nullptr;
    if (!ok) {
        const GError *e = gsf_output_error(sink);
        const QString why = e ? QString::fromUtf8(e->message) : QStringLiteral("write failed");
        g_object_unref(sink);
        m_sink = nullptr;
        throw RvError(kErrFile, why);
    }
    g_object_unref(sink);
    m_sink = nullptr;
}

OleOutput::~OleOutput()
{
    // Unfinished: drop the temporary file, the target stays as it was.
    if (m_sink)
        gsf_output_set_error(GSF_OUTPUT(m_sink), 1, "abandoned");
    // The compound file is released before the sink it writes to.
    if (m_ole)
        g_object_unref(m_ole);
    if (m_sink) {
        if (!gsf_output_is_closed(GSF_OUTPUT(m_sink)))
            gsf_output_close(GSF_OUTPUT(m_sink));
        g_object_unref(m_sink);
    }
}

} // namespace ravelo::xls
