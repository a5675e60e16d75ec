// Statement results into grid rows. A row is built as one text, each cell
// followed by a Tab, and marked kRowLoaded in RowData. Both loaders run the
// statement on gCn and read the whole result before touching the grid, so a
// failing statement leaves the grid as it was.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace ravelo {

class FlexGrid;
class Recordset;

// RowData of a row read from the database.
constexpr int kRowLoaded = 9;

// Field type codes of the database access component, as ColDataType holds them.
enum AdoTypeCode {
    adEmpty = 0,
    adSmallInt = 2,
    adInteger = 3,
    adSingle = 4,
    adDouble = 5,
    adBoolean = 11,
    adVariant = 12,
    adTinyInt = 16,
    adUnsignedTinyInt = 17,
    adUnsignedSmallInt = 18,
    adUnsignedInt = 19,
    adBigInt = 20,
    adUnsignedBigInt = 21,
    adDate = 7,
    adDBDate = 133,
    adDBTime = 134,
    adDBTimeStamp = 135,
    adVarWChar = 202,
    adLongVarBinary = 205,
};

// The type code of field i of rs. SQLite has no date type and keeps dates as
// the text "YYYY/MM/DD hh:mm:ss": a text field whose every value in the
// result has that form (at least one) counts as adDBTimeStamp.
int FieldTypeCode(const Recordset &rs, int field);
// adDate, adDBDate or adDBTimeStamp.
bool IsDateTypeCode(int code);

// Fills grid with the result of pvSQL: the data rows are dropped first unless
// pbKeepRows; Cols := the number of fields (kept when the result is empty);
// ColDataType := each field's type code. Date fields other than FileDate and
// UpdDate show DBDateDisp, every other value its text (NULL: ""). Redraw is
// off during the load; widths fit the contents (unless pbAutoSize is false:
// a caller that changes cells after the load fits them once itself); when
// the grid then has data rows, Row := 1 (RowColChange). True when at least
// one record was loaded. shown, when given, turns each row's cells into
// what the grid shows before they go in (a code as its name), so that no
// cell is written twice.
bool LoadFG(FlexGrid *grid, const QString &pvSQL, bool pbKeepRows = false, bool pbAutoSize = true,
            const std::function<void(QStringList &)> &shown = {});

// Replaces the current row of grid by the rows of pvSQL (raw texts, NULL:
// ""), inserted in its place, and makes the last of them current. Nothing
// changes when there is no current row or the result is empty. pvCount, when
// given, receives the number of rows inserted. True when rows replaced it.
bool FGLoadRow(FlexGrid *grid, const QString &pvSQL, int *pvCount = nullptr);

} // namespace ravelo
