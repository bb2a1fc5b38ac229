#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** What the render tool's end-to-end tests share, whichever way they run it: a scratch folder
    per test, running a command there and keeping all it prints, and audio files written and
    read through the framework's own formats, chosen by the name's extension. */
namespace renderTest
{
    /** How a command ended and what it printed. */
    struct ToolRun
    {
        int exitCode;
        juce::String output;   // standard output and standard error, as the command leaves them
    };

    /** A new, empty folder under the temporary directory, named from prefix; a folder that
        does not exist if it could not be made. */
    juce::File makeScratchFolder (const juce::String& prefix);

    /** Runs a command to its end, or for at most timeoutMs. */
    ToolRun runCommand (const juce::StringArray& command, int timeoutMs);

    /** WAV, AIFF, FLAC and Ogg Vorbis. */
    juce::AudioFormatManager& audioFormats();

    /** Writes audio into a new file of the format that the name's extension gives. */
    void writeAudioFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bits,
                         int quality = 0);

    /** A reader for the file, or null if no format takes it. */
    std::unique_ptr<juce::AudioFormatReader> openAudioFile (const juce::File& file);

    /** Every sample of the file; a test failure and an empty buffer if it cannot be read. */
    juce::AudioBuffer<float> readAudioFile (const juce::File& file);
}
