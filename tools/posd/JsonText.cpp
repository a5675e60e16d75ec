/*
 * Builds JSON text byte by byte instead of through a QJsonObject tree. appendJsonString turns
 * UTF-16 text into a quoted UTF-8 JSON string, escaping quotes, backslashes, control characters
 * and unpaired surrogates. JsonObjectText keeps its members in a vector sorted by name. Each set
 * overload turns its value into finished JSON text and hands it to setJson. text() then joins the
 * members as name:value pairs inside braces.
 */
#include "tools/posd/JsonText.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace ravelo::posd {

namespace {

char hexDigit(unsigned v)
{
    // v must be 0..15; for example 11 gives 'a' + 1, which is 'b'.
    return char(v < 10 ? '0' + v : 'a' + v - 10);
}

char *writeEscape(char *d, char16_t u)
{
    *d++ = '\\';
    *d++ = 'u';
    *d++ = hexDigit((u >> 12) & 0xf);
    *d++ = hexDigit((u >> 8) & 0xf);
    *d++ = hexDigit((u >> 4) & 0xf);
    *d++ = hexDigit(u & 0xf);
    return d;
}

} // namespace

void appendJsonString(QByteArray &out, QStringView text)
{
    // Written in place: room for the worst case (every unit six bytes, as
    // an escape), then cut to what was written.
    const qsizetype start = out.size();
    // No UTF-16 unit needs more than six bytes: an escape takes six, a BMP character at most
    // three, and a surrogate pair four bytes for two units. The two quotes add two more.
    out.resize(start + 2 + 6 * text.size());
    char *d = out.data() + start;
    *d++ = '"';
    const char16_t *p = text.utf16();
    const char16_t *const end = p + text.size();
    while (p != end) {
        const char16_t u = *p++;
        if (u < 0x80) {
            char escaped = 0;
            switch (u) {
            case u'"':
                escaped = '"';
                break;
            case u'\\':
                escaped = '\\';
                break;
            case u'\b':
                escaped = 'b';
                break;
            case u'\f':
                escaped = 'f';
                break;
            case u'\n':
                escaped = 'n';
                break;
            case u'\r':
                escaped = 'r';
                break;
            case u'\t':
                escaped = 't';
                break;
            default:
                break;
            }
            if (escaped) {
                *d++ = '\\';
                *d++ = escaped;
            } else if (u < 0x20) {
                d = writeEscape(d, u);
            } else {
                *d++ = char(u);
            }
        } else if (u < 0x800) {
            *d++ = char(0xc0 | (u >> 6));
            *d++ = char(0x80 | (u & 0x3f));
        } else if (QChar::isHighSurrogate(u) && p != end && QChar::isLowSurrogate(*p)) {
            // For example, the pair D83D DE00 is U+1F600, which is written as the four bytes F0 9F
            // 98 80.
            const char32_t c = QChar::surrogateToUcs4(u, *p++);
            *d++ = char(0xf0 | (c >> 18));
            *d++ = char(0x80 | ((c >> 12) & 0x3f));
            *d++ = char(0x80 | ((c >> 6) & 0x3f));
            *d++ = char(0x80 | (c & 0x3f));
        } else if (QChar::isSurrogate(u)) {
            // A lone half of a pair has no UTF-8 form: escaped.
            d = writeEscape(d, u);
        } else {
            *d++ = char(0xe0 | (u >> 12));
            *d++ = char(0x80 | ((u >> 6) & 0x3f));
            *d++ = char(0x80 | (u & 0x3f));
        }
    }
    *d++ = '"';
    // Drops the unused room reserved for the worst case, so out ends just after the closing quote.
    out.truncate(d - out.constData());
}

JsonObjectText &JsonObjectText::setJson(const QString &name, QByteArray value)
{
    // The vector stays sorted by QString's operator<, so text() needs no sort; an equal name found
    // here is replaced rather than added twice.
    const auto at = std::lower_bound(m_members.begin(), m_members.end(), name,
                                     [](const std::pair<QString, QByteArray> &m, const QString &n) { return m.first < n; });
    if (at != m_members.end() && at->first == name)
        at->second = std::move(value);
    else
        m_members.insert(at, {name, std::move(value)});
    return *this;
}

JsonObjectText &JsonObjectText::set(const QString &name, QStringView text)
{
    QByteArray value;
    value.reserve(text.size() + 2);
    appendJsonString(value, text);
    return setJson(name, std::move(value));
}

JsonObjectText &JsonObjectText::set(const QString &name, bool value)
{
    return setJson(name, value ? QByteArray("true") : QByteArray("false"));
}

JsonObjectText &JsonObjectText::set(const QString &name, int value)
{
    return setJson(name, QByteArray::number(value));
}

JsonObjectText &JsonObjectText::set(const QString &name, double value)
{
    // JSON has no infinity and no NaN.
    return setJson(name, std::isfinite(value) ? QByteArray::number(value, 'g', QLocale::FloatingPointShortest)
                                              : QByteArray("null"));
}

QByteArray JsonObjectText::text() const
{
    // This is only a reservation estimate: names are counted in UTF-16 units, not bytes. The extra
    // 4 covers the name's two quotes, the colon and a comma.
    qsizetype size = 2;
    for (const auto &[name, value] : m_members)
        size += name.size() + value.size() + 4;
    QByteArray out;
    out.reserve(size);
    out.append('{');
    for (const auto &[name, value] : m_members) {
        // A size above 1 means some member already follows the '{', so a comma is needed.
        if (out.size() > 1)
            out.append(',');
        appendJsonString(out, name);
        out.append(':');
        out.append(value);
    }
    out.append('}');
    return out;
}

} // namespace ravelo::posd
