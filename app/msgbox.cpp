/*
 * Routes every message box, confirmation dialog and beep through one installed UserInterface. When
 * none is installed, or after setUserInterface(nullptr), it falls back to a console implementation
 * that prints to standard error. MsgBox and SHOWMSG pack their arguments and forward to whichever
 * implementation is current at the moment of the call.
 */
#include "app/msgbox.h"

#include <cstdio>

namespace ravelo {

namespace {
ConsoleUserInterface g_console;
UserInterface *g_ui = nullptr;

void printLine(const QString &title, const QString &text)
{
    QString t = text;
    // Error-log texts are built with CR LF, so they are turned into plain newlines before
    // printing.
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const QByteArray out = (title.isEmpty() ? t : title + QLatin1String(": ") + t).toUtf8();
    std::fprintf(stderr, "%s\n", out.constData());
    std::fflush(stderr);
}
} // namespace

void setUserInterface(UserInterface *ui)
{
    g_ui = ui;
}

UserInterface &userInterface()
{
    // The file-scope console object means callers always get a usable reference, even before the
    // GUI installs its own.
    return g_ui ? *g_ui : static_cast<UserInterface &>(g_console);
}

MsgResult MsgBox(const QString &text, MsgButtons buttons, MsgStyle style, const QString &title,
                 MsgResult defaultButton)
{
    return userInterface().msgBoxWithDefault(text, buttons, style, title, defaultButton);
}

bool SHOWMSG(const QString &pvMsg, const QString &pvTitle, const QString &pvReturn, Recordset *pRST,
             const QString &pvButtonOKTitle, const QString &pvButtonCancelTitle, bool pbShortSize)
{
    ShowMsgArgs a;
    a.msg = pvMsg;
    a.title = pvTitle;
    a.ret = pvReturn;
    a.rst = pRST;
    a.okTitle = pvButtonOKTitle;
    a.cancelTitle = pvButtonCancelTitle;
    a.shortSize = pbShortSize;
    return userInterface().showMsg(a);
}

void Beep()
{
    userInterface().beep();
}

MsgResult ConsoleUserInterface::msgBox(const QString &text, MsgButtons buttons, MsgStyle, const QString &title)
{
    printLine(title, text);
    // A console has nobody to answer, so each question takes its negative button: OKCancel gives
    // Cancel and YesNo gives No.
    switch (buttons) {
    case MsgButtons::OK:
        return MsgResult::OK;
    case MsgButtons::OKCancel:
        return MsgResult::Cancel;
    case MsgButtons::YesNo:
        return MsgResult::No;
    }
    // Reached only for a value outside the three enumerators.
    return MsgResult::OK;
}


bool ConsoleUserInterface::showMsg(const ShowMsgArgs &args)
{
    printLine(args.title, args.msg);
    // A notice has only OK; a question is never answered yes on a console.
    return args.ret.toUpper() == QLatin1String("N");
}

} // namespace ravelo
