// The screens are laid out for the fonts of a Traditional Chinese Windows
// desktop. This maps those names onto fonts a Debian desktop has, so every
// window names its fonts as designed and gets the same replacement.
#pragma once

#include <QFont>
#include <QString>

namespace ravelo {

// 新細明體 is a Ming (serif) face; Noto Serif CJK TC is its counterpart in
// fonts-noto-cjk, with the sans face as the fallback.
inline const QString kMingFamily = QStringLiteral("Noto Serif CJK TC");
inline const QString kMingFallback = QStringLiteral("Noto Sans CJK TC");
// Times New Roman: a serif face that is always installed.
inline const QString kTimesFamily = QStringLiteral("DejaVu Serif");
// Tahoma: the sans face that is always installed.
inline const QString kTahomaFamily = QStringLiteral("DejaVu Sans");

inline QString designFontFamily(const QString &designName)
{
    if (designName == QStringLiteral("新細明體") || designName == QStringLiteral("細明體")
        || designName.compare(QStringLiteral("PMingLiU"), Qt::CaseInsensitive) == 0
        || designName.compare(QStringLiteral("MingLiU"), Qt::CaseInsensitive) == 0)
        return kMingFamily;
    if (designName.compare(QStringLiteral("Times New Roman"), Qt::CaseInsensitive) == 0)
        return kTimesFamily;
    if (designName.compare(QStringLiteral("Tahoma"), Qt::CaseInsensitive) == 0)
        return kTahomaFamily;
    return designName;
}

// The design's font at its point size (fractional sizes such as 11.25 kept).
inline QFont designFont(const QString &designName, double points, bool bold = false)
{
    QFont f(designFontFamily(designName));
    // Chinese text in a Latin face falls back to the Ming face, not to
    // whatever font the system happens to list first.
    f.setFamilies({designFontFamily(designName), kMingFamily, kMingFallback});
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

} // namespace ravelo
