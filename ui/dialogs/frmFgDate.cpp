#include "ui/dialogs/frmFgDate.h"

#include <QCloseEvent>
#include <QPointer>

namespace ravelo {

namespace {
QPointer<frmFgDate> g_instance;
QString g_datePicked;
std::function<void(frmFgDate &)> g_hook;
} // namespace

frmFgDate *frmFgDate::instance()
{
    if (!g_instance)
        g_instance = new frmFgDate;
    return g_instance;
}
frmFgDate::frmFgDate(QWidget *parent) : QDialog(parent) {}
bool frmFgDate::PickDate(const QVariant &) { return false; }
QString frmFgDate::DATEPICKED() { return g_datePicked; }
void frmFgDate::DoCalendar(const QDate &) {}
void frmFgDate::setTestHook(std::function<void(frmFgDate &)> hook) { g_hook = std::move(hook); }
void frmFgDate::closeEvent(QCloseEvent *e) { QDialog::closeEvent(e); }
void frmFgDate::reject() { hide(); }
void frmFgDate::pickCurrent() {}
void frmFgDate::moveMonth(int) {}

} // namespace ravelo
