#!/usr/bin/env bash
# Prints how fast ds1scan tables a tree of about 20,000 .ds1 files (about 1.7 GB in 2,000
# directories up to 8 levels deep), beside find walking the same tree, find reading every byte
# of its .ds1 files, and two floor programs reading only what a row needs (ends.cpp and
# lean.cpp), all with warm caches, wall-clock and CPU time side by side; then ds1scan's peak
# memory on a one-file tree and on the big tree, a check of the table it wrote, and its system
# calls per row where strace is there.
# See common.sh for the environment it reads (RUNS defaults to 10 here), and:
#   DS1SCAN_BEFORE  a previous build of ds1scan: timed in the same rounds, with its ratios and
#                   its system calls per row beside; the table and standard error of one run of
#                   it on the big tree must equal, byte for byte, those of the build measured
#
# ds1scan runs as on DOS: drive D is the tree (DOS_DRIVE_D), drive C a scratch folder
# (DOS_DRIVE_C) holding the start folder, where all_ds1.txt is written. Its progress lines go
# to /dev/null. The table of the previous run is removed before every timed run, untimed, so
# that no run pays for freeing the pages of a table that another wrote.

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

RUNS=${RUNS:-10}
# The tree (1.7 GB), its table (tens of MB) and room to spare.
bench_scratch 2500
bench_build ds1scan

work=$BENCH_WORK
gen=$BENCH_SRC/gen_ds1.py

# run_scan TREE START_FOLDER: ds1scan with drive D at TREE and drive C at the folder that
# holds START_FOLDER; leaves its exit status in scan_status.
run_scan() {
    scan_status=0
    (cd "$2" && DOS_DRIVE_D=$1 DOS_DRIVE_C=$(dirname "$2") "${@:3}" "$DS1SCAN" 2>/dev/null) ||
        scan_status=$?
}

# scan_peak TREE START_FOLDER OUT: ds1scan's peak resident set size in KiB, into OUT ("n/a"
# without /usr/bin/time).
scan_peak() {
    if [[ -x /usr/bin/time ]]; then
        run_scan "$1" "$2" /usr/bin/time -f %M -o "$3.time"
        # time puts a line about a non-zero status before the figure.
        tail -n 1 "$3.time" >"$3"
    else
        echo "n/a" >"$3"
    fi
}

# check_table TABLE TREE: whether TABLE holds the header line of 230 columns, then one row
# for every .ds1 file that find lists under TREE (each once, the path cell as ds1scan writes
# it), then one more row for each .ds1 file of TREE's root. Prints what it found.
check_table() {
    python3 - "$1" "$2" <<'EOF'
import os, subprocess, sys
table, tree = sys.argv[1], sys.argv[2]
found = subprocess.run(["find", tree, "-iname", "*.ds1", "-printf", "%P\\n"],
                       capture_output=True, check=True).stdout.decode("latin-1").splitlines()
found = [p.replace("/", "\\") for p in found]
root = [p for p in found if "\\" not in p]
data = open(table, "rb").read().decode("latin-1")
lines = data.split("\r\n")
problems = []
if lines[-1] != "":
    problems.append("the last line does not end with CR LF")
lines = lines[:-1]
if not lines or len(lines[0].split("\t")) != 230:
    problems.append("the header line does not have 230 columns")
rows = lines[1:]
expected = len(found) + len(root)
walk = sorted(r.split("\t", 1)[0] for r in rows[:len(found)])
again = sorted(r.split("\t", 1)[0] for r in rows[len(found):])
if len(rows) != expected:
    problems.append("%d rows where %d were expected" % (len(rows), expected))
elif walk != sorted(found):
    problems.append("the rows of the walk do not name the files that find lists")
elif again != sorted(root):
    problems.append("the last rows are not the root's files")
bad = [r for r in rows if r.split("\t")[1:2] == [] or "can't open" in r]
if bad:
    problems.append("%d rows have no fields or a can't open cell" % len(bad))
print("  all_ds1.txt: %d lines: the header line, one row for each of the %d .ds1 files that "
      "find lists, and %d more for the root's files" % (len(lines), len(found), len(root))
      if not problems else "  all_ds1.txt: %d lines" % len(lines))
print("  " + ("as expected" if not problems else "NOT as expected: " + "; ".join(problems)))
sys.exit(1 if problems else 0)
EOF
}

# A one-file tree: tells whether ds1scan writes rows yet, and gives its smallest footprint.
tiny=$work/tiny
mkdir -p "$tiny/d" "$tiny/c/start"
python3 - "$tiny/d/M.DS1" <<'EOF'
import struct, sys
f = lambda *v: struct.pack("<%di" % len(v), *v)
open(sys.argv[1], "wb").write(f(7, 1, 0, 0, 0, 1) + b"abc\0" + f(1, 1) + f(1, 2, 0, 0) +
                              f(1) + f(1, 2, 3, 4, 5))
EOF
run_scan "$tiny/d" "$tiny/c/start"
scan_works=0
if [[ $scan_status == 0 && -f $tiny/c/start/all_ds1.txt ]] &&
    [[ $(wc -l <"$tiny/c/start/all_ds1.txt") == 3 ]]; then
    scan_works=1
else
    echo "ds1scan writes no rows on a one-file tree (status $scan_status): only find is measured"
    echo
fi

# The big tree.
tree=$work/d
start=$work/c/start
mkdir -p "$tree" "$start"
gen_start=$EPOCHREALTIME
python3 "$gen" tree "$tree" --files 20000 --dirs 2000 --depth 8 >"$work/tree.txt"
gen_seconds=$(bench_calc "round($EPOCHREALTIME - $gen_start, 1)")
summary() { awk -F= -v k="$1" '$1 == k { print $2 }' "$work/tree.txt"; }
ds1_files=$(summary ds1_files)
root_files=$(summary root_ds1_files)

q_tree=$(printf %q "$tree")
q_start=$(printf %q "$start")
q_c=$(printf %q "$work/c")
q_scan=$(printf %q "$DS1SCAN")
# The floors: plain programs that open each .ds1 file, read 4 KiB at each end and close it;
# ends.cpp walks with nftw, lean.cpp by the listing's own entry kinds and checks each file
# with fstat.
ends=$work/ends
lean=$work/lean
c++ -O2 -o "$ends" "$BENCH_SRC/ends.cpp"
c++ -O2 -o "$lean" "$BENCH_SRC/lean.cpp"
q_ends=$(printf %q "$ends")
q_lean=$(printf %q "$lean")
commands=(
    walk "find $q_tree -iname '*.ds1' > /dev/null"
    cat "find $q_tree -iname '*.ds1' -exec cat {} + > /dev/null"
    ends "$q_ends $q_tree"
    lean "$q_lean $q_tree"
)
if ((scan_works)); then
    commands+=(scan "cd $q_start && DOS_DRIVE_D=$q_tree DOS_DRIVE_C=$q_c $q_scan 2>/dev/null")
    # The previous build takes its turn in the same rounds, from a start folder of its own.
    if [[ -n ${DS1SCAN_BEFORE:-} ]]; then
        mkdir -p "$work/c/before"
        q_before=$(printf %q "$DS1SCAN_BEFORE")
        commands+=(before "cd $q_c/before && DOS_DRIVE_D=$q_tree DOS_DRIVE_C=$q_c $q_before 2>/dev/null")
    fi
fi
BENCH_PREPARE="rm -f $q_start/all_ds1.txt $q_c/before/all_ds1.txt" \
    bench_time "$RUNS" "$work/times" "${commands[@]}"

t=$work/times
BENCH_LABEL_WIDTH=44

echo "ds1scan against find on one tree, warm caches"
echo "  tree: $ds1_files .ds1 files ($root_files in the root) and $(summary other_files) other" \
    "files in $(summary directories) directories, $(summary deepest_level) levels deep," \
    "$(summary bytes) bytes (made in $gen_seconds s)"
echo "timing: $(bench_method "$RUNS")"
echo "ratios: median over the rounds of one command's time / another's in the same round, wall"
echo "  and CPU; the goals are on wall time"
echo
bench_row "find TREE -iname '*.ds1' (the walk)" "$t/walk"
bench_row "find ... -exec cat {} + (every byte)" "$t/cat"
bench_row "nftw, open, 4 KiB at each end (ends.cpp)" "$t/ends"
bench_row "d_type walk, open, fstat, 2 reads (lean.cpp)" "$t/lean" "(the lean floor)"
status=0
if ((scan_works)); then
    med_scan=$(bench_median "$t/scan")
    ratio_walk=$(bench_ratio "$t/scan" "$t/walk")
    ratio_cat=$(bench_ratio "$t/scan" "$t/cat")
    ratio_lean=$(bench_ratio "$t/scan" "$t/lean")
    # One more run, untimed, for the checks: the timed runs' tables are removed.
    scan_err=$work/scan.err
    (cd "$start" && DOS_DRIVE_D=$tree DOS_DRIVE_C=$work/c "$DS1SCAN" 2>"$scan_err") || true
    table_bytes=$(stat -c %s "$start/all_ds1.txt")
    bench_row "ds1scan" "$t/scan" "$(printf '(%s rows/s, %.1f MB of table)' \
        "$(bench_calc "round(($ds1_files + $root_files) / $med_scan)")" \
        "$(bench_calc "$table_bytes / 1e6")")"
    if [[ -n ${DS1SCAN_BEFORE:-} ]]; then
        bench_row "DS1SCAN_BEFORE, in the same rounds" "$t/before"
    fi
fi
echo
bench_ratio_row "ends / the walk" "$t/ends" "$t/walk"
bench_ratio_row "ends / every byte" "$t/ends" "$t/cat"
bench_ratio_row "lean floor / the walk" "$t/lean" "$t/walk"
bench_ratio_row "lean floor / every byte" "$t/lean" "$t/cat"
if ((scan_works)); then
    bench_ratio_row "ds1scan / walk" "$t/scan" "$t/walk" \
        "goal: at most 6 (stretch: 5)   $(bench_verdict "$ratio_walk" '<=' 6)"
    bench_ratio_row "ds1scan / every byte" "$t/scan" "$t/cat" \
        "goal: at most 0.2   $(bench_verdict "$ratio_cat" '<=' 0.2)"
    bench_ratio_row "ds1scan / ends" "$t/scan" "$t/ends"
    bench_ratio_row "ds1scan / lean floor" "$t/scan" "$t/lean" \
        "goal: at most 2   $(bench_verdict "$ratio_lean" '<=' 2)"
    if [[ -n ${DS1SCAN_BEFORE:-} ]]; then
        bench_ratio_row "DS1SCAN_BEFORE / the walk" "$t/before" "$t/walk"
        bench_ratio_row "DS1SCAN_BEFORE / every byte" "$t/before" "$t/cat"
        bench_ratio_row "DS1SCAN_BEFORE / lean floor" "$t/before" "$t/lean"
        bench_ratio_row "ds1scan / DS1SCAN_BEFORE" "$t/scan" "$t/before"
    fi
fi

if ((scan_works)); then
    echo
    echo "check of the table of the big tree"
    check_table "$start/all_ds1.txt" "$tree" || status=1
    if [[ -n ${DS1SCAN_BEFORE:-} ]]; then
        # The previous build, on the same tree from a drive C of its own.
        before=$work/before/start
        mkdir -p "$before"
        (cd "$before" && DOS_DRIVE_D=$tree DOS_DRIVE_C=$work/before "$DS1SCAN_BEFORE" \
            2>"$work/before.err") || true
        if cmp -s "$start/all_ds1.txt" "$before/all_ds1.txt" &&
            cmp -s "$scan_err" "$work/before.err"; then
            echo "  the table and standard error are byte for byte those of $DS1SCAN_BEFORE"
        else
            echo "  the table or standard error is NOT that of $DS1SCAN_BEFORE"
            status=1
        fi
        rm -rf -- "$work/before"
    fi

    # The system calls per row (and those of the previous build, when given), for the big
    # tree: every call of a whole trace, since strace -c leaves out the calls it has no name
    # for (getxattrat, on a newer kernel than strace).
    if command -v strace >/dev/null; then
        calls_of() {
            rm -f -- "$2/all_ds1.txt"
            (cd "$2" && DOS_DRIVE_D=$tree DOS_DRIVE_C=$(dirname "$2") strace -f -qq -o "$3" \
                "$1" 2>/dev/null) || true
            local calls
            calls=$(grep -cE '^[0-9]+ +[a-z_][a-z_0-9]*\(' "$3")
            rm -f -- "$3"
            bench_calc "round($calls / ($ds1_files + $root_files), 2)"
        }
        echo
        echo "system calls per row (strace -f, every call), big tree"
        printf '  %-44s %9s\n' "ds1scan" "$(calls_of "$DS1SCAN" "$start" "$work/strace")"
        if [[ -n ${DS1SCAN_BEFORE:-} ]]; then
            mkdir -p "$work/before/start"
            printf '  %-44s %9s\n' "$DS1SCAN_BEFORE" \
                "$(calls_of "$DS1SCAN_BEFORE" "$work/before/start" "$work/strace.before")"
            rm -rf -- "$work/before"
        fi
    fi

    # A tree of one sparse file of 5 GiB whose header promises layers of 1 GiB: its row is
    # written at once, and memory stays as flat as for the rest.
    sparse=$work/sparse
    mkdir -p "$sparse/d" "$sparse/c/start"
    python3 "$gen" sparse "$sparse/d/BIG.DS1" --gib 5 --overrun >/dev/null
    scan_peak "$tiny/d" "$tiny/c/start" "$work/rss_tiny"
    scan_peak "$tree" "$start" "$work/rss_big"
    sparse_start=$EPOCHREALTIME
    scan_peak "$sparse/d" "$sparse/c/start" "$work/rss_sparse"
    sparse_seconds=$(bench_calc "round($EPOCHREALTIME - $sparse_start, 3)")
    rss_tiny=$(cat "$work/rss_tiny")
    rss_big=$(cat "$work/rss_big")
    rss_sparse=$(cat "$work/rss_sparse")
    echo
    echo "peak memory of ds1scan (max RSS, /usr/bin/time -f %M)"
    printf '  %-16s %-34s %-34s %s\n' "one-file tree" "big tree ($ds1_files .ds1 files)" \
        "one sparse file of 5 GiB" "goal"
    verdict=$(bench_memory_verdict "$rss_tiny" "$rss_big" "$rss_sparse")
    printf '  %-16s %-34s %-34s %s\n' "$rss_tiny KiB" "$rss_big KiB" \
        "$rss_sparse KiB (in $sparse_seconds s)" "within 3.5 MiB (3584 KiB)   $verdict"
    # Its offsets are the file's true size, past 4 GiB.
    if grep -q $'\t5368709120\t77\t' "$sparse/c/start/all_ds1.txt"; then
        echo "  the sparse file's row shows object_offset 5368709120 and 77 objects, as expected"
    else
        echo "  the sparse file's row is NOT as expected"
        status=1
    fi
else
    status=1
fi
exit $status
