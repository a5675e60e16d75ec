// The windowed implementation of the message-box interface: QMessageBox for
// message boxes, the confirmation dialog frmSure for SHOWMSG, the desktop's
// beep, and the mouse pointer back to the arrow.
#pragma once

#include "app/msgbox.h"

namespace ravelo {

class GuiUserInterface : public UserInterface
{
public:
    MsgResult msgBox(const QString &text, MsgButtons buttons, MsgStyle style, const QString &title) override;
    MsgResult msgBoxWithDefault(const QString &text, MsgButtons buttons, MsgStyle style, const QString &title,
                                MsgResult defaultButton) override;
    bool showMsg(const ShowMsgArgs &args) override;
    void beep() override;
    void restoreCursor() override;
};

} // namespace ravelo
