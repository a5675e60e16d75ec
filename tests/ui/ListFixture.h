// Stock-in batches in a fresh test database and the stock-in screen that
// lists them through its query command, answered as a user would.
#pragma once

#include "app/globals.h"
#include "tests/common/TestDb.h"
#include "tests/ui/ScreenControls.h"
#include "tickets/bmDawnfield.h"
#include "ui/grid/FlexGrid.h"
#include "ui/grid/basADOFG.h"
#include "ui/query/fmQuery.h"
#include "ui/stockin/fmRavelo.h"

#include <QPushButton>
#include <QTest>

#include <memory>

namespace ravelo::test {

// A stock-in batch of first..last (10 digits each).
inline bool addBatch(const QString &recvNo, const QString &first, const QString &last, const QString &count,
                     const QString &remark = QString())
{
    TicketRecvRec r;
    r.RecvNo = recvNo;
    r.GroupID = QStringLiteral("1");
    r.TKType = GetTKType(first);
    r.TKNoB = first;
    r.TKNoE = last;
    r.TKCount = count;
    r.ExpiryDate = QStringLiteral("2025/12/31");
    r.ReceiveDate = QStringLiteral("2024/05/01");
    r.UserID = QStringLiteral("U1");
    r.Remark = remark;
    return ADD_Ticket_Recv(r, gCn);
}

// A stock-in batch as a clerk entered it (count from the range), for the
// tests that store it and compare the screen with the row.
inline TicketRecvRec enteredBatch(const QString &recvNo, const QString &first, const QString &last,
                                  const QString &groupId, const QString &receiveDate, const QString &expiry)
{
    TicketRecvRec rec;
    rec.RecvNo = recvNo;
    rec.GroupID = groupId;
    rec.TKType = GetTKType(first);
    rec.TKNoB = first;
    rec.TKNoE = last;
    rec.TKCount = QString::number(last.right(5).toInt() - first.right(5).toInt() + 1);
    rec.ReceiveDate = receiveDate;
    rec.ExpiryDate = expiry;
    rec.UserID = QStringLiteral("CLERK7");
    rec.Remark = QStringLiteral("as stored");
    return rec;
}

// An issue batch of first..last handed out from recvNo.
inline bool addIssue(const QString &recvNo, const QString &first, const QString &last, const QString &count)
{
    TicketIssueRec i;
    i.RecvNo = recvNo;
    i.IssNo = QStringLiteral("S240501-0001");
    i.TKNoB = first;
    i.TKNoE = last;
    i.TKCount = count;
    return ADD_Ticket_Issue(i, gCn);
}

inline bool addVoid(const QString &recvNo, const QString &tkNo)
{
    TicketLogRec l;
    l.RecvNo = recvNo;
    l.OPType = QStringLiteral("作廢");
    l.TKNo = tkNo;
    l.OPDate = QStringLiteral("2024/05/02");
    l.UserID = QStringLiteral("U1");
    return ADD_Ticket_Log(l, gCn);
}

inline bool addSold(const QString &recvNo, const QString &tkNo)
{
    TicketsRec t;
    t.RecvNo = recvNo;
    t.TKNo = tkNo;
    t.TKType = GetTKType(tkNo);
    t.SaleDate = QStringLiteral("2024/05/03");
    return ADD_Tickets(t, gCn);
}

// Three batches in batch-number order: a platinum book batch (10 issued,
// one sold), a 500-dollar batch (two voided) and a 100-dollar batch.
inline bool addThreeBatches()
{
    return addBatch(QStringLiteral("R240501-0001"), QStringLiteral("1120100001"), QStringLiteral("1120100050"),
                    QStringLiteral("50"))
           && addBatch(QStringLiteral("R240501-0002"), QStringLiteral("2220200001"), QStringLiteral("2220200100"),
                       QStringLiteral("100"), QStringLiteral("remark 2"))
           && addBatch(QStringLiteral("R240501-0003"), QStringLiteral("3320300001"), QStringLiteral("3320300020"),
                       QStringLiteral("20"))
           && addIssue(QStringLiteral("R240501-0001"), QStringLiteral("1120100001"), QStringLiteral("1120100010"),
                       QStringLiteral("10"))
           && addSold(QStringLiteral("R240501-0001"), QStringLiteral("112010000101"))
           && addVoid(QStringLiteral("R240501-0002"), QStringLiteral("2220200007"))
           && addVoid(QStringLiteral("R240501-0002"), QStringLiteral("2220200003"));
}

inline std::unique_ptr<fmRavelo> openScreen()
{
    auto form = std::make_unique<fmRavelo>();
    form->Load();
    form->activateWindow();
    if (!QTest::qWaitForWindowActive(form.get()))
        qWarning("the stock-in screen did not become active");
    return form;
}

// The stored batches in the list in record-number order, row `row` shown on
// the record page, browse mode: a batch on display without the query
// dialog. False when the list could not be read or the row shows no batch.
inline bool showStored(fmRavelo &form, int row = 1)
{
    if (!LoadFG(flexGrid(form, QStringLiteral("fgList")), StockinListSelect(false) + QStringLiteral(" order by RNo")))
        return false;
    form.SetBrowseMode();
    flexGrid(form, QStringLiteral("fgList"))->setRow(row);
    form.DataDisp();
    return !lineEdit(form, QStringLiteral("txtRNo"))->text().isEmpty();
}

// Clicks the query command; the dialog is answered with its query button
// (no conditions: every batch) or, with cancel, its cancel button.
inline void runQuery(fmRavelo &form, bool cancel = false)
{
    fmQuery::setTestHook([cancel](fmQuery &q) { QTest::mouseClick(cancel ? q.cmdCancel : q.cmdOK, Qt::LeftButton); });
    QTest::mouseClick(pushButton(form, "cmdQuery"), Qt::LeftButton);
    fmQuery::setTestHook({});
    // The focus rules act in the active window only.
    form.activateWindow();
    if (!QTest::qWaitForWindowActive(&form))
        qWarning("the stock-in screen did not become active again");
}

// A fresh database holding the three batches, and the screen listing them
// after a query without conditions.
struct ListedScreen
{
    explicit ListedScreen(const TestDb &db) : fx(db)
    {
        if (!fx.ok() || !addThreeBatches())
            return;
        form = openScreen();
        runQuery(*form);
    }
    bool ok() const { return form != nullptr && flexGrid(*form, "fgList")->Rows() == 4; }

    DbFixture fx;
    std::unique_ptr<fmRavelo> form;
};

} // namespace ravelo::test
