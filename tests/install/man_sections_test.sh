#!/usr/bin/env bash
# Every tool's manual page has the sections a reader looks for, in the usual order, names the
# project's version, and lists the options the tool knows.
#   man_sections_test.sh SOURCE VERSION TOOL...
set -euo pipefail
source=$1 version=$2
shift 2
want='NAME SYNOPSIS DESCRIPTION OPTIONS EXIT_STATUS ENVIRONMENT FILES EXAMPLES NOTES'
for tool in "$@"; do
    page=$source/man/$tool.1
    test -f "$page" || { echo "no manual page man/$tool.1"; exit 1; }
    # The sections that the list names, in the order in which the page has them.
    found=$(sed -n 's/^\.SH "\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' "$page" | tr ' ' _ |
        grep -xF -f <(tr ' ' '\n' <<<"$want") | tr '\n' ' ' | sed 's/ $//')
    [ "$found" = "$want" ] || { echo "$tool.1 has the sections: $found; wanted: $want"; exit 1; }
    head -n 1 "$page" | grep -qF "\"ds1tools $version\"" ||
        { echo "$tool.1 does not name version $version: $(head -n 1 "$page")"; exit 1; }
    for option in '\-\-help' '\-h' '\-\-version'; do
        grep -qxF ".B $option" "$page" || { echo "$tool.1 does not list $option"; exit 1; }
    done
done
echo "manual pages of $* have every section"
