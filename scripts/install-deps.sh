#!/bin/sh
# Installs the Debian packages PackMon needs to build and test, and nothing
# else. Does nothing when they are all present; refreshes the package lists
# only when something has to be installed.
#   install-deps.sh           what the build and the tests need
#   install-deps.sh headless  also what `make run` needs without a display
#   install-deps.sh cross ARCH  also the cross compiler, qemu-user and the :ARCH libraries
#   install-deps.sh nspawn    also debootstrap and systemd-nspawn
set -eu

PACKAGES="
  cmake
  ninja-build
  g++
  make
  pkg-config
  qt6-base-dev
  libqcustomplot-dev
  libsimpleini-dev
  libgtest-dev
  libsqlite3-dev
  sqlite3
  libmosquitto-dev
  mosquitto
  mosquitto-clients
  libbenchmark-dev
  dpkg-dev
  xvfb
  xdotool
  x11-apps
  clang
  libclang-rt-14-dev
  clang-format
  locales
  fonts-dejavu-core
  tzdata
  faketime
  nginx-light
  libmicrohttpd-dev
  libgnutls28-dev
  libqrencode-dev
  zbar-tools
  curl
  gnutls-bin
  nodejs
  chromium
  prometheus
  systemd
"

if [ "${1:-}" = "headless" ]; then
    PACKAGES="$PACKAGES imagemagick"
fi
# The Windows build (mingw-w64), its tests under Wine and its packages.
if [ "${1:-}" = "windows" ]; then
    PACKAGES="$PACKAGES g++-mingw-w64-x86-64-posix wine wine64 nsis zip python3 imagemagick"
fi

# The service unit under a real systemd (make test-systemd).
if [ "${1:-}" = "nspawn" ]; then
    PACKAGES="$PACKAGES debootstrap systemd-container python3"
fi
# A build for an ARM box (make package ARCH=arm64|armhf) with Debian's
# multiarch: the cross compiler, qemu-user for its tests, and the libraries
# for that architecture beside the host's.
arch=""
if [ "${1:-}" = "cross" ]; then
    arch=${2:-}
    case "$arch" in
        arm64 | armhf) ;;
        *) echo "install-deps: ARCH=$arch: PackMon cross-builds for arm64 or armhf" >&2; exit 2 ;;
    esac
    PACKAGES="$PACKAGES crossbuild-essential-$arch qemu-user python3"
    for package in qt6-base-dev libqcustomplot-dev libsimpleini-dev libgtest-dev libsqlite3-dev \
        libmosquitto-dev libmicrohttpd-dev libgnutls28-dev libqrencode-dev; do
        PACKAGES="$PACKAGES $package:$arch"
    done
fi

missing=""
for package in $PACKAGES; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    case "$status" in
        *"install ok installed"*) ;;
        *) missing="$missing $package" ;;
    esac
done

# The machine's own Node.js may carry npm; Debian's npm only where none is.
command -v npm >/dev/null 2>&1 || missing="$missing npm"

# The locale tests run in a real comma locale.
need_locale() { ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; }

# The page's chart library and the browser tests' driver, as the lockfile
# pins them; npm ci only when node_modules does not match it.
npm_ci() {
    here=$(cd "$(dirname "$0")/.." && pwd)
    if ! cmp -s "$here/package-lock.json" "$here/node_modules/.package-lock.json.ci" 2>/dev/null; then
        echo "install-deps: npm ci"
        (cd "$here" && npm ci --no-audit --no-fund --loglevel=error) &&
            cp "$here/package-lock.json" "$here/node_modules/.package-lock.json.ci"
    fi
}

if [ -z "$missing" ] && ! need_locale; then
    npm_ci
    exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
    sudo=""
elif command -v sudo >/dev/null 2>&1; then
    sudo="sudo"
else
    echo "install-deps: need root or sudo to install:$missing" >&2
    exit 1
fi

# Which of the packages asked for this machine's package lists do not have.
unavailable() {
    for package in "$@"; do
        apt-cache policy "$package" 2>/dev/null | grep -q 'Candidate: [^(]' || printf ' %s' "$package"
    done
}

if [ -n "$missing" ]; then
    echo "install-deps: installing$missing"
    if [ -n "$arch" ] && ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
        echo "install-deps: adding the $arch architecture to dpkg"
        $sudo dpkg --add-architecture "$arch"
    fi
    $sudo apt-get update -qq
    # shellcheck disable=SC2086
    if ! DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing; then
        # shellcheck disable=SC2086
        none=$(unavailable $missing)
        echo "install-deps: cannot install:${none:-$missing}" >&2
        [ -n "$arch" ] && echo "install-deps: the $arch packages come from Debian's $arch archive;" \
            "a mirror without it, or a release that does not build them, cannot cross-build" >&2
        exit 1
    fi
fi
if need_locale; then
    echo "install-deps: generating the de_DE.UTF-8 locale"
    $sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
npm_ci
