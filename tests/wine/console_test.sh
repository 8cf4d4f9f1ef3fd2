#!/usr/bin/env bash
# ds1scan.exe run in a console (wine gives a program started on a terminal a console, here the
# pseudo-terminal of script): the progress line of a file with a UTF-8 name shows the name's
# characters on the terminal, while the table gets the name's bytes as they are.
#   console_test.sh BUILD WINE PREFIX SCRIPT
set -euo pipefail
build=$1 wine=$2 prefix=$3 script=$4
if [ -z "$script" ] || [ ! -x "$script" ]; then
    echo "skipped: no script (util-linux) on this machine to give the tool a terminal"
    exit 77
fi
scratch=$(mktemp -d)
drive=$prefix/dosdevices/d:
trap 'rm -f "$drive"; rm -rf "$scratch"' EXIT
mkdir "$scratch/d" "$scratch/start"
name=$(printf 'caf\303\251 \342\202\254.ds1')
: >"$scratch/d/$name"
rm -f "$drive"
ln -s "$scratch/d" "$drive"
export WINEPREFIX=$prefix WINEDEBUG=-all LC_ALL=C.UTF-8
command="$(printf '%q ' "$wine" "$build/scan/ds1scan.exe")"
(cd "$scratch/start" && timeout 60 "$script" -qec "$command" "$scratch/typescript" \
    </dev/null >/dev/null 2>&1)
grep -aqF "checking $name" "$scratch/typescript" || {
    echo "the console showed:"
    od -c -N 320 "$scratch/typescript"
    exit 1
}
table=$(sed -n 2p "$scratch/start/all_ds1.txt" | cut -f 1)
[ "$table" = "$name" ] || { echo "the table's first cell is: $table"; exit 1; }
echo "the console shows the name's characters; the table holds its bytes"
