#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace reelsmear::render
{
    /** Writes a WAV stream front to back, never seeking, as it goes into a pipe: the header
        comes first. Where the caller knows the length beforehand (a file's render with a fixed
        tail) its sizes are the real ones, which every reader takes quietly; otherwise they say
        0xFFFFFFFF ("to the end of the stream"), which sox and ffmpeg read to the end, each with
        a warning: 0 would make sox read nothing, and sox's own 0x7FFFF000 would make ffmpeg
        stop after 2 GiB. Samples are converted exactly as JUCE's WAV writer converts them, so a stream
        holds the same samples as a file rendered with the same settings.
        Bit depths: 16 and 24 (integer), 32 (float). */
    class WavStreamWriter : public juce::AudioFormatWriter
    {
    public:
        /** knownFrames: the frames the stream will hold, or a negative number where unknown. */
        WavStreamWriter (juce::OutputStream* streamToTake, double sampleRate, int numChannels, int bits,
                         juce::int64 knownFrames = -1);

        bool write (const int** samplesToWrite, int numSamples) override;

        static juce::Array<int> possibleBitDepths()   { return { 16, 24, 32 }; }

    private:
        juce::HeapBlock<char> bytes;
        int capacityFrames = 0;
    };
}
