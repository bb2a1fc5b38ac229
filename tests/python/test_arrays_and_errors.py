"""What process() takes and refuses, and how the settings are checked: the render tool's wording,
TypeError for a wrong type, ValueError for a wrong value."""
import numpy as np
import pytest

from conftest import clip


@pytest.fixture(scope="module")
def fx(make_effect):
    return make_effect(seed=2, warp=40.0, stretch=60.0)


@pytest.fixture(scope="module")
def reference(fx):
    x = clip(2, 9000)
    return x, fx.process(x, 48000, tail=0.1)


LAYOUTS = {
    "every other frame of a longer array": lambda x: np.repeat(x, 2, axis=1)[:, ::2],
    "Fortran-ordered": np.asfortranarray,
    "float64": lambda x: x.astype(np.float64),
    "channels of a (frames, channels) array": lambda x: np.ascontiguousarray(x.T).T,
}


@pytest.mark.parametrize("layout", LAYOUTS.values(), ids=LAYOUTS.keys())
def test_any_memory_layout_gives_the_same_samples(fx, reference, layout):
    x, expected = reference
    assert fx.process(layout(x), 48000, tail=0.1).tobytes() == expected.tobytes()


def test_mono_keeps_its_shape_and_the_same_call_gives_the_same_array(fx):
    x = clip(1, 5000)[0]
    first = fx.process(x, 44100, tail=0.2)
    assert first.shape == (5000 + 8820,) and first.dtype == np.float32
    assert fx.process(x, 44100, tail=0.2).tobytes() == first.tobytes()
    assert fx.process(x[np.newaxis], 44100, tail=0.2).tobytes() == first.tobytes()


def test_the_seed_sets_the_drift(make_effect):
    x = clip(1, 20000)[0]
    a, b = (make_effect(seed=s, warp=100.0).process(x, 48000, tail=0) for s in (1, 2))
    assert a.tobytes() != b.tobytes()


def test_a_billion_frames_are_refused_before_any_copy(fx):
    # A view of one sample: converting it to a contiguous array would take 4 GB.
    huge = np.broadcast_to(np.zeros(1, np.float32), (2, 1_000_000_000))
    with pytest.raises(ValueError, match="holds 1000000000 frames; process takes at most 268435456"):
        fx.process(huge, 48000)


REFUSED_INPUTS = {
    "int16 samples": (np.zeros(100, np.int16), 48000, {}, TypeError, "float32 or float64 samples, not int16"),
    "a list": ([0.0] * 100, 48000, {}, TypeError, "a numpy array"),
    "three channels": (np.zeros((3, 100), np.float32), 48000, {}, ValueError,
                       "has 3 channels; REELSMEAR takes mono or stereo"),
    "frames first": (np.zeros((100, 2), np.float32), 48000, {}, ValueError, r"\(the shape is \(channels, frames\)\)"),
    "zero frames": (np.zeros((2, 0), np.float32), 48000, {}, ValueError, "holds no samples"),
    "three dimensions": (np.zeros((1, 2, 10), np.float32), 48000, {}, ValueError, "3 dimensions"),
    "a rate below 8 kHz": (np.zeros(10, np.float32), 4000, {}, ValueError, "8 kHz to 768 kHz"),
    "a rate of NaN Hz": (np.zeros(10, np.float32), float("nan"), {}, ValueError, "8 kHz to 768 kHz"),
    "a negative tail": (np.zeros(10, np.float32), 48000, dict(tail=-1), ValueError,
                        "outside its range: 0 to 3600 seconds"),
    "an unknown tail": (np.zeros(10, np.float32), 48000, dict(tail="long"), ValueError,
                        "tail expects seconds, \"plugin\", \"auto\" or \"auto:SECONDS\", not 'long'"),
    "an automatic tail of 0 s": (np.zeros(10, np.float32), 48000, dict(tail="auto:0"), ValueError, "more than 0 seconds"),
    "an unknown parameter": (np.zeros(10, np.float32), 48000, dict(automation=[(0.1, "Wow", 1.0)]), ValueError,
                             r"automation:1: 'Wow' is not a parameter \(Warp, Stretch or Feedback\)"),
    "a value out of range": (np.zeros(10, np.float32), 48000, dict(automation=[(0.0, "Warp", 5), (0.1, "Stretch", 9000)]),
                             ValueError, "automation:2: .*9000"),
    "two values at one time": (np.zeros(10, np.float32), 48000,
                               dict(automation=[(0.1, "Warp", 5), (0.1, "warp", 6)]), ValueError,
                               "a second value for Warp at 0.1 s"),
    "a negative time": (np.zeros(10, np.float32), 48000, dict(automation=[(-1, "Warp", 5)]), ValueError,
                        "not a number of seconds from 0 on"),
    "an entry of two": (np.zeros(10, np.float32), 48000, dict(automation=[(0.1, "Warp")]), TypeError,
                        r"\(seconds, parameter, value\)"),
}


@pytest.mark.parametrize("case", REFUSED_INPUTS.values(), ids=REFUSED_INPUTS.keys())
def test_refused_inputs(fx, reference, case):
    x, rate, options, error, message = case
    with pytest.raises(error, match=message):
        fx.process(x, rate, **options)
    # A refusal leaves the Effect as it was.
    assert fx.process(reference[0], 48000, tail=0.1).tobytes() == reference[1].tobytes()


REFUSED_SETTINGS = {
    "Warp above its range": (dict(warp=150.0), ValueError, "--warp 150 is outside its range: 0 to 100 %"),
    "NaN Feedback": (dict(feedback=float("nan")), ValueError, "--feedback expects a number, not 'nan'"),
    "a text Stretch": (dict(stretch="300"), TypeError, "stretch expects a number, not str"),
    "a seed past 2^48 - 1": (dict(seed=2 ** 48), ValueError, "--seed 281474976710656 is outside its range"),
    "a negative seed": (dict(seed=-1), ValueError, "--seed expects a whole number from 0 to 281474976710655"),
    "a float seed": (dict(seed=1.5), TypeError, "seed expects a whole number, not float"),
    "a missing preset": (dict(preset="/nonexistent.vstpreset"), ValueError, "cannot read the preset /nonexistent.vstpreset"),
    "a missing bundle": (dict(path="/nonexistent/REELSMEAR.vst3"), RuntimeError, "no such bundle"),
    "a block of 0": (dict(block_size=0), ValueError, "--block 0 is outside its range"),
}


@pytest.mark.parametrize("case", REFUSED_SETTINGS.values(), ids=REFUSED_SETTINGS.keys())
def test_refused_settings(make_effect, case):
    settings, error, message = case
    with pytest.raises(error, match=message):
        make_effect(**settings)


def test_parameters_are_attributes_checked_like_the_command_line(make_effect):
    x = clip(2, 8000)
    fx = make_effect(seed=4, feedback=40.0)
    fx.feedback = 90.0
    fx.stretch = 120.0
    with pytest.raises(ValueError, match="--stretch 5 is outside its range: 10 to 2000 ms"):
        fx.stretch = 5.0
    assert (fx.feedback, fx.stretch) == (90.0, 120.0)
    fresh = make_effect(seed=4, feedback=90.0, stretch=120.0)
    assert fx.process(x, 48000, tail=0.5).tobytes() == fresh.process(x, 48000, tail=0.5).tobytes()
    fx.seed = 9
    assert fx.seed == 9
    assert fx.process(x, 48000).tobytes() == make_effect(seed=9, feedback=90.0, stretch=120.0).process(x, 48000).tobytes()


def test_help_describes_the_api(reelsmear):
    text = reelsmear.Effect.__doc__ + reelsmear.Effect.process.__doc__
    for word in ("seed", "preset", "path", "tail", "automation", "ramp", "reelsmear-render --bits 32"):
        assert word in text
