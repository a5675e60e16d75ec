// The databases every database test runs against, as rows of a Qt Test
// _data() table, and a fixture that gives each test a fresh database.
//
// Rows: "sqlite" always (a temporary file); "postgresql" when RAVELO_TEST_PG
// holds a server connection string such as
//   Provider=PostgreSQL;Host=127.0.0.1;Port=55432;Database=postgres;User ID=postgres;Password=
// (a new database is created on that server for each test and dropped after
// it). With CI=true a missing RAVELO_TEST_PG fails the test instead of
// quietly testing SQLite only.
//
//   void TstX::count_data() { ravelo::test::addDbRows(); }
//   void TstX::count()
//   {
//       QFETCH(ravelo::test::TestDb, db);
//       ravelo::test::DbFixture fx(db);
//       QVERIFY2(fx.ok(), qPrintable(fx.error()));
//       // gCn (== gTKCn) is open on the fresh database with the schema
//       // applied; gDBType and the other type globals are set; gLogFile and
//       // gErrFile point into fx.dir().
//       QVERIFY_SQL(gCn->Execute("INSERT INTO ..."));
//       QCOMPARE(ravelo::test::sqlValue("SELECT COUNT(*) FROM xxNO").toInt(), 1);
//   }
//
// More columns: call addDbColumn() first, add your columns, then one row per
// database and case:
//   for (const auto &db : ravelo::test::testDatabases())
//       QTest::newRow(qPrintable(db.name + ":quote")) << db << QString("a'b");
#pragma once

#include "app/errors.h"
#include "app/globals.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>

#include <memory>

namespace ravelo::test {

struct TestDb
{
    QString name;  // "sqlite" or "postgresql"
    QString cnStr; // SQLite: empty (the fixture makes the file); PostgreSQL: the server string
};

// The configured databases. Does not fail by itself; addDbColumn() does.
QList<TestDb> testDatabases();
// Adds the column "db"; under CI=true without RAVELO_TEST_PG records a failure.
void addDbColumn();
// addDbColumn() and one row per database, named after it.
void addDbRows();

class DbFixture
{
public:
    // pgCollation: on PostgreSQL the new database's collation and character
    // classes (such as "C.UTF-8"); the server's default when empty.
    explicit DbFixture(const TestDb &db, const QString &pgCollation = QString());
    ~DbFixture();
    DbFixture(const DbFixture &) = delete;
    DbFixture &operator=(const DbFixture &) = delete;

    bool ok() const { return m_ok; }
    QString error() const { return m_error; }
    const TestDb &db() const { return m_db; }
    bool isPostgres() const { return m_db.name == QLatin1String("postgresql"); }
    // Connection string of the fresh database (for a second connection or
    // another process).
    QString cnStr() const { return m_cnStr; }
    // Temporary folder holding the logs; removed with the fixture.
    QString dir() const { return m_dir.path(); }
    QString errLog() const;
    QString activityLog() const;

private:
    TestDb m_db;
    QTemporaryDir m_dir;
    QString m_cnStr;
    QString m_pgName;
    ConnectionPtr m_server;
    bool m_ok = false;
    QString m_error;
};

// First column of the first row of sql on gCn (an invalid QVariant when there
// is no row). Throws RvError like any statement.
QVariant sqlValue(const QString &sql);
// "number: description [SQL: statement]" for a failure message.
QString describe(const RvError &e);
// Contents of the error log gErrFile ("" when there is none).
QString readErrLog();

} // namespace ravelo::test

Q_DECLARE_METATYPE(ravelo::test::TestDb)

// Runs a statement (or block) that may throw RvError; on failure prints the
// driver's error and the statement.
#define QVERIFY_SQL(statement)                                                                                    \
    do {                                                                                                          \
        try {                                                                                                     \
            statement;                                                                                            \
        } catch (const ::ravelo::RvError &rvErr_) {                                                               \
            QFAIL(qPrintable(QStringLiteral(#statement " failed: ") + ::ravelo::test::describe(rvErr_)));        \
        }                                                                                                         \
    } while (false)

// Checks a routine that returns false after writing the error log; on failure
// prints the error log.
#define QVERIFY_ERRLOG(expr)                                                                                      \
    QVERIFY2((expr), qPrintable(QStringLiteral(#expr " is false; error log:\n") + ::ravelo::test::readErrLog()))
