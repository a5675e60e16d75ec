# Shared set-up of ./run and ./test: Debian packages, build, install into
# dist/. Sourced, not run; expects RAVELO_ROOT to be the repository folder.

RAVELO_PACKAGES=(
  cmake ninja-build g++ ccache pkg-config
  qt6-base-dev libqt6sql6-sqlite libqt6sql6-psql libqt6sql6-odbc qt6-translations-l10n
  unixodbc-dev tdsodbc odbc-mdbtools
  libxlsxwriter-dev libgsf-1-dev
  qt6-charts-dev libqt6charts6 libqt6opengl6-dev
  libsqlite3-dev libpq-dev
  libboost-dev libcpp-httplib-dev libssl-dev openssl libsystemd-dev
  fonts-noto-cjk
  postgresql-15 patroni python3-etcd etcd-server etcd-client
  xvfb xauth imagemagick poppler-utils
  dpkg-dev file lintian librsvg2-bin x11-utils sqlite3 adduser faketime
  devscripts go-md2man appstream systemd man-db curl wrk
  python3-jsonschema python3-yaml
)
# Node.js and npm run the OpenAPI description's linter (tools/openapi); a
# machine that has them from elsewhere (NodeSource, with its own npm) keeps
# them.
command -v npm >/dev/null 2>&1 || RAVELO_PACKAGES+=(nodejs npm)
RAVELO_BUILD="${RAVELO_ROOT}/build"
RAVELO_DIST="${RAVELO_ROOT}/dist"

ravelo_say() { printf '==> %s\n' "$*"; }
ravelo_warn() { printf 'WARNING: %s\n' "$*" >&2; }
ravelo_die() { printf 'ERROR: %s\n' "$*" >&2; exit 1; }

# Installs the Debian packages that are missing. As root this runs apt-get;
# otherwise it prints the one command to run and stops.
ravelo_packages() {
  local missing=() p
  for p in "${RAVELO_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    ravelo_say "All Debian packages are installed."
    return 0
  fi
  if [ "$(id -u)" -ne 0 ]; then
    printf 'These Debian packages are missing. Install them with:\n\n  sudo apt-get install -y %s\n\nthen run this command again.\n' "${missing[*]}" >&2
    exit 1
  fi
  ravelo_say "Installing Debian packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The OpenAPI linter at the version tools/openapi/package-lock.json pins.
# Under CI=true a failure ends the run; elsewhere the lint test then fails
# with the reason.
ravelo_npm() {
  ravelo_say "Installing the OpenAPI linter (npm ci in tools/openapi)"
  if ! (cd "${RAVELO_ROOT}/tools/openapi" && npm ci --no-audit --no-fund --loglevel=error); then
    [ "${CI:-}" = "true" ] && ravelo_die "npm ci in tools/openapi failed."
    ravelo_warn "npm ci in tools/openapi failed: the OpenAPI lint test will fail."
  fi
}

# Configures and builds. "ravelo_build programs" configures once and builds
# only what is installed; without argument it turns the tests and benchmarks
# on (an option kept in the build's cache) and builds everything.
ravelo_build() {
  if [ "${1:-}" = programs ]; then
    if [ ! -f "${RAVELO_BUILD}/build.ninja" ]; then
      ravelo_say "Configuring the build in ${RAVELO_BUILD}"
      cmake -S "${RAVELO_ROOT}" -B "${RAVELO_BUILD}" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
    fi
    ravelo_say "Building the programs"
    cmake --build "${RAVELO_BUILD}" -j "$(nproc)" --target ravelo_dist
  else
    ravelo_say "Configuring the build in ${RAVELO_BUILD}, with the tests"
    cmake -S "${RAVELO_ROOT}" -B "${RAVELO_BUILD}" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRAVELO_BUILD_TESTS=ON
    ravelo_say "Building the programs and the tests"
    cmake --build "${RAVELO_BUILD}" -j "$(nproc)"
  fi
}

# Installs programs, the message catalogue, the settings template and the
# log folder into dist/. Existing settings are kept.
ravelo_install() {
  ravelo_say "Installing into ${RAVELO_DIST}"
  cmake --install "${RAVELO_BUILD}" --prefix "${RAVELO_DIST}" >/dev/null
}
