// The void page: single tickets or ranges of the listed batch that no store
// has been issued are voided, one Ticket_Log row per ticket.
#include "ui/stockin/fmRavelo.h"

#include "app/ElaPanel.h"
#include "app/errors.h"
#include "app/fields.h"
#include "app/fonts.h"
#include "app/globals.h"
#include "app/logs.h"
#include "app/msgbox.h"
#include "app/twips.h"
#include "db/Connection.h"
#include "db/literals.h"
#include "tickets/bmDawnfield.h"
#include "ui/grid/FlexGrid.h"
#include "ui/grid/basADOFG.h"

#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QDialog>
#include <QEvent>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace ravelo {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// A notice with one OK button; the answer does not matter.
void inform(const QString &text)
{
    gMsg = text;
    SHOWMSG(gMsg, QStringLiteral("訊息視窗"), QStringLiteral("N"));
}

// OK and Cancel; true for OK.
bool ask(const QString &text)
{
    gMsg = text;
    return SHOWMSG(gMsg, QStringLiteral("訊息視窗"), QStringLiteral("Y"));
}

QString todayText()
{
    return QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd"));
}

QString seqText(qint64 n)
{
    return QStringLiteral("%1").arg(n, 5, 10, QLatin1Char('0'));
}

// The value of a text's leading digits; none give 0.
qint64 leadingNumber(const QString &text)
{
    return qint64(NumericText(text).toDouble());
}

bool allDigits(const QString &text)
{
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// Entering a number or the date empties the status line.
class VoidFieldFilter : public QObject
{
public:
    VoidFieldFilter(QObject *parent, ElaPanel *ela) : QObject(parent), m_ela(ela) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn) {
            // Not when a refused check puts the focus back: its message stays.
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::MouseFocusReason
                || reason == Qt::ShortcutFocusReason)
                m_ela->setCaption(QString());
        }
        return QObject::eventFilter(watched, event);
    }

private:
    ElaPanel *m_ela;
};

} // namespace

// --- layout --------------------------------------------------------------------

void fmRavelo::buildVoidControls(QWidget *page)
{
    auto field = [page](QLineEdit *&edit, const char *name, const QRect &place, bool editable) {
        edit = new QLineEdit(page);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setGeometry(place);
        edit->setReadOnly(!editable);
        edit->setFocusPolicy(editable ? Qt::StrongFocus : Qt::NoFocus);
        QPalette pal = edit->palette();
        pal.setColor(QPalette::Base, editable ? kEditableColor : kReadOnlyColor);
        edit->setPalette(pal);
    };
    auto label = [page](QLabel *&lbl, const char *name, const QString &caption, int left, const QRect &fieldPlace) {
        lbl = newFieldLabel(page, name, caption, twips(left), fieldPlace);
    };

    field(textRecvNo, "textRecvNo", twipsRect(1530, 540, 2130, 330), false);
    label(labelRecvNo, "labelRecvNo", QStringLiteral("入庫批號:"), 300, textRecvNo->geometry());

    labelTKName = new QLabel(page);
    labelTKName->setObjectName(QStringLiteral("labelTKName"));
    labelTKName->setGeometry(twipsRect(4020, 540, 3345, 315));
    labelTKName->setFont(designFont(QStringLiteral("新細明體"), 15.75, true));
    QPalette red = labelTKName->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    labelTKName->setPalette(red);

    field(textTKCode1, "textTKCode1", twipsRect(1530, 1200, 480, 360), false);
    label(labelTKCode1, "labelTKCode1", QStringLiteral("店別:"), 300, textTKCode1->geometry());
    field(textTKCode2, "textTKCode2", twipsRect(3150, 1200, 480, 360), false);
    label(labelTKCode2, "labelTKCode2", QStringLiteral("活動別:"), 2130, textTKCode2->geometry());
    field(textTKCode3, "textTKCode3", twipsRect(4560, 1200, 480, 360), false);
    label(labelTKCode3, "labelTKCode3", QStringLiteral("年度別:"), 3720, textTKCode3->geometry());
    field(textTKCode4, "textTKCode4", twipsRect(5820, 1200, 480, 360), false);
    label(labelTKCode4, "labelTKCode4", QStringLiteral("批號:"), 5100, textTKCode4->geometry());

    field(textTKNoB, "textTKNoB", twipsRect(1530, 1950, 1440, 360), true);
    label(labelTKNoB, "labelTKNoB", QStringLiteral("票券起號:"), 300, textTKNoB->geometry());
    field(textTKNoE, "textTKNoE", twipsRect(4290, 1980, 1440, 360), true);
    label(labelTKNoE, "labelTKNoE", QStringLiteral("票券迄號:"), 3090, textTKNoE->geometry());
    field(textTKCount, "textTKCount", twipsRect(6660, 1980, 840, 330), false);
    textTKCount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label(labelTKCount, "labelTKCount", QStringLiteral("張數:"), 5820, textTKCount->geometry());

    cmdOPDate = new QPushButton(QStringLiteral("作廢日期"), page);
    cmdOPDate->setObjectName(QStringLiteral("cmdOPDate"));
    cmdOPDate->setGeometry(twipsRect(330, 2580, 1170, 405));
    field(textOPDate, "textOPDate", twipsRect(1560, 2610, 1440, 330), true);
    textOPDate->setAlignment(Qt::AlignCenter);
    field(textRemark, "textRemark", twipsRect(4320, 2580, 6360, 360), true);
    label(labelRemark, "labelRemark", QStringLiteral("作廢原因:"), 3120, textRemark->geometry());

    cmdExecVoid = new QPushButton(QStringLiteral("&S開始作廢"), page);
    cmdExecVoid->setObjectName(QStringLiteral("cmdExecVoid"));
    cmdExecVoid->setGeometry(twipsRect(8310, 1080, 2265, 660));
    arrangeVoidControls();
}

// The numbers' look, the buttons' focus, the Tab order and the keys the
// fields take.
void fmRavelo::arrangeVoidControls()
{
    const QFont codeFont = designFont(QStringLiteral("新細明體"), 12);
    for (QLineEdit *e : {textTKCode1, textTKCode2, textTKCode3, textTKCode4, textTKNoB, textTKNoE}) {
        e->setFont(codeFont);
        e->setAlignment(Qt::AlignCenter);
        QPalette pal = e->palette();
        pal.setColor(QPalette::Text, QColor(0, 0, 128));
        e->setPalette(pal);
    }

    // The void and the calendar take the texts as typed.
    for (QPushButton *b : {cmdOPDate, cmdExecVoid}) {
        b->setFocusPolicy(Qt::ClickFocus);
        setCausesValidation(b, false);
    }

    QWidget::setTabOrder(textTKNoB, textTKNoE);
    QWidget::setTabOrder(textTKNoE, textOPDate);
    QWidget::setTabOrder(textOPDate, textRemark);
    // The numbers take digits, Backspace and 12 from the keyboard and a
    // paste's digits; the editing keys (select all, copy, cut, undo) work
    // as in any field. Before the conventions, so Enter still moves on.
    for (QLineEdit *e : {textTKNoB, textTKNoE})
        setKeyFilter(e, [](int code) { return code == 8 || code == 12 || (code >= '0' && code <= '9'); });
    for (QLineEdit *e : {textTKNoB, textTKNoE, textOPDate, textRemark})
        installFieldConventions(e);
}

void fmRavelo::connectVoidEvents()
{
    m_opDate.attach(textOPDate);
    // The status line exists only now.
    for (QLineEdit *e : {textTKNoB, textTKNoE, textOPDate})
        e->installEventFilter(new VoidFieldFilter(e, elaMsg));
    setValidateHandler(textTKNoB, [this] { return textTKNoB_Validate(); });
    setValidateHandler(textTKNoE, [this] { return textTKNoE_Validate(); });
    setValidateHandler(textOPDate, [this] { return textOPDate_Validate(); });
    setValidateHandler(textRemark, [this] { return textRemark_Validate(); });
    connect(cmdOPDate, &QPushButton::clicked, this, &fmRavelo::cmdOPDate_Click);
    connect(cmdExecVoid, &QPushButton::clicked, this, &fmRavelo::cmdExecVoid_Click);
}

// --- field checks ------------------------------------------------------------------
// The numbers never refuse: a last number below the first only empties the count.

bool fmRavelo::textTKNoB_Validate()
{
    try {
        if (textTKNoB->text().trimmed().isEmpty()) {
            textTKCount->clear();
            return true;
        }
        const qint64 b = leadingNumber(textTKNoB->text());
        const qint64 e = leadingNumber(textTKNoE->text());
        if (b == 0) {
            textTKCount->clear();
            textTKNoB->clear();
            return true;
        }
        textTKNoB->setText(seqText(b));
        if (textTKNoE->text().trimmed().isEmpty()) {
            textTKCount->setText(QStringLiteral("1"));
            return true;
        }
        qint64 n = e - b;
        if (n >= 0)
            ++n;
        if (n < 0)
            textTKCount->clear();
        else
            textTKCount->setText(QString::number(n));
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("fmRavelo_textTKNoB_Validate"));
    }
    return true;
}

bool fmRavelo::textTKNoE_Validate()
{
    try {
        if (textTKNoE->text().trimmed().isEmpty())
            return true;
        const qint64 e = leadingNumber(textTKNoE->text());
        const qint64 b = leadingNumber(textTKNoB->text());
        if (e == 0) {
            textTKNoE->clear();
            return true;
        }
        textTKNoE->setText(seqText(e));
        const qint64 n = e - b;
        if (n < 0)
            textTKCount->clear();
        else
            textTKCount->setText(QString::number(n + 1));
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("fmRavelo_textTKNoE_Validate"));
    }
    return true;
}

bool fmRavelo::textOPDate_Validate()
{
    try {
        const QString text = textOPDate->text().trimmed();
        if (text.isEmpty())
            return true;
        if (!m_opDate.read())
            return RejectField(textOPDate, elaMsg, QStringLiteral("作廢日期格式錯誤"));
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("fmRavelo_textOPDate_Validate"));
    }
    return true;
}

bool fmRavelo::textRemark_Validate()
{
    try {
        textRemark->setText(textRemark->text().trimmed());
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("fmRavelo_textRemark_Validate"));
    }
    return true;
}

void fmRavelo::cmdOPDate_Click()
{
    try {
        pickDate(m_opDate);
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("fmRavelo_cmdOPDate_Click"));
    }
}

// --- opening the page ------------------------------------------------------------

void fmRavelo::cmdVoidTK_Click()
{
    try {
        const int rows = fgList->Rows();
        if (rows <= 1) {
            inform(QStringLiteral("請先查詢作業,找出要作廢的入庫記錄"));
            return;
        }
        const int r = fgList->Row();
        if (r < 1 || r > rows - 1) {
            inform(QStringLiteral("請先查要作廢的入庫記錄"));
            return;
        }
        // The batch comes from the list row itself: in add or update mode the
        // record page holds typed fields, not row r, and a void must never be
        // written for a batch number that is not stored.
        const QString first = fgList->TextMatrix(r, 4);
        const QString recvNo = fgList->TextMatrix(r, 1);
        m_voidBatchFirst = first;
        m_voidBatchLast = fgList->TextMatrix(r, 5);
        SetTKCaption(first.mid(1, 1), labelTKCount, labelTKName);
        textTKCode1->setText(first.mid(0, 1));
        textTKCode2->setText(first.mid(1, 1));
        textTKCode3->setText(first.mid(2, 2));
        textTKCode4->setText(first.mid(4, 1));
        textRecvNo->setText(recvNo);

        m_opDate.show(QDate::currentDate(), todayText());
        textTKCount->clear();

        LoadFG(fgVoid, StockinVoidListSQL(recvNo), false, false);
        fgVoid->AutoSize(0, fgVoid->Cols() - 1);

        tabPage->setTabEnabled(kPageVoid, true);
        setCurrentPage(kPageVoid);
        // The clerk goes on with the keyboard.
        textTKNoB->setFocus(Qt::OtherFocusReason);
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("fmRavelo_cmdVoidTK_Click"));
    }
}

// --- the void ------------------------------------------------------------------------

namespace {

// The void's progress: tickets done out of the range, and Stop (Esc too),
// which ends the void after the transaction being written.
class VoidProgress : public QDialog
{
public:
    VoidProgress(QWidget *parent, qint64 total) : QDialog(parent), m_total(total)
    {
        setObjectName(QStringLiteral("frmVoidProgress"));
        setWindowTitle(QStringLiteral("作廢票券"));
        setWindowModality(Qt::WindowModal);
        m_label = new QLabel(this);
        m_bar = new QProgressBar(this);
        m_bar->setRange(0, int(total));
        m_stop = new QPushButton(QStringLiteral("停止"), this);
        m_stop->setObjectName(QStringLiteral("cmdStop"));
        connect(m_stop, &QPushButton::clicked, this, &VoidProgress::reject);
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(m_label);
        layout->addWidget(m_bar);
        layout->addWidget(m_stop, 0, Qt::AlignRight);
        setDone(0);
    }

    void setDone(qint64 done)
    {
        m_label->setText(QStringLiteral("已作廢 %1 / %2").arg(done).arg(m_total));
        m_bar->setValue(int(done));
    }
    bool stopped() const { return m_stopped; }

    // Stays open until the transaction under way is written.
    void reject() override
    {
        m_stopped = true;
        m_stop->setEnabled(false);
    }

private:
    qint64 m_total;
    QLabel *m_label;
    QProgressBar *m_bar;
    QPushButton *m_stop;
    bool m_stopped = false;
};

// The unit of the batch's count label: "張" (tickets) or "本" (books).
QString countUnit(const QLabel *countLabel)
{
    const QString caption = countLabel->text();
    return caption.isEmpty() ? QStringLiteral("張") : caption.left(1);
}

} // namespace

// The range the fields give, checked: false after the clerk was told why not.
bool fmRavelo::voidRequestOfFields(VoidRequest &request)
{
    if (textOPDate->text().trimmed().isEmpty()) {
        inform(QStringLiteral("請先輸入作廢日期"));
        return false;
    }
    // The button does not make the date field check itself, but a void
    // date that is no date must not be stored.
    if (!m_opDate.read()) {
        textOPDate->setFocus();
        RejectField(textOPDate, elaMsg, QStringLiteral("作廢日期格式錯誤"));
        return false;
    }

    request.prefix = textTKCode1->text() + textTKCode2->text() + textTKCode3->text() + textTKCode4->text();
    // Digits only, so that the numbers checked are the numbers written: a
    // pasted "12 45" would check one range and void another. Number 0 is no
    // ticket: "00000" typed and clicked at once is no number, as an empty
    // field is.
    const QString first = request.prefix + textTKNoB->text();
    if (first.size() != 10 || !allDigits(first) || leadingNumber(textTKNoB->text()) == 0) {
        inform(QStringLiteral("票券起號長度必須為10個數字"));
        return false;
    }
    if (!textTKNoE->text().isEmpty()) {
        const QString last = request.prefix + textTKNoE->text();
        if (last.size() != 10 || !allDigits(last) || leadingNumber(textTKNoE->text()) == 0) {
            inform(QStringLiteral("票券迄號長度必須為10個數字"));
            return false;
        }
        if (last < first) {
            inform(QStringLiteral("票券起號不可大於票券迄號"));
            return false;
        }
    }
    request.recvNo = textRecvNo->text();
    request.first = leadingNumber(textTKNoB->text());
    request.last = leadingNumber(textTKNoE->text());
    request.opDate = m_opDate.date();
    request.remark = textRemark->text();
    request.userId = gUserID;
    return true;
}

// The clerk sees how many tickets go, and whether some lie outside the
// batch's own numbers (allowed, but seldom meant).
QString fmRavelo::voidQuestion(const VoidRequest &request) const
{
    const QString first = request.firstNo();
    const QString last = request.lastNo();
    QString question = last.isEmpty() ? QStringLiteral("將要作廢票券:") + first
                                      : QStringLiteral("作廢票券:") + kCrLf + QStringLiteral("起號:") + first + kCrLf
                                            + QStringLiteral("迄號:") + last + kCrLf + labelTKCount->text()
                                            + QString::number(request.total());
    const QString lastOrFirst = last.isEmpty() ? first : last;
    if (first < m_voidBatchFirst || lastOrFirst > m_voidBatchLast)
        question += kCrLf + QStringLiteral("注意:部分票號不在本批入庫起迄號(") + m_voidBatchFirst + QStringLiteral("~")
                    + m_voidBatchLast + QStringLiteral(")之內");
    return question;
}

// The loop with the page paused and the progress shown: while it runs the
// window repaints, but only the progress window takes input, since a page
// switch or a command would act on a half-done void.
VoidResult fmRavelo::runVoid(const VoidRequest &request, const QSet<QString> &voided, bool skipVoided)
{
    m_voiding = true;
    QWidget *const paused[] = {fraCommand, tabPage->tabBar(), cmdExecVoid, cmdOPDate, textTKNoB, textTKNoE,
                               textOPDate, textRemark, fgVoid};
    for (QWidget *w : paused)
        w->setEnabled(false);
    struct Resume
    {
        fmRavelo *form;
        QWidget *const *widgets;
        size_t count;
        ~Resume()
        {
            for (size_t i = 0; i < count; ++i)
                widgets[i]->setEnabled(true);
            form->elaMsg->setFillLevel(0);
            form->m_voiding = false;
        }
    } resume{this, paused, std::size(paused)};

    const qint64 total = request.total();
    VoidProgress progress(this, total);
    // A single ticket is done before a window could be read.
    if (total > 1)
        progress.show();
    const QString opDate = VoidRow(request).OPDate;
    VoidListener listener;
    listener.voidedAgain = [](const QString &tkNo) {
        return ask(tkNo + QStringLiteral("已作廢") + kCrLf + QStringLiteral("是否要繼續作業?"));
    };
    listener.failed = [](const QString &tkNo) {
        return ask(tkNo + QStringLiteral("作廢失敗") + kCrLf + QStringLiteral("是否要繼續作業?"));
    };
    // Committed tickets go into the list; nothing else is shown as done.
    listener.committed = [&](const QStringList &done, qint64 written) {
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
        // A slice's rows shown at once: a row at a time made the view
        // follow every insert. Cells as they are: a Tab in the remark
        // stays in the remark.
        const bool redraw = fgVoid->Redraw();
        fgVoid->setRedraw(false);
        for (const QString &tkNo : done)
            fgVoid->AddCells({opDate, tkNo, request.userId, request.remark, stamp});
        fgVoid->setRedraw(redraw);
        if (!done.isEmpty()) {
            elaMsg->setCaption(done.last());
            fgVoid->ShowCell(fgVoid->Rows() - 1, 1);
        }
        progress.setDone(written);
        elaMsg->setFillLevel(int(written * 100 / total));
    };
    // Repaints, and takes a Stop from the progress window.
    listener.stopRequested = [&progress] {
        QCoreApplication::processEvents();
        return progress.stopped();
    };
    const VoidResult result = RunVoid(gCn, request, voided, skipVoided, listener);
    progress.hide();
    return result;
}

void fmRavelo::cmdExecVoid_Click()
{
    // The loop lets events through; a second click must not start a second loop.
    if (m_voiding)
        return;
    try {
        VoidRequest request;
        if (!voidRequestOfFields(request) || !ask(voidQuestion(request)))
            return;
        // A range that touches an issue batch is refused as a whole.
        if (VoidRangeIssued(*gCn, request)) {
            inform(QStringLiteral("已有提領,不得作廢"));
            return;
        }
        const QString unit = countUnit(labelTKCount);
        // The tickets of the range voided already, also by other workstations
        // since the page was opened.
        const QSet<QString> voided = VoidedNumbers(*gCn, request);
        const VoidResult result = runVoid(request, voided, skipAllVoided(voided.size(), unit));
        showVoidEnd(result, unit);
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("fmRavelo_cmdExecVoid_Click"));
    }
}

// One question for all the range's tickets voided already, so that resuming
// a stopped void does not take one answer per ticket: true to skip them all,
// false to be asked per ticket (also when there are none).
bool fmRavelo::skipAllVoided(qsizetype count, const QString &unit)
{
    if (count == 0)
        return false;
    gMsg = QStringLiteral("作廢範圍內已有") + QString::number(count) + unit + QStringLiteral("已作廢") + kCrLf
           + QStringLiteral("全部略過,或逐張詢問?");
    return SHOWMSG(gMsg, QStringLiteral("訊息視窗"), QStringLiteral("Y"), nullptr, QStringLiteral("全部略過"),
                   QStringLiteral("逐張詢問"));
}

// The count told; a complete void empties the range for the next one.
void fmRavelo::showVoidEnd(const VoidResult &result, const QString &unit)
{
    fgVoid->AutoSize(0, fgVoid->Cols() - 1);
    elaMsg->setCaption(QString());
    // Ended before the range's end by a Stop or by Cancel at a ticket's
    // question: the range stays on the page, so that the rest can be
    // voided later.
    // The batch's void rows went with it: no count of them is true, and the
    // page's list of them is emptied.
    if (result.batchGone) {
        fgVoid->setRows(fgVoid->FixedRows());
        ShowNotice(kStockinDeletedElsewhere);
        return;
    }
    const QString count = QStringLiteral("共作廢") + QString::number(result.written) + unit;
    if (result.ended) {
        inform(QStringLiteral("作業已停止") + kCrLf + count);
        return;
    }
    inform(QStringLiteral("作業完成") + kCrLf + count);
    textTKNoB->clear();
    textTKNoE->clear();
    m_opDate.show(QDate::currentDate(), todayText());
    textTKCount->clear();
    textRemark->clear();
}

} // namespace ravelo
