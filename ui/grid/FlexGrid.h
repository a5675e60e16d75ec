// The program's one grid: lists, the report grid, the calendar and the
// confirmation dialog's table. Rows and columns count from 0, row 0 is the
// header row. Widths and heights are in twips.
//
// Cells live in the grid's own table; the view shows the first fixed row as
// its column header (so it stays in place while scrolling) and the other
// fixed rows and the fixed columns as grey cells.
#pragma once

#include <QColor>
#include <QString>
#include <QTableView>
#include <QVariant>

namespace ravelo {

class FlexGridModel;

class FlexGrid : public QTableView
{
    Q_OBJECT

public:
    // Alignment codes of ColAlignment / FixedAlignment.
    enum Alignment { AlignGeneral = 9, AlignLeft = 1, AlignCenter = 4, AlignRight = 7 };
    // Sort orders of Sort and BeforeSort (0 = none, cancels a header sort).
    enum SortOrder { SortNone = 0, SortAscending = 1, SortDescending = 2 };
    // SelectionMode values.
    enum Selection { SelectionFree = 0, SelectionByRow = 1, SelectionByColumn = 2, SelectionListBox = 3 };

    explicit FlexGrid(QWidget *parent = nullptr);
    ~FlexGrid() override;

    // --- size ---
    int Rows() const;
    void setRows(int rows); // setRows(FixedRows()) empties the data
    int Cols() const;
    void setCols(int cols);
    int FixedRows() const;
    void setFixedRows(int rows);
    int FixedCols() const;
    void setFixedCols(int cols);

    // Header texts of columns 0, 1, ... joined by "|"; a leading "<", "^" or
    // ">" aligns the column left, centred or right (data and header). Text
    // after ";" gives the texts of fixed column 0 for rows 1, 2, ...
    // Sets Cols to the number of texts (and Rows to at least FixedRows).
    QString FormatString() const { return m_formatString; }
    void setFormatString(const QString &format);

    // --- cells ---
    QString TextMatrix(int row, int col) const;
    void setTextMatrix(int row, int col, const QString &text);
    QString Text() const; // the current cell
    void setText(const QString &text);

    // Current cell; -1 = none. Setting Row to another row raises RowColChange.
    int Row() const { return m_row; }
    void setRow(int row);
    int Col() const { return m_col; }
    void setCol(int col);
    int RowSel() const;
    void setRowSel(int row);
    int ColSel() const;
    void setColSel(int col);
    int TopRow() const;
    void setTopRow(int row);
    // Cell under the mouse at the last mouse event; -1 = none. Header row 0.
    int MouseRow() const { return m_mouseRow; }
    int MouseCol() const { return m_mouseCol; }

    // Off during a bulk load: no painting, no view updates until switched on.
    bool Redraw() const { return m_redraw; }
    void setRedraw(bool on);
    double FontSize() const;
    void setFontSize(double points);

    // Tab-separated texts, column 0 first, appended or inserted at row;
    // texts past the last column are ignored. Rows grows by 1.
    void AddItem(const QString &item, int row = -1);
    // A row of the given cells (a Tab in a cell stays in it), as AddItem
    // adds one: after the last row, or before row.
    void AddCells(QStringList cells, int row = -1);
    // Removes the row (default: the current row).
    void RemoveItem(int row = -1);
    // Empties every cell (the size stays).
    void Clear();

    // --- per row / column values ---
    int RowData(int row) const;
    void setRowData(int row, int value);
    QVariant ColData(int col) const;
    void setColData(int col, const QVariant &value);
    bool ColHidden(int col) const;
    void setColHidden(int col, bool hidden);
    // Invalid colour = the window-text colour.
    QColor CellForeColor(int row, int col) const;
    void setCellForeColor(int row1, int col1, int row2, int col2, const QColor &color);
    int ColAlignment(int col) const;
    void setColAlignment(int col, int alignment);
    int FixedAlignment(int col) const;
    void setFixedAlignment(int col, int alignment);
    int ColWidth(int col) const;
    void setColWidth(int col, int twips);
    int RowHeight(int row) const;
    void setRowHeight(int row, int twips);
    int ColDataType(int col) const;
    void setColDataType(int col, int type);
    QString ColFormat(int col) const;
    void setColFormat(int col, const QString &format);
    // Widths of columns col1..col2 fit their texts (header included).
    void AutoSize(int col1, int col2);

    bool RowIsVisible(int row) const;
    void ShowCell(int row, int col);
    // First row from `row` on whose cell in `col` equals value; -1 if none.
    int FindRow(const QString &value, int row = 1, int col = 0) const;

    // format 3: comma-separated text, every row (fixed ones included),
    // UTF-8 with BOM, fields quoted when they hold a comma, quote or line
    // break. LoadGrid(file, 0) reads such a file back as the whole grid.
    bool SaveGrid(const QString &file, int format = 3) const;
    bool LoadGrid(const QString &file, int format = 0);

    // Sorts the data rows by col (1 ascending, 2 descending; numbers as
    // numbers when both cells are numeric). RowData moves with its row.
    void Sort(int col, int order);
    // 1: a header click raises BeforeSort, sorts, then AfterSort.
    int HeaderSort() const { return m_headerSort; }
    void setHeaderSort(int on);
    int SelectionMode() const { return m_selectionMode; }
    void setSelectionMode(int mode);

    QString Tag() const { return m_tag; }
    void setTag(const QString &tag) { m_tag = tag; }

signals:
    void Click();
    void DblClick();
    // Qt key code and modifiers; setting keyCode to 0 swallows the key.
    void KeyDown(int &keyCode, Qt::KeyboardModifiers shift);
    // Character code (Enter 13, Esc 27, Backspace 8); 0 swallows the key.
    void KeyPress(int &keyAscii);
    void RowColChange();
    // order 0 cancels the sort.
    void BeforeSort(int col, int &order);
    void AfterSort(int col, int order);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class FlexGridModel;
    QModelIndex indexOf(int row, int col) const;
    int gridRowOf(int modelRow) const;
    void applyCurrent();
    void clampCurrent();
    void applySelectionMode();
    void applyRowHeight(int row);
    void syncRows();
    void syncColumns();
    void afterReset();
    void trackMouse(const QPoint &pos, bool inHeader);
    void headerClicked(int section);

    FlexGridModel *m_model;
    QString m_formatString;
    QString m_tag;
    int m_row = -1;
    int m_col = -1;
    int m_rowSel = -1;
    int m_colSel = -1;
    int m_mouseRow = -1;
    int m_mouseCol = -1;
    bool m_redraw = true;
    bool m_settingCurrent = false;
    bool m_applyingLayout = false;
    bool m_clickPending = false;
    int m_headerSort = 0;
    int m_lastSortCol = -1;
    int m_lastSortOrder = 0;
    int m_selectionMode = 0;
};

} // namespace ravelo
