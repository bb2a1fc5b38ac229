#pragma once

#include <juce_core/juce_core.h>

namespace reelsmear::render
{
    /** Makes a folder and any parents it lacks, where other processes may be making the same
        ones at the same moment: shards started together all make their output folder and its
        subfolders. A folder that another process made meanwhile counts as made; only a folder
        that is still missing afterwards is a failure, with the reason. */
    juce::Result makeSharedFolder (const juce::File& folder);
}
