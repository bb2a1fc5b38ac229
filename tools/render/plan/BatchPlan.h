#pragma once

#include "inputs/AudioFormats.h"
#include "inputs/InputList.h"
#include "Options.h"

namespace reelsmear::render
{
    /** One file of a batch: where it comes from and where its render goes, also as the path
        below the output folder that the records give. */
    struct BatchItem
    {
        juce::File input, output;
        juce::String relativeOutput;

        /** The input's path below its folder or --base, as the messages name it. */
        juce::String displayName() const
        {
            return relativeOutput.dropLastCharacters (output.getFileExtension().length()) + input.getFileExtension();
        }
    };

    /** This run's share of the batch: the files to render, and those left alone because their
        output exists (with --skip-existing). */
    struct BatchPlan
    {
        std::vector<BatchItem> toRender, existing;

        size_t size() const   { return toRender.size() + existing.size(); }
    };

    /** Where each listed input goes: into the output folder at its relative path, with the
        extension of --format or its own; with --shard, only the inputs of that slice. Fails
        before anything runs when two inputs of the whole list would give the same output,
        when an output would replace an input, or when one exists without --force or
        --skip-existing. */
    BatchPlan planBatch (const Options& options, const std::vector<ListedInput>& inputs, AudioFormats& formats);
}
