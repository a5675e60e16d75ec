/*
 * Tests frmSure, a single shared message dialog, and GuiUserInterface, which shows messages
 * through it and through QMessageBox. A test hook runs while the dialog is shown. answer()
 * installs one that records the dialog's texts, visibility and geometry into Seen through look(),
 * then clicks OK or Cancel so SHOWMSG returns without a person. Because instance() keeps its state
 * between calls, init clears the message and list before each test, and cleanup removes the hook.
 * Geometry is checked against twips() values and pixel positions.
 */
#include "app/ElaPanel.h"
#include "app/globals.h"
#include "app/twips.h"
#include "db/Recordset.h"
#include "tests/common/TestRegistry.h"
#include "ui/dialogs/GuiUserInterface.h"
#include "ui/dialogs/frmSure.h"
#include "ui/grid/FlexGrid.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace ravelo;

namespace {

// What the dialog looked like while it was shown.
struct Seen
{
    bool cancelVisible = false;
    // Positions and widths in pixels within each widget's parent, used to check button spacing.
    int okLeft = 0;
    int cancelLeft = 0;
    int barWidth = 0;
    int okWidth = 0;
    bool msgVisible = false;
    bool listVisible = false;
    // Dialog height in pixels, compared with twips() values.
    int height = 0;
    QString title;
    QString okText;
    QString cancelText;
    QString message;
};

// Must run while the dialog is shown, since isVisible turns false once it hides.
Seen look(frmSure &d)
{
    Seen s;
    s.cancelVisible = d.cmdCancel->isVisible();
    s.okLeft = d.cmdOK->x();
    s.cancelLeft = d.cmdCancel->x();
    s.barWidth = d.elaSure->width();
    s.okWidth = d.cmdOK->width();
    s.msgVisible = d.ela1->isVisible();
    s.listVisible = d.elaList->isVisible();
    s.height = d.height();
    s.title = d.windowTitle();
    s.okText = d.cmdOK->text();
    s.cancelText = d.cmdCancel->text();
    s.message = d.elaMsg->caption();
    return s;
}

// Answers the dialog with a button, remembering its look.
void answer(Seen &seen, bool ok)
{
    // The hook captures seen by reference, so that Seen must outlive the SHOWMSG call that runs
    // the hook. The click closes the dialog and lets SHOWMSG return.
    frmSure::setTestHook([&seen, ok](frmSure &d) {
        seen = look(d);
        QTest::mouseClick(ok ? d.cmdOK : d.cmdCancel, Qt::LeftButton);
    });
}

// Two text fields and three records; the middle Remark is NULL.
Recordset twoFieldsThreeRecords()
{
    return Recordset({QStringLiteral("TKNo"), QStringLiteral("Remark")},
                     {QMetaType::fromType<QString>(), QMetaType::fromType<QString>()},
                     {{QStringLiteral("1000000001"), QStringLiteral("first")},
                      {QStringLiteral("1000000002"), QVariant()},
                      {QStringLiteral("1000000003"), QStringLiteral("third")}});
}

} // namespace

class TestFrmSure : public QObject
{
    Q_OBJECT

private slots:
    // instance() hands back the same dialog each time, so lines and messages from a previous test
    // would otherwise remain.
    void init() { frmSure::instance()->ClearMsgFrom(); }
    // Clearing the hook keeps a later SHOWMSG from running a lambda that captured a finished
    // test's locals.
    void cleanup() { frmSure::setTestHook({}); }

    // An "N" in either case shows only the OK button, and SHOWMSG returns true.
    void notice_data()
    {
        QTest::addColumn<QString>("ret");
        QTest::newRow("N") << "N";
        QTest::newRow("n") << "n";
    }
    void notice()
    {
        QFETCH(QString, ret);
        Seen seen;
        answer(seen, true);
        QVERIFY(frmSure::instance()->SHOWMSG(QStringLiteral("存檔完成"), QStringLiteral("訊息視窗"), ret));
        QVERIFY(!seen.cancelVisible);
        // The lone OK button is centred: (6195 - 1875) / 2 = 2160 twips to its left edge.
        QCOMPARE(seen.okLeft, twips((6195 - 1875) / 2));
        QVERIFY(qAbs(seen.okLeft * 2 + seen.okWidth - seen.barWidth) <= 1); // centred, to the pixel
        QCOMPARE(seen.message, QStringLiteral("存檔完成"));
        QVERIFY(seen.msgVisible);
    }

    // Any other third argument, empty included, shows both buttons, and SHOWMSG returns whether OK
    // was pressed.
    void question_data()
    {
        QTest::addColumn<QString>("ret");
        QTest::addColumn<bool>("pressOk");
        QTest::newRow("Y, OK") << "Y" << true;
        QTest::newRow("Y, Cancel") << "Y" << false;
        QTest::newRow("empty text") << "" << false;
        QTest::newRow("other text") << "x" << true;
    }
    void question()
    {
        QFETCH(QString, ret);
        QFETCH(bool, pressOk);
        Seen seen;
        answer(seen, pressOk);
        QCOMPARE(frmSure::instance()->SHOWMSG(QStringLiteral("是否繼續?"), QStringLiteral("訊息視窗"), ret), pressOk);
        QVERIFY(seen.cancelVisible);
        // The gaps are left, between the buttons and right. okWidth stands in for Cancel's width
        // too. The expected left gap is (6195 - 3750) / 3 = 815 twips, and each gap may differ by
        // one pixel from rounding.
        const int left = seen.okLeft;
        const int middle = seen.cancelLeft - (seen.okLeft + seen.okWidth);
        const int right = seen.barWidth - (seen.cancelLeft + seen.okWidth);
        QCOMPARE(left, twips((6195 - 2 * 1875) / 3));
        QVERIFY(qAbs(left - middle) <= 1);
        QVERIFY(qAbs(left - right) <= 1);
    }

    // Title and button texts last for one call only. The next call without them shows an empty
    // title and the default OK caption.
    void captionsPerCall()
    {
        Seen seen;
        answer(seen, true);
        QVERIFY(frmSure::instance()->SHOWMSG(QStringLiteral("m"), QStringLiteral("作廢"), QStringLiteral("Y"), nullptr,
                                             QStringLiteral("是"), QStringLiteral("否")));
        QCOMPARE(seen.title, QStringLiteral("作廢"));
        QCOMPARE(seen.okText, QStringLiteral("是"));
        QCOMPARE(seen.cancelText, QStringLiteral("否"));
        QVERIFY(frmSure::instance()->SHOWMSG(QStringLiteral("m"), QString(), QStringLiteral("N")));
        QCOMPARE(seen.title, QString());
        QCOMPARE(seen.okText, QStringLiteral("確定"));
    }

    // A message of only spaces hides the message panel.
    void blankMessageHidesPanel()
    {
        Seen seen;
        answer(seen, true);
        QVERIFY(frmSure::instance()->SHOWMSG(QStringLiteral("   "), QStringLiteral("訊息視窗"), QStringLiteral("N")));
        QVERIFY(!seen.msgVisible);
    }

    // The recordset is shown on its side: field names down fixed column 0 and one column per
    // record. So 2 fields and 3 records give 2 rows and 4 columns. Reading leaves the recordset at
    // EOF, the NULL cell reads empty, and its column is left-aligned (1). The height is twips(5910
    // - 510) = twips(5400).
    void recordsetOnItsSide()
    {
        Recordset rs = twoFieldsThreeRecords();
        Seen seen;
        answer(seen, true);
        frmSure *d = frmSure::instance();
        QVERIFY(d->SHOWMSG(QStringLiteral("以下票券已發行"), QStringLiteral("訊息視窗"), QStringLiteral("N"), &rs));
        QVERIFY(rs.EOF_());
        FlexGrid *g = d->fgList;
        QCOMPARE(g->Rows(), 2);
        QCOMPARE(g->Cols(), 4);
        QCOMPARE(g->FixedCols(), 1);
        QCOMPARE(g->TextMatrix(0, 0), QStringLiteral("TKNo"));
        QCOMPARE(g->TextMatrix(1, 0), QStringLiteral("Remark"));
        QCOMPARE(g->TextMatrix(0, 1), QStringLiteral("1000000001"));
        QCOMPARE(g->TextMatrix(0, 3), QStringLiteral("1000000003"));
        QCOMPARE(g->TextMatrix(1, 2), QString()); // NULL
        QCOMPARE(g->ColAlignment(2), 1);
        QVERIFY(seen.listVisible);
        QVERIFY(seen.msgVisible);
        QCOMPARE(seen.height, twips(5910 - 510));

        // A later call without a recordset shows the same list again.
        QVERIFY(d->SHOWMSG(QStringLiteral("again"), QStringLiteral("訊息視窗"), QStringLiteral("N")));
        QVERIFY(seen.listVisible);
    }

    // PickRST starts at the current record. After one MoveNext, only records 2 and 3 become
    // columns, giving 3 columns with 1000000002 first.
    void recordsetReadFromItsPosition()
    {
        Recordset rs = twoFieldsThreeRecords();
        rs.MoveNext();
        QVERIFY(!frmSure::instance()->PickRST(&rs));
        QCOMPARE(frmSure::instance()->fgList->Cols(), 3);
        QCOMPARE(frmSure::instance()->fgList->TextMatrix(0, 1), QStringLiteral("1000000002"));
    }

    // With no list shown, the height depends only on shortSize: 4200 or 5910 before 510 is taken
    // off. An empty recordset counts as no list.
    void windowHeight_data()
    {
        QTest::addColumn<bool>("withEmptyRecordset");
        QTest::addColumn<bool>("shortSize");
        QTest::addColumn<int>("height");
        QTest::newRow("no list, short") << false << true << 4200;
        QTest::newRow("no list, tall") << false << false << 5910;
        QTest::newRow("empty recordset, short") << true << true << 4200;
        QTest::newRow("empty recordset, tall") << true << false << 5910;
    }
    void windowHeight()
    {
        QFETCH(bool, withEmptyRecordset);
        QFETCH(bool, shortSize);
        QFETCH(int, height);
        Recordset empty({QStringLiteral("A")}, {QMetaType::fromType<QString>()}, {});
        Seen seen;
        answer(seen, true);
        frmSure *d = frmSure::instance();
        QVERIFY(d->SHOWMSG(QStringLiteral("m"), QStringLiteral("訊息視窗"), QStringLiteral("N"),
                           withEmptyRecordset ? &empty : nullptr, QStringLiteral("確定"), QStringLiteral("取消"),
                           shortSize));
        // twips(3690) when short, twips(5400) when tall.
        QCOMPARE(seen.height, twips(height - 510));
        QVERIFY(!seen.listVisible);
        // The button bar stays at the bottom.
        QCOMPARE(d->elaSure->geometry().bottom(), d->height() - 1);
    }

    // Each AddLine adds a tab-separated row and sets Cols to that line's field count, so a shorter
    // line trims columns. SetList sets fixed rows, fixed columns and font size, and ClearMsgFrom
    // resets them to 0, 0 and 12.
    void listOperations()
    {
        frmSure *d = frmSure::instance();
        FlexGrid *g = d->fgList;
        d->AddLine(QStringLiteral("a\tb\tc"));
        QCOMPARE(g->Rows(), 1);
        QCOMPARE(g->Cols(), 3);
        d->AddLine(QStringLiteral("x\ty"));
        QCOMPARE(g->Rows(), 2);
        QCOMPARE(g->Cols(), 2); // every line sets the column count
        QCOMPARE(g->TextMatrix(1, 1), QStringLiteral("y"));
        QCOMPARE(g->TextMatrix(0, 1), QStringLiteral("b"));
        d->SetList(1, 1, 9.5);
        QCOMPARE(g->FixedCols(), 1);
        QCOMPARE(g->FixedRows(), 1);
        QCOMPARE(g->FontSize(), 9.5);

        Seen seen;
        answer(seen, true);
        QVERIFY(d->SHOWMSG(QStringLiteral("m"), QStringLiteral("t"), QStringLiteral("N")));
        QVERIFY(seen.listVisible);

        d->ClearMsgFrom();
        QCOMPARE(d->elaMsg->caption(), QString());
        QCOMPARE(g->Rows(), 0);
        QCOMPARE(g->Cols(), 0);
        QCOMPARE(g->FixedRows(), 0);
        QCOMPARE(g->FixedCols(), 0);
        QCOMPARE(g->FontSize(), 12.0);
        QVERIFY(d->SHOWMSG(QStringLiteral("m"), QStringLiteral("t"), QStringLiteral("N")));
        QVERIFY(!seen.listVisible);

        // One column only: the list stays hidden.
        d->AddLine(QStringLiteral("single"));
        QVERIFY(d->SHOWMSG(QStringLiteral("m"), QStringLiteral("t"), QStringLiteral("N")));
        QVERIFY(!seen.listVisible);
    }

    // Closing by the title bar makes SHOWMSG return false, and the next instance() call still
    // returns the same dialog.
    void titleBarCloseCountsAsCancel()
    {
        frmSure *d = frmSure::instance();
        Seen seen;
        answer(seen, true);
        QVERIFY(d->SHOWMSG(QStringLiteral("m")));
        frmSure::setTestHook([](frmSure &dlg) { dlg.close(); });
        QVERIFY(!d->SHOWMSG(QStringLiteral("m")));
        QCOMPARE(frmSure::instance(), d); // hidden, not destroyed
    }

    // Escape leaves the dialog open. Return on the focused Cancel answers false, and Space on OK
    // answers true.
    void keys()
    {
        bool openAfterEsc = false;
        frmSure::setTestHook([&](frmSure &dlg) {
            QTest::keyClick(dlg.cmdOK, Qt::Key_Escape); // no key handling of its own
            openAfterEsc = dlg.isVisible();
            dlg.cmdCancel->setFocus();
            QTest::keyClick(dlg.cmdCancel, Qt::Key_Return);
        });
        QVERIFY(!frmSure::instance()->SHOWMSG(QStringLiteral("m")));
        QVERIFY(openAfterEsc);

        frmSure::setTestHook([](frmSure &dlg) { QTest::keyClick(dlg.cmdOK, Qt::Key_Space); });
        QVERIFY(frmSure::instance()->SHOWMSG(QStringLiteral("m")));
    }

    // The free SHOWMSG goes through the installed user interface, which with GuiUserInterface
    // opens frmSure with Cancel shown. The interface is uninstalled before any check, so a failed
    // QVERIFY cannot leave it in place.
    void guiInterfaceShowMsgUsesTheDialog()
    {
        GuiUserInterface gui;
        setUserInterface(&gui);
        Seen seen;
        answer(seen, false);
        gMsg = QStringLiteral("確定要作廢嗎?");
        const bool ok = SHOWMSG(gMsg);
        setUserInterface(nullptr);
        QVERIFY(!ok);
        QCOMPARE(seen.message, gMsg);
        QVERIFY(seen.cancelVisible);
    }

    // Each row gives buttons, style, the button to press, the expected icon, the expected
    // MsgResult and the caption the pressed button should carry.
    void guiInterfaceMessageBox_data()
    {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("style");
        QTest::addColumn<int>("press");
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("caption");
        QTest::newRow("warning OK") << int(MsgButtons::OK) << int(MsgStyle::Exclamation) << int(QMessageBox::Ok)
                                    << int(QMessageBox::Warning) << int(MsgResult::OK) << "確定";
        QTest::newRow("question yes") << int(MsgButtons::YesNo) << int(MsgStyle::Question) << int(QMessageBox::Yes)
                                      << int(QMessageBox::Question) << int(MsgResult::Yes) << "是(&Y)";
        QTest::newRow("information no") << int(MsgButtons::YesNo) << int(MsgStyle::Information)
                                        << int(QMessageBox::No) << int(QMessageBox::Information) << int(MsgResult::No)
                                        << "否(&N)";
        QTest::newRow("critical cancel") << int(MsgButtons::OKCancel) << int(MsgStyle::Critical)
                                         << int(QMessageBox::Cancel) << int(QMessageBox::Critical)
                                         << int(MsgResult::Cancel) << "取消";
        QTest::newRow("plain") << int(MsgButtons::OK) << int(MsgStyle::Plain) << int(QMessageBox::Ok)
                               << int(QMessageBox::NoIcon) << int(MsgResult::OK) << "確定";
    }
    void guiInterfaceMessageBox()
    {
        QFETCH(int, buttons);
        QFETCH(int, style);
        QFETCH(int, press);
        QFETCH(int, icon);
        QFETCH(int, result);
        QFETCH(QString, caption);
        GuiUserInterface gui;
        int seenIcon = -1;
        QString seenCaption;
        QString seenTitle;
        QString seenText;
        // msgBox runs a modal loop, so a zero-delay single shot fires inside it, finds the box as
        // the active modal widget, records it and clicks. A failing QVERIFY here returns only from
        // the lambda.
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            seenIcon = box->icon();
            seenTitle = box->windowTitle();
            seenText = box->text();
            seenCaption = box->button(QMessageBox::StandardButton(press))->text();
            QTest::mouseClick(box->button(QMessageBox::StandardButton(press)), Qt::LeftButton);
        });
        const MsgResult r = gui.msgBox(QStringLiteral("確定要離開嗎?"), MsgButtons(buttons), MsgStyle(style), kAppTitle);
        QCOMPARE(int(r), result);
        QCOMPARE(seenIcon, icon);
        QCOMPARE(seenTitle, kAppTitle);
        QCOMPARE(seenText, QStringLiteral("確定要離開嗎?"));
        QCOMPARE(seenCaption, caption);
    }

    // msgBoxWithDefault picks the default button from a MsgResult, and Return presses it, so the
    // result equals wanted.
    void guiInterfaceDefaultButton_data()
    {
        QTest::addColumn<int>("wanted");
        QTest::addColumn<int>("expected");
        QTest::newRow("no") << int(MsgResult::No) << int(QMessageBox::No);
        QTest::newRow("yes") << int(MsgResult::Yes) << int(QMessageBox::Yes);
    }
    void guiInterfaceDefaultButton()
    {
        QFETCH(int, wanted);
        QFETCH(int, expected);
        GuiUserInterface gui;
        int seenDefault = -1;
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            seenDefault = box->standardButton(box->defaultButton());
            QTest::keyClick(box, Qt::Key_Return);
        });
        const MsgResult r = gui.msgBoxWithDefault(QStringLiteral("是否要瀏覽?"), MsgButtons::YesNo, MsgStyle::Question,
                                                  kAppTitle, MsgResult(wanted));
        QCOMPARE(seenDefault, expected);
        // Enter presses the default button.
        QCOMPARE(int(r), wanted);
    }

    // Two stacked override cursors, and one restoreCursor call leaves none.
    void guiInterfaceRestoresCursor()
    {
        GuiUserInterface gui;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        gui.restoreCursor();
        QVERIFY(!QApplication::overrideCursor());
    }
};

RAVELO_TEST(TestFrmSure)
#include "tst_frmsure.moc"
