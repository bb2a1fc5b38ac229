/*
 * Builds a fixed demo clip. Four Karplus-Strong plucks are mixed into a stereo buffer with
 * equal-power panning and normalised to peakLevel. A three-sample click is then written over the
 * mix at 1.5 s, and the clip is encoded as a 24-bit WAV in memory. A single seeded Random supplies
 * every pluck's noise, in the arpeggio's order, so each call yields the same clip.
 */
#include "DemoClip.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace reelsmear::render
{
namespace
{
    constexpr double demoSampleRate = 48000.0;
    constexpr int demoChannels = 2;
    constexpr int demoBits = 24;
    constexpr double demoLengthSeconds = 2.4;
    constexpr float peakLevel = 0.5f;        // leaves headroom for the echoes piling up
    constexpr float stringDecay = 0.988f;    // per trip round the string: a short, muted ring-out
    constexpr juce::int64 noiseSeed = 20240611;

    struct Note
    {
        double startSeconds, frequencyHz;
        float pan;   // -1 left to 1 right
    };

    constexpr Note arpeggio[] {
        { 0.0, 220.00, -0.6f },   // A3
        { 0.3, 261.63,  0.6f },   // C4
        { 0.6, 329.63, -0.3f },   // E4
        { 0.9, 440.00,  0.3f },   // A4
    };

    constexpr double clickSeconds = 1.5;
    constexpr float clickShape[] { 1.0f, -0.5f, 0.2f };

    // 0.3 s gives 14400 samples at 48 kHz.
    int toSamples (double seconds)   { return juce::roundToInt (seconds * demoSampleRate); }

    /** A Karplus-Strong string: a period of noise circulating through a two-point average. */
    void pluck (juce::AudioBuffer<float>& clip, const Note& note, juce::Random& random)
    {
        const auto start = toSamples (note.startSeconds);
        // The string's length sets the pitch: 48000 / 220 gives 218.18, rounded to 218 samples.
        const auto period = juce::roundToInt (demoSampleRate / note.frequencyHz);
        std::vector<float> string ((size_t) period);

        for (auto& s : string)
            s = random.nextFloat() * 2.0f - 1.0f;

        // Equal-power panning.
        const float gains[demoChannels] { std::sqrt ((1.0f - note.pan) * 0.5f), std::sqrt ((1.0f + note.pan) * 0.5f) };

        // Each note rings on to the clip's end, over any later notes; the bound stops writing past
        // the buffer.
        for (int i = 0; start + i < clip.getNumSamples(); ++i)
        {
            const auto index = (size_t) (i % period);
            const auto current = string[index];
            // Each value is replaced by its average with its circular neighbour, scaled by
            // stringDecay, so every trip round dulls and quietens the string.
            string[index] = (current + string[(index + 1) % (size_t) period]) * 0.5f * stringDecay;

            for (int c = 0; c < demoChannels; ++c)
                clip.addSample (c, start + i, current * gains[c]);
        }
    }

    juce::AudioBuffer<float> synthesise()
    {
        juce::AudioBuffer<float> clip (demoChannels, toSamples (demoLengthSeconds));
        clip.clear();
        juce::Random random (noiseSeed);

        for (const auto& note : arpeggio)
            pluck (clip, note, random);

        // getMagnitude over all channels finds the loudest sample, and the gain scales it to
        // exactly 0.5.
        clip.applyGain (peakLevel / clip.getMagnitude (0, clip.getNumSamples()));

        // Written after normalising, with setSample replacing the mix, so the click's samples are
        // exactly 0.5, -0.25 and 0.1.
        for (int i = 0; i < (int) std::size (clickShape); ++i)
            for (int c = 0; c < demoChannels; ++c)
                clip.setSample (c, toSamples (clickSeconds) + i, clickShape[i] * peakLevel);

        return clip;
    }
}

juce::MemoryBlock makeDemoClip()
{
    const auto clip = synthesise();
    juce::MemoryBlock wav;

    {
        juce::WavAudioFormat format;
        auto stream = std::make_unique<juce::MemoryOutputStream> (wav, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), demoSampleRate,
                                                                                  demoChannels, demoBits, {}, 0));
        jassert (writer != nullptr);   // a fixed, valid WAV setting
        stream.release();
        writer->writeFromAudioSampleBuffer (clip, 0, clip.getNumSamples());
    }

    return wav;
}
}
