#!/usr/bin/env bash
# Prints how fast ds1dump prints a large file, beside od printing the same file as 32-bit hex
# words, both into a file on disk and into /dev/null, wall-clock and CPU time side by side; then
# ds1dump's peak memory for a small and a large file. See common.sh for the environment it reads (RUNS defaults to 9 here).
#
# The file: x1 = 7, a 2048 x 2048 grid, one short name, 4 layers of the same random grid
# (64 MiB of cells), a layer of zeros where the layer scan stops (ds1dump prints it too), an
# object count of 10 and 10 objects.

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
status=0

RUNS=${RUNS:-9}
# The inputs (80 MiB and 256 MiB) and two dumps of about 190 MB each, with room to spare.
bench_scratch 1500
bench_build ds1dump

work=$BENCH_WORK
gen=$BENCH_SRC/gen_ds1.py
python3 "$gen" file "$work/big.ds1" --side 2048 --layers 4 >/dev/null
input_bytes=$(stat -c %s "$work/big.ds1")

q_dump=$(printf %q "$DS1DUMP")
q_in=$(printf %q "$work/big.ds1")
q_out=$(printf %q "$work")
# Every run writes a fresh output file: removing the previous one (and freeing its pages) is
# done before the run, untimed, for every command alike.
BENCH_PREPARE="rm -f $q_out/dump.out $q_out/od.out" bench_time "$RUNS" "$work/times" \
    dump_file "$q_dump $q_in > $q_out/dump.out 2>/dev/null" \
    od_file "od -An -tx4 -v $q_in > $q_out/od.out" \
    dump_null "$q_dump $q_in > /dev/null 2>/dev/null" \
    od_null "od -An -tx4 -v $q_in > /dev/null"

# One more run of each into a file, for the check below (the timed files are gone).
"$DS1DUMP" "$work/big.ds1" >"$work/dump.out" 2>/dev/null
od -An -tx4 -v "$work/big.ds1" >"$work/od.out"
dump_bytes=$(stat -c %s "$work/dump.out")
# The report must show the 4 layers and the zero layer, each of 2048 rows, and the 10 objects
# with the 20 rows behind them; a faster but wrong dump would be no result.
layers_shown=$(grep -c $'^layer [0-9]* (offset [0-9A-F]*)\r$' "$work/dump.out" || true)
cell_rows=$(grep -c '^ [0-9A-F]\{8\}' "$work/dump.out" || true)
object_rows=$(grep -c $'^ *[0-9]* [0-9A-F]\{8\} [0-9A-F]\{8\} [0-9A-F]\{8\} [0-9A-F]\{8\} [0-9A-F]\{8\}\r$' \
    "$work/dump.out" || true)
od_bytes=$(stat -c %s "$work/od.out")
rm -f -- "$work/dump.out" "$work/od.out"

t=$work/times
ratio_file=$(bench_ratio "$t/od_file" "$t/dump_file")
ratio_null=$(bench_ratio "$t/od_null" "$t/dump_null")

BENCH_LABEL_WIDTH=26
row() { # label times output_bytes
    bench_row "$1" "$2" "$(printf '%8.1f MB %9.1f MB/s' "$(bench_calc "$3 / 1e6")" \
        "$(bench_calc "$3 / 1e6 / $(bench_median "$2")")")"
}

echo "ds1dump against od -An -tx4 -v, on one file of $input_bytes bytes"
echo "  (x1 = 7, 2048 x 2048 cells, 4 layers of random cells + 1 layer of zeros, 10 objects)"
echo "timing: $(bench_method "$RUNS")"
echo "ratios: median over the rounds of od time / ds1dump time in the same round, wall and CPU;"
echo "  MB/s by wall time; the goals are on wall time"
echo
echo "into a fresh file on disk ($work; the previous run's file is removed before each run, untimed)"
row "ds1dump FILE > OUT" "$t/dump_file" "$dump_bytes"
row "od -An -tx4 -v FILE > OUT" "$t/od_file" "$od_bytes"
bench_ratio_row "od / ds1dump" "$t/od_file" "$t/dump_file" \
    "goal: at least 10x   $(bench_verdict "$ratio_file" '>=' 10)"
echo "into /dev/null"
row "ds1dump FILE" "$t/dump_null" "$dump_bytes"
row "od -An -tx4 -v FILE" "$t/od_null" "$od_bytes"
bench_ratio_row "od / ds1dump" "$t/od_null" "$t/dump_null" \
    "goal: at least 25x   $(bench_verdict "$ratio_null" '>=' 25)"
if [[ $layers_shown == 5 && $cell_rows == $((5 * 2048)) && $object_rows == 30 ]]; then
    echo "check: the report shows 5 layers of 2048 rows and 30 object rows, as expected"
else
    echo "check: NOT as expected: $layers_shown layers, $cell_rows cell rows, $object_rows object rows" \
        "where 5, $((5 * 2048)) and 30 were expected"
    status=1
fi
rm -f -- "$work/big.ds1"

# Peak memory: a file of about 1 KiB (an 8 x 8 grid, 2 layers and the zero layer), one of
# 256 MiB (the 2048 x 2048 grid, 15 layers and the zero layer: 16 layers in all), and a sparse
# file of 5 GiB whose first layer of 1 GiB is all zeros (2.4 GB of report, into /dev/null).
python3 "$gen" file "$work/small.ds1" --side 8 --layers 2 >/dev/null
python3 "$gen" file "$work/huge.ds1" --side 2048 --layers 15 >/dev/null
python3 "$gen" sparse "$work/sparse.ds1" --gib 5 --overrun >/dev/null
small_bytes=$(stat -c %s "$work/small.ds1")
huge_bytes=$(stat -c %s "$work/huge.ds1")
sparse_bytes=$(stat -c %s "$work/sparse.ds1")
bench_peak_kib "$work/rss_small" "$DS1DUMP" "$work/small.ds1" >/dev/null 2>&1
bench_peak_kib "$work/rss_huge" "$DS1DUMP" "$work/huge.ds1" >/dev/null 2>&1
bench_peak_kib "$work/rss_sparse" "$DS1DUMP" "$work/sparse.ds1" >/dev/null 2>&1
rss_small=$(cat "$work/rss_small")
rss_huge=$(cat "$work/rss_huge")
rss_sparse=$(cat "$work/rss_sparse")

echo
echo "peak memory of ds1dump (max RSS, /usr/bin/time -f %M; output to /dev/null)"
printf '  %-26s %-30s %-30s %s\n' "1 KiB file ($small_bytes B)" "256 MiB file ($huge_bytes B)" \
    "5 GiB sparse ($sparse_bytes B)" "goal"
verdict=$(bench_memory_verdict "$rss_small" "$rss_huge" "$rss_sparse")
printf '  %-26s %-30s %-30s %s\n' "$rss_small KiB" "$rss_huge KiB" "$rss_sparse KiB" \
    "within 3.5 MiB (3584 KiB) whatever the file's size   $verdict"
rm -f -- "$work/huge.ds1" "$work/sparse.ds1"

# Peak memory with a response file of a million words: the file's name, then words that the
# tool ignores and that are never kept.
python3 - "$work/words" "$work/small.ds1" <<'EOF'
import sys
with open(sys.argv[1], "w") as f:
    f.write(sys.argv[2] + "\n")
    for i in range(999999):
        f.write("w%d%s" % (i, "\n" if i % 10 == 9 else " "))
EOF
words_bytes=$(stat -c %s "$work/words")
bench_peak_kib "$work/rss_words" "$DS1DUMP" "@$work/words" >/dev/null 2>&1
rss_words=$(cat "$work/rss_words")
printf '  %-26s %-61s %s\n' "@words ($words_bytes B)" "$rss_words KiB" \
    "within 3.5 MiB (3584 KiB)   $(bench_memory_verdict "$rss_words" "$rss_words")"
rm -f -- "$work/words"

# Writes on a terminal: a 300 x 300 grid of 4 layers and the zero layer, its report on a
# pseudo-terminal (script), the writes to standard output counted by strace. The stream goes
# out at line ends there, not at every print.
if command -v strace >/dev/null && command -v script >/dev/null; then
    python3 "$gen" file "$work/grid.ds1" --side 300 --layers 4 >/dev/null
    q_grid=$(printf %q "$work/grid.ds1")
    q_trace=$(printf %q "$work/trace")
    script -qec "strace -e trace=write -o $q_trace $q_dump $q_grid 2>/dev/null" /dev/null \
        >"$work/grid.out"
    writes=$(grep -c '^write(1,' "$work/trace" || true)
    lines=$(wc -l <"$work/grid.out")
    echo
    echo "ds1dump on a terminal (a pseudo-terminal), 300 x 300 cells, 4 layers + the zero layer"
    printf '  %-26s %9s for %s lines   goal: at most one per line   %s\n' "writes" \
        "${writes:-n/a}" "$lines" "$(bench_verdict "${writes:-1e12}" '<=' "$lines")"
    rm -f -- "$work/grid.ds1" "$work/grid.out" "$work/trace"
fi
exit $status
