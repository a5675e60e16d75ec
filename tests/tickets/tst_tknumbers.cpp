// Ticket numbers, type codes, names and stores; the number check and the
// numeric reading of texts that the writers and counts rely on.
#include "app/globals.h"
#include "tests/common/TestRegistry.h"
#include "tickets/bmDawnfield.h"

#include <QTest>

using namespace ravelo;

class TestTKNumbers : public QObject
{
    Q_OBJECT

private slots:
    // The rows expect the type from the second character, or the third when the second is 0. A 1
    // gives TS0 for ten characters; for twelve, the last two pick the item type: 01–02 TAC1, 03–12
    // TAC2, 13–15 TAD1–TAD3, 16–19 TAD4, else TS0. A 2 or 3 gives TSD2 or TSD1 whatever the
    // length.
    void tkType_data()
    {
        QTest::addColumn<QString>("tkNo");
        QTest::addColumn<QString>("type");
        QTest::newRow("platinum range") << "1120100001" << "TS0";
        QTest::newRow("book item 00") << "112010000100" << "TS0";
        QTest::newRow("book item 01") << "112010000101" << "TAC1";
        QTest::newRow("book item 02") << "112010000102" << "TAC1";
        QTest::newRow("book item 03") << "112010000103" << "TAC2";
        QTest::newRow("book item 12") << "112010000112" << "TAC2";
        QTest::newRow("book item 13") << "112010000113" << "TAD1";
        QTest::newRow("book item 14") << "112010000114" << "TAD2";
        QTest::newRow("book item 15") << "112010000115" << "TAD3";
        QTest::newRow("book item 16") << "112010000116" << "TAD4";
        QTest::newRow("book item 19") << "112010000119" << "TAD4";
        QTest::newRow("book item 20") << "112010000120" << "TS0";
        // A non-digit item part such as 1A falls back to TS0 rather than to an empty type.
        QTest::newRow("book item 1A") << "11201000011A" << "TS0";
        QTest::newRow("500 voucher") << "1220100001" << "TSD2";
        QTest::newRow("500 voucher item") << "122010000101" << "TSD2";
        QTest::newRow("100 voucher") << "1320100001" << "TSD1";
        // A type digit of 4 gives the empty string, as do the empty and one-character texts.
        QTest::newRow("activity 4") << "1420100001" << "";
        QTest::newRow("zero then 1") << "1010000001" << "TS0";
        QTest::newRow("zero then 3") << "1030000001" << "TSD1";
        QTest::newRow("zero then 1, item 14") << "101000000114" << "TAD2";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("one character") << "1" << "";
    }
    void tkType()
    {
        QFETCH(QString, tkNo);
        QFETCH(QString, type);
        QCOMPARE(GetTKType(tkNo), type);
    }

    // The match is exact: lower case or a trailing blank is not forgiven, and any type without a
    // name gives the unknown-ticket name.
    void tkName_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("name");
        QTest::newRow("TS0") << "TS0" << "白金卡";
        QTest::newRow("TAC1") << "TAC1" << "500現金券";
        QTest::newRow("TAC2") << "TAC2" << "100現金券";
        QTest::newRow("TAD1") << "TAD1" << "贈品券1";
        QTest::newRow("TAD2") << "TAD2" << "贈品券2";
        QTest::newRow("TAD3") << "TAD3" << "贈品券3";
        QTest::newRow("TAD4") << "TAD4" << "飲品券1";
        QTest::newRow("TSD2") << "TSD2" << "500元抵用券";
        QTest::newRow("TSD1") << "TSD1" << "100元抵用券";
        QTest::newRow("lower case") << "tsd1" << "未知票券";
        QTest::newRow("empty") << "" << "未知票券";
        QTest::newRow("blank after") << "TS0 " << "未知票券";
    }
    void tkName()
    {
        QFETCH(QString, type);
        QFETCH(QString, name);
        QCOMPARE(GetTKName(type), name);
    }

    // A key may be a store code or a store ID. A code yields both its ID and its name; an ID
    // yields the name but an empty ID; unknown or lower-case keys yield empty text for both.
    void stores_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("storeId");
        QTest::addColumn<QString>("storeName");
        QTest::newRow("1") << "1" << "DF1" << "晨嶺一店";
        QTest::newRow("2") << "2" << "DF2" << "晨嶺二店";
        QTest::newRow("3") << "3" << "HL" << "和嶺";
        QTest::newRow("DF1") << "DF1" << "" << "晨嶺一店";
        QTest::newRow("DF2") << "DF2" << "" << "晨嶺二店";
        QTest::newRow("HL") << "HL" << "" << "和嶺";
        QTest::newRow("4") << "4" << "" << "";
        QTest::newRow("lower case id") << "df1" << "" << "";
        QTest::newRow("empty") << "" << "" << "";
    }
    void stores()
    {
        QFETCH(QString, key);
        QFETCH(QString, storeId);
        QFETCH(QString, storeName);
        QCOMPARE(GetStoreID(key), storeId);
        QCOMPARE(GetStoreName(key), storeName);
    }

    // InitTKCode1 maps the global store ID to its code, with X for anything that is not an exact
    // ID, a store code included.
    void tkCode1_data()
    {
        QTest::addColumn<QString>("storeId");
        QTest::addColumn<QString>("code");
        QTest::newRow("DF1") << "DF1" << "1";
        QTest::newRow("DF2") << "DF2" << "2";
        QTest::newRow("HL") << "HL" << "3";
        QTest::newRow("empty") << "" << "X";
        QTest::newRow("store code instead of id") << "1" << "X";
        QTest::newRow("lower case") << "hl" << "X";
    }
    void tkCode1()
    {
        QFETCH(QString, storeId);
        QFETCH(QString, code);
        // InitTKCode1 reads gStoreID, so the global is swapped in and put back before the
        // comparison. A failing QCOMPARE returns from the slot and would otherwise leave the
        // changed ID to later tests.
        const QString saved = gStoreID;
        gStoreID = storeId;
        // Seeding with ? shows that InitTKCode1 overwrites gTKCode1 even when it answers X.
        gTKCode1 = QStringLiteral("?");
        InitTKCode1();
        gStoreID = saved;
        QCOMPARE(gTKCode1, code);
    }

    // The rows expect the leading number in its shortest form. Leading blanks, leading zeros, a
    // plus sign and trailing fraction zeros go. -3.50 gives -3.5, .5 gives 0.5, -0 gives 0, and
    // text with no leading number gives 0.
    void numericText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("number");
        QTest::newRow("plain") << "25" << "25";
        QTest::newRow("empty") << "" << "0";
        QTest::newRow("letters") << "abc" << "0";
        QTest::newRow("leading part") << "12abc" << "12";
        QTest::newRow("blanks in front") << "  7" << "7";
        QTest::newRow("leading zeros") << "007" << "7";
        QTest::newRow("negative") << "-3.50" << "-3.5";
        QTest::newRow("plus") << "+4" << "4";
        QTest::newRow("fraction only") << ".5" << "0.5";
        QTest::newRow("zero fraction") << "100.00" << "100";
        QTest::newRow("minus zero") << "-0" << "0";
        // Whatever follows the number is dropped, so text appended after it never reaches the
        // output.
        QTest::newRow("sql in the text") << "1; DROP TABLE Tickets" << "1";
        // Twenty-four digits come back digit for digit, so the value cannot pass through a 64-bit
        // integer or a double.
        QTest::newRow("beyond 64 bits") << "123456789012345678901234" << "123456789012345678901234";
    }
    void numericText()
    {
        QFETCH(QString, text);
        QFETCH(QString, number);
        QCOMPARE(NumericText(text), number);
    }

    // Only twelve ASCII digits pass. Blanks, signs, exponents, quotes and full-width digits get
    // the not-digits message, a wrong length gets the twelve-digits message, and the empty text
    // gets its own.
    void numberCheck_data()
    {
        QTest::addColumn<QString>("tkNo");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("msg");
        QTest::newRow("12 digits") << "112010000101" << true << "";
        QTest::newRow("empty") << "" << false << "票券號不可以為空值";
        QTest::newRow("10 digits") << "1120100001" << false << "票券號必須為12數字";
        QTest::newRow("13 digits") << "1120100001011" << false << "票券號必須為12數字";
        QTest::newRow("quote") << "11201000'--1" << false << "票券號必須為數字";
        QTest::newRow("blank") << " 11201000010" << false << "票券號必須為數字";
        QTest::newRow("exponent") << "1120100001e1" << false << "票券號必須為數字";
        QTest::newRow("sign") << "-11201000010" << false << "票券號必須為數字";
        QTest::newRow("full-width digits") << QString::fromUtf8("１１２０１００００１０１") << false << "票券號必須為數字";
    }
    void numberCheck()
    {
        QFETCH(QString, tkNo);
        QFETCH(bool, ok);
        QFETCH(QString, msg);
        // The message starts as a marker, so the test sees that a valid number leaves it untouched
        // and an invalid one overwrites it.
        QString out = QStringLiteral("unchanged");
        QCOMPARE(CheckTKNo(tkNo, out), ok);
        QCOMPARE(out, ok ? QStringLiteral("unchanged") : msg);
    }

    // Each UTF-16 unit becomes four upper-case hex digits, low byte first: 0x0041 gives 4100 and
    // 0x000A gives 0A00. An empty text gives an empty result.
    void hexOut()
    {
        QCOMPARE(HexOut(QStringLiteral("A")), QStringLiteral("4100"));
        QCOMPARE(HexOut(QString(QChar(0x0A))), QStringLiteral("0A00"));
        QCOMPARE(HexOut(QString::fromUtf8("晨")), QStringLiteral("6866"));
        QCOMPARE(HexOut(QString()), QString());
    }

    // A fresh recovery record has its nine text members empty, and Clear empties a member that was
    // set.
    void recoverDataStartsEmpty()
    {
        clsTKRecoverData d;
        for (const QString *m : {&d.TKNo, &d.ReturnCode, &d.ReturnMsg, &d.TKType, &d.TKName, &d.TKPrice, &d.TK_RNo,
                                 &d.RecvNo, &d.IssNo})
            QVERIFY(m->isEmpty());
        d.TKNo = QStringLiteral("x");
        d.Clear();
        QVERIFY(d.TKNo.isEmpty());
    }
};

RAVELO_TEST(TestTKNumbers)
#include "tst_tknumbers.moc"
