// KQPARAM.INI rules, InitGlobal defaults and the start-up trimming of logs.
#include "app/globals.h"
#include "app/settings.h"
#include "app/errors.h"
#include "tests/common/TestRegistry.h"
#include "tests/common/TmpfsMount.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace ravelo;

namespace {
// Truncate makes each call replace the bytes left by the previous data row; a failed open records
// a failure and returns from this helper only.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}
} // namespace

// All functions share one temporary tree, bin/ beside DAT/ and LOG/. The expected paths show
// InitGlobal looking for DAT and LOG next to the program folder, and later functions inherit the
// KQPARAM.INI left by earlier ones.
class TestSettings : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    QString m_bin;

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        // The installation layout: bin/ beside DAT/ and LOG/.
        QDir root(m_tmp.path());
        QVERIFY(root.mkpath(QStringLiteral("bin")));
        QVERIFY(root.mkpath(QStringLiteral("DAT")));
        QVERIFY(root.mkpath(QStringLiteral("LOG")));
        m_bin = root.filePath(QStringLiteral("bin"));
        // With exe name Ravelo the expected log files are Ravelo.LOG and Ravelo.ERR.
        setProgramDir(m_bin);
        setExeName(QStringLiteral("Ravelo"));
    }
    void cleanupTestCase()
    {
        // Cleared so later test classes run in the same process do not inherit this temporary
        // tree.
        setProgramDir(QString());
        setExeName(QString());
    }

    void readIni_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        // Lines end in CRLF, the same key appears earlier under [Other], one value has blanks
        // around it, one is empty, and one line starts with ';'.
        const QByteArray base = "[Other]\r\nCustName=wrong\r\n[PARAM]\r\nCustName =  晨嶺百貨  \r\nEmpty=\r\n"
                                "; comment=x\r\nDateSep=-\r\n";
        QTest::newRow("value trimmed") << base << "PARAM" << "CustName" << "晨嶺百貨";
        QTest::newRow("section any case") << base << "param" << "CustName" << "晨嶺百貨";
        QTest::newRow("key any case") << base << "PARAM" << "CUSTNAME" << "晨嶺百貨";
        // The lowercase key still finds only the [Other] value, so lookup stays inside the named
        // section.
        QTest::newRow("other section") << base << "Other" << "custname" << "wrong";
        QTest::newRow("missing key") << base << "PARAM" << "LogoFile" << "";
        QTest::newRow("missing section") << base << "NOPE" << "CustName" << "";
        QTest::newRow("empty value") << base << "PARAM" << "Empty" << "";
        // A line starting with ';' is not read as a key.
        QTest::newRow("comment line") << base << "PARAM" << "; comment" << "";
        // Values are capped at 255 characters: 256 x's read back as 255.
        QTest::newRow("256 cut to 255") << QByteArray("[PARAM]\nLong=" + QByteArray(256, 'x') + "\n") << "PARAM"
                                        << "Long" << QString(255, QLatin1Char('x'));
        QTest::newRow("255 kept") << QByteArray("[PARAM]\nLong=" + QByteArray(255, 'y') + "\n") << "PARAM" << "Long"
                                  << QString(255, QLatin1Char('y'));
        // A UTF-8 byte order mark before the first section header must not hide that header.
        QTest::newRow("utf8 bom") << QByteArray("\xEF\xBB\xBF[PARAM]\nA=1\n") << "PARAM" << "A" << "1";
    }
    void readIni()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        const QString path = m_tmp.filePath(QStringLiteral("read.ini"));
        writeFile(path, content);
        QCOMPARE(ReadIni(path, section, key), expected);
    }

    void readIniMissingFile()
    {
        // A missing file reads as an empty string, the same as a missing key.
        QCOMPARE(ReadIni(m_tmp.filePath(QStringLiteral("none.ini")), QStringLiteral("PARAM"), QStringLiteral("A")),
                 QString());
    }

    void defaultsWithoutIniFile()
    {
        // With no KQPARAM.INI every value must come from the defaults.
        QFile::remove(QDir(m_tmp.path()).filePath(QStringLiteral("DAT/KQPARAM.INI")));
        // The stale value must be replaced by the empty default, not left in place.
        gCustName = QStringLiteral("stale");
        InitGlobal();
        QCOMPARE(gIniFile, QDir::cleanPath(m_tmp.path() + QStringLiteral("/DAT/KQPARAM.INI")));
        QCOMPARE(gLogFile, QDir::cleanPath(m_tmp.path() + QStringLiteral("/LOG/Ravelo.LOG")));
        QCOMPARE(gErrFile, QDir::cleanPath(m_tmp.path() + QStringLiteral("/LOG/Ravelo.ERR")));
        QCOMPARE(gCalendarFmt, QStringLiteral("YYYY/MM/DD"));
        QCOMPARE(gDateSep, QStringLiteral("/"));
        QCOMPARE(gAmtFmt, QStringLiteral("#,##0"));
        QCOMPARE(gCustName, QString());
        QCOMPARE(gLogoFile, QString());
        QCOMPARE(gPrintCheckLogo, QString());
        // The system user name is cut to 20 characters.
        QCOMPARE(gUserID, GetWinUserName().left(20));
        QCOMPARE(gWSName, GetWSName());
        QCOMPARE(gDateQuote, QStringLiteral("'"));
        // InitGlobal makes the program folder current; canonicalPath lets a linked temporary
        // folder still match.
        QCOMPARE(QDir::currentPath(), QDir(m_bin).canonicalPath());
    }

    void valuesFromIniFile()
    {
        // 25 characters, more than the 20 kept from a system user name.
        const QString longUser(25, QLatin1Char('u'));
        // DateSep and the first Calendar are empty, PrintCheckLogo is relative and a second
        // Calendar comes last.
        writeFile(QDir(m_tmp.path()).filePath(QStringLiteral("DAT/KQPARAM.INI")),
                  "[PARAM]\nCustName=晨嶺\nCalendar=\nDateSep=\nPrintCheckLogo=check.bmp\nAmtFmt=0.00\n"
                  "DefUserID="
                      + longUser.toUtf8() + "\nCalendar=CC/MM/DD\n");
        InitGlobal();
        QCOMPARE(gCustName, QStringLiteral("晨嶺"));
        // The first Calendar line wins and it is empty: default.
        QCOMPARE(gCalendarFmt, QStringLiteral("YYYY/MM/DD"));
        // An empty value falls back to its default rather than staying empty.
        QCOMPARE(gDateSep, QStringLiteral("/"));
        // A relative logo name is resolved against the DAT folder.
        QCOMPARE(gPrintCheckLogo, QDir::cleanPath(m_tmp.path() + QStringLiteral("/DAT/check.bmp")));
        QCOMPARE(gAmtFmt, QStringLiteral("0.00"));
        // A configured user id is used whole; only the system user name is cut.
        QCOMPARE(gUserID, longUser);
    }

    void folderArgument()
    {
        const QString dir = m_tmp.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(dir));
        writeFile(dir + QStringLiteral("/MY.INI"), "[PARAM]\nCustName=here\n");
        // Given a folder, the INI name is taken inside it and both logs go into that same folder
        // instead of LOG.
        InitGlobal(QStringLiteral("MY.INI"), dir);
        QCOMPARE(gIniFile, QDir::cleanPath(dir + QStringLiteral("/MY.INI")));
        QCOMPARE(gLogFile, QDir::cleanPath(dir + QStringLiteral("/Ravelo.LOG")));
        QCOMPARE(gErrFile, QDir::cleanPath(dir + QStringLiteral("/Ravelo.ERR")));
        QCOMPARE(gCustName, QStringLiteral("here"));
    }

    void trimLogs_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("kept");
        // The limit is 1000 * 1024 = 1,024,000 bytes; a file of exactly that size stays and
        // 1,024,001 bytes is deleted.
        QTest::newRow("exactly the limit stays") << qint64(1000 * 1024) << true;
        QTest::newRow("one byte over is deleted") << qint64(1000 * 1024 + 1) << false;
        QTest::newRow("small stays") << qint64(10) << true;
    }
    void trimLogs()
    {
        QFETCH(qint64, size);
        QFETCH(bool, kept);
        const QString log = QDir(m_tmp.path()).filePath(QStringLiteral("LOG/Ravelo.LOG"));
        const QString err = QDir(m_tmp.path()).filePath(QStringLiteral("LOG/Ravelo.ERR"));
        writeFile(log, QByteArray(size, 'a'));
        writeFile(err, QByteArray(size, 'e'));
        InitGlobal();
        QCOMPARE(QFile::exists(log), kept);
        QCOMPARE(QFile::exists(err), kept);
        // A kept log is left untouched, not shortened.
        if (kept)
            QCOMPARE(QFileInfo(log).size(), size);
    }

    void settingsStoreRoundTrip()
    {
        SaveSetting(QStringLiteral("SYS"), QStringLiteral("KQ"), QStringLiteral("UserID"), QStringLiteral("王小明"));
        QCOMPARE(GetSetting(QStringLiteral("SYS"), QStringLiteral("KQ"), QStringLiteral("UserID")),
                 QStringLiteral("王小明"));
        // The fourth argument comes back when the key is missing.
        QCOMPARE(GetSetting(QStringLiteral("SYS"), QStringLiteral("KQ"), QStringLiteral("Missing"), QStringLiteral("d")),
                 QStringLiteral("d"));
    }

    // A store that cannot be written is a failure the caller hears of, and
    // the file keeps what it held.
    void failedWriteIsReported_data()
    {
        QTest::addColumn<bool>("full"); // else read-only
        QTest::newRow("read-only file system") << false;
        QTest::newRow("full disk") << true;
    }
    void failedWriteIsReported()
    {
        QFETCH(bool, full);
        // whyNot() gives a reason when no mount can be made here; the test is then skipped with
        // that reason.
        const QString why = test::TmpfsMount::whyNot();
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        // This is the file QSettings uses for organization Ravelo and application MOUNTED in INI
        // format, the file SaveSetting is expected to write.
        const QString file = QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Ravelo"),
                                       QStringLiteral("MOUNTED"))
                                 .fileName();
        const QString folder = QFileInfo(file).absolutePath();
        QVERIFY(QDir().mkpath(folder));
        // A small file system mounted over that folder lets the test control its free space and
        // write access.
        test::TmpfsMount disk(folder, 64);
        QVERIFY(disk.ok());
        // A key sits beside padding, so any truncated or partial rewrite would change the bytes
        // compared at the end.
        QByteArray before = "[KQ]\nAPID=RAVELO\nPad=";
        before += QByteArray(6000, 'x') + "\n";
        // Written while the disk is still writable, before it is filled or made read-only.
        writeFile(file, before);
        if (full)
            QVERIFY(disk.fill());
        else
            QVERIFY(disk.makeReadOnly());
        try {
            SaveSetting(QStringLiteral("MOUNTED"), QStringLiteral("KQ"), QStringLiteral("UserID"), QStringLiteral("U1"));
            QFAIL("the write must fail");
        } catch (const RvError &e) {
            // The message must start with the fixed prefix followed by the file path; the full
            // text is printed when it does not.
            QVERIFY2(e.description().startsWith(QStringLiteral("無法寫入設定檔 ") + file), qPrintable(e.description()));
        }
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The file must still hold exactly what it held before the failed write.
        QCOMPARE(f.readAll(), before);
    }
};

RAVELO_TEST(TestSettings)
#include "tst_settings.moc"
