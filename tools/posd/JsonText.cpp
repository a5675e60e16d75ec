#include "tools/posd/JsonText.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace ravelo::posd {

namespace {

char hexDigit(unsigned v)
{
    return char(v < 10 ? '0' + v : 'a' + v - 10);
}

void appendEscape(QByteArray &out, char16_t u)
{
    out.append("\\u", 2);
    out.append(hexDigit((u >> 12) & 0xf));
    out.append(hexDigit((u >> 8) & 0xf));
    out.append(hexDigit((u >> 4) & 0xf));
    out.append(hexDigit(u & 0xf));
}

} // namespace

void appendJsonString(QByteArray &out, QStringView text)
{
    out.append('"');
    const char16_t *p = text.utf16();
    const char16_t *const end = p + text.size();
    while (p != end) {
        const char16_t u = *p++;
        if (u < 0x80) {
            switch (u) {
            case u'"':
                out.append("\\\"", 2);
                break;
            case u'\\':
                out.append("\\\\", 2);
                break;
            case u'\b':
                out.append("\\b", 2);
                break;
            case u'\f':
                out.append("\\f", 2);
                break;
            case u'\n':
                out.append("\\n", 2);
                break;
            case u'\r':
                out.append("\\r", 2);
                break;
            case u'\t':
                out.append("\\t", 2);
                break;
            default:
                if (u < 0x20)
                    appendEscape(out, u);
                else
                    out.append(char(u));
            }
        } else if (u < 0x800) {
            out.append(char(0xc0 | (u >> 6)));
            out.append(char(0x80 | (u & 0x3f)));
        } else if (QChar::isHighSurrogate(u) && p != end && QChar::isLowSurrogate(*p)) {
            const char32_t c = QChar::surrogateToUcs4(u, *p++);
            out.append(char(0xf0 | (c >> 18)));
            out.append(char(0x80 | ((c >> 12) & 0x3f)));
            out.append(char(0x80 | ((c >> 6) & 0x3f)));
            out.append(char(0x80 | (c & 0x3f)));
        } else if (QChar::isSurrogate(u)) {
            // A lone half of a pair has no UTF-8 form: escaped.
            appendEscape(out, u);
        } else {
            out.append(char(0xe0 | (u >> 12)));
            out.append(char(0x80 | ((u >> 6) & 0x3f)));
            out.append(char(0x80 | (u & 0x3f)));
        }
    }
    out.append('"');
}

JsonObjectText &JsonObjectText::setJson(const QString &name, QByteArray value)
{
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
    qsizetype size = 2;
    for (const auto &[name, value] : m_members)
        size += name.size() + value.size() + 4;
    QByteArray out;
    out.reserve(size);
    out.append('{');
    for (const auto &[name, value] : m_members) {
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
