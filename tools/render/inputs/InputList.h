#pragma once

#include "inputs/AudioFormats.h"
#include "Options.h"

#include <vector>

namespace reelsmear::render
{
    /** An input of a batch and where its output goes below the output folder: "drums/kick.wav"
        (with the input's own extension, which the plan may change). */
    struct ListedInput
    {
        juce::File file;
        juce::String relativePath;
    };

    /** Every input of a batch, in the order given: the files on the command line under their
        names, the folders (with --recursive) as every file under them that the tool reads, at
        its path below the folder, and the lines of --files-from under their names or their
        paths below --base. Fails on a folder without --recursive, on an --out-dir inside an
        input folder, and on a listed path outside --base. */
    std::vector<ListedInput> listInputs (const Options& options, AudioFormats& formats);
}
