#include "WavStreamWriter.h"
#include "WavChunks.h"

namespace reelsmear::render
{
namespace
{
    using namespace wav;

    constexpr int floatBits = 32;
    constexpr int initialFrames = 4096;

    // "WAVE", the format chunk's id and size, the data chunk's id and size.
    constexpr juce::int64 idsAndSizesAfterRiffSize = 20;

    void writeHeader (juce::OutputStream& out, double sampleRate, int numChannels, int bits, juce::int64 knownFrames)
    {
        // A float format chunk carries cbSize, as every tag but PCM does: sox warns without it.
        const auto isFloat = bits == floatBits;
        const auto formatSize = isFloat ? sizedFormatSize : basicFormatSize;
        const auto headerBytesAfterRiffSize = idsAndSizesAfterRiffSize + formatSize;
        const auto bytesPerFrame = numChannels * bits / 8;
        const auto dataBytes = knownFrames * bytesPerFrame;
        const auto sizesKnown = knownFrames >= 0 && dataBytes + headerBytesAfterRiffSize < (juce::int64) sizeUntilEnd;
        out.write (riffId, idBytes);
        out.writeInt ((int) (sizesKnown ? (juce::uint32) (dataBytes + headerBytesAfterRiffSize) : sizeUntilEnd));
        out.write (waveId, idBytes);
        out.write (formatId, idBytes);
        out.writeInt ((int) formatSize);
        out.writeShort ((short) (isFloat ? floatTag : pcmTag));
        out.writeShort ((short) numChannels);
        out.writeInt ((int) sampleRate);
        out.writeInt ((int) sampleRate * bytesPerFrame);
        out.writeShort ((short) bytesPerFrame);
        out.writeShort ((short) bits);

        if (isFloat)
            out.writeShort (0);   // cbSize: nothing follows

        out.write (dataId, idBytes);
        out.writeInt ((int) (sizesKnown ? (juce::uint32) dataBytes : sizeUntilEnd));
    }
}

WavStreamWriter::WavStreamWriter (juce::OutputStream* streamToTake, double rate, int channels, int bits, juce::int64 knownFrames)
    : juce::AudioFormatWriter (streamToTake, "WAV stream", rate, (unsigned int) channels, (unsigned int) bits)
{
    usesFloatingPointData = bits == floatBits;
    writeHeader (*output, rate, channels, bits, knownFrames);
}

bool WavStreamWriter::write (const int** samplesToWrite, int numSamples)
{
    using namespace juce;

    if (numSamples > capacityFrames)
    {
        // Grows to the largest block once, before the first write of that size; never again.
        capacityFrames = std::max (numSamples, initialFrames);
        bytes.realloc ((size_t) capacityFrames * numChannels * bitsPerSample / 8);
    }

    const auto channels = (int) numChannels;

    // The same conversions as JUCE's own WAV writer (a float's bits pass through at 32).
    switch (bitsPerSample)
    {
        case 16: WriteHelper<AudioData::Int16, AudioData::Int32, AudioData::LittleEndian>::write (bytes.get(), channels, samplesToWrite, numSamples); break;
        case 24: WriteHelper<AudioData::Int24, AudioData::Int32, AudioData::LittleEndian>::write (bytes.get(), channels, samplesToWrite, numSamples); break;
        case 32: WriteHelper<AudioData::Int32, AudioData::Int32, AudioData::LittleEndian>::write (bytes.get(), channels, samplesToWrite, numSamples); break;
        default: return false;
    }

    return output->write (bytes.get(), (size_t) numSamples * numChannels * bitsPerSample / 8);
}
}
