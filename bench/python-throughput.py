#!/usr/bin/python3
"""Calls a second of the Python module on 0.5 s stereo clips, with one thread and with two, next to
the render tool on the same clips: one batch run, and one process per clip. Not part of ctest.

Usage: bench/python-throughput.py [BUILD_DIR] (default build/release), under Debian's python3.
It loads the build tree's module and bundle, and prints calls per second and the speed-up of two
threads over one, with the target it is held to (1.7 times, 500 calls a second on 2 cores)."""
import os
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

import numpy as np
import soundfile

build = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "build" / "release").resolve()
sys.path.insert(0, str(build / "python" / "module"))
import reelsmear  # noqa: E402

BUNDLE = str(build / "REELSMEAR_artefacts" / "Release" / "VST3" / "REELSMEAR.vst3")
TOOL = str(build / "tools" / "render" / "reelsmear-render")
RATE, CALLS, SUBPROCESS_CALLS = 48000, 1000, 100
SETTINGS = dict(warp=25.0, stretch=300.0, feedback=40.0)

rng = np.random.default_rng(1)
clips = [(rng.standard_normal((2, RATE // 2)) * 0.25).astype(np.float32) for _ in range(CALLS)]


def module_rate(threads, tail="plugin"):
    """Calls per second, the clips shared out between threads, each with an Effect of its own."""
    effects = [reelsmear.Effect(seed=i, path=BUNDLE, **SETTINGS) for i in range(threads)]
    effects[0].process(clips[0], RATE)   # the bundle is loaded once per process, before the clock

    def run(i):
        for x in clips[i::threads]:
            effects[i].process(x, RATE, tail=tail)

    workers = [threading.Thread(target=run, args=(i,)) for i in range(threads)]
    start = time.perf_counter()
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    return CALLS / (time.perf_counter() - start)


def tool_rates(folder):
    inputs = []
    for i, x in enumerate(clips):
        path = folder / f"clip{i:04}.wav"
        soundfile.write(path, x.T, RATE, subtype="FLOAT")
        inputs.append(str(path))
    common = ["--plugin", BUNDLE, "--seed", "1", "--bits", "32", "--quiet",
              "--warp", "25", "--stretch", "300", "--feedback", "40"]

    start = time.perf_counter()
    subprocess.run([TOOL, *inputs, "--out-dir", str(folder / "batch"), "--jobs", "2", *common], check=True)
    batch = CALLS / (time.perf_counter() - start)

    start = time.perf_counter()
    for i, path in enumerate(inputs[:SUBPROCESS_CALLS]):
        subprocess.run([TOOL, path, str(folder / f"single{i}.wav"), *common], check=True)
    single = SUBPROCESS_CALLS / (time.perf_counter() - start)
    return batch, single


one, two = module_rate(1), module_rate(2)
# Without the tail a call renders a fifth of the audio: what the calls themselves cost.
one_bare, two_bare = module_rate(1, tail=0), module_rate(2, tail=0)
with tempfile.TemporaryDirectory() as folder:
    batch, single = tool_rates(Path(folder))

print(f"{CALLS} calls on 0.5 s stereo clips at {RATE} Hz (+ the plug-in's 2 s tail), {os.cpu_count()} cores:")
print(f"  reelsmear module, 1 thread     {one:8.1f} calls/s")
print(f"  reelsmear module, 2 threads    {two:8.1f} calls/s   {two / one:.2f} x one thread (target 1.7 x, 500 calls/s)")
print(f"  without the tail (tail=0): 1 thread {one_bare:.1f}, 2 threads {two_bare:.1f} calls/s, {two_bare / one_bare:.2f} x")
print(f"  reelsmear-render batch, 2 jobs {batch:8.1f} files/s")
print(f"  reelsmear-render per clip      {single:8.1f} files/s   (a process per clip, {SUBPROCESS_CALLS} clips)")
