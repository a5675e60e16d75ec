#!/usr/bin/env bash
# The Debian package for real: built with CPack from a build folder whose
# programs are built, inspected with dpkg-deb, checked by lintian, installed
# on this machine, set up by an administrator for two clerks who are not root,
# used by them (tools, the point-of-sale ticket log, the program's window
# under Xvfb), upgraded over a changed settings file, removed and purged.
# Whatever happens, the package, the test users and their files are removed
# at the end. Needs root: exits 77 (skipped) otherwise.
#
# Usage: tests/package/package-test.sh BUILD_DIR
set -euo pipefail

build="$(cd "${1:?usage: package-test.sh BUILD_DIR}" && pwd)"
prefix=/opt/ravelo
clerks=(ravelo-pkgtest-a ravelo-pkgtest-b)

step() { printf '\n== %s\n' "$*"; }
fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }
skip() { printf 'SKIPPED: %s\n' "$*"; exit 77; }
# Under CI a missing precondition is a fault of the set-up, not a reason to skip.
need() { if [ "${CI:-}" = true ]; then fail "$*"; else skip "$*"; fi; }

[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
# Two runs at once (two build folders) would remove each other's installation.
exec 9>/tmp/ravelo-package-test.lock
flock 9
for tool in cpack dpkg-deb dpkg-shlibdeps file lintian xvfb-run xwininfo useradd runuser rsvg-convert sqlite3; do
  command -v "${tool}" >/dev/null || need "${tool} is missing (./test installs it as root)"
done
# The test never touches an installation of the machine's own.
status="$(dpkg-query -W -f='${db:Status-Status}' ravelo 2>/dev/null || true)"
[ -z "${status}" ] || [ "${status}" = not-installed ] || need "package ravelo is on this machine (${status})"
[ ! -e "${prefix}" ] || need "${prefix} exists already"
for u in "${clerks[@]}"; do
  ! id "${u}" >/dev/null 2>&1 || need "user ${u} exists already"
done
group_was_there=0
getent group ravelo >/dev/null && group_was_there=1
posd_was_there=0
getent passwd ravelo-posd >/dev/null && posd_was_there=1

tmp="$(mktemp -d /var/tmp/ravelo-package-test.XXXXXX)"
chmod 755 "${tmp}"
created_users=()
cleanup() {
  local rc=$?
  set +e
  step "Cleaning up"
  if [ -n "$(dpkg-query -W -f='${db:Status-Status}' ravelo 2>/dev/null | grep -v '^not-installed$')" ]; then
    dpkg --purge ravelo >/dev/null
  fi
  for u in "${created_users[@]}"; do
    pkill -KILL -u "${u}" 2>/dev/null
    userdel -r "${u}" 2>/dev/null
  done
  rm -rf "${prefix}" "${tmp}"
  [ "${posd_was_there}" = 1 ] || userdel ravelo-posd 2>/dev/null
  [ "${group_was_there}" = 1 ] || groupdel ravelo 2>/dev/null
  exit "${rc}"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The administrator's own settings go to a home of the test, not root's.
as_admin() { env -i HOME="${tmp}/admin" USER=root LOGNAME=root PATH=/usr/bin:/bin LANG=C.UTF-8 "$@"; }
as_clerk() {
  local u="$1"
  shift
  runuser -u "${u}" -- env -i HOME="/home/${u}" USER="${u}" LOGNAME="${u}" PATH=/usr/bin:/bin LANG=C.UTF-8 "$@"
}

step "Building the package"
rm -f "${build}"/package/ravelo_*.deb
(cd "${build}" && cpack) >"${tmp}/cpack.log" 2>&1 || { cat "${tmp}/cpack.log"; fail "cpack failed"; }
debs=("${build}"/package/ravelo_*_amd64.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || fail "no single ravelo_<version>_amd64.deb in ${build}/package"
deb="${debs[0]}"
version="$(dpkg-deb -f "${deb}" Version)"
[ "$(basename "${deb}")" = "ravelo_${version}_amd64.deb" ] || fail "file name $(basename "${deb}") for version ${version}"
echo "${deb}"

step "Inspecting the package"
contents="$(dpkg-deb -c "${deb}" | awk '{ print $6 ($7 == "->" ? " -> " $8 : "") }')"
for path in ./opt/ravelo/bin/Ravelo ./opt/ravelo/bin/ravelo-admin ./opt/ravelo/bin/ravelo-pos \
  ./opt/ravelo/bin/KQMSG.MDB ./opt/ravelo/DAT/KQPARAM.INI ./opt/ravelo/LOG/ \
  "./usr/bin/ravelo-admin -> /opt/ravelo/bin/ravelo-admin" "./usr/bin/ravelo-pos -> /opt/ravelo/bin/ravelo-pos" \
  ./usr/share/applications/ravelo.desktop ./usr/share/icons/hicolor/scalable/apps/ravelo.svg \
  ./usr/share/icons/hicolor/48x48/apps/ravelo.png ./usr/share/icons/hicolor/256x256/apps/ravelo.png \
  ./usr/share/doc/ravelo/copyright ./usr/share/doc/ravelo/changelog.gz ./usr/share/lintian/overrides/ravelo \
  ./opt/ravelo/bin/ravelo-posd ./lib/systemd/system/ravelo-posd.service; do
  grep -qxF -- "${path}" <<<"${contents}" || fail "the package lacks ${path}"
done
# Nothing of the build machine's paths, no log or database packed by mistake.
! grep -vE '^\./(opt/ravelo|usr|lib/systemd/system)/' <<<"${contents}" | grep -vE '^\./(opt|lib|lib/systemd)/$' | grep . \
  || fail "files outside /opt/ravelo, /usr and the service unit"
! grep -E '\.(db|LOG|ERR|log)$' <<<"${contents}" || fail "a database or log in the package"
depends="$(dpkg-deb -f "${deb}" Depends)"
echo "Depends: ${depends}"
# Computed from the binaries (with versions), and the pieces loaded at run time.
for dep in 'libc6 (>=' 'libqt6widgets6 (>=' 'libqt6sql6 (>=' libqt6sql6-sqlite libqt6sql6-psql libqt6sql6-odbc fonts-noto-cjk; do
  grep -qF -- "${dep}" <<<"${depends}" || fail "Depends lacks ${dep}"
done
dpkg-deb -e "${deb}" "${tmp}/control"
[ "$(cat "${tmp}/control/conffiles")" = "${prefix}/DAT/KQPARAM.INI" ] || fail "conffiles: $(cat "${tmp}/control/conffiles")"
dpkg-deb -x "${deb}" "${tmp}/data"
grep -qx 'Exec=/opt/ravelo/bin/Ravelo' "${tmp}/data/usr/share/applications/ravelo.desktop" \
  || fail "the menu entry does not start ${prefix}/bin/Ravelo"
for size in 16 32 48 256; do
  file -b "${tmp}/data/usr/share/icons/hicolor/${size}x${size}/apps/ravelo.png" | grep -q "PNG image data, ${size} x ${size}," \
    || fail "the ${size}x${size} icon is not a ${size} x ${size} picture"
done

step "lintian"
lint=0
lintian --fail-on error "${deb}" >"${tmp}/lintian.txt" 2>&1 || lint=$?
grep -v 'running with root privileges' "${tmp}/lintian.txt" || true
[ "${lint}" -eq 0 ] || fail "lintian reports errors (exit ${lint})"

step "Installing"
dpkg -i "${deb}" || fail "dpkg -i failed (missing run-time packages? ./test installs them as root)"
[ "$(command -v ravelo-admin)" = /usr/bin/ravelo-admin ] || fail "ravelo-admin is not on the PATH"
[ "$(stat -c '%G %a' "${prefix}/LOG")" = "ravelo 2775" ] || fail "LOG/: $(stat -c '%G %a' "${prefix}/LOG")"
[ "$(id -gn ravelo-posd 2>/dev/null)" = ravelo ] || fail "the ticket service's user ravelo-posd is not in group ravelo"
grep -qx 'ExecStart=/opt/ravelo/bin/ravelo-posd .*' /lib/systemd/system/ravelo-posd.service \
  || fail "the service unit does not start ${prefix}/bin/ravelo-posd"

as_admin ravelo-admin --help >"${tmp}/help.txt" || fail "ravelo-admin --help"
grep -q 'set-connection' "${tmp}/help.txt" && grep -q 'check' "${tmp}/help.txt" || fail "ravelo-admin --help: $(cat "${tmp}/help.txt")"

step "The administrator's set-up: demo database in a folder the clerks can write"
shop="${tmp}/shop"
install -d -g ravelo -m 2775 "${shop}"
as_admin ravelo-admin demo --folder "${shop}"
chmod -R g+w "${shop}"
main_cn="Provider=SQLite;Data Source=${shop}/DAT/ravelo.db"
menu_cn="Provider=SQLite;Data Source=${shop}/DAT/menu.db"
as_admin ravelo-admin handoff --user DEMO --group ADMIN --menu-connection "${menu_cn}"
as_admin ravelo-admin check || fail "ravelo-admin check on the demo"
# A database inside the installation, to be kept by remove and purge.
as_admin ravelo-admin init-db --connection "Provider=SQLite;Data Source=${prefix}/DAT/local.db" >/dev/null

step "Two clerks who are not root"
for u in "${clerks[@]}"; do
  useradd --create-home --groups ravelo --shell /bin/sh "${u}"
  created_users+=("${u}")
  echo | as_clerk "${u}" ravelo-admin set-connection --apid RAVELO --check --connection "${main_cn}" \
    || fail "${u}: set-connection"
  as_clerk "${u}" ravelo-admin handoff --user DEMO --group ADMIN --menu-connection "${menu_cn}"
  as_clerk "${u}" ravelo-admin check || fail "${u}: ravelo-admin check"
done
# The first clerk sells an issued ticket of the demo, writing the shared
# database; the second is refused the same ticket. Both go into the one daily
# ticket log, which the first clerk started.
ticket="$(sqlite3 "${shop}/DAT/ravelo.db" "select TKNo from Tickets where GroupID = '12' and SaleDate is null
  and UseDate is null and VoidDate is null order by TKNo limit 1")"
[ -n "${ticket}" ] || fail "the demo has no unsold ticket"
sale=(ravelo-pos sale "${ticket}" --pos P01 --store DF1)
as_clerk "${clerks[0]}" "${sale[@]}" --bill A1 || fail "${clerks[0]}: the sale of ${ticket}"
sold="$(sqlite3 "${shop}/DAT/ravelo.db" "select count(*) from Tickets where TKNo = '${ticket}' and SCheckNo = 'A1'")"
[ "${sold}" = 1 ] || fail "the sale of ${ticket} is not in the database"
! as_clerk "${clerks[1]}" "${sale[@]}" --bill B1 || fail "${clerks[1]}: sold ${ticket} twice"
tklog="${prefix}/LOG/TK_ $(date +%Y%m%d).log"
[ -f "${tklog}" ] || fail "no ticket log ${tklog}: $(ls -la "${prefix}/LOG" "${prefix}/bin")"
[ "$(grep -c "銷售-${ticket}" "${tklog}")" -eq 2 ] || fail "the ticket log lacks a clerk's line: $(cat "${tklog}")"
[ "$(stat -c %G "${tklog}")" = ravelo ] || fail "ticket log group $(stat -c %G "${tklog}")"
! ls "${prefix}"/bin/TK_* >/dev/null 2>&1 || fail "a ticket log in bin/"

step "Ravelo under Xvfb as ${clerks[0]}"
cat >"${tmp}/window.sh" <<'WINDOW'
/opt/ravelo/bin/Ravelo 2>"$1" &
pid=$!
for _ in $(seq 1 120); do
  if xwininfo -root -tree 2>/dev/null | grep -q '"fmRavelo"'; then
    echo "window fmRavelo is shown"
    kill "$pid"
    wait "$pid" 2>/dev/null
    exit 0
  fi
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.5
done
kill "$pid" 2>/dev/null
exit 1
WINDOW
chmod 755 "${tmp}/window.sh"
touch "${tmp}/ravelo.err" && chown "${clerks[0]}" "${tmp}/ravelo.err"
as_clerk "${clerks[0]}" RAVELO_NONINTERACTIVE=1 timeout 120 xvfb-run -a sh "${tmp}/window.sh" "${tmp}/ravelo.err" \
  || fail "Ravelo did not show its window: $(cat "${tmp}/ravelo.err")"
ls -la "${prefix}/LOG"

step "Upgrading over a changed settings file"
sed -i 's/^CustName=.*/CustName=Package test shop/' "${prefix}/DAT/KQPARAM.INI"
dpkg -i "${deb}" >/dev/null || fail "reinstalling failed"
grep -qx 'CustName=Package test shop' "${prefix}/DAT/KQPARAM.INI" || fail "the upgrade overwrote KQPARAM.INI"

step "Removing: settings, databases and logs stay"
dpkg -r ravelo >/dev/null
[ ! -e "${prefix}/bin/Ravelo" ] && [ ! -L /usr/bin/ravelo-admin ] || fail "programs left after remove"
grep -qx 'CustName=Package test shop' "${prefix}/DAT/KQPARAM.INI" || fail "remove took KQPARAM.INI"
[ -f "${prefix}/DAT/local.db" ] && [ -f "${shop}/DAT/ravelo.db" ] && [ -f "${tklog}" ] || fail "remove took a database or log"
[ -f "/home/${clerks[0]}/.config/Ravelo/KQ_BOX.ini" ] || fail "remove took a clerk's settings"

step "Purging: only the installed configuration goes"
dpkg --purge ravelo >/dev/null
[ ! -e "${prefix}/DAT/KQPARAM.INI" ] || fail "purge left KQPARAM.INI"
[ -f "${prefix}/DAT/local.db" ] && [ -f "${tklog}" ] || fail "purge took a database or log"

echo "package test passed"
