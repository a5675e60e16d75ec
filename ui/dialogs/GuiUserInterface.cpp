/*
 * Shows the program's message boxes as QMessageBox dialogs with Chinese button captions, and maps
 * the button pressed back to MsgResult. msgBox is msgBoxWithDefault with OK as the default. For
 * YesNo or OKCancel boxes that default has no button, so Qt's own default applies. showMsg passes
 * the caller's arguments on to the shared frmSure dialog, and beep and restoreCursor are thin
 * wrappers over QApplication.
 */
#include "ui/dialogs/GuiUserInterface.h"

#include "app/globals.h"
#include "ui/dialogs/frmSure.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

namespace ravelo {

MsgResult GuiUserInterface::msgBox(const QString &text, MsgButtons buttons, MsgStyle style, const QString &title)
{
    return msgBoxWithDefault(text, buttons, style, title, MsgResult::OK);
}

MsgResult GuiUserInterface::msgBoxWithDefault(const QString &text, MsgButtons buttons, MsgStyle style,
                                              const QString &title, MsgResult defaultButton)
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (style) {
    case MsgStyle::Plain:
        icon = QMessageBox::NoIcon;
        break;
    case MsgStyle::Information:
        icon = QMessageBox::Information;
        break;
    case MsgStyle::Exclamation:
        icon = QMessageBox::Warning;
        break;
    case MsgStyle::Critical:
        icon = QMessageBox::Critical;
        break;
    case MsgStyle::Question:
        icon = QMessageBox::Question;
        break;
    }
    // Escape is mapped to the declining answer, Cancel or No; a box with OK alone has escape press
    // OK.
    QMessageBox::StandardButtons set = QMessageBox::Ok;
    QMessageBox::StandardButton escape = QMessageBox::Ok;
    switch (buttons) {
    case MsgButtons::OK:
        break;
    case MsgButtons::OKCancel:
        set = QMessageBox::Ok | QMessageBox::Cancel;
        escape = QMessageBox::Cancel;
        break;
    case MsgButtons::YesNo:
        set = QMessageBox::Yes | QMessageBox::No;
        escape = QMessageBox::No;
        break;
    }
    QString shown = text;
    // CRLF pairs in the text are reduced to LF before display.
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // The box is parented to the active window so it stays over it, and to gMainForm when no
    // window is active.
    QMessageBox box(icon, title, shown, set, QApplication::activeWindow() ? QApplication::activeWindow() : gMainForm);
    box.setEscapeButton(escape);
    // The clerks read Chinese; Qt's own button texts are English without a
    // translation installed.
    const struct
    {
        QMessageBox::StandardButton id;
        const char *text;
    } captions[] = {{QMessageBox::Ok, "確定"}, {QMessageBox::Cancel, "取消"}, {QMessageBox::Yes, "是(&Y)"},
                    {QMessageBox::No, "否(&N)"}};
    // box.button returns null for a button that is not in the set, so only the buttons actually
    // shown are renamed.
    for (const auto &c : captions)
        if (QAbstractButton *b = box.button(c.id))
            b->setText(QString::fromUtf8(c.text));
    // OK, and any value not listed, map to Ok. A wanted button that is not in the set is ignored:
    // YesNo with the default OK sets no default button.
    const QMessageBox::StandardButton wanted = defaultButton == MsgResult::Cancel ? QMessageBox::Cancel
                                               : defaultButton == MsgResult::Yes  ? QMessageBox::Yes
                                               : defaultButton == MsgResult::No   ? QMessageBox::No
                                                                                  : QMessageBox::Ok;
    if (box.button(wanted))
        box.setDefaultButton(wanted);
    switch (box.exec()) {
    case QMessageBox::Ok:
        return MsgResult::OK;
    case QMessageBox::Cancel:
        return MsgResult::Cancel;
    case QMessageBox::Yes:
        return MsgResult::Yes;
    case QMessageBox::No:
        return MsgResult::No;
    default:
        // Any other return code counts as the declining or only answer: OK for an OK box, No for
        // YesNo, Cancel for OKCancel.
        return buttons == MsgButtons::OK ? MsgResult::OK
               : buttons == MsgButtons::YesNo ? MsgResult::No
                                              : MsgResult::Cancel;
    }
}

bool GuiUserInterface::showMsg(const ShowMsgArgs &a)
{
    frmSure *dlg = frmSure::instance();
    // Without a frmSure instance nothing is shown and the call returns false.
    if (!dlg)
        return false;
    return dlg->SHOWMSG(a.msg, a.title, a.ret, a.rst, a.okTitle, a.cancelTitle, a.shortSize);
}

void GuiUserInterface::beep()
{
    QApplication::beep();
}

void GuiUserInterface::restoreCursor()
{
    // Override cursors stack, so this restores until none is left, which undoes every one pushed
    // however many there were.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

} // namespace ravelo
