#!/usr/bin/env python3
"""Compares two builds of one benchmark binary row by row: the old and the new binary are run in
alternation, one process each, a row per process, so that a change of load shifts both columns
alike. Each column is the median CPU time of its processes (one repetition a process, the
benchmark's own iteration count); the ratio is new over old.

    bench/compare.py OLD_BINARY NEW_BINARY [--filter REGEX] [--processes N]   (N at least 5)
"""
import argparse
import json
import re
import statistics
import subprocess
import sys
import tempfile


def rows_of(binary, pattern):
    listed = subprocess.run([binary, "--benchmark_list_tests"], capture_output=True, text=True, check=True)
    return [name for name in listed.stdout.split() if re.search(pattern, name)]


def cpu_time(binary, row):
    with tempfile.NamedTemporaryFile(suffix=".json") as results:
        subprocess.run([binary, "--benchmark_filter=^" + re.escape(row) + "$", "--benchmark_out=" + results.name,
                        "--benchmark_out_format=json"], capture_output=True, check=True)
        report = json.load(open(results.name))
    runs = [b for b in report["benchmarks"] if b.get("run_type", "iteration") == "iteration"]
    # A row timed by hand (manual_time) gives its own measure in real_time.
    measure = "real_time" if row.endswith("manual_time") else "cpu_time"
    return runs[0][measure], runs[0]["time_unit"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--filter", default=".")
    parser.add_argument("--processes", type=int, default=5)
    args = parser.parse_args()
    if args.processes < 5:
        sys.exit("at least 5 processes a row")
    rows = rows_of(args.old, args.filter)
    print("%-60s %12s %12s %7s" % ("row", "old", "new", "new/old"))
    worst = 0.0
    for row in rows:
        old, new = [], []
        for _ in range(args.processes):
            t, unit = cpu_time(args.old, row)
            old.append(t)
            t, unit = cpu_time(args.new, row)
            new.append(t)
        o, n = statistics.median(old), statistics.median(new)
        worst = max(worst, n / o)
        print("%-60s %10.4g%-2s %10.4g%-2s %7.3f" % (row, o, unit, n, unit, n / o), flush=True)
    print("largest new/old: %.3f" % worst)


if __name__ == "__main__":
    main()
