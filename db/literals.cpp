#include "db/literals.h"

#include <algorithm>

#include "app/globals.h"
#include "app/logs.h"

#include <QHash>
#include <QRegularExpression>

namespace ravelo {

namespace {

// A two-digit year is the year nearest to this one: from 50 years back to
// 49 ahead, so that an expiry date a few years on is not read as a past
// century.
int expandYear(int yy)
{
    const int now = QDate::currentDate().year();
    int year = now - now % 100 + yy;
    if (year > now + 49)
        year -= 100;
    else if (year < now - 50)
        year += 100;
    return year;
}

QString separatorPattern()
{
    const QString own = gDateSep.isEmpty() ? QStringLiteral("/") : gDateSep;
    return QStringLiteral("(?:%1|/|-|\\.)").arg(QRegularExpression::escape(own));
}

// Year, month and day with a four-digit (or, when allowed, two-digit) year,
// optionally followed by a time.
QDateTime readYearFirst(const QString &s, bool twoDigitYear)
{
    thread_local QHash<QString, QRegularExpression> cache;
    const QString sep = separatorPattern();
    auto it = cache.find(sep);
    if (it == cache.end()) {
        const QString pattern = QStringLiteral(R"(^(\d{4}|\d{2})%1(\d{1,2})%1(\d{1,2}))"
                                               R"((?:[ T]+(\d{1,2}):(\d{1,2})(?::(\d{1,2})(?:\.\d+)?)?)?\s*(?:Z|[+-]\d{2}(?::?\d{2})?)?$)")
                                    .arg(sep);
        it = cache.insert(sep, QRegularExpression(pattern));
    }
    const QRegularExpressionMatch m = it->match(s);
    if (!m.hasMatch())
        return QDateTime();
    int year = m.captured(1).toInt();
    if (m.captured(1).size() == 2) {
        if (!twoDigitYear)
            return QDateTime();
        year = expandYear(year);
    }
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

// The parts a display format is made of.
enum class Part { Literal, Year4, Year2, Roc, Month, Day };

struct FormatToken
{
    Part part;
    QString text; // a literal's characters
};

QList<FormatToken> patternTokens(const QString &pattern)
{
    QList<FormatToken> tokens;
    const QString up = pattern.toUpper();
    int i = 0;
    while (i < up.size()) {
        const QChar c = up.at(i);
        int n = 0;
        while (i + n < up.size() && up.at(i + n) == c)
            ++n;
        if (c == QLatin1Char('Y'))
            tokens.append({n >= 4 ? Part::Year4 : Part::Year2, QString()});
        else if (c == QLatin1Char('C'))
            tokens.append({Part::Roc, QString()});
        else if (c == QLatin1Char('M'))
            tokens.append({Part::Month, QString()});
        else if (c == QLatin1Char('D'))
            tokens.append({Part::Day, QString()});
        else {
            tokens.append({Part::Literal, pattern.mid(i, 1)});
            n = 1;
        }
        i += n;
    }
    return tokens;
}

// The display form of a format code, as DBDateDisp writes it.
QList<FormatToken> displayTokens(const QString &code)
{
    const QString up = code.toUpper();
    const FormatToken sep{Part::Literal, gDateSep};
    const FormatToken month{Part::Month, QString()};
    const FormatToken day{Part::Day, QString()};
    if (up == QLatin1String("YYYY/MM/DD"))
        return {{Part::Year4, QString()}, sep, month, sep, day};
    if (up == QLatin1String("YY/MM/DD"))
        return {{Part::Year2, QString()}, sep, month, sep, day};
    if (up == QLatin1String("CC/MM/DD"))
        return {{Part::Roc, QString()}, sep, month, sep, day};
    if (up == QLatin1String("CCMMDD"))
        return {{Part::Roc, QString()}, month, day};
    if (up == QLatin1String("YYMMDD"))
        return {{Part::Year2, QString()}, month, day};
    if (up == QLatin1String("YYYY/MM"))
        return {{Part::Year4, QString()}, {Part::Literal, QStringLiteral("/")}, month};
    return patternTokens(code);
}

// A display form turned into a pattern; invalid when the form lacks the
// year, the month or the day. Numbers that touch another number have their
// full width; between separators month and day may drop the leading zero.
struct DisplayReader
{
    QRegularExpression re;
    QList<Part> parts;
};

DisplayReader makeDisplayReader(const QString &code, bool strict)
{
    const QList<FormatToken> tokens = displayTokens(code);
    auto numeric = [&tokens](int i) { return i >= 0 && i < tokens.size() && tokens.at(i).part != Part::Literal; };
    const QString sep = separatorPattern();
    QString pattern = QStringLiteral("^");
    QList<Part> parts;
    bool year = false, month = false, day = false;
    for (int i = 0; i < tokens.size(); ++i) {
        const FormatToken &t = tokens.at(i);
        const bool bounded = !numeric(i - 1) && !numeric(i + 1);
        switch (t.part) {
        case Part::Literal:
            for (const QChar c : t.text) {
                if (!strict
                    && (c == QLatin1Char('/') || c == QLatin1Char('-') || c == QLatin1Char('.') || gDateSep == QString(c)))
                    pattern += sep;
                else
                    pattern += QRegularExpression::escape(QString(c));
            }
            continue;
        case Part::Year4:
            pattern += QStringLiteral("(\\d{4})");
            year = true;
            break;
        case Part::Year2:
            pattern += QStringLiteral("(\\d{2})");
            year = true;
            break;
        case Part::Roc:
            pattern += bounded ? QStringLiteral("(\\d{1,3})") : QStringLiteral("(\\d{2,3})");
            year = true;
            break;
        case Part::Month:
        case Part::Day:
            pattern += bounded ? QStringLiteral("(\\d{1,2})") : QStringLiteral("(\\d{2})");
            (t.part == Part::Month ? month : day) = true;
            break;
        }
        parts.append(t.part);
    }
    if (!year || !month || !day || parts.size() != 3)
        return {};
    return {QRegularExpression(pattern + QStringLiteral("$")), parts};
}

// strict: the separators exactly as the format writes them.
QDateTime readDisplayForm(const QString &s, bool strict = false)
{
    thread_local QHash<QString, DisplayReader> cache;
    const QString key = gCalendarFmt + QLatin1Char('\n') + gDateSep + (strict ? QStringLiteral("\n=") : QString());
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.insert(key, makeDisplayReader(gCalendarFmt, strict));
    if (it->parts.isEmpty())
        return QDateTime();
    const QRegularExpressionMatch m = it->re.match(s);
    if (!m.hasMatch())
        return QDateTime();
    int y = 0, mo = 0, d = 0;
    for (int i = 0; i < it->parts.size(); ++i) {
        const int n = m.captured(i + 1).toInt();
        switch (it->parts.at(i)) {
        case Part::Year4:
            y = n;
            break;
        case Part::Year2:
            y = expandYear(n);
            break;
        case Part::Roc:
            if (n < 1)
                return QDateTime();
            y = n + 1911;
            break;
        case Part::Month:
            mo = n;
            break;
        case Part::Day:
            d = n;
            break;
        case Part::Literal:
            break;
        }
    }
    const QDate date(y, mo, d);
    return date.isValid() ? QDateTime(date, QTime(0, 0)) : QDateTime();
}

// Year/month/day with a two-digit year means the Gregorian year only where
// the display format is neither ROC nor a pattern of its own.
bool twoDigitYearsGregorian()
{
    const QString up = gCalendarFmt.toUpper();
    return up == QLatin1String("YYYY/MM/DD") || up == QLatin1String("YY/MM/DD") || up == QLatin1String("YYMMDD")
           || up == QLatin1String("YYYY/MM");
}

QDateTime parseDateText(QString s)
{
    s = s.trimmed();
    if (s.isEmpty())
        return QDateTime();
    QDateTime dt = readYearFirst(s, false);
    if (!dt.isValid())
        dt = readDisplayForm(s);
    if (!dt.isValid() && twoDigitYearsGregorian())
        dt = readYearFirst(s, true);
    return dt;
}

// n in decimal with at least width digits, zeros in front, as
// QString::arg with a '0' fill writes it, without parsing a format.
QString &appendDigits(QString &out, int n, int width = 2)
{
    if (n < 0) {
        // Only a year before the ROC's first reaches here.
        return out.append(QStringLiteral("%1").arg(n, width, 10, QLatin1Char('0')));
    }
    char digits[12];
    int len = 0;
    do {
        digits[len++] = char('0' + n % 10);
        n /= 10;
    } while (n > 0);
    while (len < width)
        digits[len++] = '0';
    while (len > 0)
        out.append(QLatin1Char(digits[--len]));
    return out;
}

QString two(int n)
{
    QString out;
    return appendDigits(out, n);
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
    case QMetaType::QByteArray: {
        // A terminal reads its business date, a ticket's expiry and a few
        // more several times per operation: the last texts read, under the
        // same display settings, are kept. Making a local date and time
        // takes a process-wide lock (its offset), which a service's worker
        // threads would queue behind.
        struct Read
        {
            QString text, format, sep;
            QDateTime date;
        };
        thread_local Read kept[4];
        thread_local unsigned next = 0;
        const QString text = value.toString();
        for (const Read &r : kept) {
            if (!r.text.isNull() && r.text == text && r.format == gCalendarFmt && r.sep == gDateSep)
                return r.date;
        }
        Read &r = kept[next++ % 4];
        r = Read{text, gCalendarFmt, gDateSep, parseDateText(text)};
        if (r.text.isNull())
            r.text = QStringLiteral("");
        return r.date;
    }
    default:
        return QDateTime();
    }
}

bool IsDate(const QVariant &value)
{
    return ReadDate(value).isValid();
}

QString TypedDate(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QString();
    const QString withSep = dateAddSep(trimmed);
    if (IsDate(withSep))
        return withSep;
    // A display form without the separator (CCMMDD, a pattern of its own).
    return readDisplayForm(trimmed, true).isValid() ? trimmed : QString();
}

QDate ReadYearMonth(const QString &text)
{
    const QRegularExpression re(QStringLiteral("^(\\d{4})%1(\\d{1,2})$").arg(separatorPattern()));
    const QRegularExpressionMatch m = re.match(text.trimmed());
    return m.hasMatch() ? QDate(m.captured(1).toInt(), m.captured(2).toInt(), 1) : QDate();
}

QString DayText(const QVariant &value)
{
    return DayText(ReadDate(value).date());
}

QString FullDateText(const QVariant &value)
{
    const QDateTime dt = ReadDate(value);
    return dt.isValid() ? dt.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")) : QString();
}

bool IsStorableText(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() == 0)
            return false;
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate())
            return false;
    }
    return true;
}

QString WithoutLoneSurrogates(const QString &text)
{
    // Every bound text passes here (a stored answer of a few hundred
    // characters each request): a text without surrogates is the common
    // case, seen by one pass over its code units.
    const char16_t *const units = reinterpret_cast<const char16_t *>(text.utf16());
    if (std::none_of(units, units + text.size(), [](char16_t u) { return (u & 0xf800) == 0xd800; }))
        return text;
    QString s = text;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            s[i] = QChar::ReplacementCharacter;
    }
    return s;
}

QString QuotText(const QVariant &value)
{
    try {
        QString s = value.isNull() ? QString() : WithoutLoneSurrogates(value.toString());
        if (s.contains(QLatin1Char('\'')))
            s.replace(QLatin1Char('\''), QLatin1String("''"));
        return QLatin1Char('\'') + s.trimmed() + QLatin1Char('\'');
    } catch (const std::exception &) {
        return QString();
    }
}

QString DateTimeText(const QDateTime &dt)
{
    // By hand: QDateTime::toString with a format parses the format each
    // time, and snprintf its own (two of these each service request).
    const QTime t = dt.time();
    QString out = DayText(dt.date());
    if (out.isEmpty())
        return out;
    out.reserve(19);
    appendDigits(out.append(QLatin1Char(' ')), t.hour()).append(QLatin1Char(':'));
    appendDigits(out, t.minute()).append(QLatin1Char(':'));
    appendDigits(out, t.second());
    return out;
}

QString QuotDate(const QVariant &value, const QString &providerKey)
{
    QString result;
    try {
        const QDateTime dt = ReadDate(value);
        if (!dt.isValid())
            return QStringLiteral("NULL");
        const QString text = DateTimeText(dt);
        if (gDateQuote == QLatin1String("TO_DATE") || providerKey.toUpper() == QLatin1String("MSDAORA"))
            return QStringLiteral("TO_DATE('") + text + QStringLiteral("','YYYY/MM/DD HH24:MI:SS')");
        result = gDateQuote + text + gDateQuote;
    } catch (const std::exception &) {
        ShowErrLog(QStringLiteral("QuotDate"));
    }
    return result;
}

QString DayText(const QDate &day, QLatin1StringView separator)
{
    if (!day.isValid())
        return QString();
    QString out;
    out.reserve(8 + 2 * separator.size());
    appendDigits(out, day.year(), 4).append(separator);
    appendDigits(out, day.month()).append(separator);
    appendDigits(out, day.day());
    return out;
}

QString DBDateDisp(const QVariant &value, const QString &format)
{
    QString result;
    try {
        // A day needs no time of day: a local QDateTime costs a time zone
        // lookup for every cell.
        const QDate d = value.typeId() == QMetaType::QDate ? value.toDate() : ReadDate(value).date();
        if (!d.isValid())
            return QString();
        const QString &code = (format.isEmpty() ? gCalendarFmt : format);
        const QString &sep = gDateSep;
        const auto is = [&code](const char *known) {
            return code.compare(QLatin1String(known), Qt::CaseInsensitive) == 0;
        };
        // A list shows thousands of dates: the known forms are written
        // digit by digit, without a format's parsing.
        result.reserve(10 + 2 * sep.size());
        const auto ymd = [&](int year, int yearWidth, const QString &between) {
            appendDigits(result, year, yearWidth).append(between);
            appendDigits(result, d.month()).append(between);
            appendDigits(result, d.day());
        };
        if (is("YYYY/MM/DD")) {
            ymd(d.year(), 1, sep);
        } else if (is("YY/MM/DD")) {
            ymd(d.year() % 100, 2, sep);
        } else if (is("CC/MM/DD")) {
            ymd(d.year() - 1911, 2, sep);
        } else if (is("CCMMDD")) {
            ymd(d.year() - 1911, 2, QString());
        } else if (is("YYMMDD")) {
            ymd(d.year() % 100, 2, QString());
        } else if (is("YYYY/MM")) {
            appendDigits(result, d.year(), 1).append(QLatin1Char('/'));
            appendDigits(result, d.month());
        } else {
            result = formatPattern(d, code);
        }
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
