// The entry fields of the record page: what each field lets through, how the
// codes move the focus on by themselves, how a field completes and checks its
// value when it is left, the date buttons, and the whole-batch check before a
// write.
#include "ui/stockin/fmRavelo.h"

#include "app/ElaPanel.h"
#include "app/errors.h"
#include "app/fields.h"
#include "app/globals.h"
#include "app/logs.h"
#include "app/msgbox.h"
#include "db/Connection.h"
#include "db/literals.h"
#include "tickets/bmDawnfield.h"
#include "tickets/stockin.h"
#include "ui/dialogs/frmFgDate.h"

#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>

namespace ravelo {

namespace {

// The number a text starts with, 0 when it starts with none.
double numericValue(const QString &text)
{
    return NumericText(text).toDouble();
}

// A sequence number written with at least five digits.
QString sequenceText(double n)
{
    const QString digits = QString::number(std::abs(n), 'f', 0).rightJustified(5, QLatin1Char('0'));
    return n < 0 ? QLatin1Char('-') + digits : digits;
}

// The count of the range b..e, empty when the range runs backwards.
QString countText(double b, double e)
{
    const double d = e - b;
    return d >= 0 ? QString::number(d + 1, 'f', 0) : QString();
}

bool isNumber(const QString &text)
{
    bool ok = false;
    text.toDouble(&ok);
    return ok;
}

// Runs the field's got-focus step when the user enters the field.
class GotFocusFilter : public QObject
{
public:
    GotFocusFilter(QObject *parent, std::function<void()> gotFocus) : QObject(parent), m_gotFocus(std::move(gotFocus))
    {
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::FocusIn)
            return false;
        // A refused field gets the focus back by code (OtherFocusReason) and
        // must keep the reason on the status line; a return from a dialog
        // does not enter the field either.
        switch (static_cast<QFocusEvent *>(event)->reason()) {
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
        case Qt::MouseFocusReason:
        case Qt::ShortcutFocusReason:
            m_gotFocus();
            break;
        default:
            break;
        }
        return false;
    }

private:
    std::function<void()> m_gotFocus;
};

bool isDigitKey(int code)
{
    return (code >= '0' && code <= '9') || code == 8 || code == 12;
}

bool isNotCarriageReturn(int code)
{
    return code != 13;
}

} // namespace

QDate ExpiryShortcutDate(int index, const QDate &today)
{
    switch (index) {
    case 0:
        return today.addMonths(3);
    case 1:
        return today.addMonths(6);
    case 2:
        return today.addMonths(12);
    case 3: {
        const QDate next = today.addMonths(1);
        return QDate(next.year(), next.month(), 15);
    }
    case 4: {
        const QDate twoAhead = today.addMonths(2);
        return QDate(twoAhead.year(), twoAhead.month(), 1).addDays(-1);
    }
    default:
        return QDate();
    }
}

void DateField::show(const QDate &date, const QString &text)
{
    m_date = date;
    m_shown = text.isNull() ? DBDateDisp(date) : text;
    m_field->setText(m_shown);
}

bool DateField::read()
{
    const QString text = m_field->text().trimmed();
    const bool shown = !m_shown.isEmpty() && text == m_shown && m_date.isValid();
    const QString typed = shown ? text : TypedDate(text);
    if (typed.isEmpty())
        return false;
    if (!shown)
        m_date = ReadDate(typed).date();
    m_shown = typed;
    if (typed != m_field->text())
        m_field->setText(typed);
    return true;
}

QDate DateField::date() const
{
    return dateOf(m_field->text());
}

QDate DateField::dateOf(const QString &text) const
{
    if (!m_shown.isEmpty() && text == m_shown)
        return m_date;
    return ReadDate(text).date();
}

void DateField::forget()
{
    m_shown.clear();
    m_date = QDate();
}

bool fmRavelo::pickDate(DateField &date)
{
    if (!frmFgDate::instance()->PickDate())
        return false;
    date.show(ReadDate(frmFgDate::instance()->pick()).date(), frmFgDate::DATEPICKED());
    return true;
}

void fmRavelo::InitEntryFields()
{
    m_receiveDate.attach(txtReceiveDate);
    m_expiryDate.attach(txtExpiryDate);
    auto clearStatus = [this] { setStatusText(QString()); };
    auto onEntry = [](QLineEdit *field, std::function<void()> gotFocus) {
        field->installEventFilter(new GotFocusFilter(field, std::move(gotFocus)));
    };
    // The key filters go in front of the shared field conventions, which are
    // then put in front again: Enter and the arrows move on first, as a key
    // goes down before its character is typed, and a refused Enter is
    // discarded afterwards. The remark takes every key and has no key
    // handling of its own.
    for (QLineEdit *e : {txtTKCode1, txtTKCode2, txtTKCode3, txtTKCode4, txtTKNoB, txtTKNoE, txtGroupID}) {
        setKeyFilter(e, isDigitKey);
        installFieldConventions(e);
    }
    for (QLineEdit *e : {txtReceiveDate, txtExpiryDate}) {
        setKeyFilter(e, isNotCarriageReturn);
        installFieldConventions(e);
    }
    for (QLineEdit *e : {txtReceiveDate, txtTKCode1, txtTKCode2, txtTKCode3, txtTKCode4, txtTKNoB, txtTKNoE,
                         txtExpiryDate})
        onEntry(e, clearStatus);
    onEntry(txtRemark, [this] {
        setStatusText(QString());
        SelectAllText(txtRemark);
    });
    connectEntryFields();
}

// What typing into a field does to the others, the checks when a field is
// left, and the date buttons.
void fmRavelo::connectEntryFields()
{
    // A complete code moves on as a Tab would, so typing the four codes
    // needs no Tab. The activity decides the count label and caption also
    // when a stored batch is displayed; the focus moves only while the user
    // is in the field, never while the screen fills it.
    auto advance = [this](QLineEdit *field, int length) {
        connect(field, &QLineEdit::textChanged, this, [this, field, length](const QString &text) {
            if (text.size() == length && field->hasFocus() && !ProgramFilling())
                focusNextPrevChild(true);
        });
    };
    connect(txtTKCode2, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (text.size() == 1)
            SetTKCaption(text);
    });
    advance(txtTKCode1, 1);
    advance(txtTKCode2, 1);
    advance(txtTKCode3, 2);
    advance(txtTKCode4, 1);
    for (QLineEdit *e : {txtTKNoB, txtTKNoE}) {
        connect(e, &QLineEdit::textChanged, this, [e](const QString &text) {
            if (!isNumber(text.trimmed()))
                e->clear();
        });
    }

    setValidateHandler(txtReceiveDate, [this] { return txtReceiveDate_Validate(); });
    setValidateHandler(txtExpiryDate, [this] { return txtExpiryDate_Validate(); });
    setValidateHandler(txtTKCode1, [this] { return txtTKCode1_Validate(); });
    setValidateHandler(txtGroupID, [this] { return txtGroupID_Validate(); });
    setValidateHandler(txtTKNoB, [this] { return txtTKNoB_Validate(); });
    setValidateHandler(txtTKNoE, [this] { return txtTKNoE_Validate(); });

    connect(cmdReceiveDate, &QPushButton::clicked, this, &fmRavelo::cmdReceiveDate_Click);
    connect(cmdExpiryDate, &QPushButton::clicked, this, &fmRavelo::cmdExpiryDate_Click);
    for (int i = 0; i < 5; ++i)
        connect(cmdAddExpiryDate[i], &QPushButton::clicked, this, [this, i] { cmdAddExpiryDate_Click(i); });
}

// --- leaving a field ---------------------------------------------------------------

bool fmRavelo::validateDateField(DateField &date, QLineEdit *field, const QString &reason, const QString &tag)
{
    try {
        if (field->isReadOnly())
            return true;
        if (!date.read())
            return RejectField(field, elaMsg, reason);
    } catch (const std::exception &) {
        ShowErrLog(tag);
    }
    return true;
}

bool fmRavelo::txtReceiveDate_Validate()
{
    return validateDateField(m_receiveDate, txtReceiveDate, QStringLiteral("入庫日期格式錯誤"),
                             QStringLiteral("fmRavelo_txtReceiveDate_Validate"));
}

bool fmRavelo::txtExpiryDate_Validate()
{
    return validateDateField(m_expiryDate, txtExpiryDate, QStringLiteral("有效期限格式錯誤"),
                             QStringLiteral("fmRavelo_txtExpiryDate_Validate"));
}

bool fmRavelo::txtTKCode1_Validate()
{
    // The proposal belongs to a batch being entered: a displayed batch keeps
    // the applicable stores it was stored with.
    if (!txtTKCode1->isReadOnly())
        txtGroupID->setText(txtTKCode1->text() == QLatin1String("3") ? QStringLiteral("3") : QStringLiteral("12"));
    return true;
}

bool fmRavelo::txtGroupID_Validate()
{
    txtGroupID->setText(txtGroupID->text().trimmed());
    return true;
}

bool fmRavelo::txtTKNoB_Validate()
{
    return validateSequenceField(txtTKNoB, QStringLiteral("fmRavelo_txtTKNoB_Validate"));
}

bool fmRavelo::txtTKNoE_Validate()
{
    return validateSequenceField(txtTKNoE, QStringLiteral("fmRavelo_txtTKNoE_Validate"));
}

// The first and the last sequence number alike: completed to five digits,
// tested against the stored batches, and the count of the range updated.
bool fmRavelo::validateSequenceField(QLineEdit *field, const QString &tag)
{
    try {
        if (field->isReadOnly())
            return true;
        if (field->text().trimmed().isEmpty()) {
            txtTKCount->clear();
            return true;
        }
        const double b = numericValue(txtTKNoB->text());
        const double e = numericValue(txtTKNoE->text());
        const double own = field == txtTKNoB ? b : e;
        if (own == 0) {
            field->clear();
            txtTKCount->clear();
            return true;
        }
        field->setText(sequenceText(own));
        QString first, last;
        GetTKNo(first, last);
        // With both ends given, the whole range is tested: a range around a
        // stored batch holds its tickets too, though neither end lies in it.
        QString from = field == txtTKNoB ? first : last;
        QString to = from;
        if (b != 0 && e != 0 && first.size() == last.size() && first <= last) {
            from = first;
            to = last;
        }
        if (!gCn)
            raiseErr(3709, QStringLiteral("no open connection"));
        const QString refusal = StockinOverlap(*gCn, from, to);
        if (!refusal.isEmpty())
            return RejectField(field, elaMsg, refusal);
        txtTKCount->setText(b == 0 ? QString() : countText(b, e));
    } catch (const std::exception &) {
        ShowErrLog(tag);
    }
    return true;
}

void fmRavelo::RememberStoredDates()
{
    try {
        m_receiveDate.forget();
        m_expiryDate.forget();
        const qint64 rno = NumericText(txtRNo->text()).toLongLong();
        if (!gCn || rno < 1)
            return;
        const StockinRowImage row = ReadStockinRow(*gCn, rno);
        if (row.isEmpty())
            return;
        // Only behind a text that shows the stored date: a text left over
        // from another display stands for itself.
        const std::tuple<DateField *, QLineEdit *, QVariant> stored[] = {
            {&m_receiveDate, txtReceiveDate, row.values.value(QStringLiteral("ReceiveDate"))},
            {&m_expiryDate, txtExpiryDate, row.values.value(QStringLiteral("ExpiryDate"))}};
        for (const auto &[date, field, value] : stored) {
            const QDate day = ReadDate(value).date();
            if (day.isValid() && DBDateDisp(value) == field->text())
                date->show(day, field->text());
        }
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("RememberStoredDates"));
    }
}

// --- date buttons -----------------------------------------------------------------

void fmRavelo::cmdReceiveDate_Click()
{
    try {
        if (txtReceiveDate->isReadOnly())
            return;
        setStatusText(QString());
        pickDate(m_receiveDate);
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("fmRavelo_cmdReceiveDate_Click"));
    }
}

void fmRavelo::cmdExpiryDate_Click()
{
    try {
        if (txtExpiryDate->isReadOnly())
            return;
        setStatusText(QString());
        pickDate(m_expiryDate);
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("fmRavelo_cmdExpiryDate_Click"));
    }
}

void fmRavelo::cmdAddExpiryDate_Click(int index)
{
    try {
        if (txtExpiryDate->isReadOnly())
            return;
        setStatusText(QString());
        m_expiryDate.show(ExpiryShortcutDate(index, QDate::currentDate()));
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("fmRavelo_cmdAddExpiryDate_Click"));
    }
}

// --- the whole batch ----------------------------------------------------------------

void fmRavelo::GetTKNo(QString &tkNoB, QString &tkNoE)
{
    const QString codes = txtTKCode1->text() + txtTKCode2->text() + txtTKCode3->text() + txtTKCode4->text();
    tkNoB = codes + txtTKNoB->text();
    tkNoE = codes + txtTKNoE->text();
}

void fmRavelo::ShowNotice(const QString &text)
{
    gMsg = text;
    SHOWMSG(gMsg, QStringLiteral("訊息視窗"), QStringLiteral("N"), nullptr, QStringLiteral("確定"),
            QStringLiteral("取消"), false);
}

bool fmRavelo::DataCheck()
{
    try {
        setStatusText(QString());
        QString first, last;
        GetTKNo(first, last);
        // A field counts as empty only when it holds nothing at all.
        const std::pair<QLineEdit *, const char *> required[] = {
            {txtReceiveDate, "入庫日期不可以是空的"}, {txtTKCode1, "票券店別碼不可以是空的"},
            {txtTKCode2, "票券活動碼不可以是空的"},   {txtTKCode3, "票券年度碼不可以是空的"},
            {txtTKCode4, "票券批號碼不可以是空的"},   {txtTKNoB, "票券起號不可以是空的"},
            {txtTKNoE, "票券迄號不可以是空的"}};
        QString failure;
        for (const auto &[field, message] : required) {
            if (field->text().isEmpty()) {
                failure = QString::fromUtf8(message);
                break;
            }
        }
        if (failure.isEmpty()) {
            if (first.size() != 10)
                failure = QStringLiteral("票券起號必須為10碼");
            else if (last.size() != 10)
                failure = QStringLiteral("票券迄號必須為10碼");
            else if (last < first)
                failure = QStringLiteral("票券起號不可大於票券迄號");
        }
        if (failure.isEmpty())
            return true;
        ShowNotice(failure);
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("DataCheck"));
    }
    return false;
}

void fmRavelo::DataMove(TicketRecvRec &rec)
{
    try {
        rec = FieldsBatch().record();
        rec.FileDate = txtFileDate->text();
        rec.UpdDate = txtUPDDate->text();
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("fmRavelo_DataMove"));
    }
}

StockinBatch fmRavelo::FieldsBatch() const
{
    StockinBatch batch;
    const QString codes = txtTKCode1->text() + txtTKCode2->text() + txtTKCode3->text() + txtTKCode4->text();
    batch.tkNoB = codes + txtTKNoB->text();
    batch.tkNoE = codes + txtTKNoE->text();
    batch.rno = NumericText(txtRNo->text()).toLongLong();
    batch.recvNo = txtRecvNo->text();
    batch.groupId = txtGroupID->text();
    batch.issueTkNo = txtIssueTKNo->text();
    batch.count = NumericText(txtTKCount->text()).toLongLong();
    batch.expiryDate = m_expiryDate.date();
    batch.receiveDate = m_receiveDate.date();
    batch.userId = txtUserID->text();
    // ExecUpdate names the operating user as the updater.
    batch.updUserId = txtUpdUserID->text();
    batch.remark = txtRemark->text();
    batch.receiveDateShown = txtReceiveDate->text();
    batch.expiryDateShown = txtExpiryDate->text();
    return batch;
}

StockinBatch fmRavelo::ShownBatch() const
{
    StockinBatch batch = FieldsBatch();
    batch.groupId = Tag(txtGroupID);
    batch.expiryDate = m_expiryDate.dateOf(Tag(txtExpiryDate));
    batch.receiveDate = m_receiveDate.dateOf(Tag(txtReceiveDate));
    batch.expiryDateShown = Tag(txtExpiryDate);
    batch.receiveDateShown = Tag(txtReceiveDate);
    return batch;
}

} // namespace ravelo
