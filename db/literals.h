// SQL literals and date formats.
#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

namespace ravelo {

// A text as an SQL literal: quotes doubled, trimmed, and a UTF-16 half
// without its other half replaced by U+FFFD: SQLite reads such a half
// together with the next unit, which would swallow the closing quote.
QString QuotText(const QVariant &value);
// True when the text is whole Unicode without NUL: no UTF-16 half without
// its other half (JSON's "\ud800" gives one), no character that a database
// text cannot hold. Texts from a till are refused at the edge otherwise.
bool IsStorableText(const QString &text);
// The text with every UTF-16 half without its other half as U+FFFD.
QString WithoutLoneSurrogates(const QString &text);
QString QuotDate(const QVariant &value, const QString &providerKey = QString());
// "yyyy/MM/dd HH:mm:ss", the form dates are written in; empty for an
// invalid one.
QString DateTimeText(const QDateTime &dt);
QString DBDateDisp(const QVariant &value, const QString &format = QString());
QString dateAddSep(const QString &text);

// The one date reader. It reads a date value; a text in the full form, a
// four-digit year, month and day separated by gDateSep, "/", "-" or ".",
// optionally followed by a time ("hh:mm" or "hh:mm:ss"); and a text in the
// display form of gCalendarFmt, so that whatever DBDateDisp shows reads back
// as the same day: ROC years under the "C" codes, two-digit years, forms
// without separators, a pattern of Y, M and D letters. A format that leaves
// out the day, month or year (YYYY/MM) has no display form to read: such a
// date must be typed in a full form. Under the codes that are neither ROC nor
// a pattern, year/month/day with a two-digit year is read too. A two-digit
// year is the one nearest to this year (50 years back to 49 ahead). Returns
// an invalid QDateTime when it is no date.
QDateTime ReadDate(const QVariant &value);
bool IsDate(const QVariant &value);

// The text a date field keeps when the clerk leaves it: the trimmed text
// with separators added (dateAddSep) when that reads as a date, else the
// trimmed text when it is the display form exactly as DBDateDisp writes it
// (CCMMDD's seven digits, a pattern's own separators); empty when it is no
// date.
QString TypedDate(const QString &text);

// A year and month without a day, as the day-less display format YYYY/MM
// writes them: a four-digit year, a separator (gDateSep, "/", "-" or "."),
// a one- or two-digit month. The first day of that month; invalid for
// anything else.
QDate ReadYearMonth(const QString &text);

// A date stored as text ("YYYY/MM/DD"), whatever the display format; empty
// when the value is no date.
QString DayText(const QVariant &value);
// The same of a day, or with another separator ("YYYYMMDD" with none); empty
// for an invalid day. Written by hand, as QDate::toString writes it: a
// format parsed per call showed in the service's profile.
QString DayText(const QDate &day, QLatin1StringView separator = QLatin1StringView("/"));
// The full form of a date with its time ("YYYY/MM/DD hh:mm:ss"), which every
// display format reads; empty when the value is no date.
QString FullDateText(const QVariant &value);

} // namespace ravelo
