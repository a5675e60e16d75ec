#!/usr/bin/env bash
# Two builds of one source give the same Debian package, byte for byte: the
# package of BUILD_DIR against the package of a second, fresh build made
# beside it at another time, in another folder, with another umask, time zone
# and locale, and without the tests (which the package never holds). Each
# object is really compiled again: the compiler cache only records
# (CCACHE_RECACHE), but the compiler is still called through it, since its
# base_dir setting changes the paths the compiler writes into the debug
# information, and with them the programs' build ids. Times inside the
# package are the changelog's (SOURCE_DATE_EPOCH).
#
# Usage: tests/package/reproducible-test.sh BUILD_DIR
set -euo pipefail

build="$(cd "${1:?usage: reproducible-test.sh BUILD_DIR}" && pwd)"
cache="${build}/CMakeCache.txt"
source_dir="$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "${cache}")"
build_type="$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "${cache}")"
# Beside the first build: the relative paths from the build to the sources,
# which the generated sources include, stay the same.
second="${build}-reproducible"

fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }
skip() { printf 'SKIPPED: %s\n' "$*"; exit 77; }
need() { if [ "${CI:-}" = true ]; then fail "$*"; else skip "$*"; fi; }

for tool in cpack cmake ninja dpkg-deb dpkg-shlibdeps rsvg-convert go-md2man; do
  command -v "${tool}" >/dev/null || need "${tool} is missing (./test installs it as root)"
done
[ -f "${build}/build.ninja" ] || need "${build} is not a Ninja build"

tmp="$(mktemp -d)"
trap 'rm -rf "${tmp}" "${second}"' EXIT
trap 'exit 130' INT TERM

printf '== The package of %s\n' "${build}"
(cd "${build}" && umask 022 && cpack -B "${tmp}/first") >"${tmp}/first.log" 2>&1 \
  || { cat "${tmp}/first.log"; fail "cpack in ${build}"; }

printf '== A second build in %s\n' "${second}"
rm -rf "${second}"
start=$(date +%s)
(
  umask 002
  export TZ=Pacific/Kiritimati LC_ALL=C CCACHE_RECACHE=1
  cmake -S "${source_dir}" -B "${second}" -G Ninja -DCMAKE_BUILD_TYPE="${build_type}" -DRAVELO_BUILD_TESTS=OFF
  cmake --build "${second}" --target package
) >"${tmp}/second.log" 2>&1 || { tail -n 50 "${tmp}/second.log"; fail "the second build"; }
echo "built and packed in $(($(date +%s) - start)) s"

first_deb=("${tmp}"/first/ravelo_*.deb)
second_deb=("${second}"/package/ravelo_*.deb)
[ -f "${first_deb[0]}" ] && [ -f "${second_deb[0]}" ] || fail "a package is missing"
if ! cmp "${first_deb[0]}" "${second_deb[0]}"; then
  # Where they differ: the files (by their checksums) and the archives' lists.
  for n in 1 2; do
    deb="${first_deb[0]}"
    [ "${n}" = 1 ] || deb="${second_deb[0]}"
    mkdir "${tmp}/control${n}"
    dpkg-deb -e "${deb}" "${tmp}/control${n}"
    dpkg-deb -c "${deb}" >"${tmp}/contents${n}"
  done
  diff "${tmp}/control1/md5sums" "${tmp}/control2/md5sums" || true
  diff "${tmp}/control1/control" "${tmp}/control2/control" || true
  diff "${tmp}/contents1" "${tmp}/contents2" || true
  fail "the two builds gave different packages"
fi
echo "the two builds gave the same package: $(sha256sum <"${first_deb[0]}" | cut -d' ' -f1)"
