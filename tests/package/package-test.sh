#!/usr/bin/env bash
# The Debian package for real: built with CPack from a build folder whose
# programs are built, inspected (files, conffiles, manual pages, documents,
# AppStream data, the programs' hardening), checked by lintian with every tag,
# installed on this machine, set up by an administrator for two clerks who are
# not root, used by them (tools, the ticket log, the program's window under
# Xvfb) and by the ticket service as its unit runs it, then installed again,
# upgraded, removed, purged and installed once more.
#
# systemd is not PID 1 here, so the maintainer scripts' systemctl calls are
# skipped as on any such machine. To see them, some steps run dpkg in a
# mount namespace where /run/systemd/system exists (systemd's own test for a
# running systemd) and systemctl and deb-systemd-invoke are stubs that write
# down how they were called. The unit's sandbox cannot run without systemd:
# its settings are scored by systemd-analyze, and the service runs with the
# unit's user, group, umask, options and credentials.
#
# Whatever happens, the package, the test users and their files are removed
# at the end. Needs root: exits 77 (skipped) otherwise.
#
# Usage: tests/package/package-test.sh BUILD_DIR
set -euo pipefail

build="$(cd "${1:?usage: package-test.sh BUILD_DIR}" && pwd)"
source_dir="$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "${build}/CMakeCache.txt")"
prefix=/opt/ravelo
unit=/lib/systemd/system/ravelo-posd.service
wants=/etc/systemd/system/multi-user.target.wants/ravelo-posd.service
dsh_state=/var/lib/systemd/deb-systemd-helper-enabled/ravelo-posd.service.dsh-also
clerks=(ravelo-pkgtest-a ravelo-pkgtest-b)
programs=(Ravelo ravelo-admin ravelo-pos ravelo-posd)
# Everything the package makes outside the package database.
owned=("${prefix}" /etc/ravelo /etc/default/ravelo-posd /var/log/ravelo /var/lib/ravelo "${wants}" "${dsh_state}")

step() { printf '\n== %s\n' "$*"; }
fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }
skip() { printf 'SKIPPED: %s\n' "$*"; exit 77; }
# Under CI a missing precondition is a fault of the set-up, not a reason to skip.
need() { if [ "${CI:-}" = true ]; then fail "$*"; else skip "$*"; fi; }

[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
# Two runs at once (two build folders) would remove each other's installation.
exec 9>/tmp/ravelo-package-test.lock
flock 9
for tool in cpack dpkg-deb dpkg-shlibdeps dpkg-parsechangelog file lintian xvfb-run xwininfo useradd runuser setpriv \
  rsvg-convert sqlite3 hardening-check ninja systemd-analyze systemctl deb-systemd-helper unshare appstreamcli man \
  curl; do
  command -v "${tool}" >/dev/null || need "${tool} is missing (./test installs it as root)"
done
[ -f "${build}/build.ninja" ] || need "${build} is not a Ninja build"
# The test never touches an installation of the machine's own.
status="$(dpkg-query -W -f='${db:Status-Status}' ravelo 2>/dev/null || true)"
[ -z "${status}" ] || [ "${status}" = not-installed ] || need "package ravelo is on this machine (${status})"
for path in "${owned[@]}"; do
  [ ! -e "${path}" ] && [ ! -L "${path}" ] || need "${path} exists already"
done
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
service_pid=
cleanup() {
  local rc=$?
  set +e
  step "Cleaning up"
  [ -z "${service_pid}" ] || kill -KILL "${service_pid}" 2>/dev/null
  if [ -n "$(dpkg-query -W -f='${db:Status-Status}' ravelo 2>/dev/null | grep -v '^not-installed$')" ]; then
    dpkg --purge ravelo >/dev/null
  fi
  for dir in /var/log/ravelo /var/lib/ravelo; do
    ! dpkg-statoverride --list "${dir}" >/dev/null || dpkg-statoverride --remove "${dir}"
  done
  for u in "${created_users[@]}"; do
    pkill -KILL -u "${u}" 2>/dev/null
    userdel -r "${u}" 2>/dev/null
  done
  rm -rf "${owned[@]}" "${tmp}"
  [ "${posd_was_there}" = 1 ] || userdel ravelo-posd 2>/dev/null
  [ "${group_was_there}" = 1 ] || groupdel ravelo 2>/dev/null
  exit "${rc}"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The administrator's own settings go to a home of the test, not root's.
as_admin() { env -i HOME="${tmp}/admin" USER=root LOGNAME=root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
as_clerk() {
  local u="$1"
  shift
  runuser -u "${u}" -- env -i HOME="/home/${u}" USER="${u}" LOGNAME="${u}" PATH=/usr/bin:/bin LANG=C.UTF-8 "$@"
}
mode_of() { stat -c '%U:%G %a' "$1"; }
# dpkg as on a machine where systemd runs; the stubs' calls go to
# ${tmp}/systemd-calls, which is emptied first.
mkdir "${tmp}/stubs"
for stub in systemctl deb-systemd-invoke; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/systemd-calls"\n' "${stub}" "${tmp}" >"${tmp}/stubs/${stub}"
  chmod 755 "${tmp}/stubs/${stub}"
done
dpkg_under_systemd() {
  : >"${tmp}/systemd-calls"
  unshare --mount sh -c 'mount -t tmpfs tmpfs /run/systemd && mkdir /run/systemd/system && PATH="$0:$PATH" exec "$@"' \
    "${tmp}/stubs" dpkg "$@" >"${tmp}/dpkg.log" 2>&1 || { cat "${tmp}/dpkg.log"; fail "dpkg $*"; }
}
# What the postinst asks of a running systemd whenever it configures the
# package over an earlier version (installed again, upgraded, installed after
# a removal): a reload, and a restart should the service run.
reload_and_restart="$(printf 'systemctl --system daemon-reload\ndeb-systemd-invoke try-restart ravelo-posd.service')"
expect_calls() {
  local expected="$1" what="$2"
  [ "$(cat "${tmp}/systemd-calls")" = "${expected}" ] \
    || fail "${what}: the maintainer scripts called $(printf '\n%s' "$(cat "${tmp}/systemd-calls")"), not $(printf '\n%s' "${expected}")"
  printf '%s: %s\n' "${what}" "$(tr '\n' ';' <"${tmp}/systemd-calls")"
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
  ./opt/ravelo/bin/ravelo-posd ./opt/ravelo/bin/KQMSG.MDB \
  "./opt/ravelo/DAT/KQPARAM.INI -> /etc/ravelo/KQPARAM.INI" "./opt/ravelo/LOG -> /var/log/ravelo" \
  ./etc/ravelo/KQPARAM.INI ./etc/default/ravelo-posd ./var/log/ravelo/ ./var/lib/ravelo/ \
  "./usr/bin/ravelo-admin -> /opt/ravelo/bin/ravelo-admin" "./usr/bin/ravelo-pos -> /opt/ravelo/bin/ravelo-pos" \
  "./usr/bin/Ravelo -> /opt/ravelo/bin/Ravelo" "./usr/sbin/ravelo-posd -> /opt/ravelo/bin/ravelo-posd" \
  ./usr/share/applications/ravelo.desktop ./usr/share/metainfo/com.example.ravelo.metainfo.xml \
  ./usr/share/icons/hicolor/scalable/apps/ravelo.svg ./usr/share/icons/hicolor/48x48/apps/ravelo.png \
  ./usr/share/icons/hicolor/256x256/apps/ravelo.png \
  ./usr/share/man/man1/Ravelo.1.gz ./usr/share/man/man1/ravelo-admin.1.gz ./usr/share/man/man1/ravelo-pos.1.gz \
  ./usr/share/man/man8/ravelo-posd.8.gz \
  ./usr/share/doc/ravelo/copyright ./usr/share/doc/ravelo/changelog.gz ./usr/share/doc/ravelo/README.md.gz \
  ./usr/share/doc/ravelo/README.posd.md.gz ./usr/share/doc/ravelo/posd-openapi.yaml.gz \
  ./usr/share/lintian/overrides/ravelo ./lib/systemd/system/ravelo-posd.service ./etc/logrotate.d/ravelo-posd; do
  grep -qxF -- "${path}" <<<"${contents}" || fail "the package lacks ${path}"
done
# Nothing of the build machine's paths, no log or database packed by mistake.
! grep -vE '^\./(opt/ravelo|usr|lib/systemd/system|etc/ravelo|etc/default/ravelo-posd|etc/logrotate.d/ravelo-posd|var/log/ravelo|var/lib/ravelo)(/| |$)' \
  <<<"${contents}" | grep -vxE '\./(opt|lib|lib/systemd|etc|etc/default|etc/logrotate.d|var|var/log|var/lib)/' | grep . \
  || fail "files outside the package's places"
! grep -E '\.(db|LOG|ERR|log)$' <<<"${contents}" || fail "a database or log in the package"
depends="$(dpkg-deb -f "${deb}" Depends)"
echo "Depends: ${depends}"
# Computed from the binaries (with versions), and the pieces loaded at run time.
for dep in 'libc6 (>=' 'libqt6widgets6 (>=' 'libqt6sql6 (>=' libsystemd0 libqt6sql6-sqlite libqt6sql6-psql \
  libqt6sql6-odbc fonts-noto-cjk adduser; do
  grep -qF -- "${dep}" <<<"${depends}" || fail "Depends lacks ${dep}"
done
dpkg-deb -e "${deb}" "${tmp}/control"
[ "$(cat "${tmp}/control/conffiles")" = "$(printf '/etc/default/ravelo-posd\n/etc/logrotate.d/ravelo-posd\n/etc/ravelo/KQPARAM.INI')" ] \
  || fail "conffiles: $(cat "${tmp}/control/conffiles")"
for script in postinst prerm postrm; do
  [ -x "${tmp}/control/${script}" ] || fail "no ${script}"
done
dpkg-deb -x "${deb}" "${tmp}/data"
grep -qx 'Exec=/opt/ravelo/bin/Ravelo' "${tmp}/data/usr/share/applications/ravelo.desktop" \
  || fail "the menu entry does not start ${prefix}/bin/Ravelo"
for size in 16 32 48 256; do
  file -b "${tmp}/data/usr/share/icons/hicolor/${size}x${size}/apps/ravelo.png" | grep -q "PNG image data, ${size} x ${size}," \
    || fail "the ${size}x${size} icon is not a ${size} x ${size} picture"
done
appstreamcli validate --no-net --pedantic "${tmp}/data/usr/share/metainfo/com.example.ravelo.metainfo.xml" \
  || fail "the AppStream metadata"
grep -qF '<launchable type="desktop-id">ravelo.desktop</launchable>' \
  "${tmp}/data/usr/share/metainfo/com.example.ravelo.metainfo.xml" || fail "the AppStream metadata names no menu entry"
# The administrator's documents are those of this source, and the changelog's
# newest entry is this version.
for doc in README.md:README.md tools/posd/README.md:README.posd.md docs/posd-openapi.yaml:posd-openapi.yaml; do
  zcat "${tmp}/data/usr/share/doc/ravelo/${doc#*:}.gz" | cmp -s - "${source_dir}/${doc%%:*}" \
    || fail "/usr/share/doc/ravelo/${doc#*:}.gz is not ${doc%%:*}"
done
zcat "${tmp}/data/usr/share/doc/ravelo/changelog.gz" >"${tmp}/changelog"
[ "$(dpkg-parsechangelog -l "${tmp}/changelog" -SVersion)" = "${version}" ] || fail "the changelog's newest entry is not ${version}"
# Manual pages that man reads without a warning.
for page in "${tmp}"/data/usr/share/man/man*/*.gz; do
  warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "${page}" 2>&1 >/dev/null)"
  [ -z "${warnings}" ] || fail "$(basename "${page}"): ${warnings}"
done

step "The programs' hardening"
# hardening-check reads stack protector, fortify, PIE, relro and bind-now from
# each program. Control-flow protection cannot show in a bookworm program: the
# linker marks a program only when every object in it is marked, and glibc's
# start files (Scrt1.o, crti.o, crtn.o) are not (nor is /usr/bin/ls). So that
# part is proven on the link itself below, and stack-clash protection, which
# shows only in functions with large frames, on the compile lines.
for program in "${programs[@]}"; do
  report="$(hardening-check --nocfprotection "${tmp}/data/opt/ravelo/bin/${program}")" \
    || fail "hardening-check ${program}: ${report}"
  echo "${report}"
  ! grep -E '^ (Position Independent Executable|Stack protected|Fortify Source functions|Read-only relocations|Immediate binding): no' \
    <<<"${report}" || fail "${program} lacks a hardening feature"
done
for flag in -fstack-protector-strong -D_FORTIFY_SOURCE=2 -fstack-clash-protection -fcf-protection; do
  without="$(grep '"command":' "${build}/compile_commands.json" | grep -cv -- "${flag}" || true)"
  [ "${without}" -eq 0 ] || fail "${without} compile lines of ${build} lack ${flag}"
done
echo "every compile line has -fstack-protector-strong -D_FORTIFY_SOURCE=2 -fstack-clash-protection -fcf-protection"
for target in main/Ravelo tools/admin/ravelo-admin tools/pos/ravelo-pos tools/posd/ravelo-posd; do
  link="$(ninja -C "${build}" -t commands "${target}" | tail -n 1)"
  link="${link#: && }"
  link="${link%% && :*}"
  (cd "${build}" && eval "${link/ -o ${target} / -o ${tmp}/relinked }" -Wl,-z,cet-report=warning) >"${tmp}/cet.txt" 2>&1 \
    || { cat "${tmp}/cet.txt"; fail "relinking ${target}"; }
  unmarked="$(grep 'missing IBT and SHSTK properties' "${tmp}/cet.txt" | sed 's/: warning.*//; s|.*/||' | sort -u | tr '\n' ' ')"
  [ "${unmarked}" = "Scrt1.o crti.o crtn.o " ] || fail "${target}: objects without control-flow protection: ${unmarked}"
done
echo "every object of the four programs is marked for control-flow protection, except glibc's start files"

step "lintian, every tag"
lintian -EvIL +pedantic --show-overrides "${deb}" 2>&1 | grep -v 'running with root privileges' >"${tmp}/lintian.txt" || true
grep -v '^N: ' "${tmp}/lintian.txt" || true
# No tag is left. The overrides, each with its reason: the tree under /opt,
# and the service's missing sysvinit script (without systemd's credentials
# and sandbox it would run without what makes it safe).
! grep -E '^[EWIPXC]: ' "${tmp}/lintian.txt" || fail "lintian tags besides the overrides"
[ "$(grep -c '^O: ravelo: dir-or-file-in-opt ' "${tmp}/lintian.txt")" -gt 0 ] || fail "the /opt override is not used"
[ "$(grep -c '^O: ravelo: package-supports-alternative-init-but-no-init.d-script ' "${tmp}/lintian.txt")" -gt 0 ] \
  || fail "the sysvinit override is not used"

step "Installing"
dpkg -i "${deb}" || fail "dpkg -i failed (missing run-time packages? ./test installs them as root)"
for program in ravelo-admin ravelo-pos Ravelo; do
  [ "$(as_admin sh -c "command -v ${program}")" = "/usr/bin/${program}" ] || fail "${program} is not on the PATH"
done
[ "$(as_admin sh -c 'command -v ravelo-posd')" = /usr/sbin/ravelo-posd ] || fail "ravelo-posd is not on root's PATH"
[ "$(mode_of /etc/ravelo)" = "root:root 755" ] && [ "$(mode_of /etc/ravelo/KQPARAM.INI)" = "root:root 644" ] \
  || fail "/etc/ravelo: $(mode_of /etc/ravelo), KQPARAM.INI: $(mode_of /etc/ravelo/KQPARAM.INI)"
[ "$(readlink "${prefix}/DAT/KQPARAM.INI")" = /etc/ravelo/KQPARAM.INI ] && [ "$(readlink "${prefix}/LOG")" = /var/log/ravelo ] \
  || fail "the tree does not point at /etc/ravelo/KQPARAM.INI and /var/log/ravelo"
for dir in /var/log/ravelo /var/lib/ravelo; do
  [ "$(mode_of "${dir}")" = "root:ravelo 2775" ] || fail "${dir}: $(mode_of "${dir}")"
  [ "$(dpkg-statoverride --list "${dir}")" = "root ravelo 2775 ${dir}" ] || fail "${dir} has no dpkg-statoverride"
done
[ "$(id -gn ravelo-posd 2>/dev/null)" = ravelo ] || fail "the ticket service's user ravelo-posd is not in group ravelo"
for page in Ravelo ravelo-admin ravelo-pos ravelo-posd; do
  man -w "${page}" >/dev/null || fail "no manual page ${page}"
done
# Installed, not enabled; the links that enabling makes are known for a purge.
[ ! -e "${wants}" ] || fail "the service was enabled by the installation"
grep -qxF "${wants}" "${dsh_state}" || fail "deb-systemd-helper does not know ${wants}"

as_admin ravelo-admin --help >"${tmp}/help.txt" || fail "ravelo-admin --help"
grep -q 'set-connection' "${tmp}/help.txt" && grep -q 'check' "${tmp}/help.txt" || fail "ravelo-admin --help: $(cat "${tmp}/help.txt")"
# The manual pages name every command and option the programs know.
for tool in ravelo-admin ravelo-pos; do
  man_text="$(MANWIDTH=200 man "${tool}" 2>/dev/null)"
  for command in $(as_admin "${tool}" --help | sed -n '/^Commands:/,/^$/s/^  \([a-z-]*\) .*/\1/p'); do
    grep -qE "^ +${command}( |$)" <<<"${man_text}" || fail "man ${tool} does not describe ${command}"
  done
done
man_text="$(MANWIDTH=200 man 8 ravelo-posd 2>/dev/null)"
for option in $(as_admin ravelo-posd --help | sed -n 's/^  \(--[a-z-]*\).*/\1/p'); do
  grep -qE "^ +${option}( |,|$)" <<<"${man_text}" || fail "man ravelo-posd does not describe ${option}"
done

step "The service unit"
systemd-analyze security --offline=true --threshold=20 "${unit}" >"${tmp}/security.txt" \
  || { cat "${tmp}/security.txt"; fail "the unit's exposure is above 2.0"; }
grep 'Overall exposure level' "${tmp}/security.txt"
systemd-analyze verify --man=no "${unit}" || fail "systemd-analyze verify"
grep -qx 'Type=notify' "${unit}" || fail "the unit does not wait for the service's readiness"
grep -qx 'Documentation=man:ravelo-posd(8) file:/usr/share/doc/ravelo/README.posd.md.gz' "${unit}" \
  && [ -f /usr/share/doc/ravelo/README.posd.md.gz ] || fail "the unit's documentation"
for path in $(sed -n 's/^ReadWritePaths=//p' "${unit}"); do
  [ -d "${path}" ] && [ "$(stat -c %G "${path}")" = ravelo ] && [ "$(($(stat -c '0%a' "${path}") & 020))" -ne 0 ] \
    || fail "ReadWritePaths ${path} is not a folder the service's group may write"
done

step "The administrator's set-up: demo database in /var/lib/ravelo"
shop=/var/lib/ravelo/demo
install -d -g ravelo -m 2775 "${shop}"
as_admin ravelo-admin demo --folder "${shop}"
chmod -R g+w "${shop}"
main_cn="Provider=SQLite;Data Source=${shop}/DAT/ravelo.db"
menu_cn="Provider=SQLite;Data Source=${shop}/DAT/menu.db"
as_admin ravelo-admin handoff --user DEMO --group ADMIN --menu-connection "${menu_cn}"
as_admin ravelo-admin check || fail "ravelo-admin check on the demo"
# A database inside the tree, to be kept by remove and purge.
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
unsold() {
  sqlite3 "${shop}/DAT/ravelo.db" "select TKNo from Tickets where GroupID = '12' and SaleDate is null
    and UseDate is null and VoidDate is null order by TKNo limit 1 offset $1"
}
# The first clerk sells an issued ticket of the demo, writing the shared
# database; the second is refused the same ticket. Both go into the one daily
# ticket log, which the first clerk started.
ticket="$(unsold 0)"
[ -n "${ticket}" ] || fail "the demo has no unsold ticket"
sale=(ravelo-pos sale "${ticket}" --pos P01 --store DF1)
as_clerk "${clerks[0]}" "${sale[@]}" --bill A1 || fail "${clerks[0]}: the sale of ${ticket}"
sold="$(sqlite3 "${shop}/DAT/ravelo.db" "select count(*) from Tickets where TKNo = '${ticket}' and SCheckNo = 'A1'")"
[ "${sold}" = 1 ] || fail "the sale of ${ticket} is not in the database"
! as_clerk "${clerks[1]}" "${sale[@]}" --bill B1 || fail "${clerks[1]}: sold ${ticket} twice"
tklog="/var/log/ravelo/TK_ $(date +%Y%m%d).log"
[ -f "${tklog}" ] || fail "no ticket log ${tklog}: $(ls -la /var/log/ravelo "${prefix}/bin")"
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
ls -la /var/log/ravelo

step "The ticket service as its unit runs it, on the shop's database in /var/lib/ravelo"
install -m 600 /dev/null /etc/ravelo/posd.connection
echo "${main_cn}" >/etc/ravelo/posd.connection
# Any free port, and a line per request: a change of the administrator's.
sed -i 's/^RAVELO_POSD_OPTIONS=.*/RAVELO_POSD_OPTIONS="--listen 127.0.0.1 --port 0 --log-requests"/' /etc/default/ravelo-posd
token="$(as_admin ravelo-admin till add --store DF1 --pos P09 --connection "${main_cn}" | grep -xE '[0-9a-f]{64}')" \
  || fail "ravelo-admin till add"
# What systemd does for the unit: the connection as a credential only the
# service user reads, the options from /etc/default/ravelo-posd, the unit's
# user, group and umask.
credentials="${tmp}/credentials"
install -d -o ravelo-posd -m 700 "${credentials}"
install -o ravelo-posd -m 400 /etc/ravelo/posd.connection "${credentials}/connection"
options="$(. /etc/default/ravelo-posd && printf '%s' "${RAVELO_POSD_OPTIONS}")"
command="$(sed -n 's/^ExecStart=//p' "${unit}")"
command="${command//%d/${credentials}}"
command="${command//\$RAVELO_POSD_OPTIONS/${options}}"
umask_of_unit="$(sed -n 's/^UMask=//p' "${unit}")"
# shellcheck disable=SC2086 # the command line is split into words as systemd splits it
(umask "${umask_of_unit}" && exec setpriv --reuid ravelo-posd --regid ravelo --init-groups \
  env -i PATH=/usr/bin:/bin LANG=C.UTF-8 USER=ravelo-posd LOGNAME=ravelo-posd HOME=/nonexistent ${command}) \
  2>"${tmp}/posd.err" &
service_pid=$!
port=
for _ in $(seq 1 100); do
  port="$(sed -n 's|.*serves http://127\.0\.0\.1:\([0-9]*\) .*|\1|p' /var/log/ravelo/ravelo-posd.LOG 2>/dev/null || true)"
  [ -z "${port}" ] || break
  kill -0 "${service_pid}" 2>/dev/null || fail "the service ended: $(cat "${tmp}/posd.err")"
  sleep 0.2
done
[ -n "${port}" ] || fail "the service did not start: $(cat "${tmp}/posd.err")"
ticket2="$(unsold 0)"
status="$(curl -s -o "${tmp}/answer.json" -w '%{http_code}' -H "Authorization: Bearer ${token}" \
  -H 'Idempotency-Key: pkgtest-1' -H 'Content-Type: application/json' -d "{\"ticket\":\"${ticket2}\",\"bill\":\"S1\"}" "http://127.0.0.1:${port}/v1/sale")"
[ "${status}" = 200 ] || fail "the service's sale answered ${status}: $(cat "${tmp}/answer.json")"
[ "$(sqlite3 "${shop}/DAT/ravelo.db" "select SCheckNo from Tickets where TKNo = '${ticket2}'")" = S1 ] \
  || fail "the service's sale is not in the database"
kill -TERM "${service_pid}"
wait "${service_pid}" || fail "the service did not stop cleanly: $(cat "${tmp}/posd.err")"
service_pid=
[ "$(stat -c '%U:%G' /var/log/ravelo/ravelo-posd.LOG)" = ravelo-posd:ravelo ] || fail "the service's log"
grep -q "銷售-${ticket2}" "${tklog}" || fail "the service's sale is not in the ticket log"
echo "the service sold ${ticket2} over HTTP as ravelo-posd and stopped on SIGTERM"

step "Installing again, with systemd running and the service enabled"
systemctl enable ravelo-posd 2>&1 | sed 's/^/systemctl: /'
[ -L "${wants}" ] || fail "systemctl enable made no ${wants}"
dpkg_under_systemd -i "${deb}"
expect_calls "${reload_and_restart}" "installed again"
[ -L "${wants}" ] || fail "installing again disabled the service"

step "Upgrading over changed settings, with systemd running"
sed -i 's/^CustName=.*/CustName=Package test shop/' /etc/ravelo/KQPARAM.INI
dpkg-deb -R "${deb}" "${tmp}/upgrade"
sed -i "s/^Version: .*/Version: ${version}+pkgtest1/" "${tmp}/upgrade/DEBIAN/control"
dpkg-deb --root-owner-group -b "${tmp}/upgrade" "${tmp}/ravelo_upgrade.deb" >/dev/null
dpkg_under_systemd -i "${tmp}/ravelo_upgrade.deb"
expect_calls "${reload_and_restart}" "upgraded"
[ "$(dpkg-query -W -f='${Version}' ravelo)" = "${version}+pkgtest1" ] || fail "not upgraded"
grep -qx 'CustName=Package test shop' /etc/ravelo/KQPARAM.INI || fail "the upgrade overwrote KQPARAM.INI"
grep -qx 'CustName=Package test shop' "${prefix}/DAT/KQPARAM.INI" || fail "the tree's KQPARAM.INI is not the one in /etc"
grep -q -- '--port 0' /etc/default/ravelo-posd || fail "the upgrade overwrote /etc/default/ravelo-posd"
[ -L "${wants}" ] || fail "the upgrade disabled the service"
for dir in /var/log/ravelo /var/lib/ravelo; do
  [ "$(mode_of "${dir}")" = "root:ravelo 2775" ] || fail "after the upgrade ${dir}: $(mode_of "${dir}")"
done

step "Removing, with systemd running: settings, databases and logs stay"
dpkg_under_systemd -r ravelo
expect_calls "$(printf 'deb-systemd-invoke stop ravelo-posd.service\nsystemctl --system daemon-reload')" "removed"
[ ! -e "${prefix}/bin/Ravelo" ] && [ ! -L /usr/bin/ravelo-admin ] && [ ! -e "${unit}" ] || fail "programs left after remove"
grep -qx 'CustName=Package test shop' /etc/ravelo/KQPARAM.INI || fail "remove took KQPARAM.INI"
[ -f /etc/ravelo/posd.connection ] || fail "remove took the service's connection"
[ -f "${prefix}/DAT/local.db" ] && [ -f "${shop}/DAT/ravelo.db" ] && [ -f "${tklog}" ] || fail "remove took a database or log"
[ -f "/home/${clerks[0]}/.config/Ravelo/KQ_BOX.ini" ] || fail "remove took a clerk's settings"

step "Installing after the removal, with systemd running"
dpkg_under_systemd -i "${deb}"
expect_calls "${reload_and_restart}" "installed after the removal"
grep -qx 'CustName=Package test shop' /etc/ravelo/KQPARAM.INI || fail "installing after the removal took KQPARAM.INI"

step "Purging: the configuration, the service's links and the logs go; databases, user and group stay"
dpkg --purge ravelo >/dev/null
for path in /etc/ravelo /etc/default/ravelo-posd /var/log/ravelo "${prefix}/LOG" "${wants}" "${dsh_state}"; do
  [ ! -e "${path}" ] && [ ! -L "${path}" ] || fail "purge left ${path}"
done
for dir in /var/log/ravelo /var/lib/ravelo; do
  ! dpkg-statoverride --list "${dir}" >/dev/null || fail "purge left the dpkg-statoverride of ${dir}"
done
[ -f "${prefix}/DAT/local.db" ] && [ -f "${shop}/DAT/ravelo.db" ] || fail "purge took a database"
getent passwd ravelo-posd >/dev/null && getent group ravelo >/dev/null || fail "purge took the user ravelo-posd or the group"

step "Installing after the purge, with systemd running: a first installation, the service not started"
dpkg_under_systemd -i "${deb}"
expect_calls "systemctl --system daemon-reload" "installed after the purge"
[ "$(mode_of /var/log/ravelo)" = "root:ravelo 2775" ] && grep -qx 'CustName=' /etc/ravelo/KQPARAM.INI \
  || fail "installing after the purge: /var/log/ravelo $(mode_of /var/log/ravelo), $(grep '^CustName' /etc/ravelo/KQPARAM.INI)"
grep -qxF "${wants}" "${dsh_state}" || fail "deb-systemd-helper does not know ${wants} after the purge"
dpkg --purge ravelo >/dev/null

echo "package test passed"
