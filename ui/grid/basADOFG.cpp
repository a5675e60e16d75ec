/*
 * Turns database results into grid rows. LoadFG opens a statement as text and gives each column a
 * type code with FieldTypeCode, which counts a text column as a timestamp when every non-null
 * value has the stored date form. It then adds one row per record through AddCells and marks it
 * kRowLoaded. FGLoadRow replaces the current row with a result's rows as raw text. Date columns
 * other than FileDate and UpdDate go through a DateTexts cache that lives for one load. Both
 * loaders switch Redraw off while working and back on at the end, and they close the recordset
 * even after a caught exception.
 */
#include "ui/grid/basADOFG.h"

#include "app/errors.h"
#include "app/globals.h"
#include "app/logs.h"
#include "db/Connection.h"
#include "db/Recordset.h"
#include "db/literals.h"
#include "ui/grid/FlexGrid.h"

#include <QDate>
#include <QDateTime>
#include <QHash>

namespace ravelo {

namespace {

// The text SQLite keeps a date as (the form QuotDate writes), read without a
// regular expression and without local-time conversions: a list has two
// date cells per row. Invalid when the text has another form.
QDate storedDate(const QString &s)
{
    // Only the exact 19-character form is accepted, so a text one character shorter or longer is
    // rejected before any character is examined.
    if (s.size() != 19)
        return QDate();
    // Each '9' marks a position that must hold an ASCII digit, and every other position must match
    // the pattern character exactly.
    static const char pattern[] = "9999/99/99 99:99:99";
    for (int i = 0; i < 19; ++i) {
        const QChar c = s.at(i);
        if (pattern[i] == '9' ? (c < QLatin1Char('0') || c > QLatin1Char('9')) : c != QLatin1Char(pattern[i]))
            return QDate();
    }
    // Digits only, as checked above.
    auto num = [&s](int from, int len) {
        // Folds len digits starting at from into an integer. For example, the digits 1 and 2 at
        // positions 5 and 6 give 12. At most four digits are read, so the result cannot overflow.
        int n = 0;
        for (int i = from; i < from + len; ++i)
            n = n * 10 + (s.at(i).unicode() - u'0');
        return n;
    };
    // The time part must be a valid clock time (hours 0-23, minutes and seconds 0-59) even though
    // only the date is returned, so a text with a bad time counts as no date.
    if (!QTime::isValid(num(11, 2), num(14, 2), num(17, 2)))
        return QDate();
    // QDate yields an invalid date for an impossible month or day, such as month 13, and callers
    // treat that as not a date.
    return QDate(num(0, 4), num(5, 2), num(8, 2));
}

// Display texts of the date cells of one load. The dates of a list repeat
// (a day's batches), and each DBDateDisp converts through the local time zone.
class DateTexts
{
public:
    // The cache is keyed by the value's text form, so equal texts share one conversion. A string
    // in the stored form is parsed here. Any other value, or a string in another form, goes to the
    // QVariant overload of DBDateDisp.
    QString display(const QVariant &v)
    {
        const QString key = v.toString();
        auto it = m_cache.constFind(key);
        if (it != m_cache.constEnd())
            return *it;
        QString text;
        const QDate stored = v.typeId() == QMetaType::QString ? storedDate(key) : QDate();
        text = stored.isValid() ? DBDateDisp(stored) : DBDateDisp(v);
        m_cache.insert(key, text);
        return text;
    }

private:
    QHash<QString, QString> m_cache;
};

// Maps a Qt meta type id onto the codes declared in basADOFG.h. An unlisted type becomes adVariant
// and an unknown one becomes adEmpty. A string gives adVarWChar, which FieldTypeCode then examines
// further.
int codeOfMetaType(int id)
{
    switch (id) {
    case QMetaType::Bool:
        return adBoolean;
    case QMetaType::Char:
    case QMetaType::SChar:
        return adTinyInt;
    case QMetaType::UChar:
        return adUnsignedTinyInt;
    case QMetaType::Short:
        return adSmallInt;
    case QMetaType::UShort:
        return adUnsignedSmallInt;
    case QMetaType::Int:
    case QMetaType::Long:
        return adInteger;
    case QMetaType::UInt:
    case QMetaType::ULong:
        return adUnsignedInt;
    case QMetaType::LongLong:
        return adBigInt;
    case QMetaType::ULongLong:
        return adUnsignedBigInt;
    case QMetaType::Float:
        return adSingle;
    case QMetaType::Double:
        return adDouble;
    case QMetaType::QDate:
        return adDBDate;
    case QMetaType::QTime:
        return adDBTime;
    case QMetaType::QDateTime:
        return adDBTimeStamp;
    case QMetaType::QString:
    case QMetaType::QChar:
        return adVarWChar;
    case QMetaType::QByteArray:
        return adLongVarBinary;
    case QMetaType::UnknownType:
        return adEmpty;
    default:
        return adVariant;
    }
}

bool isStampName(const QString &name)
{
    // The name is compared upper-cased, so any letter case of FileDate or UpdDate matches, and
    // such columns keep their raw text in LoadFG.
    const QString up = name.toUpper();
    return up == QLatin1String("FILEDATE") || up == QLatin1String("UPDDATE");
}

// One grid row's cells. displayDates: the date fields (not FileDate/UpdDate)
// in their display form.
QStringList rowCells(const Recordset &rs, const QVector<bool> &displayDates, DateTexts *dates)
{
    QStringList cells;
    cells.reserve(rs.FieldCount());
    for (int i = 0; i < rs.FieldCount(); ++i)
        cells.append(displayDates.at(i) && !rs.Value(i).isNull() ? dates->display(rs.Value(i)) : rs.Text(i));
    return cells;
}

ConnectionPtr requireConnection()
{
    // Checking gCn here means both loaders report a missing connection through raiseErr instead of
    // dereferencing a null connection.
    if (!gCn)
        raiseErr(kErrInvalidUse, QStringLiteral("No database connection"));
    return gCn;
}

} // namespace

int FieldTypeCode(const Recordset &rs, int field)
{
    // Non-text fields return their mapped code at once. For a text field, every row of the result
    // is scanned. Nulls are skipped, the first value that is not in the stored form returns
    // adVarWChar, and at least one matching value is needed. A column with only nulls therefore
    // stays adVarWChar.
    const int code = codeOfMetaType(rs.FieldType(field).id());
    if (code != adVarWChar)
        return code;
    bool seen = false;
    for (const QVector<QVariant> &row : rs.rows()) {
        const QVariant &v = row.at(field);
        if (v.isNull())
            continue;
        // A text column's every value, without copying it out of its variant.
        const QDate d = v.typeId() == QMetaType::QString ? storedDate(*static_cast<const QString *>(v.constData()))
                                                         : storedDate(v.toString());
        if (!d.isValid())
            return code;
        seen = true;
    }
    return seen ? adDBTimeStamp : code;
}

bool IsDateTypeCode(int code)
{
    return code == adDate || code == adDBDate || code == adDBTimeStamp;
}

bool LoadFG(FlexGrid *grid, const QString &pvSQL, bool pbKeepRows, bool pbAutoSize,
            const std::function<void(QStringList &)> &shown)
{
    bool result = false;
    if (!grid)
        return result;
    // Declared outside the try so that the close at the end also reaches a recordset opened before
    // an exception.
    RecordsetPtr rs;
    try {
        rs = requireConnection()->OpenRecordsetAsText(pvSQL);
        grid->setRedraw(false);
        if (!pbKeepRows)
            grid->setRows(grid->FixedRows());
        if (!rs->EOF_()) {
            const int n = rs->FieldCount();
            // Cols changes only when there is at least one record, so an empty result keeps the
            // old column count.
            grid->setCols(n);
            QVector<bool> displayDates(n);
            for (int i = 0; i < n; ++i) {
                // Type codes are settled once per column from the whole result, before the first
                // row is read.
                const int code = FieldTypeCode(*rs, i);
                grid->setColDataType(i, code);
                grid->setColFormat(i, QString());
                displayDates[i] = IsDateTypeCode(code) && !isStampName(rs->FieldName(i));
            }
            DateTexts dates;
            while (!rs->EOF_()) {
                QStringList cells = rowCells(*rs, displayDates, &dates);
                if (shown)
                    shown(cells);
                grid->AddCells(cells);
                // AddCells without a row appends, so the new row is always the last one, Rows() -
                // 1.
                grid->setRowData(grid->Rows() - 1, kRowLoaded);
                rs->MoveNext();
            }
            if (pbAutoSize)
                grid->AutoSize(0, grid->Cols() - 1);
            result = true;
        }
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("LoadFG\r\npvSQL:") + pvSQL);
    }
    // The finish runs whatever happened above.
    if (rs)
        rs->Close();
    grid->setRedraw(true);
    // This runs even after an error or an empty result: any row past row 0 makes row 1 current.
    if (grid->Rows() > 1)
        grid->setRow(1);
    return result;
}

bool FGLoadRow(FlexGrid *grid, const QString &pvSQL, int *pvCount)
{
    bool result = false;
    if (!grid || grid->Row() < 0)
        return result;
    RecordsetPtr rs;
    try {
        // Unlike LoadFG, this uses OpenRecordset rather than the as-text variant, and every field,
        // dates included, shows rs.Text.
        rs = requireConnection()->OpenRecordset(pvSQL);
        grid->setRedraw(false);
        if (!rs->EOF_()) {
            int position = grid->Row();
            int count = 0;
            const QVector<bool> rawTexts(rs->FieldCount(), false);
            // The current row is removed only once the result is known to be non-empty. Each
            // record is then inserted at position, which moves down by one. For example, with
            // current row 5 and three records, rows 5, 6 and 7 are filled, row 7 becomes current
            // and count is 3.
            grid->RemoveItem();
            while (!rs->EOF_()) {
                grid->AddCells(rowCells(*rs, rawTexts, nullptr), position);
                grid->setRowData(position, kRowLoaded);
                ++count;
                ++position;
                rs->MoveNext();
            }
            if (pvCount)
                *pvCount = count;
            grid->setRow(position - 1);
            result = true;
        }
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("basADOFG_FGLoadRow"));
    }
    if (rs)
        rs->Close();
    grid->setRedraw(true);
    return result;
}

} // namespace ravelo
