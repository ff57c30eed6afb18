#!/bin/sh
# make test-systemd: the amd64 package's service under a real systemd. A
# minimal Debian (debootstrap, kept in ~/.cache/packmon) boots in
# systemd-nspawn with its own network and a pty bound in as /dev/ttyUSB0;
# the package is installed in it and packmon-log@ttyUSB0 enabled, fed, killed,
# stopped and scored. Needs root (nspawn and debootstrap do).
#   NspawnTest.sh BUILD_DIR
set -eu
BUILD=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
[ "$(id -u)" -eq 0 ] || { echo "test-systemd: needs root (systemd-nspawn, debootstrap)" >&2; exit 1; }
for tool in debootstrap systemd-nspawn python3; do
    command -v "$tool" >/dev/null || { echo "test-systemd: needs $tool (debootstrap, systemd-container, python3)" >&2; exit 1; }
done

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
(cd "$BUILD" && cpack -G DEB -B "$WORK" >/dev/null)
DEB=$(ls "$WORK"/*.deb)

# The container's root, made once: Debian with systemd and what the package
# depends on (installed with the package, which each run installs again).
ROOT=${PACKMON_NSPAWN_ROOT:-${XDG_CACHE_HOME:-$HOME/.cache}/packmon/nspawn-bookworm}
if [ ! -f "$ROOT/.debootstrapped" ]; then
    rm -rf "$ROOT"
    mkdir -p "$(dirname "$ROOT")"
    echo "test-systemd: debootstrap into $ROOT (once)"
    debootstrap --variant=minbase --include=systemd,systemd-sysv,dbus,curl,sqlite3,procps \
        bookworm "$ROOT" http://deb.debian.org/debian >"$WORK/debootstrap.log" 2>&1 ||
        { tail -20 "$WORK/debootstrap.log"; exit 1; }
    touch "$ROOT/.debootstrapped"
fi
# Again whenever the package's dependencies change.
depends=$(dpkg-deb -f "$DEB" Depends)
if [ "$(cat "$ROOT/.packmon-ready" 2>/dev/null)" != "$depends" ]; then
    systemd-nspawn -q --register=no --keep-unit -D "$ROOT" --bind-ro="$DEB:/root/packmon.deb" sh -c \
        'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends /root/packmon.deb' \
        >"$WORK/install.log" 2>&1 || { tail -20 "$WORK/install.log"; exit 1; }
    printf '%s\n' "$depends" >"$ROOT/.packmon-ready"
fi
exec python3 "$here/NspawnTest.py" "$ROOT" "$DEB"
