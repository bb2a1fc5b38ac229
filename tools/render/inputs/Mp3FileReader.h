#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace reelsmear::render
{
    /** MP3, read only, decoded by libmpg123 (whose decoder is fuzzed upstream; JUCE's own one
        writes past its arrays on damaged frames). Samples come out as 32-bit floats, at the
        rate and channels of the stream's first frame; a later frame that changes them ends
        the audio there. */
    class Mp3ReadOnlyFormat : public juce::AudioFormat
    {
    public:
        Mp3ReadOnlyFormat();

        juce::Array<int> getPossibleSampleRates() override;
        juce::Array<int> getPossibleBitDepths() override   { return {}; }
        bool canDoStereo() override                         { return true; }
        bool canDoMono() override                           { return true; }
        bool isCompressed() override                        { return true; }

        juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

        /** There is no MP3 writer: always null. */
        juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                  const juce::StringPairArray&, int) override;

        using juce::AudioFormat::createWriterFor;
    };
}
