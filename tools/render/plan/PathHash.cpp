/*
 * Folds each UTF-8 byte in by XOR, then a multiply, starting from the FNV-1a offset basis.
 */
#include "PathHash.h"

namespace reelsmear::render
{
std::uint64_t pathHash (const juce::String& path)
{
    std::uint64_t hash = 14695981039346656037ull;

    for (auto p = path.toRawUTF8(); *p != 0; ++p)
    {
        hash ^= (std::uint8_t) *p;
        hash *= 1099511628211ull;
    }

    return hash;
}
}
