"""Threads and processes: two Effects in two threads give the bits that one thread gives; one Effect
used by two threads at once refuses the second, and neither corrupts nor deadlocks; a child after
a fork makes and uses Effects of its own."""
import os
import signal
import subprocess
import textwrap
import threading

import numpy as np
import pytest

from conftest import clip

SETTINGS = dict(warp=50.0, stretch=200.0, feedback=70.0)


def test_two_effects_in_two_threads_give_the_same_bits(make_effect):
    inputs = [clip(2, 24000, seed=s) for s in (1, 2)]
    alone = [make_effect(seed=s, **SETTINGS).process(x, 48000) for s, x in zip((1, 2), inputs)]
    results = [None, None]

    def run(i):
        fx = make_effect(seed=i + 1, **SETTINGS)
        for _ in range(5):
            results[i] = fx.process(inputs[i], 48000)

    threads = [threading.Thread(target=run, args=(i,)) for i in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=120)
        assert not t.is_alive()
    assert [r.tobytes() for r in results] == [a.tobytes() for a in alone]


def test_one_effect_from_two_threads_refuses_the_second(make_effect):
    fx = make_effect(seed=3, **SETTINGS)
    long_clip = clip(2, 48000 * 30)
    expected = fx.process(long_clip, 48000)
    result, started = {}, threading.Event()

    def run():
        started.set()
        while "y" not in result:   # until it gets in ahead of the main thread's short calls
            try:
                result["y"] = fx.process(long_clip, 48000)
            except RuntimeError:
                pass

    worker = threading.Thread(target=run)
    worker.start()
    started.wait()
    refusals = {"process": 0, "attribute": 0}
    while worker.is_alive():
        for kind, call in (("process", lambda: fx.process(clip(1, 100)[0], 48000, tail=0)),
                           ("attribute", lambda: setattr(fx, "feedback", SETTINGS["feedback"]))):
            try:
                call()
            except RuntimeError as error:
                assert "in use by another thread" in str(error)
                refusals[kind] += 1
    worker.join(timeout=120)
    assert refusals["process"] > 0 and refusals["attribute"] > 0
    assert result["y"].tobytes() == expected.tobytes()


def run_in_child(work):
    """Runs work() in a forked child, which ends with 0 if it returns and 1 if it raises or hangs."""
    pid = os.fork()
    if pid == 0:
        status = 1
        try:
            signal.alarm(60)
            work()
            status = 0
        except BaseException as error:
            print("child:", repr(error), flush=True)
        finally:
            os._exit(status)
    _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status)


def test_a_forked_child_makes_and_uses_effects_of_its_own(make_effect, tmp_path, monkeypatch):
    # The child's copy of the bundle goes here, as it ends without running its exit handlers.
    monkeypatch.setenv("TMPDIR", str(tmp_path))
    parents = make_effect(seed=8, **SETTINGS)
    x = clip(2, 12000)
    expected = parents.process(x, 44100)

    def child():
        assert make_effect(seed=8, **SETTINGS).process(x, 44100).tobytes() == expected.tobytes()
        with pytest.raises(RuntimeError, match="made in another process"):
            parents.process(x, 44100)

    assert run_in_child(child) == 0
    assert [p.name for p in tmp_path.glob("reelsmear-bundles-*/*/*")] == ["REELSMEAR.vst3"]
    # The parent's own Effect is untouched by what the child did.
    assert parents.process(x, 44100).tobytes() == expected.tobytes()


def test_a_forked_child_uses_the_lv2_bundle_too(make_effect, lv2_bundle, tmp_path, monkeypatch):
    monkeypatch.setenv("TMPDIR", str(tmp_path))
    x = clip(2, 12000)
    expected = make_effect(path=lv2_bundle, warp=0.0, stretch=80.0).process(x, 44100, tail=0.5)

    def child():
        y = make_effect(path=lv2_bundle, warp=0.0, stretch=80.0).process(x, 44100, tail=0.5)
        assert y.tobytes() == expected.tobytes()

    assert run_in_child(child) == 0
    assert [p.name for p in tmp_path.glob("reelsmear-bundles-*/*/*")] == ["REELSMEAR.lv2"]


def test_stderr_of_another_thread_stays_in_order_while_effects_are_made(bundle, python_command):
    # Its own process: the lines are read from its real standard error, as a terminal shows them.
    program = textwrap.dedent(f"""
        import sys, threading, reelsmear
        done = threading.Event()
        def make():
            for _ in range(8):
                reelsmear.Effect(seed=1, path={bundle!r})
            done.set()
        maker = threading.Thread(target=make)
        maker.start()
        n = 0
        while not done.is_set() or n < 200:
            sys.stderr.write(f"line {{n}}\\n")
            sys.stderr.flush()
            n += 1
        maker.join()
        print(n)
    """)
    result = subprocess.run([python_command, "-c", program], capture_output=True, text=True, timeout=300, check=True)
    count = int(result.stdout)
    lines = [line for line in result.stderr.splitlines() if line.startswith("line ")]
    assert lines == [f"line {n}" for n in range(count)]
