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
constexpr float feedbackGain = 0.4f;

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

void engine (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    ReelsmearAudioProcessor processor;
    setParameter (processor, ParamIDs::warp, 25.0f);
    setParameter (processor, ParamIDs::stretch, 300.0f);
    setParameter (processor, ParamIDs::feedback, 40.0f);
    processor.prepareToPlay (sampleRate, blockSize);

    const std::vector<float> noise[] = { uniform (noiseLength, -noiseAmplitude, noiseAmplitude, 1),
                                         uniform (noiseLength, -noiseAmplitude, noiseAmplitude, 2) };
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    int offset = 0;

    auto runBlock = [&]
    {
        for (int c = 0; c < channels; ++c)
            buffer.copyFrom (c, 0, noise[c].data() + offset, blockSize);

        processor.processBlock (buffer, midi);
        offset = (offset + blockSize) % noiseLength;
    };

    // Two seconds first, so that the tape holds echoes and the feedback path carries signal.
    for (int done = 0; done < 2 * (int) sampleRate; done += blockSize)
        runBlock();

    for (auto _ : state)
    {
        runBlock();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    const auto samples = (double) state.iterations() * blockSize;
    state.counters[nsPerSampleChannel] = benchmark::Counter (samples * channels * 1.0e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void transcendentalFloor (benchmark::State& state)
{
    // Arguments in the ranges the engine sees: phases of one cycle, and the saturator's input.
    const auto wowPhases = uniform (noiseLength, 0.0f, 1.0f, 3);
    const auto flutterPhases = uniform (noiseLength, 0.0f, 1.0f, 4);
    const auto leftWet = uniform (noiseLength, -1.0f, 1.0f, 5);
    const auto rightWet = uniform (noiseLength, -1.0f, 1.0f, 6);
    std::vector<float> results ((size_t) noiseLength);

    for (auto _ : state)
    {
        for (size_t i = 0; i < results.size(); ++i)
            results[i] = std::sin (wowPhases[i] * twoPi) + std::sin (flutterPhases[i] * twoPi)
                       + std::tanh (feedbackGain * leftWet[i]) + std::tanh (feedbackGain * rightWet[i]);

        benchmark::DoNotOptimize (results.data());
        benchmark::ClobberMemory();
    }

    const auto stereoSamples = (double) state.iterations() * noiseLength;
    state.counters[nsPerStereoSample] = benchmark::Counter (stereoSamples * 1.0e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Other work on the machine only ever slows a repetition down, so the fastest of several is
// the best estimate of each cost, for the engine and the floor alike.
double fastest (const std::vector<double>& times)
{
    return *std::min_element (times.begin(), times.end());
}

constexpr int repetitions = 5;

BENCHMARK (engine)->Name ("Engine/blockSize")->Arg (64)->Arg (512)->Arg (4096)
    ->Repetitions (repetitions)->ComputeStatistics ("min", fastest)->ReportAggregatesOnly (true);
BENCHMARK (transcendentalFloor)->Name ("Floor/2sinf+2tanhf")
    ->Repetitions (repetitions)->ComputeStatistics ("min", fastest)->ReportAggregatesOnly (true);

/** The console table, then one summary line per block size: cost, x real time, ratio to the floor. */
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

            if (const auto found = counters.find (nsPerSampleChannel); found != counters.end())
                engineRuns.push_back ({ run.benchmark_name(), found->second.value });
            else if (const auto floor = counters.find (nsPerStereoSample); floor != counters.end())
                floorNs = floor->second.value;
        }
    }

    void printSummary() const
    {
        std::printf ("\nFloor: %.2f ns per stereo sample (two sinf, two tanhf)\n", floorNs);
        std::printf ("%-40s %22s %14s %16s\n", "engine", "ns per sample-channel", "x real time", "engine / floor");

        for (const auto& [name, nsPerChannel] : engineRuns)
        {
            // Seconds of stereo audio per second of processing.
            const auto timesRealTime = 1.0e9 / (nsPerChannel * channels * sampleRate);
            std::printf ("%-40s %22.2f %14.0f %16.2f\n", name.c_str(), nsPerChannel, timesRealTime,
                         floorNs > 0.0 ? channels * nsPerChannel / floorNs : 0.0);
        }

        std::printf ("(target: engine / floor <= 1.5)\n");
    }

private:
    std::vector<std::pair<std::string, double>> engineRuns;   // name, ns per sample-channel
    double floorNs = 0.0;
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
