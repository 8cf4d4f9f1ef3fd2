#!/bin/sh
# Runs a replay of saved inputs (the arguments: program and inputs) with a temporary folder of
# its own, and fails when the replay fails or leaves anything behind in that folder.
set -eu
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
TMPDIR=$scratch "$@"
left=$(ls -A "$scratch")
[ -z "$left" ] || { echo "the replay left behind in the temporary folder: $left"; exit 1; }
