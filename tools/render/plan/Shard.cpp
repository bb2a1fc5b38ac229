/*
 * The hash's remainder by numShards picks the slice, and shards are numbered from 1.
 */
#include "Shard.h"
#include "plan/PathHash.h"

namespace reelsmear::render
{
bool inShard (const juce::String& relativePath, int shard, int numShards)
{
    return (int) (pathHash (relativePath) % (std::uint64_t) numShards) == shard - 1;
}
}
