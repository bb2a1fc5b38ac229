#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <FLAC/stream_decoder.h>

namespace reelsmear::render
{
    /** Reads a FLAC file with libFLAC, front to back as a render reads, up to the decoder's
        end of stream, however long the stream header says the file is. JUCE 7.0.5's own FLAC
        reader trusts the header's length, hides the end of stream, and scales negative
        samples with a left shift, which the undefined-behaviour sanitizer rightly stops. */
    class FlacFileReader : public juce::AudioFormatReader
    {
    public:
        explicit FlacFileReader (const juce::File& file);
        ~FlacFileReader() override;

        /** Whether the file opened and its stream header describes audio. */
        bool isValid() const   { return valid; }

        /** Decodes the whole stream to count its samples, then starts it again. */
        juce::int64 samplesToEndOfStream();

        bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                          juce::int64 startSampleInFile, int numSamples) override;

    private:
        static FLAC__StreamDecoderWriteStatus write (const FLAC__StreamDecoder*, const FLAC__Frame*,
                                                     const FLAC__int32* const buffer[], void* reader);
        static void metadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata*, void* reader);
        static void error (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

        /** Decodes the next frame into the reservoir; false at the end of the stream. */
        bool decodeNextFrame();
        void restart();

        FLAC__StreamDecoder* decoder = nullptr;
        bool valid = false;
        std::vector<std::vector<int>> reservoir;   // [channel]: the last decoded frame, scaled to 32 bits
        juce::int64 reservoirStart = 0;     // the frame's first sample in the file
        int reservoirLength = 0;
    };
}
