"""process() returns exactly the samples that reelsmear-render --bits 32 writes for the same input,
settings, seed, tail and block size."""
import numpy as np
import pytest

from conftest import clip

# id: channels, rate, Effect settings, process() options, the render tool's options
CASES = {
    "mono 44.1 kHz defaults": (1, 44100, {}, {}, []),
    "stereo 48 kHz": (2, 48000, dict(warp=25.0, stretch=300.0, feedback=40.0), {},
                      ["--warp", 25, "--stretch", 300, "--feedback", 40]),
    "stereo 96 kHz Warp 100": (2, 96000, dict(warp=100.0), dict(tail=0.5), ["--warp", 100, "--tail", 0.5]),
    "mono 48 kHz Feedback 120": (1, 48000, dict(feedback=120.0, stretch=90.0), dict(tail=1.5),
                                 ["--feedback", 120, "--stretch", 90, "--tail", 1.5]),
    "stereo automatic tail": (2, 48000, dict(stretch=40.0, feedback=30.0), dict(tail="auto:20"),
                              ["--stretch", 40, "--feedback", 30, "--tail", "auto:20"]),
    "mono no tail, blocks of 100": (1, 44100, dict(warp=60.0, block_size=100), dict(tail=0),
                                    ["--warp", 60, "--block", 100, "--tail", 0]),
}

AUTOMATION = [(0.05, "Stretch", 750.0), (0.3, "feedback", 90.0), (0.25, "Stretch", 120.0), (0.6, "Warp", 80.0)]


def automation_file(tmp_path):
    path = tmp_path / "moves.txt"
    path.write_text("".join(f"{t} {name} {value}\n" for t, name, value in AUTOMATION))
    return path


@pytest.mark.parametrize("case", CASES.values(), ids=CASES.keys())
@pytest.mark.parametrize("seed", [7, 281474976710655])
def test_same_bits_as_the_render_tool(make_effect, render, case, seed):
    channels, rate, settings, options, tool_options = case
    x = clip(channels, rate // 2)
    fx = make_effect(seed=seed, **settings)
    y = fx.process(x if channels == 2 else x[0], rate, **options)
    expected = render(x, rate, "--seed", seed, *tool_options)
    assert y.shape == ((expected.shape[1],) if channels == 1 else expected.shape)
    assert y.tobytes() == expected.tobytes()


@pytest.mark.parametrize("ramp", [False, True], ids=["steps", "ramps"])
def test_automation_gives_the_render_tools_bits(make_effect, render, tmp_path, ramp):
    x = clip(2, 48000)
    y = make_effect(seed=3, warp=10.0).process(x, 48000, automation=AUTOMATION, ramp=ramp, tail=0.5)
    expected = render(x, 48000, "--seed", 3, "--warp", 10, "--tail", 0.5, "--automate", automation_file(tmp_path),
                      *(["--automate-ramp"] if ramp else []))
    assert y.tobytes() == expected.tobytes()


def test_a_preset_gives_the_render_tools_bits(make_effect, render, tmp_path, bundle):
    preset = tmp_path / "Slow Wobble.vstpreset"
    render(clip(1, 100), 48000, "--warp", 70, "--stretch", 450, "--feedback", 65, "--save-preset", preset, "--tail", 0)
    x = clip(2, 22050)
    fx = make_effect(seed=11, preset=str(preset), feedback=20.0)
    assert (fx.warp, fx.stretch, fx.feedback) == (70.0, 450.0, 20.0)
    y = fx.process(x, 44100)
    assert y.tobytes() == render(x, 44100, "--seed", 11, "--preset", preset, "--feedback", 20).tobytes()


def test_nan_samples_go_through_as_in_the_render_tool(make_effect, render):
    x = clip(2, 24000)
    x[0, 100:200] = np.nan
    x[1, 5000] = np.inf
    y = make_effect(seed=5, warp=30.0).process(x, 48000, tail=0.5)
    assert y.tobytes() == render(x, 48000, "--seed", 5, "--warp", 30, "--tail", 0.5).tobytes()
