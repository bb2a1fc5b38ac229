"""Fixtures of the Python module's tests: the module, the bundle it hosts and the render tool that
it must agree with, all named by the environment that tests/CMakeLists.txt (or the package check)
gives. Without REELSMEAR_BUILT_BUNDLE the module must find the bundle itself, as an installed
one does."""
import os
import subprocess
import sys

import numpy as np
import pytest
import soundfile


@pytest.fixture(scope="session")
def reelsmear():
    import reelsmear as module
    return module


@pytest.fixture(scope="session")
def bundle():
    """path= for every Effect: the build tree's bundle, or None where the module finds its own."""
    return os.environ.get("REELSMEAR_BUILT_BUNDLE")


@pytest.fixture(scope="session")
def lv2_bundle():
    """The build tree's LV2 bundle, else the installed one; skipped where there is neither."""
    path = os.environ.get("REELSMEAR_BUILT_LV2_BUNDLE", "/usr/lib/lv2/REELSMEAR.lv2")
    if not os.path.isdir(path):
        pytest.skip("no REELSMEAR.lv2 to load")
    return path


@pytest.fixture(scope="session")
def python_command():
    """The interpreter that runs these tests, as a command a child process can start: in the
    cross build sys.executable is an arm64 program that only the emulator launcher runs."""
    return os.environ.get("REELSMEAR_PYTHON", sys.executable)


@pytest.fixture(scope="session")
def make_effect(reelsmear, bundle):
    def make(**settings):
        if bundle is not None:
            settings.setdefault("path", bundle)
        return reelsmear.Effect(**settings)
    return make


def clip(channels, frames, seed=1):
    """Noise bursts with silence between them, (channels, frames) float32, the same for a seed."""
    rng = np.random.default_rng(seed)
    x = rng.standard_normal((channels, frames)).astype(np.float32) * np.float32(0.25)
    x[:, frames // 3: 2 * frames // 3] = 0.0
    return x


@pytest.fixture(scope="session")
def render(bundle, tmp_path_factory):
    """reelsmear-render on x (channels, frames) with these options, --bits 32; its samples, (channels, frames)."""
    tool = os.environ["REELSMEAR_RENDER_TOOL"]
    folder = tmp_path_factory.mktemp("render")
    count = iter(range(1_000_000))

    def run(x, rate, *options):
        n = next(count)
        source, target = folder / f"in{n}.wav", folder / f"out{n}.wav"
        soundfile.write(source, x.T, rate, subtype="FLOAT")
        plugin = ["--plugin", bundle] if bundle is not None else []
        subprocess.run([tool, str(source), str(target), "--bits", "32", "--quiet", *plugin, *map(str, options)],
                       check=True)
        samples, written_rate = soundfile.read(target, dtype="float32", always_2d=True)
        assert written_rate == rate
        return np.ascontiguousarray(samples.T)

    return run
