// The shipped message texts and the catalogue file built from them.
#include "app/ScriptedUi.h"
#include "app/globals.h"
#include "app/settings.h"
#include "db/catalogue.h"
#include "tests/common/TestRegistry.h"
#include "tests/common/TmpfsMount.h"
#include "tests/tools/AdminFixture.h"
#include "tools/admin/Admin.h"

#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

using namespace ravelo;
using namespace ravelo::admin;

namespace {

// Every message id the program looks up.
const QStringList kProgramIds{ "ProgStopRun", "Connect_KQMENU_Fail", "ErrorNoUserRec", "ErrorNoRightRec",
                               "ErrorNoRunRight", "INITMODE", "BROWSEMODE", "ADDNEWMODE", "UPDATEMODE",
                               "PRINTCFGMODE", "RecBOF", "RecEOF", "ConfirmDelete", "NoDataToDelete",
                               "ErrorDelRec", "UPDATED", "ErrorIO", "PrintOK", "ErrorPrint" };
// The five mode captions, all also in kProgramIds, that modeCaptionsFitTheLabel holds to the
// label's width; catalogue entries outside this list are skipped there.
const QStringList kModeIds{ "INITMODE", "BROWSEMODE", "ADDNEWMODE", "UPDATEMODE", "PRINTCFGMODE" };

// Runs the admin tool in-process with its output and error streams captured in local strings, and
// returns runAdmin's exit code; the error text goes to err only when a pointer is given, and
// standard output is dropped.
int runAdminCommand(const QStringList &args, QString *err = nullptr)
{
    QString o, e;
    QTextStream out(&o), es(&e);
    AdminIo io{ out, es, {} };
    const int code = runAdmin(args, io);
    // Flushing first makes text still buffered in the QTextStream reach e before it is copied out;
    // without it a short error message could come back empty.
    es.flush();
    if (err)
        *err = e;
    return code;
}

// Reads a whole file for byte-for-byte comparisons; a file that cannot be opened, a missing one
// included, gives an empty array.
QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Reads the Msg table of a catalogue into a map from id to text, opened read-only so checking a
// file cannot change it; a file that fails to open gives an empty map, and a repeated MsgID keeps
// the last row read.
QMap<QString, QString> rowsOf(const QString &path)
{
    QMap<QString, QString> rows;
    {
        // A fixed connection name that each call adds and removes again, so two calls must not
        // overlap.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tst_admin_cat"));
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(QStringLiteral("SELECT MsgID, MsgText FROM Msg"), db);
            while (q.next())
                rows.insert(q.value(0).toString(), q.value(1).toString());
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("tst_admin_cat"));
    return rows;
}

// Writes text over any existing file; a failed QVERIFY here returns only from this helper, though
// the failure is still recorded for the running test function.
void writeText(const QString &path, const QByteArray &text)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

} // namespace

// Checks the shipped message texts, and the catalogue database that the admin command
// init-catalogue builds, rebuilds, and refuses to build from bad input.
class TestAdminCatalogue : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::InstallTree> m_tree;
    // Binary folder of the install tree, where lookupsFromTheBuiltCatalogue puts KQMSG.MDB for the
    // program's own lookups.
    QString m_bin;

private slots:
    void initTestCase()
    {
        // One install tree serves every test function and is removed in cleanupTestCase.
        m_tree = std::make_unique<test::InstallTree>();
        QVERIFY(m_tree->ok());
        m_bin = m_tree->bin();
    }
    void cleanupTestCase() { m_tree.reset(); }

    void everyIdHasAText()
    {
        // The (id, text) pairs are put in a map so each program id is found directly; if an id
        // appeared twice the last text would win.
        const MsgTexts texts = ReadCatalogueTexts();
        QMap<QString, QString> byId;
        for (const auto &t : texts)
            byId.insert(t.first, t.second);
        for (const QString &id : kProgramIds) {
            QVERIFY2(byId.contains(id), qPrintable(id));
            const QString text = byId.value(id);
            // A blank text, or one that only repeats its id, would look the same as a missing
            // entry, since LocalMsg hands back the id itself for an unknown message. The next
            // check needs at least one character at or above U+4E00, the start of the CJK Unified
            // Ideographs block, so an ASCII-only text fails.
            QVERIFY2(!text.trimmed().isEmpty() && text != id, qPrintable(id));
            // Traditional Chinese for the clerk.
            QVERIFY2(std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x4E00; }),
                     qPrintable(id));
        }
    }

    // Each mode caption must be at most five characters and at most 110 pixels wide at 12 points;
    // if the named font is not installed, QFont substitutes another, and the width is measured
    // with that one.
    void modeCaptionsFitTheLabel()
    {
        // The mode label is 1650 twips (110 pixels) wide.
        QFont font(QStringLiteral("Noto Sans CJK TC"));
        font.setPointSize(12);
        const QFontMetrics fm(font);
        // Only entries whose id is in kModeIds are measured; every other text passes untouched.
        for (const auto &t : ReadCatalogueTexts()) {
            if (!kModeIds.contains(t.first))
                continue;
            QVERIFY2(t.second.size() <= 5, qPrintable(t.first));
            QVERIFY2(fm.horizontalAdvance(t.second) <= 110, qPrintable(t.first + QLatin1Char(' ') + t.second));
        }
    }

    void lookupsFromTheBuiltCatalogue()
    {
        // The catalogue is built under the file name and folder the program's own lookup uses,
        // after removing any earlier copy so it is built from nothing.
        const QString path = QDir(m_bin).filePath(QStringLiteral("KQMSG.MDB"));
        QFile::remove(path);
        QString err;
        // Without --from the command builds from the shipped texts, the same list
        // ReadCatalogueTexts returns, which is why every pair can be looked up below.
        QCOMPARE(runAdminCommand({ "init-catalogue", path }, &err), 0);
        QVERIFY(err.isEmpty());
        QVERIFY(InitMsgDB());
        for (const auto &t : ReadCatalogueTexts())
            QCOMPARE(LocalMsg(t.first), t.second);
        // An unknown id comes back unchanged rather than as an error or an empty string.
        QCOMPARE(LocalMsg(QStringLiteral("NoSuchMessage")), QStringLiteral("NoSuchMessage"));
        // Neither the lookups nor the missing id put anything on the scripted UI's list of shown
        // messages.
        QVERIFY(m_tree->ui.shown.isEmpty());
    }

    void rebuildKeepsOtherRows()
    {
        const QString path = m_tree->path(QStringLiteral("rebuild.MDB"));
        const QString tsv = m_tree->path(QStringLiteral("texts.tsv"));
        // The first text file has a comment line, CRLF endings and a trailing blank line, none of
        // which become rows; "%%1" is stored as written.
        writeText(tsv, "# comment\r\nRecBOF\t舊的文字\r\nCustom\t自訂訊息 %%1\r\n\r\n");
        QCOMPARE(runAdminCommand({ "init-catalogue", path, "--from", tsv }), 0);
        writeText(tsv, "RecBOF\t已經是第一筆資料!\n");
        QCOMPARE(runAdminCommand({ "init-catalogue", path, "--from", tsv }), 0);
        const QMap<QString, QString> rows = rowsOf(path);
        // Only RecBOF was in the second file, yet Custom is still there: a rebuild replaces the
        // texts of the ids it is given and keeps the other rows, giving 2 rows in all.
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.value(QStringLiteral("RecBOF")), QStringLiteral("已經是第一筆資料!"));
        QCOMPARE(rows.value(QStringLiteral("Custom")), QStringLiteral("自訂訊息 %%1"));
    }

    // Each row is a text file init-catalogue must refuse, with a phrase its error must contain:
    // the line number for a bad line, "twice" for a repeated id, and a whole-file reason for input
    // that is never parsed.
    void badTextFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("mentions");
        QTest::newRow("no tab") << QByteArray("RecBOF\t第一筆\nRecEOF 最後一筆\n") << "line 2";
        QTest::newRow("id given twice") << QByteArray("RecBOF\ta\nRecBOF\tb\n") << "twice";
        QTest::newRow("id too long") << QByteArray(QByteArray(31, 'X') + "\ttext\n") << "line 1";
        QTest::newRow("empty id") << QByteArray("\ttext\n") << "line 1";
        // Not a text table at all: refused before it is read.
        QTest::newRow("not UTF-8") << QByteArray("RecBOF\t\xa4\x77\xb8\x67\n") << "is not UTF-8 text";
        // The explicit length of 13 keeps the NUL byte and the bytes after it, which the plain
        // char-pointer constructor would cut off.
        QTest::newRow("binary") << QByteArray("RecBOF\tab\0cd\n", 13) << "is not UTF-8 text";
        // 1024 × 1024 bytes of x plus the id, tab and newline put the file just past 1024 KB.
        QTest::newRow("larger than a table")
            << QByteArray("RecBOF\t" + QByteArray(1024 * 1024, 'x') + "\n") << "is larger than 1024 KB";
    }
    // A bad file must give exit code 1, one error line, and no catalogue file; then, over a
    // catalogue built from the shipped texts, the same file must leave it unchanged byte for byte.
    void badTextFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, mentions);
        const QString tsv = m_tree->path(QStringLiteral("bad.tsv"));
        const QString path = m_tree->path(QStringLiteral("bad.MDB"));
        writeText(tsv, content);
        QFile::remove(path);
        QString err;
        QCOMPARE(runAdminCommand({ "init-catalogue", path, "--from", tsv }, &err), 1);
        QVERIFY2(err.contains(mentions), qPrintable(err));
        // Exactly one newline: the refusal is a single line, whatever the input holds.
        QCOMPARE(err.count(QLatin1Char('\n')), 1);
        QVERIFY(!QFile::exists(path));
        // Over an existing catalogue: left byte for byte as it was.
        QCOMPARE(runAdminCommand({ "init-catalogue", path }), 0);
        const QByteArray before = bytesOf(path);
        QCOMPARE(runAdminCommand({ "init-catalogue", path, "--from", tsv }), 1);
        QCOMPARE(bytesOf(path), before);
    }

    // /dev/zero would never reach an end if read, and "." is a folder; both must be refused by
    // what the path is, before any catalogue file is made.
    void notATextFile_data()
    {
        QTest::addColumn<QString>("from");
        QTest::newRow("a device that never ends") << QStringLiteral("/dev/zero");
        QTest::newRow("a folder") << QStringLiteral(".");
    }
    void notATextFile()
    {
        QFETCH(QString, from);
        const QString path = m_tree->path(QStringLiteral("device.MDB"));
        QFile::remove(path);
        QString err;
        QCOMPARE(runAdminCommand({ "init-catalogue", path, "--from", from }, &err), 1);
        QVERIFY2(err.contains(QStringLiteral("is not a text file")), qPrintable(err));
        QVERIFY(!QFile::exists(path));
    }

    // The catalogue is written beside itself and replaces the old one only
    // when complete: a full disk leaves the old one as it was.
    void fullDiskKeepsTheCatalogue()
    {
        // whyNot gives a reason when a tmpfs cannot be mounted here, and the test is then skipped
        // rather than failed.
        const QString why = test::TmpfsMount::whyNot();
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        // A small tmpfs, 512 in TmpfsMount's own units, which fill() later packs so the rebuild
        // has no room to write.
        test::TmpfsMount disk(m_tree->path(QStringLiteral("full")), 512);
        QVERIFY(disk.ok());
        const QString path = disk.path(QStringLiteral("KQMSG.MDB"));
        QCOMPARE(runAdminCommand({ "init-catalogue", path }), 0);
        const QByteArray before = bytesOf(path);
        const QString tsv = m_tree->path(QStringLiteral("many.tsv"));
        QByteArray many;
        // 4000 rows of about 110 bytes make roughly 440 KB, under the 1024 KB input limit, so the
        // refusal comes from the write and not from the size check.
        for (int i = 0; i < 4000; ++i)
            many += "Text" + QByteArray::number(i) + "\t" + QByteArray(100, 'x') + "\n";
        writeText(tsv, many);
        // The disk is filled only after the first catalogue exists, so the rebuild is the write
        // that fails.
        QVERIFY(disk.fill());
        QString err;
        QCOMPARE(runAdminCommand({ "init-catalogue", path, "--from", tsv }, &err), 1);
        QVERIFY2(err.contains(QStringLiteral("cannot write the catalogue")), qPrintable(err));
        QCOMPARE(bytesOf(path), before);
        // No half-written copy is left behind either.
        QCOMPARE(QDir(disk.path(QString())).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
                 QStringList({".filler", "KQMSG.MDB"}));
    }

    // The catalogue made by the build must hold a non-empty text for every id the program looks
    // up.
    void installedCatalogueIsBuilt()
    {
        // The build runs "ravelo-admin init-catalogue" on resources/messages.tsv.
        const QString built = QStringLiteral(RAVELO_BINARY_DIR "/tools/admin/KQMSG.MDB");
        QVERIFY2(QFile::exists(built), qPrintable(built));
        const QMap<QString, QString> rows = rowsOf(built);
        for (const QString &id : kProgramIds)
            QVERIFY2(!rows.value(id).isEmpty(), qPrintable(id));
        // Read by the program without writing beside it: no write-ahead log.
        QVERIFY(!QFile::exists(built + QStringLiteral("-wal")));
    }
};

RAVELO_TEST(TestAdminCatalogue)
#include "tst_admin_catalogue.moc"
