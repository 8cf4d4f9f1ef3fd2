#!/usr/bin/env bash
# Renders both manual pages with every warning turned on; any warning fails.
set -euo pipefail
source=$1
for page in "$source"/man/*.1; do
    warnings=$(groff -ww -z -man "$page" 2>&1)
    [ -z "$warnings" ] || { echo "$page: $warnings"; exit 1; }
done
echo "manual pages render without warnings"
