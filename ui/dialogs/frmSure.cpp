#include "ui/dialogs/frmSure.h"

#include <QCloseEvent>
#include <QPointer>

namespace ravelo {

namespace {
QPointer<frmSure> g_instance;
std::function<void(frmSure &)> g_hook;
} // namespace

frmSure *frmSure::instance()
{
    if (!g_instance)
        g_instance = new frmSure;
    return g_instance;
}
frmSure::frmSure(QWidget *parent) : QDialog(parent) {}
bool frmSure::SHOWMSG(const QString &, const QString &, const QString &, Recordset *, const QString &,
                      const QString &, bool) { return false; }
bool frmSure::PickRST(Recordset *) { return false; }
void frmSure::SetList(int, int, double) {}
void frmSure::AddLine(const QString &) {}
void frmSure::ClearMsgFrom() {}
void frmSure::setTestHook(std::function<void(frmSure &)> hook) { g_hook = std::move(hook); }
void frmSure::closeEvent(QCloseEvent *e) { QDialog::closeEvent(e); }
void frmSure::changeEvent(QEvent *e) { QDialog::changeEvent(e); }
void frmSure::keyPressEvent(QKeyEvent *e) { QDialog::keyPressEvent(e); }
bool frmSure::eventFilter(QObject *w, QEvent *e) { return QDialog::eventFilter(w, e); }
void frmSure::layoutBody() {}
void frmSure::finish(bool ok) { m_result = ok; hide(); }

} // namespace ravelo
