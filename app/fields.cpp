/*
 * Gives a form's fields their conventions: validation when the focus leaves a field, Enter/Up/Down
 * moving the focus, select-on-entry, per-character key filters, and form-wide clearing, locking
 * and unlocking. Validation runs through one application-wide event filter, FocusGuard, made on
 * first use. setValidateHandler registers a field's handler; the guard calls it when the focus
 * moves to a control that causes validation, and puts the focus back on refusal. RejectField shows
 * the reason on a status line and records it, so a later acceptance of that field clears the
 * message if it still stands. ProgramFill scopes suspend validation while code fills fields, and
 * date fields keep the full value behind each shown text in a widget property.
 */
#include "app/fields.h"

#include "app/ElaPanel.h"
#include "app/errors.h"
#include "app/globals.h"
#include "app/logs.h"
#include "app/msgbox.h"
#include "app/twips.h"
#include "app/util.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QScreen>
#include <QTextEdit>
#include <QWidget>

#include <memory>

namespace ravelo {

namespace {

// Set to true only on controls that do not cause validation; a widget without it causes
// validation.
const char *const kNoValidationProperty = "ravelo_noValidation";
// A map from each shown text to the full value behind it.
const char *const kShownDatesProperty = "ravelo_shownDates";

// Number of live ProgramFill objects; scopes may nest, and validation is off while it is above
// zero.
int g_programFill = 0;

// The message a field's refusal put on a status line, until the field is
// accepted: then it goes, unless the status line says something else by now.
struct Refusal
{
    QPointer<ElaPanel> ela;
    QString text;
};
// One refusal per field; a new one replaces the old.
QHash<const QObject *, Refusal> &refusals()
{
    static QHash<const QObject *, Refusal> r;
    return r;
}

void clearOwnRefusal(const QObject *field)
{
    // The refusal is dropped either way, but the caption is cleared only while the status line
    // still shows that refusal's text.
    const Refusal r = refusals().take(field);
    if (r.ela && r.ela->caption() == r.text)
        r.ela->setCaption(QString());
}

// Reaches QWidget::focusNextPrevChild, the path a real Tab key takes (and the
// one a window may refine), from outside the widget.
struct FocusAccess : QWidget
{
    using QWidget::focusNextPrevChild;
};

bool focusNextPrev(QWidget *from, bool next)
{
    // focusNextPrevChild is protected; taking its address through a derived class is allowed, and
    // the call through the member pointer is still virtual, so an override in from's class runs.
    bool (QWidget::*move)(bool) = &FocusAccess::focusNextPrevChild;
    return (from->*move)(next);
}

// The validate-on-leave mechanism: one application event filter.
//
// Qt makes the new widget the focus widget before it sends FocusOut to the
// old one, so the FocusOut of a field tells where the focus goes. A refusal
// puts the focus back at once, inside the same change; Qt then skips the
// FocusIn of the would-be target. The field's own FocusOut is swallowed, so
// it never sees that it had lost the focus.
class FocusGuard : public QObject
{
public:
    static FocusGuard &instance()
    {
        // Made and installed on qApp on first call, and never deleted; callers that move the focus
        // call instance() just to be sure it is installed.
        static FocusGuard *guard = [] {
            auto *g = new FocusGuard;
            qApp->installEventFilter(g);
            return g;
        }();
        return *guard;
    }

    void setHandler(QWidget *field, std::function<bool()> handler)
    {
        // An empty handler unregisters the field.
        if (!handler) {
            m_handlers.remove(field);
            return;
        }
        // The destroyed connection is made once per field, so re-registering only replaces the
        // handler.
        if (!m_handlers.contains(field))
            connect(field, &QObject::destroyed, this, [this](QObject *o) { m_handlers.remove(o); });
        m_handlers.insert(field, std::move(handler));
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::FocusOut:
            if (watched->isWidgetType())
                return focusOut(static_cast<QWidget *>(watched), static_cast<QFocusEvent *>(event)->reason());
            return false;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // Set only by a refusal that came from a mouse click: the rest of that click never
            // reaches the refused target, so a refused button is not pressed.
            return m_blockedClick && watched == m_blockedClick;
        case QEvent::MouseButtonRelease:
            // Any widget's release ends the block, so it covers one click only.
            if (m_blockedClick && watched->isWidgetType()) {
                const bool swallow = watched == m_blockedClick;
                m_blockedClick = nullptr;
                return swallow;
            }
            return false;
        case QEvent::Shortcut:
            return shortcut(watched);
        default:
            return false;
        }
    }

private:
    bool focusOut(QWidget *field, Qt::FocusReason reason)
    {
        // While a refusal puts the focus back, the would-be target loses a focus it should never
        // have had; that FocusOut is swallowed.
        if (field == m_restoring)
            return true; // the target of a refused move never really had the focus
        // A handler that itself moves the focus, e.g. by showing a box, starts no nested
        // validation.
        if (m_validating)
            return false;
        // Filling from code also forgets any deferred field.
        if (g_programFill > 0) {
            m_pending = nullptr;
            return false;
        }
        switch (reason) {
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
        case Qt::MouseFocusReason:
        case Qt::ShortcutFocusReason:
        case Qt::OtherFocusReason:
            break;
        default:
            return false; // window switches and pop-ups do not leave the field
        }
        QWidget *target = QApplication::focusWidget();
        // A move into another window is not leaving the field within its form.
        if (!target || target == field || target->window() != field->window())
            return false;

        const bool fieldHasHandler = m_handlers.contains(field);
        // The field itself if it has a handler, otherwise the field left earlier for a
        // non-validating control. E.g. leaving txtA for a button that does not cause validation
        // makes txtA pending; leaving that button for txtB then validates txtA.
        QWidget *candidate = fieldHasHandler ? field : m_pending.data();
        if (!candidate || candidate == target || candidate->window() != target->window())
            return false;
        // Moving to a non-validating control defers the check: a field with a handler becomes
        // pending, while one without leaves any earlier pending field in place.
        if (!causesValidation(target)) {
            if (fieldHasHandler)
                m_pending = field;
            return false;
        }
        m_pending = nullptr;
        // A disabled, hidden or unregistered candidate is let go without a check.
        if (!candidate->isEnabled() || !candidate->isVisible() || !m_handlers.contains(candidate))
            return false;

        bool accepted = true;
        m_validating = true;
        try {
            // Copied before the call, so a handler that replaces or removes its own registration
            // does not destroy the function while it runs.
            const std::function<bool()> handler = m_handlers.value(candidate);
            accepted = handler();
        } catch (const std::exception &) {
            // A handler that fails reports it and accepts the field.
            ShowErrLog(candidate->objectName() + QStringLiteral("_Validate"));
            accepted = true;
        }
        m_validating = false;
        if (accepted) {
            clearOwnRefusal(candidate);
            return false;
        }

        // Refusal: the target loses the focus again and the candidate gets it back.
        if (reason == Qt::MouseFocusReason)
            m_blockedClick = target;
        m_restoring = target;
        candidate->setFocus(Qt::OtherFocusReason);
        m_restoring = nullptr;
        // Only the field's own FocusOut is swallowed; when a pending field is restored, the field
        // being left really did lose the focus.
        return candidate == field;
    }

    // A mnemonic presses its button without a click: let it through only when
    // the focus may move there.
    bool shortcut(QObject *watched)
    {
        auto *button = qobject_cast<QAbstractButton *>(watched);
        if (!button || !causesValidation(button))
            return false;
        QWidget *focus = QApplication::focusWidget();
        // Nothing to validate when the focus widget has no handler and no field is pending.
        if (!focus || focus == button || (!m_handlers.contains(focus) && !m_pending))
            return false;
        // A button that cannot take the focus cannot run the check, so its shortcut passes.
        if (button->focusPolicy() == Qt::NoFocus)
            return false;
        // Moving the focus runs focusOut; if that refuses, the focus is elsewhere and the shortcut
        // is swallowed, so the button is not pressed.
        button->setFocus(Qt::ShortcutFocusReason);
        return QApplication::focusWidget() != button;
    }

    // Keyed by QObject * so the destroyed lambda can remove an entry with the pointer it receives.
    QHash<QObject *, std::function<bool()>> m_handlers;
    QPointer<QWidget> m_pending;
    QPointer<QWidget> m_restoring;
    QPointer<QWidget> m_blockedClick;
    bool m_validating = false;
};

// Enter / Up / Down and select-on-entry for fields without key logic of their own.
class FieldConventions : public QObject
{
public:
    static FieldConventions &instance()
    {
        // Never installed on qApp; installFieldConventions puts it on single fields.
        static FieldConventions *f = new FieldConventions;
        return *f;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!watched->isWidgetType())
            return false;
        auto *w = static_cast<QWidget *>(watched);
        if (event->type() == QEvent::KeyPress)
            KeyMoveFocus(static_cast<QKeyEvent *>(event), w);
        else if (event->type() == QEvent::FocusIn)
            SelectAllText(w);
        // Never consumes the event, so the field still gets the key or focus after the conventions
        // have acted.
        return false;
    }
};

// A paste keeps only the characters the field's key filter accepts.
void pasteAccepted(QLineEdit *edit, const std::function<bool(int)> &accepts, QClipboard::Mode mode)
{
    // A read-only field takes no paste.
    if (edit->isReadOnly())
        return;
    QString kept;
    // E.g. with a digits-only filter, clipboard text 12-34 inserts 1234, replacing any selection.
    for (const QChar c : QGuiApplication::clipboard()->text(mode))
        if (accepts(c.unicode()))
            kept += c;
    edit->insert(kept);
}

class KeyFilter : public QObject
{
public:
    // Parented to the field, so it is deleted with it.
    KeyFilter(std::function<bool(int)> accepts, QObject *parent) : QObject(parent), m_accepts(std::move(accepts)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *edit = qobject_cast<QLineEdit *>(watched);
        switch (event->type()) {
        case QEvent::KeyPress:
            break;
        case QEvent::ContextMenu:
            return edit && contextMenu(edit, static_cast<QContextMenuEvent *>(event));
        case QEvent::MouseButtonRelease:
            // The selection a middle click pastes on X11.
            if (edit && static_cast<QMouseEvent *>(event)->button() == Qt::MiddleButton
                && QGuiApplication::clipboard()->supportsSelection()) {
                pasteAccepted(edit, m_accepts, QClipboard::Selection);
                return true;
            }
            return false;
        default:
            return false;
        }
        const auto *key = static_cast<QKeyEvent *>(event);
        // The platform's paste keys are caught before the Ctrl test below, which would let them
        // through unfiltered.
        if (edit && key->matches(QKeySequence::Paste)) {
            pasteAccepted(edit, m_accepts, QClipboard::Clipboard);
            return true;
        }
        const QString text = key->text();
        // Keys without text, such as arrows and function keys, and Tab, Backtab, Escape and Delete
        // always pass, so moving and editing still work.
        if (text.isEmpty() || key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab
            || key->key() == Qt::Key_Escape || key->key() == Qt::Key_Delete)
            return false;
        // Ctrl combinations are commands (copy, cut, undo); a typed character
        // counts whatever other modifier came with it: an Alt+letter whose
        // button is disabled reaches the field as that letter.
        if (key->modifiers() & Qt::ControlModifier)
            return false;
        // Only the first character is checked; a refused key is swallowed.
        return !m_accepts(text.at(0).unicode());
    }

private:
    // The usual menu, with its paste going through the filter.
    bool contextMenu(QLineEdit *edit, QContextMenuEvent *event)
    {
        std::unique_ptr<QMenu> menu(edit->createStandardContextMenu());
        for (QAction *action : menu->actions()) {
            if (action->objectName() != QLatin1String("edit-paste"))
                continue;
            // The paste action's own connections are dropped and replaced by the filtered paste.
            disconnect(action, &QAction::triggered, nullptr, nullptr);
            connect(action, &QAction::triggered, edit,
                    [edit, accepts = m_accepts] { pasteAccepted(edit, accepts, QClipboard::Clipboard); });
        }
        menu->exec(event->globalPos());
        // Consumed, so the line edit does not show its own menu as well.
        return true;
    }

    std::function<bool(int)> m_accepts;
};

bool nameIs(const QWidget *w, const char *prefix)
{
    // Case-insensitive prefix test on the object name.
    return w->objectName().startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
}

bool isTxtName(const QWidget *w)
{
    // True for any name beginning with txt in any case, e.g. txtName or TXTCode.
    return nameIs(w, "txt") && !nameIs(w, "text");
}

// A line edit inside a combo or spin box belongs to that control.
bool isTextBox(const QWidget *w)
{
    if (qobject_cast<const QTextEdit *>(w) || qobject_cast<const QPlainTextEdit *>(w))
        return true;
    if (!qobject_cast<const QLineEdit *>(w))
        return false;
    const QWidget *p = w->parentWidget();
    // E.g. the editor inside a spin box is not a text box of its own.
    return !(qobject_cast<const QComboBox *>(p) || qobject_cast<const QAbstractSpinBox *>(p));
}

void setTextReadOnly(QWidget *w, bool readOnly)
{
    if (auto *e = qobject_cast<QLineEdit *>(w))
        e->setReadOnly(readOnly);
    else if (auto *t = qobject_cast<QTextEdit *>(w))
        t->setReadOnly(readOnly);
    else if (auto *pt = qobject_cast<QPlainTextEdit *>(w))
        pt->setReadOnly(readOnly);
    else if (auto *sb = qobject_cast<QAbstractSpinBox *>(w))
        sb->setReadOnly(readOnly);
}

void clearText(QWidget *w)
{
    if (auto *e = qobject_cast<QLineEdit *>(w))
        e->clear();
    else if (auto *t = qobject_cast<QTextEdit *>(w))
        t->clear();
    else if (auto *pt = qobject_cast<QPlainTextEdit *>(w))
        pt->clear();
    else if (auto *c = qobject_cast<QComboBox *>(w)) {
        // Index -1 leaves no item selected; an editable combo also loses its typed text.
        c->setCurrentIndex(-1);
        if (c->isEditable())
            c->clearEditText();
    } else if (auto *sb = qobject_cast<QAbstractSpinBox *>(w))
        sb->clear();
}

void setBackground(QWidget *w, const QColor &color)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Base, color);
    if (qobject_cast<QComboBox *>(w))
        p.setColor(QPalette::Button, color);
    w->setPalette(p);
}

QRect screenRect(const QWidget *window)
{
    const QScreen *s = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    // Falls back to the primary screen; with no screen at all the rect is empty.
    return s ? s->geometry() : QRect();
}

QSize outerSize(const QWidget *window)
{
    // Once shown, the size includes the window frame; before that, only the client size is
    // available.
    return window->isVisible() ? window->frameGeometry().size() : window->size();
}

} // namespace

// --- validation ----------------------------------------------------------------

void setValidateHandler(QWidget *field, std::function<bool()> handler)
{
    if (field)
        FocusGuard::instance().setHandler(field, std::move(handler));
}

void setCausesValidation(QWidget *control, bool causes)
{
    if (control)
        control->setProperty(kNoValidationProperty, causes ? QVariant() : QVariant(true));
}

bool causesValidation(const QWidget *control)
{
    return control && !control->property(kNoValidationProperty).toBool();
}

bool SetFocusValidated(QWidget *target)
{
    if (!target)
        return false;
    // Makes sure the guard is installed, so the move is checked.
    FocusGuard::instance();
    target->setFocus(Qt::OtherFocusReason);
    // False when the handler refused the move or the target could not take the focus.
    return QApplication::focusWidget() == target;
}

// --- conventions ---------------------------------------------------------------

bool KeyMoveFocus(int key, QWidget *from)
{
    if (!from)
        return false;
    bool next;
    // Return, Enter and Down move forward; Up moves back. These keys return true even when a
    // refusal kept the focus where it was.
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Down:
        next = true;
        break;
    case Qt::Key_Up:
        next = false;
        break;
    default:
        return false;
    }
    FocusGuard::instance();
    focusNextPrev(from, next);
    return true;
}

bool KeyMoveFocus(const QKeyEvent *event, QWidget *from)
{
    // Ctrl and Alt combinations are left to their commands; Shift does not matter, so Shift+Enter
    // also moves forward.
    if (!event || (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        return false;
    return KeyMoveFocus(event->key(), from);
}

void SelectAllText(QWidget *field)
{
    if (auto *e = qobject_cast<QLineEdit *>(field)) {
        e->setSelection(0, e->text().size());
    } else if (auto *c = qobject_cast<QComboBox *>(field)) {
        // Only an editable combo has text to select; other widget types are left as they are.
        if (c->lineEdit())
            c->lineEdit()->setSelection(0, c->lineEdit()->text().size());
    } else if (auto *sb = qobject_cast<QAbstractSpinBox *>(field)) {
        sb->selectAll();
    } else if (auto *t = qobject_cast<QTextEdit *>(field)) {
        t->selectAll();
    } else if (auto *pt = qobject_cast<QPlainTextEdit *>(field)) {
        pt->selectAll();
    }
}

void installFieldConventions(QWidget *field)
{
    if (field)
        field->installEventFilter(&FieldConventions::instance());
}

// Each call adds another filter, so after two calls a character must pass both.
void setKeyFilter(QWidget *field, std::function<bool(int code)> accepts)
{
    if (!field || !accepts)
        return;
    // A drop would bring its text unfiltered.
    if (qobject_cast<QLineEdit *>(field))
        field->setAcceptDrops(false);
    field->installEventFilter(new KeyFilter(std::move(accepts), field));
}

ProgramFill::ProgramFill()
{
    // Counts, so nested scopes keep validation off until the outermost one ends.
    ++g_programFill;
}

ProgramFill::~ProgramFill()
{
    --g_programFill;
}

bool ProgramFilling()
{
    return g_programFill > 0;
}

void ShowDate(QLineEdit *field, const QString &shown, const QString &full)
{
    if (!field)
        return;
    // Remembered before setText, so a handler reacting to the text change already finds the full
    // value.
    RememberDate(field, shown, full);
    field->setText(shown);
}

void RememberDate(QLineEdit *field, const QString &shown, const QString &full)
{
    // Empty shown or full text adds no entry; a shown text seen again replaces its earlier full
    // value.
    if (!field || shown.isEmpty() || full.isEmpty())
        return;
    QVariantMap dates = field->property(kShownDatesProperty).toMap();
    dates.insert(shown, full);
    field->setProperty(kShownDatesProperty, dates);
}

void ForgetDates(QLineEdit *field)
{
    if (field)
        field->setProperty(kShownDatesProperty, QVariant());
}

QString DateValue(const QLineEdit *field)
{
    return field ? DateValue(field, field->text()) : QString();
}

QString DateValue(const QLineEdit *field, const QString &text)
{
    if (!field)
        return text;
    const QVariant full = field->property(kShownDatesProperty).toMap().value(text);
    // Text the user typed, absent from the map, comes back unchanged.
    return full.isValid() ? full.toString() : text;
}

bool IsShownDate(const QLineEdit *field, const QString &text)
{
    return field && field->property(kShownDatesProperty).toMap().contains(text);
}

void ClearFields(QWidget *form)
{
    if (!form)
        return;
    // Searches all descendants; txt and cbo fields are emptied and their remembered dates
    // forgotten.
    for (QWidget *w : form->findChildren<QWidget *>()) {
        if (isTxtName(w) || nameIs(w, "cbo")) {
            clearText(w);
            w->setProperty(kShownDatesProperty, QVariant());
        }
    }
}

void LockFields(QWidget *form)
{
    if (!form)
        return;
    // txt fields turn read-only, cbo fields disabled, both in the read-only colour; opt and chk
    // controls are disabled.
    for (QWidget *w : form->findChildren<QWidget *>()) {
        if (isTxtName(w)) {
            setTextReadOnly(w, true);
            setBackground(w, kReadOnlyColor);
        } else if (nameIs(w, "cbo")) {
            w->setEnabled(false);
            setBackground(w, kReadOnlyColor);
        } else if (nameIs(w, "opt") || nameIs(w, "chk")) {
            w->setEnabled(false);
        }
    }
}

void UnlockFields(QWidget *form)
{
    if (!form)
        return;
    // Goes by widget type, not name: every text box, combo and radio button in the form.
    for (QWidget *w : form->findChildren<QWidget *>()) {
        if (isTextBox(w)) {
            // A text box stays read-only unless its focus policy includes Tab focus.
            const bool editable = w->focusPolicy() & Qt::TabFocus;
            setTextReadOnly(w, !editable);
            setBackground(w, editable ? kEditableColor : kReadOnlyColor);
        } else if (qobject_cast<QComboBox *>(w)) {
            w->setEnabled(true);
            setBackground(w, kEditableColor);
        } else if (qobject_cast<QRadioButton *>(w)) {
            w->setEnabled(true);
        }
    }
}

void DispElaMsg(ElaPanel *ela, const QString &msg, int beeps)
{
    try {
        if (!ela)
            raiseErr(kErrInvalidUse, QStringLiteral("No status line"));
        ela->setCaption(msg);
        ela->setFillLevel(100);
        ela->repaint();
        // Lets the repaint reach the screen without handling user input.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        for (int i = 0; i < beeps; ++i)
            Beep();
        PauseSeconds(0.2);
        ela->setFillLevel(0);
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("DispElaMsg"));
    }
}

bool RejectField(QWidget *field, ElaPanel *ela, const QString &reason)
{
    // gMsg gets the reason as well as the status line.
    gMsg = reason;
    DispElaMsg(ela, gMsg);
    SelectAllText(field);
    if (field) {
        // The destroyed connection is made once per field, so re-refusing only updates the record.
        if (!refusals().contains(field))
            QObject::connect(field, &QObject::destroyed, [](QObject *o) { refusals().remove(o); });
        refusals().insert(field, {ela, reason});
    }
    // Always false, so a validate handler can return RejectField(...) as its refusal.
    return false;
}

void CenterForm(QWidget *window)
{
    if (!window)
        return;
    const QRect screen = screenRect(window);
    const QSize size = outerSize(window);
    // With t = twips(375), a 1920×1080 screen at (0, 0) and an 800×600 window give x = 560 and y =
    // (1080 − 600 − t) / 2: the window sits t/2 above true centre.
    window->move(screen.x() + (screen.width() - size.width()) / 2,
                 screen.y() + (screen.height() - size.height() - twips(375)) / 2);
}

void FormToLowerRight(QWidget *window)
{
    if (!window)
        return;
    const QRect screen = screenRect(window);
    const QSize size = outerSize(window);
    // Flush with the screen's right edge and t above its bottom, with t = twips(375).
    window->move(screen.x() + screen.width() - size.width(),
                 screen.y() + screen.height() - size.height() - twips(375));
}

} // namespace ravelo
