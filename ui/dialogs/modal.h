// Shared by the dialogs: run one modally, letting a test answer it once the
// modal loop runs (never by sleeping).
#pragma once

#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <functional>

namespace ravelo {

template <class Dialog>
int execWithHook(Dialog *dialog, const std::function<void(Dialog &)> &hook)
{
    if (hook) {
        QPointer<Dialog> guard(dialog);
        QTimer::singleShot(0, dialog, [guard, &hook] {
            if (guard && hook)
                hook(*guard);
        });
    }
    return dialog->exec();
}

} // namespace ravelo
