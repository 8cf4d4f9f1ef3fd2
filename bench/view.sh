#!/usr/bin/env bash
# Prints how fast ds1view writes the page of a large map, beside gzip -6 compressing the same
# file (the page's cells go through zlib at gzip's level), wall-clock and CPU time side by
# side, on random, mixed and map-like cells; then what the page's data take beside the gzip of
# the file, and ds1view's peak memory. See common.sh for the environment it reads (RUNS
# defaults to 5 here).
#
# The files: 2048 x 2048 cells, 4 layers of random or of mixed cells (nine in ten one of eight
# small values) and a layer of zeros (84 MB each), and the map-like map of 1024 x 1024 cells in
# 5 layers (21 MB).

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
status=0

RUNS=${RUNS:-5}
bench_scratch 800
bench_build ds1view

work=$BENCH_WORK
gen=$BENCH_SRC/gen_ds1.py
python3 "$gen" file "$work/random.ds1" --side 2048 --layers 4 >/dev/null
python3 "$gen" file "$work/mixed.ds1" --side 2048 --layers 4 --cells mixed >/dev/null
python3 "$gen" map "$work/map.ds1" --width 1023 --height 1023 >/dev/null

q_view=$(printf %q "$DS1VIEW")
q_work=$(printf %q "$work")
cases=(random mixed map)
commands=()
for c in "${cases[@]}"; do
    commands+=("view_$c" "$q_view -o $q_work/$c.html $q_work/$c.ds1 > /dev/null"
               "gzip_$c" "gzip -6 -c $q_work/$c.ds1 > $q_work/$c.gz")
done
BENCH_PREPARE="rm -f $q_work/*.html $q_work/*.gz" bench_time "$RUNS" "$work/times" "${commands[@]}"

t=$work/times
echo "ds1view -o PAGE FILE against gzip -6 -c FILE > OUT, on the same files"
echo "timing: $(bench_method "$RUNS")"
echo "ratios: median over the rounds of ds1view time / gzip time in the same round"
echo
BENCH_LABEL_WIDTH=40
for c in "${cases[@]}"; do
    "$DS1VIEW" -o "$work/$c.html" "$work/$c.ds1" >/dev/null
    gzip -6 -c "$work/$c.ds1" >"$work/$c.gz"
    file_bytes=$(stat -c %s "$work/$c.ds1")
    echo "$c cells ($file_bytes bytes)"
    bench_row "ds1view" "$t/view_$c"
    bench_row "gzip -6" "$t/gzip_$c"
    bench_ratio_row "ds1view / gzip" "$t/view_$c" "$t/gzip_$c"
    # What the page's data take: its elements of cells and objects, beside the gzip of the file.
    python3 - "$work/$c.html" "$work/$c.gz" <<'PY'
import os, re, sys
page = open(sys.argv[1], "rb").read()
data = sum(len(m.group(1)) for m in
           re.finditer(rb'<script type="application/octet-stream" id="[^"]+">([^<]*)</script>', page))
gz = os.path.getsize(sys.argv[2])
print("  %-40s %12d bytes of data, %12d of page; gzip %d: %.2f and %.2f of it"
      % ("page", data, len(page), gz, data / gz, len(page) / gz))
PY
done

echo
echo "peak memory of ds1view (max RSS, /usr/bin/time -f %M)"
for c in "${cases[@]}"; do
    bench_peak_kib "$work/rss_$c" "$DS1VIEW" -o "$work/$c.html" "$work/$c.ds1" >/dev/null 2>&1
    printf '  %-40s %s KiB\n' "$c cells" "$(cat "$work/rss_$c")"
done
verdict=$(bench_memory_verdict "$(cat "$work/rss_random")" "$(cat "$work/rss_mixed")" \
    "$(cat "$work/rss_map")")
echo "  bound: 3.5 MiB   $verdict"
[[ $verdict == "NOT met" ]] && status=1
exit $status
