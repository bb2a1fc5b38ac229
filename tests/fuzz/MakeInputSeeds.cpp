// Writes the seed corpus of the file readers' fuzzer into the directory given: short WAV, AIFF,
// FLAC and Ogg Vorbis files of each sample layout the tool writes, WAV streams (MP3 seeds are
// made by lame, which JUCE cannot be: see .ci/run), and the damaged headers that once made
// renders run away (data sizes of streaming writers, a FLAC length of hours); a .vstpreset and
// the damaged chunk lists that once crashed the tool (offsets and sizes near 2^63). Each seed's
// first byte chooses the file name's extension, as the fuzzer reads it.
#include "SeedFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <limits>

namespace
{
enum Extension : char { wav = 0, aiff = 1, flac = 2, vstpreset = 3, ogg = 4, mp3 = 5, stream = 6 };

juce::MemoryBlock encode (juce::AudioFormat&& format, int numChannels, int bits, int numSamples)
{
    juce::AudioBuffer<float> audio (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            audio.setSample (c, i, 0.5f * std::sin (0.05f * (float) (i * (c + 1))));

    juce::MemoryBlock file;
    {
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (
            new juce::MemoryOutputStream (file, false), 48000.0, (unsigned int) numChannels, bits, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, numSamples);
    }
    return file;
}

juce::MemoryBlock seed (Extension extension, const juce::MemoryBlock& file)
{
    juce::MemoryBlock block (&extension, 1);
    block.append (file.getData(), file.getSize());
    return block;
}

/** The WAV file with its data chunk's size field replaced. */
juce::MemoryBlock withDataSize (juce::MemoryBlock file, juce::uint32 size)
{
    auto* bytes = static_cast<juce::uint8*> (file.getData());
    const juce::uint8 data[] { 'd', 'a', 't', 'a' };
    auto* sizeField = std::search (bytes, bytes + file.getSize(), std::begin (data), std::end (data)) + 4;

    for (int i = 0; i < 4; ++i)
        sizeField[i] = (juce::uint8) (size >> (8 * i));

    return file;
}

/** A .vstpreset file as VST3 hosts write it: the header, the plug-in's state and the
    controller's, then the chunk list that places them, each entry a tag, an offset and a size. */
constexpr char stateText[] = "<PARAMS WARP=\"25\" STRETCH=\"300\" FEEDBACK=\"40\"/>";
constexpr juce::int64 stateSize = sizeof (stateText) - 1;
constexpr juce::int64 presetHeaderSize = 48;

juce::MemoryBlock presetFile (juce::int64 stateOffset, juce::int64 stateBytes, juce::int32 entryCount)
{
    juce::MemoryOutputStream out;
    out.write ("VST3", 4);
    out.writeInt (1);
    out.write ("0123456789ABCDEF0123456789ABCDEF", 32);
    out.writeInt64 (presetHeaderSize + 2 * stateSize);
    out.write (stateText, (size_t) stateSize);
    out.write (stateText, (size_t) stateSize);

    out.write ("List", 4);
    out.writeInt (entryCount);
    out.write ("Comp", 4);
    out.writeInt64 (stateOffset);
    out.writeInt64 (stateBytes);
    out.write ("Cont", 4);
    out.writeInt64 (presetHeaderSize + stateSize);
    out.writeInt64 (stateSize);
    return out.getMemoryBlock();
}

/** The FLAC file with a STREAMINFO length of 13 hours at 48 kHz (16 bits per sample). */
juce::MemoryBlock withHoursOfFlac (juce::MemoryBlock file)
{
    constexpr juce::uint64 claimed = 13ull * 3600 * 48000;
    auto* info = static_cast<juce::uint8*> (file.getData()) + 8 + 13;
    info[0] = (juce::uint8) ((info[0] & 0xf0) | (claimed >> 32));

    for (int i = 1; i <= 4; ++i)
        info[i] = (juce::uint8) (claimed >> (8 * (4 - i)));

    return file;
}
}

int main (int argc, char** argv)
{
    const auto directory = seedFiles::directoryFrom (argc, argv);

    if (! directory.has_value())
        return 2;

    const auto wav16 = encode (juce::WavAudioFormat(), 2, 16, 300);
    const auto flac16 = encode (juce::FlacAudioFormat(), 2, 16, 5000);

    const std::pair<const char*, juce::MemoryBlock> seeds[] {
        { "stereo-16.wav",        seed (wav, wav16) },
        { "mono-24.wav",          seed (wav, encode (juce::WavAudioFormat(), 1, 24, 200)) },
        { "stereo-float.wav",     seed (wav, encode (juce::WavAudioFormat(), 2, 32, 100)) },
        { "stereo-16.aiff",       seed (aiff, encode (juce::AiffAudioFormat(), 2, 16, 300)) },
        { "mono-24.aiff",         seed (aiff, encode (juce::AiffAudioFormat(), 1, 24, 200)) },
        { "stereo-16.flac",       seed (flac, flac16) },
        { "mono-24.flac",         seed (flac, encode (juce::FlacAudioFormat(), 1, 24, 3000)) },
        { "data-size-huge.wav",   seed (wav, withDataSize (wav16, 0x7fffffff)) },
        { "data-size-zero.wav",   seed (wav, withDataSize (wav16, 0)) },
        { "data-size-ffff.wav",   seed (wav, withDataSize (wav16, 0xffffffff)) },
        { "hours.flac",           seed (flac, withHoursOfFlac (flac16)) },
        { "stereo.ogg",           seed (ogg, encode (juce::OggVorbisAudioFormat(), 2, 16, 3000)) },
        { "stream-16",            seed (stream, withDataSize (wav16, 0xffffffff)) },
        { "stream-sized-24",      seed (stream, encode (juce::WavAudioFormat(), 1, 24, 200)) },
        { "preset.vstpreset",     seed (vstpreset, presetFile (presetHeaderSize, stateSize, 2)) },
        { "far-state.vstpreset",  seed (vstpreset, presetFile (std::numeric_limits<juce::int64>::max() - 15, stateSize, 2)) },
        { "huge-state.vstpreset", seed (vstpreset, presetFile (presetHeaderSize, std::numeric_limits<juce::int64>::max() - 15, 2)) },
        { "many-chunks.vstpreset", seed (vstpreset, presetFile (presetHeaderSize, stateSize, std::numeric_limits<juce::int32>::max())) },
    };

    return seedFiles::write (*directory, seeds);
}
