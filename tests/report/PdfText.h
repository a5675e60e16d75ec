// Reading rendered reports back with poppler-utils (pdfinfo, pdftotext,
// pdffonts), so tests check what is on the page, not what the code meant.
#pragma once

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace ravelo {

inline QString runPoppler(const QString &tool, const QStringList &args)
{
    QProcess p;
    p.start(tool, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// -1 when the file cannot be read.
inline int pdfPageCount(const QString &pdf)
{
    const QRegularExpression re(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = re.match(runPoppler(QStringLiteral("pdfinfo"), {pdf}));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The first page's size as pdfinfo gives it, e.g. "792 x 612 pts (letter)".
inline QString pdfPageSize(const QString &pdf)
{
    const QRegularExpression re(QStringLiteral("^Page size:\\s+(.*)$"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = re.match(runPoppler(QStringLiteral("pdfinfo"), {pdf}));
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

// The text of one page (0: every page), layout kept.
inline QString pdfText(const QString &pdf, int page = 0)
{
    QStringList args{QStringLiteral("-layout")};
    if (page > 0)
        args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
    args << pdf << QStringLiteral("-");
    // As a reader's search or copy would get it: no normalising, so a glyph
    // that maps back to a look-alike character fails the check.
    return runPoppler(QStringLiteral("pdftotext"), args);
}

// True when a font whose name contains family is in the file and every font
// is embedded.
inline bool pdfFontsEmbedded(const QString &pdf, const QString &family)
{
    const QStringList lines = runPoppler(QStringLiteral("pdffonts"), {pdf}).split(QLatin1Char('\n'));
    bool found = false;
    for (int i = 2; i < lines.size(); ++i) {
        const QString line = lines[i];
        if (line.trimmed().isEmpty())
            continue;
        // Columns: name type encoding emb sub uni object ID.
        const QStringList cols = line.simplified().split(QLatin1Char(' '));
        if (cols.size() < 6)
            return false;
        if (cols[cols.size() - 5] != QStringLiteral("yes"))
            return false;
        if (line.contains(family))
            found = true;
    }
    return found;
}

} // namespace ravelo
