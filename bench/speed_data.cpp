#include "bench/speed_data.h"

#include "app/errors.h"
#include "db/Connection.h"
#include "db/basADODB.h"
#include "db/cnstring.h"
#include "db/literals.h"
#include "db/schema.h"

#include <QCoreApplication>

#include <libpq-fe.h>
#include <sqlite3.h>

namespace ravelo::bench {

namespace {

QString withDatabase(const QString &cnStr, const QString &db)
{
    QStringList kept;
    for (const CnItem &it : ParseConnectionString(cnStr))
        if (it.key.compare(QLatin1String("Database"), Qt::CaseInsensitive) != 0
            && it.key.compare(QLatin1String("Initial Catalog"), Qt::CaseInsensitive) != 0)
            kept << it.key + QLatin1Char('=') + it.value;
    kept << QStringLiteral("Database=") + db;
    return kept.join(QLatin1Char(';'));
}

QByteArray conninfo(const CnTarget &t)
{
    auto item = [](const char *key, const QString &v) {
        QString q = v;
        q.replace(QLatin1String("\\"), QLatin1String("\\\\")).replace(QLatin1String("'"), QLatin1String("\\'"));
        return QString::fromLatin1(key) + QStringLiteral("='") + q + QStringLiteral("' ");
    };
    QString s = item("dbname", t.databaseName);
    if (!t.host.isEmpty())
        s += item("host", t.host);
    if (t.port > 0)
        s += item("port", QString::number(t.port));
    if (!t.user.isEmpty())
        s += item("user", t.user);
    if (!t.password.isEmpty())
        s += item("password", t.password);
    return s.toUtf8();
}

} // namespace

QString bookHead(qint64 i)
{
    return QStringLiteral("11241%1").arg(i, 5, 10, QLatin1Char('0'));
}

SpeedDb::SpeedDb(const QString &kind, const QString &pgServer) : m_kind(kind)
{
    try {
        if (isPostgres()) {
            m_server = std::make_shared<Connection>();
            m_server->Open(pgServer);
            m_pgName = QStringLiteral("ravelo_bench_%1").arg(QCoreApplication::applicationPid());
            m_server->Execute(QStringLiteral("DROP DATABASE IF EXISTS ") + m_pgName + QStringLiteral(" WITH (FORCE)"));
            m_server->Execute(QStringLiteral("CREATE DATABASE ") + m_pgName
                              + QStringLiteral(" TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C.UTF-8' "
                                               "LC_CTYPE 'C.UTF-8'"));
            m_cnStr = withDatabase(pgServer, m_pgName);
        } else {
            m_cnStr = QStringLiteral("Provider=SQLite;Data Source=") + m_dir.filePath(QStringLiteral("bench.db"));
            // The program never creates a database file by opening it.
            sqlite3 *create = nullptr;
            sqlite3_open(qPrintable(m_dir.filePath(QStringLiteral("bench.db"))), &create);
            sqlite3_exec(create, "PRAGMA user_version = 0; CREATE TABLE bench_made (x)", nullptr, nullptr, nullptr);
            sqlite3_close(create);
        }
        if (!ConnectADO(m_cnStr, gCn)) {
            m_error = QStringLiteral("cannot open ") + m_cnStr;
            return;
        }
        ApplySchema(*gCn);
        gTKCn = gCn;
        SetDBType(gCn);

        const CnTarget t = ResolveConnectionString(m_cnStr, 15);
        if (isPostgres()) {
            m_pg = PQconnectdb(conninfo(t).constData());
            if (PQstatus(m_pg) != CONNECTION_OK) {
                m_error = QString::fromUtf8(PQerrorMessage(m_pg));
                return;
            }
        } else {
            if (sqlite3_open_v2(qPrintable(t.databaseName), &m_sqlite, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
                m_error = QStringLiteral("sqlite3_open_v2 failed");
                return;
            }
            // The program's own connection settings.
            sqlite3_exec(m_sqlite, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA busy_timeout=5000",
                         nullptr, nullptr, nullptr);
        }
        m_ok = true;
    } catch (const RvError &e) {
        m_error = e.what();
    }
}

SpeedDb::~SpeedDb()
{
    if (m_sqlite)
        sqlite3_close(m_sqlite);
    if (m_pg)
        PQfinish(m_pg);
    gTKCn.reset();
    gCn.reset();
    if (m_server && !m_pgName.isEmpty()) {
        try {
            m_server->Execute(QStringLiteral("DROP DATABASE IF EXISTS ") + m_pgName + QStringLiteral(" WITH (FORCE)"));
        } catch (const RvError &) {
        }
    }
}

QString SpeedDb::series(qint64 n) const
{
    if (isPostgres())
        return QStringLiteral(" FROM generate_series(0, %1) AS s(i) ").arg(n - 1);
    return QStringLiteral(" FROM (WITH RECURSIVE r(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM r WHERE i < %1) "
                          "SELECT i FROM r) s ")
        .arg(n - 1);
}

QString SpeedDb::padded(const QString &expr, int width) const
{
    if (isPostgres())
        return QStringLiteral("lpad((%1)::text, %2, '0')").arg(expr).arg(width);
    return QStringLiteral("printf('%0") + QString::number(width) + QStringLiteral("d', ") + expr + QLatin1Char(')');
}

void SpeedDb::exec(const QString &sql)
{
    gCn->Execute(sql);
}

QString SpeedDb::dateValue(const QString &date) const
{
    // A CASE gives a text on PostgreSQL unless its values are typed.
    return QuotDate(date) + (isPostgres() ? QStringLiteral("::timestamp") : QString());
}

void SpeedDb::analyze()
{
    gCn->Execute(QStringLiteral("ANALYZE"));
}

void SpeedDb::buildList(int batches, int ticketsPerBatch)
{
    const int t = ticketsPerBatch;
    // Batch b: store "1" or "2", activity 1..3, year "24", batch code 0..9,
    // 1000 batches per prefix with the numbers b % 1000 * T + 1 ... + T.
    const QString text = isPostgres() ? QStringLiteral("text") : QStringLiteral("TEXT");
    auto prefixOf = [&](const QString &b) {
        return QStringLiteral("(CAST(1 + %1 / 10000 AS %2) || CAST(1 + (%1 / 1000) % 3 AS %2) || '24' || "
                              "CAST((%1 / 1000) % 10 AS %2))")
            .arg(b, text);
    };
    auto numberOf = [&](const QString &b, const QString &k) {
        return prefixOf(b) + QStringLiteral(" || ") + padded(QStringLiteral("(%1 % 1000) * %2 + %3").arg(b).arg(t).arg(k), 5);
    };
    auto recvNoOf = [&](const QString &b) { return QStringLiteral("'R2405' || ") + padded(b, 7); };
    const QString b = QStringLiteral("i");
    const QString date = QuotDate(QStringLiteral("2024/05/01"));
    const QString expiry = QuotDate(QStringLiteral("2030/12/31"));
    TransactionGuard tx(*gCn);
    exec(QStringLiteral("INSERT INTO Ticket_Recv (RecvNo, GroupID, TKType, TKNoB, TKNoE, IssueTKNo, TKCount, "
                        "ExpiryDate, ReceiveDate, UserID, UpdUserID, Remark, FileDate, UpdDate) SELECT ")
         + recvNoOf(b) + QStringLiteral(", '12', 'TSD2', ") + numberOf(b, QStringLiteral("1")) + QStringLiteral(", ")
         + numberOf(b, QString::number(t)) + QStringLiteral(", '', %1, ").arg(t) + expiry + QStringLiteral(", ")
         + date + QStringLiteral(", 'U1', '', 'remark', ") + gNowFunc + QStringLiteral(", ") + gNowFunc
         + series(batches));
    exec(QStringLiteral("INSERT INTO Ticket_Issue (RecvNo, IssNo, TKNoB, TKNoE, TKCount, StoreID, FileDate) SELECT ")
         + recvNoOf(b) + QStringLiteral(", 'S2405' || ") + padded(b, 7) + QStringLiteral(", ")
         + numberOf(b, QStringLiteral("1")) + QStringLiteral(", ") + numberOf(b, QString::number(t / 2))
         + QStringLiteral(", %1, '21', ").arg(t / 2) + gNowFunc + series(batches) + QStringLiteral(" WHERE i % 2 = 0"));
    // Ticket k of batch b: i = b * T + k.
    const QString tb = QStringLiteral("(i / %1)").arg(t);
    exec(QStringLiteral("INSERT INTO Tickets (RecvNo, TKNo, TKType, TKPrice, ExpiryDate, SaleDate, FileDate) SELECT ")
         + recvNoOf(tb) + QStringLiteral(", ") + numberOf(tb, QStringLiteral("i % %1 + 1").arg(t))
         + QStringLiteral(" || '00', 'TSD2', 500, ") + expiry + QStringLiteral(", CASE WHEN i % 3 = 0 THEN ")
         + dateValue(QStringLiteral("2024/05/01"))
         + QStringLiteral(" END, ") + gNowFunc + series(qint64(batches) * t));
    const QString vb = QStringLiteral("(i / 2)");
    exec(QStringLiteral("INSERT INTO Ticket_Log (RecvNo, IssueNo, OPType, TKNo, TKType, OPDate, UserID, FileDate) "
                        "SELECT ")
         + recvNoOf(vb) + QStringLiteral(", '', '作廢', ") + numberOf(vb, QStringLiteral("i % 2 + 1"))
         + QStringLiteral(", 'TSD2', '2024/05/02', 'U1', ") + gNowFunc + series(qint64(batches) * 2)
         + QStringLiteral(" WHERE (i / 2) % 3 = 0"));
    tx.commit();
    analyze();
}

void SpeedDb::buildBooks(qint64 tickets)
{
    const qint64 books = tickets / 12;
    const QString book = QStringLiteral("(i / 12 + 1)");
    const QString tkNo = QStringLiteral("'11241' || ") + padded(book, 5) + QStringLiteral(" || ")
                         + padded(QStringLiteral("i % 12 + 1"), 2);
    const QString date = dateValue(QStringLiteral("2024/05/03"));
    TransactionGuard tx(*gCn);
    exec(QStringLiteral("INSERT INTO Tickets (RecvNo, IssNo, GroupID, TKNo, TKType, TKPrice, ExpiryDate, SaleDate, "
                        "FileDate) SELECT 'R240501-0001', 'S240501-0001', '', ")
         + tkNo + QStringLiteral(", 'TS0', 1000, ") + QuotDate(QStringLiteral("2030/12/31"))
         + QStringLiteral(", CASE WHEN ") + book + QStringLiteral(" % 2 = 1 THEN ") + date + QStringLiteral(" END, ")
         + gNowFunc + series(books * 12));
    tx.commit();
    analyze();
}

} // namespace ravelo::bench
