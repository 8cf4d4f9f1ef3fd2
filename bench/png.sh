#!/usr/bin/env bash
# Prints how fast ds1png draws the large file of bench/dump.sh at scale 1, beside ds1dump
# writing its report of the same file into a file, wall-clock and CPU time side by side, at the
# tool's own coding of each row (filtered and compressed at level 1, its bytes coded alone when
# its colours are scattered, or stored when it is noise) and, for comparison, at zlib's default
# level and at level 1 for every row, unfiltered; then the same three on a file of cells that
# mix a few common values with noise, and on a map-like map, where compression pays; the
# pictures' sizes; and ds1png's peak memory
# for a small file, the large one, and a header that promises 2^31 cells (a picture of 46340 x
# 46340 pixels, every cell past the end of the file). See common.sh for the environment it
# reads (RUNS defaults to 5 here). The comparison builds take DS1PNG_ZLIB_LEVEL
# (png/CMakeLists.txt) and live beside the release build.

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
status=0

RUNS=${RUNS:-5}
# Three inputs of 80 MiB, the report of 190 MB, and three sets of pictures of up to 63 MB.
bench_scratch 1300
bench_build ds1dump ds1png

# variant NAME LEVEL LABEL: sets NAME to a ds1png built with every row at zlib level LEVEL, in
# the build folder named after LABEL beside the release build.
variant() {
    local var=$1 level=$2 dir="$BENCH_BUILD-png-$3"
    if [[ -z ${!var:-} ]]; then
        echo "building ds1png with every row at zlib level $level in $dir ..." >&2
        cmake -S "$BENCH_REPO" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
            -DDS1PNG_ZLIB_LEVEL="$level" >/dev/null
        cmake --build "$dir" -j8 --target ds1png >/dev/null
        printf -v "$var" '%s' "$dir/png/ds1png"
    fi
}
# zlib's default level is 6 (Z_DEFAULT_COMPRESSION, -1).
variant DS1PNG_DEFAULT -1 zlib-default
variant DS1PNG_LEVEL1 1 level1

work=$BENCH_WORK
gen=$BENCH_SRC/gen_ds1.py
python3 "$gen" file "$work/big.ds1" --side 2048 --layers 4 >/dev/null
# Cells that mix a few common values with noise (nine in ten one of eight small values), and a
# map-like map of the same size: rooms, corridors, walls, things and regions.
python3 "$gen" file "$work/mixed.ds1" --side 2048 --layers 4 --cells mixed >/dev/null
python3 "$gen" map "$work/map.ds1" --width 2048 --height 2048 >/dev/null

q() { printf %q "$1"; }
q_dump=$(q "$DS1DUMP") q_png=$(q "$DS1PNG") q_default=$(q "$DS1PNG_DEFAULT") q_level1=$(q "$DS1PNG_LEVEL1")
q_work=$(q "$work")
mkdir -p "$work/p_tool" "$work/p_default" "$work/p_level1"
# Every run writes fresh outputs: removing the previous ones is done before each run, untimed.
BENCH_PREPARE="rm -f $q_work/dump.out $q_work/p_*/*" bench_time "$RUNS" "$work/times" \
    dump_file "$q_dump $q_work/big.ds1 > $q_work/dump.out 2>/dev/null" \
    png_tool "$q_png --scale 1 $q_work/big.ds1 $q_work/p_tool > /dev/null" \
    png_default "$q_default --scale 1 $q_work/big.ds1 $q_work/p_default > /dev/null" \
    png_level1 "$q_level1 --scale 1 $q_work/big.ds1 $q_work/p_level1 > /dev/null"
BENCH_PREPARE="rm -f $q_work/dump.out $q_work/p_*/*" bench_time "$RUNS" "$work/mixed_times" \
    dump_file "$q_dump $q_work/mixed.ds1 > $q_work/dump.out 2>/dev/null" \
    png_tool "$q_png --scale 1 $q_work/mixed.ds1 $q_work/p_tool > /dev/null" \
    png_default "$q_default --scale 1 $q_work/mixed.ds1 $q_work/p_default > /dev/null" \
    png_level1 "$q_level1 --scale 1 $q_work/mixed.ds1 $q_work/p_level1 > /dev/null"
BENCH_PREPARE="rm -f $q_work/dump.out $q_work/p_*/*" bench_time "$RUNS" "$work/map_times" \
    dump_file "$q_dump $q_work/map.ds1 > $q_work/dump.out 2>/dev/null" \
    png_tool "$q_png --scale 1 $q_work/map.ds1 $q_work/p_tool > /dev/null" \
    png_default "$q_default --scale 1 $q_work/map.ds1 $q_work/p_default > /dev/null" \
    png_level1 "$q_level1 --scale 1 $q_work/map.ds1 $q_work/p_level1 > /dev/null"

# One more run of each, for the sizes and the checks (the timed outputs are gone).
sizes() { # FILE: sets size_<variant> to the bytes of its pictures, and checks them
    local file=$1 name dir bin count
    for name in tool default level1; do
        dir=$work/p_$name
        rm -f "$dir"/*
        case $name in tool) bin=$DS1PNG ;; default) bin=$DS1PNG_DEFAULT ;; level1) bin=$DS1PNG_LEVEL1 ;; esac
        "$bin" --scale 1 "$file" "$dir" >/dev/null
        count=$(find "$dir" -name '*.layer[0-4].png' | wc -l)
        printf -v "size_$name" '%s' "$(du -cb "$dir"/*.png | tail -n 1 | cut -f 1)"
        if [[ $count != 5 ]]; then
            echo "check: NOT as expected: $name drew $count pictures of $file where 5 were expected"
            status=1
        fi
        if command -v pngcheck >/dev/null && ! pngcheck -q "$dir"/*.png >/dev/null; then
            echo "check: NOT as expected: pngcheck refuses a picture of $name"
            status=1
        fi
    done
}
"$DS1DUMP" "$work/big.ds1" >"$work/dump.out" 2>/dev/null
dump_bytes=$(stat -c %s "$work/dump.out")
"$DS1DUMP" "$work/mixed.ds1" >"$work/dump.out" 2>/dev/null
mixed_dump_bytes=$(stat -c %s "$work/dump.out")
"$DS1DUMP" "$work/map.ds1" >"$work/dump.out" 2>/dev/null
map_dump_bytes=$(stat -c %s "$work/dump.out")
rm -f "$work/dump.out"
sizes "$work/big.ds1"
big_tool=$size_tool big_default=$size_default big_level1=$size_level1
sizes "$work/mixed.ds1"
mixed_tool=$size_tool mixed_default=$size_default mixed_level1=$size_level1
sizes "$work/map.ds1"
map_tool=$size_tool map_default=$size_default map_level1=$size_level1
pixel_bytes=$((5 * (1 + 3 * 2048) * 2048))

BENCH_LABEL_WIDTH=40
row() { # label times output_bytes
    bench_row "$1" "$2" "$(printf '%8.1f MB' "$(bench_calc "$3 / 1e6")")"
}
table() { # times_dir dump_bytes tool default level1 [goal: ds1png / ds1dump at most this, wall]
    local t=$1 goal ratio
    # CPU: at most 3x on every kind of cells.
    ratio=$(bench_ratio "$t/png_tool.cpu" "$t/dump_file.cpu")
    goal="goal: CPU at most 3x   $(bench_verdict "$ratio" '<=' 3)"
    if [[ -n ${6:-} ]]; then
        ratio=$(bench_ratio "$t/png_tool" "$t/dump_file")
        goal="goal: wall at most ${6}x   $(bench_verdict "$ratio" '<=' "$6"); $goal"
    fi
    row "ds1dump FILE > OUT (the report)" "$t/dump_file" "$2"
    row "ds1png: the tool's coding of each row" "$t/png_tool" "$3"
    row "ds1png: zlib's default (6), every row" "$t/png_default" "$4"
    row "ds1png: level 1, every row unfiltered" "$t/png_level1" "$5"
    bench_ratio_row "ds1png / ds1dump" "$t/png_tool" "$t/dump_file" "$goal"
    bench_ratio_row "zlib default / ds1dump" "$t/png_default" "$t/dump_file"
    bench_ratio_row "level 1 every row / ds1dump" "$t/png_level1" "$t/dump_file"
}

echo "ds1png --scale 1 against ds1dump writing its report into a file"
echo "timing: $(bench_method "$RUNS")"
echo "ratios: median over the rounds of ds1png time / ds1dump time in the same round, wall and"
echo "  CPU"
echo "pixels: 5 layers of 2048 x 2048 RGB, $(bench_calc "$pixel_bytes / 1e6") MB before compression"
echo
echo "random cells (bench/dump.sh's file: 4 layers of random cells + 1 layer of zeros)"
table "$work/times" "$dump_bytes" "$big_tool" "$big_default" "$big_level1" 3
echo "mixed cells (4 layers: 9 in 10 cells one of 8 small values, the others random + 1 of zeros)"
table "$work/mixed_times" "$mixed_dump_bytes" "$mixed_tool" "$mixed_default" "$mixed_level1" 3
echo "map-like cells (gen_ds1.py map: rooms, corridors, walls, things, regions + 1 of zeros)"
table "$work/map_times" "$map_dump_bytes" "$map_tool" "$map_default" "$map_level1"
rm -f -- "$work/big.ds1" "$work/mixed.ds1" "$work/map.ds1" "$work"/p_*/*

# Peak memory: the 1 KiB file of bench/dump.sh, the large file, and the header of 2^31 cells.
python3 "$gen" file "$work/small.ds1" --side 8 --layers 2 >/dev/null
python3 "$gen" file "$work/big.ds1" --side 2048 --layers 4 >/dev/null
python3 -c 'import struct, sys; sys.stdout.buffer.write(struct.pack("<9i", 7, 46339, 46339, 0, 0, 0, 0, 0, 5))' \
    >"$work/promise.ds1"
bench_peak_kib "$work/rss_small" "$DS1PNG" "$work/small.ds1" "$work/p_tool" >/dev/null 2>&1
rm -f "$work"/p_tool/*
bench_peak_kib "$work/rss_big" "$DS1PNG" --scale 1 "$work/big.ds1" "$work/p_tool" >/dev/null 2>&1
rm -f "$work"/p_tool/*
start=$EPOCHREALTIME
bench_peak_kib "$work/rss_promise" "$DS1PNG" "$work/promise.ds1" "$work/p_tool" >/dev/null 2>&1
promise_seconds=$(bench_calc "$EPOCHREALTIME - $start")
promise_bytes=$(stat -c %s "$work/p_tool/promise.layer0.png" 2>/dev/null || echo 0)
rm -f "$work"/p_tool/*
rss_small=$(cat "$work/rss_small") rss_big=$(cat "$work/rss_big") rss_promise=$(cat "$work/rss_promise")

echo
echo "peak memory of ds1png (max RSS, /usr/bin/time -f %M)"
printf '  %-26s %-30s %-36s %s\n' "1 KiB file (auto scale)" "2048 x 2048 x 5, scale 1" \
    "2^31 cells promised, 46340^2 px" "goal"
verdict=$(bench_memory_verdict "$rss_small" "$rss_big" "$rss_promise")
printf '  %-26s %-30s %-36s %s\n' "$rss_small KiB" "$rss_big KiB" "$rss_promise KiB" \
    "within 3.5 MiB (3584 KiB) whatever the grid   $verdict"
printf '  (the picture of 2^31 cells: %.1f MB, drawn in %.1f s)\n' \
    "$(bench_calc "$promise_bytes / 1e6")" "$promise_seconds"
[[ $verdict == "NOT met" ]] && status=1
exit $status
