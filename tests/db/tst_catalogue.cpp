// Message lookups by id: placeholders, unknown ids, and what happens when the
// catalogue file is missing or unusable.
#include "app/ScriptedUi.h"
#include "app/globals.h"
#include "app/settings.h"
#include "db/catalogue.h"
#include "tests/common/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace ravelo;

namespace {

// A catalogue holding the given rows; a null text is stored as NULL.
bool writeCatalogue(const QString &path, const QList<QPair<QString, QString>> &rows)
{
    // Any earlier file is removed first, because an existing catalogue already holds a Msg table
    // and the CREATE TABLE below would then fail.
    QFile::remove(path);
    // Each step only runs while every earlier one succeeded, so one failure makes the whole write
    // report false.
    bool ok = false;
    {
        // The writer uses its own named connection so the program's default connection is left
        // alone. The block ends before removeDatabase so the database and query handles are gone
        // by then; Qt warns about a connection that is still in use otherwise.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tst_catalogue_writer"));
        db.setDatabaseName(path);
        ok = db.open();
        QSqlQuery q(db);
        ok = ok && q.exec(QStringLiteral("CREATE TABLE Msg (MsgID varchar(30) PRIMARY KEY, MsgText text)"));
        for (const auto &row : rows) {
            ok = ok && q.prepare(QStringLiteral("INSERT INTO Msg (MsgID, MsgText) VALUES (?, ?)"));
            q.addBindValue(row.first);
            // A null QString is bound as a typed null QVariant, so SQLite stores NULL rather than
            // an empty string; this is what the NULLTEXT row needs.
            q.addBindValue(row.second.isNull() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(row.second));
            ok = ok && q.exec();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("tst_catalogue_writer"));
    return ok;
}

// Entries are counted by the marker that starts each entry. A missing log counts as zero entries,
// and init removes the log before every test so that counts start from nothing.
int errLogEntries()
{
    QFile f(gErrFile);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return QString::fromUtf8(f.readAll()).count(QStringLiteral("**記錄時間 - "));
}

QString errLogText()
{
    QFile f(gErrFile);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

class TestCatalogue : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    // The program folder. Catalogues are looked up here and not in the data folder, as missingFile
    // shows.
    QString m_bin;
    // Records each message box the code under test would show, so tests can check the text, style
    // and buttons without a window.
    ScriptedUi m_ui;

    // Replaces the whole settings file, so each test states every key it depends on.
    void useIni(const QByteArray &content)
    {
        QFile f(gIniFile);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }

private slots:
    // Builds a bin, DAT and LOG tree in a temporary folder and points the program folder, the
    // settings file and the log files into it, so no real installation is touched.
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        QDir root(m_tmp.path());
        QVERIFY(root.mkpath(QStringLiteral("bin")));
        QVERIFY(root.mkpath(QStringLiteral("DAT")));
        QVERIFY(root.mkpath(QStringLiteral("LOG")));
        m_bin = root.filePath(QStringLiteral("bin"));
        setProgramDir(m_bin);
        setExeName(QStringLiteral("Ravelo"));
        gIniFile = root.filePath(QStringLiteral("DAT/KQPARAM.INI"));
        gErrFile = root.filePath(QStringLiteral("LOG/Ravelo.ERR"));
        gLogFile = root.filePath(QStringLiteral("LOG/Ravelo.LOG"));
        // Installed before any InitMsgDB call, so a failure to open the catalogue is captured here
        // rather than shown.
        m_ui.install();

        // The default catalogue holds these rows. TWO repeats %%1, PLAIN has no placeholder,
        // NULLTEXT stores NULL, and LOWER mixes %%1 with %%A and %%a.
        QVERIFY(writeCatalogue(m_bin + QStringLiteral("/KQMSG.MDB"),
                               { { QStringLiteral("TWO"), QStringLiteral("從 %%1 到 %%2, 共 %%3 筆 (%%1)") },
                                 { QStringLiteral("PLAIN"), QStringLiteral("瀏覽模式") },
                                 { QStringLiteral("NULLTEXT"), QString() },
                                 { QStringLiteral("LOWER"), QStringLiteral("%%1 %%A %%a") } }));
    }
    // Clears recorded boxes, resets the settings to an empty PARAM section so the default
    // catalogue name applies again after a test that names another, and deletes the error log.
    void init()
    {
        m_ui.clear();
        useIni("[PARAM]\r\n");
        QFile::remove(gErrFile);
    }
    // Drops the global message recordset, command and connection in that order before clearing the
    // program folder and exe name.
    void cleanupTestCase()
    {
        gMsgRs.reset();
        gMsgCmd.reset();
        gMsgCn.reset();
        ScriptedUi::uninstall();
        setProgramDir(QString());
        setExeName(QString());
    }

    void lookup_data()
    {
        QTest::addColumn<QString>("msgId");
        // The values are "A", "B" and "C", passed in that order up to this count.
        QTest::addColumn<int>("given"); // how many values are passed
        QTest::addColumn<QString>("expected");
        QTest::newRow("no values keeps placeholders") << "TWO" << 0 << "從 %%1 到 %%2, 共 %%3 筆 (%%1)";
        // With one value, "A" replaces both %%1 and nothing else; %%2 and %%3 stay as written.
        QTest::newRow("one value keeps %%2") << "TWO" << 1 << "從 A 到 %%2, 共 %%3 筆 (A)";
        QTest::newRow("two values") << "TWO" << 2 << "從 A 到 B, 共 %%3 筆 (A)";
        QTest::newRow("three values") << "TWO" << 3 << "從 A 到 B, 共 C 筆 (A)";
        QTest::newRow("plain text") << "PLAIN" << 0 << "瀏覽模式";
        // A NULL text reads as the empty string, even when a value is given.
        QTest::newRow("null text is empty") << "NULLTEXT" << 1 << "";
        // An id the catalogue lacks comes back unchanged as the result.
        QTest::newRow("unknown id comes back") << "ProgStopRun" << 2 << "ProgStopRun";
        // Thirty characters is the full width of the MsgID column.
        QTest::newRow("id of 30 characters") << QString(30, QLatin1Char('Z')) << 0 << QString(30, QLatin1Char('Z'));
        QTest::newRow("quote in id") << "O'Neil" << 0 << "O'Neil";
    }
    // Each row reopens the catalogue and expects LocalMsg and KQMSG to agree. A lookup must
    // neither show a box nor write to the error log.
    void lookup()
    {
        QFETCH(QString, msgId);
        QFETCH(int, given);
        QFETCH(QString, expected);
        QVERIFY(InitMsgDB());
        QVERIFY(m_ui.shown.isEmpty());
        // An absent MsgArg is std::nullopt. A value is set only when the row's count reaches its
        // position.
        const MsgArg a = given >= 1 ? MsgArg(QStringLiteral("A")) : std::nullopt;
        const MsgArg b = given >= 2 ? MsgArg(QStringLiteral("B")) : std::nullopt;
        const MsgArg c = given >= 3 ? MsgArg(QStringLiteral("C")) : std::nullopt;
        QCOMPARE(LocalMsg(msgId, a, b, c), expected);
        QCOMPARE(KQMSG(msgId, a, b, c), expected);
        QCOMPARE(errLogEntries(), 0);
    }

    // Substitution stops at the first absent value. With %%1 absent, B and C are ignored. With %%2
    // absent, C is ignored even though it was given.
    void laterValueNeedsEarlierOne()
    {
        QVERIFY(InitMsgDB());
        QCOMPARE(LocalMsg(QStringLiteral("TWO"), std::nullopt, QStringLiteral("B"), QStringLiteral("C")),
                 QStringLiteral("從 %%1 到 %%2, 共 %%3 筆 (%%1)"));
        QCOMPARE(LocalMsg(QStringLiteral("TWO"), QStringLiteral("A"), std::nullopt, QStringLiteral("C")),
                 QStringLiteral("從 A 到 %%2, 共 %%3 筆 (A)"));
    }

    void placeholderIsCaseSensitive()
    {
        QVERIFY(InitMsgDB());
        // Only %%1 is replaced. %%A and %%a are not placeholders for the first value.
        QCOMPARE(LocalMsg(QStringLiteral("LOWER"), QStringLiteral("x")), QStringLiteral("x %%A %%a"));
        // An empty value is a value: the placeholder goes.
        QCOMPARE(LocalMsg(QStringLiteral("LOWER"), QString()), QStringLiteral(" %%A %%a"));
    }

    // The KQMSG key names a different file in the program folder. Spaces around the equals sign
    // are accepted.
    void catalogueNamedInSettings()
    {
        QVERIFY(writeCatalogue(m_bin + QStringLiteral("/OTHER.MDB"),
                               { { QStringLiteral("PLAIN"), QStringLiteral("另一個目錄") } }));
        useIni("[PARAM]\r\nKQMSG = OTHER.MDB\r\n");
        QVERIFY(InitMsgDB());
        QCOMPARE(LocalMsg(QStringLiteral("PLAIN")), QStringLiteral("另一個目錄"));
        QVERIFY(m_ui.shown.isEmpty());
    }

    void missingFile_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("named file missing") << QByteArray("[PARAM]\r\nKQMSG=NOPE.MDB\r\n") << "NOPE.MDB";
        // The data folder is not searched: a catalogue there does not count.
        QTest::newRow("only in DAT") << QByteArray("[PARAM]\r\nKQMSG=DATONLY.MDB\r\n") << "DATONLY.MDB";
    }
    // A catalogue is put next to the settings file in DAT, so the "only in DAT" row can show that
    // this folder is not searched.
    void missingFile()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, fileName);
        QVERIFY(writeCatalogue(QFileInfo(gIniFile).absolutePath() + QStringLiteral("/DATONLY.MDB"),
                               { { QStringLiteral("PLAIN"), QStringLiteral("x") } }));
        // The default catalogue opens first. The failing call that follows must drop it, not keep
        // answering from it.
        QVERIFY(InitMsgDB()); // an earlier catalogue is open ...
        useIni(ini);
        QVERIFY(!InitMsgDB()); // ... and no longer answers once the named one is missing
        // The reported path is always in the program folder, even for the row whose file exists in
        // DAT.
        const QString fullPath = m_bin + QLatin1Char('/') + fileName;
        QCOMPARE(m_ui.shown.size(), 1);
        // One OK-only information box is shown, and gMsg holds the same text.
        QCOMPARE(m_ui.shown.first().text, QStringLiteral("Error Open MSGDB:") + fullPath);
        QCOMPARE(m_ui.shown.first().style, MsgStyle::Information);
        QCOMPARE(m_ui.shown.first().buttons, MsgButtons::OK);
        QCOMPARE(gMsg, QStringLiteral("Error Open MSGDB:") + fullPath);
        // Failing to open the catalogue writes no error-log entry; only the lookups that follow
        // do.
        QCOMPARE(errLogEntries(), 0);

        // Every lookup now gives the empty text and one error-log entry.
        QCOMPARE(LocalMsg(QStringLiteral("PLAIN")), QString());
        QCOMPARE(errLogEntries(), 1);
        QCOMPARE(LocalMsg(QStringLiteral("ProgStopRun"), QStringLiteral("A")), QString());
        QCOMPARE(errLogEntries(), 2);
        QCOMPARE(KQMSG(QStringLiteral("Connect_KQMENU_Fail")), QString());
        QCOMPARE(errLogEntries(), 3);
        const QString log = errLogText();
        // Each entry names the function that failed, so the two LocalMsg calls and the one KQMSG
        // call can be told apart.
        QCOMPARE(log.count(QStringLiteral("處理程序: (LocalMsg)")), 2);
        QCOMPARE(log.count(QStringLiteral("處理程序: (KQMSG)")), 1);
        QCOMPARE(m_ui.shown.size(), 1); // lookups never show anything
    }

    void unusableFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not a database") << QByteArray("this is no catalogue\n");
        // The empty content stands for a real SQLite database that has no Msg table, built in the
        // branch below.
        QTest::newRow("database without Msg") << QByteArray();
    }
    void unusableFile()
    {
        QFETCH(QByteArray, content);
        const QString path = m_bin + QStringLiteral("/BROKEN.MDB");
        QFile::remove(path);
        if (content.isEmpty()) {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tst_catalogue_b"));
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QVERIFY(QSqlQuery(db).exec(QStringLiteral("CREATE TABLE Other (A int)")));
            db.close();
            // The handle is released before removeDatabase so the name is no longer in use when it
            // is removed.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("tst_catalogue_b"));
        } else {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        useIni("[PARAM]\r\nKQMSG=BROKEN.MDB\r\n");
        // Opening fails whether the file is not a database at all or is a database without a Msg
        // table.
        QVERIFY(!InitMsgDB());
        // Reported as an unexpected error of InitMsgDB, not as a missing file.
        QVERIFY(errLogText().contains(QStringLiteral("處理程序: (InitMsgDB)")));
        QCOMPARE(m_ui.shown.size(), 1);
        QVERIFY(!m_ui.shown.first().text.startsWith(QStringLiteral("Error Open MSGDB")));
        // InitMsgDB has already logged its own entry, so the count is taken here; the lookup must
        // add exactly one more.
        const int before = errLogEntries();
        QCOMPARE(LocalMsg(QStringLiteral("PLAIN")), QString());
        QCOMPARE(errLogEntries(), before + 1);
    }
};

RAVELO_TEST(TestCatalogue)
#include "tst_catalogue.moc"
