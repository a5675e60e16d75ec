// ravelo-admin roles: on PostgreSQL, a role per right group holding what the
// group's flags in KQ_Right allow, a login per clerk in the role of the
// clerk's group, and a role for the ticket service. The hand-off a clerk's
// program starts with lies in the clerk's own settings; these logins are
// what the database itself enforces, whatever program a clerk connects with.
#include "tools/admin/AdminCommands.h"

#include "app/errors.h"
#include "db/BoundSql.h"
#include "db/Connection.h"
#include "db/Recordset.h"
#include "db/literals.h"
#include "db/pgpassword.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>

namespace ravelo::admin {

namespace {

const QString kCommand = QStringLiteral("roles");
// Roles are the server's, shared by its databases: the prefixes keep ours
// apart from the shop's other roles, and a user id or group id can never name
// the owner, a superuser or one another.
const QString kGroupPrefix = QStringLiteral("ravelo_grp_");
const QString kLoginPrefix = QStringLiteral("ravelo_usr_");
const QString kServiceRole = QStringLiteral("ravelo_posd");
// The system and program the rights are read for unless told otherwise.
const QString kDefaultApid = QStringLiteral("RAVELO");

enum class Kind { Table, SequenceOf, Function };

// One grant. Tables are named as the schema names them, unquoted, so that
// they fold to lower case as its statements do; SequenceOf names the table
// whose record-number sequence is meant.
struct Privilege
{
    Kind kind;
    const char *object;
    const char *privileges;
};

using Privileges = QList<Privilege>;

// Every group that may run the program: the tables the screens and the
// start-up read, and the void, which no flag governs.
const Privileges kEveryGroup = {
    {Kind::Table, "Ticket_Recv", "SELECT"}, {Kind::Table, "Ticket_Issue", "SELECT"},
    {Kind::Table, "Tickets", "SELECT"},     {Kind::Table, "Ticket_Log", "SELECT, INSERT"},
    {Kind::Table, "KQ_User", "SELECT"},     {Kind::Table, "KQ_Right", "SELECT"},
    {Kind::Table, "xxAPLOG", "INSERT"},
};
// A new batch. Its record number is read back with lastval(), which needs
// the sequence; its batch number comes from getnonext, which runs with the
// caller's rights and reads the xxNO row it counts.
const Privileges kAdd = {
    {Kind::Table, "Ticket_Recv", "INSERT"},
    {Kind::SequenceOf, "Ticket_Recv", "USAGE"},
    {Kind::Table, "xxNO", "SELECT, INSERT, UPDATE"},
    {Kind::Function, "getnonext(VARCHAR, VARCHAR)", "EXECUTE"},
};
// A changed batch; its expiry date is carried over to its issue ranges and
// tickets, and nothing else of those is changed from here.
const Privileges kUpdate = {
    {Kind::Table, "Ticket_Recv", "UPDATE"},
    {Kind::Table, "Ticket_Issue", "UPDATE (ExpiryDate)"},
    {Kind::Table, "Tickets", "UPDATE (ExpiryDate)"},
};
// A batch never issued goes with its tickets' log rows, its voids among them.
const Privileges kDelete = {
    {Kind::Table, "Ticket_Recv", "DELETE"},
    {Kind::Table, "Ticket_Log", "DELETE"},
};
// ravelo-posd: the point-of-sale operations (a forced redemption's log row is
// read back with lastval()), bill numbers attached to log rows, its tills,
// their guards and its answers, the users tills name and the parameters.
const Privileges kService = {
    {Kind::Table, "Tickets", "SELECT, UPDATE"},
    {Kind::Table, "Ticket_Issue", "SELECT"},
    {Kind::Table, "Ticket_Log", "SELECT, INSERT, UPDATE"},
    {Kind::SequenceOf, "Ticket_Log", "USAGE"},
    {Kind::Table, "POS_Till", "SELECT"},
    {Kind::Table, "POS_TillGuard", "SELECT, INSERT, UPDATE"},
    {Kind::Table, "POS_Request", "SELECT, INSERT, DELETE"},
    {Kind::Table, "KQ_User", "SELECT"},
    {Kind::Table, "xxPARAM", "SELECT"},
};

const QList<const Privileges *> &allPrivileges()
{
    static const QList<const Privileges *> all = {&kEveryGroup, &kAdd, &kUpdate, &kDelete, &kService};
    return all;
}

// The objects the grants name, each once, as they are granted on.
QStringList objectsOf(Kind kind)
{
    QStringList names;
    for (const Privileges *list : allPrivileges()) {
        for (const Privilege &p : *list) {
            if (p.kind == kind && !names.contains(QString::fromLatin1(p.object)))
                names << QString::fromLatin1(p.object);
        }
    }
    return names;
}

// A group or user id becomes part of a role name only when it is letters,
// digits and "_": quoted, such a name says what it says in any statement.
bool usableId(const QString &id)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_]{1,40}$"));
    return re.match(id).hasMatch();
}

// The role name as a statement writes it. The check is repeated here so
// that nothing unchecked reaches a statement, whoever calls.
QString quotedRole(const QString &role)
{
    static const QRegularExpression re(QStringLiteral("^(ravelo_grp_|ravelo_usr_)[A-Za-z0-9_]{1,40}$|^ravelo_posd$"));
    if (!re.match(role).hasMatch())
        throw RvError(kErrInvalidUse, QStringLiteral("%1: \"%2\" is no role name of Ravelo").arg(kCommand, role));
    return QLatin1Char('"') + role + QLatin1Char('"');
}

struct GroupRights
{
    QString group;
    bool run = false;
    bool add = false;
    bool update = false;
    bool del = false;

    QString role() const { return kGroupPrefix + group; }
    QString described() const
    {
        if (!run)
            return QStringLiteral("nothing (no run right)");
        QStringList what{QStringLiteral("read"), QStringLiteral("void")};
        if (add)
            what << QStringLiteral("add");
        if (update)
            what << QStringLiteral("update");
        if (del)
            what << QStringLiteral("delete");
        return what.join(QStringLiteral(", "));
    }
};

struct UserRow
{
    QString group;
    bool frozen = false;
};

class RoleWriter
{
public:
    explicit RoleWriter(Connection &cn) : m_cn(cn) {}

    // Refuses, before anything is changed, a database where the grants
    // could not be given: a server refuses a grant of what the login does
    // not own only with a warning, which no driver passes on.
    void checkCanGrant()
    {
        const RecordsetPtr me
            = m_cn.OpenRecordset(QStringLiteral("SELECT current_user, rolsuper OR rolcreaterole FROM pg_roles "
                                                "WHERE rolname = current_user"));
        const QString login = me->EOF_() ? QString() : me->Text(0);
        if (login.isEmpty() || !me->Value(1).toBool())
            throw RvError(kErrInvalidUse, QStringLiteral("%1: the login %2 may not create roles: run it as a login "
                                                         "with CREATEROLE that owns the tables (or a superuser)")
                                              .arg(kCommand, login));
        QStringList tables;
        for (const QString &t : objectsOf(Kind::Table))
            tables << QuotText(t.toLower());
        const RecordsetPtr rs = m_cn.OpenRecordset(
            QStringLiteral("SELECT name, owner IS NULL FROM ("
                           "SELECT t AS name, (SELECT relowner FROM pg_class WHERE oid = to_regclass(t)) AS owner "
                           "FROM unnest(ARRAY[")
            + tables.join(QStringLiteral(", "))
            + QStringLiteral("]) AS t UNION ALL SELECT 'getnonext', (SELECT proowner FROM pg_proc "
                             "WHERE oid = to_regprocedure('getnonext(varchar, varchar)'))) o "
                             "WHERE owner IS NULL OR NOT pg_has_role(current_user, owner, 'USAGE') ORDER BY name"));
        QStringList missing, foreign;
        for (; !rs->EOF_(); rs->MoveNext())
            (rs->Value(1).toBool() ? missing : foreign) << rs->Text(0);
        if (!missing.isEmpty())
            throw RvError(kErrInvalidUse, QStringLiteral("%1: the database has no %2: run ravelo-admin init-db first")
                                              .arg(kCommand, missing.join(QStringLiteral(", "))));
        if (!foreign.isEmpty())
            throw RvError(kErrInvalidUse,
                          QStringLiteral("%1: the login %2 does not own %3: run it as their owner (the login that ran "
                                         "init-db) or a superuser")
                              .arg(kCommand, login, foreign.join(QStringLiteral(", "))));
        for (const QString &table : objectsOf(Kind::SequenceOf)) {
            const RecordsetPtr seq = m_cn.OpenRecordset(QStringLiteral("SELECT pg_get_serial_sequence(")
                                                        + QuotText(table.toLower()) + QStringLiteral(", 'rno')"));
            // A server's own quoted name; a table without one has none to grant.
            if (!seq->EOF_() && !seq->Text(0).isEmpty())
                m_sequences.insert(table, seq->Text(0));
        }
    }

    bool exists(const QString &role)
    {
        return !m_cn.OpenRecordsetBound(BoundSql().sql(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = ")).text(role))
                    ->EOF_();
    }

    QStringList rolesStartingWith(const QString &prefix)
    {
        QStringList names;
        const RecordsetPtr rs = m_cn.OpenRecordsetBound(
            BoundSql().sql(QStringLiteral("SELECT rolname FROM pg_roles WHERE starts_with(rolname, ")).text(prefix).sql(
                QStringLiteral(") ORDER BY rolname")));
        for (; !rs->EOF_(); rs->MoveNext())
            names << rs->Text(0);
        return names;
    }

    void ensureGroupRole(const QString &role)
    {
        if (!exists(role))
            m_cn.Execute(QStringLiteral("CREATE ROLE ") + quotedRole(role) + QStringLiteral(" NOLOGIN"));
    }

    // What the role may do here becomes exactly lists: everything of ours is
    // taken away and given again, so a flag taken back is taken back.
    void regrant(const QString &role, const QList<const Privileges *> &lists)
    {
        const QString to = quotedRole(role);
        m_cn.Execute(QStringLiteral("REVOKE ALL ON TABLE ") + objectsOf(Kind::Table).join(QStringLiteral(", "))
                     + QStringLiteral(" FROM ") + to);
        if (!m_sequences.isEmpty())
            m_cn.Execute(QStringLiteral("REVOKE ALL ON SEQUENCE ") + QStringList(m_sequences.values()).join(QStringLiteral(", "))
                         + QStringLiteral(" FROM ") + to);
        m_cn.Execute(QStringLiteral("REVOKE ALL ON FUNCTION ") + objectsOf(Kind::Function).join(QStringLiteral(", "))
                     + QStringLiteral(" FROM ") + to);
        for (const Privileges *list : lists) {
            for (const Privilege &p : *list) {
                QString on;
                if (p.kind == Kind::Table)
                    on = QStringLiteral("TABLE ") + QString::fromLatin1(p.object);
                else if (p.kind == Kind::Function)
                    on = QStringLiteral("FUNCTION ") + QString::fromLatin1(p.object);
                else if (m_sequences.contains(QString::fromLatin1(p.object)))
                    on = QStringLiteral("SEQUENCE ") + m_sequences.value(QString::fromLatin1(p.object));
                else
                    continue;
                m_cn.Execute(QStringLiteral("GRANT ") + QString::fromLatin1(p.privileges) + QStringLiteral(" ON ") + on
                             + QStringLiteral(" TO ") + to);
            }
        }
    }

    // A login: may it log in, and the one group role it is in (none when
    // groupRole is empty).
    void setLogin(const QString &login, bool canLogin, const QString &groupRole)
    {
        m_cn.Execute(QStringLiteral("ALTER ROLE ") + quotedRole(login) + (canLogin ? QStringLiteral(" LOGIN") : QStringLiteral(" NOLOGIN")));
        const RecordsetPtr rs = m_cn.OpenRecordsetBound(
            BoundSql()
                .sql(QStringLiteral("SELECT g.rolname FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid "
                                    "JOIN pg_roles u ON u.oid = m.member WHERE u.rolname = "))
                .text(login)
                .sql(QStringLiteral(" AND starts_with(g.rolname, "))
                .text(kGroupPrefix)
                .sql(QStringLiteral(")")));
        bool member = false;
        QStringList others;
        for (; !rs->EOF_(); rs->MoveNext()) {
            if (rs->Text(0) == groupRole)
                member = true;
            else
                others << rs->Text(0);
        }
        for (const QString &other : others)
            m_cn.Execute(QStringLiteral("REVOKE ") + quotedRole(other) + QStringLiteral(" FROM ") + quotedRole(login));
        if (!groupRole.isEmpty() && !member)
            m_cn.Execute(QStringLiteral("GRANT ") + quotedRole(groupRole) + QStringLiteral(" TO ") + quotedRole(login));
    }

    // The password goes to the server only as its verifier; a failure is
    // told without the statement, which holds it.
    void setPassword(const QString &login, const QString &password)
    {
        const QString verifier = PgPasswordVerifier(m_cn, login, password);
        const QString role = quotedRole(login);
        try {
            if (exists(login))
                m_cn.Execute(QStringLiteral("ALTER ROLE ") + role + QStringLiteral(" LOGIN PASSWORD ") + QuotText(verifier));
            else
                m_cn.Execute(QStringLiteral("CREATE ROLE ") + role + QStringLiteral(" LOGIN PASSWORD ") + QuotText(verifier));
        } catch (const RvError &e) {
            throw RvError(e.number(), e.description());
        }
    }

private:
    Connection &m_cn;
    QHash<QString, QString> m_sequences; // table -> its record-number sequence
};

QHash<QString, UserRow> readUsers(Connection &cn)
{
    QHash<QString, UserRow> users;
    const RecordsetPtr rs = cn.OpenRecordset(QStringLiteral("SELECT UserID, GrpID, FreezeDate FROM KQ_User"));
    for (; !rs->EOF_(); rs->MoveNext()) {
        // A freeze date as the start-up and the till read it: any value.
        users.insert(rs->Text(0).trimmed(),
                     UserRow{rs->Text(1).trimmed(), !rs->Text(2).trimmed().isEmpty()});
    }
    return users;
}

struct Applied
{
    QHash<QString, GroupRights> groups; // the groups with a role, by group id
    QStringList skipped;
};

// Makes the roles match KQ_Right and KQ_User: every group's role and grants,
// the service's role, and every clerk login already made (frozen or removed
// users cannot log in; each login is in its user's group only).
Applied applyRoles(RoleWriter &w, Connection &cn, const QString &apid, const QString &program, AdminIo &io)
{
    Applied a;
    const RecordsetPtr rs = cn.OpenRecordsetBound(BoundSql()
                                                      .sql(QStringLiteral("SELECT GrpID, RFlag, AFlag, UFlag, DFlag FROM KQ_Right "
                                                                          "WHERE APID = "))
                                                      .text(apid)
                                                      .sql(QStringLiteral(" AND ProgID = "))
                                                      .text(program)
                                                      .sql(QStringLiteral(" ORDER BY GrpID")));
    // Flags as the start-up reads them: only "N" refuses the run, only "Y" grants.
    for (; !rs->EOF_(); rs->MoveNext()) {
        GroupRights g;
        g.group = rs->Text(0).trimmed();
        if (!usableId(g.group)) {
            a.skipped << QStringLiteral("group \"%1\"").arg(g.group);
            continue;
        }
        g.run = rs->Text(1) != QLatin1String("N");
        g.add = g.run && rs->Text(2) == QLatin1String("Y");
        g.update = g.run && rs->Text(3) == QLatin1String("Y");
        g.del = g.run && rs->Text(4) == QLatin1String("Y");
        a.groups.insert(g.group, g);
    }

    w.ensureGroupRole(kServiceRole);
    w.regrant(kServiceRole, {&kService});
    io.out << "ravelo-posd: role " << kServiceRole << ": the point-of-sale operations and the service's tables\n";

    QStringList ids = a.groups.keys();
    ids.sort();
    for (const QString &id : ids) {
        const GroupRights &g = a.groups[id];
        QList<const Privileges *> lists;
        if (g.run)
            lists << &kEveryGroup;
        if (g.add)
            lists << &kAdd;
        if (g.update)
            lists << &kUpdate;
        if (g.del)
            lists << &kDelete;
        w.ensureGroupRole(g.role());
        w.regrant(g.role(), lists);
        io.out << "Group " << g.group << ": role " << g.role() << ": " << g.described() << "\n";
    }
    // A group whose right row is gone keeps its role, with nothing here.
    for (const QString &role : w.rolesStartingWith(kGroupPrefix)) {
        const QString id = role.mid(kGroupPrefix.size());
        if (a.groups.contains(id))
            continue;
        if (!usableId(id)) {
            a.skipped << QStringLiteral("role \"%1\"").arg(role);
            continue;
        }
        w.regrant(role, {});
        io.out << "Group " << id << ": role " << role << ": nothing (no right row of " << apid << "/" << program << ")\n";
    }

    const QHash<QString, UserRow> users = readUsers(cn);
    for (const QString &login : w.rolesStartingWith(kLoginPrefix)) {
        const QString id = login.mid(kLoginPrefix.size());
        if (!usableId(id)) {
            a.skipped << QStringLiteral("role \"%1\"").arg(login);
            continue;
        }
        const auto user = users.constFind(id);
        const bool known = user != users.constEnd();
        const bool canLogin = known && !user->frozen;
        const QString groupRole = canLogin && a.groups.contains(user->group) ? kGroupPrefix + user->group : QString();
        w.setLogin(login, canLogin, groupRole);
        io.out << "Login " << login << " of user " << id << ": "
               << (!known          ? QStringLiteral("no such user any more, cannot log in")
                   : user->frozen  ? QStringLiteral("frozen, cannot log in")
                   : groupRole.isEmpty() ? QStringLiteral("group \"%1\" has no role, nothing granted").arg(user->group)
                                         : QStringLiteral("group ") + user->group)
               << "\n";
    }
    return a;
}

ConnectionPtr openServer(const ParsedArgs &args, AdminIo &io)
{
    ConnectionPtr cn = OpenCommandDatabase(CommandConnection(args, io, kCommand));
    if (cn->driverName() != QLatin1String("QPSQL"))
        throw RvError(kErrInvalidUse,
                      QStringLiteral("%1: database roles and logins need a PostgreSQL server; this database (%2) has "
                                     "no logins of its own. Nothing was changed.")
                          .arg(kCommand, gDBType));
    return cn;
}

// Many administrators at once would race each other's CREATE ROLE.
void serialise(Connection &cn)
{
    cn.OpenRecordset(QStringLiteral("SELECT pg_advisory_xact_lock(hashtext('ravelo-admin roles'))"));
}

int finish(const Applied &a, AdminIo &io)
{
    if (a.skipped.isEmpty())
        return 0;
    io.err << "ravelo-admin: error: " << kCommand << ": left out, as a role name takes letters, digits and _ only: "
           << a.skipped.join(QStringLiteral(", ")) << "; everything else is done\n";
    return 1;
}

} // namespace

CommandDef RolesDef()
{
    CommandDef c;
    c.name = kCommand;
    c.summary = QStringLiteral(
        "Makes PostgreSQL roles and logins that hold the rights of KQ_Right (PostgreSQL only).\n"
        "apply: a role per right group of the system and program (ravelo_grp_GROUP) granted what its flags need,\n"
        "and the role ravelo_posd for the ticket service; existing clerk logins follow their user (group, frozen).\n"
        "login: also makes or updates the login of one user (ravelo_usr_USER, in the role of the user's group)\n"
        "or of the service (--service), with the password read from standard input (after the database\n"
        "password when --password-stdin is given); only its SCRAM verifier reaches the server.\n"
        "Run again after changing rights or users: flags taken back are revoked.");
    c.positionalName = QStringLiteral("ACTION");
    c.positionalHelp = QStringLiteral("apply or login");
    c.options = {ConnectionOption(), PasswordStdinOption(),
                 {QStringLiteral("apid"), QStringLiteral("ID"),
                  QStringLiteral("system id of the rights (default RAVELO); without --connection also the stored "
                                 "connection's")},
                 {QStringLiteral("program"), QStringLiteral("P"), QStringLiteral("program id of the rights (default RAVELO)")},
                 {QStringLiteral("user"), QStringLiteral("U"), QStringLiteral("login: the user (KQ_User) to make a login for")},
                 {QStringLiteral("service"), QString(), QStringLiteral("login: the login of ravelo-posd (ravelo_posd)")}};
    c.details = QStringLiteral(
        "Example:\n"
        "  echo \"$PW\" | ravelo-admin roles apply --connection \"Provider=PostgreSQL;Host=db1;Database=ravelo;User "
        "ID=ravelo\" --password-stdin\n"
        "  ravelo-admin roles login --user A0012 --connection \"Provider=PostgreSQL;Host=db1;Database=ravelo;User "
        "ID=ravelo\" --password-stdin\n"
        "  (type the database password, then the clerk's new password)");
    return c;
}

int RunRoles(const ParsedArgs &args, AdminIo &io)
{
    const QString action = args.positional;
    if (action != QLatin1String("apply") && action != QLatin1String("login"))
        throw UsageError(kCommand + QStringLiteral(": the action is apply or login, not \"%1\"").arg(action));
    const QString apid = args.has(QStringLiteral("apid")) ? args.value(QStringLiteral("apid")).trimmed() : kDefaultApid;
    const QString program = (args.has(QStringLiteral("program")) ? args.value(QStringLiteral("program")) : kProgID)
                                .trimmed()
                                .toUpper();
    if (apid.isEmpty() || program.isEmpty())
        throw UsageError(kCommand + QStringLiteral(": --apid and --program may not be empty"));

    QString login;
    QString user;
    if (action == QLatin1String("login")) {
        const bool service = args.has(QStringLiteral("service"));
        user = args.value(QStringLiteral("user")).trimmed();
        if (service == args.has(QStringLiteral("user")))
            throw UsageError(kCommand + QStringLiteral(" login: give --user or --service"));
        if (!service && !usableId(user))
            throw UsageError(kCommand + QStringLiteral(" login: the user id \"%1\" cannot name a login (letters, digits "
                                                       "and _ only, at most 40)")
                                            .arg(user));
        login = service ? kServiceRole : kLoginPrefix + user;
    } else if (args.has(QStringLiteral("user")) || args.has(QStringLiteral("service"))) {
        throw UsageError(kCommand + QStringLiteral(" apply: --user and --service go with login"));
    }

    ConnectionPtr cn = openServer(args, io);
    QString password;
    if (!login.isEmpty()) {
        const std::optional<QString> line = io.readSecret ? io.readSecret(QStringLiteral("New password of the login %1: ").arg(login))
                                                          : std::nullopt;
        password = line.value_or(QString());
        if (password.isEmpty())
            throw UsageError(kCommand + QStringLiteral(" login: the password is empty"));
    }

    RoleWriter w(*cn);
    w.checkCanGrant();
    TransactionGuard tx(*cn);
    serialise(*cn);
    QString group;
    if (!user.isEmpty()) {
        const RecordsetPtr rs = cn->OpenRecordsetBound(
            BoundSql().sql(QStringLiteral("SELECT GrpID, FreezeDate FROM KQ_User WHERE UserID = ")).text(user));
        if (rs->EOF_())
            throw RvError(kErrInvalidUse, QStringLiteral("%1 login: no user %2 in KQ_User (ravelo-admin init-menu)").arg(kCommand, user));
        if (!rs->Text(1).trimmed().isEmpty())
            throw RvError(kErrInvalidUse, QStringLiteral("%1 login: the user %2 is frozen").arg(kCommand, user));
        group = rs->Text(0).trimmed();
    }
    const Applied a = applyRoles(w, *cn, apid, program, io);
    if (!user.isEmpty()) {
        if (!a.groups.contains(group) || !a.groups.value(group).run)
            throw RvError(kErrInvalidUse, QStringLiteral("%1 login: the group \"%2\" of user %3 may not run %4 on system %5 "
                                                         "(KQ_Right); nothing was changed")
                                              .arg(kCommand, group, user, program, apid));
        w.setPassword(login, password);
        w.setLogin(login, true, kGroupPrefix + group);
        io.out << "The login " << login << " of user " << user << " (group " << group
               << ") has its password. Connect the clerk's account with User ID=" << login
               << " (ravelo-admin set-connection).\n";
    } else if (!login.isEmpty()) {
        w.setPassword(login, password);
        io.out << "The login " << login << " of ravelo-posd has its password. Give the service User ID=" << login
               << " in its connection.\n";
    }
    tx.commit();
    return finish(a, io);
}

} // namespace ravelo::admin
