// The demo installation: a main database with a few months of stock-in,
// issue, sale, redemption and void history, a menu database with one user
// who may do everything, the per-user settings and KQPARAM.INI. The data is
// written with plain SQL so that it does not depend on the code it is meant
// to exercise, and it is the same on every run of the same day.
#include "tools/admin/Admin.h"
#include "tools/admin/SampleNames.h"

#include "app/errors.h"
#include "app/globals.h"
#include "app/settings.h"
#include "db/Connection.h"
#include "db/Recordset.h"
#include "db/basADODB.h"
#include "db/cnstring.h"
#include "db/literals.h"
#include "db/schema.h"
#include "tickets/bmDawnfield.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTextStream>

namespace ravelo::admin {

namespace {

// Zero-pads to at least width digits, for example pad(7, 4) gives "0007". Longer numbers are not
// cut: pad(12345, 2) gives "12345".
QString pad(int n, int width)
{
    return QStringLiteral("%1").arg(n, width, 10, QLatin1Char('0'));
}

// An invalid date-time becomes SQL NULL. This is how unsold or unused tickets get NULL date
// columns.
QString dateLit(const QDateTime &dt)
{
    return dt.isValid() ? QuotDate(dt) : QStringLiteral("NULL");
}

// The QDate overload stores midnight of that day.
QString dateLit(const QDate &d)
{
    return d.isValid() ? QuotDate(QDateTime(d, QTime(0, 0))) : QStringLiteral("NULL");
}

// The message is printed only when CreateSQLiteDatabase reports a true result. The connection is
// then opened and its database type set in either case.
ConnectionPtr openSqlite(const QString &path, QTextStream &out)
{
    if (CreateSQLiteDatabase(SqliteConnection(path)))
        out << "Created the database file " << path << "\n";
    auto cn = std::make_shared<Connection>();
    cn->Open(SqliteConnection(path));
    SetDBType(cn);
    return cn;
}

long countRows(Connection &cn, const QString &table)
{
    // COUNT(*) returns one row, so column 0 of the first record is the whole answer.
    RecordsetPtr rs = cn.OpenRecordset(QStringLiteral("SELECT COUNT(*) AS N FROM ") + table);
    return rs->Value(0).toLongLong();
}

// Writes the file beside its target and puts it in place only when whole: a
// full disk must not leave a settings file cut short (a lost PwdKey line
// would unscramble every stored password wrongly).
void writeWhole(const QString &path, const QByteArray &bytes)
{
    QSaveFile f(path);
    // The explicit flush: a write that the disk refuses only when the buffer
    // is emptied must fail here, not pass unnoticed into commit().
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.flush() || !f.commit())
        throw RvError(kErrFile, QStringLiteral("Cannot write %1: %2").arg(path, f.errorString()));
}

// Fills keys of section PARAM that are missing or empty; every other line,
// comments included, stays as it is.
void fillIniKeys(const QString &path, const QList<QPair<QString, QString>> &keys, QTextStream &out)
{
    QFile f(path);
    QByteArray content;
    bool created = false;
    // A missing settings file starts from the template in the Qt resources and is always written
    // out, because changed starts true.
    if (!f.exists()) {
        QFile tmpl(QStringLiteral(":/ravelo/KQPARAM.INI"));
        if (!tmpl.open(QIODevice::ReadOnly))
            throw RvError(kErrFile, QStringLiteral("Cannot read the settings template"));
        content = tmpl.readAll();
        created = true;
    } else {
        if (!f.open(QIODevice::ReadOnly))
            throw RvError(kErrFile, QStringLiteral("Cannot read %1: %2").arg(path, f.errorString()));
        content = f.readAll();
        f.close();
    }
    // Splitting on '\n' leaves a trailing '\r' on each line of a CRLF file. trimmed() ignores it
    // while parsing, and the assignment of a filled key below adds it back.
    QStringList lines = QString::fromUtf8(content).split(QLatin1Char('\n'));

    bool inParam = false;
    // paramEnd ends up after the last non-empty line of PARAM, so new keys go before the section's
    // trailing blank lines. With "[PARAM]", "CustName=", "", "[OTHER]" it is 2, and the appended
    // keys land between "CustName=" and the blank line.
    int paramEnd = -1; // index after the last line of section PARAM
    QMap<QString, int> found;
    for (int i = 0; i < lines.size(); ++i) {
        const QString t = lines.at(i).trimmed();
        if (t.startsWith(QLatin1Char('['))) {
            // Section names compare case-insensitively, so "[param]" also counts as PARAM.
            inParam = t.mid(1, t.indexOf(QLatin1Char(']')) - 1).trimmed().compare(QLatin1String("PARAM"),
                                                                                     Qt::CaseInsensitive)
                      == 0;
            if (inParam)
                paramEnd = i + 1;
            continue;
        }
        if (!inParam)
            continue;
        if (!t.isEmpty())
            paramEnd = i + 1;
        const int eq = t.indexOf(QLatin1Char('='));
        if (t.startsWith(QLatin1Char(';')) || eq < 0)
            continue;
        // Keys are matched case-insensitively. If a key appears twice, the later line's index
        // overwrites the earlier one, so the later line is the one filled.
        found.insert(t.left(eq).trimmed().toUpper(), i);
    }
    bool changed = created;
    QStringList appended;
    for (const auto &kv : keys) {
        const QString up = kv.first.toUpper();
        if (found.contains(up)) {
            const int i = found.value(up);
            const QString line = lines.at(i);
            // A key that already has a non-empty value is left alone, so values the user set
            // always win over the demo's.
            if (!line.mid(line.indexOf(QLatin1Char('=')) + 1).trimmed().isEmpty())
                continue;
            lines[i] = kv.first + QLatin1Char('=') + kv.second + (line.endsWith(QLatin1Char('\r')) ? "\r" : "");
        } else {
            appended << kv.first + QLatin1Char('=') + kv.second;
        }
        changed = true;
    }
    // Nothing is written when every key already had a value and the file existed, so a rerun
    // leaves the file's bytes and time untouched.
    if (!changed)
        return;
    if (!appended.isEmpty()) {
        // With no PARAM section at all, a header is added at the end and the keys follow it.
        if (paramEnd < 0) {
            lines << QStringLiteral("[PARAM]");
            paramEnd = lines.size();
        }
        // The keys are inserted one after another from paramEnd, in the order the caller gave
        // them.
        for (int k = 0; k < appended.size(); ++k)
            lines.insert(paramEnd + k, appended.at(k));
    }
    writeWhole(path, lines.join(QLatin1Char('\n')).toUtf8());
    if (created)
        out << "Created " << path << "\n";
    out << "Filled the demo values into " << path << "\n";
}

// Writes the demo rows through one connection and tallies them into the caller's DemoCounts. Every
// random choice comes from one fixed-seed generator, so the data depends only on the order of the
// draws and on today's date. Adding, removing or reordering a draw anywhere changes all the data
// after it.
class DemoWriter
{
public:
    DemoWriter(Connection &cn, DemoCounts &counts) : m_cn(cn), m_counts(counts) {}

    // Makes 40 candidate batches about five days apart. For i = 0, back is 196 to 198 days; for i
    // = 39 it is 198 - 195 - (0..2) = 3 to 1, and max keeps it at least 1, so every receipt lies
    // before today.
    void write(const QDate &today)
    {
        // The key is store, activity and two-digit year, such as "2124" for store 2, activity 1,
        // year 24. The digit 1 to 9 completes the five-character batch prefix "21241".
        QMap<QString, int> batchDigits; // store + activity + year -> last batch digit
        for (int i = 0; i < 40; ++i) {
            const int back = std::max(1, 198 - i * 5 - between(0, 2));
            const QDate recv = today.addDays(-back);
            // Activities cycle 1, 2, 3, with a 20% chance of a random one instead.
            int activity = 1 + i % 3;
            if (chance(20))
                activity = between(1, 3);
            const QString year = pad(recv.year() % 100, 2);
            // At most nine batches per store, activity and year: try the other stores.
            int store = between(1, 3);
            int digit = 0;
            // Starting at the drawn store, the loop tries the others cyclically, so store 3 tries
            // 3, 1, 2. The first store with fewer than nine batches takes the next digit.
            for (int s = 0; s < 3 && digit == 0; ++s) {
                const int candidate = (store - 1 + s) % 3 + 1;
                const QString key = QString::number(candidate) + QString::number(activity) + year;
                if (batchDigits.value(key) < 9) {
                    store = candidate;
                    digit = ++batchDigits[key];
                }
            }
            // When all three stores are full, the batch is skipped. The random draws it already
            // used stay consumed.
            if (digit == 0)
                continue;
            writeBatch(today, recv, back, store, activity,
                       QString::number(store) + QString::number(activity) + year + QString::number(digit));
        }
    }

private:
    Connection &m_cn;
    DemoCounts &m_counts;
    // The fixed seed makes the generator return the same sequence on every run.
    QRandomGenerator m_rng{ 20200815 };
    // Document numbers count per day, so the second stock-in of a day is "R<yyMMdd>-0002". Issues
    // use "S" the same way.
    QMap<QString, int> m_recvPerDay;
    QMap<QString, int> m_issPerDay;
    // One counter feeds both sale and use check numbers, so no two receipts of a run share a
    // number.
    int m_receipt = 0;

    const QStringList &m_operators = sample::kOperators;
    const QStringList &m_receivers = sample::kReceivers;
    const QStringList &m_cashiers = sample::kCashiers;
    const QStringList &m_remarks = sample::kRemarks;
    const QStringList &m_voidReasons = sample::kVoidReasons;

    // Both bounds are inclusive, so between(1, 3) yields 1, 2 or 3. It needs hi >= lo.
    int between(int lo, int hi) { return lo + int(m_rng.bounded(quint32(hi - lo + 1))); }
    bool chance(int percent) { return int(m_rng.bounded(100u)) < percent; }
    const QString &pick(const QStringList &list) { return list.at(int(m_rng.bounded(quint32(list.size())))); }
    // Times fall between 09:00:00 and 20:59:59.
    QDateTime at(const QDate &d) { return QDateTime(d, QTime(between(9, 20), between(0, 59), between(0, 59))); }

    void exec(const QString &sql) { m_cn.Execute(sql); }

    void writeBatch(const QDate &today, const QDate &recv, int back, int store, int activity, const QString &prefix)
    {
        // Activity 1 gets 50 to 300 books in steps of 10; the others get 200 to 2000 sheets in
        // steps of 100.
        const int count = activity == 1 ? 10 * between(5, 30) : 100 * between(2, 20);
        // Store 3 has a group of its own, while stores 1 and 2 share group "12".
        const QString group = store == 3 ? QStringLiteral("3") : QStringLiteral("12");
        const QString tkType = GetTKType(prefix + QStringLiteral("00001"));
        // Activity 1 expires on December 31 of the receipt year, or of the next year for a receipt
        // in October to December. Other activities expire at the end of the sixth month after
        // receipt: 2024-03-15 plus 7 months is 2024-10-15, minus 15 days gives 2024-09-30.
        const QDate expiry = activity == 1 ? QDate(recv.year() + (recv.month() > 9 ? 1 : 0), 12, 31)
                                           : recv.addMonths(7).addDays(-recv.addMonths(7).day());
        const QString day = recv.toString(QStringLiteral("yyMMdd"));
        const QString recvNo = QLatin1Char('R') + day + QLatin1Char('-') + pad(++m_recvPerDay[day], 4);
        const QString userId = pick(m_operators);
        const QString remark = pick(m_remarks);
        const QDateTime fileDate = at(recv);

        // Issue batches hand out the first numbers of the batch, in order.
        int issuedTo = 0;
        // Only batches received more than three days ago may be issued, with a 65% chance.
        if (back > 3 && chance(65)) {
            const int issues = between(1, 3);
            QDate issueDate = recv;
            for (int k = 0; k < issues; ++k) {
                issueDate = issueDate.addDays(between(1, 10));
                const int n = activity == 1 ? between(3, 12) : between(20, 80);
                // Issuing stops at the first issue that would fall on or after today or would run
                // past the batch. This keeps issued numbers a single run starting at 1.
                if (issueDate >= today || issuedTo + n > count)
                    break;
                writeIssue(today, recvNo, prefix, group, tkType, activity, store, issuedTo + 1, issuedTo + n, expiry,
                           recv, issueDate);
                issuedTo += n;
            }
        }

        // IssueTKNo holds the last issued number, or empty text when nothing was issued.
        exec(QStringLiteral("INSERT INTO Ticket_Recv (RecvNo, GroupID, TKType, TKNoB, TKNoE, IssueTKNo, TKCount, "
                            "ExpiryDate, ReceiveDate, UserID, UpdUserID, Remark, FileDate) VALUES (")
             + QuotText(recvNo) + ", " + QuotText(group) + ", " + QuotText(tkType) + ", "
             + QuotText(prefix + pad(1, 5)) + ", " + QuotText(prefix + pad(count, 5)) + ", "
             + QuotText(issuedTo > 0 ? prefix + pad(issuedTo, 5) : QString()) + ", " + QString::number(count) + ", "
             + dateLit(expiry) + ", " + dateLit(recv) + ", " + QuotText(userId) + ", '', " + QuotText(remark) + ", "
             + dateLit(fileDate) + ")");
        ++m_counts.batches;

        // Voids only touch tickets that were never issued.
        if (issuedTo < count && chance(35)) {
            // At most four voids, and never more than the unissued numbers.
            const int voids = between(1, std::min(4, count - issuedTo));
            // The start is chosen so that the run ends by count. For example, issuedTo 40, count
            // 50 and 3 voids give a first number from 41 to 48.
            const int first = between(issuedTo + 1, count - voids + 1);
            // The void happens between the receipt day and 30 days later, and never on or after
            // today, because back - 1 stays below back.
            const QDate opDate = recv.addDays(between(0, std::min(back - 1, 30)));
            const QString reason = pick(m_voidReasons);
            for (int seq = first; seq < first + voids; ++seq) {
                // OPDate is stored as "yyyy/MM/dd" text, unlike the date columns written through
                // dateLit.
                exec(QStringLiteral("INSERT INTO Ticket_Log (RecvNo, IssueNo, OPType, TKNo, TKType, OPDate, UserID, "
                                    "StoreID, POSID, CheckNo, Remark, FileDate) VALUES (")
                     + QuotText(recvNo) + ", '', " + QuotText(QStringLiteral("作廢")) + ", "
                     + QuotText(prefix + pad(seq, 5)) + ", " + QuotText(GetTKType(prefix)) + ", "
                     + QuotText(opDate.toString(QStringLiteral("yyyy/MM/dd"))) + ", " + QuotText(userId)
                     + ", '', '', '', " + QuotText(reason) + ", " + dateLit(at(opDate)) + ")");
                ++m_counts.voids;
            }
        }
    }

    void writeIssue(const QDate &today, const QString &recvNo, const QString &prefix, const QString &group,
                    const QString &tkType, int activity, int store, int first, int last, const QDate &expiry,
                    const QDate &recv, const QDate &issueDate)
    {
        const QString day = issueDate.toString(QStringLiteral("yyMMdd"));
        const QString issNo = QLatin1Char('S') + day + QLatin1Char('-') + pad(++m_issPerDay[day], 4);
        // Batches of store 3 go to store 3; batches of group "12" go to store 1 or 2 at random.
        const QString storeCode = store == 3 ? QStringLiteral("3") : QString::number(between(1, 2));
        const QString storeId = GetStoreID(storeCode);
        const QString receiver = pick(m_receivers);
        const QString userId = pick(m_operators);
        const QDateTime fileDate = at(issueDate);
        exec(QStringLiteral("INSERT INTO Ticket_Issue (RecvNo, IssNo, GroupID, TKType, TKNoB, TKNoE, TKCount, "
                            "ExpiryDate, ReceiveDate, IssueUser, IssueDate, StoreID, UserID, UpdUserID, Remark, "
                            "FileDate) VALUES (")
             + QuotText(recvNo) + ", " + QuotText(issNo) + ", " + QuotText(group) + ", " + QuotText(tkType) + ", "
             + QuotText(prefix + pad(first, 5)) + ", " + QuotText(prefix + pad(last, 5)) + ", "
             + QString::number(last - first + 1) + ", " + dateLit(expiry) + ", " + dateLit(recv) + ", "
             + QuotText(receiver) + ", " + dateLit(issueDate) + ", " + QuotText(storeId) + ", " + QuotText(userId)
             + ", '', '', " + dateLit(fileDate) + ")");
        ++m_counts.issues;

        // A book of activity 1 is twelve tickets "01" to "12"; a sheet is one ticket "00".
        const QStringList items = activity == 1
                                      ? QStringList{ "01", "02", "03", "04", "05", "06", "07", "08", "09", "10", "11", "12" }
                                      : QStringList{ "00" };
        // The sale is decided once per book head, so all twelve tickets of a book share one sale.
        // Use is then decided per ticket.
        for (int seq = first; seq <= last; ++seq) {
            const QString head = prefix + pad(seq, 5);
            QDate saleDate;
            QString saleCheck, salePos, cashier, shift;
            // 55% of heads are sold, on a day up to 30 days after the issue. A day on or after
            // today leaves the sale date NULL.
            if (chance(55)) {
                saleDate = issueDate.addDays(between(0, 30));
                if (saleDate >= today)
                    saleDate = QDate();
                salePos = pad(between(1, 3), 2);
                // A check number is yyMMdd, then the two-digit POS, then the four-digit receipt
                // counter. A sale on 2024-03-15 at POS 02 as the 17th receipt gives
                // "240315020017".
                saleCheck = saleDate.toString(QStringLiteral("yyMMdd")) + salePos + pad(++m_receipt, 4);
                cashier = pick(m_cashiers);
                shift = QString::number(between(1, 2));
            }
            for (const QString &item : items) {
                const QString tkNo = head + item;
                const QString type = GetTKType(tkNo);
                // The price depends on the type: 500 or 100 for the four types listed, and 0 for
                // every other type.
                const int price = (type == QLatin1String("TAC1") || type == QLatin1String("TSD2")) ? 500
                                  : (type == QLatin1String("TAC2") || type == QLatin1String("TSD1")) ? 100
                                                                                                       : 0;
                QDate useDate;
                QString useCheck, usePos, useUser, useStore, useShift;
                // Only tickets with a sale date can be redeemed. Each ticket gets its own 45%
                // chance, within 20 days of the sale and before today.
                if (saleDate.isValid() && chance(45)) {
                    useDate = saleDate.addDays(between(0, 20));
                    if (useDate >= today) {
                        useDate = QDate();
                    } else {
                        usePos = pad(between(1, 3), 2);
                        useCheck = useDate.toString(QStringLiteral("yyMMdd")) + usePos + pad(++m_receipt, 4);
                        useUser = pick(m_cashiers);
                        useStore = storeId;
                        useShift = QString::number(between(1, 2));
                    }
                }
                // VoidDate is always NULL here. Voids of never-issued numbers are recorded only in
                // Ticket_Log.
                exec(QStringLiteral("INSERT INTO Tickets (RecvNo, IssNo, GroupID, TKNo, TKType, TKPrice, IssueDate, "
                                    "SaleDate, UseDate, VoidDate, ExpiryDate, SCheckNo, UCheckNo, SShiftID, UShiftID, "
                                    "SPOSID, UPOSID, StoreID, UStoreID, UserID, IssueUser, SUserID, UUserID, VUserID, "
                                    "Remark, SOrderPID, UOrderPID, FileDate) VALUES (")
                     + QuotText(recvNo) + ", " + QuotText(issNo) + ", " + QuotText(group) + ", " + QuotText(tkNo)
                     + ", " + QuotText(type) + ", " + QString::number(price) + ", " + dateLit(issueDate) + ", "
                     + dateLit(saleDate) + ", " + dateLit(useDate) + ", NULL, " + dateLit(expiry) + ", "
                     + QuotText(saleCheck) + ", " + QuotText(useCheck) + ", " + QuotText(shift) + ", "
                     + QuotText(useShift) + ", " + QuotText(salePos) + ", " + QuotText(usePos) + ", "
                     + QuotText(storeId) + ", " + QuotText(useStore) + ", " + QuotText(userId) + ", "
                     + QuotText(receiver) + ", " + QuotText(cashier) + ", " + QuotText(useUser) + ", '', '', "
                     + QuotText(saleCheck) + ", " + QuotText(useCheck) + ", " + dateLit(fileDate) + ")");
                ++m_counts.tickets;
            }
        }
    }
};

void writeMenu(Connection &cn, QTextStream &out)
{
    // The schema is applied before the transaction starts. Each insert below runs only when its
    // row is missing, so a rerun adds nothing.
    ApplySchema(cn);
    // Another run at the same time must not add the user twice.
    TransactionGuard tx(cn, true);
    RecordsetPtr rs = cn.OpenRecordset(QStringLiteral("SELECT UserID FROM KQ_User WHERE UserID = ")
                                       + QuotText(kDemoUser));
    // UserPWD is written as NULL.
    if (rs->EOF_()) {
        // No staff card: an empty card must never match this user.
        cn.Execute(QStringLiteral("INSERT INTO KQ_User (UserID, UserName, UserPWD, GrpID, FileDate) VALUES (")
                   + QuotText(kDemoUser) + ", " + QuotText(QStringLiteral("示範使用者")) + ", NULL, "
                   + QuotText(kDemoGroup) + ", " + gNowFunc + ")");
        out << "Added user " << kDemoUser << " (group " << kDemoGroup << ") to the menu database\n";
    }
    // The program ID is stored and looked up in upper case.
    const QString prog = kProgID.toUpper();
    rs = cn.OpenRecordset(QStringLiteral("SELECT GrpID FROM KQ_Right WHERE GrpID = ") + QuotText(kDemoGroup)
                          + " AND APID = " + QuotText(kDemoApid) + " AND ProgID = " + QuotText(prog));
    if (rs->EOF_()) {
        cn.Execute(QStringLiteral("INSERT INTO KQ_Right (GrpID, APID, ProgID, RFlag, AFlag, DFlag, UFlag, QFlag, PFlag, "
                                  "FileDate) VALUES (")
                   + QuotText(kDemoGroup) + ", " + QuotText(kDemoApid) + ", " + QuotText(prog)
                   + ", 'Y', 'Y', 'Y', 'Y', 'Y', 'Y', " + gNowFunc + ")");
        out << "Granted group " << kDemoGroup << " every right on " << prog << "\n";
    }
    tx.commit();
}

// The demo's connection goes into the per-user settings unless the user
// already has one; a stored SQLite file that no longer exists is replaced.
void writeSettings(const QString &mainPath, QTextStream &out)
{
    // The system ID is set to the demo's only when none is stored. Any other stored system is
    // kept, and the note below says so.
    QString apid = GetSetting(kRegSys, kRegKQ, kRegAPID);
    if (apid.isEmpty()) {
        apid = kDemoApid;
        SaveSetting(kRegSys, kRegKQ, kRegAPID, apid);
    }
    if (apid != kDemoApid) {
        out << "Note: your settings name system " << apid << "; the demo is registered as system " << kDemoApid
            << ". Ravelo keeps using " << apid << ".\n";
    }
    const QString stored = GetSetting(kRegKQBox, kRegCnStr, kDemoApid);
    if (!stored.isEmpty()) {
        const QString file = CnValue(ParseConnectionString(stored), { "Data Source" });
        // Only a SQLite connection whose Data Source file is gone counts as dead. Connections to
        // other providers are always kept.
        const bool deadSqlite = CnProvider(stored) == QLatin1String("SQLite") && !QFileInfo::exists(file);
        if (!deadSqlite) {
            // The kept-connection message appears only when it differs from the demo's own
            // database.
            if (stored != SqliteConnection(mainPath))
                out << "Kept the stored connection of system " << kDemoApid << ": " << MaskPassword(stored) << "\n";
            return;
        }
    }
    // Stored with an empty password, since a SQLite file needs none.
    StoreConnection(kDemoApid, SqliteConnection(mainPath), QString());
    out << "Stored the connection of system " << kDemoApid << " in your settings\n";
}

} // namespace

QString SqliteConnection(const QString &path)
{
    QString value = path;
    if (value.contains(QLatin1Char(';')) || value.contains(QLatin1Char('"')))
        value = QLatin1Char('"') + value.replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"');
    return QStringLiteral("Provider=SQLite;Data Source=") + value;
}

// The steps run in a fixed order: folders, KQPARAM.INI, main database, menu database, per-user
// settings. Any step that throws leaves the earlier ones done.
DemoCounts CreateDemo(const QString &folder, QTextStream &out)
{
    DemoCounts counts;
    // Made absolute, so the connection strings written into the INI file and the settings do not
    // depend on the working directory.
    QDir root(QFileInfo(folder).absoluteFilePath());
    for (const char *sub : { "DAT", "LOG" }) {
        if (!root.mkpath(QLatin1String(sub)))
            throw RvError(kErrFile, QStringLiteral("Cannot create the folder %1").arg(root.filePath(QLatin1String(sub))));
    }
    const QString mainPath = root.filePath(QStringLiteral("DAT/ravelo.db"));
    const QString menuPath = root.filePath(QStringLiteral("DAT/menu.db"));

    // GCNT and DevMenuCnt point at the two database files created below.
    fillIniKeys(root.filePath(QStringLiteral("DAT/KQPARAM.INI")),
                { { QStringLiteral("CustName"), QStringLiteral("晨嶺百貨") },
                  { QStringLiteral("CorpName"), QStringLiteral("晨嶺企業股份有限公司") },
                  { QStringLiteral("GCNT"), SqliteConnection(mainPath) },
                  { QStringLiteral("DevMenuCnt"), SqliteConnection(menuPath) } },
                out);

    {
        // Each database sits in its own block, so its connection is released before the next step.
        ConnectionPtr cn = openSqlite(mainPath, out);
        ApplySchema(*cn);
        // The emptiness check inside the writing transaction: two runs at
        // once on a new folder must create the demo once.
        TransactionGuard tx(*cn, true);
        if (countRows(*cn, QStringLiteral("Ticket_Recv")) == 0) {
            // Today's date anchors every generated date, so runs on different days produce
            // different data.
            DemoWriter(*cn, counts).write(QDate::currentDate());
            tx.commit();
            // mainCreated and the counts are reported only after the commit. On a non-empty
            // database every count stays zero.
            counts.mainCreated = true;
            out << "Main database " << mainPath << ": " << counts.batches << " stock-in batches, " << counts.issues
                << " issue batches, " << counts.tickets << " tickets, " << counts.voids << " voided tickets\n";
        } else {
            out << "Main database " << mainPath << " already holds stock-in batches: left as it is\n";
        }
    }
    {
        ConnectionPtr cn = openSqlite(menuPath, out);
        writeMenu(*cn, out);
    }
    writeSettings(mainPath, out);
    return counts;
}

} // namespace ravelo::admin
