// Drives the processor as hosts do, and as badly as they are allowed to: prepares at any rate
// (and at nonsense ones), mono and stereo, blocks of 0 to 8192 samples, every parameter
// automated to its extremes at every block, hostile input, while another thread saves and
// restores the state and the message thread opens and closes the editor.
//
// Reproduce a failure with the seed that it prints: REELSMEAR_STRESS_SEED=<seed>. The amount
// of work is REELSMEAR_STRESS_SESSIONS (prepares, each followed by a run of blocks).
#include "../../plugin/PluginProcessor.h"
#include "../AllocationCounter.h"
#include "SignalKinds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace juce
{
    // The framework's own message pump; the test's main thread is the message thread.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
constexpr int defaultSessions = 120;

int sessionsFromEnvironment()
{
    if (const auto* text = std::getenv ("REELSMEAR_STRESS_SESSIONS"))
        return juce::jmax (1, juce::String (text).getIntValue());

    return defaultSessions;
}

/** What the audio thread found; read by the test after the threads have joined. */
struct AudioReport
{
    juce::String firstFailure;
    long blocks = 0, samples = 0, nonFiniteInputs = 0;
};

class AbusiveHost
{
public:
    AbusiveHost (ReelsmearAudioProcessor& p, juce::int64 seed) : processor (p), random (seed) {}

    AudioReport run (int sessions)
    {
        AudioReport report;

        for (int session = 0; session < sessions && report.firstFailure.isEmpty(); ++session)
            runSession (session, report);

        return report;
    }

private:
    void runSession (int session, AudioReport& report)
    {
        static const double rates[] = { 8000.0, 11025.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0,
                                        176400.0, 192000.0, 384000.0, 0.0, -48000.0, std::nan ("") };
        const auto rate = rates[random.nextInt ((int) std::size (rates))];
        const auto layout = random.nextBool() ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();

        // Hosts change the layout only while processing is stopped, then prepare again.
        juce::AudioProcessor::BusesLayout buses;
        buses.inputBuses.add (layout);
        buses.outputBuses.add (layout);

        if (! processor.setBusesLayout (buses))
        {
            report.firstFailure = "layout refused: " + layout.getDescription();
            return;
        }

        processor.prepareToPlay (rate, maxBlockSamples);

        const auto numBlocks = 10 + random.nextInt (40);
        const auto channels = layout.size();

        for (int block = 0; block < numBlocks; ++block)
        {
            const auto where = "session " + juce::String (session) + " (rate " + juce::String (rate) + ", "
                             + juce::String (channels) + " ch), block " + juce::String (block);

            automateEveryParameter();

            const auto numSamples = pickBlockSize();
            input.setSize (channels, numSamples, false, false, true);
            const auto kind = fillInput (input, random);
            output.makeCopyOf (input, true);

            {
                const allocationCounter::ScopedArm countAllocations;
                processor.processBlock (output, midi);
            }

            ++report.blocks;
            report.samples += numSamples;

            const auto failure = checkBlock();

            if (failure.isNotEmpty())
            {
                report.firstFailure = where + ", " + signalName (kind) + ": " + failure;
                return;
            }

            if (kind == SignalKind::singleNonFinite)
                ++report.nonFiniteInputs;
        }
    }

    int pickBlockSize()
    {
        static const int sizes[] = { 0, 1, 2, 3, 31, 64, 127, 512, 1000, 4096, maxBlockSamples };
        return random.nextBool() ? sizes[random.nextInt ((int) std::size (sizes))] : random.nextInt (maxBlockSamples + 1);
    }

    /** Every parameter to an extreme or anywhere, as the wrapper delivers automation. */
    void automateEveryParameter()
    {
        for (auto* parameter : processor.getParameters())
        {
            const auto choice = random.nextInt (3);
            const auto value = choice == 0 ? 0.0f : (choice == 1 ? 1.0f : random.nextFloat());
            parameter->setValue (value);
            parameter->sendValueChangedMessageToListeners (value);
        }
    }

    juce::String checkBlock() const
    {
        if (allocationCounter::total() != allocationsBefore)
            return "the audio thread allocated";

        return findOutputViolation (input, output, outputLimit);
    }

    ReelsmearAudioProcessor& processor;
    const long allocationsBefore = allocationCounter::total();
    juce::Random random;
    juce::AudioBuffer<float> input { 2, maxBlockSamples }, output { 2, maxBlockSamples };
    juce::MidiBuffer midi;
};

/** Saves and restores the state from its own thread, as hosts do during playback, now and
    then handing over a saved block with bytes overwritten, as a damaged project would. */
void abuseStateUntil (ReelsmearAudioProcessor& processor, const std::atomic<bool>& done, long& roundTrips)
{
    juce::Random random (1);
    juce::MemoryBlock saved;

    while (! done.load())
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);

        if (saved.isEmpty() || random.nextInt (4) == 0)
            saved = block;

        auto restored = saved;

        if (random.nextInt (8) == 0)
            for (int i = 0; i < 4; ++i)
                restored[random.nextInt ((int) restored.getSize())] = (char) random.nextInt (256);

        processor.setStateInformation (restored.getData(), (int) restored.getSize());
        ++roundTrips;
    }
}

std::atomic<void*> escapedBlock { nullptr };

/** Keeps a block observable, so that the compiler cannot leave out its allocation. */
void escape (void* block)
{
    escapedBlock.store (block);
}

TEST (HostAbuse, AllocationCounterSeesNewAndMallocOnTheArmedThreadOnly)
{
    const auto before = allocationCounter::total();
    std::thread ([] { juce::HeapBlock<float> unarmed (16); escape (unarmed.get()); }).join();
    EXPECT_EQ (allocationCounter::total(), before);

    {
        const allocationCounter::ScopedArm countAllocations;
        auto fromNew = std::make_unique<int> (1);
        juce::HeapBlock<float> fromMalloc (16);
        escape (fromNew.get());
        escape (fromMalloc.get());
    }

    EXPECT_GE (allocationCounter::total(), before + 2);
}

TEST (HostAbuse, RandomisedSessionsWithConcurrentStateAndEditor)
{
    const auto seed = seedFromEnvironment();
    const auto sessions = sessionsFromEnvironment();
    SCOPED_TRACE ("reproduce with REELSMEAR_STRESS_SEED=" + std::to_string (seed));

    ReelsmearAudioProcessor processor;
    std::atomic<bool> audioDone { false };
    AudioReport report;
    long stateRoundTrips = 0, editorsOpened = 0;

    // Only what the audio thread allocates inside processBlock counts.
    const auto allocationsBefore = allocationCounter::total();

    std::thread audioThread ([&] { report = AbusiveHost (processor, seed).run (sessions); audioDone = true; });
    std::thread stateThread ([&] { abuseStateUntil (processor, audioDone, stateRoundTrips); });

    while (! audioDone.load())
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->addToDesktop (0);
        editor->setVisible (true);
        ++editorsOpened;

        for (int i = 0; i < 20 && juce::dispatchNextMessageOnSystemQueue (true); ++i) {}

        editor = nullptr;
        while (juce::dispatchNextMessageOnSystemQueue (true)) {}
    }

    audioThread.join();
    stateThread.join();

    std::cout << "seed " << seed << ": " << sessions << " sessions, " << report.blocks << " blocks, " << report.samples
              << " samples per channel, " << report.nonFiniteInputs << " non-finite inputs, " << stateRoundTrips
              << " state round trips, " << editorsOpened << " editors opened" << std::endl;

    EXPECT_TRUE (report.firstFailure.isEmpty()) << report.firstFailure;
    EXPECT_EQ (allocationCounter::total(), allocationsBefore) << "allocations on the audio thread";
}
} // namespace
