// A PostgreSQL login's password as the server keeps it.
#pragma once

#include <QString>

namespace ravelo {

class Connection;

// The SCRAM-SHA-256 verifier of password for the login role, computed here
// by libpq (PQencryptPasswordConn), so that the statement setting it carries
// no clear password to the server, its statement log or its error log.
// Throws RvError when cn is not an open PostgreSQL connection or libpq fails.
QString PgPasswordVerifier(Connection &cn, const QString &role, const QString &password);

} // namespace ravelo
