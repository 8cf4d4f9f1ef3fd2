#!/usr/bin/env bash
# Renders every tool's manual page with every warning turned on; any warning fails.
#   man_test.sh SOURCE GROFF TOOL...
set -euo pipefail
source=$1 groff=$2
shift 2
if [ -z "$groff" ] || [ ! -x "$groff" ]; then
    echo "skipped: no groff on this machine"
    exit 77
fi
for tool in "$@"; do
    warnings=$("$groff" -ww -z -man "$source/man/$tool.1" 2>&1)
    [ -z "$warnings" ] || { echo "$tool.1: $warnings"; exit 1; }
done
echo "manual pages render without warnings"
