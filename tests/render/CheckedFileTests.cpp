// The render tool's output file on its own: what a writer leaves for its destructor (the last
// buffered data, an audio file's header) still reaches the file, and an error there is not lost.
#include "outputs/CheckedFile.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

namespace
{
juce::AudioBuffer<float> someAudio (int numSamples)
{
    juce::AudioBuffer<float> audio (2, numSamples);

    for (int i = 0; i < numSamples; ++i)
        for (int c = 0; c < 2; ++c)
            audio.setSample (c, i, (float) ((i * 7 + c) % 100) / 100.0f - 0.5f);

    return audio;
}

/** Writes a WAV into stream, which the writer takes; the writer is gone when this returns. */
void writeWav (std::unique_ptr<juce::OutputStream> stream, int numSamples)
{
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), 48000.0, 2, 32, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    EXPECT_TRUE (writer->writeFromAudioSampleBuffer (someAudio (numSamples), 0, numSamples));
}

TEST (CheckedFile, WavWrittenThroughItIsTheFrameworksOwnFileToTheByte)
{
    // Larger than the file's buffer, so that the header's rewrite seeks back over flushed data.
    constexpr int numSamples = 30000;
    const juce::TemporaryFile checked (".wav"), plain (".wav");

    reelsmear::render::CheckedFile output (checked.getFile());
    ASSERT_TRUE (output.opened());
    writeWav (output.createStream(), numSamples);
    const auto closed = output.close();
    ASSERT_TRUE (closed.wasOk()) << closed.getErrorMessage();

    writeWav (plain.getFile().createOutputStream(), numSamples);
    EXPECT_GT (checked.getFile().getSize(), numSamples * 2 * 4);
    EXPECT_TRUE (checked.getFile().hasIdenticalContentTo (plain.getFile()));
}

TEST (CheckedFile, ErrorOfTheLastFlushIsReportedByClose)
{
    // /dev/full takes the open but fails every write with ENOSPC, as a full disk does.
    const juce::File full ("/dev/full");

    if (! full.exists())
        GTEST_SKIP() << "no /dev/full";

    reelsmear::render::CheckedFile output (full);
    ASSERT_TRUE (output.opened());
    writeWav (output.createStream(), 100);   // all of it buffered: the writer sees no error
    const auto closed = output.close();
    EXPECT_TRUE (closed.failed());
    EXPECT_EQ (closed.getErrorMessage(), juce::String (std::strerror (ENOSPC)));
}
}
