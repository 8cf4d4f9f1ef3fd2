#!/usr/bin/env bash
# Makes the Windows .zip, checks that it holds the .exe files and the README at its top, and
# runs the unpacked ds1dump.exe and ds1png.exe under wine on the shipped example.
set -euo pipefail
build=$1 source=$2 wine=$3 prefix=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

(cd "$scratch" && cpack -G ZIP --config "$build/CPackConfig.cmake" -B "$scratch/out" >/dev/null)
zip=$(ls "$scratch"/out/*.zip)
python3 - "$zip" "$scratch/root" <<'PY'
import sys, zipfile
names = sorted(n.split("/", 1)[1] for n in zipfile.ZipFile(sys.argv[1]).namelist() if "/" in n)
want = ["README.md", "ds1dump.exe", "ds1png.exe", "ds1scan.exe"]
if names != want:
    sys.exit(f"the zip holds {names}, not {want}")
zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])
PY
exe=$(ls "$scratch"/root/*/ds1dump.exe)
out=$(cd "$source/examples" && WINEPREFIX=$prefix WINEDEBUG=-all timeout 60 "$wine" "$exe" m.ds1 2>/dev/null | sed -n 4p | tr -d '\r')
[ "$out" = "x1     = 7" ] || { echo "ds1dump.exe from the zip printed: $out"; exit 1; }
png=$(ls "$scratch"/root/*/ds1png.exe)
mkdir "$scratch/pictures"
cp "$source/examples/m.ds1" "$scratch/pictures/"
out=$(cd "$scratch/pictures" && WINEPREFIX=$prefix WINEDEBUG=-all timeout 60 "$wine" "$png" m.ds1 2>/dev/null | tr -d '\r')
[ "$out" = "$(printf 'm.layer0.png: 2 x 1 cells, 1024 x 512 pixels\nm.layer1.png: 2 x 1 cells, 1024 x 512 pixels')" ] ||
    { echo "ds1png.exe from the zip printed: $out"; exit 1; }
[ "$(head -c 8 "$scratch/pictures/m.layer0.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
    { echo "ds1png.exe from the zip wrote no PNG"; exit 1; }
echo "$(basename "$zip") holds the tools and the README, and its ds1dump.exe and ds1png.exe run"
