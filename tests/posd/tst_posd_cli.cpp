// ravelo-pos and ravelo-posd are two faces of one typed interface: the cases
// of ravelo-pos's own tests, run once by the program (as a hosting
// point-of-sale program calls it) and once over HTTP on a fresh copy of the
// same shop, give the same fields, values and outcome.
#include "tests/common/TestRegistry.h"
#include "tests/posd/PosdFixture.h"

#include <QMap>
#include <QTemporaryDir>
#include <QTest>

using namespace ravelo;
using namespace ravelo::test::posd;

namespace {

// One case: the operation, its ticket, its other members (as the service
// takes them; the program's options alike) and the staff card.
struct Case
{
    const char *op;
    const char *ticket;
    QJsonObject members;
    const char *card;
};

QList<Case> cases()
{
    return {
        {"sale", "112010000103", {{"bill", "B'1"}}, ""},
        {"sale", "112010000107", {}, ""},
        {"send", "132010000100", {{"bill", "G1"}}, ""},
        {"recover-book", "112010000201", {}, ""},
        {"book-recover", "112010000201", {}, ""},
        {"book-recover", "112010000201", {{"force", true}}, "=S789"},
        {"book-recover", "112010000201", {{"force", true}}, "C456"},
        {"recover", "122010000200", {{"order", "ORD5"}}, ""},
        {"recover", "132010000300", {{"order", "ORD6"}}, ""},
        {"recover", "122010000100", {}, ""},
        {"recover-force", "122010000200", {{"order", "ORD5"}}, "=A123"},
        {"update-tklog", "", {{"new", "NEW5"}, {"old", "ORD5"}}, ""},
        {"update-checkno", "132010000100", {{"bill", "N1"}, {"order", "O1"}, {"kind", "s"}}, ""},
        {"update-checkno", "1320100001", {{"bill", "N2"}, {"kind", "U"}}, ""},
        {"update-checkno", "132010009900", {{"bill", "N3"}, {"kind", "U"}}, ""},
        {"check-password", "", {}, "F000"},
        {"check-password", "", {}, "A123"},
    };
}

// An answer as the program prints it: "Field=value" lines and the exit
// status.
struct Typed
{
    int exitStatus = -1;
    QMap<QString, QString> fields;
};

// The service's JSON as the program's lines: true/false as True/False,
// numbers as text, Entries as EntryNN.Field; what only the service adds
// (Operation, ExitStatus, ok, outcome, code, price) aside.
Typed typedOf(const Answer &a)
{
    Typed t;
    t.exitStatus = a.json.value(QStringLiteral("ExitStatus")).toInt(-1);
    auto text = [](const QJsonValue &v) {
        if (v.isBool())
            return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
        if (v.isDouble())
            return QString::number(v.toInt());
        return v.toString();
    };
    const QStringList serviceOnly = {"Operation", "ExitStatus", "ok", "outcome", "code", "price", "Entries"};
    for (auto it = a.json.begin(); it != a.json.end(); ++it) {
        if (!serviceOnly.contains(it.key()))
            t.fields.insert(it.key(), text(it.value()));
    }
    const QJsonArray entries = a.json.value(QStringLiteral("Entries")).toArray();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QJsonObject e = entries.at(i).toObject();
        for (auto it = e.begin(); it != e.end(); ++it) {
            if (it.key() != QLatin1String("price"))
                t.fields.insert(QStringLiteral("Entry%1.").arg(i + 1, 2, 10, QLatin1Char('0')) + it.key(), text(it.value()));
        }
    }
    return t;
}

} // namespace

class TestPosdSameAsCli : public QObject
{
    Q_OBJECT

    // The cases through the program, from an installation tree of its own.
    QList<Typed> byProgram(const DbFixture &fx)
    {
        test::InstallTree tree;
        const QString exe = tree.bin() + QStringLiteral("/ravelo-pos");
        QFile::copy(QStringLiteral(RAVELO_BINARY_DIR "/tools/pos/ravelo-pos"), exe);
        QFile::setPermissions(exe, QFile::permissions(exe) | QFileDevice::ExeOwner);
        QTemporaryDir emptyHome;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), emptyHome.path());
        env.remove(QStringLiteral("RAVELO_DEVMODE"));
        QList<Typed> out;
        for (const Case &c : cases()) {
            QStringList args{QString::fromLatin1(c.op)};
            if (*c.ticket)
                args << QString::fromLatin1(c.ticket);
            for (auto it = c.members.begin(); it != c.members.end(); ++it) {
                args << QStringLiteral("--") + it.key();
                if (!it.value().isBool())
                    args << it.value().toString();
            }
            args << QStringList{"--pos", "P01", "--store", "DF1", "--opdate", "2024/05/01", "--user", "cashier",
                                "--connection", fx.cnStr()};
            QProcess p;
            p.setProcessEnvironment(env);
            p.start(exe, args);
            Typed t;
            if (p.waitForStarted(30000)) {
                p.write(QByteArray(c.card) + '\n');
                p.closeWriteChannel();
                if (p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit)
                    t.exitStatus = p.exitCode();
            }
            for (const QString &line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                t.fields.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
            out << t;
        }
        return out;
    }

    // The cases over HTTP, each with a key of its own.
    QList<Answer> byService(const Shop &shop)
    {
        QList<Answer> out;
        int n = 0;
        for (const Case &c : cases()) {
            QJsonObject body = on(c.members);
            if (*c.ticket)
                body.insert(QStringLiteral("ticket"), QString::fromLatin1(c.ticket));
            if (*c.card)
                body.insert(QStringLiteral("card"), QString::fromLatin1(c.card));
            out << call(shop.port(), QString::fromLatin1(c.op), shop.token, body, "same-" + QByteArray::number(++n));
        }
        return out;
    }

private slots:
    void sameAnswers_data() { test::addDbRows(); }
    void sameAnswers()
    {
        QFETCH(TestDb, db);
        QList<Typed> program;
        {
            Shop shop(db, false);
            QVERIFY2(shop.ok(), qPrintable(shop.error()));
            program = byProgram(shop.fx);
        }
        QList<Answer> service;
        {
            Shop shop(db);
            QVERIFY2(shop.ok(), qPrintable(shop.error()));
            service = byService(shop);
        }
        const QList<Case> all = cases();
        QCOMPARE(program.size(), all.size());
        QCOMPARE(service.size(), all.size());
        for (qsizetype i = 0; i < all.size(); ++i) {
            const QString which = QStringLiteral("%1 %2 %3").arg(QLatin1String(all[i].op), QLatin1String(all[i].ticket),
                                                                 QString::fromUtf8(json(all[i].members)));
            const Typed fromService = typedOf(service[i]);
            QVERIFY2(program[i].exitStatus >= 0, qPrintable(which));
            QVERIFY2(fromService.exitStatus == program[i].exitStatus,
                     qPrintable(which + QStringLiteral(": exit %1, service %2").arg(program[i].exitStatus).arg(fromService.exitStatus)));
            QVERIFY2(fromService.fields == program[i].fields,
                     qPrintable(which + QStringLiteral("\n  ravelo-pos:  ") + QStringList(program[i].fields.keys()).join(',')
                                + QStringLiteral("\n  ravelo-posd: ") + QString::fromUtf8(service[i].body)));
            // The HTTP status follows the exit status; the outcome says it
            // in one meaning.
            const int status = program[i].exitStatus == 0 ? 200 : program[i].exitStatus == 2 ? 409 : 422;
            QVERIFY2(service[i].status == status, qPrintable(which));
            QCOMPARE(service[i].json.value(QStringLiteral("ok")).toBool(), program[i].exitStatus == 0);
        }
    }
};

RAVELO_TEST(TestPosdSameAsCli)
#include "tst_posd_cli.moc"
