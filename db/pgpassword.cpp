#include "db/pgpassword.h"

#include "app/errors.h"
#include "db/Connection.h"

#include <QSqlDriver>

#include <libpq-fe.h>

namespace ravelo {

QString PgPasswordVerifier(Connection &cn, const QString &role, const QString &password)
{
    PGconn *pg = nullptr;
    // Qt's PostgreSQL driver names libpq's handle type "pg_conn*".
    if (cn.isOpen() && cn.driverName() == QLatin1String("QPSQL")) {
        const QVariant handle = cn.database().driver()->handle();
        if (handle.typeName() && qstrcmp(handle.typeName(), "pg_conn*") == 0)
            pg = *static_cast<PGconn *const *>(handle.data());
    }
    if (!pg)
        throw RvError(kErrInvalidUse, QStringLiteral("a password verifier needs an open PostgreSQL connection"));
    // The algorithm named, not the server's password_encryption: an older
    // server set to md5 would otherwise get a verifier that is a weak hash.
    char *verifier = PQencryptPasswordConn(pg, password.toUtf8().constData(), role.toUtf8().constData(),
                                           "scram-sha-256");
    if (!verifier)
        throw RvError(kErrGeneric, QStringLiteral("cannot compute the password verifier: ")
                                       + QString::fromUtf8(PQerrorMessage(pg)).trimmed());
    const QString result = QString::fromLatin1(verifier);
    PQfreemem(verifier);
    return result;
}

} // namespace ravelo
