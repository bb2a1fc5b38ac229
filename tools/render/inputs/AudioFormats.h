#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace reelsmear::render
{
    /** The formats the tool reads and writes, chosen by the file name's extension. */
    struct AudioFormats : public juce::AudioFormatManager
    {
        AudioFormats()
        {
            registerFormat (new juce::WavAudioFormat(), true);
            registerFormat (new juce::AiffAudioFormat(), false);
            registerFormat (new juce::FlacAudioFormat(), false);
        }
    };

    inline constexpr auto supportedFormats = "WAV, AIFF or FLAC";
    inline constexpr int floatBitDepth = 32;

    /** "WAV", "AIFF", "FLAC": how the messages name a format. */
    inline juce::String formatName (const juce::AudioFormat& format)
    {
        return format.getFormatName().upToFirstOccurrenceOf (" file", false, true);
    }

    inline juce::String bitDepthText (int bits)
    {
        return bits == floatBitDepth ? "32-bit float" : juce::String (bits) + "-bit";
    }
}
