#!/usr/bin/env bash
# Makes the Windows .zip, checks that it holds the two .exe files and the README at its top,
# and runs the unpacked ds1dump.exe under wine on the shipped example.
set -euo pipefail
build=$1 source=$2 wine=$3 prefix=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

(cd "$scratch" && cpack -G ZIP --config "$build/CPackConfig.cmake" -B "$scratch/out" >/dev/null)
zip=$(ls "$scratch"/out/*.zip)
python3 - "$zip" "$scratch/root" <<'PY'
import sys, zipfile
names = sorted(n.split("/", 1)[1] for n in zipfile.ZipFile(sys.argv[1]).namelist() if "/" in n)
want = ["README.md", "ds1dump.exe", "ds1scan.exe"]
if names != want:
    sys.exit(f"the zip holds {names}, not {want}")
zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])
PY
exe=$(ls "$scratch"/root/*/ds1dump.exe)
out=$(cd "$source/examples" && WINEPREFIX=$prefix WINEDEBUG=-all timeout 60 "$wine" "$exe" m.ds1 2>/dev/null | sed -n 4p | tr -d '\r')
[ "$out" = "x1     = 7" ] || { echo "ds1dump.exe from the zip printed: $out"; exit 1; }
echo "$(basename "$zip") holds the tools and the README, and its ds1dump.exe runs"
