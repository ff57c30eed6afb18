#!/bin/sh
# The packaged systemd unit passes systemd-analyze verify, with its
# ExecStart pointed at the build's packmon-log (verify wants it to exist).
set -eu
UNIT=$1
LOGGER=$2
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
sed "s|/usr/bin/packmon-log|$LOGGER|" "$UNIT" > "$DIR/packmon-log@.service"
cp "$DIR/packmon-log@.service" "$DIR/packmon-log@ttyUSB0.service"
OUT=$(systemd-analyze verify --man=no "$DIR/packmon-log@ttyUSB0.service" 2>&1) || { echo "$OUT"; exit 1; }
# verify says some problems without failing: any line about our unit fails.
if printf '%s\n' "$OUT" | grep -q "packmon-log@"; then
    echo "$OUT"
    exit 1
fi
for Setting in 'DynamicUser=yes' 'SupplementaryGroups=dialout' 'ProtectSystem=strict' 'ProtectHome=yes' \
    'PrivateTmp=yes' 'NoNewPrivileges=yes' 'ReadWritePaths=/var/lib/packmon' 'DeviceAllow=/dev/%i rw' \
    'Restart=on-failure'; do
    grep -qx "$Setting" "$UNIT" || { echo "missing: $Setting"; exit 1; }
done
echo "systemd-analyze verify: clean"
