// processBlock at 48 kHz stereo with Warp 25, Stretch 300 and Feedback 40, fed white noise,
// against the floor that the algorithm cannot go below: per stereo sample two sinf (wow and
// flutter) and two tanhf (one feedback saturator per channel), timed in the same run.
#include "../plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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
const char* const nsPerStereoSample = "ns_per_stereo_sample";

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

/** The measured setting: a prepared processor fed white noise block by block. */
struct TapeRun
{
    explicit TapeRun (int blockSizeToUse) : blockSize (blockSizeToUse), buffer (channels, blockSizeToUse)
    {
        setParameter (processor, ParamIDs::warp, 25.0f);
        setParameter (processor, ParamIDs::stretch, 300.0f);
        setParameter (processor, ParamIDs::feedback, 40.0f);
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

void engine (benchmark::State& state)
{
    TapeRun run ((int) state.range (0));

    for (auto _ : state)
    {
        run.runBlock();
        benchmark::DoNotOptimize (run.buffer.getReadPointer (0));
    }

    const auto samples = (double) state.iterations() * run.blockSize;
    state.counters[nsPerSampleChannel] = benchmark::Counter (samples * channels * 1.0e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

/** The arguments of the four calls per stereo sample that no implementation can avoid. */
struct FloorArguments
{
    std::vector<float> wowPhases, flutterPhases, leftSaturator, rightSaturator;
};

/** What the saturators really see: Feedback times the delayed signal, recovered as output
    minus input of the measured setting (exact wherever the ceiling leaves the sample alone). */
FloorArguments engineArguments()
{
    TapeRun run (noiseLength);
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

void runFloor (benchmark::State& state, const FloorArguments& args)
{
    std::vector<float> results ((size_t) noiseLength);

    for (auto _ : state)
    {
        for (size_t i = 0; i < results.size(); ++i)
            results[i] = std::sin (args.wowPhases[i] * twoPi) + std::sin (args.flutterPhases[i] * twoPi)
                       + std::tanh (args.leftSaturator[i]) + std::tanh (args.rightSaturator[i]);

        benchmark::DoNotOptimize (results.data());
        benchmark::ClobberMemory();
    }

    const auto stereoSamples = (double) state.iterations() * noiseLength;
    state.counters[nsPerStereoSample] = benchmark::Counter (stereoSamples * 1.0e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void floorUniform (benchmark::State& state)           { runFloor (state, uniformArguments()); }
void floorEngineSequences (benchmark::State& state)   { runFloor (state, engineArguments()); }

// Other work on the machine only ever slows a repetition down, so the fastest of several is
// the best estimate of each cost, for the engine and the floor alike.
double fastest (const std::vector<double>& times)
{
    return *std::min_element (times.begin(), times.end());
}

constexpr int repetitions = 5;

BENCHMARK (engine)->Name ("Engine/blockSize")->Arg (64)->Arg (512)->Arg (4096)
    ->Repetitions (repetitions)->ComputeStatistics ("min", fastest)->ReportAggregatesOnly (true);
BENCHMARK (floorUniform)->Name ("Floor/uniformArguments")
    ->Repetitions (repetitions)->ComputeStatistics ("min", fastest)->ReportAggregatesOnly (true);
BENCHMARK (floorEngineSequences)->Name ("Floor/engineSequences")
    ->Repetitions (repetitions)->ComputeStatistics ("min", fastest)->ReportAggregatesOnly (true);

/** The console table, then the summary: per block size the engine's cost, times real time and
    its ratio to each floor. */
class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);

        for (const auto& run : runs)
        {
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            const bool fastestRepetition = run.run_type == Run::RT_Aggregate && run.aggregate_name == "min";

            if (run.error_occurred || ! (single || fastestRepetition))
                continue;

            const auto& counters = run.counters;

            if (const auto engine = counters.find (nsPerSampleChannel); engine != counters.end())
                engineRuns.push_back ({ run.run_name.args, engine->second.value });
            else if (const auto floor = counters.find (nsPerStereoSample); floor != counters.end())
                floors.push_back ({ run.run_name.function_name, floor->second.value });
        }
    }

    void printSummary() const
    {
        std::printf ("\nFloor, two sinf and two tanhf per stereo sample:\n");

        for (const auto& [name, ns] : floors)
            std::printf ("  %-24s %8.2f ns per stereo sample\n", name.c_str(), ns);

        std::printf ("\n%-10s %22s %12s", "block", "ns per sample-channel", "x real time");

        for (const auto& floor : floors)
            std::printf (" %24s", ("engine / " + floor.first.substr (floor.first.find ('/') + 1)).c_str());

        std::printf ("\n");

        for (const auto& [block, nsPerChannel] : engineRuns)
        {
            // Seconds of stereo audio processed per second.
            const auto timesRealTime = 1.0e9 / (nsPerChannel * channels * sampleRate);
            std::printf ("%-10s %22.2f %12.0f", block.c_str(), nsPerChannel, timesRealTime);

            for (const auto& floor : floors)
                std::printf (" %24.2f", channels * nsPerChannel / floor.second);

            std::printf ("\n");
        }

        std::printf ("(target: engine / uniformArguments <= 1.5)\n");
    }

private:
    std::vector<std::pair<std::string, double>> engineRuns;   // block size, ns per sample-channel
    std::vector<std::pair<std::string, double>> floors;       // name, ns per stereo sample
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
