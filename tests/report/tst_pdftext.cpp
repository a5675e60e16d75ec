// The text layer of a saved report: what pdftotext (and so search and copy)
// reads back must be the characters that were printed, for every Chinese
// character the program's texts and the demo data use.
#include "report/ReportDocument.h"
#include "report/ReportFont.h"
#include "tests/common/TestRegistry.h"
#include "tests/report/PdfText.h"

#include <QDirIterator>
#include <QFile>
#include <QRawFont>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

using namespace ravelo;

namespace {

// The radical blocks are left out: the program's texts never use them
// (only comments that explain them do).
bool isCjk(char32_t c)
{
    return c >= 0x2E80 && !(c <= 0x2FDF) && c != 0xFEFF;
}

// Every CJK character of the message catalogue, the captions and messages
// in the program's code and the demo data, in code point order.
QString programCharacters()
{
    const QString root = QStringLiteral(RAVELO_SOURCE_DIR);
    QStringList files{root + QStringLiteral("/resources/messages.tsv")};
    for (const char *dir : {"app", "db", "tickets", "ui", "report", "main", "tools"}) {
        QDirIterator it(root + QLatin1Char('/') + QLatin1String(dir), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
    }
    QSet<char32_t> seen;
    for (const QString &path : files) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const char32_t c : QString::fromUtf8(f.readAll()).toUcs4())
            if (isCjk(c))
                seen.insert(c);
    }
    std::vector<char32_t> sorted(seen.begin(), seen.end());
    std::sort(sorted.begin(), sorted.end());
    return QString::fromUcs4(sorted.data(), qsizetype(sorted.size()));
}

QString withoutSpace(QString s)
{
    s.remove(QRegularExpression(QStringLiteral("\\s")));
    return s;
}

} // namespace

class TestPdfText : public QObject
{
    Q_OBJECT

private slots:
    // The characters the program prints include the ones whose glyphs the
    // CJK faces share with Kangxi radicals (頁 入 用 白 金 日 ...); each comes
    // back as itself, in the regular and the bold face, in table cells and
    // paragraphs.
    void everyProgramCharacterRoundTrips_data()
    {
        QTest::addColumn<QString>("font");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("inTable");
        QTest::newRow("標楷體 regular, table cells") << "標楷體" << false << true;
        QTest::newRow("標楷體 bold, paragraphs") << "標楷體" << true << false;
        // The design's Ming face maps onto the same system face.
        QTest::newRow("新細明體, paragraphs") << "新細明體" << false << false;
    }
    void everyProgramCharacterRoundTrips()
    {
        QFETCH(QString, font);
        QFETCH(bool, bold);
        QFETCH(bool, inTable);
        const QString chars = programCharacters();
        QVERIFY2(chars.size() > 200, qPrintable(chars));
        for (const QChar probe : QStringLiteral("頁入用白金日"))
            QVERIFY(chars.contains(probe));

        // Twelve characters a cell or line, with digits and Latin letters
        // among them as the reports mix them.
        QStringList chunks;
        for (int i = 0; i < chars.size(); i += 12)
            chunks << chars.mid(i, 12) + QStringLiteral("A%1").arg(i);
        ReportDocument doc;
        doc.FontName = font;
        doc.FontBold = bold;
        doc.StartDoc();
        if (inTable) {
            doc.TableSeparators = QStringLiteral("|;");
            QString body;
            for (int i = 0; i < chunks.size(); i += 3)
                body += chunks.mid(i, 3).join(QLatin1Char('|')) + QLatin1Char(';');
            doc.AddTable(QStringLiteral("<3400|<3400|<3400;"), QString(), body);
        } else {
            for (const QString &c : chunks)
                doc.Paragraph(c);
        }
        doc.EndDoc();
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("chars.pdf"));
        QVERIFY(doc.SavePDF(pdf));
        const QString text = withoutSpace(pdfText(pdf));
        for (const QString &c : chunks)
            QVERIFY2(text.contains(c), qPrintable(c + QStringLiteral(" not in: ") + text));
        for (const char32_t c : text.toUcs4())
            QVERIFY2(!(c >= 0x2E80 && c <= 0x2FDF), qPrintable(QString::fromUcs4(&c, 1)));
    }

    // The report face has the ideographs and the full-width punctuation,
    // not the radicals that share their glyphs.
    void rewrittenFaceKeepsIdeographs()
    {
        const QString family = SearchableCjkFamily();
        QVERIFY2(!family.isEmpty(), "no CJK face found to rewrite");
        QFont f(family);
        f.setStyleStrategy(QFont::NoFontMerging);
        const QRawFont raw = QRawFont::fromFont(f, QFontDatabase::TraditionalChinese);
        QCOMPARE(raw.familyName(), family);
        QVERIFY(raw.supportsCharacter(0x9801)); // 頁
        QVERIFY(!raw.supportsCharacter(0x2FB4)); // its radical, from the fallback face instead
        QVERIFY(raw.supportsCharacter(0x4E00));
        QVERIFY(raw.supportsCharacter(0xFF0C)); // ，
    }

    // Damaged or foreign font data gives no face rather than a read past
    // its end.
    void damagedFontData_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("collection header only") << QByteArray::fromHex("747463660001000000000fff");
        QTest::newRow("face offset past the end") << QByteArray::fromHex("7474636600010000000000017fffffff");
        QTest::newRow("table directory past the end") << QByteArray::fromHex("4f54544f00ff0000000000000000");
        QFile real(QStringLiteral("/usr/share/fonts/opentype/noto/NotoSerifCJK-Regular.ttc"));
        if (real.open(QIODevice::ReadOnly))
            QTest::newRow("real collection cut short") << real.read(200000);
    }
    void damagedFontData()
    {
        QFETCH(QByteArray, data);
        QVERIFY(BuildSearchableFace(data, QStringLiteral("Noto Serif CJK TC"), 400, QStringLiteral("X")).isEmpty());
    }
};

RAVELO_TEST(TestPdfText)
#include "tst_pdftext.moc"
