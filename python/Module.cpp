/*
 * Builds the Python extension around Effect. It turns Python arguments into setup::PluginSettings
 * and render inputs, checking them before any instance or sample is touched. Construction chooses
 * the bundle (a per-process copy in a forked child), starts the message thread while the GIL is
 * held, and then releases the GIL to load the instance. process() checks the array, rate, tail and
 * automation, renders with the GIL released into rows kept per Python thread, and copies them into
 * a new float32 array. A translator turns Failure into ValueError or RuntimeError, and an atexit
 * hook stops the thread and removes bundle copies.
 */
#include "BundleChoice.h"
#include "Effect.h"
#include "MessageThread.h"
#include "TailChoice.h"
#include "setup/DriftSeed.h"
#include "setup/Failure.h"
#include "setup/PluginSetup.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

namespace py = pybind11;

namespace reelsmear::python
{
namespace
{
    // Far more than any clip, and 1 GiB of float32 a channel: a longer file belongs to the render
    // tool, which streams it through a block's worth of memory.
    constexpr juce::int64 maxFrames = juce::int64 (1) << 28;
    // Inclusive bounds for sampleRateArgument: 8000 and 768000 themselves pass.
    constexpr double lowestSampleRate = 8000.0, highestSampleRate = 768000.0;

    // Matched case-insensitively. Every caller passes a fixed name, so the throw is a logic_error
    // rather than a refusal of what the caller asked.
    const setup::ParameterOption& optionNamed (const char* name)
    {
        for (const auto& option : setup::parameterOptions)
            if (juce::String (option.name).equalsIgnoreCase (name))
                return option;

        throw std::logic_error ("no such parameter");
    }

    // None gives an empty File, which the preset property reads back as None.
    juce::File fileArgument (const py::object& path)
    {
        if (path.is_none())
            return {};

        // os.fspath lets str and path-like objects through. A relative path is resolved against
        // the working directory at the time of the call, and an absolute one is kept as it is.
        const auto text = py::str (py::module_::import ("os").attr ("fspath") (path)).cast<std::string>();
        return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (text.c_str()));
    }

    // None draws a fresh seed; makeEffect records separately whether one was given.
    juce::int64 seedArgument (const py::object& seed)
    {
        if (seed.is_none())
            return setup::drawSeed();

        // bool is refused although Python makes it a subclass of int, so True is not taken as seed
        // 1.
        if (! py::isinstance<py::int_> (seed) || py::isinstance<py::bool_> (seed))
            throw py::type_error ("seed expects a whole number, not " + py::str (py::type::of (seed).attr ("__name__")).cast<std::string>());

        // The seed goes through its text, so a Python int of any width reaches parseSeed rather
        // than failing in a C++ integer cast.
        return setup::parseSeed (juce::String (py::str (seed).cast<std::string>()));
    }

    // A bool is refused here, since True would otherwise pass as 1. NaN and infinity do pass, so
    // callers check them (makeEffect's finiteness test, sampleRateArgument's range).
    double numberArgument (const char* name, const py::object& value)
    {
        if (py::isinstance<py::bool_> (value) || ! (py::isinstance<py::int_> (value) || py::isinstance<py::float_> (value)))
            throw py::type_error (std::string (name) + " expects a number, not "
                                  + py::str (py::type::of (value).attr ("__name__")).cast<std::string>());

        return value.cast<double>();
    }

    std::unique_ptr<Effect> makeEffect (const py::object& warp, const py::object& stretch, const py::object& feedback,
                                        const py::object& seed, const py::object& preset, const py::object& path, int blockSize)
    {
        setup::PluginSettings settings;
        // Whether it is the default or given, the bundle may be replaced by this process's own
        // copy when this is a child after a fork.
        settings.plugin = bundleForThisProcess (path.is_none() ? defaultBundle() : fileArgument (path));
        settings.preset = fileArgument (preset);
        settings.seedGiven = ! seed.is_none();
        settings.seed = seedArgument (seed);

        // Checked before anything is loaded, with the same wording as the command line's --block.
        if (blockSize < 1 || blockSize > 65536)
            refuse ("--block " + juce::String (blockSize) + " is outside its range: a whole number from 1 to 65536");

        settings.blockSize = blockSize;
        // A None among these is skipped, which leaves the preset's value or the plug-in's default.
        const std::pair<const char*, const py::object*> given[] { { "Warp", &warp }, { "Stretch", &stretch }, { "Feedback", &feedback } };

        for (const auto& [name, value] : given)
        {
            if (value->is_none())
                continue;

            const auto& option = optionNamed (name);
            // option.option + 2 leaves out the first two characters of the option's text in the
            // name the error message shows.
            const auto number = numberArgument (option.option + 2, *value);

            // This catches the NaN or infinity that numberArgument lets through.
            if (! std::isfinite (number))
                refuse (juce::String (option.option) + " expects a number, not '" + juce::String (number) + "'");

            // Each value is kept both as text and as a float.
            settings.parameters.push_back ({ &option, juce::String (number), (float) number });
        }

        // Started with the GIL still held, so no fork can fall between starting the thread and
        // using it. The GIL is released only for the load, which waits on that thread.
        startMessageThread();
        const py::gil_scoped_release released;
        return std::make_unique<Effect> (std::move (settings));
    }

    // None keeps TailRule's default. A str is parsed as text such as "auto:30", and anything else
    // must be a number of seconds.
    setup::TailRule tailArgument (const py::object& tail)
    {
        if (tail.is_none())
            return {};

        if (py::isinstance<py::str> (tail))
            return tailFromText (tail.cast<std::string>());

        return tailFromSeconds (numberArgument ("tail", tail));
    }

    std::vector<AutomationMove> automationArgument (const py::object& automation)
    {
        std::vector<AutomationMove> moves;

        for (const auto& entry : automation)
        {
            const auto refuseEntry = [] { throw py::type_error ("automation expects (seconds, parameter, value) entries, such as (0.5, \"Stretch\", 750.0)"); };

            // A str is a sequence too, so it is excluded by name. Otherwise "abc" would pass the
            // length test as three entries.
            if (! py::isinstance<py::sequence> (entry) || py::isinstance<py::str> (entry) || py::len (entry) != 3)
                refuseEntry();

            const auto fields = py::reinterpret_borrow<py::sequence> (entry);

            if (! py::isinstance<py::str> (fields[1]))
                refuseEntry();

            // (0.5, "Stretch", 750.0) becomes the move { 0.5, "Stretch", 750.0 }. Whether the name
            // is a real parameter is left to automationOf.
            moves.push_back ({ numberArgument ("an automation time", fields[0]), fields[1].cast<std::string>(),
                               numberArgument ("an automation value", fields[2]) });
        }

        return moves;
    }

    double sampleRateArgument (const py::object& rate)
    {
        const auto hz = numberArgument ("sample_rate", rate);

        // Written as a negated range, so NaN fails too, since every comparison with NaN is false.
        // The floor test refuses 44100.5; 44100 passes and 7999 fails.
        if (! (hz >= lowestSampleRate && hz <= highestSampleRate) || hz != std::floor (hz))
            refuse ("cannot render the array: its sample rate, " + juce::String (hz) + " Hz, is one no audio interface runs at "
                    "(a whole number of Hz, 8 kHz to 768 kHz)");

        return hz;
    }

    /** The input as rows of float32 samples, one per channel; checked before anything is copied,
        so that an array too long to render is refused before its copy could run out of memory. */
    py::array_t<float, py::array::c_style> samplesArgument (const py::object& x)
    {
        if (! py::isinstance<py::array> (x))
            throw py::type_error ("process expects a numpy array of float32 or float64 samples, not "
                                  + py::str (py::type::of (x).attr ("__name__")).cast<std::string>());

        const auto array = py::reinterpret_borrow<py::array> (x);
        const auto dtype = array.dtype();

        // Only an exact float32 or float64 dtype passes; integer arrays are refused rather than
        // scaled.
        if (! dtype.is (py::dtype::of<float>()) && ! dtype.is (py::dtype::of<double>()))
            throw py::type_error ("process expects float32 or float64 samples, not " + py::str (static_cast<const py::handle&> (dtype)).cast<std::string>());

        if (array.ndim() != 1 && array.ndim() != 2)
            refuse ("the array has " + juce::String ((int) array.ndim()) + " dimensions; process takes (frames,) "
                    "or (channels, frames)");

        // Channels lie along the first axis. A (2, 48000) array is 2 channels of 48000 frames; a
        // (48000, 2) one reads as 48000 channels and is refused, with a hint about the shape.
        const auto channels = array.ndim() == 1 ? 1 : (juce::int64) array.shape (0);
        const auto frames = (juce::int64) array.shape (array.ndim() - 1);

        if (channels < 1 || channels > 2)
            refuse ("the array has " + juce::String (channels) + " channels; REELSMEAR takes mono or stereo"
                    + (array.ndim() == 2 && array.shape (1) <= 2 ? " (the shape is (channels, frames))" : ""));

        if (frames == 0)
            refuse ("the array holds no samples");

        // maxFrames is 2^28, 268435456 frames.
        if (frames > maxFrames)
            refuse ("the array holds " + juce::String (frames) + " frames; process takes at most " + juce::String (maxFrames)
                    + " (reelsmear-render streams a longer file)");

        // Only after every check is the array converted to float32 in C order, so a float64 or
        // strided array is turned into contiguous rows here.
        return py::array_t<float, py::array::c_style | py::array::forcecast>::ensure (array);
    }

    py::array process (Effect& effect, const py::object& x, const py::object& sampleRate, const py::object& tail,
                       const py::object& automation, bool ramp)
    {
        const auto samples = samplesArgument (x);
        const auto rate = sampleRateArgument (sampleRate);
        const auto tailChoice = tailArgument (tail);
        std::optional<setup::Automation> moves;

        if (! automation.is_none())
            moves = automationOf (automationArgument (automation), ramp);

        PlanarAudio input;
        input.sampleRate = rate;
        // Frames run along the last axis. In C order each channel's row is contiguous, so channel
        // c starts c * frames samples in.
        input.frames = (juce::int64) samples.shape (samples.ndim() - 1);

        for (py::ssize_t c = 0; c < (samples.ndim() == 1 ? 1 : samples.shape (0)); ++c)
            input.channels.push_back (samples.data() + c * input.frames);

        // Rendered into memory that each Python thread keeps from call to call: a fresh megabyte
        // or more for every call is mapped and faulted in anew each time, and in a loop that
        // drops its results that cost several times the audio itself.
        thread_local std::vector<std::vector<float>> output;

        {
            // Only the render runs without the GIL. samples stays alive in this frame, so input's
            // pointers stay valid meanwhile.
            const py::gil_scoped_release released;
            effect.process (input, tailChoice, moves.has_value() ? &*moves : nullptr, output);
        }

        // PlanarOutput sized output to the input's channel count, which is at least 1, so front()
        // exists. Each block appends to every row, so the rows come out the same length.
        const auto length = (py::ssize_t) output.front().size();
        // The result takes the input's own layout: 1-D in gives 1-D out.
        auto result = samples.ndim() == 1 ? py::array_t<float> (length)
                                          : py::array_t<float> ({ (py::ssize_t) output.size(), length });

        for (size_t c = 0; c < output.size(); ++c)
            std::copy (output[c].begin(), output[c].end(), result.mutable_data() + (py::ssize_t) c * length);

        return std::move (result);
    }

    /** A parameter as an attribute, in its own units; set, it is checked as the command line checks it. */
    template <typename Class>
    void addParameter (Class& effectClass, const char* attribute, const char* name, const char* doc)
    {
        const auto& option = optionNamed (name);
        // The getter releases the GIL around the read. The setter converts the value while still
        // holding it, because that touches a Python object, and releases it only to apply the
        // value.
        effectClass.def_property (attribute,
            [&option] (Effect& e) { const py::gil_scoped_release released; return e.parameter (option); },
            [&option, attribute] (Effect& e, const py::object& value)
            {
                const auto number = numberArgument (attribute, value);
                const py::gil_scoped_release released;
                e.setParameter (option, number);
            },
            doc);
    }

    constexpr auto effectDoc = R"(A REELSMEAR tape delay: the installed VST3 plug-in, hosted in this process.

Effect(*, warp=None, stretch=None, feedback=None, seed=None, preset=None, path=None, block_size=512)

warp, stretch, feedback
    Warp 0 to 100 %, Stretch 10 to 2000 ms, Feedback 0 to 120 %, over the preset;
    None keeps the preset's value (or the plug-in's default).
seed
    Where the drift noise starts, a whole number from 0 to 2**48 - 1. Every
    process() call starts from it. None draws one (read it back from .seed).
preset
    A .vstpreset file to start from.
path
    The REELSMEAR.vst3 bundle to load. By default the first found in ~/.vst3,
    beside this module (../../vst3), /usr/local/lib/vst3 and /usr/lib/vst3.
block_size
    Samples per processing block, 1 to 65536, as reelsmear-render --block.

The bundle is loaded once per process; later Effects reuse it. An Effect is
for one thread at a time: another thread that calls it meanwhile gets a
RuntimeError. Effects in different threads run at once (the GIL is released).
After a fork, make new Effects in the child.

Example:
    fx = reelsmear.Effect(warp=25.0, stretch=300.0, feedback=40.0, seed=7)
    y = fx.process(x, 48000)
)";

    constexpr auto processDoc = R"(process(x, sample_rate, *, tail="plugin", automation=None, ramp=False) -> numpy.ndarray

Runs x and then a tail of silence through the plug-in and returns what comes
out, as float32 of the same layout: (frames,) or (channels, frames), 1 or 2
channels, frames + tail long. Every call starts from a cleared tape and the
Effect's seed, so the same call gives the same array: the samples that
reelsmear-render --bits 32 writes for the same input, settings, seed, tail
and block size.

x
    float32 or float64 samples (float64 is converted); any memory layout.
sample_rate
    Hz, a whole number from 8000 to 768000.
tail
    "plugin": the plug-in's own tail, 2 s (the default); a number of seconds
    from 0 to 3600 (0: no tail); "auto" or "auto:MAX": until the echoes stay
    below -90 dBFS, for MAX seconds at most (default 60).
automation
    A list of (seconds, parameter, value): at that time, "Warp", "Stretch" or
    "Feedback" goes to value, in its own units.
ramp
    Ramp linearly between a parameter's automation points instead of stepping.

Raises TypeError for an array of another type, ValueError for a wrong shape,
an empty array, more than 2**28 frames, a bad tail or automation entry.
)";
}

}

PYBIND11_MODULE (reelsmear, m)
{
    using namespace reelsmear;
    using namespace reelsmear::python;

    m.doc() = "REELSMEAR, the tape-style delay by Wexla, for numpy arrays: the installed VST3 plug-in hosted in "
              "process, seeded, giving the same samples as reelsmear-render.";
    m.attr ("__version__") = REELSMEAR_VERSION;

    // A refusal of what the caller asked is a ValueError; a failure while running, a RuntimeError.
    py::register_exception_translator ([] (std::exception_ptr error)
    {
        // An exception other than Failure leaves this translator uncaught and goes on to
        // pybind11's other translators.
        try
        {
            if (error != nullptr)
                std::rethrow_exception (error);
        }
        catch (const Failure& failure)
        {
            // Failure's exit status is what chooses the Python exception type.
            if (failure.exitStatus == usageStatus)
                PyErr_SetString (PyExc_ValueError, failure.what());
            else
                PyErr_SetString (PyExc_RuntimeError, failure.what());
        }
    });

    py::class_<Effect> effect (m, "Effect", effectDoc);
    // Every argument is keyword-only, and block_size defaults to 512 as the docstring states.
    effect.def (py::init (&makeEffect), py::kw_only(), py::arg ("warp") = py::none(), py::arg ("stretch") = py::none(),
                py::arg ("feedback") = py::none(), py::arg ("seed") = py::none(), py::arg ("preset") = py::none(),
                py::arg ("path") = py::none(), py::arg ("block_size") = 512);
    effect.def ("process", &process, processDoc, py::arg ("x"), py::arg ("sample_rate"), py::kw_only(),
                py::arg ("tail") = "plugin", py::arg ("automation") = py::none(), py::arg ("ramp") = false);
    addParameter (effect, "warp", "Warp", "Warp, 0 to 100 %: how far the tape's speed wanders.");
    addParameter (effect, "stretch", "Stretch", "Stretch, 10 to 2000 ms: the echo time.");
    addParameter (effect, "feedback", "Feedback", "Feedback, 0 to 120 %: how much of each echo comes back.");
    // This setter, unlike the parameter setters, keeps the GIL while setSeed waits on the message
    // thread.
    effect.def_property ("seed", &Effect::seed,
                         [] (Effect& e, const py::object& seed) { e.setSeed (seedArgument (seed)); },
                         "Where the drift noise starts at every process() call, 0 to 2**48 - 1.");
    effect.def_property_readonly ("block_size", [] (const Effect& e) { return e.getSettings().blockSize; },
                                  "Samples per processing block.");
    // An empty File means no preset was given, and it is shown as None.
    effect.def_property_readonly ("preset", [] (const Effect& e) -> py::object
    {
        const auto& preset = e.getSettings().preset;
        return preset == juce::File() ? py::object (py::none()) : py::object (py::str (preset.getFullPathName().toStdString()));
    }, "The .vstpreset file the settings start from, or None.");
    effect.def ("__repr__", [] (Effect& e)
    {
        // describe runs with the GIL released, and seed() is read once it is held again.
        const auto settings = [&e] { const py::gil_scoped_release released; return e.describe(); }();
        return "<reelsmear.Effect " + settings.toStdString() + ", seed " + std::to_string (e.seed()) + ">";
    });

    // JUCE's thread ends before the interpreter does; Effects left after that are never touched.
    py::module_::import ("atexit").attr ("register") (py::cpp_function ([]
    {
        // The thread is stopped first, so an Effect destroyed later releases its instance rather
        // than calling into the module whose copy is removed next.
        stopMessageThread();
        removeThisProcessCopies();
    }));
}
