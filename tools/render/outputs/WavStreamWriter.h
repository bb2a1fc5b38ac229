#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace reelsmear::render
{
    /** Writes a WAV stream front to back, never seeking, as it goes into a pipe: the header
        comes first and its sizes say 0xFFFFFFFF ("to the end of the stream"), since the length
        is known only at the end. Samples are converted exactly as JUCE's WAV writer converts
        them, so a stream holds the same samples as a file rendered with the same settings.
        Bit depths: 16 and 24 (integer), 32 (float). */
    class WavStreamWriter : public juce::AudioFormatWriter
    {
    public:
        WavStreamWriter (juce::OutputStream* streamToTake, double sampleRate, int numChannels, int bits);

        bool write (const int** samplesToWrite, int numSamples) override;

        static juce::Array<int> possibleBitDepths()   { return { 16, 24, 32 }; }

    private:
        juce::HeapBlock<char> bytes;
        int capacityFrames = 0;
    };
}
