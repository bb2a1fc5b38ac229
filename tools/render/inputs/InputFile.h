#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace reelsmear::render
{
    /** An input opened for streaming, whose length is the audio the file really holds. */
    struct InputAudio
    {
        std::unique_ptr<juce::AudioFormatReader> reader;
        juce::String warning;   // a line when the file's header disagreed with the file
    };

    /** Opens a WAV, AIFF, FLAC, Ogg Vorbis or MP3 file, or a WAV stream on standard input. A damaged header never makes the render run away: for
        WAV and AIFF the file's size bounds the frames, for FLAC the decoder's end of stream
        does, and a WAV whose data size is 0 or 0xFFFFFFFF (as streaming writers leave it) is
        read to the file's end. Fails when the file cannot be read at all, has more than two
        channels or a sample rate that no audio interface runs at. */
    InputAudio openInputFile (const juce::File& file, juce::AudioFormatManager& formats);

    /** Fails unless the reader holds mono or stereo audio at a rate an interface runs at. */
    void checkInputLayout (const juce::AudioFormatReader& reader, const juce::String& name);
}
