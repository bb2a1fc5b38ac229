#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vorbis/vorbisenc.h>

namespace reelsmear::render
{
    /** An Ogg Vorbis file whose bytes repeat. JUCE's writer gives every stream a random serial
        number, written into each page, so no two encodes of the same samples were the same file.
        This one takes the serial from the caller and otherwise does what JUCE's does, step by
        step: the same encoder settings for a quality, the same conversion of the samples (the
        base class's, clipped to full scale), the same pages. */
    class OggVorbisWriter : public juce::AudioFormatWriter
    {
    public:
        /** Writes the stream's headers; nullptr where libvorbis has no mode for this rate and
            layout, and then the stream stays the caller's. quality: JUCE's scale, 0 to 10. */
        static std::unique_ptr<OggVorbisWriter> create (juce::OutputStream* streamToTake, double rate,
                                                        int channels, int quality, int serial);

        /** Ends the stream: its last packet and page. */
        ~OggVorbisWriter() override;

        bool write (const int** samplesToWrite, int numSamples) override;

    private:
        OggVorbisWriter (juce::OutputStream* streamToTake, double rate, int channels);

        /** Hands numSamples more (0: the end) to the encoder and writes the pages it completes. */
        bool encode (int numSamples);
        bool writePage();

        vorbis_info info;
        vorbis_comment comment;
        vorbis_dsp_state state;
        vorbis_block block;
        ogg_stream_state stream;
        ogg_page page;
        ogg_packet packet;
        bool encoding = false;

        JUCE_DECLARE_NON_COPYABLE (OggVorbisWriter)
    };
}
