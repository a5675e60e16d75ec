// A UserInterface for tests: records every box and dialog, answers from a
// queue (default: OK / Yes / true), and counts beeps. Install it with
// ui.install() and remove it with ScriptedUi::uninstall() at the end.
#pragma once

#include "app/msgbox.h"

#include <QList>
#include <QQueue>

namespace ravelo {

class ScriptedUi : public UserInterface
{
public:
    struct Shown
    {
        QString text;
        QString title;
        MsgButtons buttons = MsgButtons::OK;
        MsgStyle style = MsgStyle::Plain;
        MsgResult defaultButton = MsgResult::OK;
        bool isShowMsg = false;
        ShowMsgArgs args;
    };

    QList<Shown> shown;
    QQueue<MsgResult> boxAnswers;
    QQueue<bool> showMsgAnswers;
    int beeps = 0;

    MsgResult msgBox(const QString &text, MsgButtons buttons, MsgStyle style, const QString &title) override
    {
        Shown s;
        s.text = text;
        s.title = title;
        s.buttons = buttons;
        s.style = style;
        shown.append(s);
        if (!boxAnswers.isEmpty())
            return boxAnswers.dequeue();
        return buttons == MsgButtons::YesNo ? MsgResult::Yes : MsgResult::OK;
    }

    MsgResult msgBoxWithDefault(const QString &text, MsgButtons buttons, MsgStyle style, const QString &title,
                                MsgResult defaultButton) override
    {
        const MsgResult r = msgBox(text, buttons, style, title);
        shown.last().defaultButton = defaultButton;
        return r;
    }

    bool showMsg(const ShowMsgArgs &args) override
    {
        Shown s;
        s.text = args.msg;
        s.title = args.title;
        s.isShowMsg = true;
        s.args = args;
        shown.append(s);
        if (!showMsgAnswers.isEmpty())
            return showMsgAnswers.dequeue();
        return true;
    }

    void beep() override { ++beeps; }

    QString lastText() const { return shown.isEmpty() ? QString() : shown.last().text; }
    void clear()
    {
        shown.clear();
        beeps = 0;
    }
    // Emptied, and the interface every box goes to from now on: a test's
    // init(); uninstall() in its cleanup().
    void install()
    {
        clear();
        setUserInterface(this);
    }
    static void uninstall() { setUserInterface(nullptr); }
};

} // namespace ravelo
