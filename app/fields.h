// The keyboard-driven way of working shared by every screen: Enter moves on,
// a field selects its text when entered, a field refuses a bad value and
// keeps the focus, and screens switch between a read-only and an editable
// look by walking over their controls (named by kind: txt, cbo, opt, chk).
#pragma once

#include <QColor>
#include <QString>

#include <functional>

class QKeyEvent;
class QLineEdit;
class QWidget;

namespace ravelo {

class ElaPanel;

// Field backgrounds: read-only light grey, editable light yellow.
inline const QColor kReadOnlyColor(224, 224, 224);
inline const QColor kEditableColor(255, 255, 192);

// --- Validation when the focus leaves a field -----------------------------
//
// A field with a validate handler is checked when the focus moves from it to
// a control that causes validation (every control does, unless marked with
// setCausesValidation(control, false)). A handler returning false refuses:
// the focus stays in the field, and a click on a validating button that tried
// to take the focus does not fire. Leaving for a non-validating control
// (a Cancel button) defers the check until the focus next reaches one that
// validates. Tab, Shift+Tab, KeyMoveFocus, mouse clicks, mnemonics and
// setFocus from code all go through the same check.
//
// An empty handler removes the field's handler.
void setValidateHandler(QWidget *field, std::function<bool()> handler);
void setCausesValidation(QWidget *control, bool causes);
bool causesValidation(const QWidget *control);
// Moves the focus to target as a click would (running the pending check);
// true when the focus arrived. For actions started from the keyboard, such
// as a function key that presses a button.
bool SetFocusValidated(QWidget *target);

// --- Field conventions ------------------------------------------------------

// Enter/Return or Down: next control in tab order; Up: previous; other keys:
// nothing. Moves through the same path as a Tab key, so validation runs; the
// order wraps (Enter in the last field reaches the first). Returns true when
// the key was one of the three. The key itself is left to reach the field.
bool KeyMoveFocus(int key, QWidget *from);
bool KeyMoveFocus(const QKeyEvent *event, QWidget *from);
// Selection from 0 over the whole text (line edits, editable combos, spin
// boxes, text edits); other widgets are left alone.
void SelectAllText(QWidget *field);
// For a plain entry field: KeyMoveFocus on key presses and SelectAllText
// when the field gets the focus.
void installFieldConventions(QWidget *field);

// Key filter of an entry field: the code of every typed character (Backspace
// 8, Enter 13, digits 48 to 57, ...) goes to accepts, and a refused character
// is discarded, whatever modifier came with it (an Alt+letter whose button is
// disabled types its letter otherwise). Keys that type nothing into the field
// always pass: arrows, Delete, Tab, Esc, other Ctrl combinations (copy, cut).
// A paste into a line edit (keys, context menu, middle click) keeps the
// accepted characters only, and it takes no drops; text the program sets is
// left alone. Install it before installFieldConventions, so that Enter still
// moves on when it is refused.
void setKeyFilter(QWidget *field, std::function<bool(int code)> accepts);

// While the program itself fills the fields of a screen (a record shown, a
// mode set up), no field check runs and a check waiting for the focus to
// reach a validating control is dropped; change handlers that act as typing
// would (moving on when a code is complete) ask ProgramFilling() and stand
// still. Nests.
class ProgramFill
{
public:
    ProgramFill();
    ~ProgramFill();
    ProgramFill(const ProgramFill &) = delete;
    ProgramFill &operator=(const ProgramFill &) = delete;
};
bool ProgramFilling();

// --- Dates the program puts into a field ------------------------------------
//
// A display format may leave out part of a date (a month without its day, a
// two-digit year). A date field therefore keeps the full date behind each
// text the program showed in it (a record's stored date, today, a calendar
// pick, a shortcut), so that a text the clerk did not change stands for that
// date when it is written. ClearFields forgets them.
//
// Sets the text and remembers full behind it.
void ShowDate(QLineEdit *field, const QString &shown, const QString &full);
// Remembers full behind a text shown in the field, without setting it.
void RememberDate(QLineEdit *field, const QString &shown, const QString &full);
void ForgetDates(QLineEdit *field);
// The date a text of the field stands for: the full date remembered behind
// it, or the text itself (the field's current text when none is given).
QString DateValue(const QLineEdit *field);
QString DateValue(const QLineEdit *field, const QString &text);
// True when the program showed this text with a full date behind it.
bool IsShownDate(const QLineEdit *field, const QString &text);

// Walk the form's descendants by objectName: "txt..." and "cbo..." emptied
// ("text..." is not a txt control); errors are ignored.
void ClearFields(QWidget *form);
// "txt": read-only and grey; "cbo": disabled and grey; "opt", "chk": disabled.
void LockFields(QWidget *form);
// By control kind: a text box that is a tab stop (its focus policy includes
// Qt::TabFocus) becomes editable and
// yellow, one that is not stays read-only and grey; combo boxes enabled and
// yellow; option (radio) buttons enabled; check boxes untouched.
void UnlockFields(QWidget *form);

// Status-line flash: caption := msg, fill 100, repaint now, beeps, 0.2 s,
// fill 0. The message stays.
void DispElaMsg(ElaPanel *ela, const QString &msg, int beeps = 2);

// The convention of every validation handler that refuses a value: gMsg :=
// reason, DispElaMsg, SelectAllText on the field. Returns false, so a handler
// can end with `return RejectField(...)`. When the field's check next accepts
// it (the clerk corrected it and left), the message goes from the status
// line, unless another message has taken its place.
bool RejectField(QWidget *field, ElaPanel *ela, const QString &reason);

// Left = (screen - window) / 2; top = (screen - window - 375 twips) / 2.
void CenterForm(QWidget *window);
// Left = screen - window; top = screen - window - 375 twips.
void FormToLowerRight(QWidget *window);

} // namespace ravelo
