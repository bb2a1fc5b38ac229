#include "Shard.h"

#include <cstdint>

namespace reelsmear::render
{
bool inShard (const juce::String& relativePath, int shard, int numShards)
{
    std::uint64_t hash = 14695981039346656037ull;

    for (auto p = relativePath.toRawUTF8(); *p != 0; ++p)
    {
        hash ^= (std::uint8_t) *p;
        hash *= 1099511628211ull;
    }

    return (int) (hash % (std::uint64_t) numShards) == shard - 1;
}
}
