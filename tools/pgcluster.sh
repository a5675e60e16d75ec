# A throwaway PostgreSQL 15 cluster for the tests: run as the postgres user,
# loopback only, trust authentication, in a temporary folder that is removed
# when the cluster stops. Sourced, not run.
#
# One role is the exception: ravelo_pwtest must give its password (scram),
# so that the tests can try a wrong one. The tests create the role.
#
#   ravelo_pg_why_not prints why no cluster can be started here, or nothing
#   ravelo_pg_start   starts it and exports RAVELO_TEST_PG; non-zero on failure
#   ravelo_pg_stop    stops it and removes the folder (safe to call twice)
#
# RAVELO_PG_OPTIONS: more server settings ("-c fsync=on ..."), which win over
# the defaults (the failover benchmark's baseline has the cluster's durability).

RAVELO_PG_BIN="${RAVELO_PG_BIN:-/usr/lib/postgresql/15/bin}"
RAVELO_PG_DIR=""

# Runs a command as the postgres user (as root directly, otherwise via sudo).
_ravelo_pg_as_postgres() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    sudo -n -u postgres -- "$@"
  fi
}

_ravelo_pg_as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  else
    sudo -n -- "$@"
  fi
}

# Why no cluster can be started here; prints nothing when one can.
ravelo_pg_why_not() {
  if [ ! -x "${RAVELO_PG_BIN}/initdb" ]; then
    echo "${RAVELO_PG_BIN}/initdb is missing (Debian package postgresql-15)"
  elif ! id postgres >/dev/null 2>&1; then
    echo "there is no postgres user (Debian package postgresql-15)"
  elif [ "$(id -u)" -ne 0 ] && ! { command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; }; then
    echo "starting it needs root or password-less sudo"
  fi
}

# A TCP port on 127.0.0.1 that nothing listens on.
_ravelo_pg_free_port() {
  local port tries=0
  while [ $tries -lt 200 ]; do
    port=$(( 20000 + RANDOM % 20000 ))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/${port}") 2>/dev/null; then
      echo "${port}"
      return 0
    fi
    tries=$(( tries + 1 ))
  done
  return 1
}

ravelo_pg_start() {
  local port
  port="$(_ravelo_pg_free_port)" || { echo "no free port for PostgreSQL" >&2; return 1; }
  RAVELO_PG_DIR="$(_ravelo_pg_as_root mktemp -d /tmp/ravelo-pg.XXXXXX)" || return 1
  _ravelo_pg_as_root chown postgres:postgres "${RAVELO_PG_DIR}" || return 1
  _ravelo_pg_as_root chmod 700 "${RAVELO_PG_DIR}" || return 1
  if ! _ravelo_pg_as_postgres "${RAVELO_PG_BIN}/initdb" -D "${RAVELO_PG_DIR}/data" -U postgres \
        -A trust -E UTF8 --locale=C --no-sync >"${RAVELO_PG_DIR}.initdb.log" 2>&1; then
    cat "${RAVELO_PG_DIR}.initdb.log" >&2
    return 1
  fi
  # First match wins in pg_hba.conf: the password role's line goes on top.
  local hba="${RAVELO_PG_DIR}/data/pg_hba.conf"
  if ! _ravelo_pg_as_postgres sh -c "{ echo 'host all ravelo_pwtest 127.0.0.1/32 scram-sha-256'; cat '${hba}'; } \
        > '${hba}.new' && mv '${hba}.new' '${hba}'"; then
    echo "cannot add the password role to ${hba}" >&2
    return 1
  fi
  # The test cluster holds nothing worth keeping: no fsync. The statement
  # statistics let the benchmarks count the statements each piece sends.
  if ! _ravelo_pg_as_postgres "${RAVELO_PG_BIN}/pg_ctl" -D "${RAVELO_PG_DIR}/data" -w -t 60 \
        -l "${RAVELO_PG_DIR}/server.log" \
        -o "-c listen_addresses=127.0.0.1 -p ${port} -k ${RAVELO_PG_DIR} -c fsync=off -c full_page_writes=off -c shared_preload_libraries=pg_stat_statements ${RAVELO_PG_OPTIONS:-}" \
        start >/dev/null; then
    _ravelo_pg_as_root cat "${RAVELO_PG_DIR}/server.log" >&2 || true
    return 1
  fi
  _ravelo_pg_as_root rm -f "${RAVELO_PG_DIR}.initdb.log"
  export RAVELO_TEST_PG="Provider=PostgreSQL;Host=127.0.0.1;Port=${port};Database=postgres;User ID=postgres;Password="
  echo "==> PostgreSQL 15 test cluster on 127.0.0.1:${port} (${RAVELO_PG_DIR})"
}

ravelo_pg_stop() {
  [ -n "${RAVELO_PG_DIR}" ] || return 0
  if [ -d "${RAVELO_PG_DIR}/data" ]; then
    _ravelo_pg_as_postgres "${RAVELO_PG_BIN}/pg_ctl" -D "${RAVELO_PG_DIR}/data" -m fast -w stop >/dev/null 2>&1 || true
  fi
  _ravelo_pg_as_root rm -rf "${RAVELO_PG_DIR}" "${RAVELO_PG_DIR}.initdb.log" || true
  RAVELO_PG_DIR=""
}
