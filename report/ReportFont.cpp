/*
 * Builds a copy of an installed CJK font face and registers it with Qt under a new family name.
 * The copy keeps every table of the matching face except three. Its cmap becomes a single format
 * 12 subtable, minus code points that share a glyph with a higher unified ideograph. Its name
 * table carries the new family, and DSIG is left out. Input is read with bounds-checked big-endian
 * reads, and the face is chosen by family name and OS/2 weight. The tables then go through
 * tableDirectory, findTable, names and readCmap, dropLookAlikes, writeCmap and writeName, and
 * finally assemble, which rebuilds the directory and checksums. SearchableCjkFamily runs this once
 * per process over system CJK .ttc/.otf files.
 */
#include "report/ReportFont.h"

#include <QStringList>

#include "app/fonts.h"

#include <QDirIterator>
#include <QFile>
#include <QFontDatabase>
#include <QStandardPaths>
#include <QtEndian>

#include <algorithm>
#include <map>
#include <vector>

namespace ravelo {

namespace {

// Packs a four-character tag into the 32-bit value stored in font directories, the first character
// in the top byte.
constexpr quint32 tag(const char (&t)[5])
{
    return quint32(quint8(t[0])) << 24 | quint32(quint8(t[1])) << 16 | quint32(quint8(t[2])) << 8 | quint8(t[3]);
}

// Bounds-checked big-endian reads: a damaged font gives 0, never a read
// past the data.
struct Reader
{
    const uchar *data;
    qint64 size;
    // A range is accepted only when it starts at or after 0 and ends at or before size, so any
    // out-of-range read in u16 and u32 yields 0.
    bool ok(qint64 at, qint64 len) const { return at >= 0 && len >= 0 && at + len <= size; }
    quint16 u16(qint64 at) const { return ok(at, 2) ? qFromBigEndian<quint16>(data + at) : 0; }
    quint32 u32(qint64 at) const { return ok(at, 4) ? qFromBigEndian<quint32>(data + at) : 0; }
};

struct TableRecord
{
    quint32 tag;
    quint32 offset;
    quint32 length;
};

// Reads the offset table at faceOffset: the table count at +4, then 16-byte records from +12 with
// the tag at +0, offset at +8 and length at +12 (the stored checksum is ignored). A single record
// pointing past the data empties the whole directory, so the caller skips the face as if it had no
// tables.
std::vector<TableRecord> tableDirectory(const Reader &r, quint32 faceOffset)
{
    std::vector<TableRecord> tables;
    const int n = r.u16(faceOffset + 4);
    for (int i = 0; i < n; ++i) {
        const qint64 rec = faceOffset + 12 + 16 * i;
        const TableRecord t{r.u32(rec), r.u32(rec + 8), r.u32(rec + 12)};
        if (!r.ok(t.offset, t.length))
            return {};
        tables.push_back(t);
    }
    return tables;
}

// The pointer points into the vector and is valid only while that vector lives unchanged.
const TableRecord *findTable(const std::vector<TableRecord> &tables, quint32 t)
{
    for (const TableRecord &rec : tables)
        if (rec.tag == t)
            return &rec;
    return nullptr;
}

// The Windows Unicode names of the face with the given name id.
QStringList names(const Reader &r, const TableRecord &name, int nameId)
{
    // Uses the count at +2, the storage offset at +4 and 12-byte records from +6, keeping only
    // platform 3, encoding 1 records whose name id matches. Each string is decoded one UTF-16BE
    // unit at a time, and an odd trailing byte is dropped.
    QStringList found;
    const int count = r.u16(name.offset + 2);
    const qint64 storage = name.offset + r.u16(name.offset + 4);
    for (int i = 0; i < count; ++i) {
        const qint64 rec = name.offset + 6 + 12 * i;
        if (r.u16(rec) != 3 || r.u16(rec + 2) != 1 || r.u16(rec + 6) != nameId)
            continue;
        const int len = r.u16(rec + 8);
        const qint64 at = storage + r.u16(rec + 10);
        if (!r.ok(at, len))
            continue;
        QString s;
        for (int k = 0; k + 1 < len; k += 2)
            s.append(QChar(r.u16(at + k)));
        found.append(s);
    }
    return found;
}

bool isUnifiedIdeograph(quint32 c)
{
    // Covers the basic unified block, Extension A and the supplementary-plane range 0x20000 to
    // 0x3134F.
    return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x20000 && c <= 0x3134F);
}

// code point -> glyph of the (3,10) format 12 subtable.
std::map<quint32, quint32> readCmap(const Reader &r, const TableRecord &cmap)
{
    // Only the first platform 3, encoding 10 record that points at a format 12 subtable is read. A
    // face offering only other formats gives an empty map and is skipped by the caller, and a
    // group array running past the data also gives an empty map.
    std::map<quint32, quint32> map;
    const int n = r.u16(cmap.offset + 2);
    for (int i = 0; i < n; ++i) {
        const qint64 rec = cmap.offset + 4 + 8 * i;
        if (r.u16(rec) != 3 || r.u16(rec + 2) != 10)
            continue;
        const qint64 sub = cmap.offset + r.u32(rec + 4);
        if (r.u16(sub) != 12)
            continue;
        const quint32 groups = r.u32(sub + 12);
        if (!r.ok(sub + 16, qint64(groups) * 12))
            return {};
        for (quint32 g = 0; g < groups; ++g) {
            const qint64 at = sub + 16 + 12 * qint64(g);
            const quint32 first = r.u32(at);
            // Clamping the end to the Unicode range keeps a damaged group from filling the map
            // with billions of entries. For example, the group 0x4E00..0x4E02 with glyph 100 maps
            // 0x4E00 to 100, 0x4E01 to 101 and 0x4E02 to 102.
            const quint32 last = qMin<quint32>(r.u32(at + 4), 0x10FFFF);
            const quint32 glyph = r.u32(at + 8);
            for (quint32 c = first; c <= last && c >= first; ++c)
                map[c] = glyph + (c - first);
        }
        return map;
    }
    return map;
}

// Every code point below the lowest ideograph sharing its glyph goes: the
// PDF writer would otherwise name the glyph after it.
void dropLookAlikes(std::map<quint32, quint32> &map)
{
    std::map<quint32, quint32> ideographOfGlyph;
    for (const auto &[code, glyph] : map)
        if (isUnifiedIdeograph(code))
            ideographOfGlyph.emplace(glyph, code); // the lowest, map is ordered
    for (auto it = map.begin(); it != map.end();) {
        const auto owner = ideographOfGlyph.find(it->second);
        // For example, if 0x2F00 and 0x4E00 both map to glyph 5, then 0x2F00 is below its owner
        // and is erased, while a code point above 0x4E00 with the same glyph stays.
        if (owner != ideographOfGlyph.end() && it->first < owner->second)
            it = map.erase(it);
        else
            ++it;
    }
}

void put16(QByteArray &b, quint16 v)
{
    char c[2];
    qToBigEndian(v, c);
    b.append(c, 2);
}

void put32(QByteArray &b, quint32 v)
{
    char c[4];
    qToBigEndian(v, c);
    b.append(c, 4);
}

// One format 12 subtable, named both as Unicode full repertoire (0,4) and
// Windows UCS-4 (3,10).
QByteArray writeCmap(const std::map<quint32, quint32> &map)
{
    // Consecutive code points whose glyphs also rise by one merge into one group. For example,
    // 0x4E00 to 100, 0x4E01 to 101 and 0x4E03 to 103 give the groups (0x4E00..0x4E01, 100) and
    // (0x4E03..0x4E03, 103). An empty map writes zero groups.
    QByteArray groups;
    quint32 count = 0;
    quint32 first = 0, last = 0, glyph = 0;
    bool open = false;
    for (const auto &[c, g] : map) {
        if (open && c == last + 1 && g == glyph + (c - first)) {
            last = c;
            continue;
        }
        if (open) {
            put32(groups, first);
            put32(groups, last);
            put32(groups, glyph);
            ++count;
        }
        first = last = c;
        glyph = g;
        open = true;
    }
    if (open) {
        put32(groups, first);
        put32(groups, last);
        put32(groups, glyph);
        ++count;
    }
    QByteArray t;
    put16(t, 0);
    put16(t, 2);
    // Two 8-byte encoding records follow the 4-byte header, so the one shared subtable starts at
    // byte 20.
    const quint32 subOffset = 4 + 2 * 8;
    put16(t, 0);
    put16(t, 4);
    put32(t, subOffset);
    put16(t, 3);
    put16(t, 10);
    put32(t, subOffset);
    // Format 12 header: format, reserved, length (16 header bytes plus the groups), language 0,
    // and the group count.
    put16(t, 12);
    put16(t, 0);
    put32(t, 16 + groups.size());
    put32(t, 0);
    put32(t, count);
    t.append(groups);
    return t;
}

QByteArray writeName(const QString &family, const QString &style)
{
    // For the family "Ravelo Report Ming" and the style "Bold", the full name is "Ravelo Report
    // Ming Bold" and the PostScript name is "RaveloReportMing-Bold". Records are written in
    // ascending name id order, with storage beginning after the 6-byte header and the 12-byte
    // records.
    const QString full = family + QLatin1Char(' ') + style;
    QString ps = family + QLatin1Char('-') + style;
    ps.remove(QLatin1Char(' '));
    const std::vector<std::pair<int, QString>> records{{1, family}, {2, style}, {4, full}, {6, ps}};
    QByteArray storage;
    QByteArray t;
    put16(t, 0);
    put16(t, quint16(records.size()));
    put16(t, quint16(6 + 12 * records.size()));
    for (const auto &[id, text] : records) {
        const int at = storage.size();
        for (const QChar ch : text)
            put16(storage, ch.unicode());
        put16(t, 3);
        put16(t, 1);
        put16(t, 0x409);
        put16(t, quint16(id));
        put16(t, quint16(storage.size() - at));
        put16(t, quint16(at));
    }
    t.append(storage);
    return t;
}

// Sums big-endian 32-bit words with wraparound, and 1 to 3 trailing bytes count as one word padded
// with zeros.
quint32 checksum(const QByteArray &b)
{
    quint32 sum = 0;
    const int whole = b.size() / 4 * 4;
    const uchar *d = reinterpret_cast<const uchar *>(b.constData());
    for (int i = 0; i < whole; i += 4)
        sum += qFromBigEndian<quint32>(d + i);
    quint32 tail = 0;
    for (int i = whole; i < b.size(); ++i)
        tail |= quint32(d[i]) << (24 - 8 * (i - whole));
    return sum + tail;
}

QByteArray assemble(quint32 sfntVersion, std::vector<std::pair<quint32, QByteArray>> tables)
{
    // Directory entries must be sorted by tag. searchRange is the largest power of two not above
    // n, times 16; entrySelector is its log2; rangeShift is the rest. For n = 11 these are 128, 3
    // and 48.
    std::sort(tables.begin(), tables.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    const int n = int(tables.size());
    int pow2 = 1, log2 = 0;
    while (pow2 * 2 <= n) {
        pow2 *= 2;
        ++log2;
    }
    QByteArray out;
    put32(out, sfntVersion);
    put16(out, quint16(n));
    put16(out, quint16(pow2 * 16));
    put16(out, quint16(log2));
    put16(out, quint16(n * 16 - pow2 * 16));
    qint64 offset = 12 + 16 * n;
    qint64 headAt = -1;
    for (auto &[t, data] : tables) {
        // The head adjustment is zeroed before the head checksum is taken, so that checksum
        // excludes it, and headAt remembers where head lands in the file.
        if (t == tag("head") && data.size() >= 12) {
            data[8] = data[9] = data[10] = data[11] = 0; // checkSumAdjustment, set below
            headAt = offset;
        }
        put32(out, t);
        put32(out, checksum(data));
        put32(out, quint32(offset));
        put32(out, quint32(data.size()));
        // Each table starts on a 4-byte boundary, and the zeros appended below match this padding.
        offset += (data.size() + 3) / 4 * 4;
    }
    out.reserve(offset);
    for (const auto &[t, data] : tables) {
        out.append(data);
        out.append((4 - data.size() % 4) % 4, '\0');
    }
    // The adjustment needs the sum of the finished file, so it is written last, at byte 8 of head.
    // When no head table is present, the step is skipped.
    if (headAt >= 0)
        qToBigEndian<quint32>(0xB1B0AFBA - checksum(out), out.data() + headAt + 8);
    return out;
}

QStringList fontFiles()
{
    // Only files with CJK in their name and a .ttc or .otf extension are taken, and a path found
    // in two directories is listed once.
    QStringList dirs = QStandardPaths::standardLocations(QStandardPaths::FontsLocation);
    dirs << QStringLiteral("/usr/share/fonts") << QStringLiteral("/usr/local/share/fonts");
    QStringList files;
    for (const QString &dir : dirs) {
        QDirIterator it(dir, {QStringLiteral("*CJK*.ttc"), QStringLiteral("*CJK*.otf")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            if (!files.contains(f))
                files.append(f);
        }
    }
    return files;
}

QByteArray buildFromSystem(const QString &family, int weight, const QString &newFamily)
{
    for (const QString &path : fontFiles()) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const uchar *map = file.map(0, file.size());
        if (!map)
            continue;
        const QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char *>(map), file.size());
        // The first face found in any file wins; an unreadable or unmappable file is passed over.
        QByteArray face = BuildSearchableFace(data, family, weight, newFamily);
        if (!face.isEmpty())
            return face;
    }
    return QByteArray();
}

} // namespace

QByteArray BuildSearchableFace(const QByteArray &fontFile, const QString &family, int weight,
                               const QString &newFamily)
{
    // A collection starts with "ttcf" and holds its face count at 8 and face offsets from 12; any
    // other file is treated as one face at offset 0.
    const Reader r{reinterpret_cast<const uchar *>(fontFile.constData()), fontFile.size()};
    std::vector<quint32> faces;
    if (r.u32(0) == tag("ttcf")) {
        const quint32 n = r.u32(8);
        for (quint32 i = 0; i < n && r.ok(12 + 4 * qint64(i), 4); ++i)
            faces.push_back(r.u32(12 + 4 * i));
    } else {
        faces.push_back(0);
    }
    for (const quint32 face : faces) {
        const std::vector<TableRecord> tables = tableDirectory(r, face);
        const TableRecord *name = findTable(tables, tag("name"));
        const TableRecord *cmap = findTable(tables, tag("cmap"));
        const TableRecord *os2 = findTable(tables, tag("OS/2"));
        if (!name || !cmap || !os2)
            continue;
        // The family must appear as name id 1 or 16 in a Windows Unicode record.
        if (!names(r, *name, 1).contains(family) && !names(r, *name, 16).contains(family))
            continue;
        // usWeightClass at OS/2 offset 4 must equal the weight exactly, for example 400 or 700.
        if (r.u16(os2->offset + 4) != weight)
            continue;
        std::map<quint32, quint32> codes = readCmap(r, *cmap);
        if (codes.empty())
            continue;
        dropLookAlikes(codes);
        std::vector<std::pair<quint32, QByteArray>> out;
        for (const TableRecord &t : tables) {
            if (t.tag == tag("cmap"))
                out.emplace_back(t.tag, writeCmap(codes));
            else if (t.tag == tag("name"))
                out.emplace_back(t.tag, writeName(newFamily, weight >= 600 ? QStringLiteral("Bold")
                                                                           : QStringLiteral("Regular")));
            else if (t.tag != tag("DSIG")) // a signature of the original font no longer holds
                out.emplace_back(t.tag, fontFile.mid(t.offset, t.length));
        }
        // The sfnt version is copied from the chosen face's own header.
        return assemble(r.u32(face), std::move(out));
    }
    return QByteArray();
}

QString SearchableCjkFamily()
{
    // Runs once per process. The second source family is tried only when neither weight of the
    // first could be built and registered, and an empty string is returned when nothing
    // registered.
    static const QString family = [] {
        const QString name = QStringLiteral("Ravelo Report Ming");
        bool any = false;
        for (const QString &source : {kMingFamily, kMingFallback}) {
            for (const int weight : {400, 700}) {
                const QByteArray face = buildFromSystem(source, weight, name);
                if (!face.isEmpty() && QFontDatabase::addApplicationFontFromData(face) >= 0)
                    any = true;
            }
            if (any)
                break;
        }
        return any ? name : QString();
    }();
    return family;
}

} // namespace ravelo
