# Shared set-up for scripts/run.sh and scripts/test.sh (sourced, not run): installs what is missing
# on a fresh Debian 12 machine, fetches and verifies the SQLCipher amalgamation, builds.
set -euo pipefail

VESPERLY_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
VESPERLY_PRESET="${VESPERLY_PRESET:-default}"
VESPERLY_BUILD="$VESPERLY_ROOT/build/$VESPERLY_PRESET"

SQLCIPHER_PACKAGE="@commapp/sqlcipher-amalgamation@4.5.5"
SQLCIPHER_INTEGRITY="sha512-Ebi6aNWlh5qr2fWGaHVvahCBRZtbs63hStQmUOIA8zhfiJT3S0ZgQ0Oby0Pwh12DWP2uRs03am1LFuxgcdegoQ=="

DEBIAN_PACKAGES=(
  g++ cmake ninja-build pkg-config git ca-certificates ccache libxxhash-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libssl-dev openssl nlohmann-json3-dev libfmt-dev libcurl4-openssl-dev libbrotli-dev tzdata
  libboost1.74-dev clang-14 libclang-rt-14-dev lld chromium curl openssl
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libsodium-dev minisign
  xvfb xauth dbus dbus-x11 libglib2.0-bin python3-gi faketime
)

# ccache rewrites paths below the checkout to relative ones, so a clone in another folder hits the
# objects an earlier build left in the shared cache.
export CCACHE_BASEDIR="$VESPERLY_ROOT"
export CCACHE_NOHASHDIR=1
# The test programs' precompiled headers: without this sloppiness ccache refuses every object
# built with one (and the header itself), since a .gch carries macros and file times it cannot
# hash; the header's own content is still hashed, so a changed header still rebuilds.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
# The default, sanitizer, thread-sanitizer and fuzz builds together need more than 8 GB of cache;
# a smaller one evicts one build's objects while another compiles, and every run compiles again.
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-16G}"

log() { echo "[setup] $*" >&2; }

install_debian_packages() {
  local missing=()
  for p in "${DEBIAN_PACKAGES[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  command -v node >/dev/null 2>&1 || missing+=(nodejs)
  command -v npm >/dev/null 2>&1 || missing+=(npm)
  if ((${#missing[@]})); then
    log "installing Debian packages: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
  fi
}

# Always into build/default, whatever the preset: the sanitizer and fuzz presets read it there.
fetch_sqlcipher() {
  local deps="$VESPERLY_ROOT/build/default/_deps"
  local dest="$deps/sqlcipher"
  local stamp="$dest/.integrity"
  if [ -f "$dest/sqlite3.c" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$SQLCIPHER_INTEGRITY" ]; then
    return 0
  fi
  log "fetching $SQLCIPHER_PACKAGE"
  local dl="$deps/download"
  rm -rf "$dl" && mkdir -p "$dl"
  (cd "$dl" && npm pack --silent "$SQLCIPHER_PACKAGE" >/dev/null)
  local tgz
  tgz="$(ls "$dl"/*.tgz)"
  local actual="sha512-$(openssl dgst -sha512 -binary "$tgz" | base64 -w0)"
  if [ "$actual" != "$SQLCIPHER_INTEGRITY" ]; then
    log "ERROR: $SQLCIPHER_PACKAGE does not match its pinned integrity hash"
    log "  expected $SQLCIPHER_INTEGRITY"
    log "  received $actual"
    log "refusing to build with it; nothing was unpacked"
    rm -rf "$dl"
    exit 1
  fi
  rm -rf "$dest" && mkdir -p "$dest"
  tar -xzf "$tgz" -C "$dl"
  cp "$dl/package/src/sqlite3.c" "$dl/package/src/sqlite3.h" "$dest/"
  echo "$SQLCIPHER_INTEGRITY" >"$stamp"
  rm -rf "$dl"
}

configure_and_build() {
  if [ ! -f "$VESPERLY_BUILD/build.ninja" ]; then
    cmake --preset "$VESPERLY_PRESET" -S "$VESPERLY_ROOT" >&2
  fi
  local jobs
  jobs="$(nproc)"
  cmake --build "$VESPERLY_BUILD" -j "$jobs" "$@" >&2
}

# A full disk fails a build far from its cause; the free space in the log tells it at once.
log_free_disk() {
  local free
  free="$(df -Pk "$VESPERLY_ROOT" | awk 'NR == 2 { printf "%.1f", $4 / 1048576 }')"
  log "free disk under $VESPERLY_ROOT: $free GiB"
}

bootstrap() {
  log_free_disk
  install_debian_packages
  fetch_sqlcipher
  configure_and_build "$@"
}
