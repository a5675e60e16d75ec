# A throwaway PostgreSQL 15 cluster with automatic failover for the tests and
# the benchmarks: etcd and three PostgreSQL servers managed by Patroni, on
# loopback ports, as the postgres user, in a temporary folder removed when
# the cluster stops. Sourced, not run (as tools/pgcluster.sh).
#
# The settings are those of packaging/patroni/ (see its README): synchronous
# replication in strict mode, pg_rewind, short timings. Trust authentication:
# the cluster holds nothing worth keeping and listens on 127.0.0.1 only.
#
#   ravelo_patroni_why_not     prints why no cluster can be started here, or nothing
#   ravelo_patroni_start       starts it; waits for a leader and a synchronous
#                              standby; exports RAVELO_TEST_PG_CLUSTER (the
#                              multi-host connection string); non-zero on failure
#   ravelo_patroni_stop        stops it and removes the folder (safe to call twice)
#   ravelo_patroni_leader      the leader's member name (node1..node3), or nothing
#   ravelo_patroni_list        patronictl list
#   ravelo_patroni_postmaster NODE   the postmaster's process id
#   ravelo_patroni_node_pids NODE    Patroni's and every PostgreSQL process id
#                              of the node (to freeze the whole node)
#
# etcd serves its v2 API for Patroni's "etcd:" section: see packaging/patroni.
#   ravelo_patroni_timeline    the leader's timeline (one more with each failover)
#   ravelo_patroni_switchover  a switchover to the synchronous standby
#   ravelo_patroni_healthy     zero when a leader and two streaming standbys,
#                              one of them synchronous, run
#   ravelo_patroni_psql NODE SQL     runs SQL on the node, prints its rows
#
# RAVELO_PATRONI_FSYNC=on keeps fsync on (the benchmark's durability); the
# tests kill processes, not machines, and so leave it off by default.

RAVELO_PG_BIN="${RAVELO_PG_BIN:-/usr/lib/postgresql/15/bin}"
RAVELO_PATRONI_DIR="${RAVELO_PATRONI_DIR:-}"

# shellcheck source=tools/pgcluster.sh
. "$(dirname "${BASH_SOURCE[0]}")/pgcluster.sh"

RAVELO_PATRONI_TEMPLATE="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/packaging/patroni/patroni.yml.in"

ravelo_patroni_why_not() {
  local why
  why="$(ravelo_pg_why_not)"
  if [ -n "${why}" ]; then
    echo "${why}"
  elif ! command -v patroni >/dev/null 2>&1 || ! command -v patronictl >/dev/null 2>&1; then
    echo "patroni is missing (Debian package patroni)"
  elif ! command -v etcd >/dev/null 2>&1; then
    echo "etcd is missing (Debian package etcd-server)"
  elif [ ! -f "${RAVELO_PATRONI_TEMPLATE}" ]; then
    echo "${RAVELO_PATRONI_TEMPLATE} is missing"
  fi
}

# Ports nothing listens on, all different, below the kernel's range of
# ports for outgoing connections (32768 up), where one could be taken
# between the check and the listen.
_ravelo_patroni_ports() {
  local n="$1" ports=() p
  while [ ${#ports[@]} -lt "$n" ]; do
    p=$(( 21000 + RANDOM % 11000 ))
    (exec 3<>"/dev/tcp/127.0.0.1/${p}") 2>/dev/null && continue
    case " ${ports[*]} " in *" ${p} "*) continue ;; esac
    ports+=("${p}")
  done
  echo "${ports[*]}"
}

_ravelo_patroni_ctl() {
  _ravelo_pg_as_postgres patronictl -c "${RAVELO_PATRONI_DIR}/node1/patroni.yml" "$@"
}

ravelo_patroni_list() {
  _ravelo_patroni_ctl list 2>/dev/null
}

# The members as "name role state" lines, from patronictl's JSON.
_ravelo_patroni_members() {
  _ravelo_patroni_ctl list -f json 2>/dev/null | python3 -c '
import json, sys
for m in json.load(sys.stdin):
    print(m.get("Member"), m.get("Role", "").replace(" ", "_"), m.get("State", "").replace(" ", "_"))
' 2>/dev/null
}

ravelo_patroni_timeline() {
  _ravelo_patroni_ctl list -f json 2>/dev/null | python3 -c '
import json, sys
print(max((m.get("TL", 0) for m in json.load(sys.stdin) if m.get("Role") == "Leader"), default=0))' 2>/dev/null
}

ravelo_patroni_leader() {
  _ravelo_patroni_members | awk '$2 == "Leader" && $3 == "running" { print $1 }'
}

ravelo_patroni_healthy() {
  local leader
  leader="$(ravelo_patroni_leader)"
  [ -n "${leader}" ] || return 1
  # Patroni's own view: a synchronous standby it may promote.
  _ravelo_patroni_members | grep -q ' Sync_Standby ' || return 1
  # Patroni 3.0 shows a standby as "running" whether it streams or not: the
  # leader's WAL senders tell.
  [ "$(ravelo_patroni_psql "${leader}" "SELECT count(*) FILTER (WHERE state = 'streaming') || ' ' || count(*) FILTER (WHERE sync_state = 'sync') FROM pg_stat_replication" 2>/dev/null)" = "2 1" ]
}

ravelo_patroni_postmaster() {
  _ravelo_pg_as_root head -n 1 "${RAVELO_PATRONI_DIR}/$1/data/postmaster.pid" 2>/dev/null
}

ravelo_patroni_node_pids() {
  local node="$1" pm
  _ravelo_pg_as_root cat "${RAVELO_PATRONI_DIR}/${node}/patroni.pid" 2>/dev/null
  pm="$(ravelo_patroni_postmaster "${node}")"
  if [ -n "${pm}" ]; then
    echo "${pm}"
    # The postmaster's children: the backends, the WAL sender, the writers.
    ps -o pid= --ppid "${pm}" 2>/dev/null | tr -d ' '
  fi
}

ravelo_patroni_psql() {
  local node="$1" sql="$2" port
  port="$(_ravelo_pg_as_root cat "${RAVELO_PATRONI_DIR}/${node}/pg.port")" || return 1
  _ravelo_pg_as_postgres "${RAVELO_PG_BIN}/psql" -X -q -A -t -h 127.0.0.1 -p "${port}" -d postgres -c "${sql}"
}

ravelo_patroni_switchover() {
  local leader candidate
  leader="$(ravelo_patroni_leader)"
  candidate="$(_ravelo_patroni_members | awk '$2 == "Sync_Standby" { print $1; exit }')"
  [ -n "${leader}" ] && [ -n "${candidate}" ] || return 1
  _ravelo_patroni_ctl switchover --leader "${leader}" --candidate "${candidate}" --force >/dev/null
}

# Runs the command every half second until it succeeds, for up to $1 seconds.
_ravelo_patroni_until() {
  local limit="$1" waited=0
  shift
  until "$@"; do
    [ "${waited}" -ge "$((limit * 2))" ] && return 1
    sleep 0.5
    waited=$((waited + 1))
  done
}

# Waits up to $1 seconds for a leader and its synchronous standby.
ravelo_patroni_wait_healthy() {
  _ravelo_patroni_until "${1:-120}" ravelo_patroni_healthy
}

_ravelo_patroni_has_leader() { [ -n "$(ravelo_patroni_leader)" ]; }

ravelo_patroni_start() {
  # What was started before a failure goes too.
  _ravelo_patroni_start || { ravelo_patroni_stop; return 1; }
}

_ravelo_patroni_start() {
  local ports etcd_client etcd_peer i pg rest node dir fsync hosts=""
  ports="$(_ravelo_patroni_ports 8)" || { echo "no free ports for the cluster" >&2; return 1; }
  # shellcheck disable=SC2086
  set -- ${ports}
  etcd_client="$1"; etcd_peer="$2"; shift 2
  RAVELO_PATRONI_DIR="$(_ravelo_pg_as_root mktemp -d /tmp/ravelo-patroni.XXXXXX)" || return 1
  _ravelo_pg_as_root chown postgres:postgres "${RAVELO_PATRONI_DIR}" || return 1
  _ravelo_pg_as_root chmod 700 "${RAVELO_PATRONI_DIR}" || return 1
  export RAVELO_PATRONI_DIR
  fsync="${RAVELO_PATRONI_FSYNC:-off}"

  # etcd keeps its few keys in memory; its folder goes with the cluster's.
  _ravelo_pg_as_postgres sh -c "cd '${RAVELO_PATRONI_DIR}' && exec setsid etcd --name ravelo-etcd \
      --data-dir '${RAVELO_PATRONI_DIR}/etcd' \
      --listen-client-urls http://127.0.0.1:${etcd_client} --advertise-client-urls http://127.0.0.1:${etcd_client} \
      --listen-peer-urls http://127.0.0.1:${etcd_peer} --initial-advertise-peer-urls http://127.0.0.1:${etcd_peer} \
      --initial-cluster ravelo-etcd=http://127.0.0.1:${etcd_peer} --enable-v2=true \
      >'${RAVELO_PATRONI_DIR}/etcd.log' 2>&1 </dev/null & echo \$! >'${RAVELO_PATRONI_DIR}/etcd.pid'" || return 1
  if ! _ravelo_patroni_until 30 bash -c "exec 3<>/dev/tcp/127.0.0.1/${etcd_client}" 2>/dev/null; then
    echo "etcd did not start:" >&2
    _ravelo_pg_as_root tail -n 20 "${RAVELO_PATRONI_DIR}/etcd.log" >&2
    return 1
  fi

  for i in 1 2 3; do
    node="node${i}"
    pg="$1"; rest="$2"; shift 2
    dir="${RAVELO_PATRONI_DIR}/${node}"
    hosts="${hosts:+${hosts},}127.0.0.1:${pg}"
    _ravelo_pg_as_postgres mkdir -m 700 "${dir}" || return 1
    _ravelo_pg_as_postgres sh -c "echo ${pg} > '${dir}/pg.port'"
    sed -e "s|@NODE@|${node}|g" -e "s|@DIR@|${dir}|g" -e "s|@PGPORT@|${pg}|g" -e "s|@RESTPORT@|${rest}|g" \
        -e "s|@ETCD@|127.0.0.1:${etcd_client}|g" -e "s|@PGBIN@|${RAVELO_PG_BIN}|g" -e "s|@FSYNC@|${fsync}|g" \
        -e "s|@SCOPE@|ravelo-test|g" \
        "${RAVELO_PATRONI_TEMPLATE}" | _ravelo_pg_as_postgres sh -c "cat > '${dir}/patroni.yml'" || return 1
    _ravelo_pg_as_postgres sh -c "cd '${dir}' && exec setsid patroni '${dir}/patroni.yml' \
        >'${dir}/patroni.log' 2>&1 </dev/null & echo \$! >'${dir}/patroni.pid'" || return 1
    # The first node initialises the cluster; the others copy it.
    if [ "${i}" -eq 1 ] && ! _ravelo_patroni_until 120 _ravelo_patroni_has_leader; then
      echo "Patroni did not elect a leader:" >&2
      _ravelo_pg_as_root tail -n 30 "${dir}/patroni.log" >&2
      return 1
    fi
  done
  if ! ravelo_patroni_wait_healthy 180; then
    echo "the cluster has no synchronous standby:" >&2
    ravelo_patroni_list >&2
    return 1
  fi
  export RAVELO_TEST_PG_CLUSTER="Provider=PostgreSQL;Host=${hosts};Database=postgres;User ID=postgres;Password="
  echo "==> PostgreSQL 15 cluster (Patroni) on ${hosts} (${RAVELO_PATRONI_DIR})"
}

_ravelo_patroni_all_ended() {
  local f pid
  for f in "${RAVELO_PATRONI_DIR}"/node*/patroni.pid; do
    pid="$(_ravelo_pg_as_root cat "${f}" 2>/dev/null)" || continue
    _ravelo_pg_as_root kill -0 "${pid}" 2>/dev/null && return 1
  done
  return 0
}

ravelo_patroni_stop() {
  [ -n "${RAVELO_PATRONI_DIR}" ] || return 0
  local f pid node pm i
  # Patroni stops its PostgreSQL when it ends.
  for f in "${RAVELO_PATRONI_DIR}"/node*/patroni.pid; do
    pid="$(_ravelo_pg_as_root cat "${f}" 2>/dev/null)" || continue
    # A frozen node would not hear the stop.
    _ravelo_pg_as_root kill -CONT "${pid}" 2>/dev/null || true
    _ravelo_pg_as_root kill -TERM "${pid}" 2>/dev/null || true
  done
  for node in node1 node2 node3; do
    pm="$(ravelo_patroni_postmaster "${node}")"
    [ -n "${pm}" ] && _ravelo_pg_as_root kill -CONT "${pm}" 2>/dev/null
  done
  _ravelo_patroni_until 30 _ravelo_patroni_all_ended
  for node in node1 node2 node3; do
    if _ravelo_pg_as_root test -f "${RAVELO_PATRONI_DIR}/${node}/data/postmaster.pid"; then
      _ravelo_pg_as_postgres "${RAVELO_PG_BIN}/pg_ctl" -D "${RAVELO_PATRONI_DIR}/${node}/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    f="${RAVELO_PATRONI_DIR}/${node}/patroni.pid"
    pid="$(_ravelo_pg_as_root cat "${f}" 2>/dev/null)" && _ravelo_pg_as_root kill -KILL "${pid}" 2>/dev/null
  done
  pid="$(_ravelo_pg_as_root cat "${RAVELO_PATRONI_DIR}/etcd.pid" 2>/dev/null)" && {
    _ravelo_pg_as_root kill -TERM "${pid}" 2>/dev/null
    for i in $(seq 1 20); do _ravelo_pg_as_root kill -0 "${pid}" 2>/dev/null || break; sleep 0.25; done
    _ravelo_pg_as_root kill -KILL "${pid}" 2>/dev/null
  }
  _ravelo_pg_as_root rm -rf "${RAVELO_PATRONI_DIR}" || true
  RAVELO_PATRONI_DIR=""
  unset RAVELO_TEST_PG_CLUSTER
  return 0
}
