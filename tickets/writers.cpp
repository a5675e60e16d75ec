// The INSERT and UPDATE writers of Ticket_Recv, Ticket_Issue, Tickets and
// Ticket_Log. The statements are fixed texts whose blanks are part of them:
// other programs compare logged statements, so keep every fragment as it is.
#include "tickets/bmDawnfield.h"

#include "app/errors.h"
#include "app/logs.h"
#include "db/Connection.h"
#include "db/Recordset.h"
#include "db/BoundSql.h"
#include "db/literals.h"

namespace ravelo {

namespace {

// T, D and N are shorthands for QuotText, QuotDate and NumericText, so every value in the
// statements below goes through the builder for its column's kind: text, date or number.
QString T(const QString &v)
{
    return QuotText(v);
}

QString D(const QString &v)
{
    return QuotDate(v);
}

QString N(const QString &v)
{
    return NumericText(v);
}

// Closes every VALUES list of these inserts with the database's current-time expression and the
// closing parenthesis, so a caller's column list must end with FileDate for the clock to land
// there.
QString insertTail()
{
    return gNowFunc + QStringLiteral(")");
}

// Ends each UPDATE: UpdDate takes the database clock and the WHERE clause picks the one row by
// RNo. Callers end their SET list with a comma, so this becomes its last item. The two blanks
// after the equals sign belong to the logged text.
QString updateTail(const QString &rno)
{
    return QStringLiteral(" UpdDate =  ") + gNowFunc + QStringLiteral(" WHERE RNo = ") + N(rno);
}

// Raises kErrInvalidUse for an empty pointer and otherwise hands it back, so a caller can chain
// its first call on the result.
ConnectionPtr requireConnection(const ConnectionPtr &cn)
{
    if (!cn)
        raiseErr(kErrInvalidUse, QStringLiteral("no connection"));
    return cn;
}

// Runs the INSERT and reads the record number it generated; the identity
// statement must follow on the same connection with nothing in between.
void insertWithIdentity(const ConnectionPtr &cn, const QString &sql, QString &rno)
{
    // Only the first call goes through requireConnection: once that passed, cn is known to be
    // non-empty for the identity query right after.
    requireConnection(cn)->Execute(sql);
    const RecordsetPtr rs = cn->OpenRecordset(gIdentitySQL);
    // An identity query with no row or no column raises kErrEof. rno is assigned only after both
    // statements succeeded, so on any failure the record keeps the RNo it had.
    if (rs->EOF_() || rs->FieldCount() < 1)
        raiseErr(kErrEof, QStringLiteral("no record number returned"), gIdentitySQL);
    rno = N(rs->Text(0));
}

// Shared by the ADD_ functions: builds the statement from rec, runs it together with the identity
// read and leaves the new number in rec.RNo. Any std::exception is caught and reported by
// ShowErrLog under tag, and the result is false; nothing is rethrown to the caller.
template <class Rec>
bool runInsert(Rec &rec, const ConnectionPtr &cn, QString (*build)(const Rec &), const char *tag)
{
    bool result = false;
    try {
        insertWithIdentity(cn, build(rec), rec.RNo);
        result = true;
    } catch (const std::exception &) {
        ShowErrLog(QString::fromLatin1(tag));
    }
    return result;
}

// Same shape as runInsert for the UPD_ functions, with no number read back. An update that matches
// no row still returns true: only a thrown error counts as a failure here.
template <class Rec>
bool runUpdate(Rec &rec, const ConnectionPtr &cn, QString (*build)(const Rec &), const char *tag)
{
    bool result = false;
    try {
        requireConnection(cn)->Execute(build(rec));
        result = true;
    } catch (const std::exception &) {
        ShowErrLog(QString::fromLatin1(tag));
    }
    return result;
}

} // namespace

// ---- Column tables ---------------------------------------------------------

#define RV_COL(Rec, m) TicketColumn<Rec>{#m, &Rec::m}

const QVector<TicketColumn<TicketRecvRec>> &TicketRecvRec::columns()
{
    using R = TicketRecvRec;
    // Each entry pairs a column name with a member pointer, and the name is the member's own
    // spelling through #m, so renaming a member renames its column. The static vector is built on
    // the first call and returned by reference afterwards.
    static const QVector<TicketColumn<R>> cols = {
        RV_COL(R, RNo), RV_COL(R, RecvNo), RV_COL(R, GroupID), RV_COL(R, TKType), RV_COL(R, TKNoB),
        RV_COL(R, TKNoE), RV_COL(R, IssueTKNo), RV_COL(R, TKCount), RV_COL(R, ExpiryDate), RV_COL(R, ReceiveDate),
        RV_COL(R, UserID), RV_COL(R, UpdUserID), RV_COL(R, Remark), RV_COL(R, FileDate), RV_COL(R, UpdDate),
    };
    return cols;
}

const QVector<TicketColumn<TicketLogRec>> &TicketLogRec::columns()
{
    using R = TicketLogRec;
    static const QVector<TicketColumn<R>> cols = {
        RV_COL(R, RNo), RV_COL(R, RecvNo), RV_COL(R, IssueNo), RV_COL(R, OPType), RV_COL(R, TKNo),
        RV_COL(R, TKType), RV_COL(R, OPDate), RV_COL(R, UserID), RV_COL(R, StoreID), RV_COL(R, POSID),
        RV_COL(R, CheckNo), RV_COL(R, Remark), RV_COL(R, FileDate), RV_COL(R, UpdDate),
    };
    return cols;
}

const QVector<TicketColumn<TicketIssueRec>> &TicketIssueRec::columns()
{
    using R = TicketIssueRec;
    static const QVector<TicketColumn<R>> cols = {
        RV_COL(R, RNo), RV_COL(R, RecvNo), RV_COL(R, IssNo), RV_COL(R, GroupID), RV_COL(R, TKType),
        RV_COL(R, TKNoB), RV_COL(R, TKNoE), RV_COL(R, TKCount), RV_COL(R, ExpiryDate), RV_COL(R, ReceiveDate),
        RV_COL(R, IssueUser), RV_COL(R, IssueDate), RV_COL(R, StoreID), RV_COL(R, UserID), RV_COL(R, UpdUserID),
        RV_COL(R, Remark), RV_COL(R, FileDate), RV_COL(R, UpdDate),
    };
    return cols;
}

const QVector<TicketColumn<TicketsRec>> &TicketsRec::columns()
{
    using R = TicketsRec;
    static const QVector<TicketColumn<R>> cols = {
        RV_COL(R, RNo), RV_COL(R, RecvNo), RV_COL(R, IssNo), RV_COL(R, GroupID), RV_COL(R, TKNo),
        RV_COL(R, TKType), RV_COL(R, TKPrice), RV_COL(R, IssueDate), RV_COL(R, SaleDate), RV_COL(R, UseDate),
        RV_COL(R, VoidDate), RV_COL(R, ExpiryDate), RV_COL(R, SCheckNo), RV_COL(R, UCheckNo), RV_COL(R, SShiftID),
        RV_COL(R, UShiftID), RV_COL(R, SPOSID), RV_COL(R, UPOSID), RV_COL(R, StoreID), RV_COL(R, UStoreID),
        RV_COL(R, UserID), RV_COL(R, IssueUser), RV_COL(R, SUserID), RV_COL(R, UUserID), RV_COL(R, VUserID),
        RV_COL(R, Remark), RV_COL(R, FileDate), RV_COL(R, UpdDate), RV_COL(R, SOrderPID), RV_COL(R, UOrderPID),
    };
    return cols;
}

#undef RV_COL

// ---- Ticket_Recv -----------------------------------------------------------

// The insert's column list and its values, apart, for the add that is
// conditional on no stored batch holding its numbers.
QString recvInsertHead()
{
    // Leaves the column list open: sqlAddTicketRecv follows it with " ) VALUES ( " and
    // ADD_Ticket_Recv_Free with " ) SELECT ", so both forms write the same thirteen columns.
    return QStringLiteral("INSERT INTO Ticket_Recv ( ") + QStringLiteral(" RecvNo , ") + QStringLiteral(" GroupID ,")
           + QStringLiteral(" TKType , ") + QStringLiteral(" TKNoB ,") + QStringLiteral(" TKNoE ,")
           + QStringLiteral(" IssueTKNo ,") + QStringLiteral(" TKCount ,") + QStringLiteral(" ExpiryDate , ")
           + QStringLiteral(" ReceiveDate ,") + QStringLiteral(" UserID ,") + QStringLiteral(" UpdUserID ,")
           + QStringLiteral(" Remark ,") + QStringLiteral(" FileDate ");
}

QString recvInsertValues(const TicketRecvRec &r)
{
    // The values in the order of the head, FileDate last as the database clock. No closing
    // parenthesis is added, because in the SELECT form a WHERE clause still follows.
    return T(r.RecvNo) + QStringLiteral(", ") + T(r.GroupID) + QStringLiteral(", ") + T(r.TKType)
           + QStringLiteral(", ") + T(r.TKNoB) + QStringLiteral(", ") + T(r.TKNoE) + QStringLiteral(", ")
           + T(r.IssueTKNo) + QStringLiteral(", ") + N(r.TKCount) + QStringLiteral(", ") + D(r.ExpiryDate)
           + QStringLiteral(", ") + D(r.ReceiveDate) + QStringLiteral(", ") + T(r.UserID) + QStringLiteral(", ")
           + T(r.UpdUserID) + QStringLiteral(", ") + T(r.Remark) + QStringLiteral(", ") + gNowFunc;
}

QString sqlAddTicketRecv(const TicketRecvRec &r)
{
    return recvInsertHead() + QStringLiteral(" ) VALUES ( ") + recvInsertValues(r) + QStringLiteral(")");
}

QString sqlUpdTicketRecv(const TicketRecvRec &r)
{
    // RNo and FileDate are never set: RNo only selects the row in updateTail, and FileDate keeps
    // the time the batch was inserted.
    return QStringLiteral("UPDATE Ticket_Recv SET ") + QStringLiteral(" RecvNo = ") + T(r.RecvNo) + QStringLiteral(",")
           + QStringLiteral(" GroupID = ") + T(r.GroupID) + QStringLiteral(",") + QStringLiteral(" TKType = ")
           + T(r.TKType) + QStringLiteral(",") + QStringLiteral(" TKNoB = ") + T(r.TKNoB) + QStringLiteral(",")
           + QStringLiteral(" TKNoE = ") + T(r.TKNoE) + QStringLiteral(",")
           // IssueTKNo is the issuing side's: the screen never edits it, and
           // writing back the value it displayed would undo an issue made since.
           + QStringLiteral(" TKCount = ") + N(r.TKCount) + QStringLiteral(",")
           + QStringLiteral(" ExpiryDate = ") + D(r.ExpiryDate) + QStringLiteral(",") + QStringLiteral(" ReceiveDate = ")
           + D(r.ReceiveDate) + QStringLiteral(",") + QStringLiteral(" UserID = ") + T(r.UserID) + QStringLiteral(",")
           + QStringLiteral(" UpdUserID = ") + T(r.UpdUserID) + QStringLiteral(", ") + QStringLiteral(" Remark = ")
           + T(r.Remark) + QStringLiteral(",") + updateTail(r.RNo);
}

bool ADD_Ticket_Recv(TicketRecvRec &rec, const ConnectionPtr &cn)
{
    // On success rec.RNo holds the number the database generated for the new batch; false follows
    // a failure already logged under ADD_Ticket_Recv.
    return runInsert(rec, cn, &sqlAddTicketRecv, "ADD_Ticket_Recv");
}

// Returns 1 with rec.RNo set when the batch was added, 0 when the NOT EXISTS test held it back and
// nothing was written, and -1 after an error reported through ShowErrLog.
int ADD_Ticket_Recv_Free(TicketRecvRec &rec, const ConnectionPtr &cn)
{
    try {
        // One statement decides and writes, and gives back the record
        // number: the checks, the insert and the identity query in one.
        const RecordsetPtr rs = requireConnection(cn)->OpenRecordset(
            recvInsertHead() + QStringLiteral(" ) SELECT ") + recvInsertValues(rec)
            + QStringLiteral(" WHERE NOT EXISTS (select 1 from ticket_recv where tknob <= ") + T(rec.TKNoE)
            + QStringLiteral(" and tknoe >= ") + T(rec.TKNoB) + QStringLiteral(" or RecvNo = ") + T(rec.RecvNo)
            + QStringLiteral(") RETURNING RNo"));
        // No row back means the SELECT had nothing to insert. AND binds before OR, so the test is
        // a stored range overlapping the new one, or a stored batch with the same RecvNo. With a
        // stored batch 0100 to 0199, a new batch 0150 to 0250 overlaps (0100 is not past 0250,
        // 0199 is not before 0150) and gets 0; a new 0200 to 0250 does not overlap.
        if (rs->EOF_())
            return 0;
        rec.RNo = N(rs->Text(0));
        return 1;
    } catch (const std::exception &) {
        // Reported under the plain add's tag, so both ways of adding a batch log their failures
        // alike.
        ShowErrLog(QStringLiteral("ADD_Ticket_Recv"));
        return -1;
    }
}

bool UPD_Ticket_Recv(TicketRecvRec &rec, const ConnectionPtr &cn)
{
    return runUpdate(rec, cn, &sqlUpdTicketRecv, "UPD_Ticket_Recv");
}

// condition is appended with AND after the RNo test, so the row changes only while both hold.
// changed is zeroed first and then receives what Execute reports through its second argument,
// letting a caller tell a row that no longer met the condition from one that was written.
bool UPD_Ticket_Recv(TicketRecvRec &rec, const ConnectionPtr &cn, const QString &condition, long &changed)
{
    bool result = false;
    changed = 0;
    try {
        requireConnection(cn)->Execute(sqlUpdTicketRecv(rec) + QStringLiteral("   and ") + condition, &changed);
        result = true;
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("UPD_Ticket_Recv"));
    }
    return result;
}

// ---- Ticket_Log ------------------------------------------------------------

BoundSql TicketLogInsert(const TicketLogRec &r)
{
    // OPDate is a text column: the operation's date is stored as written.
    BoundSql sql;
    // The statement text and the record's values are kept apart in the BoundSql: each .sql piece
    // is fixed text, each .text piece a value of the record. The list ends with FileDate through
    // insertTail.
    sql.sql(QStringLiteral("INSERT INTO Ticket_Log ( ") + QStringLiteral(" RecvNo , ") + QStringLiteral(" IssueNo , ")
            + QStringLiteral(" OPType , ") + QStringLiteral(" TKNo , ") + QStringLiteral(" TKType , ")
            + QStringLiteral(" OPDate , ") + QStringLiteral(" UserID , ") + QStringLiteral(" StoreID , ")
            + QStringLiteral(" CheckNo , ") + QStringLiteral(" POSID , ") + QStringLiteral(" Remark ,")
            + QStringLiteral(" FileDate ") + QStringLiteral(" ) VALUES ( "))
        .text(r.RecvNo)
        .sql(QStringLiteral(", "))
        .text(r.IssueNo)
        .sql(QStringLiteral(","))
        .text(r.OPType)
        .sql(QStringLiteral(","))
        .text(r.TKNo)
        .sql(QStringLiteral(","))
        .text(r.TKType)
        .sql(QStringLiteral(","))
        .text(r.OPDate)
        .sql(QStringLiteral(","))
        .text(r.UserID)
        .sql(QStringLiteral(","))
        .text(r.StoreID)
        .sql(QStringLiteral(", "))
        .text(r.CheckNo)
        .sql(QStringLiteral(", "))
        .text(r.POSID)
        .sql(QStringLiteral(","))
        .text(r.Remark)
        .sql(QStringLiteral(", ") + insertTail());
    return sql;
}

QString sqlAddTicketLog(const TicketLogRec &r)
{
    // The same insert rendered as one literal text, so ADD_Ticket_Log runs through runInsert like
    // the other tables while sharing its column list with TicketLogInsert.
    return TicketLogInsert(r).literal();
}

QString sqlUpdTicketLog(const TicketLogRec &r)
{
    // OPDate is written through T, as text, the same way the insert stores it.
    return QStringLiteral("UPDATE Ticket_Log SET ") + QStringLiteral(" RecvNo = ") + T(r.RecvNo) + QStringLiteral(",")
           + QStringLiteral(" IssueNo = ") + T(r.IssueNo) + QStringLiteral(",") + QStringLiteral(" OPType = ")
           + T(r.OPType) + QStringLiteral(",") + QStringLiteral(" TKNo = ") + T(r.TKNo) + QStringLiteral(",")
           + QStringLiteral(" TKType = ") + T(r.TKType) + QStringLiteral(",") + QStringLiteral(" OPDate = ")
           + T(r.OPDate) + QStringLiteral(",") + QStringLiteral(" UserID = ") + T(r.UserID) + QStringLiteral(",")
           + QStringLiteral(" StoreID = ") + T(r.StoreID) + QStringLiteral(",") + QStringLiteral(" CheckNo = ")
           + T(r.CheckNo) + QStringLiteral(",") + QStringLiteral(" POSID = ") + T(r.POSID) + QStringLiteral(",")
           + QStringLiteral(" Remark = ") + T(r.Remark) + QStringLiteral(",") + updateTail(r.RNo);
}

// rec.RNo receives the new Ticket_Log row's number; false follows a failure logged under
// ADD_Ticket_Log.
bool ADD_Ticket_Log(TicketLogRec &rec, const ConnectionPtr &cn)
{
    return runInsert(rec, cn, &sqlAddTicketLog, "ADD_Ticket_Log");
}

bool UPD_Ticket_Log(TicketLogRec &rec, const ConnectionPtr &cn)
{
    return runUpdate(rec, cn, &sqlUpdTicketLog, "UPD_Ticket_Log");
}

// ---- Ticket_Issue ----------------------------------------------------------

QString sqlAddTicketIssue(const TicketIssueRec &r)
{
    const QString s = QStringLiteral(", ");
    // Fifteen columns and then FileDate. ExpiryDate, ReceiveDate and IssueDate go through D,
    // TKCount through N and the others through T; the values follow the column list one for one.
    return QStringLiteral("INSERT INTO Ticket_Issue ( ") + QStringLiteral(" RecvNo , ") + QStringLiteral(" IssNo ,")
           + QStringLiteral(" GroupID ,") + QStringLiteral(" TKType ,") + QStringLiteral(" TKNoB ,")
           + QStringLiteral(" TKNoE ,") + QStringLiteral(" TKCount , ") + QStringLiteral(" ExpiryDate , ")
           + QStringLiteral(" ReceiveDate ,") + QStringLiteral(" IssueUser ,") + QStringLiteral(" IssueDate ,")
           + QStringLiteral(" StoreID , ") + QStringLiteral(" UserID ,") + QStringLiteral(" UpdUserID ,")
           + QStringLiteral(" Remark ,") + QStringLiteral(" FileDate ") + QStringLiteral(" ) VALUES ( ")
           + T(r.RecvNo) + s + T(r.IssNo) + s + T(r.GroupID) + s + T(r.TKType) + s + T(r.TKNoB) + s + T(r.TKNoE) + s
           + N(r.TKCount) + s + D(r.ExpiryDate) + s + D(r.ReceiveDate) + s + T(r.IssueUser) + s + D(r.IssueDate) + s
           + T(r.StoreID) + s + T(r.UserID) + s + T(r.UpdUserID) + s + T(r.Remark) + s + insertTail();
}

QString sqlUpdTicketIssue(const TicketIssueRec &r)
{
    const QString c = QStringLiteral(",");
    // Unlike the Ticket_Recv update, every editable column is written back here, TKNoB, TKNoE and
    // TKCount included; FileDate is left as inserted.
    return QStringLiteral("UPDATE Ticket_Issue SET ") + QStringLiteral(" RecvNo = ") + T(r.RecvNo) + c
           + QStringLiteral(" IssNo = ") + T(r.IssNo) + c + QStringLiteral(" GroupID = ") + T(r.GroupID) + c
           + QStringLiteral(" TKType = ") + T(r.TKType) + c + QStringLiteral(" TKNoB = ") + T(r.TKNoB) + c
           + QStringLiteral(" TKNoE = ") + T(r.TKNoE) + c + QStringLiteral(" TKCount = ") + N(r.TKCount) + c
           + QStringLiteral(" ExpiryDate = ") + D(r.ExpiryDate) + c + QStringLiteral(" ReceiveDate = ")
           + D(r.ReceiveDate) + c + QStringLiteral(" IssueUser = ") + T(r.IssueUser) + c
           + QStringLiteral(" IssueDate = ") + D(r.IssueDate) + c + QStringLiteral(" StoreID = ") + T(r.StoreID) + c
           + QStringLiteral(" UserID = ") + T(r.UserID) + c + QStringLiteral(" UpdUserID = ") + T(r.UpdUserID)
           + QStringLiteral(", ") + QStringLiteral(" Remark = ") + T(r.Remark) + c + updateTail(r.RNo);
}

bool ADD_Ticket_Issue(TicketIssueRec &rec, const ConnectionPtr &cn)
{
    return runInsert(rec, cn, &sqlAddTicketIssue, "ADD_Ticket_Issue");
}

bool UPD_Ticket_Issue(TicketIssueRec &rec, const ConnectionPtr &cn)
{
    return runUpdate(rec, cn, &sqlUpdTicketIssue, "UPD_Ticket_Issue");
}

// ---- Tickets ---------------------------------------------------------------

QString sqlAddTickets(const TicketsRec &r)
{
    const QString s = QStringLiteral(", ");
    // The values follow the column list, not the member order (TKType before
    // TKNo, the stores and users before the shifts and terminals).
    return QStringLiteral("INSERT INTO Tickets ( ") + QStringLiteral(" RecvNo , ") + QStringLiteral(" IssNo ,")
           + QStringLiteral(" GroupID ,") + QStringLiteral(" TKType ,") + QStringLiteral(" TKNo ,")
           + QStringLiteral(" TKPrice ,") + QStringLiteral(" IssueDate ,") + QStringLiteral(" SaleDate ,")
           + QStringLiteral(" UseDate , ") + QStringLiteral(" VoidDate , ") + QStringLiteral(" ExpiryDate , ")
           + QStringLiteral(" SCheckNo ,") + QStringLiteral(" UCheckNo , ") + QStringLiteral(" StoreID ,")
           + QStringLiteral(" UStoreID ,") + QStringLiteral(" UserID , ") + QStringLiteral(" IssueUser , ")
           + QStringLiteral(" SUserID ,") + QStringLiteral(" UUserID ,") + QStringLiteral(" VUserID ,")
           + QStringLiteral(" SShiftID , ") + QStringLiteral(" UShiftID ,") + QStringLiteral(" SPOSID ,")
           + QStringLiteral(" UPOSID ,") + QStringLiteral(" Remark ,") + QStringLiteral(" FileDate ")
           + QStringLiteral(" ) VALUES ( ") + T(r.RecvNo) + s + T(r.IssNo) + s + T(r.GroupID) + s + T(r.TKType) + s
           + T(r.TKNo) + s + N(r.TKPrice) + s + D(r.IssueDate) + s + D(r.SaleDate) + s + D(r.UseDate) + s
           + D(r.VoidDate) + s + D(r.ExpiryDate) + s + T(r.SCheckNo) + s + T(r.UCheckNo) + s + T(r.StoreID) + s
           + T(r.UStoreID) + s + T(r.UserID) + s + T(r.IssueUser) + s + T(r.SUserID) + s + T(r.UUserID) + s
           + T(r.VUserID) + s + T(r.SShiftID) + QStringLiteral(" , ") + T(r.UShiftID) + QStringLiteral(",")
           + T(r.SPOSID) + QStringLiteral(" ,") + T(r.UPOSID) + QStringLiteral(" ,") + T(r.Remark) + s + insertTail();
}

QString sqlUpdTickets(const TicketsRec &r)
{
    const QString c = QStringLiteral(",");
    // TKPrice is written as a number, as on insert: a quoted empty or
    // non-numeric price is refused by typed databases.
    return QStringLiteral("UPDATE Tickets SET ") + QStringLiteral(" RecvNo = ") + T(r.RecvNo) + c
           + QStringLiteral(" IssNo = ") + T(r.IssNo) + c + QStringLiteral(" GroupID = ") + T(r.GroupID) + c
           + QStringLiteral(" TKType = ") + T(r.TKType) + c + QStringLiteral(" TKNo = ") + T(r.TKNo) + c
           + QStringLiteral(" TKPrice = ") + N(r.TKPrice) + c + QStringLiteral(" IssueDate = ") + D(r.IssueDate) + c
           + QStringLiteral(" SaleDate = ") + D(r.SaleDate) + c + QStringLiteral(" UseDate = ") + D(r.UseDate) + c
           + QStringLiteral(" VoidDate = ") + D(r.VoidDate) + c + QStringLiteral(" ExpiryDate = ") + D(r.ExpiryDate)
           + c + QStringLiteral(" SCheckNo = ") + T(r.SCheckNo) + c + QStringLiteral(" UCheckNo = ") + T(r.UCheckNo)
           + c + QStringLiteral(" StoreID = ") + T(r.StoreID) + c + QStringLiteral(" UStoreID = ") + T(r.UStoreID) + c
           + QStringLiteral(" UserID = ") + T(r.UserID) + c + QStringLiteral(" IssueUser = ") + T(r.IssueUser) + c
           + QStringLiteral(" SUserID = ") + T(r.SUserID) + c + QStringLiteral(" UUserID = ") + T(r.UUserID) + c
           + QStringLiteral(" VUserID = ") + T(r.VUserID) + c + QStringLiteral(" SShiftID = ") + T(r.SShiftID)
           + QStringLiteral(" , ") + QStringLiteral(" UShiftID = ") + T(r.UShiftID) + c + QStringLiteral(" SPOSID = ")
           + T(r.SPOSID) + QStringLiteral(" ,") + QStringLiteral(" UPOSID = ") + T(r.UPOSID) + QStringLiteral(" ,")
           + QStringLiteral(" Remark = ") + T(r.Remark) + c + updateTail(r.RNo);
}

bool ADD_Tickets(TicketsRec &rec, const ConnectionPtr &cn)
{
    // The Tickets row's number comes back in rec.RNo; a failure is logged under ADD_Tickets and
    // gives false.
    return runInsert(rec, cn, &sqlAddTickets, "ADD_Tickets");
}

bool UPD_Tickets(TicketsRec &rec, const ConnectionPtr &cn)
{
    return runUpdate(rec, cn, &sqlUpdTickets, "UPD_Tickets");
}

} // namespace ravelo
