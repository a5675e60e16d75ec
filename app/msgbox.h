// Message boxes, notices and questions. Modules below the screens (db/,
// tickets/) only talk to this interface; the GUI installs an implementation
// with real dialogs, the command-line tools print, and tests answer.
#pragma once

#include "app/globals.h"

#include <QString>

namespace ravelo {

enum class MsgStyle { Plain, Information, Exclamation, Critical, Question };
enum class MsgButtons { OK, OKCancel, YesNo };
enum class MsgResult { OK, Cancel, Yes, No };

// The arguments of the confirmation dialog's SHOWMSG, with its defaults.
struct ShowMsgArgs
{
    QString msg;
    QString title = QStringLiteral("訊息視窗");
    QString ret = QStringLiteral("Y");
    Recordset *rst = nullptr;
    QString okTitle = QStringLiteral("確定");
    QString cancelTitle = QStringLiteral("取消");
    bool shortSize = false;
};

class UserInterface
{
public:
    virtual ~UserInterface() = default;
    virtual MsgResult msgBox(const QString &text, MsgButtons buttons, MsgStyle style, const QString &title) = 0;
    // The same box with the button that Enter presses; a button that is not
    // in the set means the first one. Questions whose safe answer is No use it.
    virtual MsgResult msgBoxWithDefault(const QString &text, MsgButtons buttons, MsgStyle style, const QString &title,
                                        MsgResult defaultButton)
    {
        Q_UNUSED(defaultButton);
        return msgBox(text, buttons, style, title);
    }
    // The confirmation dialog: true when ended with the OK button.
    virtual bool showMsg(const ShowMsgArgs &args) = 0;
    virtual void beep() = 0;
    // An hourglass set by a failing operation must not stay.
    virtual void restoreCursor() {}
};

// nullptr restores the console implementation.
void setUserInterface(UserInterface *ui);
UserInterface &userInterface();

MsgResult MsgBox(const QString &text, MsgButtons buttons = MsgButtons::OK, MsgStyle style = MsgStyle::Plain,
                 const QString &title = kAppTitle, MsgResult defaultButton = MsgResult::OK);
bool SHOWMSG(const QString &pvMsg, const QString &pvTitle = QStringLiteral("訊息視窗"),
             const QString &pvReturn = QStringLiteral("Y"), Recordset *pRST = nullptr,
             const QString &pvButtonOKTitle = QStringLiteral("確定"),
             const QString &pvButtonCancelTitle = QStringLiteral("取消"), bool pbShortSize = false);
void Beep();

// Prints every message to standard error; questions are answered No / Cancel.
class ConsoleUserInterface : public UserInterface
{
public:
    MsgResult msgBox(const QString &text, MsgButtons buttons, MsgStyle style, const QString &title) override;
    bool showMsg(const ShowMsgArgs &args) override;
    void beep() override {}
};

} // namespace ravelo
