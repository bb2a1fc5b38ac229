// processBlock at 48 kHz stereo, fed white noise: at the default setting (Warp 25, Stretch 300,
// Feedback 40) in three block sizes, there also with Feedback or Warp moved before every block as
// a host's automation moves them, and at the costliest setting (Warp 100, Stretch 10, Feedback
// 120). Measured against the floor of an engine built on the platform's math library: per stereo
// sample two sinf (wow and flutter) and two tanhf (one feedback saturator per channel), timed in
// the same run. The engine itself uses its own vectorised sine and tanh.
#include "../plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int channels = 2;
constexpr int noiseLength = 1 << 16;   // a whole number of blocks of every benchmarked size
constexpr float noiseAmplitude = 0.5f;
constexpr float twoPi = 6.2831855f;
constexpr float feedbackGain = 40.0f * 0.01f;   // Feedback 40, as the engine forms it

const char* const nsPerSampleChannel = "ns_per_sample_ch";
const char* const timesRealTime = "x_real_time";
const char* const floorUniformNs = "floor_uniform_ns";
const char* const floorSequencesNs = "floor_sequences_ns";
const char* const ratioUniform = "ratio_uniform";
const char* const ratioSequences = "ratio_sequences";

std::vector<float> uniform (int length, float low, float high, juce::int64 seed)
{
    juce::Random rng (seed);
    std::vector<float> values ((size_t) length);

    for (auto& v : values)
        v = low + (high - low) * rng.nextFloat();

    return values;
}

void setParameter (juce::RangedAudioParameter& parameter, float realValue)
{
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (realValue));
}

void setParameter (ReelsmearAudioProcessor& processor, const char* id, float realValue)
{
    setParameter (*processor.apvts.getParameter (id), realValue);
}

/** The three parameters in their own units. */
struct Setting
{
    float warpPercent, stretchMs, feedbackPercent;
};

constexpr Setting defaultSetting { 25.0f, 300.0f, 40.0f };
constexpr Setting costliestSetting { 100.0f, 10.0f, 120.0f };   // reads nearest the write head, most modulation

/** Automation as a host sends it: one parameter set anew before every block, one step of its
    knob (0.1 %) at a time, up and down around the setting, so that its glide never rests while
    the signal on the tape stays as loud as at the setting (a louder one would cost the ceiling
    more, which is no cost of the automation). None leaves every parameter at its setting. */
struct Motion
{
    const char* parameterId;
    float stepPercent;
    int stepsEachWay;
};

constexpr Motion noMotion { nullptr, 0.0f, 0 };
constexpr Motion feedbackMoving { ParamIDs::feedback, 0.1f, 20 };   // Feedback 38 to 42 and back
constexpr Motion warpMoving { ParamIDs::warp, 0.1f, 20 };           // Warp 23 to 27 and back

/** The measured setting: a prepared processor fed white noise block by block. */
struct TapeRun
{
    TapeRun (int blockSizeToUse, Setting settingToUse, Motion motionToUse = noMotion)
        : blockSize (blockSizeToUse), setting (settingToUse), motion (motionToUse), buffer (channels, blockSizeToUse)
    {
        setParameter (processor, ParamIDs::warp, setting.warpPercent);
        setParameter (processor, ParamIDs::stretch, setting.stretchMs);
        setParameter (processor, ParamIDs::feedback, setting.feedbackPercent);
        processor.prepareToPlay (sampleRate, blockSize);

        // Looked up once, as a host's wrapper holds its parameters.
        if (motion.parameterId != nullptr)
            movedParameter = processor.apvts.getParameter (motion.parameterId);

        // Two seconds first, so that the tape holds echoes and the feedback path carries signal.
        for (int done = 0; done < 2 * (int) sampleRate; done += blockSize)
            runBlock();
    }

    /** One block as a host runs it: the input, the automation's change where the run moves a
        parameter, then the call. */
    void runBlock()
    {
        feedInput();

        if (movedParameter != nullptr)
            moveParameter();

        process();
    }

    void feedInput()
    {
        for (int c = 0; c < channels; ++c)
            buffer.copyFrom (c, 0, noise[c].data() + offset, blockSize);
    }

    void process()
    {
        processor.processBlock (buffer, midi);
        offset = (offset + blockSize) % noiseLength;
    }

    /** Triangle steps from the setting, between stepsEachWay below it and as many above. */
    void moveParameter()
    {
        const int period = 4 * motion.stepsEachWay;
        const int phase = (blocksDone++ + motion.stepsEachWay) % period;
        const int stepsUp = phase < period / 2 ? phase - motion.stepsEachWay : 3 * motion.stepsEachWay - phase;
        const float centre = motion.parameterId == ParamIDs::warp ? setting.warpPercent : setting.feedbackPercent;
        setParameter (*movedParameter, centre + motion.stepPercent * (float) stepsUp);
    }

    const int blockSize;
    const Setting setting;
    const Motion motion;
    int blocksDone = 0;
    ReelsmearAudioProcessor processor;
    juce::RangedAudioParameter* movedParameter = nullptr;
    const std::vector<float> noise[channels] = { uniform (noiseLength, -noiseAmplitude, noiseAmplitude, 1),
                                                 uniform (noiseLength, -noiseAmplitude, noiseAmplitude, 2) };
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    int offset = 0;
};

/** The arguments of the four calls per stereo sample that no implementation can avoid. */
struct FloorArguments
{
    std::vector<float> wowPhases, flutterPhases, leftSaturator, rightSaturator;
};

/** What the saturators really see: Feedback times the delayed signal, recovered as output
    minus input of the measured setting (exact wherever the ceiling leaves the sample alone). */
FloorArguments engineArguments()
{
    TapeRun run (noiseLength, defaultSetting);
    run.runBlock();

    FloorArguments args;
    std::vector<float>* saturators[] = { &args.leftSaturator, &args.rightSaturator };

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < noiseLength; ++i)
            saturators[c]->push_back (feedbackGain * (run.buffer.getSample (c, i) - run.noise[c][(size_t) i]));

    // The oscillator phases advance as the engine advances them, a little at a time.
    float wowPhase = 0.0f, flutterPhase = 0.0f;

    for (int i = 0; i < noiseLength; ++i)
    {
        args.wowPhases.push_back (wowPhase);
        args.flutterPhases.push_back (flutterPhase);
        wowPhase += (float) (0.7 / sampleRate);
        flutterPhase += (float) (6.3 / sampleRate);
        wowPhase -= wowPhase >= 1.0f ? 1.0f : 0.0f;
        flutterPhase -= flutterPhase >= 1.0f ? 1.0f : 0.0f;
    }

    return args;
}

/** Arguments drawn uniformly over the same ranges, in random order. */
FloorArguments uniformArguments()
{
    const auto engine = engineArguments();
    const auto [low, high] = std::minmax_element (engine.leftSaturator.begin(), engine.leftSaturator.end());
    return { uniform (noiseLength, 0.0f, 1.0f, 3), uniform (noiseLength, 0.0f, 1.0f, 4),
             uniform (noiseLength, *low, *high, 5), uniform (noiseLength, *low, *high, 6) };
}

/** The floor's work for one stretch of samples: two sinf and two tanhf per stereo sample. */
void evaluateFloor (const FloorArguments& args, std::vector<float>& results, int start, int length)
{
    for (auto i = (size_t) start; i < (size_t) (start + length); ++i)
        results[i] = std::sin (args.wowPhases[i] * twoPi) + std::sin (args.flutterPhases[i] * twoPi)
                   + std::tanh (args.leftSaturator[i]) + std::tanh (args.rightSaturator[i]);

    benchmark::DoNotOptimize (results.data());
    benchmark::ClobberMemory();
}

/** Median nanoseconds of a series of timed turns. */
struct Turns
{
    template <typename Work>
    void time (Work&& work)
    {
        const auto start = std::chrono::steady_clock::now();
        work();
        ns.push_back (std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - start).count());
    }

    double median() const
    {
        auto values = ns;
        std::nth_element (values.begin(), values.begin() + (long) values.size() / 2, values.end());
        return values[values.size() / 2];
    }

    std::vector<double> ns;
};

/** Counter names of a moving run's figures, by the parameter it moves. */
std::string movingCounter (const Motion& motion, const char* figure)
{
    return std::string (motion.parameterId == ParamIDs::feedback ? "feedback" : "warp") + figure;
}

const char* const movingRatioUniform = "_moving_ratio_uniform";
const char* const movingToStatic = "_moving_to_static";
const char* const parameterWriteNs = "_write_ns";
const char* const withWriteToStatic = "_with_write_to_static";

/** Engine blocks and the two floors over as many stereo samples, in turns: whatever else the
    machine runs weighs on all of them alike, and the medians of the turns give figures that
    other load hardly moves. Only processBlock is timed, not the copy of the input into the
    buffer. The first run is the static setting; any others move a parameter (see Motion), and
    their figures are given against the static one's from the same turns. The parameter write in
    front of their blocks is timed apart: it is JUCE's work (the parameter, its listeners and
    the parameter state's), which a host's wrapper does in the same call. */
void engineAgainstFloor (benchmark::State& state, Setting setting, std::vector<Motion> motions)
{
    const auto blockSize = (int) state.range (0);
    std::vector<std::unique_ptr<TapeRun>> runs;

    for (const auto& motion : motions)
        runs.push_back (std::make_unique<TapeRun> (blockSize, setting, motion));

    const FloorArguments floors[] = { uniformArguments(), engineArguments() };
    std::vector<float> results ((size_t) noiseLength);
    std::vector<Turns> engines (runs.size()), parameterWrites (runs.size());
    Turns uniformFloor, sequencesFloor;
    int offset = 0;
    size_t turn = 0;

    for (auto _ : state)
    {
        // Each run takes each place in the order in turn: the place alone moves a figure by
        // a percent or two.
        for (size_t k = 0; k < runs.size(); ++k)
        {
            const auto r = (k + turn) % runs.size();
            auto& run = *runs[r];
            run.feedInput();

            if (run.movedParameter != nullptr)
                parameterWrites[r].time ([&run] { run.moveParameter(); });

            engines[r].time ([&run] { run.process(); });
            benchmark::DoNotOptimize (run.buffer.getReadPointer (0));
        }

        ++turn;

        uniformFloor.time ([&] { evaluateFloor (floors[0], results, offset, blockSize); });
        sequencesFloor.time ([&] { evaluateFloor (floors[1], results, offset, blockSize); });
        offset = (offset + blockSize) % noiseLength;
    }

    const auto engine = engines[0].median();
    const auto uniform = uniformFloor.median();
    state.counters[nsPerSampleChannel] = engine / (blockSize * channels);
    state.counters[timesRealTime] = 1.0e9 * blockSize / sampleRate / engine;
    state.counters[floorUniformNs] = uniform / blockSize;
    state.counters[floorSequencesNs] = sequencesFloor.median() / blockSize;
    state.counters[ratioUniform] = engine / uniform;
    state.counters[ratioSequences] = engine / sequencesFloor.median();

    for (size_t r = 1; r < runs.size(); ++r)
    {
        const auto moving = engines[r].median();
        const auto write = parameterWrites[r].median();
        state.counters[movingCounter (motions[r], movingRatioUniform)] = moving / uniform;
        state.counters[movingCounter (motions[r], movingToStatic)] = moving / engine;
        state.counters[movingCounter (motions[r], parameterWriteNs)] = write;
        state.counters[movingCounter (motions[r], withWriteToStatic)] = (moving + write) / engine;
    }
}

BENCHMARK_CAPTURE (engineAgainstFloor, defaultSetting, defaultSetting, { noMotion, feedbackMoving, warpMoving })
    ->Name ("Engine/blockSize")->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK_CAPTURE (engineAgainstFloor, costliestSetting, costliestSetting, { noMotion })
    ->Name ("Engine/costliest/blockSize")->Arg (512);

/** The console table, then the figures that matter, one line per block size. */
class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);

        for (const auto& run : runs)
            if (! run.error_occurred && run.run_type == Run::RT_Iteration)
                results.push_back ({ run.run_name.function_name == "Engine/costliest/blockSize" ? "costliest " + run.run_name.args
                                                                                                 : run.run_name.args,
                                     run.counters });
    }

    void printSummary() const
    {
        std::printf ("\nMedians of interleaved turns; floor = two sinf and two tanhf per stereo sample, on arguments\n"
                     "drawn uniformly over the engine's ranges (uniform) or on the engine's own sequences (sequences).\n\n");
        std::printf ("%-14s %14s %12s %14s %14s %16s %18s\n", "block", "ns/sample-ch", "x real time",
                     "floor uniform", "floor sequences", "engine/uniform", "engine/sequences");

        for (const auto& [block, counters] : results)
            std::printf ("%-14s %14.2f %12.0f %14.2f %14.2f %16.2f %18.2f\n", block.c_str(),
                         counters.at (nsPerSampleChannel).value, counters.at (timesRealTime).value,
                         counters.at (floorUniformNs).value, counters.at (floorSequencesNs).value,
                         counters.at (ratioUniform).value, counters.at (ratioSequences).value);

        std::printf ("(floors in ns per stereo sample; default setting unless marked costliest: Warp 100,\n"
                     " Stretch 10, Feedback 120; target at the default setting: engine/uniform <= 0.4)\n");

        std::printf ("\nAutomation at the default setting, from the same turns: Feedback or Warp moved by 0.1 %% before\n"
                     "every block (38 to 42 %% and back, 23 to 27 %% and back), against the floor and the static setting;\n"
                     "processBlock alone, and with JUCE's parameter write in front of it (its median ns per block).\n\n");
        std::printf ("%-8s %14s %16s %12s %16s %12s %18s %14s %22s %18s\n", "block", "static/uniform", "feedback/uniform",
                     "warp/uniform", "feedback/static", "warp/static", "feedback write ns", "warp write ns",
                     "with write: feedback", "with write: warp");

        const Motion moving[] = { feedbackMoving, warpMoving };

        for (const auto& [block, counters] : results)
        {
            if (counters.count (movingCounter (warpMoving, movingToStatic)) == 0)
                continue;

            const auto figure = [&counters = counters, &moving] (int which, const char* name)
            {
                return counters.at (movingCounter (moving[which], name)).value;
            };

            std::printf ("%-8s %14.3f %16.3f %12.3f %16.3f %12.3f %18.0f %14.0f %22.3f %18.3f\n", block.c_str(),
                         counters.at (ratioUniform).value, figure (0, movingRatioUniform), figure (1, movingRatioUniform),
                         figure (0, movingToStatic), figure (1, movingToStatic), figure (0, parameterWriteNs),
                         figure (1, parameterWriteNs), figure (0, withWriteToStatic), figure (1, withWriteToStatic));
        }

        std::printf ("(target: moving/static <= 1.05 for processBlock)\n");
    }

private:
    std::vector<std::pair<std::string, benchmark::UserCounters>> results;   // block size, figures
};
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    reporter.printSummary();
    benchmark::Shutdown();
    return 0;
}
