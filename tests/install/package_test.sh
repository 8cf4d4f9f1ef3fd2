#!/usr/bin/env bash
# Builds the Debian package, unpacks it into a scratch root and runs ds1dump and ds1png from
# there.
set -euo pipefail
build=$1 source=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

(cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >/dev/null)
deb=$(ls "$scratch"/out/*.deb)
# The listings are read whole before they are searched: a search that stops at its first match
# would leave dpkg-deb writing into a closed pipe.
info=$(dpkg-deb --info "$deb")
contents=$(dpkg-deb --contents "$deb")
grep -q '^ Package: ds1tools$' <<<"$info" || { echo "package has no name"; exit 1; }
grep -q '^ Description: lay open .ds1 map files' <<<"$info" || { echo "package has no description"; exit 1; }
for file in ./usr/bin/ds1dump ./usr/bin/ds1scan ./usr/bin/ds1png ./usr/share/man/man1/ds1dump.1 \
    ./usr/share/man/man1/ds1scan.1 ./usr/share/man/man1/ds1png.1; do
    grep -q " $file"'$' <<<"$contents" || grep -q " $file"'\.gz$' <<<"$contents" ||
        { echo "no $file in $deb"; exit 1; }
done
dpkg -x "$deb" "$scratch/root"
out=$("$scratch/root/usr/bin/ds1dump" "$source/examples/m.ds1" 2>/dev/null | sed -n 4p | tr -d '\r')
[ "$out" = "x1     = 7" ] || { echo "packaged ds1dump printed: $out"; exit 1; }
test -x "$scratch/root/usr/bin/ds1scan" || { echo "no ds1scan in $deb"; exit 1; }
# ds1png links zlib: the package must say it depends on it.
grep -q '^ Depends:.*zlib1g' <<<"$info" || { echo "package does not depend on zlib1g"; exit 1; }
out=$(cd "$scratch" && "$scratch/root/usr/bin/ds1png" --scale 1 "$source/examples/m.ds1" | tr -d '\r')
[ "$out" = "$(printf 'm.layer0.png: 2 x 1 cells, 2 x 1 pixels\nm.layer1.png: 2 x 1 cells, 2 x 1 pixels')" ] ||
    { echo "packaged ds1png printed: $out"; exit 1; }
echo "package $(basename "$deb") unpacked and ran"
