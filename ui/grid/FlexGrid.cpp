/*
 * Implements FlexGrid, a QTableView over its own FlexGridModel, which keeps cell text, colours and
 * row and column settings in grid coordinates, with sizes in twips. While FixedRows is at least 1,
 * grid row 0 serves as the view's horizontal header, so grid rows map to model rows shifted by
 * hdr(). The grid keeps its own current cell and selection end (m_row, m_col, m_rowSel, m_colSel)
 * and pushes them to the view in applyCurrent. Moves made in the view come back through
 * currentChanged and selectionChanged, which m_settingCurrent and the model's busy count keep from
 * echoing. Redraw off freezes the model inside one reset; afterReset then reapplies widths,
 * heights and the current cell. Grids save to and load from a tagged binary stream or CSV/tab
 * text.
 */
#include "ui/grid/FlexGrid.h"

#include "app/twips.h"

#include <QAbstractTableModel>
#include <QDataStream>
#include <QFile>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSaveFile>
#include <QScrollBar>
#include <QStringConverter>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace ravelo {

namespace {

// Fixed factor for turning measured pixel widths into stored twips: a 100-pixel text plus 16
// pixels of padding gives 116 × 15 = 1740 twips.
constexpr int kTwipsPerPixel = 15;
constexpr int kCellPadding = 8; // pixels around a cell text when fitting widths

// One grid row. data is the RowData value, and fore holds a colour per column; a column missing
// from fore uses the default colour.
struct GridRow
{
    QVector<QString> cells; // may be shorter than Cols: missing cells are empty
    int data = 0;
    int height = -1; // twips; -1 = the default height
    QHash<int, QColor> fore;
};

// Per-column settings. align and fixedAlign hold FlexGrid's alignment codes, which qtAlignment
// maps onto Qt.
struct GridCol
{
    int width = -1; // twips; -1 = the default width
    int align = FlexGrid::AlignGeneral;
    int fixedAlign = -1; // -1 = as align
    QVariant data;
    bool hidden = false;
    int dataType = 0;
    QString format;
};

// Thousands commas and surrounding blanks are ignored, so " 1,234.5 " parses as 1234.5. Empty text
// is never a number, and the value is written only on success.
bool isNumber(const QString &text, double *value = nullptr)
{
    if (text.isEmpty())
        return false;
    bool ok = false;
    QString t = text.trimmed();
    t.remove(QLatin1Char(','));
    const double v = t.toDouble(&ok);
    if (ok && value)
        *value = v;
    return ok;
}

// Codes 0–8 form three groups of three. The group picks left, centre or right, and the place
// within the group picks top, middle or bottom, so 7 means right and vertically centred. Any other
// code right-aligns numeric text and left-aligns the rest, always vertically centred.
Qt::Alignment qtAlignment(int code, const QString &text)
{
    Qt::Alignment h;
    switch (code) {
    case 0: case 1: case 2: h = Qt::AlignLeft; break;
    case 3: case 4: case 5: h = Qt::AlignHCenter; break;
    case 6: case 7: case 8: h = Qt::AlignRight; break;
    default: h = isNumber(text) ? Qt::AlignRight : Qt::AlignLeft; break;
    }
    Qt::Alignment v = Qt::AlignVCenter;
    if (code == 0 || code == 3 || code == 6)
        v = Qt::AlignTop;
    else if (code == 2 || code == 5 || code == 8)
        v = Qt::AlignBottom;
    return h | v;
}

// Comma-separated text: a field is quoted when it holds a comma, a quote or
// a line break, with inner quotes doubled.
QString csvField(const QString &text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n'))
        && !text.contains(QLatin1Char('\r')))
        return text;
    QString t = text;
    t.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + t + QLatin1Char('"');
}

// A quote opens a quoted field only at the start of a field; inside one, a doubled quote is a
// literal quote and line breaks are kept. CRLF, CR or LF ends a record. A last record without a
// line break is still added, a final line break adds no empty record, and empty text gives no
// rows. Rows may differ in length.
QVector<QVector<QString>> parseCsv(const QString &text)
{
    QVector<QVector<QString>> rows;
    QVector<QString> row;
    QString field;
    bool quoted = false;
    bool fieldStarted = false;
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        const QChar ch = text.at(i);
        if (quoted) {
            if (ch == QLatin1Char('"')) {
                if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                    field += QLatin1Char('"');
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += ch;
            }
            continue;
        }
        if (ch == QLatin1Char('"') && field.isEmpty()) {
            quoted = true;
            // fieldStarted lets a quoted field at the very end, even an empty one, still produce a
            // final record.
            fieldStarted = true;
        } else if (ch == QLatin1Char(',')) {
            row.append(field);
            field.clear();
            fieldStarted = true;
        } else if (ch == QLatin1Char('\r') || ch == QLatin1Char('\n')) {
            if (ch == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            row.append(field);
            rows.append(row);
            row.clear();
            field.clear();
            fieldStarted = false;
        } else {
            field += ch;
            fieldStarted = true;
        }
    }
    if (fieldStarted || !field.isEmpty() || !row.isEmpty()) {
        row.append(field);
        rows.append(row);
    }
    return rows;
}

// Text widths from per-character advances, each character measured once: a
// long list repeats few characters, and shaping every cell costs far more.
// Kerning can only make the real text narrower, so the sum is a safe width.
class TextWidths
{
public:
    // One slot per UTF-16 code unit; -1 means not measured yet.
    explicit TextWidths(const QFont &font) : m_fm(font), m_advance(0x10000, -1) {}

    qreal width(const QString &text)
    {
        qreal w = 0;
        for (const QChar ch : text) {
            // A surrogate pair can't be measured one unit at a time, so such text is measured as a
            // whole.
            if (ch.isSurrogate())
                return m_fm.horizontalAdvance(text);
            qreal &a = m_advance[ch.unicode()];
            if (a < 0)
                a = m_fm.horizontalAdvance(ch);
            w += a;
        }
        return w;
    }

private:
    QFontMetricsF m_fm;
    QVector<qreal> m_advance;
};

// LoadGrid checks this header to tell the binary layout from text, and the version must match
// exactly.
const QByteArray kGridMagic("RAVELO-FLEXGRID");
constexpr qint32 kGridVersion = 1;

} // namespace

// The grid's table. Grid row 0 is the view's column header while FixedRows
// >= 1, so model row m is grid row m + hdr(). While frozen (Redraw off) the
// model is inside a reset: the table changes without signals and the view
// takes everything in at once when Redraw comes back on.
class FlexGridModel : public QAbstractTableModel
{
public:
    explicit FlexGridModel(FlexGrid *grid) : QAbstractTableModel(grid), m_grid(grid) {}

    QVector<GridRow> rows;
    QVector<GridCol> cols;
    // Starts at 1 to match the single header row the FlexGrid constructor creates.
    int fixedRows = 1;
    int fixedCols = 0;
    bool frozen = false;
    // While this count is 0, syncRows skips the pass over every row.
    int customHeights = 0; // rows with a height of their own
    int busy = 0;          // structural change in progress: view current-index moves are ours

    int hdr() const { return fixedRows >= 1 ? 1 : 0; }
    int cellCount() const { return cols.size(); }

    // Out-of-range positions and cells past a short row read as empty text.
    QString cell(int r, int c) const
    {
        if (r < 0 || r >= rows.size() || c < 0)
            return QString();
        const GridRow &row = rows.at(r);
        return c < row.cells.size() ? row.cells.at(c) : QString();
    }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        if (parent.isValid())
            return 0;
        // The header row is not a model row: 5 grid rows with FixedRows 1 give 4 model rows, and 0
        // grid rows give 0.
        return std::max(0, int(rows.size()) - hdr());
    }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(cols.size());
    }

    bool isFixed(int gridRow, int col) const { return gridRow < fixedRows || col < fixedCols; }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid())
            return QVariant();
        const int r = index.row() + hdr();
        const int c = index.column();
        if (r >= rows.size() || c >= cols.size())
            return QVariant();
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return cell(r, c);
        case Qt::TextAlignmentRole: {
            const GridCol &col = cols.at(c);
            // Fixed cells use the fixed alignment when one is set, otherwise the column alignment.
            const int code = isFixed(r, c) && col.fixedAlign >= 0 ? col.fixedAlign : col.align;
            return QVariant::fromValue(qtAlignment(code, cell(r, c)));
        }
        case Qt::ForegroundRole: {
            const auto &fore = rows.at(r).fore;
            if (!fore.isEmpty()) {
                auto it = fore.constFind(c);
                if (it != fore.constEnd() && it->isValid())
                    return QBrush(*it);
            }
            return QVariant();
        }
        case Qt::BackgroundRole:
            // Fixed cells are painted in the button colour, the way headers look.
            if (isFixed(r, c))
                return m_grid->palette().button();
            return QVariant();
        default:
            return QVariant();
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || hdr() == 0 || rows.isEmpty() || section < 0 || section >= cols.size())
            return QVariant();
        switch (role) {
        case Qt::DisplayRole:
            return cell(0, section);
        case Qt::TextAlignmentRole: {
            const GridCol &col = cols.at(section);
            const int code = col.fixedAlign >= 0 ? col.fixedAlign : col.align;
            // In the header, the general code becomes 1 (left, vertically centred) because header
            // text is not tested for a number.
            return QVariant::fromValue(qtAlignment(code == FlexGrid::AlignGeneral ? 1 : code, QString()));
        }
        case Qt::ForegroundRole: {
            auto it = rows.at(0).fore.constFind(section);
            if (it != rows.at(0).fore.constEnd() && it->isValid())
                return QBrush(*it);
            return QVariant();
        }
        default:
            return QVariant();
        }
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        if (!index.isValid())
            return Qt::NoItemFlags;
        // Fixed cells can't be selected, so selections cover only the scrollable area.
        if (isFixed(index.row() + hdr(), index.column()))
            return Qt::ItemIsEnabled;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    }

    // --- changes, with the signals the view needs unless frozen ---

    void beginReset()
    {
        if (!frozen)
            beginResetModel();
        ++busy;
    }
    void endReset()
    {
        --busy;
        if (!frozen) {
            endResetModel();
            m_grid->afterReset();
        }
    }

    // Opens a reset that stays open until thaw, so every change in between reaches the view as one
    // reset.
    void freeze()
    {
        if (frozen)
            return;
        beginResetModel();
        frozen = true;
    }
    void thaw()
    {
        if (!frozen)
            return;
        frozen = false;
        endResetModel();
        m_grid->afterReset();
    }

    // Writing empty text past a row's stored cells stores nothing, so short rows stay short.
    void setCellText(int r, int c, const QString &text)
    {
        GridRow &row = rows[r];
        if (row.cells.size() <= c) {
            if (text.isEmpty())
                return;
            row.cells.resize(c + 1);
        }
        row.cells[c] = text;
        cellChanged(r, c, r, c);
    }

    // A range that starts in the header row signals a header change and the rest as data. With hdr
    // 1, rows 0–4 give headerDataChanged plus dataChanged on model rows 0–3.
    void cellChanged(int r1, int c1, int r2, int c2)
    {
        if (frozen)
            return;
        if (r1 < hdr()) {
            emit headerDataChanged(Qt::Horizontal, c1, c2);
            r1 = hdr();
        }
        if (r2 >= r1)
            emit dataChanged(index(r1 - hdr(), c1), index(r2 - hdr(), c2));
    }

    // Inserts count empty rows before grid row `at`.
    void insertRowsAt(int at, int count)
    {
        if (count <= 0)
            return;
        // Inserting before grid row 0 while it is the header changes which row heads the columns,
        // so a full reset replaces a plain insert.
        const bool touchesHeader = hdr() && at == 0;
        const int oldHdr = hdr();
        ++busy;
        if (!frozen && !touchesHeader)
            beginInsertRows(QModelIndex(), at - oldHdr, at - oldHdr + count - 1);
        else if (!frozen)
            beginResetModel();
        rows.insert(at, count, GridRow());
        if (!frozen && !touchesHeader)
            endInsertRows();
        --busy;
        if (!frozen && touchesHeader) {
            endResetModel();
            m_grid->afterReset();
        }
    }

    void removeRowsAt(int at, int count)
    {
        if (count <= 0)
            return;
        const bool touchesHeader = hdr() && at == 0;
        // Custom heights leaving with the removed rows are taken off the count first.
        for (int i = at; i < at + count; ++i)
            if (rows.at(i).height >= 0)
                --customHeights;
        ++busy;
        if (!frozen && !touchesHeader)
            beginRemoveRows(QModelIndex(), at - hdr(), at - hdr() + count - 1);
        else if (!frozen)
            beginResetModel();
        rows.remove(at, count);
        if (!frozen && !touchesHeader)
            endRemoveRows();
        --busy;
        if (!frozen && touchesHeader) {
            endResetModel();
            m_grid->afterReset();
        }
    }

    void setColCount(int n)
    {
        const int old = cols.size();
        if (n == old)
            return;
        ++busy;
        if (n > old) {
            if (!frozen)
                beginInsertColumns(QModelIndex(), old, n - 1);
            cols.resize(n);
            if (!frozen)
                endInsertColumns();
        } else {
            if (!frozen)
                beginRemoveColumns(QModelIndex(), n, old - 1);
            cols.resize(n);
            // Cells and colours beyond the new count are dropped, so widening again later starts
            // those columns empty.
            for (GridRow &row : rows) {
                if (row.cells.size() > n)
                    row.cells.resize(n);
                if (!row.fore.isEmpty())
                    for (auto it = row.fore.begin(); it != row.fore.end();)
                        it = it.key() >= n ? row.fore.erase(it) : std::next(it);
            }
            if (!frozen)
                endRemoveColumns();
        }
        --busy;
    }

private:
    FlexGrid *m_grid;
};

// ---------------------------------------------------------------------------

FlexGrid::FlexGrid(QWidget *parent) : QTableView(parent), m_model(new FlexGridModel(this))
{
    setModel(m_model);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    verticalHeader()->hide();
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // The default row height is the font's line height plus 6 pixels; setFontSize recomputes it.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    QHeaderView *h = horizontalHeader();
    h->setSectionsClickable(true);
    h->setHighlightSections(false);
    h->setSectionResizeMode(QHeaderView::Interactive);
    h->setStretchLastSection(false);
    h->setMinimumSectionSize(0);
    // A header click is the grid's own (sorting, print marks), never a column selection.
    disconnect(h, SIGNAL(sectionPressed(int)), this, SLOT(selectColumn(int)));
    disconnect(h, SIGNAL(sectionEntered(int)), this, SLOT(_q_selectColumn(int)));
    connect(h, &QHeaderView::sectionClicked, this, [this](int section) { headerClicked(section); });
    // Column edges dragged by the user are stored in twips so they survive resets.
    // m_applyingLayout skips the grid's own resizes, and sizes of 0 or less, such as those of
    // hidden columns, are ignored.
    connect(h, &QHeaderView::sectionResized, this, [this](int section, int, int newSize) {
        if (m_applyingLayout || section >= m_model->cols.size() || newSize <= 0)
            return;
        m_model->cols[section].width = newSize * kTwipsPerPixel;
    });
    h->viewport()->installEventFilter(this);
    viewport()->setMouseTracking(true);
    h->viewport()->setMouseTracking(true);
    // The grid starts with one row, the header row, matching fixedRows 1.
    m_model->rows.resize(1);
    applySelectionMode();
}

FlexGrid::~FlexGrid() = default;

// --- mapping -----------------------------------------------------------------

QModelIndex FlexGrid::indexOf(int row, int col) const
{
    // Returns an invalid index for the header row and any position outside the model; for example
    // grid row 0 with a header has no model index.
    const int m = row - m_model->hdr();
    if (m < 0 || m >= m_model->rowCount() || col < 0 || col >= m_model->cols.size())
        return QModelIndex();
    return m_model->index(m, col);
}

int FlexGrid::gridRowOf(int modelRow) const
{
    return modelRow < 0 ? -1 : modelRow + m_model->hdr();
}

// --- size --------------------------------------------------------------------

int FlexGrid::Rows() const
{
    return m_model->rows.size();
}

void FlexGrid::setRows(int rows)
{
    rows = std::max(0, rows);
    const int old = Rows();
    if (rows == old)
        return;
    // Going below the fixed row count lowers FixedRows to match. setRows(0) removes the header row
    // itself, which changes hdr(), so a full reset is used.
    if (rows < m_model->fixedRows) {
        // Fewer rows than fixed ones: the header row itself may go.
        m_model->beginReset();
        for (int i = rows; i < old; ++i)
            if (m_model->rows.at(i).height >= 0)
                --m_model->customHeights;
        m_model->rows.resize(rows);
        m_model->fixedRows = rows;
        m_model->endReset();
    } else if (rows > old) {
        // New rows are added at the end and start empty.
        m_model->insertRowsAt(old, rows - old);
    } else {
        m_model->removeRowsAt(rows, old - rows);
    }
    clampCurrent();
}

int FlexGrid::Cols() const
{
    return m_model->cols.size();
}

void FlexGrid::setCols(int cols)
{
    cols = std::max(0, cols);
    if (cols == Cols())
        return;
    m_model->setColCount(cols);
    if (m_model->fixedCols > cols)
        m_model->fixedCols = cols;
    // While frozen, the widths and hidden flags are applied by afterReset when Redraw comes back
    // on.
    if (!m_model->frozen) {
        syncColumns();
        viewport()->update();
    }
    clampCurrent();
}

int FlexGrid::FixedRows() const
{
    return m_model->fixedRows;
}

void FlexGrid::setFixedRows(int rows)
{
    rows = std::max(0, rows);
    if (rows == m_model->fixedRows)
        return;
    m_model->beginReset();
    // Raising FixedRows above Rows adds empty rows so that every fixed row exists.
    if (rows > m_model->rows.size())
        m_model->rows.resize(rows);
    m_model->fixedRows = rows;
    m_model->endReset();
    clampCurrent();
}

int FlexGrid::FixedCols() const
{
    return m_model->fixedCols;
}

void FlexGrid::setFixedCols(int cols)
{
    cols = std::max(0, cols);
    if (cols == m_model->fixedCols)
        return;
    // Columns grow first so that every fixed column exists.
    if (cols > Cols())
        setCols(cols);
    m_model->fixedCols = cols;
    // Every cell is signalled because background and selectability depend on FixedCols.
    if (!m_model->frozen && Rows() > 0 && Cols() > 0)
        m_model->cellChanged(0, 0, Rows() - 1, Cols() - 1);
    clampCurrent();
}

// Parses "columns;rows": each part is '|'-separated, and a column text may start with <, ^ or >
// marks, the last one winning, which set both of its alignments. For example "<Name|>Qty" gives 2
// columns, Name left and Qty right, each sized to its header text plus padding.
void FlexGrid::setFormatString(const QString &format)
{
    m_formatString = format;
    const int semi = format.indexOf(QLatin1Char(';'));
    const QString colPart = semi >= 0 ? format.left(semi) : format;
    const QString rowPart = semi >= 0 ? format.mid(semi + 1) : QString();
    const QStringList colTexts = colPart.split(QLatin1Char('|'));
    const QStringList rowTexts = rowPart.isEmpty() ? QStringList() : rowPart.split(QLatin1Char('|'));

    setCols(colTexts.size());
    if (Rows() < 1)
        setRows(1);
    if (!rowTexts.isEmpty() && Rows() < rowTexts.size())
        setRows(rowTexts.size());

    const QFontMetrics fm(horizontalHeader()->font());
    for (int c = 0; c < colTexts.size(); ++c) {
        QString text = colTexts.at(c);
        int align = -1;
        while (!text.isEmpty()) {
            const QChar mark = text.at(0);
            if (mark == QLatin1Char('<'))
                align = AlignLeft;
            else if (mark == QLatin1Char('^'))
                align = AlignCenter;
            else if (mark == QLatin1Char('>'))
                align = AlignRight;
            else
                break;
            text.remove(0, 1);
        }
        if (align >= 0) {
            m_model->cols[c].align = align;
            m_model->cols[c].fixedAlign = align;
        }
        if (m_model->fixedRows >= 1 || c >= rowTexts.size())
            m_model->setCellText(0, c, text);
        // Width is measured with the header font, plus padding on both sides, then converted to
        // twips.
        setColWidth(c, (fm.horizontalAdvance(text) + 2 * kCellPadding) * kTwipsPerPixel);
    }
    // The row part heads the rows in fixed column 0; its first text is the
    // corner cell, which the column part already named.
    for (int r = 1; r < rowTexts.size(); ++r)
        m_model->setCellText(r, 0, rowTexts.at(r));
    if (!m_model->frozen)
        viewport()->update();
}

// --- cells -------------------------------------------------------------------

QString FlexGrid::TextMatrix(int row, int col) const
{
    return m_model->cell(row, col);
}

void FlexGrid::setTextMatrix(int row, int col, const QString &text)
{
    // Writes outside the grid are ignored.
    if (row < 0 || row >= Rows() || col < 0 || col >= Cols())
        return;
    m_model->setCellText(row, col, text);
}

QString FlexGrid::Text() const
{
    return TextMatrix(m_row, m_col);
}

void FlexGrid::setText(const QString &text)
{
    setTextMatrix(m_row, m_col, text);
}

// -1 clears the current cell. A row chosen with no valid column takes the first scrollable column,
// else column 0, else -1. The selection collapses onto the new current cell, and RowColChange
// fires only when the row changed.
void FlexGrid::setRow(int row)
{
    if (row < -1 || row >= Rows())
        return;
    const bool changed = row != m_row;
    m_row = row;
    if (m_row >= 0 && (m_col < 0 || m_col >= Cols()))
        m_col = Cols() > m_model->fixedCols ? m_model->fixedCols : (Cols() > 0 ? 0 : -1);
    m_rowSel = m_row;
    m_colSel = m_col;
    applyCurrent();
    if (changed)
        emit RowColChange();
}

// Sets the column on the current row and collapses the selection to it; RowColChange fires only
// when the column changed.
void FlexGrid::setCol(int col)
{
    if (col < -1 || col >= Cols())
        return;
    const bool changed = col != m_col;
    m_col = col;
    m_colSel = col;
    m_rowSel = m_row;
    applyCurrent();
    if (changed)
        emit RowColChange();
}

int FlexGrid::RowSel() const
{
    return m_rowSel;
}

// Moves only the far end, so the selection stretches from the current cell to this row.
void FlexGrid::setRowSel(int row)
{
    if (row < -1 || row >= Rows())
        return;
    m_rowSel = row;
    applyCurrent();
}

int FlexGrid::ColSel() const
{
    return m_colSel;
}

void FlexGrid::setColSel(int col)
{
    if (col < -1 || col >= Cols())
        return;
    m_colSel = col;
    applyCurrent();
}

// With no scrollable rows the fixed row count is reported; when rowAt(0) finds nothing, the first
// row under the header is reported.
int FlexGrid::TopRow() const
{
    if (m_model->rowCount() == 0)
        return m_model->fixedRows;
    const int m = rowAt(0);
    return m < 0 ? m_model->hdr() : gridRowOf(m);
}

// Ignored for the header row, out-of-range rows and while frozen.
void FlexGrid::setTopRow(int row)
{
    const QModelIndex index = indexOf(row, std::max(0, std::min(m_col, Cols() - 1)));
    if (!index.isValid() || m_model->frozen)
        return;
    scrollTo(index, QAbstractItemView::PositionAtTop);
}

// Off freezes the model and stops painting; on ends the reset so the view rebuilds once and
// afterReset reapplies sizes and the current cell. Calls are not counted: a single true undoes any
// number of false.
void FlexGrid::setRedraw(bool on)
{
    if (on == m_redraw)
        return;
    m_redraw = on;
    if (!on) {
        m_model->freeze();
        setUpdatesEnabled(false);
    } else {
        m_model->thaw();
        setUpdatesEnabled(true);
        viewport()->update();
    }
}

double FlexGrid::FontSize() const
{
    return font().pointSizeF();
}

// The header gets the same font, and the default row height follows it; while frozen, applying the
// heights waits for afterReset.
void FlexGrid::setFontSize(double points)
{
    if (points <= 0)
        return;
    QFont f = font();
    f.setPointSizeF(points);
    setFont(f);
    horizontalHeader()->setFont(f);
    verticalHeader()->setDefaultSectionSize(QFontMetrics(f).height() + 6);
    if (!m_model->frozen)
        syncRows();
}

// Tab-separated pieces beyond Cols are dropped, and with Cols 0 the row has no cells. With Cols 2,
// "a\tb\tc" gives a and b.
void FlexGrid::AddItem(const QString &item, int row)
{
    QStringList cells;
    const int cols = Cols();
    if (cols > 0) {
        cells.reserve(cols);
        for (const QStringView piece : QStringView(item).split(QLatin1Char('\t'))) {
            if (cells.size() >= cols)
                break;
            cells.append(piece.toString());
        }
    }
    AddCells(std::move(cells), row);
}

void FlexGrid::AddCells(QStringList cells, int row)
{
    // A row outside 0..Rows appends at the end.
    const int at = (row < 0 || row > Rows()) ? Rows() : row;
    const int cols = Cols();
    if (cells.size() > cols)
        cells.resize(cols);
    GridRow r;
    r.cells = std::move(cells);
    m_model->insertRowsAt(at, 1);
    // Replaces the empty row just inserted, which has already been announced, with the filled one.
    m_model->rows[at] = std::move(r);
    if (!m_model->frozen)
        m_model->cellChanged(at, 0, at, std::max(0, cols - 1));
    // Keeps the current cell on the same data: an insert at or above it pushes it down one row.
    if (m_row >= at && m_row >= 0) {
        ++m_row;
        if (m_rowSel >= at)
            ++m_rowSel;
        applyCurrent();
    }
}

void FlexGrid::RemoveItem(int row)
{
    // -1 removes the current row; fixed rows and rows outside the grid are left alone.
    const int at = row < 0 ? m_row : row;
    if (at < m_model->fixedRows || at >= Rows())
        return;
    m_model->removeRowsAt(at, 1);
    if (m_row > at)
        --m_row;
    m_rowSel = m_row;
    clampCurrent();
    applyCurrent();
}

// Only texts and colours go; row data, heights and every column setting stay.
void FlexGrid::Clear()
{
    for (GridRow &r : m_model->rows) {
        r.cells.clear();
        r.fore.clear();
    }
    if (Rows() > 0 && Cols() > 0)
        m_model->cellChanged(0, 0, Rows() - 1, Cols() - 1);
}

// --- per row / column --------------------------------------------------------

int FlexGrid::RowData(int row) const
{
    return row >= 0 && row < Rows() ? m_model->rows.at(row).data : 0;
}

void FlexGrid::setRowData(int row, int value)
{
    if (row >= 0 && row < Rows())
        m_model->rows[row].data = value;
}

QVariant FlexGrid::ColData(int col) const
{
    return col >= 0 && col < Cols() ? m_model->cols.at(col).data : QVariant();
}

void FlexGrid::setColData(int col, const QVariant &value)
{
    if (col >= 0 && col < Cols())
        m_model->cols[col].data = value;
}

bool FlexGrid::ColHidden(int col) const
{
    return col >= 0 && col < Cols() && m_model->cols.at(col).hidden;
}

void FlexGrid::setColHidden(int col, bool hidden)
{
    if (col < 0 || col >= Cols())
        return;
    m_model->cols[col].hidden = hidden;
    if (!m_model->frozen)
        setColumnHidden(col, hidden);
}

QColor FlexGrid::CellForeColor(int row, int col) const
{
    if (row < 0 || row >= Rows())
        return QColor();
    // A cell without its own colour gives an invalid QColor.
    return m_model->rows.at(row).fore.value(col);
}

// Corners may come in any order and are clipped to the grid. An invalid colour removes the cells'
// colours so they fall back to the default.
void FlexGrid::setCellForeColor(int row1, int col1, int row2, int col2, const QColor &color)
{
    if (row1 > row2)
        std::swap(row1, row2);
    if (col1 > col2)
        std::swap(col1, col2);
    row1 = std::max(0, row1);
    col1 = std::max(0, col1);
    row2 = std::min(row2, Rows() - 1);
    col2 = std::min(col2, Cols() - 1);
    if (row1 > row2 || col1 > col2)
        return;
    for (int r = row1; r <= row2; ++r)
        for (int c = col1; c <= col2; ++c) {
            if (color.isValid())
                m_model->rows[r].fore.insert(c, color);
            else
                m_model->rows[r].fore.remove(c);
        }
    m_model->cellChanged(row1, col1, row2, col2);
    // Colours on row 0 show in the header, which needs its own repaint.
    if (row1 == 0 && !m_model->frozen)
        horizontalHeader()->viewport()->update();
}

int FlexGrid::ColAlignment(int col) const
{
    return col >= 0 && col < Cols() ? m_model->cols.at(col).align : AlignGeneral;
}

void FlexGrid::setColAlignment(int col, int alignment)
{
    if (col < 0 || col >= Cols())
        return;
    m_model->cols[col].align = alignment;
    if (Rows() > 0)
        m_model->cellChanged(0, col, Rows() - 1, col);
}

int FlexGrid::FixedAlignment(int col) const
{
    if (col < 0 || col >= Cols())
        return AlignGeneral;
    const GridCol &c = m_model->cols.at(col);
    return c.fixedAlign >= 0 ? c.fixedAlign : c.align;
}

void FlexGrid::setFixedAlignment(int col, int alignment)
{
    if (col < 0 || col >= Cols())
        return;
    m_model->cols[col].fixedAlign = alignment;
    if (Rows() > 0)
        m_model->cellChanged(0, col, Rows() - 1, col);
}

int FlexGrid::ColWidth(int col) const
{
    if (col < 0 || col >= Cols())
        return 0;
    const int w = m_model->cols.at(col).width;
    // An unset width reports the header's default section size in twips.
    return w >= 0 ? w : horizontalHeader()->defaultSectionSize() * kTwipsPerPixel;
}

void FlexGrid::setColWidth(int col, int tw)
{
    if (col < 0 || col >= Cols())
        return;
    m_model->cols[col].width = std::max(0, tw);
    if (!m_model->frozen) {
        m_applyingLayout = true;
        horizontalHeader()->resizeSection(col, twips(m_model->cols[col].width));
        m_applyingLayout = false;
    }
}

int FlexGrid::RowHeight(int row) const
{
    if (row < 0 || row >= Rows())
        return 0;
    const int h = m_model->rows.at(row).height;
    if (h >= 0)
        return h;
    // An unset header-row height reports the header's size hint.
    if (row == 0 && m_model->hdr())
        return horizontalHeader()->sizeHint().height() * kTwipsPerPixel;
    return verticalHeader()->defaultSectionSize() * kTwipsPerPixel;
}

void FlexGrid::setRowHeight(int row, int tw)
{
    if (row < 0 || row >= Rows())
        return;
    GridRow &r = m_model->rows[row];
    // The count rises only the first time a row gets a height of its own.
    if (r.height < 0)
        ++m_model->customHeights;
    r.height = std::max(0, tw);
    if (!m_model->frozen)
        applyRowHeight(row);
}

int FlexGrid::ColDataType(int col) const
{
    return col >= 0 && col < Cols() ? m_model->cols.at(col).dataType : 0;
}

void FlexGrid::setColDataType(int col, int type)
{
    if (col >= 0 && col < Cols())
        m_model->cols[col].dataType = type;
}

QString FlexGrid::ColFormat(int col) const
{
    return col >= 0 && col < Cols() ? m_model->cols.at(col).format : QString();
}

void FlexGrid::setColFormat(int col, const QString &format)
{
    if (col >= 0 && col < Cols())
        m_model->cols[col].format = format;
}

// Each column's width comes from its widest non-empty text, measured with the header font for the
// header row and the cell font elsewhere, plus padding. A widest text of 52.3 px gives ceil 53 +
// 16 = 69 px = 1035 twips; an all-empty column gets padding only, 240 twips.
void FlexGrid::AutoSize(int col1, int col2)
{
    if (col1 > col2)
        std::swap(col1, col2);
    col1 = std::max(0, col1);
    col2 = std::min(col2, Cols() - 1);
    if (col1 > col2)
        return;
    TextWidths cellWidths(font());
    TextWidths headerWidths(horizontalHeader()->font());
    const int nRows = Rows();
    const int hdr = m_model->hdr();
    for (int c = col1; c <= col2; ++c) {
        qreal widest = 0;
        for (int r = 0; r < nRows; ++r) {
            const GridRow &row = m_model->rows.at(r);
            if (c < row.cells.size() && !row.cells.at(c).isEmpty())
                widest = std::max(widest, (r < hdr ? headerWidths : cellWidths).width(row.cells.at(c)));
        }
        setColWidth(c, (int(std::ceil(widest)) + 2 * kCellPadding) * kTwipsPerPixel);
    }
}

// The header row counts as visible while the header shows or while the grid itself is not shown.
// Other rows count when any part lies in the viewport; hidden rows and every row while frozen
// count as not visible.
bool FlexGrid::RowIsVisible(int row) const
{
    if (row < 0 || row >= Rows())
        return false;
    if (row < m_model->hdr())
        return horizontalHeader()->isVisible() || !isVisible();
    const int m = row - m_model->hdr();
    if (m_model->frozen || isRowHidden(m))
        return false;
    const int top = rowViewportPosition(m);
    const int height = rowHeight(m);
    return top + height > 0 && top < viewport()->height();
}

void FlexGrid::ShowCell(int row, int col)
{
    if (m_model->frozen)
        return;
    const QModelIndex index = indexOf(row, std::max(0, std::min(col, Cols() - 1)));
    if (index.isValid())
        scrollTo(index, QAbstractItemView::EnsureVisible);
}

// Column -1 compares RowData as text, so "12" finds RowData 12. Matches are exact and
// case-sensitive, and the result is -1 when nothing matches.
int FlexGrid::FindRow(const QString &value, int row, int col) const
{
    for (int r = std::max(0, row); r < Rows(); ++r) {
        const bool hit = col < 0 ? QString::number(m_model->rows.at(r).data) == value : m_model->cell(r, col) == value;
        if (hit)
            return r;
    }
    return -1;
}

// Format 0 writes the binary layout LoadGrid reads: header, sizes, each column's settings, each
// row, then the current cell, format string and tag. Format 4 writes tab-separated text, and any
// other format comma-separated text with quoting. QSaveFile replaces the target only on commit, so
// a failed save keeps the old file.
bool FlexGrid::SaveGrid(const QString &file, int format) const
{
    QSaveFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    if (format == 0) {
        QDataStream out(&f);
        // The stream version is pinned so that writing and reading use the same encoding.
        out.setVersion(QDataStream::Qt_6_0);
        out << kGridMagic << kGridVersion << qint32(m_model->fixedRows) << qint32(m_model->fixedCols)
            << qint32(m_model->cols.size()) << qint32(m_model->rows.size());
        for (const GridCol &c : m_model->cols)
            out << qint32(c.width) << qint32(c.align) << qint32(c.fixedAlign) << c.data << c.hidden
                << qint32(c.dataType) << c.format;
        for (const GridRow &r : m_model->rows) {
            out << r.cells << qint32(r.data) << qint32(r.height) << r.fore;
        }
        out << qint32(m_row) << qint32(m_col) << m_formatString << m_tag;
    } else {
        QString text;
        const QChar sep = format == 4 ? QLatin1Char('\t') : QLatin1Char(',');
        for (int r = 0; r < Rows(); ++r) {
            for (int c = 0; c < Cols(); ++c) {
                if (c > 0)
                    text += sep;
                text += format == 4 ? m_model->cell(r, c) : csvField(m_model->cell(r, c));
            }
            text += QLatin1String("\r\n");
        }
        // The byte-order mark lets spreadsheets open the Chinese text.
        f.write("\xEF\xBB\xBF");
        f.write(text.toUtf8());
    }
    // A write the disk refuses only when the buffer is emptied: commit()
    // alone would put a file cut short in place of the old one.
    return f.flush() && f.commit();
}

// The format argument is ignored; the content decides. A leading magic means the binary layout;
// anything else is read as UTF-8 CSV. A binary read error or version mismatch returns false before
// anything is applied, so the grid stays as it was.
bool FlexGrid::LoadGrid(const QString &file, int format)
{
    Q_UNUSED(format)
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = f.readAll();
    f.close();

    {
        QDataStream in(bytes);
        in.setVersion(QDataStream::Qt_6_0);
        QByteArray magic;
        in >> magic;
        if (magic == kGridMagic) {
            qint32 version, fixedRows, fixedCols, nCols, nRows;
            in >> version >> fixedRows >> fixedCols >> nCols >> nRows;
            if (in.status() != QDataStream::Ok || version != kGridVersion || nCols < 0 || nRows < 0)
                return false;
            QVector<GridCol> cols(nCols);
            for (GridCol &c : cols) {
                qint32 width, align, fixedAlign, dataType;
                in >> width >> align >> fixedAlign >> c.data >> c.hidden >> dataType >> c.format;
                c.width = width;
                c.align = align;
                c.fixedAlign = fixedAlign;
                c.dataType = dataType;
            }
            QVector<GridRow> rows(nRows);
            int customHeights = 0;
            for (GridRow &r : rows) {
                qint32 data, height;
                in >> r.cells >> data >> height >> r.fore;
                r.data = data;
                r.height = height;
                if (height >= 0)
                    ++customHeights;
            }
            qint32 row, col;
            QString formatString, tag;
            in >> row >> col >> formatString >> tag;
            if (in.status() != QDataStream::Ok)
                return false;
            m_model->beginReset();
            m_model->cols = cols;
            m_model->rows = rows;
            // Fixed counts are clipped to the loaded sizes, and a saved current cell is kept only
            // when it lies inside them.
            m_model->fixedRows = std::min<int>(fixedRows, nRows);
            m_model->fixedCols = std::min<int>(fixedCols, nCols);
            m_model->customHeights = customHeights;
            m_formatString = formatString;
            m_tag = tag;
            m_row = row < nRows ? row : -1;
            m_col = col < nCols ? col : -1;
            m_rowSel = m_row;
            m_colSel = m_col;
            m_model->endReset();
            return true;
        }
    }

    QString text = QString::fromUtf8(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    const QVector<QVector<QString>> table = parseCsv(text);
    int nCols = 0;
    for (const auto &r : table)
        nCols = std::max(nCols, int(r.size()));
    m_model->beginReset();
    m_model->rows.clear();
    m_model->rows.resize(table.size());
    for (int r = 0; r < table.size(); ++r)
        m_model->rows[r].cells = table.at(r);
    m_model->customHeights = 0;
    m_model->cols.resize(nCols);
    // The CSV path keeps the current fixed counts, clipped to the new table, and keeps the
    // settings of columns that still exist; custom heights are cleared.
    m_model->fixedRows = std::min<int>(m_model->fixedRows, table.size());
    m_model->fixedCols = std::min(m_model->fixedCols, nCols);
    m_model->endReset();
    clampCurrent();
    return true;
}

// Only rows below the fixed rows move, each as a whole with its data, height and colours.
// Ascending "10", "9", "2" becomes 2, 9, 10 rather than the text order 10, 2, 9.
void FlexGrid::Sort(int col, int order)
{
    if (col < 0 || col >= Cols() || (order != SortAscending && order != SortDescending))
        return;
    const int first = m_model->fixedRows;
    const int n = Rows() - first;
    if (n < 2)
        return;
    // Keys once, then a stable sort of positions: numbers compare as numbers
    // when both cells hold one, everything else as text without case.
    struct Key
    {
        QString text;
        double number = 0;
        bool numeric = false;
    };
    QVector<Key> keys(n);
    for (int i = 0; i < n; ++i) {
        keys[i].text = m_model->cell(first + i, col);
        keys[i].numeric = isNumber(keys[i].text, &keys[i].number);
    }
    QVector<int> order_(n);
    std::iota(order_.begin(), order_.end(), 0);
    auto less = [&keys](int a, int b) {
        const Key &x = keys.at(a);
        const Key &y = keys.at(b);
        if (x.numeric && y.numeric)
            return x.number < y.number;
        return QString::compare(x.text, y.text, Qt::CaseInsensitive) < 0;
    };
    if (order == SortAscending)
        std::stable_sort(order_.begin(), order_.end(), less);
    else
        std::stable_sort(order_.begin(), order_.end(), [&less](int a, int b) { return less(b, a); });

    // Sorting invalidates every model index, hence a reset; the current cell stays at the same
    // grid position, not with its row.
    m_model->beginReset();
    QVector<GridRow> sorted;
    sorted.reserve(n);
    for (int i : order_)
        sorted.append(std::move(m_model->rows[first + i]));
    std::move(sorted.begin(), sorted.end(), m_model->rows.begin() + first);
    m_model->endReset();
}

void FlexGrid::setHeaderSort(int on)
{
    m_headerSort = on;
}

void FlexGrid::setSelectionMode(int mode)
{
    m_selectionMode = mode;
    applySelectionMode();
}

// --- view side ---------------------------------------------------------------

void FlexGrid::applySelectionMode()
{
    // SelectionListBox is the one mode that allows separate rows to be picked; every other mode
    // selects one contiguous block of cells, rows or columns.
    switch (m_selectionMode) {
    case SelectionByRow:
        setSelectionBehavior(QAbstractItemView::SelectRows);
        QTableView::setSelectionMode(QAbstractItemView::ContiguousSelection);
        break;
    case SelectionByColumn:
        setSelectionBehavior(QAbstractItemView::SelectColumns);
        QTableView::setSelectionMode(QAbstractItemView::ContiguousSelection);
        break;
    case SelectionListBox:
        setSelectionBehavior(QAbstractItemView::SelectRows);
        QTableView::setSelectionMode(QAbstractItemView::ExtendedSelection);
        break;
    default:
        setSelectionBehavior(QAbstractItemView::SelectItems);
        QTableView::setSelectionMode(QAbstractItemView::ContiguousSelection);
        break;
    }
}

// Pulls the current cell and selection end back inside the grid: m_row 7 with 5 rows becomes 4. If
// only fixed rows remain, the current row becomes -1.
void FlexGrid::clampCurrent()
{
    const int rows = Rows();
    if (m_row >= rows)
        m_row = rows - 1;
    if (m_row >= 0 && m_row < m_model->fixedRows && rows <= m_model->fixedRows)
        m_row = -1;
    if (m_col >= Cols())
        m_col = Cols() - 1;
    if (m_rowSel >= rows)
        m_rowSel = m_row;
    if (m_colSel >= Cols())
        m_colSel = m_col;
    applyCurrent();
}

// Pushes the grid's current cell and selection to the view's selection model, with
// m_settingCurrent set so the view callbacks don't write back. A current cell with no model index
// clears the selection. A selection end of -1 means the current cell, and row or column behaviour
// widens the range to whole rows or columns.
void FlexGrid::applyCurrent()
{
    if (m_model->frozen || !selectionModel())
        return;
    m_settingCurrent = true;
    const QModelIndex current = indexOf(m_row, m_col);
    if (!current.isValid()) {
        selectionModel()->clearSelection();
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    } else {
        selectionModel()->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
        QModelIndex other = indexOf(m_rowSel < 0 ? m_row : m_rowSel, m_colSel < 0 ? m_col : m_colSel);
        if (!other.isValid())
            other = current;
        QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::ClearAndSelect;
        if (selectionBehavior() == QAbstractItemView::SelectRows)
            flags |= QItemSelectionModel::Rows;
        else if (selectionBehavior() == QAbstractItemView::SelectColumns)
            flags |= QItemSelectionModel::Columns;
        selectionModel()->select(QItemSelection(current, other), flags);
    }
    m_settingCurrent = false;
}

void FlexGrid::applyRowHeight(int row)
{
    // The header row's height is applied as the header's fixed height.
    if (row == 0 && m_model->hdr()) {
        const int h = m_model->rows.at(0).height;
        if (h >= 0)
            horizontalHeader()->setFixedHeight(twips(h));
        return;
    }
    const int m = row - m_model->hdr();
    if (m < 0 || m >= m_model->rowCount())
        return;
    const int h = m_model->rows.at(row).height;
    verticalHeader()->resizeSection(m, h >= 0 ? twips(h) : verticalHeader()->defaultSectionSize());
}

void FlexGrid::syncRows()
{
    // The header shows only while there is a header row. With no custom heights, a fixed header
    // height is released and the per-row pass is skipped.
    horizontalHeader()->setVisible(m_model->hdr() != 0);
    if (m_model->customHeights <= 0) {
        if (m_model->hdr() && m_model->rows.at(0).height < 0)
            horizontalHeader()->setMinimumHeight(0), horizontalHeader()->setMaximumHeight(QWIDGETSIZE_MAX);
        return;
    }
    for (int r = 0; r < Rows(); ++r)
        if (m_model->rows.at(r).height >= 0)
            applyRowHeight(r);
}

void FlexGrid::syncColumns()
{
    m_applyingLayout = true;
    QHeaderView *h = horizontalHeader();
    for (int c = 0; c < Cols(); ++c) {
        const GridCol &col = m_model->cols.at(c);
        h->resizeSection(c, col.width >= 0 ? twips(col.width) : h->defaultSectionSize());
        setColumnHidden(c, col.hidden);
    }
    m_applyingLayout = false;
}

// Columns, then rows, then the current cell, because applyCurrent needs the rebuilt model and
// sections.
void FlexGrid::afterReset()
{
    syncColumns();
    syncRows();
    clampCurrent();
}

// Adopts a move of the current index made in the view. Moves made while the grid sets the index
// itself, or during a structural change in which QTableView moves it, are ignored. RowColChange
// fires only on a real change.
void FlexGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    if (m_settingCurrent || m_model->busy || m_model->frozen || !current.isValid())
        return;
    const int row = gridRowOf(current.row());
    const int col = current.column();
    if (row == m_row && col == m_col)
        return;
    m_row = row;
    m_col = col;
    m_rowSel = row;
    m_colSel = col;
    emit RowColChange();
}

// The selection end becomes the corner of the range opposite the current cell. With a header,
// current model cell (3,1) in a range of rows 3–6 and columns 1–2 gives RowSel grid row 7 and
// ColSel 2.
void FlexGrid::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    QTableView::selectionChanged(selected, deselected);
    if (m_settingCurrent || m_model->busy || m_model->frozen || !selectionModel())
        return;
    // The far end of the range that holds the current cell.
    const QModelIndex current = indexOf(m_row, m_col);
    for (const QItemSelectionRange &range : selectionModel()->selection()) {
        if (!current.isValid() || !range.contains(current))
            continue;
        m_rowSel = gridRowOf(range.top() == current.row() ? range.bottom() : range.top());
        m_colSel = range.left() == current.column() ? range.right() : range.left();
        return;
    }
}

// Header positions report row 0, or -1 when there is no header row. Positions off any row report
// -1 for both row and column.
void FlexGrid::trackMouse(const QPoint &pos, bool inHeader)
{
    if (inHeader) {
        m_mouseRow = m_model->hdr() ? 0 : -1;
        m_mouseCol = horizontalHeader()->logicalIndexAt(pos);
        return;
    }
    const int m = rowAt(pos.y());
    m_mouseRow = gridRowOf(m);
    m_mouseCol = m < 0 ? -1 : columnAt(pos.x());
}

// With header sorting on, a click sorts ascending, and a second click on a column just sorted
// ascending sorts it descending. BeforeSort and AfterSort frame the sort, and Click is emitted on
// every header click.
void FlexGrid::headerClicked(int section)
{
    m_mouseRow = m_model->hdr() ? 0 : -1;
    m_mouseCol = section;
    if (m_headerSort && section >= 0 && section < Cols()) {
        int order = (section == m_lastSortCol && m_lastSortOrder == SortAscending) ? SortDescending : SortAscending;
        emit BeforeSort(section, order);
        if (order != SortNone) {
            Sort(section, order);
            m_lastSortCol = section;
            m_lastSortOrder = order;
            emit AfterSort(section, order);
        }
    }
    emit Click();
}

// Mouse events on the header update the mouse cell, and a header double-click raises DblClick;
// every event still goes on to QTableView.
bool FlexGrid::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == horizontalHeader()->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease:
            trackMouse(static_cast<QMouseEvent *>(event)->position().toPoint(), true);
            break;
        case QEvent::MouseButtonDblClick:
            trackMouse(static_cast<QMouseEvent *>(event)->position().toPoint(), true);
            emit DblClick();
            break;
        default:
            break;
        }
    }
    return QTableView::eventFilter(watched, event);
}

// KeyDown goes out first with the Qt key; a key Qt can't identify (code 0) stops there. Return and
// Enter, Esc and Backspace map to 13, 27 and 8, and printable text to its first character, each
// emitted as KeyPress. The event then reaches QTableView for navigation.
void FlexGrid::keyPressEvent(QKeyEvent *event)
{
    int code = event->key();
    emit KeyDown(code, event->modifiers());
    if (code == 0) {
        event->accept();
        return;
    }
    int ascii = 0;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        ascii = 13;
        break;
    case Qt::Key_Escape:
        ascii = 27;
        break;
    case Qt::Key_Backspace:
        ascii = 8;
        break;
    default:
        if (!event->text().isEmpty() && event->text().at(0).isPrint())
            ascii = event->text().at(0).unicode();
        break;
    }
    if (ascii != 0) {
        emit KeyPress(ascii);
        if (ascii == 0) {
            event->accept();
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

void FlexGrid::mousePressEvent(QMouseEvent *event)
{
    trackMouse(event->position().toPoint(), false);
    // Click is emitted on release only after a press on this grid, and a double click cancels the
    // pending Click.
    m_clickPending = true;
    QTableView::mousePressEvent(event);
}

void FlexGrid::mouseReleaseEvent(QMouseEvent *event)
{
    trackMouse(event->position().toPoint(), false);
    QTableView::mouseReleaseEvent(event);
    if (m_clickPending && event->button() == Qt::LeftButton) {
        m_clickPending = false;
        emit Click();
    }
}

void FlexGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    trackMouse(event->position().toPoint(), false);
    m_clickPending = false;
    QTableView::mouseDoubleClickEvent(event);
    emit DblClick();
}

void FlexGrid::focusInEvent(QFocusEvent *event)
{
    // Getting the focus does not make a cell current; the view would pick
    // the first one.
    m_settingCurrent = true;
    QTableView::focusInEvent(event);
    m_settingCurrent = false;
    // Once focus handling is done, the grid's own current cell is put back in the view.
    applyCurrent();
}

void FlexGrid::mouseMoveEvent(QMouseEvent *event)
{
    trackMouse(event->position().toPoint(), false);
    QTableView::mouseMoveEvent(event);
}

} // namespace ravelo
