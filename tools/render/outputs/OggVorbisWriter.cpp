/*
 * Encodes samples into an Ogg Vorbis stream whose serial number the caller chooses. create sets up
 * a VBR encoder and gives up before writing anything if libvorbis refuses the rate and channel
 * count. Otherwise it initialises the analysis, block and Ogg stream state and flushes the three
 * header packets onto pages of their own. write converts the base class's 32-bit integers into the
 * encoder's float buffers and calls encode, which drains blocks into packets and packets into
 * pages written to output. The destructor ends the stream with encode (0) and clears the state in
 * the reverse order of its setup.
 */
#include "OggVorbisWriter.h"

namespace reelsmear::render
{
namespace
{
    // Quality 6 gives 0.6; jlimit clips quality above 10 to 1.
    constexpr float qualityStep = 0.1f;            // JUCE's 0 to 10 onto libvorbis's 0 to 1
    constexpr unsigned int bitsHandedOver = 32;       // the base class hands full scale over as 32-bit integers
    // Dividing by 2^31 maps INT_MIN to -1.0 and INT_MAX to just under 1.0.
    constexpr double intToFloat = 1.0 / 0x80000000u;
}

std::unique_ptr<OggVorbisWriter> OggVorbisWriter::create (juce::OutputStream* streamToTake, double rate,
                                                          int channels, int quality, int serial)
{
    std::unique_ptr<OggVorbisWriter> writer (new OggVorbisWriter (streamToTake, rate, channels));

    if (vorbis_encode_init_vbr (&writer->info, channels, (long) rate,
                                juce::jlimit (0.0f, 1.0f, (float) quality * qualityStep)) != 0)
    {
        writer->output = nullptr;   // not the writer's to delete
        return nullptr;
    }

    // Tells the destructor that the analysis, block and stream state exist and must be ended and
    // cleared.
    writer->encoding = true;
    vorbis_comment_init (&writer->comment);
    vorbis_analysis_init (&writer->state, &writer->info);
    vorbis_block_init (&writer->state, &writer->block);
    // The caller's serial goes into every page, so equal input and settings give equal bytes.
    ogg_stream_init (&writer->stream, serial);

    ogg_packet identification, comments, codebooks;
    vorbis_analysis_headerout (&writer->state, &writer->comment, &identification, &comments, &codebooks);
    ogg_stream_packetin (&writer->stream, &identification);
    ogg_stream_packetin (&writer->stream, &comments);
    ogg_stream_packetin (&writer->stream, &codebooks);

    // The headers fill pages of their own, as the format asks, before any audio.
    while (ogg_stream_flush (&writer->stream, &writer->page) != 0)
        writer->writePage();

    return writer;
}

OggVorbisWriter::OggVorbisWriter (juce::OutputStream* streamToTake, double rate, int channels)
    : juce::AudioFormatWriter (streamToTake, "Ogg-Vorbis file", rate, (unsigned int) channels, bitsHandedOver)
{
    vorbis_info_init (&info);
}

OggVorbisWriter::~OggVorbisWriter()
{
    if (encoding)
    {
        // An error here is not lost: the checked file the stream writes into keeps it.
        encode (0);
        ogg_stream_clear (&stream);
        vorbis_block_clear (&block);
        vorbis_dsp_clear (&state);
        vorbis_comment_clear (&comment);
        output->flush();
    }

    vorbis_info_clear (&info);
}

bool OggVorbisWriter::write (const int** samplesToWrite, int numSamples)
{
    // A count of zero must not reach vorbis_analysis_wrote, which takes 0 as the end of the
    // stream.
    if (numSamples <= 0)
        return true;

    auto** buffer = vorbis_analysis_buffer (&state, numSamples);

    for (int c = 0; c < (int) numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer[c][i] = (float) (samplesToWrite[c][i] * intToFloat);

    return encode (numSamples);
}

bool OggVorbisWriter::encode (int numSamples)
{
    auto written = true;
    // A count of 0 marks the end of input, after which libvorbis emits the final blocks.
    vorbis_analysis_wrote (&state, numSamples);

    while (vorbis_analysis_blockout (&state, &block) == 1)
    {
        vorbis_analysis (&block, nullptr);
        vorbis_bitrate_addblock (&block);

        while (vorbis_bitrate_flushpacket (&state, &packet) != 0)
        {
            ogg_stream_packetin (&stream, &packet);

            while (ogg_stream_pageout (&stream, &page) != 0)
            {
                // Every page is still written after a failure, but the false result is kept.
                written = writePage() && written;

                if (ogg_page_eos (&page) != 0)
                    break;
            }
        }
    }

    return written;
}

bool OggVorbisWriter::writePage()
{
    // A page is its header followed by its body; false if either write fails.
    return output->write (page.header, (size_t) page.header_len) && output->write (page.body, (size_t) page.body_len);
}
}
