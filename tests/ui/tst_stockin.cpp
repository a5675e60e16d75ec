// The stock-in screen's set-up, modes, keys and exit, offscreen with real
// key events. Mode captions come from a catalogue built from the shipped
// texts.
#include "app/ElaPanel.h"
#include "app/errors.h"
#include "app/fields.h"
#include "app/globals.h"
#include "app/twips.h"
#include "db/Connection.h"
#include "db/literals.h"
#include "tests/common/TestDb.h"
#include "tests/common/TestRegistry.h"
#include "tests/ui/CatalogueFixture.h"
#include "tests/ui/ListFixture.h"
#include "tests/ui/ScreenControls.h"
#include "ui/grid/FlexGrid.h"
#include "ui/stockin/fmRavelo.h"
#include "ui/stockin/fmRavelo_overview.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include <memory>

using namespace ravelo;
using namespace ravelo::test::controls;
using test::openScreen;

namespace {

// Buttons whose enabled state modes() checks against each row's list; a button absent from the
// row's list must be disabled. cmdExit is left out because modes() checks separately that it is
// enabled in every mode.
const QStringList kGoverned = {"cmdAddnew", "cmdQuery", "cmdUpdate", "cmdDelete", "cmdPrint", "cmdBrowse",
                               "cmdFirst",  "cmdPrevious", "cmdNext", "cmdLast",  "cmdExec",  "cmdCancel"};

// The entry fields a user sees on the record page.
const QStringList kShownFields = {"txtReceiveDate", "txtRecvNo",    "txtTKCode1",   "txtTKCode2",    "txtTKCode3",
                                  "txtTKCode4",     "txtTKNoB",     "txtTKNoE",     "txtGroupID",    "txtIssueTKNo",
                                  "txtTKCount",     "txtVoidCount", "txtIssueCount", "txtSaleCount", "txtRemark",
                                  "txtExpiryDate",  "txtUserID",    "txtUpdUserID"};

// Count labels and fields that modes() expects shown exactly when the row's countsShown is true:
// hidden in the initial and add modes, shown in browse, update and print configuration.
const QStringList kCountControls = {"lblVoidCount", "txtVoidCount", "lblIssueCount",
                                    "txtIssueCount", "txtSaleCount", "lblSaleCount"};

// Installed as the end-process hook by exitAnsweredYesEndsTheProgram; throwing ProcessEnded with
// the exit code unwinds back into the test's catch, so the code can be compared there.
void endProcessThrows(int code)
{
    throw ProcessEnded{code};
}

// The palette's Base role is the colour compared by modes() with kEditableColor or kReadOnlyColor,
// so editability is checked both through isReadOnly and through how the field looks.
QColor background(const QLineEdit *e)
{
    return e->palette().color(QPalette::Base);
}

} // namespace

// Each test slot opens its own screen with openScreen; the catalogue fixture lives across all
// tests, and init() empties its record of message boxes before each one.
class TstStockin : public QObject
{
    Q_OBJECT

private:
    // Created once in initTestCase and released in cleanupTestCase; its ui member records every
    // message box shown (text, buttons, style) and hands out the answers queued in boxAnswers.
    std::unique_ptr<test::CatalogueFixture> m_cat;

    // Looks up a caption in the catalogue by id; the mode names in modes_data ("INITMODE",
    // "ADDNEWMODE" and so on) double as these ids.
    QString catalogueText(const QString &id) const { return m_cat->text(id); }

    // Puts the screen into a mode the way the user gets there.
    void enterMode(fmRavelo &form, const QString &how)
    {
        // The initial, browse and print-configuration modes are set through the form's setters,
        // while add and update are reached by clicking, so that the click handlers' own set-up
        // (focus, proposed values) runs too.
        if (how == "init") {
            form.SetInitMode();
        } else if (how == "browse") {
            form.SetBrowseMode();
        } else if (how == "add") {
            QTest::mouseClick(pushButton(form, "cmdAddnew"), Qt::LeftButton);
        } else if (how == "update" || how == "update-expiry-set") {
            // Update is entered from browse mode, the only mode in which modes_data expects
            // cmdUpdate to be enabled, so the click reaches the handler.
            form.SetBrowseMode();
            // A displayed batch has a stock-in date, which leaving the field checks.
            lineEdit(form, "txtReceiveDate")->setText("2020/12/11");
            // With an expiry date already on the batch, the "update, expiry date set" row expects
            // txtExpiryDate to stay read-only, unlike plain update.
            if (how == "update-expiry-set")
                lineEdit(form, "txtExpiryDate")->setText("2021/06/30");
            QTest::mouseClick(pushButton(form, "cmdUpdate"), Qt::LeftButton);
        } else if (how == "printcfg") {
            // Print configuration is entered from browse mode; modes_data then expects the list
            // page and only confirm and cancel enabled.
            form.SetBrowseMode();
            form.SetPrintCfgMode();
        } else {
            // An unknown mode name aborts the whole run, so a misspelled key in a data table
            // cannot quietly test the wrong mode.
            qFatal("unknown mode %s", qPrintable(how));
        }
    }

private slots:
    void initTestCase()
    {
        m_cat = std::make_unique<test::CatalogueFixture>();
        // If the catalogue cannot be built, initTestCase fails and QtTest runs none of the test
        // functions.
        QVERIFY(m_cat->ok());
        // The user id that lblStatus and, in add mode, txtUserID are expected to show.
        gUserID = "CLERK7";
    }

    void cleanupTestCase()
    {
        m_cat.reset();
        // Clears any end-process hook so none outlives this test class.
        setEndProcessHook(nullptr);
    }

    // Runs before each test function and each data row, so size checks on ui.shown count only the
    // boxes of the current test.
    void init() { m_cat->ui.clear(); }

    // Checks the freshly opened screen: header labels, status label, mode caption, page tabs,
    // initial focus on the add button, the list query text and the start-up line in the log.
    void loadShowsTheScreenInInitialMode()
    {
        auto form = openScreen();
        QVERIFY(form->isVisible());
        QCOMPARE(form->windowTitle(), QString("fmRavelo"));
        QCOMPARE(form->size(), QSize(836, 558));
        QCOMPARE(child<QLabel>(*form, "lblHead_0")->text(), QString("R.200815"));
        QCOMPARE(child<QLabel>(*form, "lblHead_1")->text(), QString("票券庫存登錄"));
        QVERIFY(child<QLabel>(*form, "lblHead_1")->toolTip().startsWith("V"));
        // The header date uses the same display formatter as the date fields, with today's date.
        QCOMPARE(child<QLabel>(*form, "lblHead_2")->text(), DBDateDisp(QDate::currentDate()));
        QCOMPARE(textLabel(*form, "lblStatus")->text(), QString("CLERK7"));
        QCOMPARE(form->OpMode, kInitMode);
        QVERIFY(!catalogueText("INITMODE").isEmpty());
        QCOMPARE(textLabel(*form, "lblMode")->text(), catalogueText("INITMODE"));
        // The status panel starts empty; several later tests compare against this empty caption.
        QCOMPARE(statusPanel(*form)->caption(), QString());
        QCOMPARE(form->currentPage(), int(kPageRecord));
        // The void page's tab stays disabled until its command opens it; tests that need the page
        // enable the tab by hand.
        QVERIFY(!pageTabs(*form)->isTabEnabled(kPageVoid));
        QCOMPARE(pageTabs(*form)->count(), 4);
        QCOMPARE(pageTabs(*form)->tabText(0), QString("資料視窗"));
        QCOMPARE(pageTabs(*form)->tabText(1), QString("瀏覽視窗"));
        QCOMPARE(pageTabs(*form)->tabText(2), QString("作廢票券"));
        QCOMPARE(pageTabs(*form)->tabText(3), QString("其它作業"));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(pushButton(*form, "cmdAddnew")));
        // Only the start and the end of the list query are checked, so the columns in between can
        // change without failing this test.
        QVERIFY(StockinListSelect(false).startsWith("Select RNo, RecvNo, GroupID, TKType , TKNoB,"));
        QVERIFY(StockinListSelect(false).endsWith(" UpdUserID, FileDate ,UpdDate from Ticket_Recv "));

        // The log named by gLogFile must hold the version line written while the screen opened,
        // ending in CRLF.
        QFile log(gLogFile);
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(log.readAll()).contains(" => 版本號:R.200815\r\n"));
    }

    // Rows come from test::addDbRows, each carrying a test::TestDb fetched as db.
    void statusShowsTheUserAndTheServer_data() { test::addDbRows(); }

    void statusShowsTheUserAndTheServer()
    {
        QFETCH(test::TestDb, db);
        // The log and error file names are saved and restored after the block, so later tests go
        // on writing to the same files whatever the fixture set while it was alive.
        const QString logFile = gLogFile, errFile = gErrFile;
        {
            // The fixture is declared before the form, so the form is destroyed before the fixture
            // when the block ends.
            test::DbFixture fx(db);
            QVERIFY2(fx.ok(), qPrintable(fx.error()));
            auto form = openScreen();
            QCOMPARE(textLabel(*form, "lblStatus")->text(), gUserID);
            // Checked non-empty first, so an empty Data Source property cannot make the next
            // comparison pass trivially.
            QVERIFY(!textLabel(*form, "lblStatus")->toolTip().isEmpty());
            QCOMPARE(textLabel(*form, "lblStatus")->toolTip(), gCn->Property("Data Source"));
            QVERIFY(textLabel(*form, "lblStatus")->font().underline());
        }
        gLogFile = logFile;
        gErrFile = errFile;
    }

    // Each row gives a widget name, its rectangle in twips relative to its parent band or page,
    // and an optional caption; an empty caption means the text is not checked.
    void layout_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("place"); // twips, in the containing band or page
        QTest::addColumn<QString>("caption");
        // For example row("cmdAddnew", 135, 90, 1170, 540, "&A新增") yields QRect(135, 90, 1170,
        // 540); the & marks the Alt mnemonic that mnemonics() later presses.
        auto row = [](const char *name, int l, int t, int w, int h, const char *caption = "") {
            QTest::newRow(name) << QString(name) << QRect(l, t, w, h) << QString::fromUtf8(caption);
        };
        row("lblHead_0", 45, 120, 2130, 330, "R.200815");
        row("lblHead_1", 3015, 30, 6360, 435, "票券庫存登錄");
        row("lblHead_2", 9645, 120, 2850, 330);
        row("fraCommand", 11115, 495, 1425, 7320);
        row("cmdAddnew", 135, 90, 1170, 540, "&A新增");
        row("cmdQuery", 135, 900, 1170, 585, "&Q查詢");
        row("cmdUpdate", 135, 1755, 1170, 525, "&U修正");
        row("cmdDelete", 135, 2535, 1170, 600, "&D刪除");
        row("cmdPrint", 135, 3405, 1170, 525, "&P列印");
        row("cmdBrowse", 150, 4200, 1170, 555, "&B瀏覽");
        row("cmdPrevious", 135, 4935, 585, 405);
        row("cmdNext", 720, 4935, 585, 405);
        row("cmdFirst", 135, 5355, 585, 450);
        row("cmdLast", 720, 5355, 585, 450);
        row("cmdExec", 135, 5970, 1170, 570, "&Y確認");
        row("cmdCancel", 135, 6690, 1170, 525, "&X取消");
        row("fraStatus", 0, 7815, 12540, 555);
        row("lblMode", 90, 90, 1650, 360);
        row("elaMsg", 1740, 90, 7500, 360);
        row("lblStatus", 9330, 105, 1875, 330);
        row("cmdExit", 11205, 45, 1245, 450, "&Z結束");
        row("tabPage", 0, 495, 11115, 7320);
        row("cmdReceiveDate", 270, 450, 1170, 405, "入庫日期");
        row("txtReceiveDate", 1500, 480, 1440, 330);
        row("lblTKName", 3615, 495, 3345, 315);
        row("txtRecvNo", 8640, 480, 2130, 330);
        row("txtTKCode1", 1500, 1155, 480, 360);
        row("txtTKCode2", 3120, 1170, 480, 360);
        row("txtTKCode3", 4530, 1170, 480, 360);
        row("txtTKCode4", 5970, 1170, 480, 360);
        row("txtTKNoB", 1500, 1875, 1440, 360);
        row("txtTKNoE", 1500, 2580, 1440, 360);
        row("txtGroupID", 4290, 2580, 930, 360);
        row("txtIssueTKNo", 7110, 2580, 2460, 360);
        row("txtTKCount", 1500, 3285, 930, 330);
        row("txtVoidCount", 3240, 3285, 540, 330);
        row("txtIssueCount", 4620, 3285, 840, 330);
        row("txtSaleCount", 6210, 3285, 840, 330);
        row("txtRemark", 1500, 3975, 7440, 330);
        row("cmdExpiryDate", 6300, 4590, 1170, 405, "有效期限");
        row("txtExpiryDate", 7530, 4620, 1440, 330);
        row("cmdAddExpiryDate_0", 7530, 5100, 750, 405, "3個月");
        row("cmdAddExpiryDate_1", 8340, 5100, 750, 405, "半年");
        row("cmdAddExpiryDate_2", 9150, 5100, 750, 405, "一年");
        row("cmdAddExpiryDate_3", 7530, 5580, 960, 405, "下月中");
        row("cmdAddExpiryDate_4", 8940, 5580, 960, 405, "下月底");
        row("txtUserID", 1500, 4650, 2130, 330);
        row("txtUpdUserID", 1500, 5400, 2130, 330);
        row("fgList", 150, 120, 10725, 5805);
        row("cmdVoidTK", 9180, 6120, 1710, 525, "&V票券作廢");
        row("fgVoid", 330, 3360, 10485, 3315);
    }

    // Compares the widget's pixel geometry with the row's twips converted by twipsRect, then its
    // text for buttons and labels only.
    void layout()
    {
        QFETCH(QString, name);
        QFETCH(QRect, place);
        QFETCH(QString, caption);
        auto form = openScreen();
        auto *w = child<QWidget>(*form, name);
        QCOMPARE(w->geometry(), twipsRect(place.x(), place.y(), place.width(), place.height()));
        // The caption is checked only when the row gives one, so lblHead_2, which shows today's
        // date, is placed but its text is not compared.
        if (auto *b = qobject_cast<QPushButton *>(w); b && !caption.isEmpty())
            QCOMPARE(b->text(), caption);
        if (auto *l = qobject_cast<QLabel *>(w); l && !caption.isEmpty())
            QCOMPARE(l->text(), caption);
    }

    // Each row pairs a label with the field it names and gives the label's caption.
    void fieldLabels_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("caption");
        const char *rows[][3] = {{"lblRecvNo", "txtRecvNo", "入庫批號:"},       {"lblTKCode1", "txtTKCode1", "店別:"},
                                 {"lblTKCode2", "txtTKCode2", "活動別:"},       {"lblTKCode3", "txtTKCode3", "年度別:"},
                                 {"lblTKCode4", "txtTKCode4", "批號:"},         {"lblTKNoB", "txtTKNoB", "票券起號:"},
                                 {"lblTKNoE", "txtTKNoE", "票券迄號:"},         {"lblGroupID", "txtGroupID", "適用店別:"},
                                 {"lblIssueTKNo", "txtIssueTKNo", "領用票券迄號:"}, {"lblTKCount", "txtTKCount", "張數:"},
                                 {"lblVoidCount", "txtVoidCount", "作廢:"},     {"lblIssueCount", "txtIssueCount", "提領:"},
                                 {"lblSaleCount", "txtSaleCount", "銷售:"},     {"lblRemark", "txtRemark", "備註:"},
                                 {"lblUserID", "txtUserID", "作業人員:"},       {"lblUpdUserID", "txtUpdUserID", "更新人員:"}};
        for (const auto &r : rows)
            QTest::newRow(r[0]) << QString(r[0]) << QString(r[1]) << QString::fromUtf8(r[2]);
    }

    // The label must sit in the same parent as its field, share the field's vertical centre, end
    // just left of it and be wide enough for its caption in its own font.
    void fieldLabels()
    {
        QFETCH(QString, label);
        QFETCH(QString, field);
        QFETCH(QString, caption);
        auto form = openScreen();
        auto *l = child<QLabel>(*form, label);
        auto *f = child<QLineEdit>(*form, field);
        QCOMPARE(l->text(), caption);
        // On the field's line, just before it, and wide enough for its text.
        QCOMPARE(l->parentWidget(), f->parentWidget());
        QCOMPARE(l->geometry().center().y(), f->geometry().center().y());
        QVERIFY(l->geometry().right() < f->geometry().left());
        // With QRect::right() being left plus width minus one, the two checks leave a gap of 1 to
        // 9 pixels: for a field starting at x = 100 the label must end between 91 and 99.
        QVERIFY(l->geometry().right() > f->geometry().left() - 10);
        QVERIFY(l->fontMetrics().horizontalAdvance(caption) <= l->width());
    }

    // Each of these fields must be hidden and take no focus, so neither Tab nor the Enter walk
    // through the fields can land on it.
    void hiddenFieldsAreNeverShown()
    {
        auto form = openScreen();
        for (QWidget *w : {lineEdit(*form, "txtFileDate"), lineEdit(*form, "txtUPDDate"), lineEdit(*form, "txtRNo")}) {
            QVERIFY(w->isHidden());
            QCOMPARE(w->focusPolicy(), Qt::NoFocus);
        }
    }

    void listGridColumns_data()
    {
        QTest::addColumn<int>("col");
        QTest::addColumn<QString>("header");
        QTest::addColumn<int>("alignment");
        const char *headers[] = {"記錄序號", "入庫單號", "適用店別", "票種",     "票券起號", "票券迄號",
                                 "領用票券迄號", "張數", "提領",     "銷售",     "作廢",     "有效期限",
                                 "入庫日期", "備註",     "作業人員", "最後更新人員", "建檔日", "更新日"};
        // Short names keep the eighteen alignments in the table below lined up with their headers.
        const int right = FlexGrid::AlignRight, centre = FlexGrid::AlignCenter, left = FlexGrid::AlignLeft;
        const int align[] = {right, left, centre, left,  centre, centre, centre, right, right,
                             right, right, centre, centre, left, left,   left,   left,  left};
        // One row per column, named by its header: for c = 7 the header is 張數 and the body
        // alignment is right.
        for (int c = 0; c < 18; ++c)
            QTest::newRow(headers[c]) << c << QString::fromUtf8(headers[c]) << align[c];
    }

    // An empty list has only its fixed header row; every header is centred, while the body
    // alignment is checked per column.
    void listGridColumns()
    {
        QFETCH(int, col);
        QFETCH(QString, header);
        QFETCH(int, alignment);
        auto form = openScreen();
        QCOMPARE(flexGrid(*form, "fgList")->Cols(), 18);
        QCOMPARE(flexGrid(*form, "fgList")->Rows(), 1);
        QCOMPARE(flexGrid(*form, "fgList")->FixedRows(), 1);
        QCOMPARE(flexGrid(*form, "fgList")->FixedCols(), 0);
        QCOMPARE(flexGrid(*form, "fgList")->TextMatrix(0, col), header);
        QCOMPARE(flexGrid(*form, "fgList")->FixedAlignment(col), int(FlexGrid::AlignCenter));
        QCOMPARE(flexGrid(*form, "fgList")->ColAlignment(col), alignment);
    }

    // The void grid's five headers and alignments are checked in one loop rather than a data
    // table; headers are centred as in the list.
    void voidGridColumns()
    {
        auto form = openScreen();
        const QStringList headers = {"作廢日期", "票券號碼", "作業人員", "作廢原因", "建檔日期"};
        const int align[] = {FlexGrid::AlignCenter, FlexGrid::AlignLeft, FlexGrid::AlignLeft, FlexGrid::AlignLeft,
                             FlexGrid::AlignCenter};
        QCOMPARE(flexGrid(*form, "fgVoid")->Cols(), 5);
        QCOMPARE(flexGrid(*form, "fgVoid")->Rows(), 1);
        for (int c = 0; c < 5; ++c) {
            QCOMPARE(flexGrid(*form, "fgVoid")->TextMatrix(0, c), headers.at(c));
            QCOMPARE(flexGrid(*form, "fgVoid")->FixedAlignment(c), int(FlexGrid::AlignCenter));
            QCOMPARE(flexGrid(*form, "fgVoid")->ColAlignment(c), align[c]);
        }
    }

    // Columns: how is the key for enterMode, mode is both the expected OpMode and the catalogue id
    // of the mode caption, enabled lists the governed buttons that must be enabled, editable the
    // fields that must be writable, then whether the counts show and the expected page.
    void modes_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("enabled");
        QTest::addColumn<QStringList>("editable");
        QTest::addColumn<bool>("countsShown");
        QTest::addColumn<int>("page");
        const QStringList confirmCancel = {"cmdExec", "cmdCancel"};
        // Right after opening only add and query are enabled, nothing is writable and the record
        // page is shown.
        QTest::newRow("initial") << "init" << "INITMODE" << QStringList{"cmdAddnew", "cmdQuery"} << QStringList{}
                                 << false << 0;
        // Browse enables every governed button except confirm and cancel and shows the list page,
        // index 1.
        QTest::newRow("browse") << "browse" << "BROWSEMODE"
                                << QStringList{"cmdAddnew", "cmdQuery", "cmdUpdate", "cmdDelete", "cmdPrint",
                                               "cmdBrowse", "cmdFirst", "cmdPrevious", "cmdNext", "cmdLast"}
                                << QStringList{} << true << 1;
        // Adding makes ten fields writable; the batch number, issue number, the counts and both
        // user ids stay read-only.
        QTest::newRow("add") << "add" << "ADDNEWMODE" << confirmCancel
                             << QStringList{"txtReceiveDate", "txtTKCode1", "txtTKCode2", "txtTKCode3", "txtTKCode4",
                                            "txtTKNoB", "txtTKNoE", "txtGroupID", "txtRemark", "txtExpiryDate"}
                             << false << 0;
        // Updating leaves only the stock-in date, the group, the remark and an empty expiry date
        // writable.
        QTest::newRow("update, no expiry date")
            << "update" << "UPDATEMODE" << confirmCancel
            << QStringList{"txtReceiveDate", "txtGroupID", "txtRemark", "txtExpiryDate"} << true << 0;
        // Same as the row above except that an expiry date already shown keeps its field
        // read-only.
        QTest::newRow("update, expiry date set")
            << "update-expiry-set" << "UPDATEMODE" << confirmCancel
            << QStringList{"txtReceiveDate", "txtGroupID", "txtRemark"} << true << 0;
        QTest::newRow("print configuration") << "printcfg" << "PRINTCFGMODE" << confirmCancel << QStringList{}
                                             << true << 1;
    }

    void modes()
    {
        QFETCH(QString, how);
        QFETCH(QString, mode);
        QFETCH(QStringList, enabled);
        QFETCH(QStringList, editable);
        QFETCH(bool, countsShown);
        QFETCH(int, page);

        auto form = openScreen();
        enterMode(*form, how);
        QCOMPARE(form->OpMode, mode);
        QCOMPARE(textLabel(*form, "lblMode")->text(), catalogueText(mode));
        QCOMPARE(form->currentPage(), page);
        for (const QString &name : kGoverned)
            QVERIFY2(child<QPushButton>(*form, name)->isEnabled() == enabled.contains(name), qPrintable(name));
        QVERIFY(pushButton(*form, "cmdExit")->isEnabled());
        for (const QString &name : kShownFields) {
            auto *e = child<QLineEdit>(*form, name);
            const bool edit = editable.contains(name);
            QVERIFY2(e->isReadOnly() != edit, qPrintable(name));
            QVERIFY2(background(e) == (edit ? kEditableColor : kReadOnlyColor), qPrintable(name));
        }
        for (const QString &name : kCountControls)
            QVERIFY2(!child<QWidget>(*form, name)->isHidden() == countsShown, qPrintable(name));
        // The list cannot be touched while a batch is being edited.
        QCOMPARE(flexGrid(*form, "fgList")->isEnabled(), mode != "ADDNEWMODE" && mode != "UPDATEMODE");
    }

    // A remark left over before the click must be cleared by the add handler, which proposes
    // today's date and the current user and moves the focus to the first code field.
    void addModeProposesTodayAndTheUser()
    {
        auto form = openScreen();
        lineEdit(*form, "txtRemark")->setText("left over");
        QTest::mouseClick(pushButton(*form, "cmdAddnew"), Qt::LeftButton);
        QCOMPARE(lineEdit(*form, "txtReceiveDate")->text(), DBDateDisp(QDate::currentDate()));
        QCOMPARE(lineEdit(*form, "txtUserID")->text(), QString("CLERK7"));
        QCOMPARE(lineEdit(*form, "txtRemark")->text(), QString());
        QCOMPARE(textLabel(*form, "lblTKName")->text(), QString());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(lineEdit(*form, "txtTKCode1")));
    }

    void updateModeStartsAtTheStockInDate()
    {
        auto form = openScreen();
        enterMode(*form, "update");
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(lineEdit(*form, "txtReceiveDate")));
    }

    // The code is typed through key events so that the field's own key handling runs before
    // cancel; afterwards every shown field must be empty and the focus back on the add button.
    void cancelAddWithEmptyListReturnsToInitialMode()
    {
        auto form = openScreen();
        QTest::mouseClick(pushButton(*form, "cmdAddnew"), Qt::LeftButton);
        QTest::keyClicks(lineEdit(*form, "txtTKCode1"), "1");
        lineEdit(*form, "txtRemark")->setText("not kept");
        QTest::mouseClick(pushButton(*form, "cmdCancel"), Qt::LeftButton);
        QCOMPARE(form->OpMode, kInitMode);
        for (const QString &name : kShownFields)
            QVERIFY2(child<QLineEdit>(*form, name)->text().isEmpty(), qPrintable(name));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(pushButton(*form, "cmdAddnew")));
    }

    // Cancel is called directly because modes_data expects cmdCancel to be disabled in browse
    // mode, where a click would not reach the handler.
    void cancelLeavesBrowseModeAlone()
    {
        auto form = openScreen();
        form->SetBrowseMode();
        form->cmdCancel_Click();
        QCOMPARE(form->OpMode, kBrowseMode);
    }

    void cancelOfPrintConfigurationReturnsToBrowse()
    {
        auto form = openScreen();
        enterMode(*form, "printcfg");
        // The flag is set after entering the mode; cancel must reset it, go back to browse and
        // leave the list's header sort at 1.
        gPrintCfg = true;
        QTest::mouseClick(pushButton(*form, "cmdCancel"), Qt::LeftButton);
        QCOMPARE(form->OpMode, kBrowseMode);
        QVERIFY(!gPrintCfg);
        QCOMPARE(flexGrid(*form, "fgList")->HeaderSort(), 1);
    }

    // Each row names the mode, the page shown, a key with modifiers and the one button expected to
    // be clicked by it, or "" when none may be.
    void keys_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("pressed"); // "" = no button

        const int none = Qt::NoModifier;
        const int ctrl = Qt::ControlModifier;
        // PageUp and PageDown move the record only on the record page; Home moves to the first
        // record on both pages; F2 confirms and F4 cancels only where those buttons are enabled.
        QTest::newRow("PageUp, record page") << "browse" << 0 << int(Qt::Key_PageUp) << none << "cmdPrevious";
        QTest::newRow("PageUp, list page") << "browse" << 1 << int(Qt::Key_PageUp) << none << "";
        QTest::newRow("PageDown, record page") << "browse" << 0 << int(Qt::Key_PageDown) << none << "cmdNext";
        QTest::newRow("PageDown, list page") << "browse" << 1 << int(Qt::Key_PageDown) << none << "";
        QTest::newRow("PageDown, initial mode") << "init" << 0 << int(Qt::Key_PageDown) << none << "";
        QTest::newRow("Home, list page") << "browse" << 1 << int(Qt::Key_Home) << none << "cmdFirst";
        QTest::newRow("Home, record page") << "browse" << 0 << int(Qt::Key_Home) << none << "cmdFirst";
        QTest::newRow("End, list page") << "browse" << 1 << int(Qt::Key_End) << none << "cmdLast";
        QTest::newRow("Home, add mode") << "add" << 0 << int(Qt::Key_Home) << none << "";
        QTest::newRow("End, add mode") << "add" << 0 << int(Qt::Key_End) << none << "";
        QTest::newRow("F2, browse mode") << "browse" << 1 << int(Qt::Key_F2) << none << "";
        QTest::newRow("F2, add mode") << "add" << 0 << int(Qt::Key_F2) << none << "cmdExec";
        QTest::newRow("F2, update mode") << "update" << 0 << int(Qt::Key_F2) << none << "cmdExec";
        QTest::newRow("F2, print configuration") << "printcfg" << 1 << int(Qt::Key_F2) << none << "cmdExec";
        QTest::newRow("F4, browse mode") << "browse" << 1 << int(Qt::Key_F4) << none << "";
        QTest::newRow("F4, initial mode") << "init" << 0 << int(Qt::Key_F4) << none << "";
        QTest::newRow("F4, add mode") << "add" << 0 << int(Qt::Key_F4) << none << "cmdCancel";
        // Ctrl+PageUp/PageDown turn the pages; they move no record.
        QTest::newRow("Ctrl+PageUp, record page") << "browse" << 0 << int(Qt::Key_PageUp) << ctrl << "";
        QTest::newRow("Ctrl+PageDown, record page") << "browse" << 0 << int(Qt::Key_PageDown) << ctrl << "";
        // Home and End in a text field of the void page or the overview stay
        // in the field: the record buttons move the list, which neither page shows.
        QTest::newRow("Home, void page") << "browse" << 2 << int(Qt::Key_Home) << none << "";
        QTest::newRow("End, void page") << "browse" << 2 << int(Qt::Key_End) << none << "";
        QTest::newRow("Home, overview") << "browse" << 3 << int(Qt::Key_Home) << none << "";
        QTest::newRow("End, overview") << "browse" << 3 << int(Qt::Key_End) << none << "";
    }

    void keys()
    {
        QFETCH(QString, how);
        QFETCH(int, page);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, pressed);

        auto form = openScreen();
        enterMode(*form, how);
        // The void command makes its page available.
        if (page == kPageVoid)
            pageTabs(*form)->setTabEnabled(kPageVoid, true);
        form->setCurrentPage(page);
        // Indexed by the page number, which the data keeps within 0 to 3: the remark on the record
        // page, the list grid, the void page's first number and the overview's as-of date.
        QWidget *const focusOf[] = {lineEdit(*form, "txtRemark"), flexGrid(*form, "fgList"),
                                    lineEdit(*form, "textTKNoB"), overviewPage(*form)->textAsOf};
        QWidget *focus = focusOf[page];
        focus->setFocus();
        // QTRY_COMPARE processes events and retries until the focus has arrived or the timeout
        // passes.
        QTRY_COMPARE(QApplication::focusWidget(), focus);

        const QStringList keyButtons = {"cmdPrevious", "cmdNext", "cmdFirst", "cmdLast", "cmdExec", "cmdCancel"};
        // QSignalSpy is a QObject and cannot be copied, so the spies are held through unique_ptr.
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (const QString &name : keyButtons)
            spies.push_back(std::make_unique<QSignalSpy>(child<QPushButton>(*form, name), &QPushButton::clicked));

        QTest::keyClick(focus, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // Exactly the expected button must have been clicked once and every other one not at all.
        for (int i = 0; i < keyButtons.size(); ++i)
            QVERIFY2(spies[i]->count() == (keyButtons.at(i) == pressed ? 1 : 0), qPrintable(keyButtons.at(i)));
    }

    // What a clerk types after Home or End lands in the field: the caret
    // moved, no button took the focus.
    void homeAndEndStayInTheField_data()
    {
        // The fields are looked up by name on the page given, whose tab is enabled first.
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("field");
        QTest::newRow("void page, first number") << int(kPageVoid) << "textTKNoB";
        QTest::newRow("void page, last number") << int(kPageVoid) << "textTKNoE";
        QTest::newRow("overview, as-of date") << int(kPageOther) << "textAsOf";
    }

    void homeAndEndStayInTheField()
    {
        QFETCH(int, page);
        QFETCH(QString, field);
        auto form = openScreen();
        form->SetBrowseMode();
        pageTabs(*form)->setTabEnabled(kPageVoid, true);
        form->setCurrentPage(page);
        auto *edit = child<QLineEdit>(*form, field);
        // Emptied first, so the result below depends only on the keys sent.
        edit->clear();
        edit->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(edit));
        QSignalSpy first(pushButton(*form, "cmdFirst"), &QPushButton::clicked);
        QSignalSpy last(pushButton(*form, "cmdLast"), &QPushButton::clicked);
        // Typing "123", Home, "4", End, "5" gives "41235" only if Home put the caret before 1 and
        // End put it after 3, with every key delivered to the field.
        QTest::keyClicks(edit, "123");
        QTest::keyClick(edit, Qt::Key_Home);
        QTest::keyClicks(edit, "4");
        QTest::keyClick(edit, Qt::Key_End);
        QTest::keyClicks(edit, "5");
        QCOMPARE(edit->text(), QString("41235"));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(edit));
        // Neither record button may fire, and the status line stays empty.
        QCOMPARE(first.count() + last.count(), 0);
        QCOMPARE(statusPanel(*form)->caption(), QString());
    }

    // A field that refused its date says why on the status line; once the
    // clerk corrects it and leaves, the message goes with the fault. A
    // message of another field stays.
    void correctedFieldClearsItsMessage_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("message");
        // The record page's next field empties the status line when entered.
        QTest::addColumn<bool>("nextKeepsTheLine");
        QTest::newRow("stock-in date") << "add" << int(kPageRecord) << "txtReceiveDate" << "入庫日期格式錯誤" << false;
        QTest::newRow("void date") << "browse" << int(kPageVoid) << "textOPDate" << "作廢日期格式錯誤" << true;
        QTest::newRow("as-of date") << "browse" << int(kPageOther) << "textAsOf" << "截至日期格式錯誤" << true;
    }

    void correctedFieldClearsItsMessage()
    {
        QFETCH(QString, how);
        QFETCH(int, page);
        QFETCH(QString, field);
        QFETCH(QString, message);
        QFETCH(bool, nextKeepsTheLine);
        auto form = openScreen();
        enterMode(*form, how);
        pageTabs(*form)->setTabEnabled(kPageVoid, true);
        form->setCurrentPage(page);
        auto *edit = child<QLineEdit>(*form, field);
        edit->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(edit));
        // Ctrl+A selects the whole text, so the typed text replaces it, and Tab leaves the field,
        // which is where the date is checked.
        auto retype = [edit](const QString &text) {
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(edit, text);
            QTest::keyClick(edit, Qt::Key_Tab);
        };
        // Month 13 and day 45 make the date invalid: the field's message appears and the focus
        // stays in the field.
        retype("2026/13/45");
        QCOMPARE(statusPanel(*form)->caption(), message);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(edit));
        // A valid date lets the focus leave and takes the field's message away.
        retype("2026/12/13");
        QVERIFY(QApplication::focusWidget() != edit);
        QCOMPARE(statusPanel(*form)->caption(), QString());
        // On the record page the next field clears the line by itself, so the second half could
        // not tell which one cleared it.
        if (!nextKeepsTheLine)
            return;

        // Refused again, then another message takes the status line: the
        // corrected field leaves that one alone.
        edit->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(edit));
        retype("2026/13/45");
        QCOMPARE(statusPanel(*form)->caption(), message);
        // Another message replaces this field's one; the corrected field must then leave it in
        // place.
        statusPanel(*form)->setCaption("第1/3筆資料");
        retype("2026/12/14");
        QCOMPARE(statusPanel(*form)->caption(), QString("第1/3筆資料"));
    }

    // Right after the start, with the focus on 新增, the pages are reached
    // from the keyboard: Ctrl+Tab and Ctrl+PageDown forward, Ctrl+Shift+Tab
    // and Ctrl+PageUp back, Alt+1 to Alt+4 directly; the void page only
    // through its command. The focus goes onto the page shown.
    void pagesFromTheKeyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        // A negative count means the key is pressed that many times and then followed by Alt+1.
        QTest::addColumn<int>("presses");
        QTest::addColumn<int>("page");
        const int ctrl = Qt::ControlModifier;
        const int alt = Qt::AltModifier;
        QTest::newRow("Ctrl+Tab") << int(Qt::Key_Tab) << ctrl << 1 << 1;
        // From page 0, the first press gives page 1 and the second gives page 3, since the void
        // page's tab is disabled; a third press wraps round to 0.
        QTest::newRow("Ctrl+Tab twice skips the void page") << int(Qt::Key_Tab) << ctrl << 2 << 3;
        QTest::newRow("Ctrl+Tab round") << int(Qt::Key_Tab) << ctrl << 3 << 0;
        QTest::newRow("Ctrl+Shift+Tab") << int(Qt::Key_Backtab) << int(Qt::ControlModifier | Qt::ShiftModifier) << 1 << 3;
        QTest::newRow("Ctrl+PageDown") << int(Qt::Key_PageDown) << ctrl << 1 << 1;
        QTest::newRow("Ctrl+PageUp") << int(Qt::Key_PageUp) << ctrl << 1 << 3;
        QTest::newRow("Alt+2") << int(Qt::Key_2) << alt << 1 << 1;
        QTest::newRow("Alt+4") << int(Qt::Key_4) << alt << 1 << 3;
        // Alt+4 shows page 3, then the extra Alt+1 goes back to page 0.
        QTest::newRow("Alt+4, Alt+1") << int(Qt::Key_4) << alt << -1 << 0;
        QTest::newRow("Alt+3: the void page is not open") << int(Qt::Key_3) << alt << 1 << 0;
    }

    void pagesFromTheKeyboard()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, presses);
        QFETCH(int, page);
        auto form = openScreen();
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(pushButton(*form, "cmdAddnew")));
        QSignalSpy previous(pushButton(*form, "cmdPrevious"), &QPushButton::clicked);
        QSignalSpy next(pushButton(*form, "cmdNext"), &QPushButton::clicked);
        // Each press goes to whatever widget has the focus by then, since changing page moves the
        // focus onto the page shown.
        for (int i = 0; i < qAbs(presses); ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        if (presses < 0)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_1, Qt::AltModifier);
        QCOMPARE(form->currentPage(), page);
        // Ctrl+PageUp and Ctrl+PageDown change pages but must click neither record button.
        QCOMPARE(previous.count() + next.count(), 0);
        // The captions stay as they are.
        QCOMPARE(pageTabs(*form)->tabText(0), QString("資料視窗"));
        QCOMPARE(pageTabs(*form)->tabText(3), QString("其它作業"));
        // Typing goes on on the page shown.
        if (page != kPageRecord)
            QVERIFY2(pageTabs(*form)->widget(page)->isAncestorOf(QApplication::focusWidget()),
                     qPrintable(QApplication::focusWidget()->objectName()));
    }

    // In browse mode on the record page, End both clicks cmdLast and still reaches the remark,
    // whose caret moves to 6, the length of "abcdef".
    void keyStillReachesTheFocusedField()
    {
        auto form = openScreen();
        form->SetBrowseMode();
        form->setCurrentPage(kPageRecord);
        lineEdit(*form, "txtRemark")->setText("abcdef");
        lineEdit(*form, "txtRemark")->setFocus();
        lineEdit(*form, "txtRemark")->setCursorPosition(0);
        QSignalSpy last(pushButton(*form, "cmdLast"), &QPushButton::clicked);
        QTest::keyClick(lineEdit(*form, "txtRemark"), Qt::Key_End);
        QCOMPARE(last.count(), 1);
        QCOMPARE(lineEdit(*form, "txtRemark")->cursorPosition(), 6);
    }

    // Add mode proposes today's stock-in date, and the expiry date is filled in here, so both date
    // fields accept being left.
    void enterRunsThroughTheFieldsAndWraps()
    {
        auto form = openScreen();
        QTest::mouseClick(pushButton(*form, "cmdAddnew"), Qt::LeftButton);
        const QStringList order = {"txtReceiveDate", "txtTKCode1", "txtTKCode2", "txtTKCode3", "txtTKCode4",
                                   "txtTKNoB",       "txtTKNoE",   "txtGroupID", "txtRemark",  "txtExpiryDate"};
        // A date field that is entered and left must hold a date.
        lineEdit(*form, "txtExpiryDate")->setText("2021/06/30");
        lineEdit(*form, "txtReceiveDate")->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(lineEdit(*form, "txtReceiveDate")));
        QStringList visited;
        // One Enter or Tab per field: after ten presses the focus has gone round once and is back
        // on the stock-in date.
        for (int i = 0; i < order.size(); ++i) {
            QWidget *w = QApplication::focusWidget();
            visited << w->objectName();
            // The remark keeps Enter to itself; Tab moves on from there.
            QTest::keyClick(w, w == lineEdit(*form, "txtRemark") ? Qt::Key_Tab : Qt::Key_Return);
        }
        QCOMPARE(visited, order);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(lineEdit(*form, "txtReceiveDate")));
    }

    // Enter in the expiry date, the last field of the walk, must put the focus back on the
    // stock-in date.
    void enterInTheLastFieldWrapsToTheFirst()
    {
        auto form = openScreen();
        QTest::mouseClick(pushButton(*form, "cmdAddnew"), Qt::LeftButton);
        lineEdit(*form, "txtExpiryDate")->setText("2021/06/30");
        lineEdit(*form, "txtExpiryDate")->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(lineEdit(*form, "txtExpiryDate")));
        QTest::keyClick(lineEdit(*form, "txtExpiryDate"), Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(lineEdit(*form, "txtReceiveDate")));
    }

    // In browse mode the list page shows first; each click toggles the page, leaving the focus on
    // the button for the record page and on the grid for the list page.
    void browseButtonAlternatesPages()
    {
        auto form = openScreen();
        form->SetBrowseMode();
        QCOMPARE(form->currentPage(), int(kPageList));
        QTest::mouseClick(pushButton(*form, "cmdBrowse"), Qt::LeftButton);
        QCOMPARE(form->currentPage(), int(kPageRecord));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(pushButton(*form, "cmdBrowse")));
        QTest::mouseClick(pushButton(*form, "cmdBrowse"), Qt::LeftButton);
        QCOMPARE(form->currentPage(), int(kPageList));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(flexGrid(*form, "fgList")));
    }

    void mnemonics_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("page");
        // The letters come from the & markers in the button captions; Alt+X from add mode with an
        // empty list gives the initial mode, as a cancel click does.
        QTest::newRow("Alt+A adds") << "init" << int(Qt::Key_A) << "ADDNEWMODE" << 0;
        QTest::newRow("Alt+X cancels") << "add" << int(Qt::Key_X) << "INITMODE" << 0;
        QTest::newRow("Alt+B browses") << "browse" << int(Qt::Key_B) << "BROWSEMODE" << 0;
        QTest::newRow("Alt+U modifies") << "browse" << int(Qt::Key_U) << "UPDATEMODE" << 0;
    }

    void mnemonics()
    {
        QFETCH(QString, how);
        QFETCH(int, key);
        QFETCH(QString, mode);
        QFETCH(int, page);
        auto form = openScreen();
        enterMode(*form, how);
        // The key goes to the focused widget, as a real Alt press would.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::AltModifier);
        // Both values are polled until they match or the timeout passes.
        QTRY_COMPARE(form->OpMode, mode);
        QTRY_COMPARE(form->currentPage(), page);
    }

    void exitMnemonicAsks()
    {
        auto form = openScreen();
        // The queued No answers the exit question, so the screen stays open; exactly one box must
        // be shown, with the exit question.
        m_cat->ui.boxAnswers.enqueue(MsgResult::No);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::AltModifier);
        QTRY_COMPARE(m_cat->ui.shown.size(), 1);
        QCOMPARE(m_cat->ui.lastText(), QString("確定要離開嗎?"));
    }

    void closeRequestAnsweredNoKeepsTheMode()
    {
        auto form = openScreen();
        QTest::mouseClick(pushButton(*form, "cmdAddnew"), Qt::LeftButton);
        statusPanel(*form)->setCaption("something");
        m_cat->ui.boxAnswers.enqueue(MsgResult::No);
        // close() must return false when the question is answered No; the form stays visible in
        // add mode, the status line is emptied, and one Yes/No information box has been shown.
        QVERIFY(!form->close());
        QVERIFY(form->isVisible());
        QCOMPARE(form->OpMode, kAddNewMode);
        QCOMPARE(statusPanel(*form)->caption(), QString());
        QCOMPARE(m_cat->ui.shown.size(), 1);
        QCOMPARE(m_cat->ui.shown.at(0).text, QString("確定要離開嗎?"));
        QCOMPARE(m_cat->ui.shown.at(0).buttons, MsgButtons::YesNo);
        QCOMPARE(m_cat->ui.shown.at(0).style, MsgStyle::Information);
    }

    void exitAnsweredYesEndsTheProgram()
    {
        auto form = openScreen();
        setEndProcessHook(endProcessThrows);
        m_cat->ui.boxAnswers.enqueue(MsgResult::Yes);
        // Starts at -1, so if no ProcessEnded is thrown the comparison with 0 fails.
        int code = -1;
        try {
            form->cmdExit_Click();
        } catch (const ProcessEnded &e) {
            code = e.exitCode;
        }
        // The hook is removed before QCOMPARE, which returns from the function on failure and
        // would otherwise leave it installed.
        setEndProcessHook(nullptr);
        QCOMPARE(code, 0);
    }

    // A left click on the status panel must clear whatever caption it shows.
    void clickOnTheStatusLineEmptiesIt()
    {
        auto form = openScreen();
        statusPanel(*form)->setCaption("第3/10筆資料");
        QTest::mouseClick(statusPanel(*form), Qt::LeftButton);
        QCOMPARE(statusPanel(*form)->caption(), QString());
    }
};

RAVELO_TEST(TstStockin)
#include "tst_stockin.moc"
