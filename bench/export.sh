#!/usr/bin/env bash
# Prints how fast ds1export tables the bench tree (about 20,000 .ds1 files, 1.7 GB in 2,000
# directories), beside ds1scan tabling the same tree and find reading every byte of its .ds1
# files, commands taking turns with warm caches; then ds1export's peak memory on the big tree,
# on a tree of directories of 10,000 entries each, and on a sparse file whose header promises
# billions of cells; and a check of the table it wrote.
# See common.sh for the environment it reads (RUNS defaults to 10 here), and:
#   BENCH_ENTRIES  files of the tree of large directories (default 100,000: ten directories of
#                  10,000; 1000000 for a million files)

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

RUNS=${RUNS:-10}
ENTRIES=${BENCH_ENTRIES:-100000}
bench_scratch 2500
bench_build ds1export ds1scan

work=$BENCH_WORK
gen=$BENCH_SRC/gen_ds1.py
tree=$work/d
start=$work/c/start
mkdir -p "$tree" "$start"
python3 "$gen" tree "$tree" --files 20000 --dirs 2000 --depth 8 >"$work/tree.txt"
summary() { awk -F= -v k="$1" '$1 == k { print $2 }' "$work/tree.txt"; }
ds1_files=$(summary ds1_files)

q_tree=$(printf %q "$tree")
q_start=$(printf %q "$start")
q_c=$(printf %q "$work/c")
q_scan=$(printf %q "$DS1SCAN")
q_export=$(printf %q "$DS1EXPORT")
q_out=$(printf %q "$work/out")
mkdir -p "$work/out"
commands=(
    cat "find $q_tree -iname '*.ds1' -exec cat {} + > /dev/null"
    scan "cd $q_start && DOS_DRIVE_D=$q_tree DOS_DRIVE_C=$q_c $q_scan 2>/dev/null"
    export "$q_export -q -o $q_out/files.csv $q_tree"
    objects "$q_export -q -o $q_out/files2.csv --objects $q_out/objects.csv $q_tree"
)
BENCH_PREPARE="rm -f $q_start/all_ds1.txt $q_out/*" bench_time "$RUNS" "$work/times" "${commands[@]}"
t=$work/times

echo "ds1export against find -exec cat and ds1scan on one tree, warm caches"
echo "  tree: $ds1_files .ds1 files in $(summary directories) directories, $(summary bytes) bytes"
echo "timing: $(bench_method "$RUNS")"
echo "ratio: median over the rounds of the ratio within a round"
echo
printf '  %-48s %9.3f s\n' "find ... -exec cat {} + (every byte)" "$(bench_median "$t/cat")"
printf '  %-48s %9.3f s\n' "ds1scan (the table of drive D)" "$(bench_median "$t/scan")"
printf '  %-48s %9.3f s\n' "ds1export -o files.csv" "$(bench_median "$t/export")"
printf '  %-48s %9.3f s\n' "ds1export -o files.csv --objects objects.csv" "$(bench_median "$t/objects")"
ratio_cat=$(bench_ratio "$t/export" "$t/cat")
printf '  %-48s %9.2f    goal: at most 0.5   %s\n' "ds1export / every byte" "$ratio_cat" \
    "$(bench_verdict "$ratio_cat" '<=' 0.5)"
printf '  %-48s %9.2f\n' "ds1export / ds1scan" "$(bench_ratio "$t/export" "$t/scan")"
printf '  %-48s %9.2f\n' "ds1export with objects / every byte" "$(bench_ratio "$t/objects" "$t/cat")"

status=0
# The table: a header and one row per .ds1 file, every row of 32 cells, all read, and every
# file accounted for by its header (the tree's files are made so).
"$DS1EXPORT" -q -o "$work/out/check.csv" --objects "$work/out/check_objects.csv" "$tree" || status=1
python3 - "$work/out/check.csv" "$tree" <<'PY' || status=1
import csv, subprocess, sys
found = subprocess.run(["find", sys.argv[2], "-iname", "*.ds1", "-printf", "%P\n"],
                       capture_output=True, check=True).stdout.decode().splitlines()
rows = list(csv.reader(open(sys.argv[1], newline="", encoding="utf-8")))
header, rows = rows[0], rows[1:]
problems = []
if len(header) != 32 or any(len(r) != 32 for r in rows):
    problems.append("rows of other than 32 cells")
after = header.index("header_bytes_after")
if any(r[after] != "0" for r in rows):
    problems.append("rows of files that the header does not account for")
if sorted(r[1] for r in rows) != sorted(found):
    problems.append("the rows do not name the files that find lists")
if any(r[3] != "ok" for r in rows):
    problems.append("rows whose status is not ok")
print("\ncheck of the table: %d rows, one per file find lists: %s"
      % (len(rows), "as expected" if not problems else "NOT as expected: " + "; ".join(problems)))
sys.exit(1 if problems else 0)
PY

# Peak memory: the big tree; directories of 10,000 entries; a sparse file of 5 GiB whose
# header promises layers of 1 GiB.
wide=$work/wide
python3 - "$wide" "$ENTRIES" <<'PY'
import os, struct, sys
root, entries = sys.argv[1], int(sys.argv[2])
data = struct.pack("<10i", 7, 1, 1, 0, 0, 0, 0, 0, 1, 2)
for i in range(entries):
    folder = os.path.join(root, "dir%03d" % (i // 10000))
    if i % 10000 == 0:
        os.makedirs(folder)
    with open(os.path.join(folder, "map%05d.ds1" % (i % 10000)), "wb") as f:
        f.write(data)
PY
sparse=$work/sparse
mkdir -p "$sparse"
python3 "$gen" sparse "$sparse/BIG.DS1" --gib 5 --overrun >/dev/null
bench_peak_kib "$work/rss_big" "$DS1EXPORT" -q -o "$work/out/big.csv" "$tree" 2>/dev/null
wide_start=$EPOCHREALTIME
bench_peak_kib "$work/rss_wide" "$DS1EXPORT" -q -o "$work/out/wide.csv" "$wide" 2>/dev/null
wide_seconds=$(bench_calc "round($EPOCHREALTIME - $wide_start, 2)")
sparse_start=$EPOCHREALTIME
bench_peak_kib "$work/rss_sparse" "$DS1EXPORT" -q -o "$work/out/sparse.csv" "$sparse" 2>/dev/null
sparse_seconds=$(bench_calc "round($EPOCHREALTIME - $sparse_start, 3)")
rss_big=$(cat "$work/rss_big")
rss_wide=$(cat "$work/rss_wide")
rss_sparse=$(cat "$work/rss_sparse")
echo
echo "peak memory of ds1export (max RSS, /usr/bin/time -f %M)"
printf '  %-30s %-40s %-34s %s\n' "big tree" "$ENTRIES files, 10,000 per directory" \
    "one sparse file of 5 GiB" "goal"
printf '  %-30s %-40s %-34s %s\n' "$rss_big KiB" "$rss_wide KiB (in $wide_seconds s)" \
    "$rss_sparse KiB (in $sparse_seconds s)" \
    "within 3.5 MiB (3584 KiB)   $(bench_memory_verdict "$rss_big" "$rss_wide" "$rss_sparse")"
wide_rows=$(($(wc -l <"$work/out/wide.csv") - 1))
[[ $wide_rows == "$ENTRIES" ]] || { echo "  the table of large directories has $wide_rows rows"; status=1; }

# The system calls per file, where strace is there.
if command -v strace >/dev/null; then
    strace -f -qq -o "$work/strace" "$DS1EXPORT" -q -o "$work/out/s.csv" "$tree" 2>/dev/null || true
    calls=$(grep -cE '^[0-9]+ +[a-z_][a-z_0-9]*\(' "$work/strace")
    echo
    echo "system calls per file (strace -f, every call): $(bench_calc "round($calls / $ds1_files, 2)")"
    grep -oE '^[0-9]+ +[a-z_0-9]+' "$work/strace" | awk '{ print $2 }' | sort | uniq -c |
        sort -rn | head -n 6 | awk -v n="$ds1_files" '{ printf "  %-12s %6.2f per file\n", $2, $1 / n }'
    rm -f -- "$work/strace"
fi
exit $status
