#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdlib>
#include <limits>

/** The largest block the abuse tests hand over, and the bound every finite output must keep. */
constexpr int maxBlockSamples = 8192;
constexpr float outputLimit = 0.99f;

/** A random seed, or the one given in REELSMEAR_STRESS_SEED to reproduce a failure. */
inline juce::int64 seedFromEnvironment()
{
    if (const auto* text = std::getenv ("REELSMEAR_STRESS_SEED"))
        return juce::String (text).getLargeIntValue();

    return juce::Random::getSystemRandom().nextInt64();
}

/** The inputs a host may hand a plug-in, from silence to garbage. */
enum class SignalKind { silence, fullScaleNoise, dcPositive, dcNegative, hugeValues, denormals, singleNonFinite };

inline const char* signalName (SignalKind kind)
{
    switch (kind)
    {
        case SignalKind::silence:         return "silence";
        case SignalKind::fullScaleNoise:  return "full-scale noise";
        case SignalKind::dcPositive:      return "DC +1";
        case SignalKind::dcNegative:      return "DC -1";
        case SignalKind::hugeValues:      return "values up to +-1000";
        case SignalKind::denormals:       return "denormals";
        case SignalKind::singleNonFinite: return "one non-finite sample";
    }

    return "?";
}

/** Fills every channel with a signal of a randomly chosen kind and returns the kind. */
inline SignalKind fillInput (juce::AudioBuffer<float>& buffer, juce::Random& random)
{
    constexpr float hugeMagnitude = 1000.0f;
    const auto kind = (SignalKind) random.nextInt ((int) SignalKind::singleNonFinite + 1);

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* samples = buffer.getWritePointer (ch);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto noise = random.nextFloat() * 2.0f - 1.0f;

            switch (kind)
            {
                case SignalKind::silence:         samples[i] = 0.0f; break;
                case SignalKind::fullScaleNoise:  samples[i] = noise; break;
                case SignalKind::dcPositive:      samples[i] = 1.0f; break;
                case SignalKind::dcNegative:      samples[i] = -1.0f; break;
                case SignalKind::hugeValues:      samples[i] = noise * hugeMagnitude; break;
                case SignalKind::denormals:       samples[i] = noise * std::numeric_limits<float>::denorm_min() * 1000.0f; break;
                case SignalKind::singleNonFinite: samples[i] = noise * 0.5f; break;
            }
        }
    }

    if (kind == SignalKind::singleNonFinite && buffer.getNumSamples() > 0)
    {
        static const float nonFinite[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                           -std::numeric_limits<float>::infinity() };
        buffer.setSample (random.nextInt (buffer.getNumChannels()), random.nextInt (buffer.getNumSamples()),
                          nonFinite[random.nextInt (3)]);
    }

    return kind;
}

/** Output finite and within the limit wherever the input was finite; so also right after a
    single non-finite sample, which the tape must not keep. Returns a description of the first
    violation, or an empty string. */
inline juce::String findOutputViolation (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                                         float limit)
{
    for (int ch = 0; ch < output.getNumChannels(); ++ch)
    {
        const auto* in = input.getReadPointer (ch);
        const auto* out = output.getReadPointer (ch);

        for (int i = 0; i < output.getNumSamples(); ++i)
        {
            if (std::isfinite (in[i]) && ! (std::abs (out[i]) <= limit))
            {
                const auto after = i > 0 && ! std::isfinite (in[i - 1]) ? ", right after a non-finite input" : "";
                return "channel " + juce::String (ch) + " sample " + juce::String (i) + ": input "
                       + juce::String (in[i]) + " gave " + juce::String (out[i]) + after;
            }
        }
    }

    return {};
}
