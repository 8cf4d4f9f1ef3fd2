# Shared by the benchmark scripts: the scratch folder, the release build, timing and peak
# memory. Sourced, not run.
#
# Environment:
#   BENCH_DIR    folder for the scratch data; a fresh folder is made inside it (default: a
#                fresh mktemp -d under /tmp) and removed at the end
#   BENCH_BUILD  build directory of the release build (default: build/bench of the repo)
#   DS1DUMP, DS1SCAN  the binaries to measure; when unset, the tool is built in BENCH_BUILD
#   RUNS         timed runs per command (default set by each script)
#   NO_HYPERFINE set to 1 to time with plain runs even when hyperfine is there
#   BENCH_WARMUP rounds run before the timed ones, not counted (default 1)

set -euo pipefail

BENCH_SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
BENCH_REPO=$(cd "$BENCH_SRC/.." && pwd)
BENCH_BUILD=${BENCH_BUILD:-$BENCH_REPO/build/bench}

bench_cleanup() {
    if [[ -n ${BENCH_WORK:-} && -d $BENCH_WORK ]]; then
        rm -rf -- "$BENCH_WORK"
    fi
}

# Makes the scratch folder BENCH_WORK and arranges its removal, after checking that the file
# system holding it has at least $1 MiB free.
bench_scratch() {
    local need_mib=$1
    if [[ -n ${BENCH_DIR:-} ]]; then
        mkdir -p -- "$BENCH_DIR"
        BENCH_WORK=$(mktemp -d "$BENCH_DIR/ds1bench.XXXXXX")
    else
        BENCH_WORK=$(mktemp -d /tmp/ds1bench.XXXXXX)
    fi
    BENCH_WORK=$(cd "$BENCH_WORK" && pwd)
    trap bench_cleanup EXIT
    trap 'exit 130' INT TERM
    local free_kib
    free_kib=$(df -Pk -- "$BENCH_WORK" | awk 'NR == 2 { print $4 }')
    if ((free_kib / 1024 < need_mib)); then
        echo "error: $BENCH_WORK has $((free_kib / 1024)) MiB free, $need_mib MiB needed" >&2
        exit 1
    fi
}

# bench_build TOOL...: for each tool (ds1dump, ds1scan) sets DS1DUMP or DS1SCAN, building the
# tool in the release build when its variable is not given.
bench_build() {
    local tool var bin
    for tool in "$@"; do
        var=${tool^^}
        if [[ -z ${!var:-} ]]; then
            echo "building $tool in $BENCH_BUILD (release) ..." >&2
            cmake -S "$BENCH_REPO" -B "$BENCH_BUILD" -DCMAKE_BUILD_TYPE=Release \
                -DBUILD_TESTING=OFF >/dev/null
            cmake --build "$BENCH_BUILD" -j8 --target "$tool" >/dev/null
            printf -v "$var" '%s' "$BENCH_BUILD/${tool#ds1}/$tool"
        fi
        bin=${!var}
        if [[ ! -x $bin ]]; then
            echo "error: $bin is not an executable" >&2
            exit 1
        fi
    done
}

bench_have_hyperfine() {
    [[ ${NO_HYPERFINE:-0} != 1 ]] && command -v hyperfine >/dev/null 2>&1
}

# How the times were taken, for the report.
bench_method() {
    local how="plain runs timed by bench/rounds.py (no hyperfine, or NO_HYPERFINE=1)"
    if bench_have_hyperfine; then
        how="hyperfine $(hyperfine --version | awk '{ print $2 }'), one run per command and round"
    fi
    echo "$how; ${BENCH_WARMUP:-1} warm-up round(s), then $1 rounds of every command in turn;" \
        "medians over the rounds; CPU is user + system of the command and all it waited for"
}

# bench_time RUNS DIR NAME1 CMD1 [NAME2 CMD2 ...]
# Runs BENCH_WARMUP rounds (default 1) of every shell command line to warm up, then RUNS
# rounds of each command in turn, and leaves the wall-clock times in seconds in DIR/NAME and
# the CPU times (user + system, children and threads included) in DIR/NAME.cpu, one per line,
# round by round (bench/rounds.py). The commands take turns so that a change in the load of a
# shared machine falls on all of them alike, and the runs of one round can be compared with
# each other. BENCH_PREPARE, when set, is a shell command line run untimed before every run
# (for example, removing the previous run's output, so that no run pays for freeing what
# another wrote).
bench_time() {
    python3 "$BENCH_SRC/rounds.py" "$1" "$2" "${BENCH_WARMUP:-1}" "${BENCH_PREPARE:-}" "${@:3}"
}

# bench_can_drop_caches: whether this machine lets the page cache be dropped (root, and
# /proc/sys writable); it is dropped once to find out.
bench_can_drop_caches() {
    sync
    { echo 3 >/proc/sys/vm/drop_caches; } 2>/dev/null
}

# bench_time_cold RUNS DIR NAME1 CMD1 [NAME2 CMD2 ...]: bench_time with the page cache dropped
# before every run (after BENCH_PREPARE), and no warm-up round.
bench_time_cold() {
    local drop="sync; echo 3 > /proc/sys/vm/drop_caches"
    BENCH_WARMUP=0 BENCH_PREPARE="${BENCH_PREPARE:+$BENCH_PREPARE; }$drop" bench_time "$@"
}

# bench_figure median|ratio|times|ratios FILE [FILE_B]: figures of the times that bench_time
# left in FILE (wall) and FILE.cpu (CPU):
#   median FILE   the median of the wall times
#   ratio A B     the median over the rounds of the wall-time ratio A / B within a round,
#                 which a drift of the machine's load affects less than a ratio of medians
#   times FILE    "W s wall C s CPU": the medians of both
#   ratios A B    "R wall R CPU": the ratios of both
# A ratio whose peer took no time in any round is nan.
bench_figure() {
    python3 - "$@" <<'EOF'
import statistics, sys
what, files = sys.argv[1], sys.argv[2:]
def times(path):
    return [float(l) for l in open(path)]
def median(path):
    return statistics.median(times(path))
def ratio(a, b):
    pairs = [x / y for x, y in zip(times(a), times(b)) if y > 0]
    return statistics.median(pairs) if pairs else float("nan")
if what == "median":
    print("%.6f" % median(files[0]))
elif what == "ratio":
    print("%.2f" % ratio(*files))
elif what == "times":
    print("%9.3f s wall %9.3f s CPU" % (median(files[0]), median(files[0] + ".cpu")))
else:
    a, b = files
    print("%9.2f   wall %9.2f   CPU" % (ratio(a, b), ratio(a + ".cpu", b + ".cpu")))
EOF
}

# Wall time alone, and wall and CPU side by side (see bench_figure).
bench_median() { bench_figure median "$1"; }
bench_ratio() { bench_figure ratio "$1" "$2"; }
bench_times() { bench_figure times "$1"; }
bench_ratios() { bench_figure ratios "$1" "$2"; }

# bench_row LABEL FILE [NOTE]: a line of the report: LABEL, the wall and CPU medians of the
# times in FILE (bench_times), then NOTE. bench_ratio_row LABEL FILE_A FILE_B [NOTE]: the same
# with the ratios A / B (bench_ratios). LABEL takes BENCH_LABEL_WIDTH columns (default 48).
bench_row() {
    printf '  %-*s %s%s\n' "${BENCH_LABEL_WIDTH:-48}" "$1" "$(bench_times "$2")" "${3:+   $3}"
}
bench_ratio_row() {
    printf '  %-*s %s%s\n' "${BENCH_LABEL_WIDTH:-48}" "$1" "$(bench_ratios "$2" "$3")" \
        "${4:+   $4}"
}

# bench_calc EXPR: a number computed by python3 (EXPR may use the shell's figures).
bench_calc() {
    python3 -c "print($1)"
}

# bench_verdict VALUE OP GOAL: "met" or "NOT met".
bench_verdict() {
    if python3 -c "import sys; sys.exit(0 if $1 $2 $3 else 1)"; then
        echo "met"
    else
        echo "NOT met"
    fi
}

# bench_memory_verdict KIB...: whether every peak figure is within 3.5 MiB ("met" or "NOT met"),
# or "n/a" when any figure could not be taken.
bench_memory_verdict() {
    local kib
    for kib in "$@"; do
        [[ $kib == n/a ]] && { echo "n/a"; return; }
    done
    bench_verdict "max($(IFS=,; echo "$*"))" "<=" 3584
}

# bench_peak_kib OUTFILE CMD [ARGS...]: runs CMD under /usr/bin/time and writes its peak
# resident set size in KiB to OUTFILE ("n/a" without /usr/bin/time). The caller redirects
# the command's streams.
bench_peak_kib() {
    local out=$1
    shift
    if [[ -x /usr/bin/time ]]; then
        /usr/bin/time -f %M -o "$out.time" "$@" || true
        # time puts a line about a non-zero status before the figure.
        tail -n 1 "$out.time" >"$out"
    else
        "$@" || true
        echo "n/a" >"$out"
    fi
}
