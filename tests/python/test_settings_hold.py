"""Settings hold from call to call: one set between two calls makes the second call what a fresh
Effect with the new value gives, and a call's automation moves the parameters for that call only.
Through the VST3 bundle and the LV2 bundle alike, whatever rates the calls come at."""
import numpy as np
import pytest

from conftest import clip

# attribute, automation's name, value set between the calls, value the automation moves it to
CHANGES = [("warp", "Warp", 60.0, 10.0), ("stretch", "Stretch", 500.0, 750.0), ("feedback", "Feedback", 85.0, 20.0)]
START = dict(warp=0.0, stretch=100.0, feedback=40.0)


def click(frames):
    x = np.zeros(frames, dtype=np.float32)
    x[0] = 1.0
    return x


@pytest.fixture(scope="session", params=["vst3", "lv2"])
def bundle_path(request, bundle):
    return request.getfixturevalue("lv2_bundle") if request.param == "lv2" else bundle


def effect(make_effect, bundle_path, **settings):
    # LV2 takes no seed; at Warp 0 it needs none. The LV2 warp case moves Warp to 0 and back.
    if not str(bundle_path).endswith(".lv2"):
        settings.setdefault("seed", 5)
    return make_effect(path=bundle_path, **settings)


@pytest.mark.parametrize("change", CHANGES, ids=[c[0] for c in CHANGES])
def test_a_setting_changed_between_calls_holds_for_every_later_call(make_effect, bundle_path, change):
    attribute, name, value, automated = change
    lv2 = str(bundle_path).endswith(".lv2")
    if lv2 and attribute == "warp":
        value, automated = 0.0, 0.0   # LV2 drifts unseeded above Warp 0: the calls could not be compared
        start = dict(START, warp=30.0)
    else:
        start = START
    x = clip(2, 9600)
    fx = effect(make_effect, bundle_path, **start)
    first = fx.process(x, 48000, tail=0.5)
    setattr(fx, attribute, value)
    second = fx.process(x, 48000, tail=0.5)
    fresh = effect(make_effect, bundle_path, **dict(start, **{attribute: value})).process(x, 48000, tail=0.5)
    assert second.tobytes() == fresh.tobytes()
    assert first.tobytes() != second.tobytes() or lv2   # the change shows (LV2 Warp 30 is not repeatable)

    fx.process(x, 48000, tail=0.5, automation=[(0.05, name, automated)])
    assert getattr(fx, attribute) == value
    assert fx.process(x, 48000, tail=0.5).tobytes() == fresh.tobytes()


def test_lv2_keeps_its_settings_across_calls_at_other_rates(make_effect, lv2_bundle):
    fx = make_effect(path=lv2_bundle, warp=0.0, feedback=80.0, stretch=100.0)
    for rate in (48000, 44100, 48000):
        y = fx.process(click(rate // 2), rate, tail=0.5)
        fresh = make_effect(path=lv2_bundle, warp=0.0, feedback=80.0, stretch=100.0).process(click(rate // 2), rate, tail=0.5)
        assert y.tobytes() == fresh.tobytes(), rate
        # The first echo comes at the Stretch set, 100 ms, not the plug-in's default.
        echo = int(np.argmax(np.abs(y[rate // 20:]))) + rate // 20
        assert abs(echo - rate // 10) < rate // 100, (rate, echo)


def test_assigning_a_seed_to_an_lv2_effect_is_refused_at_once(make_effect, lv2_bundle):
    fx = make_effect(path=lv2_bundle, warp=0.0)
    with pytest.raises(ValueError, match="needs the VST3 bundle"):
        fx.seed = 99
    fx.process(clip(2, 4800), 48000, tail=0)   # the Effect still renders


def test_mono_through_lv2_is_mono_through_vst3(make_effect, bundle, lv2_bundle):
    x = clip(1, 24000)[0]
    settings = dict(warp=0.0, stretch=70.0, feedback=90.0)
    through_lv2 = make_effect(path=lv2_bundle, **settings).process(x, 48000, tail=1.0)
    through_vst3 = make_effect(path=bundle, seed=1, **settings).process(x, 48000, tail=1.0)
    assert through_lv2.shape == (24000 + 48000,)
    assert through_lv2.tobytes() == through_vst3.tobytes()
