#!/usr/bin/env python3
"""Runs the benchmarks that have a floor and prints each figure next to its floor.

Every figure is measured in the same run as its floor and compared by the medians of CPU time
(unless the row names another measure) over at least five repetitions. The repetitions of all
benchmarks of a process are always interleaved at random, so that a change of load shifts figure
and floor alike. Each row runs in a process of its own (with the rows that share a benchmark with
it), so that the state other benchmarks of the binary leave (a heap grown by a load of 10 000
sets, caches filled by a frame) moves neither figure nor floor.
A bound is met when the median meets it on the machine as it is: each row reports the load
average sampled while its binary ran, and its spread, and a missed bound fails the run whatever
the load was.

    bench/floors.py [build/release/bench] [--repetitions N]   (N at least 5)
"""
import argparse
import json
import os
import re
import statistics
import subprocess
import tempfile
import sys

# (binary, figure, floor, how the two compare, bound[, measure])
#   "time": figure time / floor time, at most the bound
#   "speed": floor time / figure time, at least the bound
#   "limit": the figure alone (no floor), at most the bound, in the benchmark's own unit
#   "growth": figure and floor are each a pair (larger, smaller); the figure's growth from the
#             smaller to the larger over the floor's growth, at most the bound
# The measure is the CPU time unless a row names another: "real_time" (a benchmark's manual
# time) or one of its counters.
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
    ("bench_script", "BM_ScriptLoopCallingAFunction/1", "BM_ScriptLoopCallingAFunction/0", "time", 2.0),
    ("bench_script", "BM_FrameWithLiveScriptData/8192", "BM_FrameWithLiveScriptData/1536", "time", 3.0),
    ("bench_script", "BM_FrameWithLiveScriptData/65536", "BM_FrameWithLiveScriptData/1536", "time", 3.0),
    ("bench_script", "BM_ThreadWalkWithSleepingThreads/10000/1", "BM_ListWalk/10000", "time", 3.0),
    ("bench_script", "BM_ThreadWalkWithSleepingThreads/10000/0", "BM_ListWalk/10000", "time", 3.0),
    ("bench_script", "BM_StartWalkEndThreads/200000/iterations:1", None, "limit", 10.0),
    # The started program's CPU time (manual time) and its peak resident memory in MB.
    ("bench_startup", "BM_StartUp/1/manual_time", "BM_StartUp/0/manual_time", "time", 8.0, "real_time"),
    ("bench_startup", "BM_StartUp/1/manual_time", None, "limit", 10.0, "peak RSS MB"),
    ("bench_script", "BM_ScriptKeyRead/1/0", "BM_ScriptKeyRead/0/0", "time", 5.0),
    # A save beside writing, flushing, reading back and renaming the same bytes; a load beside one
    # read of the file and making the same sets.
    ("bench_app", "BM_SaveGame1000Sets", "BM_SaveFloor1000Sets", "time", 8.0),
    ("bench_app", "BM_LoadGame1000Sets", "BM_LoadFloor1000Sets", "time", 5.0),
    ("bench_app", "BM_SaveGame10000Sets", "BM_SaveFloor10000Sets", "time", 5.0),
    ("bench_app", "BM_LoadGame10000Sets", "BM_LoadFloor10000Sets", "time", 5.0),
    ("bench_scene", "BM_OpenSceneIntoCache/10000", "BM_OpenSceneIntoCache/100", "time", 1.2),
    # Each vertex stream beside a plain decoder of the same block.
    ("bench_render", "BM_DecodePositions", "BM_PlainDecodePositions", "time", 1.3),
    ("bench_render", "BM_DecodeTexCoords", "BM_PlainDecodeTexCoords", "time", 1.3),
    ("bench_render", "BM_DecodeWeights", "BM_PlainDecodeWeights", "time", 1.3),
    ("bench_render", "BM_DecodeDirections", "BM_PlainDecodeDirections", "time", 1.3),
    # DXT coding runs on several threads: the CPU time of the whole process (manual time) beside
    # libsquish on one thread.
    ("bench_render", "BM_Dxt1Decode2048Cpu/manual_time", "BM_SquishDecode2048/manual_time", "time", 1.2, "real_time"),
    ("bench_render", "BM_Dxt1EncodeRangeFit2048Cpu/manual_time", "BM_SquishEncodeRangeFit2048/manual_time", "time",
     1.2, "real_time"),
    # A texture load beside a read of its file and one copy of its levels.
    ("bench_render", "BM_LoadDxt1Chain/256/min_time:0.500", "BM_ReadAndCopyDxt1Chain/256/min_time:0.500", "time", 1.5),
    ("bench_render", "BM_LoadDxt1Chain/1024/min_time:0.500", "BM_ReadAndCopyDxt1Chain/1024/min_time:0.500", "time",
     1.5),
    ("bench_render", "BM_LoadDxt1Chain/2048/min_time:0.500", "BM_ReadAndCopyDxt1Chain/2048/min_time:0.500", "time",
     1.5),
    ("bench_render", "BM_LoadDxt5EmbeddedMips2048/min_time:1.000", "BM_ReadAndCopyDxt5Chain2048/min_time:1.000",
     "time", 1.5),
    ("bench_render", "BM_NormalMapFromHeight/256", "BM_PlainNormalLoop/256", "time", 1.5),
    ("bench_render", "BM_NormalMapFromHeight/1024", "BM_PlainNormalLoop/1024", "time", 1.5),
    ("bench_scene", "BM_ReadTransientRecords/100000", "BM_ReadTransientRecords/10000", "time", 30.0),
    ("bench_scene", "BM_ChainWorldTransforms/1000", "BM_ChainComposeFlat/1000", "time", 2.0),
    ("bench_scene", "BM_MoveTreeRootAgain/5000", "BM_MoveLoneNode", "time", 2.0),
    ("bench_scene", "BM_SetupPendingAgents/4000", "BM_SetupPendingAgents/1000", "time", 4.5),
    ("bench_scene", "BM_SetupPendingAgents/1000", "BM_MakeRuntimeSets/1000", "time", 2.5),
    ("bench_scene", "BM_OpenSceneFromArchive/1000", "BM_LoadSceneFromArchive/1000", "time", 4.0),
    ("bench_scene", "BM_ActivateLoadedScene/4000", "BM_ActivationFloor/4000", "time", 2.5),
    ("bench_scene", "BM_DeactivateScene/4000", "BM_RemovalFloor/4000", "time", 1.5),
    # Growth from 1000 to 4000 records beside the growth of the same floor: the memory of 4000
    # records leaves this machine's second-level cache where that of 1000 largely stays, so even the
    # plain objects take 4.3-8x the time for 4x the records. Linear is at most 1.1x the floor's
    # growth (4.4x on a machine where the floor grows 4x); the plain growth is printed beside it.
    ("bench_scene", ("BM_OpenSceneFromArchive/4000", "BM_OpenSceneFromArchive/1000"),
     ("BM_OpenFloor/4000", "BM_OpenFloor/1000"), "growth", 1.125),
    ("bench_scene", ("BM_ActivateLoadedScene/4000", "BM_ActivateLoadedScene/1000"),
     ("BM_ActivationFloor/4000", "BM_ActivationFloor/1000"), "growth", 1.1),
    ("bench_scene", ("BM_DeactivateScene/4000", "BM_DeactivateScene/1000"),
     ("BM_RemovalFloor/4000", "BM_RemovalFloor/1000"), "growth", 1.1),
    ("bench_scene", "BM_AgentLoop_GetWorldPos", "BM_AgentLoop_ConstantVector", "time", 1.5),
    ("bench_scene", "BM_AgentLoop_FindMixedCase", "BM_AgentLoop_ConstantVector", "time", 2.0),
    ("bench_scene", "BM_FindAgent/100", "BM_HashFindLowerCased/100", "time", 2.0),
    ("bench_scene", "BM_FindAgent/1000", "BM_HashFindLowerCased/1000", "time", 2.0),
    ("bench_scene", "BM_FindAgent/4000", "BM_HashFindLowerCased/4000", "time", 2.0),
    ("bench_render", "BM_DrawThroughRenderDevice", "BM_DrawOnTheDeviceDirectly", "time", 1.3),
    # An effect pass of 20 parameters beside the device calls it makes.
    ("bench_render", "BM_EffectBeginPassAndCommit20", "BM_EffectPassCallsOnTheDeviceDirectly", "time", 3.0),
    ("bench_scene", "BM_PickAt/1000", "BM_PickFlatFloor/1000", "time", 1.5),
    ("bench_scene", "BM_PickAt/4000", "BM_PickFlatFloor/4000", "time", 1.5),
    ("bench_render", "BM_PresentFullScreen1080", "BM_MemcpyBackBuffer1080", "time", 1.5),
    ("bench_scene", "BM_TriggerUpdateAll", "BM_TriggerIntersectsFlat", "time", 1.5),
    ("bench_scene", "BM_PhysicsFrame", "BM_PhysicsFlatTrajectories", "time", 3.0),
    # Container values stored into property keys while a script holds 4000 agents, beside the
    # same with none held: 2000 LightAddGroup calls on a lamp of an active scene (the pending
    # changes handled after them), and 2000 stores of a Set<String> grown by one name each time.
    ("bench_scene", "BM_LightAddGroup2000/4000", "BM_LightAddGroup2000/0", "time", 2.0),
    ("bench_scene", "BM_StoreGrownSet2000/4000", "BM_StoreGrownSet2000/0", "time", 2.0),
    ("bench_render", "BM_LoadFontTwoDxt5Pages512/min_time:1.000", "BM_ReadFontFileBytes/min_time:1.000", "time", 4.0),
    # A registered mesh variant found by name, beside a look-up in a map of the same symbols.
    ("bench_render", "BM_FindOrLoadVariant", "BM_SymbolMapFind", "time", 2.0),
    # A mesh of 60 000 vertices in 20 sets loaded through the cache, beside its file read through
    # the cache as plain bytes; with compressed positions and normals, beside the stream readers
    # alone on the same two blocks.
    ("bench_render", "BM_LoadMeshRaw", "BM_ReadMeshFileThroughCache", "time", 3.0),
    ("bench_render", "BM_LoadMeshCompressed", "BM_DecodeMeshBlocks", "time", 2.0),
    # A flush of 2000 items in 40 runs beside the device and effect calls it makes, issued directly.
    ("bench_render", "BM_FlushQueue2000Items40Runs", "BM_FlushCallsDirect2000Items40Runs", "time", 4.0),
    # Cameras and lights: the three nearest of a 64-light group beside a plain loop keeping the
    # three smallest squared distances over the same positions; 10 000 box tests on a camera's
    # cached planes beside placing the same corners and testing them against the same planes; the
    # view check of an unmoved camera beside reading its node's world transform.
    ("bench_camera", "BM_FindThreeNearestPointLights", "BM_PlainThreeNearestSquared", "time", 2.0),
    ("bench_camera", "BM_IsBoxVisible10000", "BM_PlainBoxCorners10000", "time", 2.0),
    ("bench_camera", "BM_UpdateViewUnmoved", "BM_ReadNodeWorldTransform", "time", 1.5),
    # The software rasteriser into a 1280 x 720 X8R8G8B8 target, beside a span fill writing one
    # colour word into every pixel row by row; the small triangles beside the flat quad.
    ("bench_raster", "BM_FlatQuad", "BM_SpanFill", "time", 4.0),
    ("bench_raster", "BM_FlatQuadDepth", "BM_SpanFill", "time", 8.0),
    ("bench_raster", "BM_BilinearMipQuadDepth", "BM_SpanFill", "time", 50.0),
    ("bench_raster", "BM_FlatTriangles200k", "BM_FlatQuad", "time", 15.0),
    ("bench_raster", "BM_ProgramCopy", "BM_SpanFill", "time", 30.0),
    # The same copy through a program that also runs a row at a time.
    ("bench_raster", "BM_ProgramCopyRows", "BM_SpanFill", "time", 30.0),
    # 10 000 textured, depth-tested triangles through "SimpleVS" and the stages covering the
    # target twice; the glow and depth-of-field passes of the post-effect chain beside the
    # textured full-screen quad.
    ("bench_raster", "BM_SimpleTriangles10k", "BM_SpanFill", "time", 120.0),
    ("bench_raster", "BM_PostEffectChain", "BM_BilinearMipQuadDepth", "time", 8.0),
    # The 299 effect binaries loaded through the cache from the game's archive, beside the same
    # files read through the cache as plain bytes.
    ("bench_render", "BM_PreloadEffectBinaries", "BM_ReadEffectFilesAsBytes", "time", 10.0),
    # One plain-road draw's lighting registers (flags 15, a group of 8 lights) and "Bump" pixel
    # stages, beside the same device calls issued on the device directly.
    ("bench_render", "BM_PlainRoadLightingAndBumpStages", "BM_PlainRoadCallsDirect", "time", 4.0),
    # The plain road's vertex programs over 65 535 vertices beside one 4x4 transform each; one
    # draw's SetConstants of "Bump" beside its device calls issued directly.
    ("bench_render", "BM_VertexProgramSimple", "BM_VertexPlainTransform", "time", 8.0),
    ("bench_render", "BM_VertexProgramSimpleDeform", "BM_VertexPlainTransform", "time", 16.0),
    ("bench_render", "BM_VertexProgramBump", "BM_VertexPlainTransform", "time", 16.0),
    ("bench_render", "BM_VertexProgramCartoonDeformShade", "BM_VertexPlainTransform", "time", 16.0),
    ("bench_render", "BM_BumpSetConstants", "BM_BumpSetConstantsCallsDirect", "time", 4.0),
    # Effect parameter interfaces: the seven of one draw gathered (16 lights in the group) beside a
    # CRC-32 and a copy of the same 432 image bytes; a run of 1000 items with matching serials
    # beside one whose serials all change; 18 skinning matrices computed beside 18 plain 4 x 4
    # products, and found again beside computed.
    ("bench_render", "BM_GatherSevenInterfaces", "BM_Crc32AndCopyInterfaceBytes", "time", 4.0),
    ("bench_render", "BM_ApplyRun1000SerialsMatch", "BM_ApplyRun1000SerialsChange", "time", 0.2),
    ("bench_render", "BM_SkinningGetMiss18", "BM_Plain18MatrixProducts", "time", 4.0),
    ("bench_render", "BM_SkinningGetHit18", "BM_SkinningGetMiss18", "time", 0.05),
    # A 1280 x 720 frame shown in the window (needs an X display: run this list under xvfb-run),
    # beside a memcpy of its bytes; wall time, the display server's part included.
    ("bench_display", "BM_ShowFrame1280x720/real_time", "BM_MemcpyFrame1280x720/real_time", "time", 4.0,
     "real_time"),
    # The mesh object: "Render Constant Alpha" on a mesh of 65 535 vertices beside a plain loop
    # writing the same floats into a locked buffer of the same size; the texture animation of 20
    # instances with two animated values each beside the ComputeValue calls of the same mixers.
    ("bench_render", "BM_SetConstantAlpha65535", "BM_PlainAlphaFill65535", "time", 2.0),
    ("bench_render", "BM_UpdateAnimatedValues20x2", "BM_MixerComputeValues20x2", "time", 3.0),
    # The text object: the layout walk over a wrapped 2000-character page in a 10-point font beside a
    # plain loop summing the same glyph advances through the font; building the glyph quads of
    # that page (pages, buffers made, filled) beside a plain loop writing the same vertex bytes
    # into buffers made the same way.
    ("bench_render", "BM_TextLayoutPage2000", "BM_PlainAdvanceSum2000", "time", 3.0),
    ("bench_render", "BM_TextBuildQuads2000", "BM_PlainQuadWrite2000", "time", 2.0),
    # A static mesh of 20 sets drawn by its object in the main pass on each road (the effect
    # road's queue and flush included), beside the device calls that frame makes, issued
    # directly; the post-effect chain's own work for a frame with glow and depth of field (queue,
    # targets, both trees, every full-screen quad), beside its device calls issued directly.
    ("bench_render", "BM_MeshRender20SetsEffectRoad", "BM_MeshRender20SetsEffectRoadCallsDirect", "time", 3.0),
    ("bench_render", "BM_MeshRender20SetsPlainRoad", "BM_MeshRender20SetsPlainRoadCallsDirect", "time", 3.0),
    ("bench_render", "BM_PostChainGlowAndDepthOfField", "BM_PostChainCallsDirect", "time", 2.0),
    # A 640 x 480 frame of the demo's scene drawn by the software rasteriser, in ms of CPU time: on
    # the plain road (the classic shaders), and on the effect road (shader path 3) through the
    # post-effect chain with glow and depth of field.
    ("bench_raster", "BM_DemoFramePlainRoad", None, "limit", 10.0),
    ("bench_raster", "BM_DemoFrameEffectRoadGlowAndDepthOfField", None, "limit", 33.0),
]


def load_average():
    """The one-minute load average of the machine."""
    try:
        return os.getloadavg()[0]
    except OSError:
        with open("/proc/loadavg") as f:
            return float(f.read().split()[0])


def run(binary, names, measures, repetitions):
    """Runs the benchmarks of one binary, their repetitions interleaved at random; answers the
    median of each (benchmark, measure) and the load averages sampled before, during and after."""
    pattern = "^(" + "|".join(re.escape(n) for n in names) + ")$"
    loads = [load_average()]
    # The results go to a file of their own: the engine may print log lines while it runs.
    with tempfile.NamedTemporaryFile(suffix=".json") as results, tempfile.TemporaryFile() as output:
        process = subprocess.Popen(
            [binary, "--benchmark_filter=" + pattern, "--benchmark_repetitions=%d" % repetitions,
             "--benchmark_enable_random_interleaving=true",
             "--benchmark_out=" + results.name, "--benchmark_out_format=json"],
            stdout=output, stderr=subprocess.STDOUT)
        while True:
            try:
                process.wait(timeout=LOAD_SAMPLE_SECONDS)
                break
            except subprocess.TimeoutExpired:
                loads.append(load_average())
        loads.append(load_average())
        if process.returncode != 0:
            output.seek(0)
            sys.stderr.write(output.read().decode(errors="replace"))
            raise subprocess.CalledProcessError(process.returncode, binary)
        report = json.load(results)
    values = {}
    for b in report["benchmarks"]:
        if b.get("run_type") == "iteration" and not b.get("error_occurred"):
            for measure in measures:
                if measure in b:
                    values.setdefault((b["run_name"], measure), []).append(b[measure])
    return {key: statistics.median(v) for key, v in values.items()}, loads


# Seconds between two samples of the load average while a binary runs.
LOAD_SAMPLE_SECONDS = 1.0
# A median is taken over at least this many repetitions.
MIN_REPETITIONS = 5


# Figures that leave the process changed for what runs after them (hundreds of MB of script
# memory made and freed): each runs with its floor in a process of its own.
ALONE = {
    "BM_FrameWithLiveScriptData/65536",
    "BM_StartWalkEndThreads/200000/iterations:1",
}
# Figures whose fixtures keep device buffers for the whole process: benchmarks that make a device
# of their own reset the device layer when they end, so these run apart from them.
ALONE |= {
    "BM_LoadMeshRaw",
    "BM_LoadMeshCompressed",
    "BM_FlushQueue2000Items40Runs",
}
# Figures whose fixture keeps the engine's own device, started on its effect set, for the process.
ALONE |= {
    "BM_MeshRender20SetsEffectRoad",
    "BM_MeshRender20SetsPlainRoad",
    "BM_PostChainGlowAndDepthOfField",
}
# Figures whose fixture keeps the engine's device with the rasteriser installed and the demo's
# scene open for the process.
ALONE |= {
    "BM_DemoFramePlainRoad",
    "BM_DemoFrameEffectRoadGlowAndDepthOfField",
}


def measure_of(row):
    return row[5] if len(row) > 5 else "cpu_time"


def names_of(row):
    """The benchmarks a row reads: its figure and floor, each a name, a pair of names or none."""
    names = []
    for n in row[1:3]:
        if isinstance(n, tuple):
            names += n
        elif n:
            names.append(n)
    return names


def label_of(name):
    """A benchmark's name, or a pair's as "BM_X/4000:1000"."""
    if not isinstance(name, tuple):
        return name
    larger, smaller = name
    prefix = os.path.commonprefix([larger, smaller])
    prefix = prefix[:prefix.rfind("/") + 1] if "/" in prefix else ""
    return "%s:%s" % (larger, smaller[len(prefix):])


def linked_rows(rows):
    """Splits rows into groups that share no benchmark: each group runs in a process of its own,
    so a row's figure and floor meet only the state they leave each other (heap, caches, kept
    buffers), not that of every other benchmark of the binary."""
    groups = []
    for row in rows:
        names = set(names_of(row))
        linked = [g for g in groups if names & g[0]]
        merged = (names.union(*(g[0] for g in linked)), [r for g in linked for r in g[1]] + [row])
        groups = [g for g in groups if g not in linked] + [merged]
    # Keep the table's order within a group.
    return [sorted(g[1], key=rows.index) for g in groups]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder", nargs="?", default="build/release/bench")
    parser.add_argument("--repetitions", type=int, default=MIN_REPETITIONS)
    # Accepted for older command lines: the repetitions are always interleaved.
    parser.add_argument("--interleave", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.repetitions < MIN_REPETITIONS:
        parser.error("a bound is judged on the median of at least %d repetitions" % MIN_REPETITIONS)

    groups = []
    for binary in sorted({f[0] for f in FLOORS}):
        shared = [f for f in FLOORS if f[0] == binary and f[1] not in ALONE]
        groups += [(binary, rows) for rows in linked_rows(shared)]
        groups += [(binary, [f]) for f in FLOORS if f[0] == binary and f[1] in ALONE]
    medians = {}
    loads = {}
    for binary, rows in groups:
        names = sorted({n for f in rows for n in names_of(f)})
        measures = sorted({measure_of(f) for f in rows})
        result, samples = run(os.path.join(args.folder, binary), names, measures, args.repetitions)
        for f in rows:
            medians[id(f)] = result
            loads[id(f)] = samples

    failed = False
    print("%-44s %-34s %10s %10s %7s %9s %-17s" % ("figure", "floor", "figure", "floor", "ratio", "bound", "load (min-max)"))
    for row in FLOORS:
        _, figure, floor, kind, bound = row[:5]
        measure = measure_of(row)
        result = medians[id(row)]
        samples = loads[id(row)]
        load = "%5.2f (%.2f-%.2f)" % (statistics.median(samples), min(samples), max(samples))
        label = label_of(figure) if measure == "cpu_time" else "%s [%s]" % (label_of(figure), measure)
        # A benchmark that stopped with an error (the window row without a display) has no figure.
        if any((n, measure) not in result for n in names_of(row)):
            failed = True
            print("%-44s %-34s %s" % (label, label_of(floor) or "-", "NOT MEASURED (the benchmark reported an error)"))
            continue
        if kind == "growth":
            a = result[(figure[0], measure)] / result[(figure[1], measure)]
            b = result[(floor[0], measure)] / result[(floor[1], measure)]
            ok = a / b <= bound
            failed |= not ok
            print("%-44s %-34s %10.2f %10.2f %7.2f %3s %5.2f %-17s %s" % (
                label, label_of(floor), a, b, a / b, "<=", bound, load, "" if ok else "MISSED"))
            continue
        a = result[(figure, measure)]
        if kind == "limit":
            ok = a <= bound
            failed |= not ok
            print("%-44s %-34s %10.1f %10s %7s %3s %5.2f %-17s %s" % (
                label, "-", a, "-", "-", "<=", bound, load, "" if ok else "MISSED"))
            continue
        b = result[(floor, measure)]
        ratio = b / a if kind == "speed" else a / b
        ok = ratio >= bound if kind == "speed" else ratio <= bound
        failed |= not ok
        print("%-44s %-34s %10.1f %10.1f %7.2f %3s %5.2f %-17s %s" % (
            label, floor, a, b, ratio, ">=" if kind == "speed" else "<=", bound, load, "" if ok else "MISSED"))
    print("(medians of %d interleaved repetitions per iteration, in the benchmarks' own units; CPU time"
          " unless a measure is named; load: the one-minute load average sampled every %g s while the"
          " row's binary ran, median and range; a growth row's figure and floor are each the ratio of"
          " its pair)" % (args.repetitions, LOAD_SAMPLE_SECONDS))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
