/*
 * A modal month calendar for picking a date, kept as one shared instance created on first use.
 * DoCalendar fills a seven-column grid with a weekday header row and day numbers, stores the month
 * in the grid's tag and shows the date in lblDate. The arrows redraw the month before or after the
 * date in lblDate. Clicking a day or pressing Enter stores yyyy/MM/dd in m_pick and ends exec with
 * Accepted, and PickDate then reformats it into the shared picked-date text. Closing the window
 * with the close box discards the instance, so the next instance() builds a new one.
 */
#include "ui/dialogs/frmFgDate.h"

#include "app/fonts.h"

#include "app/errors.h"
#include "app/fields.h"
#include "app/globals.h"
#include "app/logs.h"
#include "app/twips.h"
#include "db/literals.h"
#include "ui/dialogs/modal.h"
#include "ui/grid/FlexGrid.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>

namespace ravelo {

namespace {

// QPointer turns null once the dialog is deleted, so instance() then builds a new one.
QPointer<frmFgDate> g_instance;
// Result of the last successful PickDate. It is not cleared when a pick is cancelled, so it keeps
// the earlier value.
QString g_datePicked;
// Passed to execWithHook on every PickDate; set through setTestHook.
std::function<void(frmFgDate &)> g_hook;

const QColor kBackground(0, 0, 160);
const QColor kHeading(255, 255, 0);
const QColor kDateText(255, 0, 255);
const QColor kDateBack(192, 255, 255);
// Header captions, one per column and Sunday first, matching the column numbering in DoCalendar
// where Sunday is 0.
const QString kWeekHeader = QStringLiteral("^週日|^週一|^週二|^週三|^週四|^週五|^週六");

// A yellow arrow on the dialog's blue, pointing left or right.
QIcon arrowIcon(bool left, int size)
{
    // The pixmap is drawn at device-pixel size so the icon stays sharp on scaled screens; the
    // ratio is 1.0 when there is no application object.
    const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pm(QSize(size, size) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    // Drawn pointing right; the left arrow is its mirror image.
    if (left) {
        p.translate(s, 0);
        p.scale(-1, 1);
    }
    QPainterPath path;
    // The outline is given in fractions of the side: the tip is at 0.85, the head spans 0.15 to
    // 0.85 in height, and the shaft spans 0.35 to 0.65.
    path.moveTo(s * 0.85, s * 0.5);
    path.lineTo(s * 0.45, s * 0.15);
    path.lineTo(s * 0.45, s * 0.35);
    path.lineTo(s * 0.15, s * 0.35);
    path.lineTo(s * 0.15, s * 0.65);
    path.lineTo(s * 0.45, s * 0.65);
    path.lineTo(s * 0.45, s * 0.85);
    path.closeSubpath();
    p.setPen(QPen(QColor(255, 255, 255), 1.5));
    p.setBrush(kHeading);
    p.drawPath(path);
    return QIcon(pm);
}

QString two(int n)
{
    // Zero-pads to two digits: 7 gives "07", 12 stays "12".
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

} // namespace

frmFgDate *frmFgDate::instance()
{
    if (!g_instance) {
        try {
            // Created once under the main form. If construction throws, the error is logged and
            // instance() returns null.
            g_instance = new frmFgDate(gMainForm);
        } catch (const std::exception &) {
            ShowErrLog(QStringLiteral("frmFgDate_Form_Load"));
        }
    }
    return g_instance;
}

QString frmFgDate::DATEPICKED()
{
    return g_datePicked;
}

void frmFgDate::setTestHook(std::function<void(frmFgDate &)> hook)
{
    g_hook = std::move(hook);
}

frmFgDate::frmFgDate(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                          | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmFgDate"));
    setModal(true);
    setWindowTitle(QStringLiteral("選取日期"));
    // Sizes are given in twips and converted to pixels by twips().
    setFixedSize(twips(7050), twips(5145));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kBackground);
    setPalette(pal);
    setAutoFillBackground(true);

    auto arrowButton = [this](const char *name, bool left, const QRect &place) {
        auto *b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(place);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        // The icon side is the smaller of the button's width and height, less 4 pixels.
        const int side = qMin(place.width(), place.height()) - 4;
        b->setIcon(arrowIcon(left, side));
        b->setIconSize(QSize(side, side));
        b->setToolTip(left ? QStringLiteral("上個月") : QStringLiteral("下個月"));
        return b;
    };
    imgPrev = arrowButton("imgPrev", true, twipsRect(60, 0, 600, 570));
    imgNext = arrowButton("imgNext", false, twipsRect(3420, 0, 600, 570));

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(twipsRect(690, 30, 2730, 465));
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setFont(designFont(QStringLiteral("Tahoma"), 18, true));
    QPalette lp = Label1->palette();
    lp.setColor(QPalette::WindowText, kHeading);
    Label1->setPalette(lp);

    lblDate = new QLabel(this);
    lblDate->setObjectName(QStringLiteral("lblDate"));
    lblDate->setGeometry(twipsRect(4050, 210, 2100, 345));
    lblDate->setAlignment(Qt::AlignCenter);
    lblDate->setFont(designFont(QStringLiteral("Tahoma"), 12));
    QPalette dp = lblDate->palette();
    dp.setColor(QPalette::WindowText, kDateText);
    dp.setColor(QPalette::Window, kDateBack);
    lblDate->setPalette(dp);
    lblDate->setAutoFillBackground(true);

    cmdExit = new QPushButton(QStringLiteral("離開"), this);
    cmdExit->setObjectName(QStringLiteral("cmdExit"));
    cmdExit->setGeometry(twipsRect(6150, 60, 885, 525));
    cmdExit->setAutoDefault(false);
    cmdExit->setFocusPolicy(Qt::TabFocus);

    fgCal = new FlexGrid(this);
    fgCal->setObjectName(QStringLiteral("fgCal"));
    fgCal->setGeometry(twipsRect(30, 570, 6975, 4455));
    fgCal->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    fgCal->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    fgCal->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    fgCal->setShowGrid(true);
    fgCal->setFontSize(12);
    // One fixed header row for the weekdays, then six week rows. A 31-day month starting on
    // Saturday needs all six.
    fgCal->setFixedRows(1);
    fgCal->setFixedCols(0);
    fgCal->setRows(7);
    fgCal->setCols(7);

    connect(imgPrev, &QToolButton::clicked, this, [this] { moveMonth(-1); });
    connect(imgNext, &QToolButton::clicked, this, [this] { moveMonth(1); });
    connect(cmdExit, &QPushButton::clicked, this, &frmFgDate::reject);
    connect(fgCal, &FlexGrid::Click, this, [this] {
        // A click on the weekday header leaves the current day as it was.
        if (fgCal->MouseRow() >= 1)
            pickCurrent();
    });
    // Enter (key 13) picks the current cell. The key is set to 0 so it goes no further.
    connect(fgCal, &FlexGrid::KeyPress, this, [this](int &key) {
        if (key == 13) {
            key = 0;
            try {
                pickCurrent();
            } catch (const std::exception &) {
                // the grid's key handler ignores failures
            }
        }
    });

    setTabOrder(fgCal, cmdExit);
    // The current month is shown at construction; PickDate redraws only when it is given a date.
    DoCalendar(QDate::currentDate());
}

void frmFgDate::DoCalendar(const QDate &d)
{
    try {
        if (!d.isValid())
            raiseErr(kErrInvalidUse, QStringLiteral("Invalid date"));
        const int dayD = d.day();
        const QDate first(d.year(), d.month(), 1);
        // The number of days is the distance to the next month's first day, e.g. 29 for February
        // 2024.
        const int days = int(first.daysTo(first.addMonths(1)));
        // dayOfWeek runs from 1 for Monday to 7 for Sunday. For example, a month starting on
        // Wednesday (3) puts day 1 in column 3.
        const int firstColumn = first.dayOfWeek() % 7; // Sunday = 0

        lblDate->setText(d.toString(QStringLiteral("yyyy/MM/dd")));
        fgCal->Clear();
        fgCal->setFormatString(kWeekHeader);
        // The tag keeps yyyy/MM so that pickCurrent can build the full date from the clicked day
        // number.
        fgCal->setTag(d.toString(QStringLiteral("yyyy/MM")));

        int row = 1;
        int col = firstColumn;
        int rowD = 1;
        int colD = firstColumn;
        int lastRow = 1;
        // Days are placed left to right, wrapping after Saturday, and the cell of d's day is
        // remembered. For example, 31 days starting in column 6 put day 1 in row 1, days 2 to 8 in
        // row 2, and days 30 and 31 in row 6, so lastRow becomes 6.
        for (int i = 1; i <= days; ++i) {
            fgCal->setTextMatrix(row, col, QString::number(i));
            if (i == dayD) {
                rowD = row;
                colD = col;
            }
            lastRow = row;
            if (++col > 6) {
                col = 0;
                ++row;
            }
        }

        const bool roc = gCalendarFmt.startsWith(QLatin1Char('C'), Qt::CaseInsensitive);
        // With a calendar format starting with C, the year shown is the year minus 1911, so 2024
        // shows as 113.
        const int year = roc ? d.year() - 1911 : d.year();
        Label1->setText(QString::number(year) + QStringLiteral("年 ") + QString::number(d.month())
                        + QStringLiteral("月"));

        // Week rows share the grid's height below the header: five of them,
        // or six when the month reaches the sixth row.
        const int weeks = lastRow == 6 ? 6 : 5;
        const int frame = 2 * fgCal->frameWidth();
        // Pixel sizes are multiplied by 15 to match the grid's twip units. For example, a
        // 300-pixel inner height gives 4500 twips; less a 300-twip header, five weeks get 840
        // each. All six week rows take that height, even when the sixth row is empty.
        const int gridHeight = (fgCal->height() - frame) * 15;
        const int gridWidth = (fgCal->width() - frame) * 15;
        const int rowHeight = (gridHeight - fgCal->RowHeight(0)) / weeks;
        for (int r = 1; r <= 6; ++r)
            fgCal->setRowHeight(r, rowHeight);
        for (int c = 0; c < 7; ++c)
            fgCal->setColWidth(c, gridWidth / 7);

        // Selects d's cell, and setTopRow(1) brings the first week back into view.
        fgCal->setRow(rowD);
        fgCal->setCol(colD);
        fgCal->setTopRow(1);
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("DoCalendar"));
    }
}

bool frmFgDate::PickDate(const QVariant &pvDate)
{
    bool result = false;
    try {
        // m_pick is cleared first so that a cancelled or closed dialog leaves it empty and
        // PickDate returns false.
        m_pick.clear();
        if (pvDate.isValid()) {
            // A value ReadDate cannot read falls back to today. Called without a date, the dialog
            // keeps the month it last showed.
            const QDateTime given = ReadDate(pvDate);
            DoCalendar(given.isValid() ? given.date() : QDate::currentDate());
        }
        fgCal->setFocus();
        execWithHook(this, g_hook);
        // m_pick is cleared first so that a cancelled or closed dialog leaves it empty and
        // PickDate returns false.
        if (m_closed) {
            // The close box ends this instance; the next use starts afresh.
            g_instance = nullptr;
            deleteLater();
            return false;
        }
        if (m_pick.isEmpty())
            return false;
        // m_pick holds yyyy/MM/dd; it is read back as a date and formatted by DBDateDisp for
        // DATEPICKED().
        g_datePicked = DBDateDisp(QVariant(ReadDate(m_pick)));
        result = true;
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("frmFgDate_PickDate"));
        return false;
    }
    return result;
}

void frmFgDate::pickCurrent()
{
    try {
        const int row = fgCal->Row();
        // Row 0 is the weekday header; an empty cell lies before the 1st or after the month's last
        // day.
        if (row < 1)
            return;
        const QString day = fgCal->Text();
        if (day.isEmpty())
            return;
        // Tag 2024/02 and cell "5" give 2024/02/05.
        const QString picked = fgCal->Tag() + QLatin1Char('/') + two(day.toInt());
        lblDate->setText(picked);
        m_pick = picked;
        // done(Accepted) ends the exec() inside PickDate, which then reads m_pick.
        done(QDialog::Accepted);
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("fgCal_Click"));
    }
}

void frmFgDate::moveMonth(int delta)
{
    try {
        // The month moves from the date shown in lblDate. For example, 2024/01/31 plus one month
        // gives 2024/02/29.
        QDate d = ReadDate(lblDate->text()).date();
        if (!d.isValid())
            raiseErr(kErrInvalidUse, QStringLiteral("Invalid date: ") + lblDate->text());
        // QDate::addMonths keeps the day, or takes the target month's last day.
        DoCalendar(d.addMonths(delta));
    } catch (const std::exception &) {
        ShowErrLog(delta < 0 ? QStringLiteral("imgPrev_Click") : QStringLiteral("imgNext_Click"));
    }
}

void frmFgDate::reject()
{
    // Escape and the exit button both come here and clear the pick, so PickDate returns false.
    m_pick.clear();
    QDialog::reject();
}

void frmFgDate::closeEvent(QCloseEvent *event)
{
    // The flag is read in PickDate after exec() returns, which then drops this instance.
    m_closed = true;
    m_pick.clear();
    QDialog::closeEvent(event);
}

bool PickDateInto(QLineEdit *field)
{
    if (!frmFgDate::instance()->PickDate())
        return false;
    // The field gets DATEPICKED() as the shown text and the full date text built from the dialog's
    // pick.
    ShowDate(field, frmFgDate::DATEPICKED(), FullDateText(frmFgDate::instance()->pick()));
    return true;
}

QString CheckedDateText(const QLineEdit *field)
{
    const QString text = field->text().trimmed();
    // The text is kept as typed when it is the field's shown date form and holds a valid date;
    // otherwise TypedDate converts it.
    if (IsShownDate(field, text) && IsDate(DateValue(field, text)))
        return text;
    return TypedDate(text);
}

} // namespace ravelo
