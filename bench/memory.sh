#!/usr/bin/env bash
# Prints each tool's worst peak memory (max RSS) over many runs of each input that the manuals
# and the other benchmarks name, while other processes keep every core busy: a peak that
# depends on how threads and buffers meet varies from run to run, and a bound holds only if
# the worst run keeps it; beside each, the median wall-clock and CPU time of its runs. See
# common.sh for the environment it reads; further:
#   RUNS        runs of each input (default 24)
#   BENCH_LOAD  busy processes beside the runs (default: one fewer than the cores, at least 1)
#   BENCH_BOUND the bound in KiB (default 3584, 3.5 MiB)

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

RUNS=${RUNS:-24}
cores=$(nproc)
LOAD=${BENCH_LOAD:-$((cores > 1 ? cores - 1 : 1))}
BOUND=${BENCH_BOUND:-3584}
if [[ ! -x /usr/bin/time ]]; then
    echo "error: /usr/bin/time is needed for the peaks" >&2
    exit 1
fi
# The tree of 20,000 files (1.7 GB), the sort's worst directory, and the inputs of the tools.
bench_scratch 4000
bench_build ds1dump ds1scan ds1png ds1export ds1diff ds1view
work=$BENCH_WORK
gen=$BENCH_SRC/gen_ds1.py

echo "making the inputs ..." >&2
python3 "$gen" file "$work/small.ds1" --side 8 --layers 2 >/dev/null
python3 "$gen" file "$work/big.ds1" --side 2048 --layers 4 >/dev/null
python3 "$gen" file "$work/mixed.ds1" --side 2048 --layers 4 --cells mixed >/dev/null
mkdir -p "$work/sparse_d"
python3 "$gen" sparse "$work/sparse_d/sparse.ds1" --gib 5 --overrun >/dev/null
# A header that promises 2^31 cells (a picture of 46340 x 46340 pixels), and a layer of
# 65535 x 16 cells of noise (the widest picture there is).
python3 -c 'import struct, sys; sys.stdout.buffer.write(struct.pack("<9i", 7, 46339, 46339, 0, 0, 0, 0, 0, 5))' \
    >"$work/promise.ds1"
python3 - "$work/wide.ds1" <<'EOF'
import os, struct, sys
cells = 65535 * 16
sys.stdout = open(sys.argv[1], "wb")
sys.stdout.write(struct.pack("<8i", 7, 65534, 15, 0, 0, 0, 0, 0) + os.urandom(4 * cells) +
                 struct.pack("<i", 0))
EOF
# A response file of a million words for ds1dump: the file's name, then words it ignores.
python3 - "$work/words" "$work/small.ds1" <<'EOF'
import sys
with open(sys.argv[1], "w") as f:
    f.write(sys.argv[2] + "\n")
    for i in range(1000000):
        f.write("w%d " % i)
EOF
# Two files of 2048 x 2048 cells in 9 layers, a copy with every cell changed, and two of 2 x 1.
python3 "$gen" file "$work/a.ds1" --side 2048 --layers 8 --seed 1 >/dev/null
python3 "$gen" file "$work/all.ds1" --side 2048 --layers 8 --seed 2 >/dev/null
cp "$work/a.ds1" "$work/same.ds1"
python3 "$gen" file "$work/tiny.ds1" --side 1 --layers 1 --seed 1 >/dev/null
python3 "$gen" file "$work/tiny2.ds1" --side 1 --layers 1 --seed 2 >/dev/null
# The trees: bench/scan.sh's, one file, ten directories of 10,000 entries, and one directory
# just within the export's sort bound.
mkdir -p "$work/drives/c/start" "$work/one/d" "$work/wide" "$work/bound"
python3 "$gen" tree "$work/drives/d" >/dev/null
cp "$work/small.ds1" "$work/one/d/m.ds1"
python3 - "$work/wide" 100000 "$work/bound" 49900 <<'EOF'
import os, sys
header = bytes(40)
for root, entries in ((sys.argv[1], int(sys.argv[2])), (sys.argv[3], int(sys.argv[4]))):
    per = 10000 if root == sys.argv[1] else entries
    for i in range(entries):
        d = os.path.join(root, "d%02d" % (i // per))
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, "m%06d_with_a_longer_name_of_the_usual_kind.ds1" % i), "wb") as f:
            f.write(header)
EOF
mkdir -p "$work/out"

# The busy processes, ended with the script.
busy=()
for ((i = 0; i < LOAD; ++i)); do
    sh -c 'while :; do :; done' &
    busy+=($!)
done
end_load() { kill "${busy[@]}" 2>/dev/null || true; wait 2>/dev/null || true; }
trap 'end_load; bench_cleanup' EXIT

# peak LABEL CMD [ARGS...]: RUNS runs of CMD (output thrown away, its folder of pictures
# emptied before each), printing the worst and the median peak beside the bound, and the
# median wall-clock and CPU time of the runs.
failed=0
peak() {
    local label=$1 run
    shift
    : >"$work/runs"
    for ((run = 0; run < RUNS; ++run)); do
        rm -rf "$work/out" && mkdir -p "$work/out"
        (cd "$work/out" && /usr/bin/time -f '%M %e %U %S' -o "$work/time" "$@" >/dev/null 2>&1) ||
            true
        # time puts a line about a non-zero status before the figures.
        tail -n 1 "$work/time" >>"$work/runs"
    done
    local worst median wall cpu
    read -r worst median wall cpu < <(python3 - "$work/runs" <<'PY'
import statistics, sys
runs = [[float(v) for v in line.split()] for line in open(sys.argv[1])]
kib = [int(r[0]) for r in runs]
print(max(kib), statistics.median_high(kib), statistics.median(r[1] for r in runs),
      statistics.median(r[2] + r[3] for r in runs))
PY
    )
    local verdict="within"
    if ((worst > BOUND)); then
        verdict="OVER"
        failed=1
    fi
    printf '  %-58s %6s KiB %6s KiB %8.2f s %8.2f s   %s\n' "$label" "$worst" "$median" "$wall" \
        "$cpu" "$verdict"
}

echo "peak memory (max RSS, /usr/bin/time -f %M) over $RUNS runs of each input, beside $LOAD busy processes on $cores cores"
echo "  with the median wall-clock and CPU time (user + system) of the runs, from /usr/bin/time in"
echo "  steps of 10 ms; the busy processes share the machine, so the times are no benchmark"
printf '  %-58s %10s %10s %10s %10s   bound %s KiB\n' "tool and input" "worst" "median" "wall" \
    "CPU" "$BOUND"
peak "ds1dump, 1 KiB file" "$DS1DUMP" "$work/small.ds1"
peak "ds1dump, 80 MiB file" "$DS1DUMP" "$work/big.ds1"
peak "ds1dump, 5 GiB sparse file" "$DS1DUMP" "$work/sparse_d/sparse.ds1"
peak "ds1dump, @ a response file of a million words" "$DS1DUMP" "@$work/words"
peak "ds1scan, a tree of one file" env DOS_DRIVE_C="$work/drives/c" DOS_DRIVE_D="$work/one/d" "$DS1SCAN"
peak "ds1scan, a tree of 20,000 files" env DOS_DRIVE_C="$work/drives/c" DOS_DRIVE_D="$work/drives/d" "$DS1SCAN"
peak "ds1scan, one sparse file of 5 GiB" env DOS_DRIVE_C="$work/drives/c" DOS_DRIVE_D="$work/sparse_d" "$DS1SCAN"
peak "ds1png, 1 KiB file" "$DS1PNG" "$work/small.ds1" .
peak "ds1png, 2048 x 2048 x 5 random, scale 1, with the sheet" "$DS1PNG" --scale 1 --sheet "$work/big.ds1" .
peak "ds1png, 2048 x 2048 x 5 mixed, scale 1" "$DS1PNG" --scale 1 "$work/mixed.ds1" .
peak "ds1png, 2048 x 2048 x 5 mixed, scale 1, with the sheet" "$DS1PNG" --scale 1 --sheet "$work/mixed.ds1" .
peak "ds1png, 65535 x 16 of noise, scale 1" "$DS1PNG" --scale 1 "$work/wide.ds1" .
peak "ds1png, 2^31 cells promised (46340 x 46340 pixels)" "$DS1PNG" "$work/promise.ds1" .
peak "ds1export, a tree of 20,000 files, with the objects" "$DS1EXPORT" -q -o t.csv --objects o.csv "$work/drives/d"
peak "ds1export, 100,000 files, 10,000 a directory" "$DS1EXPORT" -q -o t.csv "$work/wide"
peak "ds1export, one directory of 49,900 entries" "$DS1EXPORT" -q -o t.csv "$work/bound"
peak "ds1export, one sparse file of 5 GiB" "$DS1EXPORT" -q -o t.csv "$work/sparse_d/sparse.ds1"
peak "ds1diff, 2048 x 2048 x 9, identical" "$DS1DIFF" "$work/a.ds1" "$work/same.ds1"
peak "ds1diff, 2048 x 2048 x 9, every cell changed" "$DS1DIFF" "$work/a.ds1" "$work/all.ds1"
peak "ds1diff, 2048 x 2048 x 9, every cell changed, 9 pictures" "$DS1DIFF" --png . "$work/a.ds1" "$work/all.ds1"
peak "ds1diff, 1 x 1 files, pictures" "$DS1DIFF" --png . "$work/tiny.ds1" "$work/tiny2.ds1"
peak "ds1view, 1 KiB file" "$DS1VIEW" -o page.html "$work/small.ds1"
peak "ds1view, 2048 x 2048 x 5 random" "$DS1VIEW" -o page.html "$work/big.ds1"
peak "ds1view, 2048 x 2048 x 5 mixed" "$DS1VIEW" -o page.html "$work/mixed.ds1"
exit $failed
