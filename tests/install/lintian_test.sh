#!/usr/bin/env bash
# Builds the Debian package and runs lintian on it: it must report no error and no warning.
#   lintian_test.sh BUILD LINTIAN
set -euo pipefail
build=$1 lintian=$2
if [ -z "$lintian" ] || [ ! -x "$lintian" ]; then
    echo "skipped: no lintian on this machine"
    exit 77
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
(cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >/dev/null)
report=$("$lintian" --tag-display-limit 0 "$scratch"/out/*.deb 2>&1 || true)
echo "$report"
if grep -qE '^[EW]: ' <<<"$report"; then
    echo "lintian found errors or warnings"
    exit 1
fi
echo "lintian: no error and no warning"
