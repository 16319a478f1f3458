#!/usr/bin/env python3
"""Runs the benchmarks that have a floor and prints each figure next to its floor.

Every figure is measured in the same run as its floor and compared by the medians of CPU time.
On a machine busy with other work, --interleave spreads the repetitions of all benchmarks at
random, so that a change of load shifts figure and floor alike (the system heap's floors then
run on a heap the other benchmarks have used).

    bench/floors.py [build/release/bench] [--repetitions N] [--interleave]
"""
import argparse
import json
import os
import statistics
import subprocess
import sys

# (binary, figure, floor, how the two compare, bound)
#   "time": figure time / floor time, at most the bound
#   "speed": floor time / figure time, at least the bound
FLOORS = [
    ("bench_core", "BM_Crc32_Engine/1048576", "BM_Crc32_Zlib/1048576", "speed", 0.9),
    ("bench_core", "BM_SymbolHash/16", "BM_SymbolHash_Bytewise/16", "speed", 2.0),
    ("bench_core", "BM_SymbolHash/32", "BM_SymbolHash_Bytewise/32", "speed", 2.0),
    ("bench_core", "BM_SymbolHash/1024", "BM_SymbolHash_Bytewise/1024", "speed", 4.0),
    ("bench_core", "Tlsf/AllocFreePair", "Malloc/AllocFreePair", "time", 1.5),
    ("bench_core", "Tlsf/Churn4096", "Malloc/Churn4096", "time", 1.5),
    ("bench_core", "Tlsf/Batch1024", "Malloc/Batch1024", "time", 1.5),
    ("bench_resources", "BM_Root_OpenRead2000", "BM_Fopen_OpenRead2000", "time", 1.5),
    ("bench_resources", "BM_Root_LookupLastOf20_MixedCase", "BM_Root_LookupLastOf20_ExactCase", "time", 2.0),
    ("bench_render", "BM_DecodePositions", "BM_MemcpyDecodedSize/12", "time", 20.0),
    ("bench_render", "BM_DecodeTexCoords", "BM_MemcpyDecodedSize/8", "time", 20.0),
    ("bench_render", "BM_DecodeWeights", "BM_MemcpyDecodedSize/12", "time", 20.0),
    ("bench_render", "BM_DecodeDirections", "BM_MemcpyDecodedSize/12", "time", 50.0),
]


def run(binary, names, repetitions, interleave):
    pattern = "^(" + "|".join(names) + ")$"
    out = subprocess.run(
        [binary, "--benchmark_filter=" + pattern, "--benchmark_repetitions=%d" % repetitions,
         "--benchmark_enable_random_interleaving=%s" % ("true" if interleave else "false"),
         "--benchmark_format=json"],
        check=True, capture_output=True, text=True).stdout
    times = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") == "iteration":
            times.setdefault(b["run_name"], []).append(b["cpu_time"])
    return {name: statistics.median(values) for name, values in times.items()}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder", nargs="?", default="build/release/bench")
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--interleave", action="store_true")
    args = parser.parse_args()

    medians = {}
    for binary in sorted({f[0] for f in FLOORS}):
        names = [n for f in FLOORS if f[0] == binary for n in f[1:3]]
        medians.update(run(os.path.join(args.folder, binary), names, args.repetitions, args.interleave))

    failed = False
    print("%-34s %-30s %12s %12s %7s %9s" % ("figure", "floor", "figure", "floor", "ratio", "bound"))
    for _, figure, floor, kind, bound in FLOORS:
        a, b = medians[figure], medians[floor]
        ratio = b / a if kind == "speed" else a / b
        ok = ratio >= bound if kind == "speed" else ratio <= bound
        failed |= not ok
        print("%-34s %-30s %12.1f %12.1f %7.2f %3s %5.2f %s" % (
            figure, floor, a, b, ratio, ">=" if kind == "speed" else "<=", bound, "" if ok else "MISSED"))
    print("(medians of CPU time per iteration, in the benchmarks' own units)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
