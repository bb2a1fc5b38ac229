#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace renderTest
{
juce::File makeScratchFolder (const juce::String& prefix)
{
    // mkdtemp picks the name and makes the folder in one step: tests that run at once in the
    // same temporary folder never share one, as they could when a free name was looked up first.
    auto path = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (prefix + ".XXXXXX")
                    .getFullPathName().toStdString();

    if (mkdtemp (path.data()) == nullptr)
        return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (prefix + ".not-made");

    return juce::File (path);
}

ToolRun runCommand (const juce::StringArray& command, int timeoutMs)
{
    juce::ChildProcess process;

    if (! process.start (command))
        return { -1, "could not start " + command.joinIntoString (" ") };

    auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (timeoutMs);
    return { (int) process.getExitCode(), output };
}

juce::AudioFormatManager& audioFormats()
{
    static juce::AudioFormatManager manager;

    if (manager.getNumKnownFormats() == 0)
        manager.registerBasicFormats();   // WAV, AIFF, FLAC and Ogg Vorbis

    return manager;
}

void writeAudioFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bits, int quality)
{
    file.deleteFile();   // a file stream would append to it
    auto stream = file.createOutputStream();
    ASSERT_NE (stream, nullptr);
    auto* format = audioFormats().findFormatForFileExtension (file.getFileExtension());
    ASSERT_NE (format, nullptr);
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (
        stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), bits, {}, quality));
    ASSERT_NE (writer, nullptr);
    stream.release();
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

std::unique_ptr<juce::AudioFormatReader> openAudioFile (const juce::File& file)
{
    return std::unique_ptr<juce::AudioFormatReader> (audioFormats().createReaderFor (file));
}

juce::AudioBuffer<float> readAudioFile (const juce::File& file)
{
    const auto reader = openAudioFile (file);

    if (reader == nullptr)
    {
        ADD_FAILURE() << "cannot read " << file.getFileName();
        return {};
    }

    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}
}
