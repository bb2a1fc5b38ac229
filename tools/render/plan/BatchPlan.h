#pragma once

#include "AudioFormats.h"
#include "Options.h"

namespace reelsmear::render
{
    /** One file of a batch: where it comes from and where its render goes. */
    struct BatchItem
    {
        juce::File input, output;
    };

    /** Where each input of a batch goes: into the output folder under its own name, with the
        extension of --format or its own. Fails before anything runs when two inputs would give
        the same output, when an output would replace an input, or when one exists without --force. */
    std::vector<BatchItem> planBatch (const Options& options, AudioFormats& formats);
}
