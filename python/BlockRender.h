#pragma once

#include "setup/Automation.h"
#include "setup/TailEnd.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace reelsmear::python
{
    /** A caller's samples, one contiguous row per channel. */
    struct PlanarAudio
    {
        std::vector<const float*> channels;
        juce::int64 frames = 0;
        double sampleRate = 0.0;
    };

    /** Runs the input and then the tail's silence through the prepared instance, block by block
        exactly as the render tool does (blocks of blockSize, cut short at each automation change,
        the transport playing at the block's sample), so that the samples that come out are the
        ones it writes, into output (a channel each, replaced; their memory is reused). On the
        caller's thread: no call here needs the message thread. */
    void renderBlocks (juce::AudioPluginInstance& plugin, const PlanarAudio& input, int blockSize,
                       setup::TailEnd tail, setup::AutomationPlayer* automation, std::vector<std::vector<float>>& output);
}
