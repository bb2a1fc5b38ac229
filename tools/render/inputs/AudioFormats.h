#pragma once

#include "inputs/Mp3FileReader.h"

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
            registerFormat (new juce::OggVorbisAudioFormat(), false);
            registerFormat (new Mp3ReadOnlyFormat(), false);
        }
    };

    inline constexpr auto supportedFormats = "WAV, AIFF, FLAC, Ogg Vorbis or MP3 (read only)";
    inline constexpr int defaultOggQuality = 5;   // JUCE's scale, 0 to 10: Vorbis quality 0.5, about 160 kbps

    inline bool isOggVorbis (const juce::AudioFormat& format)
    {
        return dynamic_cast<const juce::OggVorbisAudioFormat*> (&format) != nullptr;
    }

    /** Ogg Vorbis and MP3: lossy, their samples are the decoder's, with no bit depth of their own. */
    inline bool isLossy (const juce::AudioFormat& format)
    {
        return isOggVorbis (format) || dynamic_cast<const Mp3ReadOnlyFormat*> (&format) != nullptr;
    }

    /** MP3 is read only. */
    inline bool canWrite (const juce::AudioFormat& format)
    {
        return dynamic_cast<const Mp3ReadOnlyFormat*> (&format) == nullptr;
    }
    inline constexpr int floatBitDepth = 32;

    /** "WAV", "AIFF", "FLAC", "Ogg Vorbis", "MP3": how the messages name a format. */
    inline juce::String formatName (const juce::AudioFormat& format)
    {
        return format.getFormatName().upToFirstOccurrenceOf (" file", false, true).replaceCharacter ('-', ' ');
    }

    /** A batch output's extension when no --format is given: the input's own, but ".wav" for a
        format that is read only (MP3). */
    inline juce::String defaultOutputExtension (const juce::File& input, juce::AudioFormatManager& formats)
    {
        const auto* format = formats.findFormatForFileExtension (input.getFileExtension());
        return format != nullptr && ! canWrite (*format) ? juce::String (".wav") : input.getFileExtension();
    }

    inline juce::String bitDepthText (int bits)
    {
        return bits == floatBitDepth ? "32-bit float" : juce::String (bits) + "-bit";
    }

    /** Why samples of this many bits cannot be written in the format, with what to ask
        instead; empty where they can. A lossy encoder takes no bit depth at all. */
    inline juce::String bitDepthConflict (juce::AudioFormat& format, int bits)
    {
        if (isLossy (format))
            return "--bits does not apply to " + formatName (format) + ": its encoder keeps no bit depth "
                   "(--quality 0 to 10 sets its size)";

        if (format.getPossibleBitDepths().contains (bits))
            return {};

        juce::StringArray choices;

        for (auto b : format.getPossibleBitDepths())
            if (b == 16 || b == 24 || b == floatBitDepth)
                choices.add ("--bits " + juce::String (b));

        return "cannot write " + bitDepthText (bits) + " " + formatName (format) + "; use " + choices.joinIntoString (" or ");
    }
}
