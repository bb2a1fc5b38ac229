// processBlock at 48 kHz stereo, fed white noise: at the default setting (Warp 25, Stretch 300,
// Feedback 40) in three block sizes, and at the costliest setting (Warp 100, Stretch 10,
// Feedback 120). Measured against the floor of an engine built on the platform's math library:
// per stereo sample two sinf (wow and flutter) and two tanhf (one feedback saturator per
// channel), timed in the same run. The engine itself uses its own vectorised sine and tanh.
#include "../plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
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

void setParameter (ReelsmearAudioProcessor& processor, const char* id, float realValue)
{
    auto* parameter = processor.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (realValue));
}

/** The three parameters in their own units. */
struct Setting
{
    float warpPercent, stretchMs, feedbackPercent;
};

constexpr Setting defaultSetting { 25.0f, 300.0f, 40.0f };
constexpr Setting costliestSetting { 100.0f, 10.0f, 120.0f };   // reads nearest the write head, most modulation

/** The measured setting: a prepared processor fed white noise block by block. */
struct TapeRun
{
    TapeRun (int blockSizeToUse, Setting setting) : blockSize (blockSizeToUse), buffer (channels, blockSizeToUse)
    {
        setParameter (processor, ParamIDs::warp, setting.warpPercent);
        setParameter (processor, ParamIDs::stretch, setting.stretchMs);
        setParameter (processor, ParamIDs::feedback, setting.feedbackPercent);
        processor.prepareToPlay (sampleRate, blockSize);

        // Two seconds first, so that the tape holds echoes and the feedback path carries signal.
        for (int done = 0; done < 2 * (int) sampleRate; done += blockSize)
            runBlock();
    }

    void runBlock()
    {
        for (int c = 0; c < channels; ++c)
            buffer.copyFrom (c, 0, noise[c].data() + offset, blockSize);

        processor.processBlock (buffer, midi);
        offset = (offset + blockSize) % noiseLength;
    }

    const int blockSize;
    ReelsmearAudioProcessor processor;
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

double median (std::vector<double> values)
{
    std::nth_element (values.begin(), values.begin() + (long) values.size() / 2, values.end());
    return values[values.size() / 2];
}

/** One engine block and the two floors over as many stereo samples, in turns: whatever else
    the machine runs weighs on all three alike, and the medians of the turns give figures that
    other load hardly moves. */
void engineAgainstFloor (benchmark::State& state, Setting setting)
{
    using Clock = std::chrono::steady_clock;
    const auto blockSize = (int) state.range (0);
    TapeRun run (blockSize, setting);
    const FloorArguments floors[] = { uniformArguments(), engineArguments() };
    std::vector<float> results ((size_t) noiseLength);
    std::vector<double> engineNs, uniformNs, sequencesNs;
    int offset = 0;

    for (auto _ : state)
    {
        const auto start = Clock::now();
        run.runBlock();
        benchmark::DoNotOptimize (run.buffer.getReadPointer (0));
        const auto engineDone = Clock::now();
        evaluateFloor (floors[0], results, offset, blockSize);
        const auto uniformDone = Clock::now();
        evaluateFloor (floors[1], results, offset, blockSize);
        const auto sequencesDone = Clock::now();

        engineNs.push_back (std::chrono::duration<double, std::nano> (engineDone - start).count());
        uniformNs.push_back (std::chrono::duration<double, std::nano> (uniformDone - engineDone).count());
        sequencesNs.push_back (std::chrono::duration<double, std::nano> (sequencesDone - uniformDone).count());
        offset = (offset + blockSize) % noiseLength;
    }

    const auto engine = median (engineNs);
    state.counters[nsPerSampleChannel] = engine / (blockSize * channels);
    state.counters[timesRealTime] = 1.0e9 * blockSize / sampleRate / engine;
    state.counters[floorUniformNs] = median (uniformNs) / blockSize;
    state.counters[floorSequencesNs] = median (sequencesNs) / blockSize;
    state.counters[ratioUniform] = engine / median (uniformNs);
    state.counters[ratioSequences] = engine / median (sequencesNs);
}

BENCHMARK_CAPTURE (engineAgainstFloor, defaultSetting, defaultSetting)->Name ("Engine/blockSize")
    ->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK_CAPTURE (engineAgainstFloor, costliestSetting, costliestSetting)->Name ("Engine/costliest/blockSize")
    ->Arg (512);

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
