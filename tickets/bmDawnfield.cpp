/*
 * Maps ticket numbers to type codes and display names, converts between store codes, ids and names
 * through one fixed store table, sets gTKCode1 from gStoreID, draws today's batch numbers, and
 * reduces a text to a bare SQL number. The type, name and store lookups only read constant tables.
 * GetTK_IDNo takes serials from getXXNo and tests each candidate, either through the caller's use
 * callback or by a lookup on gTKCn, until a free one is found.
 */
#include "tickets/bmDawnfield.h"

#include "app/errors.h"
#include "app/logs.h"
#include "db/Connection.h"
#include "db/Recordset.h"
#include "db/literals.h"
#include "db/serials.h"

namespace ravelo {

namespace {

struct StoreRow
{
    const char *code;
    const char *id;
    const char *name;
};

// Each row links a one-digit store code, a store id and a store name; GetStoreID, GetStoreName and
// InitTKCode1 search it in order.
const StoreRow kStores[] = {
    {"1", "DF1", "晨嶺一店"},
    {"2", "DF2", "晨嶺二店"},
    {"3", "HL", "和嶺"},
};

// Item suffix of a platinum activity book -> type code; suffixes not listed
// leave the book's own type "TS0".
QString bookItemType(const QString &suffix)
{
    // Built once, on the first call, by a lambda that runs immediately. Suffixes 3 to 9 are
    // zero-padded ("03") so they match right(2) of a ticket number; 16 to 19 already have two
    // digits.
    static const QHash<QString, QString> types = [] {
        QHash<QString, QString> t;
        t.insert(QStringLiteral("01"), QStringLiteral("TAC1"));
        t.insert(QStringLiteral("02"), QStringLiteral("TAC1"));
        for (int i = 3; i <= 12; ++i)
            t.insert(QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("TAC2"));
        t.insert(QStringLiteral("13"), QStringLiteral("TAD1"));
        t.insert(QStringLiteral("14"), QStringLiteral("TAD2"));
        t.insert(QStringLiteral("15"), QStringLiteral("TAD3"));
        for (int i = 16; i <= 19; ++i)
            t.insert(QString::number(i), QStringLiteral("TAD4"));
        return t;
    }();
    return types.value(suffix, QStringLiteral("TS0"));
}

} // namespace

QString GetTKType(const QString &tkNo)
{
    // A "0" in the activity position defers to the next character.
    QString digit = tkNo.mid(1, 1);
    if (digit == QLatin1String("0"))
        digit = tkNo.mid(2, 1);
    // A number shorter than 12 characters is treated as suffix "00", which for activity "1" gives
    // the book type "TS0".
    const QString suffix = tkNo.size() >= 12 ? tkNo.right(2) : QStringLiteral("00");
    if (digit == QLatin1String("1"))
        return suffix == QLatin1String("00") ? QStringLiteral("TS0") : bookItemType(suffix);
    if (digit == QLatin1String("2"))
        return QStringLiteral("TSD2");
    if (digit == QLatin1String("3"))
        return QStringLiteral("TSD1");
    return QString();
}

QString GetTKName(const QString &tkType)
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("TS0"), QStringLiteral("白金卡")},
        {QStringLiteral("TAC1"), QStringLiteral("500現金券")},
        {QStringLiteral("TAC2"), QStringLiteral("100現金券")},
        {QStringLiteral("TAD1"), QStringLiteral("贈品券1")},
        {QStringLiteral("TAD2"), QStringLiteral("贈品券2")},
        {QStringLiteral("TAD3"), QStringLiteral("贈品券3")},
        {QStringLiteral("TAD4"), QStringLiteral("飲品券1")},
        {QStringLiteral("TSD2"), QStringLiteral("500元抵用券")},
        {QStringLiteral("TSD1"), QStringLiteral("100元抵用券")},
    };
    // Any code not in the table, including "", gets the unknown-ticket name.
    return names.value(tkType, QStringLiteral("未知票券"));
}

QString GetStoreID(const QString &storeCode)
{
    // Only store codes match here; GetStoreName below also accepts a store id.
    for (const StoreRow &s : kStores) {
        if (storeCode == QLatin1String(s.code))
            return QString::fromUtf8(s.id);
    }
    return QString();
}

QString GetStoreName(const QString &storeCodeOrId)
{
    for (const StoreRow &s : kStores) {
        if (storeCodeOrId == QLatin1String(s.code) || storeCodeOrId == QLatin1String(s.id))
            return QString::fromUtf8(s.name);
    }
    return QString();
}

void InitTKCode1()
{
    QString code = QStringLiteral("X");
    for (const StoreRow &s : kStores) {
        // The loop has no break, so the last matching row wins; when no row matches, gTKCode1 is
        // "X".
        if (gStoreID == QLatin1String(s.id))
            code = QString::fromLatin1(s.code);
    }
    gTKCode1 = code;
}

bool GetTK_IDNo(const QString &kind, QString &number, const std::function<bool(const QString &)> &use)
{
    // This is set only just before a successful return, so the catch path always returns false.
    bool result = false;
    try {
        const QString yymmdd = QDate::currentDate().toString(QStringLiteral("yyMMdd"));
        const bool recv = kind.compare(QLatin1String("RECV"), Qt::CaseInsensitive) == 0;
        const QString table = recv ? QStringLiteral("Ticket_Recv") : QStringLiteral("Ticket_Issue");
        const QString column = recv ? QStringLiteral("RecvNo") : QStringLiteral("IssNo");
        const QString prefix = recv ? QStringLiteral("R") : QStringLiteral("S");
        const QString noCode = recv ? QStringLiteral("RECV") : QStringLiteral("ISS");
        long previous = 0;
        for (;;) {
            long n = 0;
            QString nStr;
            if (!getXXNo(noCode, yymmdd, n, nStr))
                return false;
            // Stored numbers are skipped by drawing again; a counter that does
            // not move on would make that loop endless.
            if (previous > 0 && n <= previous)
                raiseErr(kErrInvalidUse, QStringLiteral("serial number %1/%2 does not advance: %3").arg(noCode, yymmdd).arg(n));
            previous = n;
            // The width of 4 is a minimum: n = 7 gives "-0007", while n = 12345 keeps all five
            // digits.
            const QString candidate = prefix + yymmdd + QLatin1Char('-') + QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0'));
            // When use is given, the table is never queried: use both tests and claims the number,
            // and a false answer draws the next serial.
            if (use) {
                if (use(candidate)) {
                    number = candidate;
                    return true;
                }
                continue;
            }
            const QString sql = QStringLiteral("select * from ") + table + QStringLiteral(" Where ") + column
                                + QStringLiteral(" = ") + QuotText(candidate);
            const RecordsetPtr rs = gTKCn ? gTKCn->OpenRecordset(sql) : nullptr;
            if (!rs)
                raiseErr(kErrInvalidUse, QStringLiteral("no ticket connection"));
            // An empty result means no batch holds the candidate, so it is returned; otherwise the
            // loop draws again.
            if (rs->EOF_()) {
                number = candidate;
                result = true;
                return result;
            }
        }
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("bmDawnfield_GetTK_IDNo"));
        return result;
    }
}

// Example: "  -007.50kg" skips the blanks, keeps sign "-", reads whole "007" and fraction "50",
// trims them to "7" and "5", and returns "-7.5". "abc" returns "0", and ".5" returns "0.5".
QString NumericText(const QString &text)
{
    int i = 0;
    const int n = text.size();
    while (i < n && (text.at(i) == QLatin1Char(' ') || text.at(i) == QLatin1Char('\t')))
        ++i;
    QString sign;
    if (i < n && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        if (text.at(i) == QLatin1Char('-'))
            sign = QStringLiteral("-");
        ++i;
    }
    auto isDigit = [&](int k) { return k < n && text.at(k) >= QLatin1Char('0') && text.at(k) <= QLatin1Char('9'); };
    QString whole;
    while (isDigit(i))
        whole += text.at(i++);
    QString fraction;
    if (i < n && text.at(i) == QLatin1Char('.')) {
        ++i;
        while (isDigit(i))
            fraction += text.at(i++);
    }
    // Leading zeros are removed down to one digit and trailing fraction zeros are dropped, so
    // equal values give the same text.
    while (whole.size() > 1 && whole.startsWith(QLatin1Char('0')))
        whole.remove(0, 1);
    while (fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    if (whole.isEmpty())
        whole = QStringLiteral("0");
    // Every zero value returns a bare "0", so "-0.00" never becomes "-0".
    if (whole == QLatin1String("0") && fraction.isEmpty())
        return QStringLiteral("0");
    return sign + whole + (fraction.isEmpty() ? QString() : QLatin1Char('.') + fraction);
}

} // namespace ravelo
