#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace reelsmear::render
{
    /** Reads a WAV stream front to back, never seeking, as it comes through a pipe. Streaming
        writers cannot go back to fill in sizes, so a data size of 0 or 0xFFFFFFFF means "to the
        end of the stream"; until the end is met the length is unknown and lengthInSamples is
        huge, and the read that meets the end cuts lengthInSamples to the frames there were.
        Reads must come in order, each starting where the last ended. */
    class WavStreamReader : public juce::AudioFormatReader
    {
    public:
        /** Reads the header; check isValid(), and why not in problem(). */
        explicit WavStreamReader (juce::InputStream* streamToTake);

        bool isValid() const                  { return problem().isEmpty(); }
        juce::String problem() const          { return headerProblem; }
        bool lengthKnown() const              { return sizeGiven; }

        bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                          juce::int64 startSampleInFile, int numSamples) override;

    private:
        void readHeader();
        bool readFormat (juce::uint32 chunkSize);
        void convert (int* const* dest, int numDestChannels, int destOffset, int numFrames) const;

        juce::String headerProblem;
        bool sizeGiven = false;
        juce::int64 framesRead = 0;
        int bytesPerFrame = 0;
        juce::HeapBlock<char> bytes;
    };
}
