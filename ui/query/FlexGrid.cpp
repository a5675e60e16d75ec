/*
 * Gives FlexGrid a model with no rows or columns, and member functions that mostly return fixed
 * values. Sizes and cell reads give 0, empty text, an invalid colour or false, FindRow gives -1
 * and FixedRows gives 1. The setters for Row, Col, RowSel, ColSel, Redraw, FormatString,
 * HeaderSort and SelectionMode store their argument in the matching member, which the getters then
 * return. Every other setter does nothing. The event overrides pass straight to QTableView.
 */
#include "ui/query/FlexGrid.h"

#include <QAbstractTableModel>

namespace ravelo {

// Reports zero rows and zero columns, and an empty QVariant for every index and role, so the view
// shows no cells.
class FlexGridModel : public QAbstractTableModel
{
public:
    using QAbstractTableModel::QAbstractTableModel;
    int rowCount(const QModelIndex & = QModelIndex()) const override { return 0; }
    int columnCount(const QModelIndex & = QModelIndex()) const override { return 0; }
    QVariant data(const QModelIndex &, int) const override { return QVariant(); }
};

// The model is created with the grid as its QObject parent, so Qt deletes it along with the
// widget, and the defaulted destructor needs nothing more.
FlexGrid::FlexGrid(QWidget *parent) : QTableView(parent), m_model(new FlexGridModel(this)) { setModel(m_model); }
FlexGrid::~FlexGrid() = default;
int FlexGrid::Rows() const { return 0; }
void FlexGrid::setRows(int) {}
int FlexGrid::Cols() const { return 0; }
void FlexGrid::setCols(int) {}
int FlexGrid::FixedRows() const { return 1; }
void FlexGrid::setFixedRows(int) {}
int FlexGrid::FixedCols() const { return 0; }
void FlexGrid::setFixedCols(int) {}
void FlexGrid::setFormatString(const QString &f) { m_formatString = f; }
QString FlexGrid::TextMatrix(int, int) const { return QString(); }
void FlexGrid::setTextMatrix(int, int, const QString &) {}
QString FlexGrid::Text() const { return QString(); }
void FlexGrid::setText(const QString &) {}
// Stores the row as given, with no range check against Rows and no RowColChange signal, so Row()
// afterwards returns exactly this value, -1 included.
void FlexGrid::setRow(int r) { m_row = r; }
void FlexGrid::setCol(int c) { m_col = c; }
int FlexGrid::RowSel() const { return m_rowSel; }
void FlexGrid::setRowSel(int r) { m_rowSel = r; }
int FlexGrid::ColSel() const { return m_colSel; }
void FlexGrid::setColSel(int c) { m_colSel = c; }
int FlexGrid::TopRow() const { return 0; }
void FlexGrid::setTopRow(int) {}
void FlexGrid::setRedraw(bool on) { m_redraw = on; }
// Reads the point size of the widget's font, which setFontSize leaves unchanged. pointSizeF gives
// -1 when the font was sized in pixels.
double FlexGrid::FontSize() const { return font().pointSizeF(); }
void FlexGrid::setFontSize(double) {}
void FlexGrid::AddItem(const QString &, int) {}
void FlexGrid::RemoveItem(int) {}
void FlexGrid::Clear() {}
int FlexGrid::RowData(int) const { return 0; }
void FlexGrid::setRowData(int, int) {}
QVariant FlexGrid::ColData(int) const { return QVariant(); }
void FlexGrid::setColData(int, const QVariant &) {}
bool FlexGrid::ColHidden(int) const { return false; }
void FlexGrid::setColHidden(int, bool) {}
QColor FlexGrid::CellForeColor(int, int) const { return QColor(); }
void FlexGrid::setCellForeColor(int, int, int, int, const QColor &) {}
int FlexGrid::ColAlignment(int) const { return 0; }
void FlexGrid::setColAlignment(int, int) {}
int FlexGrid::FixedAlignment(int) const { return 0; }
void FlexGrid::setFixedAlignment(int, int) {}
int FlexGrid::ColWidth(int) const { return 0; }
void FlexGrid::setColWidth(int, int) {}
int FlexGrid::RowHeight(int) const { return 0; }
void FlexGrid::setRowHeight(int, int) {}
int FlexGrid::ColDataType(int) const { return 0; }
void FlexGrid::setColDataType(int, int) {}
QString FlexGrid::ColFormat(int) const { return QString(); }
void FlexGrid::setColFormat(int, const QString &) {}
void FlexGrid::AutoSize(int, int) {}
bool FlexGrid::RowIsVisible(int) const { return false; }
void FlexGrid::ShowCell(int, int) {}
// Gives -1 (no match) for every value, start row and column.
int FlexGrid::FindRow(const QString &, int, int) const { return -1; }
// Neither file method opens a file: saving and loading both report failure.
bool FlexGrid::SaveGrid(const QString &, int) const { return false; }
bool FlexGrid::LoadGrid(const QString &, int) { return false; }
void FlexGrid::Sort(int, int) {}
void FlexGrid::setHeaderSort(int on) { m_headerSort = on; }
void FlexGrid::setSelectionMode(int mode) { m_selectionMode = mode; }
// Each input event is forwarded unchanged, so none of these overrides emits Click, DblClick,
// KeyDown or KeyPress, and MouseRow and MouseCol stay -1.
void FlexGrid::keyPressEvent(QKeyEvent *e) { QTableView::keyPressEvent(e); }
void FlexGrid::mousePressEvent(QMouseEvent *e) { QTableView::mousePressEvent(e); }
void FlexGrid::mouseReleaseEvent(QMouseEvent *e) { QTableView::mouseReleaseEvent(e); }
void FlexGrid::mouseDoubleClickEvent(QMouseEvent *e) { QTableView::mouseDoubleClickEvent(e); }
void FlexGrid::mouseMoveEvent(QMouseEvent *e) { QTableView::mouseMoveEvent(e); }
void FlexGrid::currentChanged(const QModelIndex &c, const QModelIndex &p) { QTableView::currentChanged(c, p); }
bool FlexGrid::eventFilter(QObject *w, QEvent *e) { return QTableView::eventFilter(w, e); }

} // namespace ravelo
