/*
 * Provides a JUCE AudioFormatReader over libFLAC's file decoder. libFLAC calls back static
 * functions with this reader as context: metadata fills the format fields, and write copies each
 * decoded frame into the reservoir. readSamples serves requests from the reservoir and decodes
 * forward as needed, restarting from the beginning when asked to go back. samplesToEndOfStream
 * decodes the whole file to count its samples, then rewinds.
 */
#include "FlacFileReader.h"

namespace reelsmear::render
{
namespace
{
    constexpr int lowestBits = 4, highestBits = 32;
}

FlacFileReader::FlacFileReader (const juce::File& file)
    : juce::AudioFormatReader (nullptr, "FLAC file")
{
    decoder = FLAC__stream_decoder_new();

    if (decoder == nullptr)
        return;

    if (FLAC__stream_decoder_init_file (decoder, file.getFullPathName().toRawUTF8(), write, metadata, error, this)
            != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return;

    FLAC__stream_decoder_process_until_end_of_metadata (decoder);
    // A stream without STREAMINFO leaves sampleRate at 0, so the reader is invalid, and
    // readSamples and samplesToEndOfStream return at once.
    valid = sampleRate > 0.0 && numChannels > 0 && bitsPerSample >= lowestBits && bitsPerSample <= highestBits;
}

FlacFileReader::~FlacFileReader()
{
    if (decoder != nullptr)
        FLAC__stream_decoder_delete (decoder);
}

void FlacFileReader::metadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* context)
{
    if (block->type != FLAC__METADATA_TYPE_STREAMINFO)
        return;

    auto& reader = *static_cast<FlacFileReader*> (context);
    const auto& info = block->data.stream_info;
    reader.sampleRate = info.sample_rate;
    reader.numChannels = info.channels;
    reader.bitsPerSample = info.bits_per_sample;
    reader.lengthInSamples = (juce::int64) info.total_samples;
}

FLAC__StreamDecoderWriteStatus FlacFileReader::write (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                      const FLAC__int32* const buffer[], void* context)
{
    auto& reader = *static_cast<FlacFileReader*> (context);
    const auto numSamples = (int) frame->header.blocksize;
    // Channels beyond the STREAMINFO count are dropped, and any missing ones stay zero.
    const auto channels = (int) std::min<unsigned> (frame->header.channels, reader.numChannels);
    // A 16-bit sample shifts by 16, so -1 (0xFFFFFFFF) becomes 0xFFFF0000, or -65536.
    const auto shift = (unsigned) (32 - (int) reader.bitsPerSample);
    // Each frame replaces the reservoir's contents entirely.
    reader.reservoir.resize (reader.numChannels);

    for (auto& channel : reader.reservoir)
        channel.assign ((size_t) numSamples, 0);

    // Left-aligned to 32 bits, as JUCE's readers deliver integer samples; shifted unsigned, so
    // that negative samples scale without undefined behaviour.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < numSamples; ++i)
            reader.reservoir[(size_t) c][(size_t) i] = (int) ((juce::uint32) buffer[c][i] << shift);

    reader.reservoirLength = numSamples;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

bool FlacFileReader::decodeNextFrame()
{
    // Moves past the previous frame. The loop below repeats until the write callback sets a
    // length, since a single processing step may yield no audio.
    reservoirStart += reservoirLength;
    reservoirLength = 0;

    // Damaged frames are skipped by the decoder; it ends at the file's end, whatever the header said.
    while (reservoirLength == 0)
    {
        if (FLAC__stream_decoder_get_state (decoder) == FLAC__STREAM_DECODER_END_OF_STREAM
            || ! FLAC__stream_decoder_process_single (decoder))
            return false;
    }

    return true;
}

void FlacFileReader::restart()
{
    FLAC__stream_decoder_reset (decoder);
    // Reading the metadata again leaves the decoder before the first audio frame; the metadata
    // callback rewrites the same fields.
    FLAC__stream_decoder_process_until_end_of_metadata (decoder);
    reservoirStart = 0;
    reservoirLength = 0;
}

juce::int64 FlacFileReader::samplesToEndOfStream()
{
    if (! valid)
        return 0;

    restart();

    while (decodeNextFrame()) {}

    // After the last frame, reservoirLength is 0, so total is the sum of all frame lengths: 4096 +
    // 4096 + 1000 gives 9192.
    const auto total = reservoirStart + reservoirLength;
    restart();
    return total;
}

bool FlacFileReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                  juce::int64 startSampleInFile, int numSamples)
{
    if (! valid)
        return false;

    // A render reads front to back; going back starts the stream again.
    if (startSampleInFile < reservoirStart)
        restart();

    while (numSamples > 0)
    {
        const auto inReservoir = startSampleInFile - reservoirStart;

        // Frames that end before the requested start are decoded and passed over.
        if (inReservoir >= reservoirLength)
        {
            if (! decodeNextFrame())
                break;

            continue;
        }

        const auto count = (int) std::min<juce::int64> (numSamples, reservoirLength - inReservoir);

        for (int c = 0; c < numDestChannels; ++c)
            if (destChannels[c] != nullptr)
                std::memcpy (destChannels[c] + startOffsetInDestBuffer,
                             reservoir[(size_t) std::min (c, (int) numChannels - 1)].data() + inReservoir,
                             (size_t) count * sizeof (int));

        startOffsetInDestBuffer += count;
        startSampleInFile += count;
        numSamples -= count;
    }

    // Past the end of the stream there is silence.
    for (int c = 0; c < numDestChannels; ++c)
        if (destChannels[c] != nullptr && numSamples > 0)
            std::fill_n (destChannels[c] + startOffsetInDestBuffer, numSamples, 0);

    return true;
}
}
