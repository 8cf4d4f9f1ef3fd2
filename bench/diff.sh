#!/usr/bin/env bash
# Prints how fast ds1diff compares two files of 2048 x 2048 cells in 8 layers and a layer of
# zeros (the 9 layers their header promises, 151 MB each), beside cmp of the same two files:
# identical files, one cell changed, and every cell changed; the commands take turns, and each
# is shown by wall-clock and CPU time side by side. cmp stops at the first byte that differs,
# so for changed files `cmp -l` (every differing byte listed, the whole files read) is timed
# too, on the file with one cell changed. Then ds1diff --png beside its own text run on the
# files with every cell changed (nine pictures of 2048 x 2048 pixels) and beside a floor
# program that reads the same files and writes pictures as large (diff_floor.c), ds1diff's
# output time for JSON lines of one and of every cell (a line per difference) beside cat of
# those lines from a file, and its peak memory, also with the pictures. See common.sh for the
# environment it reads (RUNS defaults to 5 here).

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
status=0

RUNS=${RUNS:-5}
# Four inputs of 151 MB, nine pictures of 12 MB and the JSON lines of every cell, 3 GB.
bench_scratch 4500
bench_build ds1diff

work=$BENCH_WORK
gen=$BENCH_SRC/gen_ds1.py
python3 "$gen" file "$work/a.ds1" --side 2048 --layers 8 >/dev/null
cp "$work/a.ds1" "$work/same.ds1"
# One cell changed: the last cell of layer 3; every cell changed: each byte of every layer
# turned by exclusive or with 1. The header, the names and the object table stay as they are.
# Prints where the layers begin, for the floor.
head=$(python3 - "$work/a.ds1" "$work/one.ds1" "$work/all.ds1" <<'EOF'
import sys
src, one, every = sys.argv[1:]
data = bytearray(open(src, "rb").read())
head = 24 + len(b"m01.dt\0") + 8
print(head)
cells = 4 * 2048 * 2048
at = head + 4 * cells - 4
data[at] ^= 0x80
open(one, "wb").write(data)
data[at] ^= 0x80
layers = bytes(data[head:head + 9 * cells]).translate(bytes(b ^ 1 for b in range(256)))
open(every, "wb").write(data[:head] + layers + data[head + 9 * cells:])
EOF
)

q() { printf %q "$1"; }
# Status 1 (the files differ) is what the changed cases give; only 2 (trouble) fails a run.
ok1='|| [ $? = 1 ]'
q_diff=$(q "$DS1DIFF") q_work=$(q "$work")
bench_time "$RUNS" "$work/times" \
    diff_same "$q_diff $q_work/a.ds1 $q_work/same.ds1 > /dev/null" \
    cmp_same "cmp $q_work/a.ds1 $q_work/same.ds1 > /dev/null" \
    diff_one "$q_diff $q_work/a.ds1 $q_work/one.ds1 > /dev/null $ok1" \
    cmp_one "cmp $q_work/a.ds1 $q_work/one.ds1 > /dev/null $ok1" \
    cmp_l_one "cmp -l $q_work/a.ds1 $q_work/one.ds1 > /dev/null $ok1" \
    diff_all "$q_diff $q_work/a.ds1 $q_work/all.ds1 > /dev/null $ok1" \
    cmp_all "cmp $q_work/a.ds1 $q_work/all.ds1 > /dev/null $ok1"
# The floor writes pictures as large as ds1diff's, with the sums of libdeflate where the tools
# have it.
floor=$work/diff_floor
if ! cc -O2 -DDIFF_FLOOR_LIBDEFLATE=1 -o "$floor" "$BENCH_SRC/diff_floor.c" -ldeflate \
    2>/dev/null; then
    cc -O2 -o "$floor" "$BENCH_SRC/diff_floor.c" -lz
fi
mkdir -p "$work/sized"
"$DS1DIFF" --png "$work/sized" "$work/a.ds1" "$work/all.ds1" >/dev/null || [ $? = 1 ]
sizes=$(for k in 0 1 2 3 4 5 6 7 8; do wc -c <"$work/sized/a-vs-all.layer$k.png"; done)
sizes=$(echo $sizes)
q_floor=$(q "$floor")
# The pictures go to a folder emptied before every run (untimed), so that no run pays for
# freeing the pictures of the one before.
mkdir -p "$work/drawn"
BENCH_PREPARE="rm -rf $q_work/drawn && mkdir $q_work/drawn" bench_time "$RUNS" \
    "$work/png_times" \
    text_all "$q_diff $q_work/a.ds1 $q_work/all.ds1 > /dev/null $ok1" \
    png_all "$q_diff --png $q_work/drawn $q_work/a.ds1 $q_work/all.ds1 > /dev/null $ok1" \
    floor_all "$q_floor $q_work/a.ds1 $q_work/all.ds1 $q_work/drawn $head 2048 2048 $sizes \
        > /dev/null"
# The lines of every cell, written once to be read by cat.
"$DS1DIFF" --format jsonl "$work/a.ds1" "$work/all.ds1" >"$work/all.jsonl" || [ $? = 1 ]
bench_time "$RUNS" "$work/json_times" \
    json_one "$q_diff --format jsonl $q_work/a.ds1 $q_work/one.ds1 > /dev/null $ok1" \
    json_all "$q_diff --format jsonl $q_work/a.ds1 $q_work/all.ds1 > /dev/null $ok1" \
    cat_json "cat $q_work/all.jsonl > /dev/null"

# The checks: the status and the lines of each case.
check() { # label want_status want_lines ARGS...
    local label=$1 want_status=$2 want_lines=$3 got lines
    shift 3
    got=0
    lines=$("$DS1DIFF" "$@" | wc -l) || true
    "$DS1DIFF" "$@" >/dev/null || got=$?
    if [[ $got != "$want_status" || $lines != "$want_lines" ]]; then
        echo "check: NOT as expected: $label gave status $got and $lines lines" \
            "($want_status and $want_lines expected)"
        status=1
    fi
}
cells=$((9 * 2048 * 2048))
# Before the differences, a line that names the files and one that names their layer model.
check "identical files" 0 0 "$work/a.ds1" "$work/same.ds1"
check "one cell changed" 1 4 "$work/a.ds1" "$work/one.ds1"
# Per layer a summary, 20 cells and a count of those not listed.
check "every cell changed" 1 $((2 + 9 * 22)) "$work/a.ds1" "$work/all.ds1"
check "every cell changed, JSON lines" 1 $((2 + cells)) --format jsonl "$work/a.ds1" "$work/all.ds1"

t=$work/times
BENCH_LABEL_WIDTH=52
echo "ds1diff against cmp of the same two files: 2048 x 2048 cells x 9 layers, 151 MB each"
echo "timing: $(bench_method "$RUNS")"
echo "ratios: median over the rounds of ds1diff time / cmp time in the same round, wall and CPU;"
echo "  the goal is on wall time"
echo
echo "identical files"
bench_row "ds1diff A B" "$t/diff_same"
bench_row "cmp A B" "$t/cmp_same"
ratio=$(bench_ratio "$t/diff_same" "$t/cmp_same")
verdict=$(bench_verdict "$ratio" '<=' 3)
bench_ratio_row "ds1diff / cmp" "$t/diff_same" "$t/cmp_same" "goal: at most 3x   $verdict"
[[ $verdict == met ]] || status=1
echo "one cell changed (the last of layer 3): cmp stops at it, cmp -l reads on"
bench_row "ds1diff A B" "$t/diff_one"
bench_row "cmp A B" "$t/cmp_one"
bench_row "cmp -l A B" "$t/cmp_l_one"
bench_ratio_row "ds1diff / cmp" "$t/diff_one" "$t/cmp_one"
bench_ratio_row "ds1diff / cmp -l" "$t/diff_one" "$t/cmp_l_one"
echo "every cell changed: cmp stops at the first layer byte; ds1diff lists 20 per layer"
bench_row "ds1diff A B" "$t/diff_all"
bench_row "cmp A B" "$t/cmp_all"
bench_ratio_row "ds1diff / cmp" "$t/diff_all" "$t/cmp_all"
echo "nine pictures of every cell changed, beside the text of the same comparison and a floor"
echo "  (diff_floor.c: reads both files as ds1diff does, counts the cells that differ and writes"
echo "  each layer's rows as stored pixels, as many bytes as ds1diff's picture, with the CRC-32"
echo "  and the Adler-32 that a picture holds)"
p=$work/png_times
bench_row "ds1diff --png DIR A B" "$p/png_all"
bench_row "ds1diff A B" "$p/text_all"
bench_row "floor: pictures as large written" "$p/floor_all"
bench_ratio_row "ds1diff --png / ds1diff" "$p/png_all" "$p/text_all"
bench_ratio_row "floor / ds1diff" "$p/floor_all" "$p/text_all" \
    "the least that pictures this large cost"
ratio=$(bench_ratio "$p/png_all.cpu" "$p/floor_all.cpu")
verdict=$(bench_verdict "$ratio" '<=' 1.3)
bench_ratio_row "ds1diff --png / floor" "$p/png_all" "$p/floor_all" \
    "goal: at most 1.3x in CPU   $verdict"
[[ $verdict == met ]] || status=1
echo "output in JSON lines, one line per difference"
j=$work/json_times
bench_row "1 cell changed: 1 line" "$j/json_one"
bench_row "every cell changed: $cells lines" "$j/json_all"
bench_row "cat of those lines ($(($(wc -c <"$work/all.jsonl") / 1000000)) MB)" "$j/cat_json"
ratio=$(bench_ratio "$j/json_all.cpu" "$j/cat_json.cpu")
verdict=$(bench_verdict "$ratio" '<=' 5)
bench_ratio_row "ds1diff --format jsonl / cat" "$j/json_all" "$j/cat_json" \
    "goal: at most 5x in CPU   $verdict"
[[ $verdict == met ]] || status=1
per_line() { # FILE_ONE FILE_ALL: nanoseconds per line listed, beyond the one-cell run
    bench_calc "($(bench_median "$2") - $(bench_median "$1")) / $cells * 1e9"
}
printf '  %-52s %8.1f ns wall %8.1f ns CPU\n' "time per line listed, beyond the one-cell run" \
    "$(per_line "$j/json_one" "$j/json_all")" "$(per_line "$j/json_one.cpu" "$j/json_all.cpu")"

# Peak memory: identical files, every cell changed in text and with the nine pictures.
mkdir -p "$work/pictures"
bench_peak_kib "$work/rss_same" "$DS1DIFF" "$work/a.ds1" "$work/same.ds1" >/dev/null 2>&1
bench_peak_kib "$work/rss_all" "$DS1DIFF" "$work/a.ds1" "$work/all.ds1" >/dev/null 2>&1
bench_peak_kib "$work/rss_png" "$DS1DIFF" --png "$work/pictures" "$work/a.ds1" "$work/all.ds1" \
    >/dev/null 2>&1
pictures=$(find "$work/pictures" -name 'a-vs-all.layer*.png' | wc -l)
if [[ $pictures != 9 ]]; then
    echo "check: NOT as expected: $pictures pictures where 9 were expected"
    status=1
fi
rss_same=$(cat "$work/rss_same") rss_all=$(cat "$work/rss_all") rss_png=$(cat "$work/rss_png")
echo
echo "peak memory of ds1diff (max RSS, /usr/bin/time -f %M)"
printf '  %-18s %-22s %-34s %s\n' "identical" "every cell changed" "every cell changed, 9 pictures" "goal"
verdict=$(bench_memory_verdict "$rss_same" "$rss_all" "$rss_png")
printf '  %-18s %-22s %-34s %s\n' "$rss_same KiB" "$rss_all KiB" "$rss_png KiB" \
    "within 3.5 MiB (3584 KiB)   $verdict"
[[ $verdict == "NOT met" ]] && status=1
exit $status
