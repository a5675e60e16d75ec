// The activity and error log formats, byte for byte, and how the error
// writers behave when the log folder is missing.
#include "app/ScriptedUi.h"
#include "app/errors.h"
#include "app/globals.h"
#include "app/logs.h"
#include "tests/common/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <time.h>

using namespace ravelo;

namespace {
// Returns an empty string when the file cannot be opened, so a missing file reads as empty.
QString readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}
} // namespace

class TestLogs : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    // Records the boxes and beeps that would be shown, so the tests can check them; installed
    // before each test in init.
    ScriptedUi m_ui;

private slots:
    void init()
    {
        // Each test gets an empty folder with both logs pointing into it, and Err is cleared so no
        // error from an earlier test carries over.
        QDir(m_tmp.path()).removeRecursively();
        QVERIFY(QDir().mkpath(m_tmp.path()));
        gLogFile = m_tmp.filePath(QStringLiteral("Ravelo.LOG"));
        gErrFile = m_tmp.filePath(QStringLiteral("Ravelo.ERR"));
        m_ui.install();
        Err.Clear();
    }
    void cleanup() { ScriptedUi::uninstall(); }

    void activityLine()
    {
        WriteLog(QStringLiteral("Retry count = 1"));
        WriteLog(QStringLiteral("版本號:R.200815"));
        const QString text = readAll(gLogFile);
        // Two lines of "yyyy-MM-dd HH:mm:ss => text", each ended by CR LF, anchored at both ends
        // so nothing else may appear; the dot in the version is escaped.
        const QRegularExpression line(QStringLiteral(
            R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} => Retry count = 1\r\n\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} => 版本號:R\.200815\r\n$)"));
        QVERIFY2(line.match(text).hasMatch(), qPrintable(text));
    }

    // The stamp is the time on the clerk's clock in the zone the program
    // runs in, far from UTC either way.
    void stampInLocalTime_data()
    {
        QTest::addColumn<QByteArray>("tz");
        // POSIX TZ strings give the offset west of UTC, so "XST-14" is UTC+14 and "YST10" is
        // UTC-10.
        QTest::newRow("UTC+14") << QByteArray("XST-14");
        QTest::newRow("UTC-10") << QByteArray("YST10");
    }
    void stampInLocalTime()
    {
        QFETCH(QByteArray, tz);
        const bool had = qEnvironmentVariableIsSet("TZ");
        const QByteArray saved = qgetenv("TZ");
        // The scope guard restores TZ even when a check fails; tzset makes the C library read the
        // variable again.
        const auto restore = qScopeGuard([&] {
            if (had)
                qputenv("TZ", saved);
            else
                qunsetenv("TZ");
            tzset();
        });
        qputenv("TZ", tz);
        tzset();
        WriteLog(QStringLiteral("x"));
        const QString text = readAll(gLogFile);
        // The first 19 characters are the stamp. It must lie within 5 seconds of local now; a
        // stamp in UTC would be 10 to 14 hours off in these zones.
        const QDateTime stamp = QDateTime::fromString(text.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        QVERIFY2(stamp.isValid(), qPrintable(text));
        QVERIFY2(qAbs(stamp.secsTo(QDateTime::currentDateTime())) <= 5,
                 qPrintable(text + QDateTime::currentDateTime().toString(Qt::ISODate)));
    }

    void writeLogToOtherPathOnly()
    {
        const QString other = m_tmp.filePath(QStringLiteral("changes.txt"));
        // With a second path the line goes only there, and the main log is never created.
        WriteLog(QStringLiteral("x"), other);
        QVERIFY(readAll(other).endsWith(QStringLiteral(" => x\r\n")));
        QVERIFY(!QFile::exists(gLogFile));
    }

    void errorEntry_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("codeLine");
        // The code follows "代碼: " with one more blank where a sign would be: 91 becomes "  91", 0
        // becomes "  0", and -2147217900 keeps its minus after a single blank.
        QTest::newRow("positive gets two blanks") << 91 << QStringLiteral("執行錯誤, 代碼:  91");
        QTest::newRow("zero") << 0 << QStringLiteral("執行錯誤, 代碼:  0");
        QTest::newRow("negative keeps its sign") << -2147217900 << QStringLiteral("執行錯誤, 代碼: -2147217900");
    }
    void errorEntry()
    {
        QFETCH(int, number);
        QFETCH(QString, codeLine);
        try {
            raiseErr(number, QStringLiteral("物件變數未設定"));
        } catch (const std::exception &) {
            ShowErrLog(QStringLiteral("fmRavelo_tabPage_Switch"));
        }
        const QString text = readAll(gErrFile);
        const QStringList lines = text.split(QStringLiteral("\r\n"));
        // Five text lines, an empty sixth line, then the empty piece after the final CR LF.
        QCOMPARE(lines.size(), 7); // six lines and the end after the last CR LF
        QVERIFY2(QRegularExpression(QStringLiteral(R"(^\*\*記錄時間 - \d{2}/\d{2}/\d{2}, \d{2}:\d{2}:\d{2} $)"))
                     .match(lines[0])
                     .hasMatch(),
                 qPrintable(lines[0]));
        QCOMPARE(lines[1], QStringLiteral("處理程序: (fmRavelo_tabPage_Switch)"));
        QCOMPARE(lines[2], codeLine);
        QCOMPARE(lines[3], QStringLiteral("訊息: "));
        QCOMPARE(lines[4], QStringLiteral("     物件變數未設定"));
        QCOMPARE(lines[5], QString());
        QCOMPARE(lines[6], QString());
        // The box shows lines 2 to 6, with the warning icon and the program's title.
        QCOMPARE(m_ui.shown.size(), 1);
        // The box text is the entry without its time stamp line.
        QCOMPARE(m_ui.shown[0].text, lines.mid(1).join(QStringLiteral("\r\n")));
        QCOMPARE(m_ui.shown[0].style, MsgStyle::Exclamation);
        QCOMPARE(m_ui.shown[0].title, kAppTitle);
        QCOMPARE(m_ui.beeps, 1);
    }

    void writeErrLogIsSilent()
    {
        try {
            // WriteErrLog logs the entry like ShowErrLog, but shows no box and makes no beep.
            raiseErr(5, QStringLiteral("bad"));
        } catch (const std::exception &) {
            WriteErrLog(QStringLiteral("LocalMsg"));
        }
        QVERIFY(readAll(gErrFile).contains(QStringLiteral("處理程序: (LocalMsg)\r\n執行錯誤, 代碼:  5\r\n")));
        QVERIFY(m_ui.shown.isEmpty());
        QCOMPARE(m_ui.beeps, 0);
    }

    void entriesAppend()
    {
        // Err is set directly, with nothing raised; two entries in order prove the file is
        // appended to, not replaced.
        Err.Number = 1;
        Err.Description = QStringLiteral("first");
        WriteErrLog(QStringLiteral("a"));
        Err.Number = 2;
        Err.Description = QStringLiteral("second");
        WriteErrLog(QStringLiteral("b"));
        const QString text = readAll(gErrFile);
        QCOMPARE(text.count(QStringLiteral("**記錄時間")), 2);
        QVERIFY(text.indexOf(QStringLiteral("first")) < text.indexOf(QStringLiteral("second")));
    }

    // An activity log that cannot be written is said so in the error log,
    // and the error being handled stays the caller's.
    void unwritableActivityLog_data()
    {
        QTest::addColumn<QString>("target"); // relative to the log folder
        QTest::newRow("a folder in the log's place") << QStringLiteral("Ravelo.LOG");
        QTest::newRow("change log in a missing folder") << QStringLiteral("gone/changes.txt");
    }
    void unwritableActivityLog()
    {
        QFETCH(QString, target);
        const QString path = m_tmp.filePath(target);
        if (target == QLatin1String("Ravelo.LOG"))
            QVERIFY(QDir().mkpath(path));
        Err.Number = 3021;
        Err.Description = QStringLiteral("the caller's error");
        // For the folder case an empty path sends WriteLog to gLogFile, which is now a folder. The
        // failure is logged under "WriteLog" with the path and a reason after ": ", once, with no
        // box, and the caller's Err is unchanged.
        WriteLog(QStringLiteral("Retry count = 1"), target == QLatin1String("Ravelo.LOG") ? QString() : path);
        QCOMPARE(Err.Number, 3021);
        QCOMPARE(Err.Description, QStringLiteral("the caller's error"));
        const QString err = readAll(gErrFile);
        QVERIFY2(err.contains(QStringLiteral("處理程序: (WriteLog)\r\n")), qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("     Cannot write ") + path + QStringLiteral(": ")), qPrintable(err));
        QCOMPARE(err.count(QStringLiteral("**記錄時間")), 1);
        QVERIFY(m_ui.shown.isEmpty());
    }

    // Clerks of one group share LOG/: whoever starts a log leaves it writable
    // for the group, even under the usual umask 022; a log that exists keeps
    // the mode its administrator gave it.
    void newLogsAreGroupWritable()
    {
        // Under umask 022 a new file would normally lose group write. The old mask is put back
        // before the checks, so a failing check does not leave it changed.
        const mode_t saved = umask(022);
        WriteLog(QStringLiteral("first"));
        Err.Number = 1;
        Err.Description = QStringLiteral("x");
        WriteErrLog(QStringLiteral("a"));
        QFile kept(m_tmp.filePath(QStringLiteral("kept.LOG")));
        QVERIFY(kept.open(QIODevice::WriteOnly));
        kept.close();
        // An existing log set to owner-only must keep that mode after WriteLog appends to it.
        QVERIFY(kept.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        WriteLog(QStringLiteral("more"), kept.fileName());
        umask(saved);
        for (const QString &path : {gLogFile, gErrFile})
            QVERIFY2(QFile::permissions(path) & QFileDevice::WriteGroup, qPrintable(path));
        QCOMPARE(QFile::permissions(kept.fileName()) & (QFileDevice::WriteGroup | QFileDevice::ReadGroup),
                 QFileDevice::Permissions());
        QVERIFY(readAll(kept.fileName()).endsWith(QStringLiteral(" => more\r\n")));
    }

    void missingLogFolder()
    {
        // Neither log can be written, and the folder must not be created for them.
        gLogFile = m_tmp.filePath(QStringLiteral("nofolder/Ravelo.LOG"));
        gErrFile = m_tmp.filePath(QStringLiteral("nofolder/Ravelo.ERR"));
        WriteLog(QStringLiteral("lost"));
        Err.Number = 91;
        Err.Description = QStringLiteral("x");
        const int answer = ShowErrLogRet(QStringLiteral("sub_Main"));
        // ShowErrLogRet returns the box's answer as recorded by the scripted UI: 1 here.
        QCOMPARE(answer, 1);
        QVERIFY(!QDir(m_tmp.filePath(QStringLiteral("nofolder"))).exists());
        // No box about the log itself; the error's own box is still shown.
        QCOMPARE(m_ui.shown.size(), 1);
        QVERIFY(m_ui.shown[0].text.startsWith(QStringLiteral("處理程序: (sub_Main)")));
    }
};

RAVELO_TEST(TestLogs)
#include "tst_logs.moc"
