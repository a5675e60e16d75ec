// The service writes its answers without QJsonDocument: the same members
// give the same bytes, so that a stored answer and one written now agree,
// and every text and number survives a reading back.
#include "tests/common/TestRegistry.h"
#include "tools/posd/JsonText.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <cmath>
#include <limits>

using ravelo::posd::JsonObjectText;

// Lets QVariantList be used as the type of a QTest data column.
Q_DECLARE_METATYPE(QVariantList)

class TestJsonText : public QObject
{
    Q_OBJECT

private slots:
    // members: name, value, name, value, ... in the order they are set; a
    // name set twice keeps its last value.
    void sameBytesAsQJsonDocument_data()
    {
        // Each row is one flat list of alternating names and values, so a row can mix texts,
        // flags, ints and doubles; the test picks the set overload from each value's type id.
        QTest::addColumn<QVariantList>("members");
        // A high and a low surrogate, each built alone; the lone-surrogates row puts other text or
        // the end of the string after them, so neither has its partner next to it.
        const QString loneHigh = QString(QChar(0xd83d));
        const QString loneLow = QString(QChar(0xde00));
        QTest::newRow("texts to escape") << QVariantList{"ReturnMsg", "say \"hi\" \\ back/slash\ttab\nline\rret\bbs\ffeed"};
        QTest::newRow("control characters") << QVariantList{"a", QString::fromUtf8("\x01\x1f\x7f")};
        QTest::newRow("chinese and emoji") << QVariantList{"ReturnMsg", QString::fromUtf8("票券已回收 😀 é ß")};
        QTest::newRow("lone surrogates") << QVariantList{"x", QStringLiteral("a") + loneHigh + QStringLiteral("b") + loneLow,
                                                         "y", loneHigh};
        QTest::newRow("empty text") << QVariantList{"TKNo", ""};
        // The names are given out of order and mix case and underscores; the expected text comes
        // from QJsonObject, so ours must order every one of them the same way.
        QTest::newRow("names in byte order") << QVariantList{"price", 1.5, "TK_RNo", "7", "TKName", "n", "TKNo", "1",
                                                            "ok", true, "Entries", "e", "code", "done", "a_b", "", "ab", ""};
        // "Result" is set first to a flag and then to 2; both sides must keep only the 2, and the
        // count of members stays two.
        QTest::newRow("a name set twice") << QVariantList{"Result", true, "ExitStatus", 0, "Result", 2};
        QTest::newRow("flags") << QVariantList{"ok", false, "CardCheck", true};
        QTest::newRow("whole numbers") << QVariantList{"ExitStatus", 2, "neg", -75, "big", 2147483647};
        // Whatever QJsonDocument prints for a whole double, values far above and below one,
        // negative zero and a non-terminating fraction, ours must print byte for byte.
        QTest::newRow("amounts") << QVariantList{"a", 100.0, "b", 12.5, "c", 0.1, "d", 1e21, "e", 1.5e-7, "f", -0.0,
                                                 "g", 123456789.123, "h", 1.0 / 3};
        // JSON has no form for NaN or infinity, so the byte compare demands that ours writes for
        // them exactly what QJsonDocument writes.
        QTest::newRow("not numbers") << QVariantList{"nan", std::numeric_limits<double>::quiet_NaN(),
                                                     "inf", std::numeric_limits<double>::infinity()};
        QTest::newRow("a name to escape") << QVariantList{QString::fromUtf8("名\"稱"), "v"};
        // An empty list skips the loop, so both sides write an empty object.
        QTest::newRow("nothing") << QVariantList{};
    }
    void sameBytesAsQJsonDocument()
    {
        QFETCH(QVariantList, members);
        JsonObjectText ours;
        QJsonObject theirs;
        // The bound i + 1 < size stops before a name that has no value after it, so a list of odd
        // length drops its last entry instead of reading past the end.
        for (int i = 0; i + 1 < members.size(); i += 2) {
            const QString name = members.at(i).toString();
            const QVariant &v = members.at(i + 1);
            // Texts given as string literals in the rows arrive as QString and take the default
            // branch, as does any type without a case of its own.
            switch (v.typeId()) {
            case QMetaType::Bool:
                ours.set(name, v.toBool());
                theirs.insert(name, v.toBool());
                break;
            case QMetaType::Int:
                ours.set(name, v.toInt());
                theirs.insert(name, v.toInt());
                break;
            case QMetaType::Double:
                ours.set(name, v.toDouble());
                theirs.insert(name, v.toDouble());
                break;
            default:
                ours.set(name, v.toString());
                theirs.insert(name, v.toString());
            }
        }
        // Compact output has no whitespace; any difference from it in escaping, number form or
        // member order fails the compare.
        const QByteArray expected = QJsonDocument(theirs).toJson(QJsonDocument::Compact);
        QCOMPARE(ours.text(), expected);
        QJsonParseError error;
        // A check apart from the compare: ours must also parse back without an error.
        QJsonDocument::fromJson(ours.text(), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
    }

    // An array made apart goes in as it is, among the members in name order.
    void jsonValueInPlace()
    {
        JsonObjectText o;
        // "ok" is set before "Entries", yet the expected text puts "Entries" first: the output
        // follows name order, not call order.
        o.set(QStringLiteral("ok"), true);
        // The array text is inserted as given, neither quoted nor parsed again.
        o.setJson(QStringLiteral("Entries"), "[{\"a\":1},{\"a\":2}]");
        QCOMPARE(o.text(), QByteArray("{\"Entries\":[{\"a\":1},{\"a\":2}],\"ok\":true}"));
    }
};

RAVELO_TEST(TestJsonText)

#include "tst_jsontext.moc"
