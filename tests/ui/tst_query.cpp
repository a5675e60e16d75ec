/*
 * Tests the stock-in query dialog fmQuery and the SQL it builds: its layout, Enter and Up moving
 * between fields, per-field key filters, the check that runs when a field is left, the WHERE text
 * from QueryWhere, and SetQuery run against each test database. Tests that go through SetQuery
 * pass a hook to runSetQuery, which drives the dialog once it opens and rejects it if it is still
 * open, so SetQuery always returns. init installs the scripted UI and fixes the date globals.
 * cleanup removes both dialog hooks so a later test's dialog is not driven by an earlier test's
 * hook. Database tests fill Ticket_Recv first through insertBatches.
 */
#include "app/ElaPanel.h"
#include "app/ScriptedUi.h"
#include "app/fields.h"
#include "app/globals.h"
#include "db/Connection.h"
#include "db/literals.h"
#include "tests/common/TestDb.h"
#include "tests/common/TestRegistry.h"
#include "ui/dialogs/frmFgDate.h"
#include "ui/grid/FlexGrid.h"
#include "ui/query/fmQuery.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace ravelo;

// These declarations let QueryConditions, MsgResult and QList<MsgResult> be used as QTest data
// columns and fetched with QFETCH.
Q_DECLARE_METATYPE(ravelo::QueryConditions)
Q_DECLARE_METATYPE(ravelo::MsgResult)

namespace {

bool activate(QWidget *w)
{
    // Key clicks and focus changes only behave as for a user in the active window, so callers
    // check the result before typing.
    QApplication::setActiveWindow(w);
    return QTest::qWaitForWindowActive(w);
}

QLineEdit *field(fmQuery &d, const QString &name)
{
    return d.findChild<QLineEdit *>(name);
}

// Types text into a field as the user would: focus, then the keys.
void type(QLineEdit *e, const QString &text)
{
    // Focus is set first so the field owns the keyboard when the keys arrive, and its key filter
    // and later leave check apply.
    e->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(e, text);
}

void click(QPushButton *b)
{
    QTest::mouseClick(b, Qt::LeftButton);
}

// Runs SetQuery with hook answering the dialog; a dialog the hook left open
// is cancelled, so a failing check never hangs the test.
bool runSetQuery(const std::function<void(fmQuery &)> &hook, QString &where, double &count,
                 const QString &table = QStringLiteral("Ticket_Recv"))
{
    // The hook is captured by reference and used only while SetQuery runs. If the dialog never
    // becomes active it is not driven at all. Rejecting a dialog left open makes SetQuery return
    // false instead of waiting.
    fmQuery::setTestHook([&hook](fmQuery &d) {
        if (activate(&d))
            hook(d);
        if (d.isVisible())
            d.reject();
    });
    const bool ok = fmQuery::SetQuery(table, where, count);
    // Removing the hook straight away keeps any later dialog in the same test from being driven by
    // this one.
    fmQuery::setTestHook({});
    return ok;
}

void insertBatch(const QString &recvNo, const QString &tkNoB, const QString &tkNoE, const QString &receive,
                 const QString &expiry, const QString &user)
{
    // TKType is always 'TS0' and TKCount is always 1. The query tests only filter on dates, ticket
    // numbers, codes and operator.
    gCn->Execute(QStringLiteral("INSERT INTO Ticket_Recv (RecvNo, TKType, TKNoB, TKNoE, TKCount, ReceiveDate,"
                                " ExpiryDate, UserID) VALUES (")
                 + QuotText(recvNo) + QStringLiteral(", 'TS0', ") + QuotText(tkNoB) + QStringLiteral(", ")
                 + QuotText(tkNoE) + QStringLiteral(", 1, ") + QuotDate(receive) + QStringLiteral(", ")
                 + QuotDate(expiry) + QStringLiteral(", ") + QuotText(user) + QStringLiteral(")"));
}

void insertBatches()
{
    // With these four batches: R1 and R2 are received in May 2024; R2, R3 and R4 end at or above
    // 1124100150; only R4 starts with the codes 1, 2, 24; amy and amanda contain "am"; only O'Neil
    // contains a quote. R1 and R2 are the ones that expire between 2024/12/31 and 2025/06/30.
    insertBatch(QStringLiteral("R1"), QStringLiteral("1124100001"), QStringLiteral("1124100100"),
                QStringLiteral("2024/05/01"), QStringLiteral("2024/12/31"), QStringLiteral("amy"));
    insertBatch(QStringLiteral("R2"), QStringLiteral("1124100101"), QStringLiteral("1124100200"),
                QStringLiteral("2024/05/15"), QStringLiteral("2025/06/30"), QStringLiteral("O'Neil"));
    insertBatch(QStringLiteral("R3"), QStringLiteral("2325100001"), QStringLiteral("2325100050"),
                QStringLiteral("2025/01/02"), QStringLiteral("2025/12/31"), QStringLiteral("bob"));
    insertBatch(QStringLiteral("R4"), QStringLiteral("1224300001"), QStringLiteral("1224300010"),
                QStringLiteral("2024/06/01"), QStringLiteral("2024/09/30"), QStringLiteral("amanda"));
}

} // namespace

class TestQuery : public QObject
{
    Q_OBJECT

private:
    ScriptedUi ui;

private slots:
    void init()
    {
        ui.install();
        gMsg.clear();
        gDateSep = QStringLiteral("/");
        gCalendarFmt = QStringLiteral("YYYY/MM/DD");
        gDateQuote = QStringLiteral("'");
    }
    void cleanup()
    {
        fmQuery::setTestHook({});
        frmFgDate::setTestHook({});
        ScriptedUi::uninstall();
        gCalendarFmt = QStringLiteral("YYYY/MM/DD");
    }

    void layout()
    {
        fmQuery d;
        QCOMPARE(d.objectName(), QStringLiteral("fmQuery"));
        QCOMPARE(d.windowTitle(), QStringLiteral("查詢條件輸入"));
        // A minimum size equal to the maximum size means the dialog cannot be resized.
        QCOMPARE(d.minimumSize(), d.maximumSize());
        QVERIFY(!(d.windowFlags() & Qt::WindowCloseButtonHint));
        const QStringList captions = {QStringLiteral("入庫日期-起"), QStringLiteral("入庫日期-迄"),
                                      QStringLiteral("有效期限-起"), QStringLiteral("有效期限-迄")};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(d.cmdSelectDate[i]->objectName(), QStringLiteral("cmdSelectDate_%1").arg(i));
            QCOMPARE(d.cmdSelectDate[i]->text(), captions.at(i));
            // The date buttons, like Cancel, do not cause validation, so clicking them never runs
            // a pending field check. Only OK does.
            QVERIFY(!causesValidation(d.cmdSelectDate[i]));
        }
        QCOMPARE(d.cmdClearText->text(), QStringLiteral("清除條件"));
        QCOMPARE(d.cmdOK->text(), QStringLiteral("&Y查詢"));
        QCOMPARE(d.cmdCancel->text(), QStringLiteral("&X取消"));
        QVERIFY(causesValidation(d.cmdOK));
        QVERIFY(!causesValidation(d.cmdCancel));
        const QStringList labels = {QStringLiteral("票券起號:"), QStringLiteral("票券迄號:"), QStringLiteral("店別:"),
                                    QStringLiteral("活動別:"), QStringLiteral("年度別:"), QStringLiteral("作業人員:")};
        QStringList shown;
        for (QLabel *l : d.findChildren<QLabel *>())
            shown << l->text();
        for (const QString &l : labels)
            QVERIFY2(shown.contains(l), qPrintable(l));
        // Every control inside the window, none overlapping another.
        QList<QWidget *> parts;
        // Only direct children are compared, since grandchildren have geometry relative to their
        // own parent. Each pair is checked both ways and a widget is skipped against itself.
        for (QWidget *w : d.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            parts << w;
        for (QWidget *a : parts) {
            QVERIFY2(d.rect().contains(a->geometry()), qPrintable(a->objectName()));
            for (QWidget *b : parts)
                QVERIFY2(a == b || !a->geometry().intersects(b->geometry()),
                         qPrintable(a->objectName() + QLatin1Char('/') + b->objectName()));
        }
    }

    // Enter walks the ten fields in screen order, then the buttons; on
    // showing, every field is editable and yellow.
    void enterWalksTheFields()
    {
        fmQuery d;
        d.show();
        QVERIFY(activate(&d));
        const QStringList order = {"txtReceiveDateB", "txtReceiveDateE", "txtTKNoB",   "txtTKNoE",
                                   "txtTKCode1",      "txtTKCode2",      "txtTKCode3", "txtUserID",
                                   "txtExpiryDateB",  "txtExpiryDateE"};
        field(d, order.first())->setFocus();
        for (int i = 0; i < order.size(); ++i) {
            QLineEdit *e = field(d, order.at(i));
            QCOMPARE(QApplication::focusWidget(), e);
            QVERIFY(!e->isReadOnly());
            QCOMPARE(e->palette().color(QPalette::Base), kEditableColor);
            // Return on an empty field moves on and adds nothing, and the empty text passes the
            // leave check.
            QTest::keyClick(e, Qt::Key_Return);
            QCOMPARE(e->text(), QString());
        }
        // After the last field the focus reaches the clear button, and the dialog is still
        // visible, so Return did not trigger OK.
        QCOMPARE(QApplication::focusWidget(), d.cmdClearText);
        QVERIFY(d.isVisible());
        // Up goes back.
        field(d, QStringLiteral("txtTKCode2"))->setFocus();
        QTest::keyClick(field(d, QStringLiteral("txtTKCode2")), Qt::Key_Up);
        QCOMPARE(QApplication::focusWidget(), field(d, QStringLiteral("txtTKCode1")));
    }

    void keyFilters_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        // Ticket number and code fields keep only digits. The stock-in date fields also keep '/'
        // and drop '-', '.' and blanks. The operator and expiry fields take every key.
        QTest::newRow("ticket number digits only") << "txtTKNoB" << "12a3-4.5 6x" << "123456";
        QTest::newRow("ticket number to") << "txtTKNoE" << "9/o8" << "98";
        QTest::newRow("store code") << "txtTKCode1" << "a1" << "1";
        QTest::newRow("activity code") << "txtTKCode2" << "+2" << "2";
        QTest::newRow("year code") << "txtTKCode3" << "2'4" << "24";
        QTest::newRow("stock-in date keys") << "txtReceiveDateB" << "2024/05-01 xo" << "2024/0501o";
        QTest::newRow("stock-in date to") << "txtReceiveDateE" << "a24.5/1" << "245/1";
        QTest::newRow("operator takes anything") << "txtUserID" << "O'Neil %_" << "O'Neil %_";
        QTest::newRow("expiry from any text") << "txtExpiryDateB" << "2024-05-01x" << "2024-05-01x";
        QTest::newRow("expiry to") << "txtExpiryDateE" << "abc" << "abc";
    }
    void keyFilters()
    {
        QFETCH(QString, name);
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        fmQuery d;
        d.show();
        QVERIFY(activate(&d));
        QLineEdit *e = field(d, name);
        type(e, typed);
        QCOMPARE(e->text(), expected);
        // Backspace passes everywhere.
        QTest::keyClick(e, Qt::Key_Backspace);
        // The typed text leaves the cursor at the end, so Backspace removes the last kept
        // character.
        QCOMPARE(e->text(), expected.left(expected.size() - 1));
    }

    // Leaving a field with Tab runs its check; a refusal keeps the focus,
    // selects the text and says why on the status line.
    void leaveChecks_data()
    {
        QTest::addColumn<QString>("name");
        // The tab key below fires the leave check on whatever text is set here.
        QTest::addColumn<QString>("text"); // set directly: the key filters would drop some of it
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("after");
        // Six or eight digits get separators: 240501 becomes 24/05/01, and " 20240501 " is trimmed
        // to 2024/05/01. Text that already has separators stays as typed, as do blanks in a date
        // field. Blanks in a code field are emptied instead.
        QTest::newRow("date YYMMDD") << "txtReceiveDateB" << "240501" << "" << "24/05/01";
        QTest::newRow("date YYYYMMDD") << "txtReceiveDateE" << " 20240501 " << "" << "2024/05/01";
        QTest::newRow("date with separators") << "txtExpiryDateB" << "2024/5/1" << "" << "2024/5/1";
        QTest::newRow("date blanks pass") << "txtExpiryDateE" << "   " << "" << "   ";
        QTest::newRow("stock-in date 7 digits") << "txtReceiveDateB" << "1130501" << "入庫日期格式錯誤" << "1130501";
        QTest::newRow("stock-in month 13") << "txtReceiveDateE" << "20241301" << "入庫日期格式錯誤" << "20241301";
        QTest::newRow("expiry not a date") << "txtExpiryDateB" << "abc" << "有效期限格式錯誤" << "abc";
        QTest::newRow("expiry dash form") << "txtExpiryDateE" << "2024-05-01" << "有效期限格式錯誤" << "2024-05-01";
        QTest::newRow("ticket number trimmed") << "txtTKNoB" << " 1124100001 " << "" << "1124100001";
        QTest::newRow("ticket number short") << "txtTKNoB" << "112410000" << "票券號碼必須為10碼" << "112410000";
        // "12x" gets the length message, not the digits message, so length is checked before
        // digits.
        QTest::newRow("ticket number length first") << "txtTKNoE" << "12x" << "票券號碼必須為10碼" << "12x";
        // A sign or a decimal point in a ten-character number is still refused as not digits.
        QTest::newRow("ticket number not digits") << "txtTKNoE" << "-112410000" << "票券號碼必須為數字" << "-112410000";
        QTest::newRow("ticket number decimal") << "txtTKNoE" << "11241000.1" << "票券號碼必須為數字" << "11241000.1";
        QTest::newRow("store code") << "txtTKCode1" << "12" << "票券店別必須為1碼" << "12";
        QTest::newRow("store code letter") << "txtTKCode1" << "x" << "票券店別必須為數字" << "x";
        QTest::newRow("activity code") << "txtTKCode2" << "12" << "票券活動別必須為1碼" << "12";
        QTest::newRow("activity code letter") << "txtTKCode2" << "-" << "票券活動別必須為數字" << "-";
        QTest::newRow("year code") << "txtTKCode3" << "1" << "票券年度別必須為2碼" << "1";
        QTest::newRow("year code letters") << "txtTKCode3" << "1a" << "票券年度別必須為數字" << "1a";
        QTest::newRow("year code ok") << "txtTKCode3" << "24" << "" << "24";
        QTest::newRow("code blanks emptied") << "txtTKCode3" << "  " << "" << "";
        QTest::newRow("operator trimmed") << "txtUserID" << "  amy  " << "" << "amy";
    }
    void leaveChecks()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QString, message);
        QFETCH(QString, after);
        fmQuery d;
        d.show();
        QVERIFY(activate(&d));
        QLineEdit *e = field(d, name);
        e->setFocus();
        e->setText(text);
        QTest::keyClick(e, Qt::Key_Tab);
        QCOMPARE(e->text(), after);
        QCOMPARE(d.elaMsg->caption(), message);
        if (message.isEmpty()) {
            QVERIFY(QApplication::focusWidget() != e);
            QCOMPARE(ui.beeps, 0);
        } else {
            QCOMPARE(QApplication::focusWidget(), e);
            QCOMPARE(e->selectedText(), text);
            QCOMPARE(gMsg, message);
            QCOMPARE(ui.beeps, 2);
        }
    }

    void whereText_data()
    {
        QTest::addColumn<QueryConditions>("c");
        QTest::addColumn<QString>("where");
        // Every WHERE starts from this always-true clause, so each condition is added as " and
        // ..." in the same way whether or not another comes before it.
        const QString base = QStringLiteral(" Where  1 = 1 ");
        auto row = [&](const char *name, const QueryConditions &c, const QString &tail) {
            QTest::newRow(name) << c << base + tail;
        };
        QueryConditions c;
        row("nothing", c, QString());
        c = {};
        c.receiveDateB = QStringLiteral("2024/05/01");
        // Dates are compared with " 00:00:00" added, and a two-digit year such as 24 in 24/05/31
        // is written as 2024.
        row("stock-in from", c, QStringLiteral(" and ReceiveDate >= '2024/05/01 00:00:00'"));
        c = {};
        c.receiveDateE = QStringLiteral("24/05/31");
        row("stock-in to, two-digit year", c, QStringLiteral(" and ReceiveDate <= '2024/05/31 00:00:00'"));
        c = {};
        c.tkNoB = QStringLiteral("1124100001");
        // A batch matches when its range overlaps the requested one: the from number is compared
        // with the batch's last number and the to number with its first. Ten-digit numbers compare
        // as text in numeric order.
        row("ticket from tests the last number", c, QStringLiteral(" and TKNoE >= '1124100001'"));
        c = {};
        c.tkNoE = QStringLiteral("1124100200");
        row("ticket to tests the first number", c, QStringLiteral(" and TKNoB <= '1124100200'"));
        c = {};
        c.tkCode1 = QStringLiteral("1");
        // substring positions are 1-based: the store code is the first digit of TKNoB, the
        // activity code the second, and the year code digits three and four.
        row("store", c, QStringLiteral(" and substring(TKNoB, 1 , 1) = '1'"));
        c = {};
        c.tkCode2 = QStringLiteral("2");
        row("activity", c, QStringLiteral(" and substring(TKNoB, 2 , 1) = '2'"));
        c = {};
        c.tkCode3 = QStringLiteral("24");
        row("year", c, QStringLiteral(" and substring(TKNoB, 3 , 2) = '24'"));
        c = {};
        c.userID = QStringLiteral("amy");
        row("operator anywhere", c, QStringLiteral(" and UserID like '%amy%'"));
        c = {};
        c.userID = QStringLiteral("O'Neil'; DROP TABLE Ticket_Recv; --");
        // Each quote in the operator is doubled, so the whole text stays inside one literal and is
        // only matched with like.
        row("operator quote doubled", c, QStringLiteral(" and UserID like '%O''Neil''; DROP TABLE Ticket_Recv; --%'"));
        c = {};
        c.expiryDateB = QStringLiteral("2024/12/31");
        row("expiry from", c, QStringLiteral(" and ExpiryDate >= '2024/12/31 00:00:00'"));
        c = {};
        c.expiryDateE = QStringLiteral("2025/01/01");
        row("expiry to", c, QStringLiteral(" and ExpiryDate <= '2025/01/01 00:00:00'"));
        c = {};
        c.expiryDateE = QStringLiteral("   ");
        c.tkNoB = QStringLiteral(" ");
        // Fields holding only blanks add no condition.
        row("blanks are no condition", c, QString());
        c = {};
        c.tkCode1 = QStringLiteral("1'");
        row("code quote doubled", c, QStringLiteral(" and substring(TKNoB, 1 , 1) = '1'''"));
        QueryConditions all;
        all.receiveDateB = QStringLiteral("2024/05/01");
        all.receiveDateE = QStringLiteral("2024/05/31");
        all.tkNoB = QStringLiteral("1124100001");
        all.tkNoE = QStringLiteral("1124100200");
        all.tkCode1 = QStringLiteral("1");
        all.tkCode2 = QStringLiteral("1");
        all.tkCode3 = QStringLiteral("24");
        all.userID = QStringLiteral("a");
        all.expiryDateB = QStringLiteral("2024/06/01");
        all.expiryDateE = QStringLiteral("2025/06/30");
        // The operator comes last, after the expiry dates.
        row("all ten in order", all,
            QStringLiteral(" and ReceiveDate >= '2024/05/01 00:00:00' and ReceiveDate <= '2024/05/31 00:00:00'"
                           " and TKNoE >= '1124100001' and TKNoB <= '1124100200'"
                           " and substring(TKNoB, 1 , 1) = '1' and substring(TKNoB, 2 , 1) = '1'"
                           " and substring(TKNoB, 3 , 2) = '24'"
                           " and ExpiryDate >= '2024/06/01 00:00:00' and ExpiryDate <= '2025/06/30 00:00:00'"
                           " and UserID like '%a%'"));
    }
    void whereText()
    {
        QFETCH(QueryConditions, c);
        QFETCH(QString, where);
        QCOMPARE(QueryWhere(c), where);
        // The count query is "Select count(*) From" plus the table name and the WHERE text
        // unchanged.
        QCOMPARE(QueryCountSQL(QStringLiteral("Ticket_Recv"), QueryWhere(QueryConditions())),
                 QStringLiteral("Select count(*) From Ticket_Recv Where  1 = 1 "));
    }

    // Conditions typed with real keys, counted on the database, handed back.
    void queryThroughKeys_data()
    {
        test::addDbColumn();
        // Each entry is a field name and the keys to type, split at the first '=', so keys may
        // contain '=' and quotes.
        QTest::addColumn<QStringList>("entries"); // field=keys
        QTest::addColumn<QString>("where");
        QTest::addColumn<double>("count");
        const QString base = QStringLiteral(" Where  1 = 1 ");
        for (const test::TestDb &db : test::testDatabases()) {
            auto row = [&](const char *name, const QStringList &entries, const QString &tail, double count) {
                QTest::newRow(qPrintable(db.name + QLatin1Char(':') + QLatin1String(name)))
                    << db << entries << base + tail << count;
            };
            row("everything", {}, QString(), 4);
            // Worked count: 20240501 and 240531 become 2024/05/01 and 2024/05/31, and only R1
            // (05/01) and R2 (05/15) fall in that range, giving 2.
            row("digit-only dates", {"txtReceiveDateB=20240501", "txtReceiveDateE=240531"},
                QStringLiteral(" and ReceiveDate >= '2024/05/01 00:00:00' and ReceiveDate <= '2024/05/31 00:00:00'"), 2);
            row("ticket number inside a range", {"txtTKNoB=1124100150"}, QStringLiteral(" and TKNoE >= '1124100150'"),
                3);
            // Overlap from 1124100050 to 1124100120: R1 (001-100) and R2 (101-200) overlap it, and
            // R3 and R4 start above 1124100120, so 2.
            row("overlapping range", {"txtTKNoB=1124100050", "txtTKNoE=1124100120"},
                QStringLiteral(" and TKNoE >= '1124100050' and TKNoB <= '1124100120'"), 2);
            row("codes", {"txtTKCode1=1", "txtTKCode2=2", "txtTKCode3=24"},
                QStringLiteral(" and substring(TKNoB, 1 , 1) = '1' and substring(TKNoB, 2 , 1) = '2'"
                               " and substring(TKNoB, 3 , 2) = '24'"),
                1);
            row("operator part", {"txtUserID=am"}, QStringLiteral(" and UserID like '%am%'"), 2);
            row("operator with a quote", {"txtUserID='N"}, QStringLiteral(" and UserID like '%''N%'"), 1);
            row("expiry bounds", {"txtExpiryDateB=2024/12/31", "txtExpiryDateE=20250630"},
                QStringLiteral(" and ExpiryDate >= '2024/12/31 00:00:00' and ExpiryDate <= '2025/06/30 00:00:00'"), 2);
        }
    }
    void queryThroughKeys()
    {
        QFETCH(test::TestDb, db);
        QFETCH(QStringList, entries);
        QFETCH(QString, where);
        QFETCH(double, count);
        test::DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        QVERIFY_SQL(insertBatches());

        QString gotWhere;
        double gotCount = -1;
        const bool ok = runSetQuery(
            [&](fmQuery &d) {
                for (const QString &entry : entries) {
                    const int eq = entry.indexOf(QLatin1Char('='));
                    // type() focuses each field before its keys. Leaving the previous field runs
                    // its check too.
                    type(field(d, entry.left(eq)), entry.mid(eq + 1));
                }
                // Alt+Y from the field being edited: its check runs, then the query.
                QWidget *focus = QApplication::focusWidget();
                // If nothing has focus the keys go to the dialog itself, so the shortcut still
                // reaches it.
                QTest::keyClick(focus ? focus : static_cast<QWidget *>(&d), Qt::Key_Y, Qt::AltModifier);
                // A mnemonic clicks after the button's short press animation.
                QVERIFY(QTest::qWaitFor([&d] { return !d.isVisible(); }));
            },
            gotWhere, gotCount);
        QVERIFY2(ok, qPrintable(ui.lastText() + test::readErrLog()));
        QCOMPARE(gotWhere, where);
        QCOMPARE(gotCount, count);
        // Counts of 4 or less never reach the question asked for large results, and none of these
        // conditions are refused, so no message box appears.
        QVERIFY(ui.shown.isEmpty());
    }

    void emptyResultRefused_data() { test::addDbRows(); }
    void emptyResultRefused()
    {
        QFETCH(test::TestDb, db);
        test::DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        QVERIFY_SQL(insertBatches());
        // Sentinel values show that a refused query writes neither output.
        QString where = QStringLiteral("unchanged");
        double count = -1;
        bool stayedOpen = false;
        QString kept;
        const bool ok = runSetQuery(
            [&](fmQuery &d) {
                // No batch has store code 9, so the count is 0 and OK is refused with the
                // not-found message and only an OK button.
                type(d.txtTKCode1, QStringLiteral("9"));
                click(d.cmdOK);
                stayedOpen = d.isVisible();
                kept = d.txtTKCode1->text();
                // Cancel is needed to end the dialog. The typed code was kept for the user to
                // change.
                click(d.cmdCancel);
            },
            where, count);
        QVERIFY(!ok);
        QVERIFY(stayedOpen);
        QCOMPARE(kept, QStringLiteral("9"));
        QCOMPARE(where, QStringLiteral("unchanged"));
        QCOMPARE(count, -1.0);
        QCOMPARE(ui.shown.size(), 1);
        QCOMPARE(ui.shown.at(0).text, QStringLiteral("找不到資料"));
        QCOMPARE(ui.shown.at(0).buttons, MsgButtons::OK);
    }

    // A count that fails is reported with its tag; the dialog stays open.
    void failingCountKeepsTheDialog_data() { test::addDbRows(); }
    void failingCountKeepsTheDialog()
    {
        QFETCH(test::TestDb, db);
        test::DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        QString where = QStringLiteral("unchanged");
        double count = -1;
        bool stayedOpen = false;
        const bool ok = runSetQuery(
            [&](fmQuery &d) {
                click(d.cmdOK);
                stayedOpen = d.isVisible();
            },
            where, count, QStringLiteral("NoSuchTable"));
        QVERIFY(!ok);
        QVERIFY(stayedOpen);
        QCOMPARE(where, QStringLiteral("unchanged"));
        QCOMPARE(ui.shown.size(), 1);
        QCOMPARE(ui.shown.at(0).style, MsgStyle::Exclamation);
        QVERIFY(test::readErrLog().contains(QStringLiteral("(cmdOK_Click)")));
    }

    // 2000 records pass without a question; 2001 ask, No keeps the dialog open.
    void largeResultAsks_data()
    {
        test::addDbColumn();
        QTest::addColumn<int>("records");
        QTest::addColumn<QList<MsgResult>>("answers");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("questions");
        for (const test::TestDb &db : test::testDatabases()) {
            QTest::newRow(qPrintable(db.name + ":2000 accepted")) << db << 2000 << QList<MsgResult>{} << true << 0;
            QTest::newRow(qPrintable(db.name + ":2001 yes"))
                << db << 2001 << QList<MsgResult>{MsgResult::Yes} << true << 1;
            QTest::newRow(qPrintable(db.name + ":2001 no"))
                << db << 2001 << QList<MsgResult>{MsgResult::No} << false << 1;
        }
    }
    void largeResultAsks()
    {
        QFETCH(test::TestDb, db);
        QFETCH(int, records);
        QFETCH(QList<MsgResult>, answers);
        QFETCH(bool, accepted);
        QFETCH(int, questions);
        test::DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        // All rows share one ticket range and differ only in RecvNo, so the count equals records
        // and the empty WHERE matches all of them.
        QVERIFY_SQL({
            TransactionGuard tx(*gCn);
            for (int i = 0; i < records; ++i)
                gCn->Execute(QStringLiteral("INSERT INTO Ticket_Recv (RecvNo, TKNoB, TKNoE) VALUES ('R%1', "
                                            "'1124100001', '1124100001')")
                                 .arg(i));
            tx.commit();
        });
        // Answers are queued before the dialog opens. The 2000-record row queues none and asks
        // nothing.
        for (MsgResult a : answers)
            ui.boxAnswers.enqueue(a);
        QString where;
        double count = 0;
        bool openAfterNo = false;
        const bool ok = runSetQuery(
            [&](fmQuery &d) {
                click(d.cmdOK);
                openAfterNo = d.isVisible();
            },
            where, count);
        QCOMPARE(ok, accepted);
        // After No the dialog is still open, and after a Yes or no question it has closed.
        QCOMPARE(openAfterNo, !accepted);
        QCOMPARE(ui.shown.size(), questions);
        if (questions) {
            QCOMPARE(ui.shown.at(0).text, QStringLiteral("資料筆數大於2000\r\n是否要瀏覽?"));
            QCOMPARE(ui.shown.at(0).buttons, MsgButtons::YesNo);
            // Enter on the question must not load a huge list by accident.
            QCOMPARE(ui.shown.at(0).defaultButton, MsgResult::No);
        }
        if (accepted) {
            QCOMPARE(where, QStringLiteral(" Where  1 = 1 "));
            QCOMPARE(count, double(records));
        }
    }

    // Cancel and the date buttons judge nothing; OK runs the pending check
    // first, and a refusal stops the query with the focus back in the field.
    void checksAndButtons_data() { test::addDbRows(); }
    void checksAndButtons()
    {
        QFETCH(test::TestDb, db);
        test::DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        QVERIFY_SQL(insertBatches());
        // Every calendar opened here is closed at once without a pick, so only the effect of the
        // button press on the checks is seen.
        frmFgDate::setTestHook([](frmFgDate &c) { c.reject(); });
        QString where;
        double count = 0;
        QString afterDateButton, afterOK;
        QWidget *focusAfterOK = nullptr;
        QLineEdit *tkNoB = nullptr;
        bool openAfterOK = false;
        const bool ok = runSetQuery(
            [&](fmQuery &d) {
                tkNoB = d.txtTKNoB;
                type(d.txtTKNoB, QStringLiteral("123"));
                // The date button does not cause validation, so "123" stays unchecked and the
                // status line stays empty.
                click(d.cmdSelectDate[0]);
                afterDateButton = d.elaMsg->caption();
                activate(&d); // the calendar had the window activation
                // OK runs the pending check on "123". The length refusal returns focus to the
                // ticket field and stops the query before any count, so no box is shown.
                click(d.cmdOK);
                afterOK = d.elaMsg->caption();
                focusAfterOK = QApplication::focusWidget();
                openAfterOK = d.isVisible();
                click(d.cmdCancel);
            },
            where, count);
        QVERIFY(!ok);
        QCOMPARE(afterDateButton, QString());
        QCOMPARE(afterOK, QStringLiteral("票券號碼必須為10碼"));
        QCOMPARE(focusAfterOK, tkNoB);
        QVERIFY(openAfterOK);
        QVERIFY(ui.shown.isEmpty()); // no count was run

        // Esc ends the dialog like Cancel.
        const bool escaped = runSetQuery([](fmQuery &d) { QTest::keyClick(d.txtUserID, Qt::Key_Escape); }, where,
                                         count);
        QVERIFY(!escaped);
    }

    void clearButton()
    {
        fmQuery d;
        d.show();
        QVERIFY(activate(&d));
        type(d.txtTKNoB, QStringLiteral("1124100001"));
        type(d.txtUserID, QStringLiteral("amy"));
        // Set directly, not typed, so the date key filter does not change it.
        d.txtReceiveDateB->setText(QStringLiteral("2024/05/01"));
        click(d.cmdClearText);
        for (QLineEdit *e : d.findChildren<QLineEdit *>())
            QCOMPARE(e->text(), QString());
        // conditions() reads the cleared fields, so no stale operator text would reach the WHERE.
        QCOMPARE(d.conditions().userID, QString());
    }

    // A picked date is written as the calendar gives it, unchecked; no pick
    // changes nothing.
    void calendarButtons_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::newRow("stock-in from") << 0 << "txtReceiveDateB";
        QTest::newRow("stock-in to") << 1 << "txtReceiveDateE";
        QTest::newRow("expiry from") << 2 << "txtExpiryDateB";
        QTest::newRow("expiry to") << 3 << "txtExpiryDateE";
    }
    void calendarButtons()
    {
        QFETCH(int, index);
        QFETCH(QString, name);
        // cleanup restores YYYY/MM/DD, so this format applies only to this test.
        gCalendarFmt = QStringLiteral("CC/MM/DD");
        fmQuery d;
        d.show();
        QVERIFY(activate(&d));
        QLineEdit *e = field(d, name);
        e->setText(QStringLiteral("before"));
        // First a calendar closed without a pick: the field keeps its old text.
        frmFgDate::setTestHook([](frmFgDate &c) { c.reject(); });
        click(d.cmdSelectDate[index]);
        QCOMPARE(e->text(), QStringLiteral("before"));
        frmFgDate::setTestHook([](frmFgDate &c) {
            c.DoCalendar(QDate(2024, 5, 7));
            QTest::keyClick(c.fgCal, Qt::Key_Return);
        });
        click(d.cmdSelectDate[index]);
        // With CC/MM/DD the pick of 2024-05-07 comes back as 113/05/07, written as given. No leave
        // check reformats it or puts text on the status line.
        QCOMPARE(e->text(), QStringLiteral("113/05/07"));
        QCOMPARE(d.elaMsg->caption(), QString());
        // Each button writes only its own field, and the others stay empty.
        for (QLineEdit *other : d.findChildren<QLineEdit *>())
            if (other != e)
                QCOMPARE(other->text(), QString());
    }
};

RAVELO_TEST(TestQuery)
#include "tst_query.moc"
