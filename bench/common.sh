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
    local how="plain runs timed by the shell (no hyperfine, or NO_HYPERFINE=1)"
    if bench_have_hyperfine; then
        how="hyperfine $(hyperfine --version | awk '{ print $2 }'), one run per command and round"
    fi
    echo "$how; 1 warm-up round, then $1 rounds of every command in turn; medians over the rounds"
}

# bench_time RUNS DIR NAME1 CMD1 [NAME2 CMD2 ...]
# Runs every shell command line once to warm up, then RUNS rounds of each command in turn,
# and leaves the wall-clock times in seconds in DIR/NAME, one per line, round by round. The
# commands take turns so that a change in the load of a shared machine falls on all of them
# alike, and the runs of one round can be compared with each other. BENCH_PREPARE, when set,
# is a shell command line run untimed before every run (for example, removing the previous
# run's output, so that no run pays for freeing what another wrote).
bench_time() {
    local runs=$1 dir=$2
    shift 2
    mkdir -p -- "$dir"
    local names=() cmds=()
    while (($# > 0)); do
        names+=("$1")
        cmds+=("$2")
        shift 2
    done
    local i round start end args=()
    for i in "${!names[@]}"; do
        : >"$dir/${names[$i]}"
        args+=(-n "${names[$i]}" "${cmds[$i]}")
    done
    local prepare=()
    [[ -n ${BENCH_PREPARE:-} ]] && prepare=(--prepare "$BENCH_PREPARE")
    for ((round = 0; round <= runs; round++)); do
        if bench_have_hyperfine; then
            hyperfine --style none --runs 1 "${prepare[@]}" --export-json "$dir/round.json" \
                "${args[@]}" >/dev/null
            ((round == 0)) && continue
            python3 - "$dir" "$dir/round.json" <<'EOF2'
import json, sys
out, path = sys.argv[1], sys.argv[2]
for result in json.load(open(path))["results"]:
    with open("%s/%s" % (out, result["command"]), "a") as f:
        f.write("".join("%.9f\n" % t for t in result["times"]))
EOF2
        else
            for i in "${!names[@]}"; do
                [[ -n ${BENCH_PREPARE:-} ]] && (eval "$BENCH_PREPARE") >/dev/null 2>&1
                start=$EPOCHREALTIME
                (eval "${cmds[$i]}") >/dev/null 2>&1
                end=$EPOCHREALTIME
                ((round == 0)) && continue
                python3 -c 'import sys; print("%.9f" % (float(sys.argv[2]) - float(sys.argv[1])))' \
                    "$start" "$end" >>"$dir/${names[$i]}"
            done
        fi
    done
}

# bench_median FILE: the median of the numbers in FILE.
bench_median() {
    python3 -c 'import statistics, sys; print("%.6f" % statistics.median(float(l) for l in open(sys.argv[1])))' "$1"
}

# bench_ratio FILE_A FILE_B: the median over the rounds of the ratio A / B within a round,
# which a drift of the machine's load affects less than a ratio of two medians.
bench_ratio() {
    python3 - "$1" "$2" <<'EOF'
import statistics, sys
a = [float(l) for l in open(sys.argv[1])]
b = [float(l) for l in open(sys.argv[2])]
print("%.2f" % statistics.median(x / y for x, y in zip(a, b)))
EOF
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
