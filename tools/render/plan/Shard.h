#pragma once

#include <juce_core/juce_core.h>

namespace reelsmear::render
{
    /** Whether the output at relativePath falls to shard (1 to numShards). The slice follows
        from the path alone, through a hash of its UTF-8 bytes (FNV-1a, 64 bits): it does not
        depend on the order the inputs came in or on the machine, so the N shards of a list
        cover it exactly once, and evenly for a list of any size. */
    bool inShard (const juce::String& relativePath, int shard, int numShards);
}
