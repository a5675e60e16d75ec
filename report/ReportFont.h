// The Chinese face reports are drawn in, made so that a saved PDF's text
// layer gives back the characters that were printed.
//
// A PDF maps each drawn glyph back to a character through the font's
// ToUnicode table. Qt's PDF writer builds that table from the font's cmap,
// taking for each glyph the lowest code point that maps to it. The Noto CJK
// faces draw many ideographs and their Kangxi radical look-alikes with one
// glyph (頁 U+9801 and ⾴ U+2FB4, 入 and ⼊, 日 and ⽇ ...), and the radicals
// come first in Unicode: copy, search and pdftotext got the radicals. The
// report face is the same font with those lower code points left out of its
// cmap, so every shared glyph maps back to its ideograph; a radical typed as
// such still prints, from the original face further down the fallback list.
#pragma once

#include <QByteArray>
#include <QString>

namespace ravelo {

// The family name of the report face, registered with the application's
// fonts on first use; empty when the system's CJK face cannot be found or
// read (reports then use that face as it is).
QString SearchableCjkFamily();

// One face of an OpenType file or collection whose family (name id 1 or 16)
// is `family` and whose weight class is `weight`, rewritten as a standalone
// font named `newFamily`: its cmap keeps one Unicode subtable without the
// code points below an ideograph that share the ideograph's glyph. Empty
// when no such face is in the data or its cmap has no format 12 subtable.
QByteArray BuildSearchableFace(const QByteArray &fontFile, const QString &family, int weight,
                               const QString &newFamily);

} // namespace ravelo
