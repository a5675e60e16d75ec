// A PostgreSQL cluster managed by Patroni for the failover test and its
// benchmark: started through the functions of tools/pgpatroni.sh, or the one
// given by RAVELO_TEST_PG_CLUSTER and RAVELO_PATRONI_DIR.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace ravelo::test {

// start() either adopts the cluster given by both environment variables or starts one through the
// script. Only a cluster it started sets m_started, so stop() and restart() leave an adopted
// cluster running. Every sh call passes m_dir as RAVELO_PATRONI_DIR, so the script's functions all
// address the same cluster.
class PatroniCluster
{
public:
    // A function of tools/pgpatroni.sh; its standard output, trimmed.
    QString sh(const QString &command, int *rc = nullptr, int timeoutMs = 300000) const
    {
        // The command runs in bash after sourcing pgpatroni.sh. On timeout the process is killed
        // and waited for.
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!m_dir.isEmpty())
            env.insert(QStringLiteral("RAVELO_PATRONI_DIR"), m_dir);
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.start(QStringLiteral("bash"),
                {QStringLiteral("-c"), QStringLiteral(". '" RAVELO_SOURCE_DIR "/tools/pgpatroni.sh' && ") + command});
        if (!p.waitForFinished(timeoutMs)) {
            p.kill();
            p.waitForFinished();
        }
        if (rc)
            *rc = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        // The last standard error is kept in the mutable m_said so that const helpers can record
        // it for said().
        m_said = QString::fromUtf8(p.readAllStandardError());
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    // Empty when the cluster runs; else why not.
    QString start()
    {
        const QString given = qEnvironmentVariable("RAVELO_TEST_PG_CLUSTER");
        if (!given.isEmpty() && !qEnvironmentVariable("RAVELO_PATRONI_DIR").isEmpty()) {
            m_cnStr = given;
            m_dir = qEnvironmentVariable("RAVELO_PATRONI_DIR");
            return QString();
        }
        // A non-empty answer from ravelo_patroni_why_not is the reason the cluster cannot start,
        // and is returned as it is.
        const QString why = sh(QStringLiteral("ravelo_patroni_why_not"));
        if (!why.isEmpty())
            return why;
        int rc = -1;
        const QStringList out
            = sh(QStringLiteral("ravelo_patroni_start >&2 && printf '%s\\n%s\\n' \"$RAVELO_PATRONI_DIR\" \"$RAVELO_TEST_PG_CLUSTER\""),
                 &rc, 600000)
                  .split(QLatin1Char('\n'));
        if (rc != 0 || out.size() != 2) {
            const QString said = m_said;
            // What it started before failing goes too.
            m_dir = out.value(0);
            if (!m_dir.isEmpty())
                sh(QStringLiteral("ravelo_patroni_stop"));
            m_dir.clear();
            return QStringLiteral("the cluster did not start: ") + said;
        }
        m_dir = out.at(0);
        m_cnStr = out.at(1);
        m_started = true;
        return QString();
    }
    void stop()
    {
        // Only a cluster this object started is stopped.
        if (m_started)
            sh(QStringLiteral("ravelo_patroni_stop"));
        m_started = false;
    }

    QString cnStr() const { return m_cnStr; }
    QString leader() const { return sh(QStringLiteral("ravelo_patroni_leader")); }
    QString list() const { return sh(QStringLiteral("ravelo_patroni_list")); }
    bool waitHealthy(int seconds) const
    {
        int rc = -1;
        // The process timeout exceeds the script's wait by 30 seconds, so the script's own wait
        // ends first and sets rc.
        sh(QStringLiteral("ravelo_patroni_wait_healthy %1").arg(seconds), &rc, (seconds + 30) * 1000);
        return rc == 0;
    }
    qint64 postmaster(const QString &node) const { return sh(QStringLiteral("ravelo_patroni_postmaster ") + node).toLongLong(); }
    int timeline() const { return sh(QStringLiteral("ravelo_patroni_timeline")).toInt(); }
    // Stopped and started anew (a cluster this test started only).
    bool restart()
    {
        if (!m_started)
            return false;
        stop();
        return start().isEmpty();
    }
    QList<qint64> nodePids(const QString &node) const
    {
        QList<qint64> pids;
        // Lines that do not parse to a positive number are dropped.
        for (const QString &line : sh(QStringLiteral("ravelo_patroni_node_pids ") + node).split(QLatin1Char('\n')))
            if (line.trimmed().toLongLong() > 0)
                pids << line.trimmed().toLongLong();
        return pids;
    }
    bool switchover() const
    {
        int rc = -1;
        sh(QStringLiteral("ravelo_patroni_switchover"), &rc);
        return rc == 0;
    }
    // The string of one server, for reading what that server holds.
    QString nodeCnStr(const QString &node, const QString &database) const
    {
        // The node's port is read from its pg.port file under the cluster directory. The string
        // connects as postgres with an empty password.
        const QString port = sh(QStringLiteral("cat \"$RAVELO_PATRONI_DIR/%1/pg.port\"").arg(node));
        return QStringLiteral("Provider=PostgreSQL;Host=127.0.0.1;Port=%1;Database=%2;User ID=postgres;Password=")
            .arg(port, database);
    }
    QString said() const { return m_said; }

private:
    QString m_dir;
    QString m_cnStr;
    bool m_started = false;
    mutable QString m_said;
};

} // namespace ravelo::test
