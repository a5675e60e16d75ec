// SQL literals and date formats.
#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

namespace ravelo {

QString QuotText(const QVariant &value);
QString QuotDate(const QVariant &value, const QString &providerKey = QString());
QString DBDateDisp(const QVariant &value, const QString &format = QString());
QString dateAddSep(const QString &text);

// The one date reader: a date value, or a text "YYYY/MM/DD" or "YY/MM/DD"
// with gDateSep or "-" as separator, optionally followed by a time
// ("hh:mm" or "hh:mm:ss"). Returns an invalid QDateTime when it is no date.
QDateTime ReadDate(const QVariant &value);
bool IsDate(const QVariant &value);

} // namespace ravelo
