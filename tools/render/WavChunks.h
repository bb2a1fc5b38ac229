#pragma once

#include <juce_core/juce_core.h>

/** The parts of a WAV stream's header that the stream reader and writer both know: one
    definition each, so that what the writer puts out is what the reader takes. */
namespace reelsmear::render::wav
{
    /** The four-character ids, in the order a stream holds them. */
    inline constexpr char riffId[] = "RIFF", waveId[] = "WAVE", formatId[] = "fmt ", dataId[] = "data";
    inline constexpr int idBytes = 4;

    /** The size that a streaming writer, which cannot go back to fill it in, gives the RIFF and
        data chunks: "to the end of the stream". */
    inline constexpr juce::uint32 sizeUntilEnd = 0xFFFFFFFF;

    /** The format chunk: its size for PCM, for other tags (which add cbSize, 0 where nothing
        follows) and with the extension; and its sample format tags. */
    inline constexpr juce::uint32 basicFormatSize = 16, sizedFormatSize = 18, extensibleFormatSize = 40;
    inline constexpr int pcmTag = 1, floatTag = 3, extensibleTag = 0xFFFE;
}
