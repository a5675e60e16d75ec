#!/usr/bin/env bash
# Fails when a folder includes a folder above it in the layer order, or when
# two folders include each other. Usage: check-layers.sh [SOURCE_DIR]
#
# The order, lowest first; folders on one line are peers and may not include
# each other either:
#   app, db, tickets, ui/grid, ui/dialogs, ui/query report, ui/stockin, main
# tools/<x> may use app, db, tickets and the other tools; tests/ and bench/
# may use anything. A new folder with sources must be given its place here.
set -uo pipefail
root="$(cd "${1:-$(dirname "${BASH_SOURCE[0]}")/../..}" && pwd)"

# Prints the folder a path (relative to root) belongs to, or nothing for the
# exempt ones.
folder_of() {
  case "$1" in
    app/*) echo app ;;
    db/*) echo db ;;
    tickets/*) echo tickets ;;
    ui/grid/*) echo ui/grid ;;
    ui/dialogs/*) echo ui/dialogs ;;
    ui/query/*) echo ui/query ;;
    report/*) echo report ;;
    ui/stockin/*) echo ui/stockin ;;
    main/*) echo main ;;
    tools/*/*) local rest="${1#tools/}"; echo "tools/${rest%%/*}" ;;
    tests/* | bench/*) ;;
    */*) echo "?${1%%/*}" ;;
  esac
}

rank_of() {
  case "$1" in
    app) echo 1 ;;
    db) echo 2 ;;
    tickets) echo 3 ;;
    ui/grid) echo 4 ;;
    ui/dialogs) echo 5 ;;
    ui/query | report) echo 6 ;;
    ui/stockin) echo 7 ;;
    main) echo 8 ;;
    *) echo 0 ;;
  esac
}

failures=0
fail() {
  printf 'layers: %s\n' "$*" >&2
  failures=$((failures + 1))
}

declare -A edges=()
while IFS= read -r -d '' file; do
  rel="${file#"${root}"/}"
  from="$(folder_of "${rel}")"
  [ -n "${from}" ] || continue
  if [ "${from:0:1}" = "?" ]; then
    fail "${rel}: folder ${from:1}/ has no place in the layer order"
    continue
  fi
  dir="$(dirname "${file}")"
  while IFS= read -r line; do
    inc="$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([^">]+)[">].*/\1/' <<<"${line}")"
    # Relative to the including file first, as the compiler looks.
    if [ -e "${dir}/${inc}" ]; then
      target="$(realpath -m --relative-to="${root}" "${dir}/${inc}")"
    else
      target="$(realpath -m --relative-to="${root}" "${root}/${inc}")"
      [ -e "${root}/${inc}" ] || continue # a system or generated header
    fi
    to="$(folder_of "${target}")"
    [ -n "${to}" ] && [ "${to}" != "${from}" ] || continue
    edges["${from} ${to}"]="${rel} includes ${inc}"
    if [ "${from%%/*}" = tools ]; then
      case "${to}" in
        app | db | tickets | tools/*) ;;
        *) fail "${rel} includes ${inc}: tools/ may use only app/, db/ and tickets/" ;;
      esac
    elif [ "$(rank_of "${to#\?}")" -ge "$(rank_of "${from}")" ] || [ "${to:0:1}" = "?" ]; then
      fail "${rel} includes ${inc}: ${to#\?}/ is not below ${from}/"
    fi
  done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<][^">]*/' "${file}")
done < <(find "${root}" \( -path "${root}/build*" -o -path "${root}/.git" -o -path "${root}/dist" \) -prune -o \
  -type f \( -name '*.cpp' -o -name '*.h' \) -print0)

for edge in "${!edges[@]}"; do
  read -r a b <<<"${edge}"
  if [ -n "${edges["${b} ${a}"]+x}" ] && [[ "${a}" < "${b}" ]]; then
    fail "${a}/ and ${b}/ include each other: ${edges["${edge}"]}; ${edges["${b} ${a}"]}"
  fi
done

if [ "${failures}" -gt 0 ]; then
  printf 'layers: %d fault(s); the order is app, db, tickets, ui/grid, ui/dialogs, ui/query and report, ui/stockin, main\n' "${failures}" >&2
  exit 1
fi
echo "layers: every include goes down the layer order"
