#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace reelsmear::render
{
    /** A 64-bit FNV-1a hash of a path's UTF-8 bytes: it follows from the text alone, the same on
        every machine and in every run, so what is drawn from it (a file's shard, an Ogg stream's
        serial number) never depends on the order the inputs came in. */
    std::uint64_t pathHash (const juce::String& path);
}
