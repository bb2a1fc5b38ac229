#pragma once

#include <juce_core/juce_core.h>

namespace reelsmear::render
{
    /** The chunk list of a WAV (RIFF, RF64) or AIFF file checked against the file's size. */
    struct ChunkCheck
    {
        juce::int64 sampleDataStart = -1;   // where the samples start; -1 if no data chunk was found
        bool dataSizeWasZero = false;       // a WAV as streaming writers leave it
        int numChannels = -1;               // the most that any "fmt " or "COMM" chunk claims; -1 if none

        /** Size fields to read differently: a chunk that claims more than the file holds (which
            would have the framework's reader allocate and walk up to 4 GB for it), and a WAV's
            data size of 0 (which would have it read the samples as chunk headers). */
        std::vector<std::pair<juce::int64, juce::uint32>> sizeFixes;   // field's position, size to read
    };

    ChunkCheck checkChunks (juce::InputStream& in, bool aiff);

    /** A file as the framework's WAV and AIFF readers should see it: with the check's size fixes. */
    class FixedChunkStream : public juce::InputStream
    {
    public:
        FixedChunkStream (std::unique_ptr<juce::InputStream> source, ChunkCheck check, bool bigEndian);

        juce::int64 getTotalLength() override     { return source->getTotalLength(); }
        bool isExhausted() override               { return source->isExhausted(); }
        juce::int64 getPosition() override        { return source->getPosition(); }
        bool setPosition (juce::int64 position) override   { return source->setPosition (position); }
        int read (void* destBuffer, int maxBytesToRead) override;

    private:
        std::unique_ptr<juce::InputStream> source;
        std::vector<std::pair<juce::int64, juce::uint32>> fixes;
        bool bigEndian;
    };
}
