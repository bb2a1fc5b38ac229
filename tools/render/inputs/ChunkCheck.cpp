#include "ChunkCheck.h"

#include <cstring>

namespace reelsmear::render
{
namespace
{
    constexpr juce::int64 firstChunk = 12;   // after "RIFF"/"RF64"/"FORM", the size and the form type

    /** An RF64 file's 64-bit data size from its "ds64" chunk, which the framework's reader uses
        in place of the data chunk's own size field to step past the samples; 0 if there is none. */
    juce::int64 rf64DataSize (juce::InputStream& in)
    {
        char form[4] {}, id[4] {};
        in.setPosition (0);
        in.read (form, 4);
        in.setPosition (firstChunk);
        in.read (id, 4);

        if (std::memcmp (form, "RF64", 4) != 0 || std::memcmp (id, "ds64", 4) != 0)
            return 0;

        in.skipNextBytes (4 + 8);   // the chunk's size, then the RIFF size
        return in.readInt64();
    }
}

ChunkCheck checkChunks (juce::InputStream& in, bool aiff)
{
    ChunkCheck check;
    const auto fileSize = in.getTotalLength();
    const auto rf64SampleBytes = aiff ? 0 : rf64DataSize (in);
    in.setPosition (firstChunk);

    // Every chunk counts, not only the first of its kind: the framework's reader takes each
    // "fmt " chunk it meets, so a second one must not slip a channel count past the check.
    // Each step moves on by at least a chunk header, so the walk ends at the file's end.
    while (in.getPosition() + 8 <= fileSize)
    {
        char id[4] {};
        in.read (id, 4);
        const auto isSampleData = std::memcmp (id, aiff ? "SSND" : "data", 4) == 0;
        const auto sizeField = in.getPosition();
        auto size = (juce::int64) (juce::uint32) (aiff ? in.readIntBigEndian() : in.readInt());
        const auto start = in.getPosition();
        const auto remaining = fileSize - start;

        if (std::memcmp (id, aiff ? "COMM" : "fmt ", 4) == 0)
        {
            // WAV: format tag, then channels; AIFF: channels first.
            if (! aiff)
                in.readShort();

            const int channels = (juce::uint16) (aiff ? in.readShortBigEndian() : in.readShort());
            check.numChannels = std::max (check.numChannels, channels);
        }

        // The framework's reader steps past an RF64 file's samples by the "ds64" size.
        if (isSampleData && rf64SampleBytes > 0)
            size = std::min (rf64SampleBytes, remaining);

        if (isSampleData && check.sampleDataStart < 0)
        {
            // The samples' own length is bounded later, by the frames the file holds.
            check.sampleDataStart = aiff ? start + 8 + (juce::uint32) in.readIntBigEndian() : start;

            if (! aiff && size == 0)
            {
                check.dataSizeWasZero = true;
                check.sizeFixes.emplace_back (sizeField, (juce::uint32) remaining);
                size = remaining;
            }
        }
        else if (size > remaining)
        {
            check.sizeFixes.emplace_back (sizeField, (juce::uint32) remaining);
            size = remaining;
        }

        in.setPosition (start + size + (size & 1));
    }

    return check;
}

FixedChunkStream::FixedChunkStream (std::unique_ptr<juce::InputStream> s, ChunkCheck check, bool isBigEndian)
    : source (std::move (s)), fixes (std::move (check.sizeFixes)), bigEndian (isBigEndian)
{
}

int FixedChunkStream::read (void* destBuffer, int maxBytesToRead)
{
    const auto position = source->getPosition();
    const auto bytesRead = source->read (destBuffer, maxBytesToRead);
    auto* bytes = static_cast<juce::uint8*> (destBuffer);

    for (const auto& [field, size] : fixes)
    {
        for (int i = 0; i < 4; ++i)
        {
            const auto offset = field + i - position;

            if (offset >= 0 && offset < bytesRead)
                bytes[offset] = (juce::uint8) (size >> (8 * (bigEndian ? 3 - i : i)));
        }
    }

    return bytesRead;
}
}
