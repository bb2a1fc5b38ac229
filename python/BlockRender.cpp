#include "BlockRender.h"

#include <algorithm>

namespace reelsmear::python
{
namespace
{
    /** The transport of a DAW's offline render: playing, at the block's sample. While it plays,
        a hosted VST3 plug-in takes parameter changes with the audio, at their block. */
    struct Transport : public juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setIsPlaying (true);
            info.setTimeInSamples (position);
            info.setTimeInSeconds ((double) position / sampleRate);
            return info;
        }

        juce::int64 position = 0;
        double sampleRate = 0.0;
    };

    /** Sets the instance's play head for the render and takes it back afterwards. */
    struct ScopedPlayHead
    {
        ScopedPlayHead (juce::AudioPluginInstance& p, juce::AudioPlayHead& head) : plugin (p)   { plugin.setPlayHead (&head); }
        ~ScopedPlayHead()                                                                      { plugin.setPlayHead (nullptr); }

        juce::AudioPluginInstance& plugin;
    };
}

void renderBlocks (juce::AudioPluginInstance& plugin, const PlanarAudio& input, int blockSize,
                   setup::TailEnd tail, setup::AutomationPlayer* automation, std::vector<std::vector<float>>& output)
{
    const auto numChannels = (int) input.channels.size();
    const auto total = input.frames + tail.maxSamples();
    juce::AudioBuffer<float> storage (numChannels, blockSize);
    juce::MidiBuffer midi;
    Transport transport;
    transport.sampleRate = input.sampleRate;
    const ScopedPlayHead playHead (plugin, transport);

    output.resize ((size_t) numChannels);

    // A fixed tail's length is known; an automatic one's only once it ends.
    for (auto& channel : output)
    {
        channel.clear();
        channel.reserve ((size_t) (tail.isAutomaticTail() ? input.frames : total));
    }

    for (juce::int64 position = 0; position < total;)
    {
        if (automation != nullptr)
            automation->applyChangesAt (position);

        auto numSamples = (int) std::min<juce::int64> (blockSize, total - position);

        // A change lands at its exact sample: the block ends just before it.
        if (automation != nullptr)
            numSamples = automation->samplesBeforeNextChange (position, numSamples);

        storage.clear (0, numSamples);
        const auto inputInBlock = (int) juce::jlimit<juce::int64> (0, numSamples, input.frames - position);

        for (int c = 0; inputInBlock > 0 && c < numChannels; ++c)
            std::copy_n (input.channels[(size_t) c] + position, inputInBlock, storage.getWritePointer (c));

        juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), numChannels, numSamples);
        transport.position = position;
        plugin.processBlock (block, midi);

        const auto kept = inputInBlock < numSamples ? inputInBlock + tail.samplesToKeep (block, inputInBlock) : numSamples;

        for (int c = 0; c < numChannels; ++c)
            output[(size_t) c].insert (output[(size_t) c].end(), block.getReadPointer (c), block.getReadPointer (c) + kept);

        position += numSamples;

        if (kept < numSamples)
            break;
    }
}
}
