#!/usr/bin/env bash
# Builds the Debian package, unpacks it into a scratch root and runs ds1dump from there.
set -euo pipefail
build=$1 source=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

(cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >/dev/null)
deb=$(ls "$scratch"/out/*.deb)
dpkg-deb --info "$deb" | grep -q 'Package: ds1tools' || { echo "package has no name"; exit 1; }
dpkg-deb --contents "$deb" | grep -q './usr/share/man/man1/ds1scan.1' || { echo "no manual page in $deb"; exit 1; }
dpkg -x "$deb" "$scratch/root"
out=$("$scratch/root/usr/bin/ds1dump" "$source/examples/m.ds1" 2>/dev/null | sed -n 4p | tr -d '\r')
[ "$out" = "x1     = 7" ] || { echo "packaged ds1dump printed: $out"; exit 1; }
test -x "$scratch/root/usr/bin/ds1scan" || { echo "no ds1scan in $deb"; exit 1; }
echo "package $(basename "$deb") unpacked and ran"
