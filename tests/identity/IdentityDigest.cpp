// Digests for the check that renders and the engine's arithmetic are the same on every machine
// (check-identity.sh): the engine's sine and tanh over a sweep of floats, and the samples that an
// audio file decodes to. It also writes the check's input files.
#include "../../plugin/EngineMath.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>
#include <vector>

namespace
{
/** 64-bit FNV-1a over the bytes of each value fed to it. */
struct Digest
{
    std::uint64_t state = 14695981039346656037ull;

    void add (float value)
    {
        std::uint32_t bits;
        std::memcpy (&bits, &value, sizeof bits);

        for (int byte = 0; byte < 4; ++byte)
        {
            state ^= (bits >> (8 * byte)) & 0xffu;
            state *= 1099511628211ull;
        }
    }

    juce::String text() const   { return juce::String::toHexString ((juce::int64) state).paddedLeft ('0', 16); }
};

/** Every finite float whose bits are a multiple of the stride apart, from 0 through the negative
    range, in chunks that the functions run over in vectorised loops as they do in the engine.
    An odd stride reaches every exponent with varied mantissas, subnormals included. Non-finite
    inputs stay out: the sign of a NaN the processor makes is its own. */
int sweep (std::uint32_t stride)
{
    constexpr size_t chunkFloats = 4096;
    std::vector<float> inputs, sines (chunkFloats), tanhs (chunkFloats);
    Digest sinDigest, tanhDigest;
    std::uint64_t count = 0;

    const auto runChunk = [&]
    {
        const auto n = inputs.size();

        for (size_t i = 0; i < n; ++i)
            sines[i] = EngineMath::sin (inputs[i]);

        for (size_t i = 0; i < n; ++i)
            tanhs[i] = EngineMath::tanh (inputs[i]);

        for (size_t i = 0; i < n; ++i)
        {
            sinDigest.add (sines[i]);
            tanhDigest.add (tanhs[i]);
        }

        count += n;
        inputs.clear();
    };

    for (std::uint64_t bits = 0; bits <= 0xffffffffull; bits += stride)
    {
        const auto x = EngineMath::detail::floatOf (static_cast<std::uint32_t> (bits));

        if (! std::isfinite (x))
            continue;

        inputs.push_back (x);

        if (inputs.size() == chunkFloats)
            runChunk();
    }

    runChunk();
    std::cout << "sin " << sinDigest.text() << " tanh " << tanhDigest.text() << " over " << count << " floats\n";
    return 0;
}

/** The decoded samples of an audio file, channel by channel, as the project's readers see them. */
int decode (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
    {
        std::cerr << "cannot read " << file.getFullPathName() << "\n";
        return 1;
    }

    const auto frames = (int) reader->lengthInSamples;
    juce::AudioBuffer<float> samples ((int) reader->numChannels, frames);
    reader->read (&samples, 0, frames, 0, true, true);

    Digest digest;

    for (int channel = 0; channel < samples.getNumChannels(); ++channel)
        for (int i = 0; i < frames; ++i)
            digest.add (samples.getSample (channel, i));

    std::cout << reader->sampleRate << " Hz, " << reader->numChannels << " channels, " << frames
              << " frames, samples " << digest.text() << "\n";
    return 0;
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate, int bits)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (stream != nullptr ? wav.createWriterFor (stream.get(), sampleRate, (unsigned) samples.getNumChannels(), bits, {}, 0) : nullptr);

    if (writer == nullptr)
    {
        std::cerr << "cannot write " << file.getFullPathName() << "\n";
        return false;
    }

    stream.release();
    return writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
}

/** A 24-bit WAV input: a click, then a decaying tone a little different in each channel, over a
    quiet noise floor, long enough for echoes and drift to show. */
int writeInput (const juce::File& file, double sampleRate, int channels)
{
    const auto frames = (int) (0.4 * sampleRate);
    juce::AudioBuffer<float> samples (channels, frames);
    std::uint32_t noise = 12345;

    for (int channel = 0; channel < channels; ++channel)
    {
        for (int i = 0; i < frames; ++i)
        {
            noise = noise * 1664525u + 1013904223u;
            const double t = i / sampleRate;
            const double tone = t > 0.05 ? 0.6 * std::exp (-8.0 * (t - 0.05)) * std::sin (2.0 * juce::MathConstants<double>::pi * 330.0 * (channel + 1) * t) : 0.0;
            samples.setSample (channel, i, (float) ((i == 0 ? 0.9 : 0.0) + tone + 1.0e-3 * ((noise >> 8) / 16777216.0 - 0.5)));
        }
    }

    return writeWav (file, samples, sampleRate, 24) ? 0 : 1;
}

/** A 32-bit float WAV input at 48 kHz: 50 ms of one tiny value, then silence. Its echo at
    Feedback 8 % (0.08f) times that value is exactly 2^-126 - 0.75 * 2^-151, just below the
    smallest normal float: rounded, it is that float, and an x86 processor in flush-to-zero mode
    (which asks after rounding) keeps it, while an arm64 one (which asks before) makes it 0. A
    constant input gives that echo at any interpolation fraction. */
int writeEdgeInput (const juce::File& file)
{
    juce::AudioBuffer<float> samples (1, 9600);
    samples.clear();

    for (int i = 0; i < 2400; ++i)
        samples.setSample (0, i, std::numeric_limits<float>::min() * 12.5f);

    return writeWav (file, samples, 48000.0, 32) ? 0 : 1;
}
}

int main (int argc, char* argv[])
{
    const juce::StringArray args (argv + 1, argc - 1);

    if (args.size() == 2 && args[0] == "sweep" && args[1].getLargeIntValue() > 0)
        return sweep ((std::uint32_t) args[1].getLargeIntValue());

    if (args.size() == 2 && args[0] == "decode")
        return decode (juce::File::getCurrentWorkingDirectory().getChildFile (args[1]));

    if (args.size() == 4 && args[0] == "input")
        return writeInput (juce::File::getCurrentWorkingDirectory().getChildFile (args[1]), args[2].getDoubleValue(), args[3].getIntValue());

    if (args.size() == 2 && args[0] == "edge-input")
        return writeEdgeInput (juce::File::getCurrentWorkingDirectory().getChildFile (args[1]));

    std::cerr << "usage: " << argv[0] << " sweep STRIDE | decode FILE | input FILE RATE CHANNELS | edge-input FILE\n";
    return 2;
}
