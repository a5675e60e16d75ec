#include "ui/dialogs/GuiUserInterface.h"

#include "ui/dialogs/frmSure.h"

#include <QApplication>

namespace ravelo {

MsgResult GuiUserInterface::msgBox(const QString &, MsgButtons, MsgStyle, const QString &) { return MsgResult::OK; }
bool GuiUserInterface::showMsg(const ShowMsgArgs &a)
{
    return frmSure::instance()->SHOWMSG(a.msg, a.title, a.ret, a.rst, a.okTitle, a.cancelTitle, a.shortSize);
}
void GuiUserInterface::beep() { QApplication::beep(); }
void GuiUserInterface::restoreCursor() {}

} // namespace ravelo
