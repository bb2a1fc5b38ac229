// Ogg Vorbis outputs that repeat: the render tool's writer against JUCE's, byte for byte but for
// the stream serial number, and the tool's Ogg renders repeated alone and in a batch.
#include "outputs/OggVorbisWriter.h"
#include "RenderTestSupport.h"
#include "PluginHost.h"

#include <gtest/gtest.h>

namespace
{
constexpr int toolTimeoutMs = 120000;
constexpr size_t serialOffset = 14;   // where an Ogg page header holds the stream's serial number

juce::AudioBuffer<float> chirp (int numChannels, int numSamples, double sampleRate)
{
    juce::AudioBuffer<float> audio (numChannels, numSamples);

    // A sweep, and over full scale at its end, where the base class clips what it hands over.
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            audio.setSample (c, i, (float) (1.2 * i / numSamples
                                            * std::sin (juce::MathConstants<double>::pi * (200.0 + 50.0 * c) * i * i / numSamples / sampleRate)));

    return audio;
}

juce::uint32 serialOf (const juce::MemoryBlock& ogg)
{
    return ogg.getSize() < serialOffset + 4 ? 0 : juce::ByteOrder::littleEndianInt (static_cast<const char*> (ogg.getData()) + serialOffset);
}

/** What a writer makes of the audio, handed over in uneven blocks as a render with automation
    hands them; empty if it could not be created or failed. */
juce::MemoryBlock oggBytes (const juce::AudioBuffer<float>& audio,
                            const std::function<juce::AudioFormatWriter* (juce::OutputStream*)>& createWriter)
{
    juce::MemoryBlock bytes;
    auto stream = std::make_unique<juce::MemoryOutputStream> (bytes, false);
    std::unique_ptr<juce::AudioFormatWriter> writer (createWriter (stream.get()));

    if (writer == nullptr)
        return {};

    stream.release();

    for (int start = 0, block = 700; start < audio.getNumSamples(); start += block, block = block * 3 % 2048 + 1)
        if (! writer->writeFromAudioSampleBuffer (audio, start, std::min (block, audio.getNumSamples() - start)))
            return {};

    writer.reset();
    return bytes;
}

TEST (OggVorbisWriter, GivenJucesSerialWritesJucesFileToTheByte)
{
    struct Case { int channels; double sampleRate; int quality; };

    for (const auto& c : { Case { 1, 44100.0, 0 }, Case { 2, 48000.0, 5 }, Case { 2, 96000.0, 10 }, Case { 1, 8000.0, 3 } })
    {
        SCOPED_TRACE (juce::String (c.channels) + " channels, " + juce::String (c.sampleRate) + " Hz, quality " + juce::String (c.quality));
        const auto audio = chirp (c.channels, (int) c.sampleRate / 2, c.sampleRate);

        const auto juces = oggBytes (audio, [&] (juce::OutputStream* s)
        {
            return juce::OggVorbisAudioFormat().createWriterFor (s, c.sampleRate, (unsigned int) c.channels, 32, {}, c.quality);
        });
        ASSERT_GT (juces.getSize(), 0u);

        const auto ours = oggBytes (audio, [&] (juce::OutputStream* s)
        {
            return reelsmear::render::OggVorbisWriter::create (s, c.sampleRate, c.channels, c.quality, (int) serialOf (juces)).release();
        });
        EXPECT_TRUE (ours == juces) << ours.getSize() << " bytes against JUCE's " << juces.getSize();
    }
}

TEST (OggVorbisWriter, RefusesARateWithoutAnEncoderModeAndLeavesTheStreamToTheCaller)
{
    // libvorbis has modes up to 200 kHz.
    juce::MemoryOutputStream stream;
    EXPECT_EQ (reelsmear::render::OggVorbisWriter::create (&stream, 384000.0, 2, 5, 1), nullptr);
    EXPECT_TRUE (stream.writeText ("still ours", false, false, nullptr));
}

/** The tool run in a scratch folder through a shell, where "R" is the tool on the built bundle. */
struct OggRender : public ::testing::Test
{
    void SetUp() override
    {
        folder = renderTest::makeScratchFolder ("reelsmear-ogg-test");
        ASSERT_TRUE (folder.isDirectory());
    }

    void TearDown() override   { folder.deleteRecursively(); }

    juce::String shell (const juce::String& script) const
    {
        const juce::StringArray command { "sh", "-c",
            "cd \"$0\" || exit 1; tool=\"$1\" plugin=\"$2\"; R() { \"$tool\" \"$@\" --plugin \"$plugin\"; }; " + script
                + " 2>&1 && echo ok",
            folder.getFullPathName(), REELSMEAR_RENDER_TOOL, reelsmear::host::builtBundle().getFullPathName() };

        return renderTest::runCommand (command, toolTimeoutMs).output;
    }

    juce::File file (const juce::String& name) const   { return folder.getChildFile (name); }

    juce::MemoryBlock bytes (const juce::String& name) const
    {
        juce::MemoryBlock block;
        file (name).loadFileAsData (block);
        return block;
    }

    void writeWav (const juce::String& name, const juce::AudioBuffer<float>& audio, double sampleRate) const
    {
        renderTest::writeAudioFile (file (name), audio, sampleRate, 24);
    }

    juce::File folder;
};

// Full Warp: the drift noise runs from the seed, so the samples themselves repeat only with it.
const juce::String settings = " --warp 100 --stretch 60 --feedback 80 --tail 0.3 --quiet";

TEST_F (OggRender, SameNameAndSeedGiveTheSameBytesAloneTwiceAndInABatch)
{
    writeWav ("take.wav", chirp (2, 24000, 48000.0), 48000.0);
    writeWav ("other.wav", chirp (1, 12000, 48000.0), 48000.0);
    ASSERT_TRUE (file ("a").createDirectory() && file ("b").createDirectory());

    // Into other folders under the same name and seed: the same bytes.
    ASSERT_EQ (shell ("R take.wav a/take.ogg --seed 42" + settings), "ok\n");
    ASSERT_EQ (shell ("R take.wav b/take.ogg --seed 42" + settings), "ok\n");
    EXPECT_TRUE (bytes ("a/take.ogg") == bytes ("b/take.ogg"));

    // A batch file's drift runs from a seed of its own, printed in its line: rendered alone under
    // its name with that seed, it gives the batch's bytes, serial and all.
    const auto batch = shell ("R take.wav other.wav --out-dir batch --format ogg --jobs 2 --seed 42"
                              + settings.replace (" --quiet", ""));
    ASSERT_TRUE (batch.endsWith ("ok\n")) << batch;
    const auto fileSeed = batch.fromFirstOccurrenceOf ("ok      take.wav", false, false)
                              .fromFirstOccurrenceOf (", seed ", false, false).upToFirstOccurrenceOf (",", false, false);
    ASSERT_TRUE (fileSeed.containsOnly ("0123456789") && fileSeed.isNotEmpty()) << batch;
    ASSERT_TRUE (file ("c").createDirectory());
    ASSERT_EQ (shell ("R take.wav c/take.ogg --seed " + fileSeed + settings), "ok\n");
    EXPECT_TRUE (bytes ("batch/take.ogg") == bytes ("c/take.ogg"));

    // Another seed: another serial (and the drift other samples); the seed alone sets it, so
    // another name with the same seed keeps it.
    ASSERT_EQ (shell ("R take.wav a/next-seed.ogg --seed 43" + settings + " && R take.wav a/renamed.ogg --seed 42" + settings), "ok\n");
    const auto serial = serialOf (bytes ("a/take.ogg"));
    EXPECT_NE (serialOf (bytes ("a/next-seed.ogg")), serial);
    EXPECT_EQ (serialOf (bytes ("a/renamed.ogg")), serial);
    EXPECT_NE (serialOf (bytes ("batch/other.ogg")), serial);
}

TEST_F (OggRender, RateTheEncoderCannotTakeFailsAndLeavesNoFile)
{
    writeWav ("fast.wav", chirp (2, 4000, 384000.0), 384000.0);
    const auto output = shell ("R fast.wav fast.ogg" + settings);
    EXPECT_TRUE (output.contains ("cannot write 32-bit float Ogg Vorbis at 384000 Hz")) << output;
    EXPECT_FALSE (output.endsWith ("ok\n")) << output;
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 1) << "only the input, no hidden file";
}
}
