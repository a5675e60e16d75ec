/*
 * Builds and runs the query-condition dialog for ticket records. The constructor places ten
 * fields, four date-picker buttons and three command buttons at twip positions, then attaches key
 * filters and validate handlers to the fields. When a field is left, its handler checks it and may
 * reject it with a message in elaMsg. cmdOK_Click turns the fields into QueryConditions, builds a
 * WHERE text with QueryWhere and counts the matching rows. It accepts only when some rows match
 * and the user agrees to browse a large count. SetQuery runs the dialog and, on acceptance, copies
 * the WHERE text and the count out.
 */
#include "ui/query/fmQuery.h"

#include "app/ElaPanel.h"
#include "app/errors.h"
#include "app/fields.h"
#include "app/fonts.h"
#include "app/globals.h"
#include "app/logs.h"
#include "app/msgbox.h"
#include "app/twips.h"
#include "db/Connection.h"
#include "db/Recordset.h"
#include "db/literals.h"
#include "ui/dialogs/frmFgDate.h"
#include "ui/dialogs/modal.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace ravelo {

namespace {

const QString kMing = QStringLiteral("新細明體");

std::function<void(fmQuery &)> &testHook()
{
    // A function-local static, so every dialog that SetQuery opens shares one hook, and
    // setTestHook replaces it.
    static std::function<void(fmQuery &)> hook;
    return hook;
}

bool digitKey(int code)
{
    // Passes Backspace (8), code 12 and the ASCII digits 48-57. Any other key is refused through
    // setKeyFilter.
    return code == 8 || code == 12 || (code >= 48 && code <= 57);
}

// Digits, "/" and the separators of the display format, so that a date can
// be typed as the screen shows it.
bool dateKey(int code)
{
    // Besides Backspace, code 12 and the digits, code 47 ('/') and code 111 also pass directly.
    if (code == 8 || code == 12 || (code >= 47 && code <= 57) || code == 111)
        return true;
    const QChar c(code);
    // Letters, digits of any script, spaces and control characters are refused before the
    // separator check. So only punctuation that appears in gDateSep or gCalendarFmt gets through,
    // even when the format text holds letters.
    if (c.isLetterOrNumber() || c.isSpace() || c.category() == QChar::Other_Control)
        return false;
    return gDateSep.contains(c) || gCalendarFmt.contains(c);
}

bool notEnter(int code)
{
    // Only Enter (13) is refused, and every other key reaches the field.
    return code != 13;
}

bool allDigits(const QString &s)
{
    // Accepts ASCII digits only. An empty string passes, but checkDigits handles a blank field
    // before calling this.
    for (const QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

} // namespace

QString QueryWhere(const QueryConditions &c)
{
    // The always-true base lets each present field add its own " and ..." clause. With every field
    // blank, the result is just this base text.
    QString where = QStringLiteral(" Where  1 = 1 ");
    // A field of blanks is no condition: a date field keeps its blanks when
    // left, and "ExpiryDate <= NULL" would find nothing.
    auto date = [&where](const QString &value, const char *fragment) {
        if (!value.trimmed().isEmpty())
            where += QLatin1String(fragment) + QuotDate(value);
    };
    auto text = [&where](const QString &value, const char *fragment) {
        if (!value.trimmed().isEmpty())
            where += QLatin1String(fragment) + QuotText(value);
    };
    date(c.receiveDateB, " and ReceiveDate >= ");
    date(c.receiveDateE, " and ReceiveDate <= ");
    // The range from tkNoB to tkNoE matches records whose own range from TKNoB to TKNoE overlaps
    // it: the start is compared with TKNoE and the end with TKNoB.
    text(c.tkNoB, " and TKNoE >= ");
    text(c.tkNoE, " and TKNoB <= ");
    // substring positions start at 1: code1 tests the first character of TKNoB, code2 the second,
    // and code3 the third and fourth.
    text(c.tkCode1, " and substring(TKNoB, 1 , 1) = ");
    text(c.tkCode2, " and substring(TKNoB, 2 , 1) = ");
    text(c.tkCode3, " and substring(TKNoB, 3 , 2) = ");
    date(c.expiryDateB, " and ExpiryDate >= ");
    date(c.expiryDateE, " and ExpiryDate <= ");
    if (!c.userID.trimmed().isEmpty())
        where += QStringLiteral(" and UserID like ") + QuotText(QStringLiteral("%") + c.userID + QStringLiteral("%"));
    return where;
}

QString QueryCountSQL(const QString &table, const QString &where)
{
    // where begins with a space (QueryWhere's " Where"), so it joins straight onto the table name.
    return QStringLiteral("Select count(*) ") + QStringLiteral("From ") + table + where;
}

fmQuery::fmQuery(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fmQuery"));
    setWindowTitle(QStringLiteral("查詢條件輸入"));
    setFont(designFont(kMing, 11.25));
    // A fixed dialog without a close box: it ends through its buttons (or Esc).
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // Sizes in twips go through twips(). setFixedSize keeps the dialog from being resized.
    setFixedSize(twips(6360), twips(4260));
    buildLayout();
    ClearFields(this);
}

fmQuery::~fmQuery() = default;

QLineEdit *fmQuery::addField(const char *name, const QRect &place)
{
    auto *e = new QLineEdit(this);
    e->setObjectName(QString::fromLatin1(name));
    e->setGeometry(place);
    return e;
}

// Labels end 60 twips before their field, on the field's line.
QLabel *fmQuery::addLabel(const char *name, const QString &caption, int left, const QRect &fieldPlace)
{
    auto *l = new QLabel(caption, this);
    l->setObjectName(QString::fromLatin1(name));
    // The label runs from its own left offset to 60 twips before the field, using the field's top
    // and bottom. For example, lblTKNoB spans 120 to 1620 twips, because its field starts at 1680.
    l->setGeometry(QRect(QPoint(twips(left), fieldPlace.top()), QPoint(fieldPlace.left() - twips(60), fieldPlace.bottom())));
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

void fmQuery::buildLayout()
{
    // Buttons 0 and 1 pick the receive dates and buttons 2 and 3 the expiry dates.
    // cmdSelectDate_Click uses the same index to choose the field.
    const char *dateNames[4] = {"cmdSelectDate_0", "cmdSelectDate_1", "cmdSelectDate_2", "cmdSelectDate_3"};
    const QString dateCaptions[4] = {QStringLiteral("入庫日期-起"), QStringLiteral("入庫日期-迄"),
                                     QStringLiteral("有效期限-起"), QStringLiteral("有效期限-迄")};
    const QRect datePlaces[4] = {twipsRect(120, 225, 1500, 375), twipsRect(3150, 225, 1500, 375),
                                 twipsRect(120, 2385, 1500, 375), twipsRect(3150, 2385, 1500, 375)};
    for (int i = 0; i < 4; ++i) {
        auto *b = new QPushButton(dateCaptions[i], this);
        b->setObjectName(QString::fromLatin1(dateNames[i]));
        b->setGeometry(datePlaces[i]);
        // Click-only focus keeps Tab from stopping on the pickers. Without autoDefault, a focused
        // button does not become the dialog's default button.
        b->setFocusPolicy(Qt::ClickFocus);
        b->setAutoDefault(false);
        // A picked date goes into a field; it never judges the one being left.
        setCausesValidation(b, false);
        cmdSelectDate[i] = b;
        connect(b, &QPushButton::clicked, this, [this, i] { cmdSelectDate_Click(i); });
    }

    // The date fields get no labels: the picker buttons in front of them carry the captions.
    txtReceiveDateB = addField("txtReceiveDateB", twipsRect(1680, 240, 1380, 330));
    txtReceiveDateE = addField("txtReceiveDateE", twipsRect(4710, 240, 1380, 330));
    txtTKNoB = addField("txtTKNoB", twipsRect(1680, 780, 1380, 330));
    addLabel("lblTKNoB", QStringLiteral("票券起號:"), 120, txtTKNoB->geometry());
    txtTKNoE = addField("txtTKNoE", twipsRect(4710, 780, 1380, 330));
    addLabel("lblTKNoE", QStringLiteral("票券迄號:"), 3150, txtTKNoE->geometry());
    txtTKCode1 = addField("txtTKCode1", twipsRect(1680, 1320, 480, 330));
    addLabel("lblTKCode1", QStringLiteral("店別:"), 120, txtTKCode1->geometry());
    txtTKCode2 = addField("txtTKCode2", twipsRect(3150, 1320, 480, 330));
    addLabel("lblTKCode2", QStringLiteral("活動別:"), 2220, txtTKCode2->geometry());
    txtTKCode3 = addField("txtTKCode3", twipsRect(4710, 1320, 630, 330));
    addLabel("lblTKCode3", QStringLiteral("年度別:"), 3690, txtTKCode3->geometry());
    txtUserID = addField("txtUserID", twipsRect(1680, 1860, 1380, 330));
    addLabel("lblUserID", QStringLiteral("作業人員:"), 120, txtUserID->geometry());
    txtExpiryDateB = addField("txtExpiryDateB", twipsRect(1680, 2400, 1380, 330));
    txtExpiryDateE = addField("txtExpiryDateE", twipsRect(4710, 2400, 1380, 330));

    auto button = [this](const char *name, const QString &caption, const QRect &place) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(place);
        b->setAutoDefault(false);
        return b;
    };
    cmdClearText = button("cmdClearText", QStringLiteral("清除條件"), twipsRect(120, 3000, 1500, 525));
    cmdOK = button("cmdOK", QStringLiteral("&Y查詢"), twipsRect(3150, 3000, 1380, 525));
    cmdCancel = button("cmdCancel", QStringLiteral("&X取消"), twipsRect(4710, 3000, 1380, 525));
    setCausesValidation(cmdCancel, false);
    connect(cmdClearText, &QPushButton::clicked, this, &fmQuery::cmdClearText_Click);
    connect(cmdOK, &QPushButton::clicked, this, &fmQuery::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &fmQuery::cmdCancel_Click);

    elaMsg = new ElaPanel(this);
    elaMsg->setObjectName(QStringLiteral("elaMsg"));
    elaMsg->setGeometry(twipsRect(60, 3720, 6240, 420));
    elaMsg->setGrowsUpward(true);

    // Tab runs through the ten fields in reading order, then on to the clear, query and cancel
    // buttons.
    QLineEdit *order[] = {txtReceiveDateB, txtReceiveDateE, txtTKNoB,  txtTKNoE,       txtTKCode1,
                          txtTKCode2,      txtTKCode3,      txtUserID, txtExpiryDateB, txtExpiryDateE};
    QWidget *previous = nullptr;
    for (QWidget *w : order) {
        if (previous)
            QWidget::setTabOrder(previous, w);
        previous = w;
    }
    QWidget::setTabOrder(txtExpiryDateE, cmdClearText);
    QWidget::setTabOrder(cmdClearText, cmdOK);
    QWidget::setTabOrder(cmdOK, cmdCancel);

    // Ticket number and code fields take only digits, the receive-date fields take date
    // characters, and the user and expiry fields take anything except Enter.
    for (QLineEdit *e : {txtTKNoB, txtTKNoE, txtTKCode1, txtTKCode2, txtTKCode3})
        setKeyFilter(e, digitKey);
    for (QLineEdit *e : {txtReceiveDateB, txtReceiveDateE})
        setKeyFilter(e, dateKey);
    for (QLineEdit *e : {txtUserID, txtExpiryDateB, txtExpiryDateE})
        setKeyFilter(e, notEnter);
    for (QLineEdit *e : order)
        installFieldConventions(e);

    const QString stockInDate = QStringLiteral("入庫日期格式錯誤");
    const QString expiryDate = QStringLiteral("有效期限格式錯誤");
    setValidateHandler(txtReceiveDateB, [this, stockInDate] { return checkDate(txtReceiveDateB, stockInDate); });
    setValidateHandler(txtReceiveDateE, [this, stockInDate] { return checkDate(txtReceiveDateE, stockInDate); });
    setValidateHandler(txtExpiryDateB, [this, expiryDate] { return checkDate(txtExpiryDateB, expiryDate); });
    setValidateHandler(txtExpiryDateE, [this, expiryDate] { return checkDate(txtExpiryDateE, expiryDate); });
    const struct
    {
        QLineEdit *field;
        int length;
        const char *wrongLength;
        const char *notNumber;
    } digitFields[] = {
        {txtTKNoB, 10, "票券號碼必須為10碼", "票券號碼必須為數字"},
        {txtTKNoE, 10, "票券號碼必須為10碼", "票券號碼必須為數字"},
        {txtTKCode1, 1, "票券店別必須為1碼", "票券店別必須為數字"},
        {txtTKCode2, 1, "票券活動別必須為1碼", "票券活動別必須為數字"},
        {txtTKCode3, 2, "票券年度別必須為2碼", "票券年度別必須為數字"},
    };
    // Each handler captures its field, its required length and both messages by value, with the
    // messages converted to QString once when the handler is made, so the table's lifetime does
    // not matter.
    for (const auto &d : digitFields) {
        setValidateHandler(d.field, [this, f = d.field, n = d.length, wrong = QString::fromUtf8(d.wrongLength),
                                     notNumber = QString::fromUtf8(d.notNumber)] {
            return checkDigits(f, n, wrong, notNumber);
        });
    }
    setValidateHandler(txtUserID, [this] { return checkUserID(); });
}

void fmQuery::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Centring runs after the base show event, once the dialog has its final size. UnlockFields is
    // applied afterwards.
    CenterForm(this);
    UnlockFields(this);
}

// --- checks when a field is left -------------------------------------------------

bool fmQuery::checkDate(QLineEdit *field, const QString &message)
{
    try {
        const QString text = field->text().trimmed();
        // A blank field passes unchanged. Otherwise CheckedDateText returns the checked text, or
        // empty when the text is no date. An empty result rejects the field with message, and a
        // different text replaces the typed one.
        if (text.isEmpty())
            return true;
        const QString date = CheckedDateText(field);
        if (date.isEmpty())
            return RejectField(field, elaMsg, message);
        if (date != field->text())
            field->setText(date);
        return true;
    } catch (const std::exception &) {
        // After a logged exception the field is still accepted, so an error never keeps focus in
        // the field.
        ShowErrLog(QStringLiteral("fmQuery_") + field->objectName() + QStringLiteral("_Validate"));
    }
    return true;
}

// Ticket numbers are compared as texts: only digits make sense, so a sign,
// a decimal point or an exponent is refused like any other non-digit.
bool fmQuery::checkDigits(QLineEdit *field, int length, const QString &lengthMessage, const QString &numberMessage)
{
    try {
        const QString text = field->text().trimmed();
        if (text.isEmpty()) {
            // A field of spaces is emptied and accepted.
            field->setText(text);
            return true;
        }
        // Length is checked before digits. For example, on txtTKCode3 (length 2), "123" gets the
        // length message and "1a" gets the not-a-number message.
        if (text.size() != length)
            return RejectField(field, elaMsg, lengthMessage);
        if (!allDigits(text))
            return RejectField(field, elaMsg, numberMessage);
        // The trimmed text is stored back, so surrounding spaces never reach QueryWhere.
        field->setText(text);
        return true;
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("fmQuery_") + field->objectName() + QStringLiteral("_Validate"));
    }
    return true;
}

bool fmQuery::checkUserID()
{
    try {
        // Only trims the text: every user ID is accepted.
        txtUserID->setText(txtUserID->text().trimmed());
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("fmQuery_txtUserID_Validate"));
    }
    return true;
}

// --- commands ----------------------------------------------------------------------

QueryConditions fmQuery::conditions() const
{
    QueryConditions c;
    // A picked date stands for the full date behind its display text.
    c.receiveDateB = DateValue(txtReceiveDateB);
    c.receiveDateE = DateValue(txtReceiveDateE);
    c.tkNoB = txtTKNoB->text();
    c.tkNoE = txtTKNoE->text();
    c.tkCode1 = txtTKCode1->text();
    c.tkCode2 = txtTKCode2->text();
    c.tkCode3 = txtTKCode3->text();
    c.userID = txtUserID->text();
    c.expiryDateB = DateValue(txtExpiryDateB);
    c.expiryDateE = DateValue(txtExpiryDateE);
    return c;
}

bool fmQuery::CheckQueryCount(const QString &table, const QString &where, int maxBrowse, double &count)
{
    if (!gCn)
        raiseErr(kErrInvalidUse, QStringLiteral("No database connection"));
    RecordsetPtr rs = gCn->OpenRecordset(QueryCountSQL(table, where));
    count = rs->EOF_() ? 0 : rs->Text(0).toDouble();
    rs->Close();
    // With zero rows the user sees a not-found message and the dialog does not accept. Above
    // maxBrowse the user must answer Yes. A count exactly equal to maxBrowse passes without a
    // question.
    if (count < 1) {
        MsgBox(QStringLiteral("找不到資料"), MsgButtons::OK);
        return false;
    }
    if (count > maxBrowse) {
        const QString question = QStringLiteral("資料筆數大於") + QString::number(maxBrowse) + QStringLiteral("\r\n")
                                 + QStringLiteral("是否要瀏覽?");
        if (MsgBox(question, MsgButtons::YesNo, MsgStyle::Question, kAppTitle, MsgResult::No) != MsgResult::Yes)
            return false;
    }
    return true;
}

void fmQuery::cmdOK_Click()
{
    try {
        // m_where and m_recCount are set only after the count check passes, so a declined query
        // leaves them as they were.
        const QString where = QueryWhere(conditions());
        double count = 0;
        if (!CheckQueryCount(m_table, where, MaxBrowseCount, count))
            return;
        m_where = where;
        m_recCount = count;
        accept();
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("cmdOK_Click"));
    }
}

void fmQuery::cmdCancel_Click()
{
    reject();
}

void fmQuery::cmdClearText_Click()
{
    ClearFields(this);
}

void fmQuery::cmdSelectDate_Click(int index)
{
    try {
        QLineEdit *fields[4] = {txtReceiveDateB, txtReceiveDateE, txtExpiryDateB, txtExpiryDateE};
        // An index outside 0..3 does nothing.
        if (index < 0 || index > 3)
            return;
        PickDateInto(fields[index]);
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("fmQuery_cmdSelectDate_Click"));
    }
}

void fmQuery::setTestHook(std::function<void(fmQuery &)> hook)
{
    testHook() = std::move(hook);
}

bool fmQuery::SetQuery(const QString &pvQueryTable, QString &pvWhere, double &pvRecCount, QWidget *parent)
{
    bool result = false;
    try {
        // The dialog lives only for this call and defaults to gMainForm as parent. MaxBrowseCount
        // is set on every call before the dialog runs.
        fmQuery dlg(parent ? parent : gMainForm);
        dlg.m_table = pvQueryTable;
        dlg.MaxBrowseCount = kMaxBrowseCount;
        // Only the query button accepts; Cancel and Esc reject.
        if (execWithHook<fmQuery>(&dlg, testHook()) == QDialog::Accepted) {
            // pvWhere and pvRecCount change only on acceptance. After a logged exception they keep
            // their values and the function returns false.
            pvWhere = dlg.m_where;
            pvRecCount = dlg.m_recCount;
            result = true;
        }
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("SetQuery"));
    }
    return result;
}

} // namespace ravelo
