/*
 * Reads a WAV stream in one pass, front to back, without seeking. The constructor walks the RIFF
 * chunks up to the data chunk, takes channels, rate and sample format from the format chunk, and
 * leaves the stream at the first sample. readSamples then accepts only the next frame in order and
 * converts blocks of bytes into the caller's channels. When the header gave no data size, it sets
 * the length once the stream ends. headerProblem says why a stream was refused.
 */
#include "WavStreamReader.h"
#include "WavChunks.h"

namespace reelsmear::render
{
namespace
{
    using namespace wav;

    // A stream's header and the chunks before its samples are read and skipped byte by byte:
    // a damaged or hostile stream must not keep the tool reading forever before any audio.
    constexpr juce::int64 maxBytesBeforeData = 1 << 20;
    constexpr int maxChannels = 2;
    constexpr int bufferFrames = 4096;
    // The length while the data size is unknown; readSamples replaces it with the frames actually
    // read once the stream ends.
    constexpr juce::int64 unknownLength = std::numeric_limits<juce::int64>::max() / 4;

    juce::uint32 chunkId (const char* id)   { return (juce::uint32) juce::ByteOrder::littleEndianInt (id); }

    bool readExactly (juce::InputStream& in, void* dest, int numBytes)
    {
        return in.read (dest, numBytes) == numBytes;
    }

    bool skip (juce::InputStream& in, juce::int64 numBytes)
    {
        char scratch[4096];

        while (numBytes > 0)
        {
            // Skipping is done by reading, at most 4096 bytes at a time, because the stream cannot
            // seek.
            const auto n = (int) std::min<juce::int64> (numBytes, (juce::int64) sizeof (scratch));

            if (! readExactly (in, scratch, n))
                return false;

            numBytes -= n;
        }

        return true;
    }
}

WavStreamReader::WavStreamReader (juce::InputStream* streamToTake)
    : juce::AudioFormatReader (streamToTake, "WAV stream")
{
    readHeader();

    if (isValid())
        bytes.malloc ((size_t) bufferFrames * (size_t) bytesPerFrame);
}

void WavStreamReader::readHeader()
{
    char riff[12];

    if (! readExactly (*input, riff, sizeof (riff)) || memcmp (riff, riffId, idBytes) != 0 || memcmp (riff + 8, waveId, idBytes) != 0)
    {
        headerProblem = "not a WAV stream (no RIFF/WAVE header)";
        return;
    }

    // The walk ends once the bytes consumed pass maxBytesBeforeData, and the stream is then
    // refused.
    for (juce::int64 consumed = sizeof (riff); consumed <= maxBytesBeforeData;)
    {
        char header[8];

        if (! readExactly (*input, header, sizeof (header)))
            break;

        const auto id = (juce::uint32) juce::ByteOrder::littleEndianInt (header);
        const auto size = juce::ByteOrder::littleEndianInt (header + 4);
        consumed += (juce::int64) sizeof (header);

        if (id == chunkId (formatId))
        {
            if (! readFormat (size))
                return;
        }
        else if (id == chunkId (dataId))
        {
            // A data chunk before any format chunk leaves bytesPerFrame at 0, so its frames cannot
            // be sized and the stream is refused.
            if (bytesPerFrame == 0)
                break;

            // A size of 0 or sizeUntilEnd means the writer did not know the length. Any other size
            // gives the frames: 6000 bytes of 16-bit stereo are 6000 / 4 = 1500.
            sizeGiven = size != 0 && size != sizeUntilEnd;
            lengthInSamples = sizeGiven ? (juce::int64) size / bytesPerFrame : unknownLength;
            return;
        }
        else
        {
            // Chunks are padded to an even size.
            const auto padded = (juce::int64) size + (size & 1);

            // A chunk whose padded size would pass the limit is refused before any of it is read.
            if (consumed + padded > maxBytesBeforeData || ! skip (*input, padded))
                break;
        }

        consumed += size;
    }

    headerProblem = "not a WAV stream (no format and data chunks at its start)";
}

bool WavStreamReader::readFormat (juce::uint32 chunkSize)
{
    constexpr auto extensibleSize = extensibleFormatSize;
    char fmt[extensibleSize] {};

    // The format chunk must be between basicFormatSize and 1024 bytes. Up to extensibleSize bytes
    // are kept, and the rest plus its pad byte skipped, so the stream stands at the next chunk
    // header.
    if (chunkSize < basicFormatSize || chunkSize > 1024
        || ! readExactly (*input, fmt, (int) std::min (chunkSize, extensibleSize))
        || ! skip (*input, (juce::int64) chunkSize - std::min (chunkSize, extensibleSize) + (chunkSize & 1)))
    {
        headerProblem = "damaged WAV stream header";
        return false;
    }

    // Little-endian fields at fixed offsets: format tag at 0, channels at 2, sample rate at 4,
    // bits per sample at 14.
    auto tag = (int) juce::ByteOrder::littleEndianShort (fmt);
    numChannels = juce::ByteOrder::littleEndianShort (fmt + 2);
    sampleRate = juce::ByteOrder::littleEndianInt (fmt + 4);
    bitsPerSample = juce::ByteOrder::littleEndianShort (fmt + 14);

    // An extensible header names the real format in the first bytes of its subformat GUID.
    if (tag == extensibleTag && chunkSize >= extensibleSize)
        tag = (int) juce::ByteOrder::littleEndianShort (fmt + 24);

    usesFloatingPointData = tag == floatTag;
    const auto supported = (tag == pcmTag && (bitsPerSample == 8 || bitsPerSample == 16 || bitsPerSample == 24 || bitsPerSample == 32))
                        || (tag == floatTag && bitsPerSample == 32);

    if (! supported || numChannels < 1 || numChannels > maxChannels)
    {
        headerProblem = "a WAV stream of " + juce::String (numChannels) + " channels, format " + juce::String (tag) + ", "
                      + juce::String (bitsPerSample) + " bits: REELSMEAR takes mono or stereo 8/16/24/32-bit integer "
                        "or 32-bit float";
        return false;
    }

    // For example, stereo 24-bit gives 2 * 24 / 8 = 6 bytes per frame.
    bytesPerFrame = (int) (numChannels * bitsPerSample / 8);
    return true;
}

bool WavStreamReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                   juce::int64 startSampleInFile, int numSamples)
{
    // Only the next frame in order is accepted, since the stream can neither seek back nor skip
    // ahead.
    if (! isValid() || startSampleInFile != framesRead)
        return false;

    // Clamped to what the length leaves, so a known data size is never read past; with the unknown
    // length this is numSamples.
    auto wanted = (int) std::min<juce::int64> (numSamples, std::max<juce::int64> (0, lengthInSamples - framesRead));
    auto offset = startOffsetInDestBuffer;

    while (wanted > 0)
    {
        const auto chunkFrames = std::min (wanted, bufferFrames);
        const auto got = input->read (bytes.get(), chunkFrames * bytesPerFrame);
        // A trailing partial frame is dropped: 10 bytes of 6-byte frames give 1 frame.
        const auto frames = std::max (0, got) / bytesPerFrame;

        convert (destChannels, numDestChannels, offset, frames);
        framesRead += frames;
        offset += frames;
        wanted -= frames;

        // The end of the stream (a partial last frame is dropped): now the length is known.
        if (frames < chunkFrames)
        {
            lengthInSamples = framesRead;
            break;
        }
    }

    // Frames not delivered because the stream or its length ended are zero-filled, and the call
    // still succeeds.
    const auto missing = numSamples - (offset - startOffsetInDestBuffer);

    for (int c = 0; c < numDestChannels; ++c)
        if (destChannels[c] != nullptr && missing > 0)
            juce::zeromem (destChannels[c] + offset, sizeof (int) * (size_t) missing);

    return true;
}

void WavStreamReader::convert (int* const* dest, int numDestChannels, int destOffset, int numFrames) const
{
    using namespace juce;
    const auto channels = (int) numChannels;

    // The same conversions as JUCE's own WAV reader, so that a stream gives the same samples as a file.
    switch (bitsPerSample)
    {
        // 8-bit WAV samples are unsigned, hence UInt8; each integer format is widened to the
        // reader's 32-bit ints.
        case 8:  ReadHelper<AudioData::Int32, AudioData::UInt8, AudioData::LittleEndian>::read (dest, destOffset, numDestChannels, bytes.get(), channels, numFrames); break;
        case 16: ReadHelper<AudioData::Int32, AudioData::Int16, AudioData::LittleEndian>::read (dest, destOffset, numDestChannels, bytes.get(), channels, numFrames); break;
        case 24: ReadHelper<AudioData::Int32, AudioData::Int24, AudioData::LittleEndian>::read (dest, destOffset, numDestChannels, bytes.get(), channels, numFrames); break;
        case 32:
            // Float samples go as floats into the int buffers, as usesFloatingPointData tells the
            // caller.
            if (usesFloatingPointData)
                ReadHelper<AudioData::Float32, AudioData::Float32, AudioData::LittleEndian>::read (dest, destOffset, numDestChannels, bytes.get(), channels, numFrames);
            else
                ReadHelper<AudioData::Int32, AudioData::Int32, AudioData::LittleEndian>::read (dest, destOffset, numDestChannels, bytes.get(), channels, numFrames);
            break;
        default: break;
    }
}
}
