// SQL literals and date formats: the texts every statement and every date
// field of the program depend on.
#include "app/globals.h"
#include "db/literals.h"
#include "db/Connection.h"
#include "db/Recordset.h"
#include "tests/common/TestDb.h"
#include "tests/common/TestRegistry.h"

#include <QTest>

using namespace ravelo;

// Checks the SQL literal and date-format helpers without a database, steering them through the
// globals gDateSep, gCalendarFmt and gDateQuote; each test row sets the globals it needs before
// calling the helper.
class TestLiterals : public QObject
{
    Q_OBJECT

private slots:
    // Resets the three globals to slash-separated year, month and day with single quotes before
    // each test runs, so a row that changes a global does not carry over into the next test.
    void init()
    {
        gDateSep = QStringLiteral("/");
        gCalendarFmt = QStringLiteral("YYYY/MM/DD");
        gDateQuote = QStringLiteral("'");
    }

    void quotText_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("null") << QVariant() << "''";
        QTest::newRow("empty") << QVariant(QString()) << "''";
        QTest::newRow("plain") << QVariant(QStringLiteral("abc")) << "'abc'";
        // Outer blanks are trimmed and the inner quote is doubled: "  A'B  " becomes A''B inside
        // the outer quotes.
        QTest::newRow("quote trimmed") << QVariant(QStringLiteral("  A'B  ")) << "'A''B'";
        QTest::newRow("O'Neil blank") << QVariant(QStringLiteral("O'Neil ")) << "'O''Neil'";
        // Each of the two quotes is doubled to four, and the outer pair makes six.
        QTest::newRow("two quotes") << QVariant(QStringLiteral("''")) << "''''''";
        // A non-text value is turned into its text and quoted like any string.
        QTest::newRow("number") << QVariant(25) << "'25'";
        QTest::newRow("chinese") << QVariant(QStringLiteral("晨嶺一店")) << "'晨嶺一店'";
        // The whole text stays one literal, because its single quote is doubled and the semicolon
        // and dashes remain inside the quotes.
        QTest::newRow("comment and semicolon")
            << QVariant(QStringLiteral("x'; DROP TABLE Tickets; --")) << "'x''; DROP TABLE Tickets; --'";
    }
    void quotText()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, expected);
        QCOMPARE(QuotText(value), expected);
    }

    void quotDate_data()
    {
        QTest::addColumn<QString>("dateQuote");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("expected");
        const QDateTime late(QDate(2024, 5, 1), QTime(23, 59, 59));
        // Empty, unparsable and null values all give the bare word NULL, not a quoted literal.
        QTest::newRow("empty") << "'" << QVariant(QString()) << "" << "NULL";
        QTest::newRow("abc") << "'" << QVariant(QStringLiteral("abc")) << "" << "NULL";
        QTest::newRow("null") << "'" << QVariant() << "" << "NULL";
        // The output has the form yyyy/MM/dd HH:mm:ss wrapped in gDateQuote; a date without a time
        // gets 00:00:00.
        QTest::newRow("value keeps time") << "'" << QVariant(late) << "" << "'2024/05/01 23:59:59'";
        QTest::newRow("date only") << "'" << QVariant(QDate(2024, 5, 1)) << "" << "'2024/05/01 00:00:00'";
        QTest::newRow("text slash") << "'" << QVariant(QStringLiteral("2024/5/1")) << "" << "'2024/05/01 00:00:00'";
        QTest::newRow("text dash time") << "'" << QVariant(QStringLiteral("2024-05-01 13:45:10")) << ""
                                        << "'2024/05/01 13:45:10'";
        // A two-digit year of 24 is read as 2024.
        QTest::newRow("two-digit year") << "'" << QVariant(QStringLiteral("24/05/01")) << "" << "'2024/05/01 00:00:00'";
        // With # as gDateQuote, the mark wraps both ends of the date.
        QTest::newRow("access") << "#" << QVariant(QStringLiteral("2024/05/01 13:45:10")) << ""
                                << "#2024/05/01 13:45:10#";
        // With TO_DATE as gDateQuote, the date becomes a function call with a matching format
        // mask.
        QTest::newRow("oracle") << "TO_DATE" << QVariant(late) << ""
                                << "TO_DATE('2024/05/01 23:59:59','YYYY/MM/DD HH24:MI:SS')";
        // A provider text of MSDAORA chooses the TO_DATE form even though gDateQuote is a plain
        // quote.
        QTest::newRow("provider key wins") << "'" << QVariant(late) << "MSDAORA"
                                           << "TO_DATE('2024/05/01 23:59:59','YYYY/MM/DD HH24:MI:SS')";
        // A day that does not exist, such as February 30, gives NULL.
        QTest::newRow("impossible day") << "'" << QVariant(QStringLiteral("2024/02/30")) << "" << "NULL";
    }
    void quotDate()
    {
        QFETCH(QString, dateQuote);
        QFETCH(QVariant, value);
        QFETCH(QString, provider);
        QFETCH(QString, expected);
        // gDateQuote is set for each row; init puts it back for the next test.
        gDateQuote = dateQuote;
        QCOMPARE(QuotDate(value, provider), expected);
    }

    // Written by hand, as QDate::toString writes the same forms.
    void dayTextOfADay_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::newRow("may day") << QDate(2024, 5, 1);
        QTest::newRow("year end") << QDate(2026, 12, 31);
        QTest::newRow("three-digit year") << QDate(999, 1, 2);
        QTest::newRow("invalid") << QDate();
    }
    void dayTextOfADay()
    {
        QFETCH(QDate, day);
        // DayText uses a slash by default, no separator for an empty view, and the given separator
        // otherwise; for an invalid QDate, every form is the empty string that toString returns.
        QCOMPARE(DayText(day), day.toString(QStringLiteral("yyyy/MM/dd")));
        QCOMPARE(DayText(day, QLatin1StringView()), day.toString(QStringLiteral("yyyyMMdd")));
        QCOMPARE(DayText(day, QLatin1StringView("-")), day.toString(QStringLiteral("yyyy-MM-dd")));
    }

    void dbDateDisp_data()
    {
        QTest::addColumn<QString>("sep");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("expected");
        const QVariant may1(QDate(2024, 5, 1));
        QTest::newRow("YYYY/MM/DD") << "/" << "YYYY/MM/DD" << may1 << "2024/05/01";
        QTest::newRow("YY/MM/DD") << "/" << "YY/MM/DD" << may1 << "24/05/01";
        // CC writes the ROC year, 2024 - 1911 = 113, so this year takes three digits.
        QTest::newRow("CC/MM/DD") << "/" << "CC/MM/DD" << may1 << "113/05/01";
        QTest::newRow("CCMMDD") << "/" << "CCMMDD" << may1 << "1130501";
        QTest::newRow("YYMMDD") << "/" << "YYMMDD" << may1 << "240501";
        QTest::newRow("YYYY/MM") << "/" << "YYYY/MM" << may1 << "2024/05";
        // ROC years are not zero-padded: 2010 gives 99 and 2011 gives 100, so CCMMDD can be six or
        // seven characters long.
        QTest::newRow("CCMMDD roc 99") << "/" << "CCMMDD" << QVariant(QDate(2010, 12, 31)) << "991231";
        QTest::newRow("CCMMDD roc 100") << "/" << "CCMMDD" << QVariant(QDate(2011, 1, 1)) << "1000101";
        // Format codes match regardless of letter case.
        QTest::newRow("code in lower case") << "/" << "cc/mm/dd" << may1 << "113/05/01";
        // The separator can be longer than one character: 2009-10-09 under YY/MM/DD gives 09. 10.
        // 09.
        QTest::newRow("two-character separator") << ". " << "YY/MM/DD" << QVariant(QDate(2009, 10, 9)) << "09. 10. 09";
        QTest::newRow("dash separator") << "-" << "YYYY/MM/DD" << may1 << "2024-05-01";
        // YYYY/MM always uses a slash, whatever gDateSep holds.
        QTest::newRow("YYYY/MM ignores separator") << "-" << "YYYY/MM" << may1 << "2024/05";
        // A code outside the named set is applied as a pattern, with its own punctuation.
        QTest::newRow("free pattern") << "/" << "DD.MM.YYYY" << may1 << "01.05.2024";
        QTest::newRow("time dropped") << "/" << "YYYY/MM/DD" << QVariant(QDateTime(QDate(2024, 5, 1), QTime(13, 45)))
                                      << "2024/05/01";
        // Text input is read as a date first; the time is dropped and the day is shown in ROC
        // form.
        QTest::newRow("text input") << "/" << "CC/MM/DD" << QVariant(QStringLiteral("2024/05/07 10:00:00"))
                                    << "113/05/07";
        QTest::newRow("no date") << "/" << "YYYY/MM/DD" << QVariant(QStringLiteral("abc")) << "";
        QTest::newRow("null") << "/" << "YYYY/MM/DD" << QVariant() << "";
    }
    void dbDateDisp()
    {
        QFETCH(QString, sep);
        QFETCH(QString, code);
        QFETCH(QVariant, value);
        QFETCH(QString, expected);
        gDateSep = sep;
        gCalendarFmt = code;
        QCOMPARE(DBDateDisp(value), expected);
        // The one-argument form uses gCalendarFmt, and it must agree with passing the same code
        // explicitly.
        QCOMPARE(DBDateDisp(value, code), expected);
    }

    void dateAddSep_data()
    {
        QTest::addColumn<QString>("sep");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("YYMMDD") << "/" << "240501" << "24/05/01";
        QTest::newRow("YYYYMMDD") << "/" << "20240501" << "2024/05/01";
        // Only six- or eight-character texts get separators; seven characters give an empty
        // result.
        QTest::newRow("seven characters") << "/" << "1130501" << "";
        // Text that already holds the separator is returned as it is.
        QTest::newRow("has separator") << "/" << "2024/5/1" << "2024/5/1";
        QTest::newRow("dash separator") << "-" << "20240501" << "2024-05-01";
        // The characters are not checked for digits; six characters are simply split as 2/2/2.
        QTest::newRow("not digits kept") << "/" << "ab12cd" << "ab/12/cd";
        QTest::newRow("empty") << "/" << "" << "";
    }
    void dateAddSep()
    {
        QFETCH(QString, sep);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        gDateSep = sep;
        QCOMPARE(::ravelo::dateAddSep(text), expected);
    }

    void readDate_data()
    {
        QTest::addColumn<QString>("sep");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected");
        QTest::newRow("slash") << "/" << "2024/05/01" << QDateTime(QDate(2024, 5, 1), QTime(0, 0));
        QTest::newRow("dash") << "/" << "2024-05-01" << QDateTime(QDate(2024, 5, 1), QTime(0, 0));
        // A two-digit year of 99 reads as 1999 under the default code.
        QTest::newRow("short year") << "/" << "99/12/31" << QDateTime(QDate(1999, 12, 31), QTime(0, 0));
        QTest::newRow("minutes") << "/" << "2024/05/01 08:05" << QDateTime(QDate(2024, 5, 1), QTime(8, 5));
        QTest::newRow("iso T") << "/" << "2024-05-01T13:45:10" << QDateTime(QDate(2024, 5, 1), QTime(13, 45, 10));
        QTest::newRow("own separator") << "." << "2024.05.01" << QDateTime(QDate(2024, 5, 1), QTime(0, 0));
        // Under the default YYYY/MM/DD code, a three-digit ROC year is not read.
        QTest::newRow("roc year is no date") << "/" << "113/05/01" << QDateTime();
        QTest::newRow("bad month") << "/" << "2024/13/01" << QDateTime();
        QTest::newRow("bad time") << "/" << "2024/05/01 25:00" << QDateTime();
        // Eight bare digits are not a date to ReadDate, although dateAddSep would add separators
        // to them.
        QTest::newRow("digits only") << "/" << "20240501" << QDateTime();
    }
    void readDate()
    {
        QFETCH(QString, sep);
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        gDateSep = sep;
        QCOMPARE(ReadDate(text), expected);
        // IsDate must agree with whether ReadDate produced a valid value.
        QCOMPARE(IsDate(text), expected.isValid());
    }

    // The reader knows the display format: what DBDateDisp shows under a
    // code reads back as that day; the full form reads under every code.
    void readDateUnderDisplayFormats_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("sep");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("expected");
        const QDate may7(2024, 5, 7);
        QTest::newRow("ROC") << "CC/MM/DD" << "/" << "113/05/07" << may7;
        // Under a CC code, 99/12/31 is ROC year 99, so it reads as 2010-12-31 and not 1999.
        QTest::newRow("ROC two digits") << "CC/MM/DD" << "/" << "99/12/31" << QDate(2010, 12, 31);
        QTest::newRow("ROC own separator") << "CC/MM/DD" << "-" << "113-05-07" << may7;
        // The full Gregorian form is still accepted under a ROC code.
        QTest::newRow("ROC full form") << "CC/MM/DD" << "/" << "2024/05/07" << may7;
        QTest::newRow("ROC compact") << "CCMMDD" << "/" << "1130507" << may7;
        QTest::newRow("ROC compact two digits") << "CCMMDD" << "/" << "991231" << QDate(2010, 12, 31);
        // ROC year 0 does not give a date.
        QTest::newRow("ROC year 0") << "CC/MM/DD" << "/" << "0/05/07" << QDate();
        QTest::newRow("YYMMDD") << "YYMMDD" << "/" << "240507" << may7;
        // Two-digit years fall into a window around the present: 31 reads as 2031 and 80 as 1980.
        QTest::newRow("two-digit year ahead") << "YY/MM/DD" << "/" << "31/05/07" << QDate(2031, 5, 7);
        QTest::newRow("two-digit year back") << "YY/MM/DD" << "/" << "80/05/07" << QDate(1980, 5, 7);
        // A year and month with no day are not a date, even under the YYYY/MM code.
        QTest::newRow("month only is no date") << "YYYY/MM" << "/" << "2024/05" << QDate();
        QTest::newRow("month format, full form") << "YYYY/MM" << "/" << "2024/05/07" << may7;
        QTest::newRow("pattern") << "DD.MM.YYYY" << "/" << "07.05.2024" << may7;
        QTest::newRow("pattern, short parts") << "D.M.YYYY" << "/" << "7.5.2024" << may7;
        QTest::newRow("pattern with two-digit year") << "MM/DD/YY" << "/" << "05/07/24" << may7;
        // Under MM/DD/YY, 24 is an impossible month, and the full-form fallback does not take a
        // two-digit year first.
        QTest::newRow("pattern, year first is no longer two-digit") << "MM/DD/YY" << "/" << "24/05/07" << QDate();
        QTest::newRow("pattern without separators") << "YYYYMMDD" << "/" << "20240507" << may7;
        QTest::newRow("pattern without day") << "YYYY-MM" << "/" << "2024-05" << QDate();
    }
    void readDateUnderDisplayFormats()
    {
        QFETCH(QString, code);
        QFETCH(QString, sep);
        QFETCH(QString, text);
        QFETCH(QDate, expected);
        gCalendarFmt = code;
        gDateSep = sep;
        QCOMPARE(ReadDate(text).date(), expected);
        // The one-argument QuotDate reads under the same globals and, with the quote set in init,
        // gives either the quoted day at midnight or NULL.
        QCOMPARE(QuotDate(text), expected.isValid() ? "'" + expected.toString("yyyy/MM/dd") + " 00:00:00'" : "NULL");
    }

    // A year and month without a day, as YYYY/MM shows them: the first of
    // the month; "month only is no date" for ReadDate all the same.
    void readYearMonth_data()
    {
        QTest::addColumn<QString>("sep");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("expected");
        // ReadYearMonth gives the first day of the month.
        QTest::newRow("YYYY/MM") << "/" << "2024/05" << QDate(2024, 5, 1);
        // Surrounding blanks are trimmed, and a one-digit month is accepted.
        QTest::newRow("one-digit month, blanks") << "/" << " 2024/5 " << QDate(2024, 5, 1);
        // A dash is accepted even though gDateSep is a slash.
        QTest::newRow("dash") << "/" << "2024-12" << QDate(2024, 12, 1);
        QTest::newRow("own separator") << "." << "2024.02" << QDate(2024, 2, 1);
        QTest::newRow("month 13") << "/" << "2024/13" << QDate();
        // The year must have four digits, and the text must stop after the month: a day or a
        // missing separator gives an invalid date.
        QTest::newRow("two-digit year") << "/" << "24/05" << QDate();
        QTest::newRow("with a day") << "/" << "2024/05/07" << QDate();
        QTest::newRow("no separator") << "/" << "202405" << QDate();
    }
    void readYearMonth()
    {
        QFETCH(QString, sep);
        QFETCH(QString, text);
        QFETCH(QDate, expected);
        gDateSep = sep;
        QCOMPARE(ReadYearMonth(text), expected);
    }

    // Every date shown under a code that keeps year, month and day reads
    // back as the same day, across centuries and ROC years of two and three
    // digits.
    void displayedDatesReadBack_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("sep");
        // The codes listed here all keep year, month and day; YYYY/MM is left out because it drops
        // the day. Each code is paired with both separators.
        for (const char *code : {"YYYY/MM/DD", "YY/MM/DD", "CC/MM/DD", "CCMMDD", "YYMMDD", "DD.MM.YYYY", "MM/DD/YY",
                                 "YYYY年M月D日"})
            for (const char *sep : {"/", "-"})
                QTest::newRow(qPrintable(QString(code) + " sep " + sep)) << QString(code) << QString(sep);
    }
    void displayedDatesReadBack()
    {
        QFETCH(QString, code);
        QFETCH(QString, sep);
        gCalendarFmt = code;
        gDateSep = sep;
        // Some test days are placed relative to the current year, so the two-digit-year window is
        // checked on both sides of today.
        const int year = QDate::currentDate().year();
        // Subtracting a boolean gives February 29 when the current year is divisible by four,
        // since year - 40 has the same remainder (2024 gives 1984-02-29), and February 28
        // otherwise.
        for (const QDate d : {QDate(2010, 12, 31), QDate(2011, 1, 1), QDate(year - 40, 2, 29 - (year % 4 != 0)),
                              QDate(year + 30, 6, 30), QDate(1999, 12, 31)}) {
            const QString shown = DBDateDisp(d);
            // On failure, the displayed text is printed so the form that did not read back is
            // visible.
            QVERIFY2(ReadDate(shown).date() == d, qPrintable(shown));
        }
    }

    // What a date field keeps when it is left: separators for six or eight
    // digits, the display form as typed, nothing for a non-date.
    void typedDate_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // The text is trimmed; eight digits get separators in year/month/day order.
        QTest::newRow("eight digits") << "YYYY/MM/DD" << " 20201211 " << "2020/12/11";
        // Six digits are split 2/2/2, giving 20/12/11.
        QTest::newRow("six digits") << "YYYY/MM/DD" << "201211" << "20/12/11";
        QTest::newRow("separators kept") << "YYYY/MM/DD" << "2024/5/1" << "2024/5/1";
        // A typed form using another separator is refused under a slash code.
        QTest::newRow("dash form refused") << "YYYY/MM/DD" << "2024-05-01" << "";
        QTest::newRow("ROC typed") << "CC/MM/DD" << "113/05/07" << "113/05/07";
        QTest::newRow("ROC compact typed") << "CCMMDD" << "1130507" << "1130507";
        // Seven digits are kept under CCMMDD but refused under CC/MM/DD.
        QTest::newRow("ROC seven digits under CC/MM/DD") << "CC/MM/DD" << "1130507" << "";
        // Eight digits under a ROC code get separators but stay in the Gregorian year.
        QTest::newRow("full digits under ROC") << "CC/MM/DD" << "20240507" << "2024/05/07";
        QTest::newRow("month only") << "YYYY/MM" << "2024/05" << "";
        QTest::newRow("pattern") << "DD.MM.YYYY" << "07.05.2024" << "07.05.2024";
        // Under a pattern code, digits that match the pattern are kept exactly as typed.
        QTest::newRow("pattern digits") << "DDMMYYYY" << "07052024" << "07052024";
        QTest::newRow("empty") << "YYYY/MM/DD" << "  " << "";
    }
    void typedDate()
    {
        QFETCH(QString, code);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        gCalendarFmt = code;
        QCOMPARE(TypedDate(text), expected);
    }

    // DayText on text reads it under gCalendarFmt and returns the Gregorian yyyy/MM/dd; a
    // date-time loses its time, and a non-date gives a null string. FullDateText adds 00:00:00.
    void dayText()
    {
        gCalendarFmt = QStringLiteral("CC/MM/DD");
        QCOMPARE(DayText(QStringLiteral("113/05/07")), QString("2024/05/07"));
        QCOMPARE(DayText(QDateTime(QDate(2024, 5, 7), QTime(13, 45))), QString("2024/05/07"));
        QCOMPARE(DayText(QStringLiteral("abc")), QString());
        QCOMPARE(FullDateText(QStringLiteral("113/05/07")), QString("2024/05/07 00:00:00"));
    }
};

// Texts written through QuotText come back unchanged from both databases,
// whatever characters they hold.
class TestLiteralsDb : public QObject
{
    Q_OBJECT

private slots:
    // Builds one row for each test database and each text, naming rows database:case.
    void hostileTextRoundTrip_data()
    {
        test::addDbColumn();
        QTest::addColumn<QString>("text");
        const QList<QPair<QString, QString>> cases = {
            {QStringLiteral("single quote"), QStringLiteral("O'Neil")},
            {QStringLiteral("quotes only"), QStringLiteral("''''")},
            {QStringLiteral("double quote"), QStringLiteral("say \"hi\"")},
            {QStringLiteral("backslashes"), QStringLiteral("C:\\DAT\\x\\'")},
            {QStringLiteral("comment"), QStringLiteral("a -- b")},
            {QStringLiteral("statement break"), QStringLiteral("x'); DELETE FROM xxAPLOG; --")},
            {QStringLiteral("chinese"), QStringLiteral("票券已售出，有效期限:")},
            {QStringLiteral("wildcards"), QStringLiteral("50%_off")},
            {QStringLiteral("dollar quoting"), QStringLiteral("$$ $tag$")},
            {QStringLiteral("newline"), QStringLiteral("line1\r\nline2")},
            {QStringLiteral("300 characters"), QString(150, QChar(0x7968)) + QString(150, QLatin1Char('\''))},
        };
        for (const test::TestDb &db : test::testDatabases())
            for (const auto &c : cases)
                QTest::newRow(qPrintable(db.name + QLatin1Char(':') + c.first)) << db << c.second;
    }
    void hostileTextRoundTrip()
    {
        QFETCH(test::TestDb, db);
        QFETCH(QString, text);
        // Each row gets its own fixture; a failed setup stops the row and shows the fixture's
        // error.
        test::DbFixture fx(db);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        // The same QuotText literal is used both to insert and in the WHERE equality, so the row
        // is found only if the stored text matches the original exactly.
        QVERIFY_SQL(gCn->Execute(QStringLiteral("INSERT INTO xxAPLOG ( UserID, LogMsg ) VALUES ( 'probe', ")
                                 + QuotText(text) + QStringLiteral(" )")));
        RecordsetPtr rs;
        QVERIFY_SQL(rs = gCn->OpenRecordset(QStringLiteral("SELECT LogMsg FROM xxAPLOG WHERE LogMsg = ")
                                            + QuotText(text)));
        // Exactly one matching record, with the text unchanged, shows the quoting survived the
        // database.
        QCOMPARE(rs->RecordCount(), 1);
        QCOMPARE(rs->Text(QStringLiteral("LogMsg")), text);
        // The table must hold exactly one row, which a DELETE carried out from inside the text
        // would have removed.
        QCOMPARE(test::sqlValue(QStringLiteral("SELECT COUNT(*) FROM xxAPLOG")).toInt(), 1);
    }
};

RAVELO_TEST(TestLiterals)
RAVELO_TEST(TestLiteralsDb)
#include "tst_literals.moc"
