// The main connection: database types, retries, InitGCNT's password and
// failure rules, password masking and Encrypt.
#include "app/ScriptedUi.h"
#include "app/errors.h"
#include "app/settings.h"
#include "db/Connection.h"
#include "db/basADODB.h"
#include "tests/common/TestDb.h"
#include "tests/common/TestRegistry.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace ravelo;

namespace {

// A server that refuses at once: nothing listens on port 1 of the loopback.
const QString kDeadServer
    = QStringLiteral("Provider=PostgreSQL;Host=127.0.0.1;Port=1;Database=tk;User ID=u;Password=s3cret");

// Installed as the end-process hook in init. Code that would end the process throws ProcessEnded
// carrying the exit code instead, so a test can catch it and then check what was shown and logged
// before the end.
void throwingEnd(int code)
{
    throw ProcessEnded{code};
}

// Reads the whole file as UTF-8. A file that is missing or cannot be opened reads as an empty
// string, so checks on a log that was never written see no lines.
QString readText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

// Every test runs between init and cleanup. They point the log, error and settings files into one
// temporary directory and replace the message boxes with a ScriptedUi that records each box
// instead of showing it.
class TstBasADODB : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Records each message box the code under test asks for. Tests check m_ui.shown for the count,
    // text, style and box arguments; a count of zero means nothing reached the user.
    ScriptedUi m_ui;

private slots:
    void init();
    void cleanup();

    void setDBType_data();
    void setDBType();
    void setDBTypeExplicitKey();
    void maskPassword_data();
    void maskPassword();
    void encrypt_data();
    void encrypt();
    void encryptEmptyKey();
    void devMode();

    void connectRetries();
    void initPassword_data();
    void initPassword();
    void initNoConnectionString();
    void initConnectionFails();
    void initDevModeFails();
};

// The log and error files are removed before each test, so line counts and contains checks see
// only what this test wrote. The development-mode variable is cleared so that ChkDevIDE starts
// false and InitGCNT takes its normal path.
void TstBasADODB::init()
{
    QVERIFY(m_dir.isValid());
    gLogFile = m_dir.filePath(QStringLiteral("T.LOG"));
    gErrFile = m_dir.filePath(QStringLiteral("T.ERR"));
    QFile::remove(gLogFile);
    QFile::remove(gErrFile);
    gIniFile = m_dir.filePath(QStringLiteral("KQPARAM.INI"));
    m_ui.install();
    setEndProcessHook(throwingEnd);
    qunsetenv("RAVELO_DEVMODE");
}

// Undoes init's hooks and drops the global connection, so a later test does not find gCn already
// open from an earlier InitGCNT.
void TstBasADODB::cleanup()
{
    ScriptedUi::uninstall();
    setEndProcessHook(nullptr);
    qunsetenv("RAVELO_DEVMODE");
    gCn.reset();
}

// Each row gives a connection string and what SetDBType must leave in the globals: the type name,
// the current-time expression, the date quote and the statement that reads the last generated key.
// The later rows check that the word PostgreSQL in a host, path, password or database name is not
// taken as the product.
void TstBasADODB::setDBType_data()
{
    QTest::addColumn<QString>("cn");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("dateQuote");
    QTest::addColumn<QString>("identity");

    // The two key-reading statements that several rows share; SQLite rows write their own
    // statement inline.
    const QString atIdentity = QStringLiteral(" SELECT @@IDENTITY AS 'NewRNo' ");
    const QString lastval = QStringLiteral(" SELECT lastval() AS NewRNo ");
    QTest::newRow("sql server") << "Provider=SQLOLEDB.1;Data Source=srv" << "MS_SQL" << "getDate()" << "'" << atIdentity;
    QTest::newRow("oracle") << "Provider=MSDAORA;Data Source=ORCL" << "ORACLE" << "SYSDATE" << "TO_DATE" << atIdentity;
    // An ODBC provider without a driver name still gives PG_SQL here.
    QTest::newRow("odbc") << "Provider=MSDASQL;DSN=x" << "PG_SQL" << "now()" << "'" << lastval;
    QTest::newRow("odbc naming postgresql")
        << "Provider=MSDASQL;Extended Properties=\"DRIVER={PostgreSQL Unicode};SERVER=h\""
        << "PG_SQL" << "now()" << "'" << lastval;
    // Jet is the one type whose dates are quoted with '#', and Oracle the one that uses TO_DATE;
    // all other rows use a single quote.
    QTest::newRow("jet") << "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=a.mdb" << "ACCESS" << "now()" << "#"
                         << atIdentity;
    QTest::newRow("postgresql") << "Provider=PostgreSQL;Host=h" << "PG_SQL" << "now()" << "'" << lastval;
    QTest::newRow("sqlite") << "Provider=SQLite;Data Source=a.db" << "SQLITE"
                            << "strftime('%Y/%m/%d %H:%M:%S','now','localtime')" << "'"
                            << " SELECT last_insert_rowid() AS NewRNo ";
    // A provider that matches none of the known names gets SQL_DB, with the SQL Server time
    // function and key statement.
    QTest::newRow("other provider") << "Provider=SQLNCLI11;Data Source=srv" << "SQL_DB" << "getDate()" << "'"
                                    << atIdentity;
    // "PostgreSQL" counts only after the first character.
    QTest::newRow("postgresql first") << "PostgreSQL=1;Provider=SQLOLEDB" << "MS_SQL" << "getDate()" << "'"
                                      << atIdentity;
    // Only where the product is named: the provider, an ODBC driver (also
    // inside Extended Properties). A host, path, database or password that
    // holds the word does not make the database PostgreSQL.
    QTest::newRow("postgresql in a host") << "Provider=SQLOLEDB;Data Source=postgresql-host" << "MS_SQL"
                                          << "getDate()" << "'" << atIdentity;
    // The provider decides: SQLite stays SQLITE although its file path holds the word postgresql.
    QTest::newRow("postgresql in a path") << "Provider=SQLite;Data Source=/srv/postgresql/ravelo.db" << "SQLITE"
                                          << "strftime('%Y/%m/%d %H:%M:%S','now','localtime')" << "'"
                                          << " SELECT last_insert_rowid() AS NewRNo ";
    QTest::newRow("postgresql in a password") << "Provider=SQLOLEDB;Data Source=s;Password=PostgreSQL!" << "MS_SQL"
                                              << "getDate()" << "'" << atIdentity;
    // The catalogue name does not count, so this provider falls to the SQL_DB case.
    QTest::newRow("postgresql in a database name")
        << "Provider=SQLNCLI11;Data Source=s;Initial Catalog=postgresql_copy" << "SQL_DB" << "getDate()" << "'"
        << atIdentity;
    // A PostgreSQL driver given at the top level of the string counts, just as one given inside
    // Extended Properties does.
    QTest::newRow("odbc driver names postgresql") << "Provider=MSDASQL;Driver={PostgreSQL Unicode};Server=h"
                                                  << "PG_SQL" << "now()" << "'" << lastval;
    // A version suffix after the provider name still matches PostgreSQL.
    QTest::newRow("postgresql provider version") << "Provider=PostgreSQL.1;Host=h" << "PG_SQL" << "now()" << "'"
                                                 << lastval;
}

// gLikeChar is cleared first, so the later check for "%" proves that SetDBType wrote it rather
// than an earlier row. No row may show a message box.
void TstBasADODB::setDBType()
{
    QFETCH(QString, cn);
    auto c = std::make_shared<Connection>();
    c->ConnectionString = cn;
    gLikeChar.clear();
    SetDBType(c);
    QTEST(gDBType, "type");
    QTEST(gNowFunc, "now");
    QCOMPARE(gLikeChar, QStringLiteral("%"));
    QTEST(gDateQuote, "dateQuote");
    QTEST(gIdentitySQL, "identity");
    QCOMPARE(m_ui.shown.size(), 0);
}

// The second argument decides the type over the connection string: a SQLite string with the key
// MSDAORA gives ORACLE.
void TstBasADODB::setDBTypeExplicitKey()
{
    auto c = std::make_shared<Connection>();
    c->ConnectionString = QStringLiteral("Provider=SQLite;Data Source=a.db");
    SetDBType(c, QStringLiteral("MSDAORA"));
    QCOMPARE(gDBType, QStringLiteral("ORACLE"));
    // No connection at all: reported, globals kept.
    gCn.reset();
    // Without arguments SetDBType uses gCn, which was just reset. The call reports one box and an
    // error entry naming SetDBType, and gDBType keeps ORACLE from the call before.
    SetDBType();
    QCOMPARE(gDBType, QStringLiteral("ORACLE"));
    QCOMPARE(m_ui.shown.size(), 1);
    QVERIFY(readText(gErrFile).contains(QStringLiteral("處理程序: (basADODB_SetDBType)")));
}

// The value of each password key (Password, PWD, Jet OLEDB:Database Password, in any case) becomes
// *** while the key, the separators and the rest of the string stay as they were.
void TstBasADODB::maskPassword_data()
{
    QTest::addColumn<QString>("cn");
    QTest::addColumn<QString>("masked");
    QTest::newRow("password") << "Provider=SQLOLEDB;User ID=sa;Password=abc;" << "Provider=SQLOLEDB;User ID=sa;Password=***;";
    QTest::newRow("lower case, last") << "Provider=X;password=abc" << "Provider=X;password=***";
    QTest::newRow("jet") << "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=a.mdb;Jet OLEDB:Database Password=abc;"
                         << "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=a.mdb;Jet OLEDB:Database Password=***;";
    // A quoted value may hold the separator. The whole quoted value, the semicolon in it included,
    // is replaced, so no trace of "a;b" is left.
    QTest::newRow("pwd quoted") << "DSN=x;PWD=\"a;b\";UID=u" << "DSN=x;PWD=***;UID=u";
    QTest::newRow("inside extended properties") << "Provider=MSDASQL;Extended Properties=\"DSN=x;PWD=abc\""
                                                << "Provider=MSDASQL;Extended Properties=\"DSN=x;PWD=***\"";
    // An empty value is masked too, so the masked string does not reveal that no password was set.
    QTest::newRow("empty password") << "Provider=X;Password=;" << "Provider=X;Password=***;";
    // Every spelling the reader accepts is masked whole, also what follows a
    // closing quote up to the separator.
    QTest::newRow("single quotes and a tail") << "Provider=X;Password='Lead1ngQuote'Tail7;User ID=u"
                                              << "Provider=X;Password=***;User ID=u";
    QTest::newRow("double quotes and a tail, last") << "Provider=X;Password=\"a;b\"rest"
                                                    << "Provider=X;Password=***";
    QTest::newRow("braces and a tail") << "DSN=x;PWD={a;b}c;UID=u" << "DSN=x;PWD=***;UID=u";
    QTest::newRow("doubled quote inside") << "Provider=X;Password='it''s';" << "Provider=X;Password=***;";
    // With no closing quote the value runs to the end of the string, so User ID=u is masked with
    // it and the result ends at ***.
    QTest::newRow("unterminated quote") << "Provider=X;Password='a;User ID=u" << "Provider=X;Password=***";
    // Blanks around the key and around the value are kept; only s3 itself becomes ***.
    QTest::newRow("blanks around key and value") << "Provider=X; password =  s3 ;UID=u"
                                                 << "Provider=X; password =  *** ;UID=u";
    // Every password key is masked, not only the first one found.
    QTest::newRow("given twice") << "Provider=X;Password=a;PWD=b" << "Provider=X;Password=***;PWD=***";
    QTest::newRow("quoted inside extended properties")
        << "Provider=MSDASQL;Extended Properties=\"DSN=x;PWD='p;w'z\"" << "Provider=MSDASQL;Extended Properties=\"DSN=x;PWD=***\"";
    QTest::newRow("none") << "Provider=SQLite;Data Source=a.db" << "Provider=SQLite;Data Source=a.db";
}

void TstBasADODB::maskPassword()
{
    QFETCH(QString, cn);
    QTEST(MaskPassword(cn), "masked");
}

// The rows cover text shorter and longer than the key, non-ASCII characters, text equal to the key
// (every code unit XORed with itself gives U+0000) and empty text.
void TstBasADODB::encrypt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    QTest::newRow("ascii") << "s3cret" << "KQ2000";
    QTest::newRow("longer than key") << "a much longer password" << "KQ2000";
    QTest::newRow("chinese") << "密碼測試" << "KQ2000";
    QTest::newRow("same as key") << "KQ2000" << "KQ2000";
    QTest::newRow("empty") << "" << "KQ2000";
    QTest::newRow("other key") << "pass;word=\"x\"" << "Z9";
}

// The loop ties Encrypt to a per-code-unit XOR with the key repeated. For "a much longer password"
// with key "KQ2000", index 6 uses key.at(6 % 6), that is 'K'. Because XOR undoes itself, Encrypt
// applied a second time with the same key gives back the text, which is how a stored password is
// read back.
void TstBasADODB::encrypt()
{
    QFETCH(QString, text);
    QFETCH(QString, key);
    const QString once = Encrypt(text, key);
    QCOMPARE(once.size(), text.size());
    // Empty text gives empty output, so the inequality is checked only for text that is not empty.
    if (!text.isEmpty())
        QVERIFY(once != text);
    for (int i = 0; i < text.size(); ++i)
        QCOMPARE(once.at(i).unicode(), char16_t(text.at(i).unicode() ^ key.at(i % key.size()).unicode()));
    QCOMPARE(Encrypt(once, key), text);
}

// An empty key gives an empty result, shows one box and writes an error entry naming Encrypt,
// instead of an encrypted value.
void TstBasADODB::encryptEmptyKey()
{
    QCOMPARE(Encrypt(QStringLiteral("abc"), QString()), QString());
    QCOMPARE(m_ui.shown.size(), 1);
    QVERIFY(readText(gErrFile).contains(QStringLiteral("處理程序: (Encrypt)")));
    // The key comes from the settings file, with the built-in default.
    QCOMPARE(PasswordKey(), kDefaultEncryptKey);
    QFile ini(gIniFile);
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[PARAM]\r\nPwdKey=Other1\r\n");
    ini.close();
    QCOMPARE(PasswordKey(), QStringLiteral("Other1"));
    QFile::remove(gIniFile);
}

// ChkDevIDE follows RAVELO_DEVMODE: unset or "0" is false and "1" is true. init clears the
// variable, so the first check sees it unset.
void TstBasADODB::devMode()
{
    QVERIFY(!ChkDevIDE());
    qputenv("RAVELO_DEVMODE", "1");
    QVERIFY(ChkDevIDE());
    qputenv("RAVELO_DEVMODE", "0");
    QVERIFY(!ChkDevIDE());
}

// Against the refusing server ConnectADO returns false but still fills cn with a closed connection
// that carries the default time-outs, 9 for connecting and 0 for commands.
void TstBasADODB::connectRetries()
{
    ConnectionPtr cn;
    QVERIFY(!ConnectADO(kDeadServer, cn));
    QVERIFY(cn);
    QVERIFY(!cn->isOpen());
    QCOMPARE(cn->ConnectionTimeout, 9);
    QCOMPARE(cn->CommandTimeout, 0);
    // Each failed try logs one line ending in its retry count, so exactly three lines numbered 1
    // to 3 are expected. The error file gets a single entry for the whole attempt, naming
    // ConnectADO with the masked string, and the password text never reaches it.
    const QStringList lines = readText(gLogFile).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    for (int i = 0; i < 3; ++i)
        QVERIFY2(lines.at(i).endsWith(QStringLiteral(" => Retry count = %1").arg(i + 1)), qPrintable(lines.at(i)));
    const QString err = readText(gErrFile);
    QCOMPARE(err.count(QStringLiteral("**記錄時間")), 1);
    QVERIFY2(err.contains(QStringLiteral("處理程序: (ConnectADO:Provider=PostgreSQL;Host=127.0.0.1;Port=1;Database=tk;"
                                         "User ID=u;Password=***)")),
             qPrintable(err));
    QVERIFY(!err.contains(QStringLiteral("s3cret")));
    // ConnectADO shows no box of its own when it fails; the messages in the InitGCNT tests come
    // from InitGCNT.
    QCOMPARE(m_ui.shown.size(), 0);

    // A reachable database opens at the first try with the given command time-out.
    QFile::remove(gLogFile);
    CreateSQLiteDatabase(QStringLiteral("Provider=SQLite;Data Source=") + m_dir.filePath(QStringLiteral("ok.db")));
    // The third argument becomes CommandTimeout, here 30 instead of the default 0 seen above.
    QVERIFY(ConnectADO(QStringLiteral("Provider=SQLite;Data Source=") + m_dir.filePath(QStringLiteral("ok.db")), cn, 30));
    QVERIFY(cn->isOpen());
    QCOMPARE(cn->CommandTimeout, 30);
    QVERIFY(!QFile::exists(gLogFile));
}

// stored is the connection string saved for the system, password the value saved encrypted, and
// expected the gGCNT that InitGCNT must build from the two.
void TstBasADODB::initPassword_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("expected");
    const QString db = m_dir.filePath(QStringLiteral("main.db"));
    const QString sqlite = QStringLiteral("Provider=SQLite;Data Source=") + db;
    const QString jet = QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + db;
    // When the stored string has no password key, InitGCNT appends one, even for an empty
    // password. A key that is already present, in any case, leaves the string as it is and the
    // saved password is not added. Jet strings get the Jet key name instead.
    QTest::newRow("appended") << sqlite << "pwd" << sqlite + ";Password=pwd;";
    QTest::newRow("empty appended") << sqlite << "" << sqlite + ";Password=;";
    QTest::newRow("present, any case") << sqlite + ";PASSWORD=x" << "pwd" << sqlite + ";PASSWORD=x";
    QTest::newRow("jet") << jet << "pwd" << jet + ";Jet OLEDB:Database Password=pwd;";
    // A password that would end the value early is written quoted.
    QTest::newRow("separator in password") << sqlite << "a;Data Source=/x" << sqlite + ";Password=\"a;Data Source=/x\";";
}

// The settings are saved under KQ_BOX with the system id, the password encrypted with
// PasswordKey(), which is the form InitGCNT reads back and decrypts. InitGCNT then sets gDBPwd to
// the plain password and gAPID to the id, and opens gCn.
void TstBasADODB::initPassword()
{
    QFETCH(QString, stored);
    QFETCH(QString, password);
    QFETCH(QString, expected);
    // The Jet string opens the SQLite file the way the message catalogue is opened.
    CreateSQLiteDatabase(QStringLiteral("Provider=SQLite;Data Source=") + m_dir.filePath(QStringLiteral("main.db")));
    const QString sysId = QStringLiteral("T1");
    SaveSetting(QStringLiteral("KQ_BOX"), QStringLiteral("ADOCntStr"), sysId, stored);
    SaveSetting(QStringLiteral("KQ_BOX"), QStringLiteral("DBPWD"), sysId, Encrypt(password, PasswordKey()));
    QVERIFY(InitGCNT(sysId));
    QCOMPARE(gGCNT, expected);
    QCOMPARE(gDBPwd, password);
    QCOMPARE(gAPID, sysId);
    QVERIFY(gCn && gCn->isOpen());
    // The opened file is still main.db, so the appended password did not change which database was
    // reached.
    QCOMPARE(gCn->Property(QStringLiteral("Data Source")), m_dir.filePath(QStringLiteral("main.db")));
    // Either type is accepted, since the Jet row names the Jet provider while the others name
    // SQLite.
    QVERIFY(gDBType == QLatin1String("SQLITE") || gDBType == QLatin1String("ACCESS"));
    QCOMPARE(m_ui.shown.size(), 0);
}

// With no string saved for this system id, InitGCNT shows one critical box, copies its text into
// gMsg and ends the process. The hook turns that end into ProcessEnded, so reaching QFAIL means
// InitGCNT returned instead of ending.
void TstBasADODB::initNoConnectionString()
{
    try {
        InitGCNT(QStringLiteral("NOSUCHSYSTEM"));
        QFAIL("the process must end");
    } catch (const ProcessEnded &) {
    }
    QCOMPARE(m_ui.shown.size(), 1);
    QCOMPARE(m_ui.shown.first().text, QStringLiteral("未設定連線字串!\r\n請系統管理人員檢查主選單系統設定"));
    QCOMPARE(m_ui.shown.first().style, MsgStyle::Critical);
    QCOMPARE(gMsg, m_ui.shown.first().text);
}

// The stored string has no password, so InitGCNT appends the decrypted one. The box must show the
// whole string masked, including the appended Password=***;.
void TstBasADODB::initConnectionFails()
{
    const QString sysId = QStringLiteral("DEAD");
    SaveSetting(QStringLiteral("KQ_BOX"), QStringLiteral("ADOCntStr"), sysId,
                QStringLiteral("Provider=PostgreSQL;Host=127.0.0.1;Port=1;Database=tk;User ID=u"));
    SaveSetting(QStringLiteral("KQ_BOX"), QStringLiteral("DBPWD"), sysId, Encrypt(QStringLiteral("s3cret"), PasswordKey()));
    try {
        InitGCNT(sysId);
        QFAIL("the process must end");
    } catch (const ProcessEnded &) {
    }
    QCOMPARE(m_ui.shown.size(), 1);
    const ScriptedUi::Shown &box = m_ui.shown.first();
    // What is shown depends on IsNetworkAlive. With a network it is a critical box of exactly
    // three lines, the last giving the server's reason. Without one it is an isShowMsg box with a
    // fixed text, an empty title, return value "N" and fixed button titles.
    if (IsNetworkAlive()) {
        QVERIFY(!box.isShowMsg);
        QCOMPARE(box.style, MsgStyle::Critical);
        // The third line says why, in one line.
        const QStringList lines = box.text.split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(0), QStringLiteral("連線失敗!"));
        QCOMPARE(lines.at(1), QStringLiteral("Provider=PostgreSQL;Host=127.0.0.1;Port=1;Database=tk;User ID=u;Password=***;"));
        QVERIFY2(lines.at(2).startsWith(QStringLiteral("[原因]資料庫伺服器沒有回應: ")), qPrintable(lines.at(2)));
    } else {
        QVERIFY(box.isShowMsg);
        QCOMPARE(box.text, QStringLiteral("連線失敗!\r\n[原因]網路已斷線, 請檢查集線器/路由器!!"));
        QCOMPARE(box.args.title, QString());
        QCOMPARE(box.args.ret, QStringLiteral("N"));
        QCOMPARE(box.args.okTitle, QStringLiteral("確定"));
        QCOMPARE(box.args.cancelTitle, QStringLiteral("取消"));
    }
    // Neither the error file nor gMsg may hold the decrypted password.
    QVERIFY(!readText(gErrFile).contains(QStringLiteral("s3cret")));
    QVERIFY(!gMsg.contains(QStringLiteral("s3cret")));
}

// In development mode InitGCNT reads the string from GCNT in the settings file instead of a saved
// system setting. A failed connection shows a plain box, not a critical one, that starts with the
// masked string and the server's reason, and then ends the process.
void TstBasADODB::initDevModeFails()
{
    qputenv("RAVELO_DEVMODE", "1");
    QFile ini(gIniFile);
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[PARAM]\r\nGCNT=" + kDeadServer.toUtf8() + "\r\n");
    ini.close();
    try {
        InitGCNT();
        QFAIL("the process must end");
    } catch (const ProcessEnded &) {
    }
    QCOMPARE(m_ui.shown.size(), 1);
    QCOMPARE(m_ui.shown.first().style, MsgStyle::Plain);
    // The expected text is built with MaskPassword, so the box must mask kDeadServer exactly as
    // MaskPassword does.
    QVERIFY(m_ui.shown.first().text.startsWith(QStringLiteral("連線失敗!\r\n") + MaskPassword(kDeadServer)
                                               + QStringLiteral("\r\n[原因]資料庫伺服器沒有回應: ")));

    // With a reachable database development mode takes the string as it is.
    ini.open(QIODevice::WriteOnly);
    const QString good = QStringLiteral("Provider=SQLite;Data Source=") + m_dir.filePath(QStringLiteral("dev.db"));
    CreateSQLiteDatabase(good);
    ini.write("[PARAM]\r\nGCNT=" + good.toUtf8() + "\r\n");
    ini.close();
    // On success development mode sets gAPID to "RW" and keeps gGCNT exactly as written, with no
    // password appended.
    QVERIFY(InitGCNT());
    QCOMPARE(gAPID, QStringLiteral("RW"));
    QCOMPARE(gGCNT, good);
    QCOMPARE(gDBType, QStringLiteral("SQLITE"));
    QFile::remove(gIniFile);
}

RAVELO_TEST(TstBasADODB)
#include "tst_basadodb.moc"
