#!/usr/bin/env python3
"""Times shell command lines in rounds, for bench_time in common.sh.

  rounds.py RUNS DIR WARMUP PREPARE NAME1 CMD1 [NAME2 CMD2 ...]

Runs WARMUP rounds that are not counted, then RUNS rounds; in every round each command runs
once, in the order given. Each counted run appends its wall-clock time in seconds to DIR/NAME
and its CPU time (user + system, of the command and of every process and thread it waited
for) to DIR/NAME.cpu, one figure per line, round by round. PREPARE, when not empty, is a shell
command line run untimed before every run.

With hyperfine on PATH (and NO_HYPERFINE not 1) a round is one call of hyperfine, one run of
each command; its JSON export gives the wall time ("times") and the CPU time ("user" +
"system", which hyperfine takes from getrusage of its children), both less what starting the
shell costs. Otherwise each run is `bash -c CMD`, its wall time the time from starting it to
its end and its CPU time the resource usage that wait4 reports for it, the shell's start
included.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time


def hyperfine_round(names, commands, prepare):
    with tempfile.NamedTemporaryFile(suffix=".json") as export:
        args = ["hyperfine", "--style", "none", "--runs", "1", "--export-json", export.name]
        if prepare:
            args += ["--prepare", prepare]
        for name, command in zip(names, commands):
            args += ["-n", name, command]
        subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
        results = {r["command"]: r for r in json.load(open(export.name))["results"]}
    return [(results[n]["times"][0], results[n]["user"] + results[n]["system"]) for n in names]


def plain_run(command, prepare):
    quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
    if prepare:
        subprocess.run(["bash", "-c", prepare], **quiet)
    start = time.perf_counter()
    child = subprocess.Popen(["bash", "-c", command], **quiet)
    # wait4 rather than Popen.wait: the usage it reports is the child's, with that of every
    # process the child waited for.
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit("rounds.py: status %d from: %s" % (child.returncode, command))
    return wall, usage.ru_utime + usage.ru_stime


def main():
    runs, out, warmup, prepare = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), sys.argv[4]
    names, commands = sys.argv[5::2], sys.argv[6::2]
    hyperfine = os.environ.get("NO_HYPERFINE", "0") != "1" and shutil.which("hyperfine")
    os.makedirs(out, exist_ok=True)
    for name in names:
        for suffix in ("", ".cpu"):
            open(os.path.join(out, name + suffix), "w").close()
    for round_ in range(warmup + runs):
        if hyperfine:
            times = hyperfine_round(names, commands, prepare)
        else:
            times = [plain_run(c, prepare) for c in commands]
        if round_ < warmup:
            continue
        for name, (wall, cpu) in zip(names, times):
            for suffix, value in (("", wall), (".cpu", cpu)):
                with open(os.path.join(out, name + suffix), "a") as f:
                    f.write("%.9f\n" % value)


if __name__ == "__main__":
    main()
