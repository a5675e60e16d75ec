// The month calendar behind every date field's calendar button. One shared
// instance, hidden between uses: the month shown and the selected day stay.
#pragma once

#include <QDate>
#include <QDialog>
#include <QString>
#include <QVariant>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace ravelo {

class FlexGrid;

class frmFgDate : public QDialog
{
    Q_OBJECT

public:
    // Created on first use (and again after the title-bar close box).
    static frmFgDate *instance();

    // Shows the calendar modally; true when a day was picked, and then
    // DATEPICKED() holds it in the display format (DBDateDisp). Without
    // pvDate the month shown last stays; a pvDate that is no date shows
    // today's month.
    bool PickDate(const QVariant &pvDate = QVariant());
    // The last picked date; unchanged by a call that ends without a pick.
    static QString DATEPICKED();

    // Draws d's month and selects d.
    void DoCalendar(const QDate &d);
    // Leave without a pick (cmdExit, Esc).
    void reject() override;

    // Tests answer the dialog here: called once the window is shown and the
    // modal loop runs. Pass an empty function to remove.
    static void setTestHook(std::function<void(frmFgDate &)> hook);

    // The parts, by their names.
    QToolButton *imgPrev = nullptr;
    QLabel *Label1 = nullptr;
    QToolButton *imgNext = nullptr;
    QLabel *lblDate = nullptr;
    QPushButton *cmdExit = nullptr;
    FlexGrid *fgCal = nullptr;

    // The pick of the current call (YYYY/MM/DD), empty when none.
    QString pick() const { return m_pick; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    explicit frmFgDate(QWidget *parent = nullptr);
    void pickCurrent();
    void moveMonth(int delta);

    QString m_pick;
    bool m_closed = false;
};

// A date field's calendar button: the pick goes into the field in the
// display format, with the full date behind it (the format may drop the
// day). True when a day was picked.
bool PickDateInto(QLineEdit *field);

// The text a date field keeps when it is left: a text the program showed in
// it stays as it is; a typed one gets separators where that makes it a date
// (TypedDate); empty when it is no date.
QString CheckedDateText(const QLineEdit *field);

} // namespace ravelo
