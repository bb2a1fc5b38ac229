#pragma once

#include <juce_core/juce_core.h>

namespace reelsmear::render
{
    /** The SHA-256 of a file's bytes as 64 lower-case hex digits, as sha256sum prints it, by
        Debian's nettle; read in blocks, so that a file of any size takes the same memory.
        Fails if the file cannot be read to its end. */
    juce::String sha256Of (const juce::File& file);
}
