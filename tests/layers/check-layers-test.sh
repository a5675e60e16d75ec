#!/usr/bin/env bash
# The layer check on small planted trees: each case gives files and their
# includes, whether the check must pass, and a text its report must carry.
set -uo pipefail
check="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/check-layers.sh"
tmp="$(mktemp -d)"
trap 'rm -rf "${tmp}"' EXIT

# case name | expected (pass/fail) | text in the report | file:include ...
cases=(
  "downward|pass||ui/grid/FlexGrid.h:db/Connection.h ui/query/fmQuery.cpp:ui/grid/FlexGrid.h main/main.cpp:ui/stockin/fmRavelo.h"
  "tools below ui|pass||tools/pos/main.cpp:tools/admin/Admin.h tools/admin/Admin.cpp:tickets/bmDawnfield.h"
  "tests and bench exempt|pass||tests/ui/tst_x.cpp:main/bmMain.h bench/b.cpp:ui/grid/FlexGrid.h"
  "relative include|pass||ui/dialogs/frmSure.cpp:../grid/FlexGrid.h"
  "db includes the grid|fail|db/Connection.cpp includes ui/grid/FlexGrid.h|db/Connection.cpp:ui/grid/FlexGrid.h"
  "relative upward|fail|app/globals.h includes ../main/bmMain.h|app/globals.h:../main/bmMain.h"
  "grid includes dialogs|fail|ui/dialogs/ is not below ui/grid/|ui/grid/FlexGrid.cpp:ui/dialogs/frmSure.h"
  "peers|fail|report/ is not below ui/query/|ui/query/fmQuery.cpp:report/frmPrint.h"
  "tools uses a screen|fail|tools/ may use only|tools/admin/Admin.cpp:ui/stockin/fmRavelo.h"
  "tools include each other|fail|tools/admin/ and tools/pos/ include each other|tools/pos/main.cpp:tools/admin/Admin.h tools/admin/Admin.cpp:tools/pos/PosTool.h"
  "unplaced folder|fail|folder extra/ has no place|extra/x.cpp:app/globals.h"
)

failures=0
for c in "${cases[@]}"; do
  IFS='|' read -r name expected text files <<<"${c}"
  tree="${tmp}/${name// /_}"
  mkdir -p "${tree}"
  for pair in ${files}; do
    file="${pair%%:*}"
    inc="${pair#*:}"
    mkdir -p "${tree}/$(dirname "${file}")"
    printf '#include "%s"\n' "${inc}" >>"${tree}/${file}"
    # The included header must exist for the check to follow it.
    target="$(realpath -m "${tree}/$(dirname "${file}")/${inc}")"
    [ "${inc#../}" != "${inc}" ] || target="${tree}/${inc}"
    mkdir -p "$(dirname "${target}")" && touch "${target}"
  done
  report="$("${check}" "${tree}" 2>&1)"
  rc=$?
  if [ "${expected}" = pass ] && [ "${rc}" -ne 0 ]; then
    printf 'FAIL %s: refused a sound tree:\n%s\n' "${name}" "${report}"
    failures=$((failures + 1))
  elif [ "${expected}" = fail ] && { [ "${rc}" -eq 0 ] || ! grep -qF -- "${text}" <<<"${report}"; }; then
    printf 'FAIL %s: expected a refusal naming "%s", got (exit %d):\n%s\n' "${name}" "${text}" "${rc}" "${report}"
    failures=$((failures + 1))
  else
    printf 'PASS %s\n' "${name}"
  fi
done
[ "${failures}" -eq 0 ]
