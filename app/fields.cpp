#include "app/fields.h"

#include "app/ElaPanel.h"

#include <QKeyEvent>
#include <QWidget>

namespace ravelo {

void setValidateHandler(QWidget *, std::function<bool()>) {}
void setCausesValidation(QWidget *, bool) {}
bool causesValidation(const QWidget *) { return true; }
bool SetFocusValidated(QWidget *target) { target->setFocus(); return target->hasFocus(); }
bool KeyMoveFocus(int, QWidget *) { return false; }
bool KeyMoveFocus(const QKeyEvent *event, QWidget *from) { return KeyMoveFocus(event->key(), from); }
void SelectAllText(QWidget *) {}
void installFieldConventions(QWidget *) {}
void ClearFields(QWidget *) {}
void LockFields(QWidget *) {}
void UnlockFields(QWidget *) {}
void DispElaMsg(ElaPanel *ela, const QString &msg, int) { ela->setCaption(msg); }
bool RejectField(QWidget *, ElaPanel *ela, const QString &reason) { DispElaMsg(ela, reason); return false; }
void CenterForm(QWidget *) {}
void FormToLowerRight(QWidget *) {}

} // namespace ravelo
