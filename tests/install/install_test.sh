#!/usr/bin/env bash
# Installs the build into a temporary prefix: every tool goes to bin/ with its compressed manual
# page in share/man/man1/ (where man finds it), the changelog, copyright file and README beside
# them; then runs the tools from there.
#   install_test.sh BUILD SOURCE TOOL...
set -euo pipefail
build=$1 source=$2
shift 2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
for tool in "$@"; do
    test -x "$scratch/prefix/bin/$tool" || { echo "no program bin/$tool"; exit 1; }
    page=$scratch/prefix/share/man/man1/$tool.1.gz
    test -f "$page" || { echo "no manual page $tool.1.gz"; exit 1; }
    cmp -s <(gzip -dc "$page") "$source/man/$tool.1" || { echo "$tool.1.gz is not man/$tool.1"; exit 1; }
    test ! -e "$scratch/prefix/share/man/man1/$tool.1" || { echo "$tool.1 installed uncompressed"; exit 1; }
done
for doc in README.md changelog.gz copyright; do
    test -f "$scratch/prefix/share/doc/ds1tools/$doc" || { echo "no share/doc/ds1tools/$doc"; exit 1; }
done

report=$("$scratch/prefix/bin/ds1dump" "$source/examples/m.ds1" 2>/dev/null)
out=$(head -n 4 <<<"$report" | tr -d '\r')
expected=$(printf '=======================\n%s\n=======================\nx1     = 7' "$source/examples/m.ds1")
[ "$out" = "$expected" ] || { echo "installed ds1dump printed: $out"; exit 1; }

mkdir "$scratch/start"
(cd "$scratch/start" && DOS_DRIVE_D="$source/examples/drive_d" "$scratch/prefix/bin/ds1scan" 2>/dev/null)
rows=$(grep -c . "$scratch/start/all_ds1.txt")
# The header line, one row for each of the three example files, and the root's file again.
[ "$rows" = 5 ] || { echo "installed ds1scan wrote $rows lines"; exit 1; }
mkdir "$scratch/pictures"
out=$("$scratch/prefix/bin/ds1png" "$source/examples/m.ds1" "$scratch/pictures")
expected=$(printf '%s\n%s' "$scratch/pictures/m.layer0.png: layer 0 of 2 (scan model), 2 x 1 cells, 1024 x 512 pixels" \
    "$scratch/pictures/m.layer1.png: layer 1 of 2 (scan model), 2 x 1 cells, 1024 x 512 pixels")
[ "$out" = "$expected" ] || { echo "installed ds1png printed: $out"; exit 1; }
[ "$(head -c 8 "$scratch/pictures/m.layer0.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
    { echo "installed ds1png wrote no PNG"; exit 1; }
echo "installed tools ran from $scratch/prefix"
