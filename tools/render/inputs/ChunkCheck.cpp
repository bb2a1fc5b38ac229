#include "ChunkCheck.h"

#include <cstring>

namespace reelsmear::render
{
namespace
{
    constexpr juce::int64 firstChunk = 12;   // after "RIFF"/"RF64"/"FORM", the size and the form type
    constexpr int maxChunks = 100000;        // a damaged file's chunk list ends here at the latest

}

ChunkCheck checkChunks (juce::InputStream& in, bool aiff)
{
    ChunkCheck check;
    const auto fileSize = in.getTotalLength();
    in.setPosition (firstChunk);

    for (int chunk = 0; chunk < maxChunks && in.getPosition() + 8 <= fileSize; ++chunk)
    {
        char id[4] {};
        in.read (id, 4);
        const auto isSampleData = std::memcmp (id, aiff ? "SSND" : "data", 4) == 0;
        const auto sizeField = in.getPosition();
        auto size = (juce::int64) (juce::uint32) (aiff ? in.readIntBigEndian() : in.readInt());
        const auto start = in.getPosition();
        const auto remaining = fileSize - start;

        if (std::memcmp (id, aiff ? "COMM" : "fmt ", 4) == 0 && check.numChannels < 0)
        {
            // WAV: format tag, then channels; AIFF: channels first.
            if (! aiff)
                in.readShort();

            check.numChannels = (juce::uint16) (aiff ? in.readShortBigEndian() : in.readShort());
        }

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
