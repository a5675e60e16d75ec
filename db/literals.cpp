#include "db/literals.h"

#include "app/globals.h"
#include "app/logs.h"

#include <QRegularExpression>

namespace ravelo {

namespace {

// Two-digit years follow the usual window: 00-29 are 2000s, 30-99 are 1900s.
int expandYear(int yy)
{
    return yy < 30 ? 2000 + yy : 1900 + yy;
}

QDateTime parseDateText(QString s)
{
    s = s.trimmed();
    if (s.isEmpty())
        return QDateTime();
    // Date part: year, month, day separated by the configured separator, "/",
    // "-" or "."; time part optional after a blank or "T".
    QString sep = QRegularExpression::escape(gDateSep.isEmpty() ? QStringLiteral("/") : gDateSep);
    thread_local QHash<QString, QRegularExpression> cache;
    auto it = cache.find(sep);
    if (it == cache.end()) {
        const QString pattern = QStringLiteral(R"(^(\d{4}|\d{2})(?:%1|/|-|\.)(\d{1,2})(?:%1|/|-|\.)(\d{1,2}))"
                                               R"((?:[ T]+(\d{1,2}):(\d{1,2})(?::(\d{1,2})(?:\.\d+)?)?)?\s*(?:Z|[+-]\d{2}(?::?\d{2})?)?$)")
                                    .arg(sep);
        it = cache.insert(sep, QRegularExpression(pattern));
    }
    const QRegularExpressionMatch m = it->match(s);
    if (!m.hasMatch())
        return QDateTime();
    int year = m.captured(1).toInt();
    if (m.captured(1).size() == 2)
        year = expandYear(year);
    const QDate d(year, m.captured(2).toInt(), m.captured(3).toInt());
    if (!d.isValid())
        return QDateTime();
    QTime t(0, 0, 0);
    if (!m.captured(4).isEmpty()) {
        t = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).isEmpty() ? 0 : m.captured(6).toInt());
        if (!t.isValid())
            return QDateTime();
    }
    return QDateTime(d, t);
}

QString two(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

QString rocYear(int year)
{
    return two(year - 1911);
}

// A free pattern: YYYY, YY, CC (ROC year), MM, M, DD, D; other characters kept.
QString formatPattern(const QDate &d, const QString &pattern)
{
    QString out;
    const QString up = pattern.toUpper();
    int i = 0;
    auto runOf = [&](QChar c) {
        int n = 0;
        while (i + n < up.size() && up.at(i + n) == c)
            ++n;
        return n;
    };
    while (i < up.size()) {
        const QChar c = up.at(i);
        const int n = (c == QLatin1Char('Y') || c == QLatin1Char('M') || c == QLatin1Char('D') || c == QLatin1Char('C'))
                          ? runOf(c)
                          : 0;
        if (c == QLatin1Char('Y')) {
            out += n >= 4 ? QString::number(d.year()) : two(d.year() % 100);
        } else if (c == QLatin1Char('C')) {
            out += rocYear(d.year());
        } else if (c == QLatin1Char('M')) {
            out += n >= 2 ? two(d.month()) : QString::number(d.month());
        } else if (c == QLatin1Char('D')) {
            out += n >= 2 ? two(d.day()) : QString::number(d.day());
        } else {
            out += pattern.at(i);
            i += 1;
            continue;
        }
        i += n;
    }
    return out;
}

} // namespace

QDateTime ReadDate(const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        return QDateTime();
    switch (value.metaType().id()) {
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        return dt.isValid() ? QDateTime(dt.date(), dt.time()) : QDateTime();
    }
    case QMetaType::QDate: {
        const QDate d = value.toDate();
        return d.isValid() ? QDateTime(d, QTime(0, 0)) : QDateTime();
    }
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return parseDateText(value.toString());
    default:
        return QDateTime();
    }
}

bool IsDate(const QVariant &value)
{
    return ReadDate(value).isValid();
}

QString QuotText(const QVariant &value)
{
    try {
        QString s = value.isNull() ? QString() : value.toString();
        if (s.contains(QLatin1Char('\'')))
            s.replace(QLatin1Char('\''), QLatin1String("''"));
        return QLatin1Char('\'') + s.trimmed() + QLatin1Char('\'');
    } catch (const std::exception &) {
        return QString();
    }
}

QString QuotDate(const QVariant &value, const QString &providerKey)
{
    QString result;
    try {
        const QDateTime dt = ReadDate(value);
        if (!dt.isValid())
            return QStringLiteral("NULL");
        const QString text = dt.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
        if (gDateQuote == QLatin1String("TO_DATE") || providerKey.toUpper() == QLatin1String("MSDAORA"))
            return QStringLiteral("TO_DATE('") + text + QStringLiteral("','YYYY/MM/DD HH24:MI:SS')");
        result = gDateQuote + text + gDateQuote;
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("QuotDate"));
    }
    return result;
}

QString DBDateDisp(const QVariant &value, const QString &format)
{
    QString result;
    try {
        const QDateTime dt = ReadDate(value);
        if (!dt.isValid())
            return QString();
        const QDate d = dt.date();
        const QString code = (format.isEmpty() ? gCalendarFmt : format);
        const QString up = code.toUpper();
        const QString &sep = gDateSep;
        if (up == QLatin1String("YYYY/MM/DD"))
            result = QString::number(d.year()) + sep + two(d.month()) + sep + two(d.day());
        else if (up == QLatin1String("YY/MM/DD"))
            result = two(d.year() % 100) + sep + two(d.month()) + sep + two(d.day());
        else if (up == QLatin1String("CC/MM/DD"))
            result = rocYear(d.year()) + sep + two(d.month()) + sep + two(d.day());
        else if (up == QLatin1String("CCMMDD"))
            result = rocYear(d.year()) + two(d.month()) + two(d.day());
        else if (up == QLatin1String("YYMMDD"))
            result = two(d.year() % 100) + two(d.month()) + two(d.day());
        else if (up == QLatin1String("YYYY/MM"))
            result = QString::number(d.year()) + QLatin1Char('/') + two(d.month());
        else
            result = formatPattern(d, code);
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("DBDateDisp"));
    }
    return result;
}

QString dateAddSep(const QString &text)
{
    QString result;
    try {
        if (!gDateSep.isEmpty() && text.contains(gDateSep))
            return text;
        if (text.size() == 6)
            result = text.left(2) + gDateSep + text.mid(2, 2) + gDateSep + text.right(2);
        else if (text.size() == 8)
            result = text.left(4) + gDateSep + text.mid(4, 2) + gDateSep + text.right(2);
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("dateAddSep"));
    }
    return result;
}

} // namespace ravelo
