/*
 * Exercises the field helpers on real widgets under QTest: Enter and arrow keys moving focus,
 * validation handlers that refuse to let focus leave a field, locking, unlocking and clearing
 * fields by kind or name, the flashing message panel, and window placement. Each test builds its
 * own Form or bare widget, shows it, waits for it to become active, and then checks the focus
 * widget, text, palette colours and signal counts. init installs ui and clears gMsg before each
 * test, and cleanup uninstalls it. Every test that sets a validate handler resets it to an empty
 * one before returning.
 */
#include "app/ElaPanel.h"
#include "app/ScriptedUi.h"
#include "app/fields.h"
#include "app/globals.h"
#include "app/twips.h"
#include "tests/common/TestRegistry.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace ravelo;

namespace {

// Records the fill level of every paint, to see the flash.
class RecordingEla : public ElaPanel
{
public:
    // Fill levels in paint order; the flash test clears this after show() so that only the paints
    // made during DispElaMsg remain.
    QList<int> painted;

protected:
    void paintEvent(QPaintEvent *e) override
    {
        // Read before the base paint, so each entry is the level that this paint draws.
        painted.append(fillLevel());
        ElaPanel::paintEvent(e);
    }
};

// Counts FocusIn events: the would-be target of a refused move gets none.
class FocusInCounter : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::FocusIn)
            ++count;
        // Returning false lets every event, including the counted FocusIn, reach the field
        // unchanged.
        return false;
    }
};

// A small entry screen: three fields, two buttons, a status line.
struct Form
{
    QWidget w;
    QLineEdit *txtA = new QLineEdit(&w);
    QLineEdit *txtB = new QLineEdit(&w);
    QLineEdit *txtC = new QLineEdit(&w);
    QPushButton *cmdOK = new QPushButton(QStringLiteral("OK"), &w);
    QPushButton *cmdCancel = new QPushButton(QStringLiteral("Cancel"), &w);
    // Created without a parent and reparented in the constructor, so it ends up owned by w like
    // the other children.
    RecordingEla *elaMsg = new RecordingEla;

    explicit Form(bool withButtons = true)
    {
        auto *l = new QVBoxLayout(&w);
        txtA->setObjectName(QStringLiteral("txtA"));
        txtB->setObjectName(QStringLiteral("txtB"));
        txtC->setObjectName(QStringLiteral("txtC"));
        cmdOK->setObjectName(QStringLiteral("cmdOK"));
        cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
        elaMsg->setParent(&w);
        elaMsg->setObjectName(QStringLiteral("elaMsg"));
        // The casts give the braced list a single element type, QWidget *, so one loop can add the
        // mixed widget types in layout order.
        for (QWidget *c : {static_cast<QWidget *>(txtA), static_cast<QWidget *>(txtB), static_cast<QWidget *>(txtC),
                           static_cast<QWidget *>(cmdOK), static_cast<QWidget *>(cmdCancel),
                           static_cast<QWidget *>(elaMsg)})
            l->addWidget(c);
        // Keeping the buttons out of keyboard focus leaves only the three fields for the key
        // tests, so Enter in txtC lands on txtA.
        if (!withButtons) {
            cmdOK->setFocusPolicy(Qt::NoFocus);
            cmdCancel->setFocusPolicy(Qt::NoFocus);
        }
        // Cancel is the control that does not validate; nonValidatingControlDefersCheck relies on
        // clicking it without running txtA's handler.
        setCausesValidation(cmdCancel, false);
        for (QLineEdit *e : {txtA, txtB, txtC})
            installFieldConventions(e);
    }

    bool show()
    {
        w.show();
        QApplication::setActiveWindow(&w);
        // Tests QVERIFY this result because focus changes and key delivery need an active window.
        return QTest::qWaitForWindowActive(&w);
    }
};

} // namespace

class TestFields : public QObject
{
    Q_OBJECT

private:
    // Installed by init; the tests read the beep count and the list of shown messages from it.
    ScriptedUi ui;

private slots:
    void init()
    {
        ui.install();
        gMsg.clear();
    }
    void cleanup() { ScriptedUi::uninstall(); }

    void keyMovesFocus_data()
    {
        // start and expected index into txtA, txtB, txtC; the key is stored as an int and cast
        // back to Qt::Key in keyMovesFocus.
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("expected");
        QTest::newRow("enter to next") << 0 << int(Qt::Key_Return) << 1;
        QTest::newRow("keypad enter") << 1 << int(Qt::Key_Enter) << 2;
        QTest::newRow("down to next") << 0 << int(Qt::Key_Down) << 1;
        QTest::newRow("up to previous") << 1 << int(Qt::Key_Up) << 0;
        QTest::newRow("enter in last wraps to first") << 2 << int(Qt::Key_Return) << 0;
        QTest::newRow("up in first wraps to last") << 0 << int(Qt::Key_Up) << 2;
        QTest::newRow("other key stays") << 1 << int(Qt::Key_X) << 1;
    }
    void keyMovesFocus()
    {
        QFETCH(int, start);
        QFETCH(int, key);
        QFETCH(int, expected);
        Form f(false);
        QVERIFY(f.show());
        QLineEdit *fields[] = {f.txtA, f.txtB, f.txtC};
        fields[start]->setFocus();
        QCOMPARE(QApplication::focusWidget(), fields[start]);
        // The click is sent to the field itself, so the conventions installed on it see the key.
        QTest::keyClick(fields[start], Qt::Key(key));
        QCOMPARE(QApplication::focusWidget(), fields[expected]);
    }

    // KeyMoveFocus returns false for Left, which it leaves alone, and true for Down, which it acts
    // on by moving focus to txtB.
    void keyMoveFocusReportsItsKeys()
    {
        Form f(false);
        QVERIFY(f.show());
        f.txtA->setFocus();
        QVERIFY(!KeyMoveFocus(Qt::Key_Left, f.txtA));
        QCOMPARE(QApplication::focusWidget(), f.txtA);
        QVERIFY(KeyMoveFocus(Qt::Key_Down, f.txtA));
        QCOMPARE(QApplication::focusWidget(), f.txtB);
    }

    void enteringSelectsAllText()
    {
        Form f(false);
        QVERIFY(f.show());
        f.txtB->setText(QStringLiteral("12345"));
        f.txtA->setFocus();
        QTest::keyClick(f.txtA, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), f.txtB);
        // Entering txtB by Enter selects all of its text from position 0.
        QCOMPARE(f.txtB->selectedText(), QStringLiteral("12345"));
        QCOMPARE(f.txtB->selectionStart(), 0);
    }

    // A refusing handler keeps the focus whichever way the user tries to leave.
    void refusalKeepsFocus_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("tab") << "tab";
        QTest::newRow("backtab") << "backtab";
        QTest::newRow("enter") << "enter";
        QTest::newRow("click into a field") << "click";
        QTest::newRow("setFocus from code") << "code";
    }
    void refusalKeepsFocus()
    {
        QFETCH(QString, how);
        Form f;
        QVERIFY(f.show());
        int calls = 0;
        // Counts each call and refuses only the text "bad"; RejectField's result becomes the
        // verdict and its message goes to elaMsg.
        setValidateHandler(f.txtB, [&] {
            ++calls;
            if (f.txtB->text() == QLatin1String("bad"))
                return RejectField(f.txtB, f.elaMsg, QStringLiteral("號碼錯誤"));
            return true;
        });
        f.txtB->setFocus();
        // Typed while txtB already holds focus, so no validation runs yet.
        QTest::keyClicks(f.txtB, QStringLiteral("bad"));
        // Installed after the typing, so only FocusIn events caused by leave() are counted on the
        // other two fields.
        FocusInCounter others;
        f.txtA->installEventFilter(&others);
        f.txtC->installEventFilter(&others);
        auto leave = [&] {
            if (how == QLatin1String("tab"))
                QTest::keyClick(f.txtB, Qt::Key_Tab);
            else if (how == QLatin1String("backtab"))
                QTest::keyClick(f.txtB, Qt::Key_Backtab, Qt::ShiftModifier);
            else if (how == QLatin1String("enter"))
                QTest::keyClick(f.txtB, Qt::Key_Return);
            else if (how == QLatin1String("click"))
                QTest::mouseClick(f.txtC, Qt::LeftButton);
            else
                f.txtC->setFocus();
        };
        leave();
        // One attempt to leave gives exactly one handler call, whatever the route.
        QCOMPARE(calls, 1);
        QCOMPARE(QApplication::focusWidget(), f.txtB);
        QVERIFY(f.txtB->hasFocus());
        QCOMPARE(gMsg, QStringLiteral("號碼錯誤"));
        QCOMPARE(f.elaMsg->caption(), QStringLiteral("號碼錯誤"));
        // By the time RejectField returns, the flash is over and the panel is back at level 0.
        QCOMPARE(f.elaMsg->fillLevel(), 0);
        // Two beeps, the same count as the "default two" row of dispElaMsgFlashes.
        QCOMPARE(ui.beeps, 2);
        // The refused text is reselected, so the next keystrokes overwrite it.
        QCOMPARE(f.txtB->selectedText(), QStringLiteral("bad"));
        // Neither other field ever received FocusIn, so focus never passed through them even
        // briefly.
        QCOMPARE(others.count, 0);

        // Still a working field: typing replaces the selection, leaving works.
        QTest::keyClicks(f.txtB, QStringLiteral("ok"));
        // "ok" replaced the selected "bad" rather than being appended to it.
        QCOMPARE(f.txtB->text(), QStringLiteral("ok"));
        leave();
        QCOMPARE(calls, 2);
        QVERIFY(QApplication::focusWidget() != f.txtB);
        // The empty handler detaches the lambda, whose captured references die with this frame.
        setValidateHandler(f.txtB, {});
    }

    void refusedClickDoesNotFire()
    {
        Form f;
        QVERIFY(f.show());
        bool refuse = true;
        // While refuse is true the handler returns RejectField's result, which must be false here,
        // since the click is then swallowed.
        setValidateHandler(f.txtA, [&] { return refuse ? RejectField(f.txtA, f.elaMsg, QStringLiteral("no")) : true; });
        QSignalSpy clicked(f.cmdOK, &QPushButton::clicked);
        f.txtA->setFocus();
        QTest::mouseClick(f.cmdOK, Qt::LeftButton);
        QCOMPARE(clicked.count(), 0);
        QCOMPARE(QApplication::focusWidget(), f.txtA);

        refuse = false;
        QTest::mouseClick(f.cmdOK, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        // Once the handler accepts, the same click fires once and focus moves to the button.
        QCOMPARE(QApplication::focusWidget(), f.cmdOK);
        setValidateHandler(f.txtA, {});
    }

    void refusedMnemonicDoesNotFire()
    {
        Form f;
        f.cmdOK->setText(QStringLiteral("&Go"));
        QVERIFY(f.show());
        setValidateHandler(f.txtA, [&] { return false; });
        QSignalSpy clicked(f.cmdOK, &QPushButton::clicked);
        f.txtA->setFocus();
        // Alt+G targets the &Go mnemonic on cmdOK, which would take focus away from txtA and so
        // first asks txtA's handler.
        QTest::keyClick(f.txtA, Qt::Key_G, Qt::AltModifier);
        QVERIFY(!clicked.wait(300)); // a mnemonic clicks after a short animation
        QCOMPARE(QApplication::focusWidget(), f.txtA);
        setValidateHandler(f.txtA, {});
    }

    // Leaving for a button that does not validate defers the check to the
    // next control that does.
    void nonValidatingControlDefersCheck()
    {
        Form f;
        QVERIFY(f.show());
        int calls = 0;
        setValidateHandler(f.txtA, [&] {
            ++calls;
            return false;
        });
        QSignalSpy cancelled(f.cmdCancel, &QPushButton::clicked);
        f.txtA->setFocus();
        QTest::keyClicks(f.txtA, QStringLiteral("123"));
        // Cancel does not cause validation, so it takes focus and fires without calling txtA's
        // handler.
        QTest::mouseClick(f.cmdCancel, Qt::LeftButton);
        QCOMPARE(cancelled.count(), 1);
        QCOMPARE(calls, 0);
        QCOMPARE(QApplication::focusWidget(), f.cmdCancel);

        // Clicking txtC, a validating control, runs the deferred check on txtA; the refusal sends
        // focus back to txtA, not to Cancel.
        QTest::mouseClick(f.txtC, Qt::LeftButton);
        QCOMPARE(calls, 1);
        QCOMPARE(QApplication::focusWidget(), f.txtA);
        setValidateHandler(f.txtA, {});
    }

    void setFocusValidatedTellsTheOutcome()
    {
        Form f;
        QVERIFY(f.show());
        bool refuse = true;
        setValidateHandler(f.txtB, [&] { return !refuse; });
        f.txtB->setFocus();
        // SetFocusValidated reports whether focus actually moved: false while txtB's handler
        // refuses, true once it accepts.
        QVERIFY(!SetFocusValidated(f.cmdOK));
        QCOMPARE(QApplication::focusWidget(), f.txtB);
        refuse = false;
        QVERIFY(SetFocusValidated(f.cmdOK));
        setValidateHandler(f.txtB, {});
    }

    void unlockFieldsByKind()
    {
        QWidget form;
        auto *txtEdit = new QLineEdit(&form);
        txtEdit->setObjectName(QStringLiteral("txtEdit"));
        auto *txtShown = new QLineEdit(&form);
        txtShown->setObjectName(QStringLiteral("txtShown"));
        txtShown->setFocusPolicy(Qt::ClickFocus); // no tab stop
        auto *textVoid = new QLineEdit(&form);
        textVoid->setObjectName(QStringLiteral("textVoid"));
        auto *cboKind = new QComboBox(&form);
        cboKind->setObjectName(QStringLiteral("cboKind"));
        auto *optA = new QRadioButton(&form);
        optA->setObjectName(QStringLiteral("optA"));
        auto *chkA = new QCheckBox(&form);
        chkA->setObjectName(QStringLiteral("chkA"));

        // Locking makes the txt edit read-only, disables the combo, radio button and check box,
        // and paints the read-only Base colour on the edit and the combo.
        LockFields(&form);
        QVERIFY(txtEdit->isReadOnly());
        QCOMPARE(txtEdit->palette().color(QPalette::Base), kReadOnlyColor);
        QVERIFY(!cboKind->isEnabled());
        QCOMPARE(cboKind->palette().color(QPalette::Base), kReadOnlyColor);
        QVERIFY(!optA->isEnabled());
        QVERIFY(!chkA->isEnabled());
        QVERIFY(!textVoid->isReadOnly()); // "text" boxes are not txt controls

        // Unlocking restores the tab-stop txt edit, the combo and the radio button, but txtShown,
        // which has only ClickFocus, stays read-only and keeps its read-only colour.
        UnlockFields(&form);
        QVERIFY(!txtEdit->isReadOnly());
        QCOMPARE(txtEdit->palette().color(QPalette::Base), kEditableColor);
        QVERIFY(txtShown->isReadOnly());
        QCOMPARE(txtShown->palette().color(QPalette::Base), kReadOnlyColor);
        QVERIFY(cboKind->isEnabled());
        QCOMPARE(cboKind->palette().color(QPalette::Base), kEditableColor);
        QVERIFY(optA->isEnabled());
        QVERIFY(!chkA->isEnabled()); // check boxes are left as they are
        // By kind: a text box named "text..." is a text box all the same.
        QCOMPARE(textVoid->palette().color(QPalette::Base), kEditableColor);
        // The line edit inside an editable combo belongs to the combo.
        cboKind->setEditable(true);
        // Unlocked again after setEditable, because setEditable(true) is what creates the combo's
        // line edit.
        UnlockFields(&form);
        QVERIFY(!cboKind->lineEdit()->isReadOnly());
    }

    // ClearFields goes by name: txtA and cboC are emptied, while textB and lblD keep their text
    // even though both are line edits.
    void clearFieldsByName()
    {
        QWidget form;
        auto *txtA = new QLineEdit(QStringLiteral("a"), &form);
        txtA->setObjectName(QStringLiteral("txtA"));
        auto *textB = new QLineEdit(QStringLiteral("b"), &form);
        textB->setObjectName(QStringLiteral("textB"));
        auto *cboC = new QComboBox(&form);
        cboC->setObjectName(QStringLiteral("cboC"));
        cboC->addItems({QStringLiteral("one"), QStringLiteral("two")});
        // Index 1 is selected so that an emptied combo is distinguishable from one simply showing
        // its first item.
        cboC->setCurrentIndex(1);
        auto *otherD = new QLineEdit(QStringLiteral("d"), &form);
        otherD->setObjectName(QStringLiteral("lblD"));

        ClearFields(&form);
        QCOMPARE(txtA->text(), QString());
        QCOMPARE(textB->text(), QStringLiteral("b"));
        QCOMPARE(cboC->currentText(), QString());
        QCOMPARE(otherD->text(), QStringLiteral("d"));
    }

    void dispElaMsgFlashes_data()
    {
        QTest::addColumn<int>("beeps");
        // Zero beeps and the default of two cover the silent and the audible paths.
        QTest::newRow("no beep") << 0;
        QTest::newRow("default two") << 2;
    }
    void dispElaMsgFlashes()
    {
        QFETCH(int, beeps);
        Form f(false);
        QVERIFY(f.show());
        // Paints made by show() are dropped, so only those made during the flash are checked.
        f.elaMsg->painted.clear();
        DispElaMsg(f.elaMsg, QStringLiteral("請輸入日期"), beeps);
        // Some paint during the call drew the panel full at 100, and the level is back at 0
        // afterwards, so the whole flash runs inside DispElaMsg.
        QVERIFY(f.elaMsg->painted.contains(100));
        QCOMPARE(f.elaMsg->fillLevel(), 0);
        QCOMPARE(f.elaMsg->caption(), QStringLiteral("請輸入日期"));
        QCOMPARE(ui.beeps, beeps);
    }

    void dispElaMsgWithoutPanelReportsError()
    {
        DispElaMsg(nullptr, QStringLiteral("x"));
        // With no panel, DispElaMsg shows exactly one message through ui, naming itself in
        // parentheses, instead of flashing.
        QCOMPARE(ui.shown.size(), 1);
        QVERIFY(ui.shown.first().text.contains(QStringLiteral("(DispElaMsg)")));
    }

    void elaPanelClickSignals()
    {
        ElaPanel ela;
        ela.resize(200, 30);
        QSignalSpy clicked(&ela, &ElaPanel::clicked);
        QTest::mouseClick(&ela, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        // setFillLevel clamps to 0..100: 150 reads back as 100, and -3 reads back as 0.
        ela.setFillLevel(150);
        QCOMPARE(ela.fillLevel(), 100);
        ela.setFillLevel(-3);
        QCOMPARE(ela.fillLevel(), 0);
    }

    void centerAndLowerRight()
    {
        QWidget w;
        w.resize(300, 200);
        const QRect s = w.screen()->geometry();
        CenterForm(&w);
        // Centring subtracts twips(375) from the free height: on a 1080-high screen at y 0 the top
        // is (1080 - 200 - twips(375)) / 2. The lower-right placement takes off the same amount.
        QCOMPARE(w.pos(), QPoint(s.x() + (s.width() - 300) / 2, s.y() + (s.height() - 200 - twips(375)) / 2));
        FormToLowerRight(&w);
        QCOMPARE(w.pos(), QPoint(s.x() + s.width() - 300, s.y() + s.height() - 200 - twips(375)));
    }
};

// The moc include is needed because TestFields declares Q_OBJECT inside this .cpp file.
RAVELO_TEST(TestFields)
#include "tst_fields.moc"
