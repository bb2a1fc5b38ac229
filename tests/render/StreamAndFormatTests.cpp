// End to end: the render tool in a pipeline ("-" for standard input and output) and with the
// lossy formats, Ogg Vorbis (read and written) and MP3 (read only).
#include "RenderTestSupport.h"
#include "../host/HostTestSupport.h"

namespace
{
constexpr double rate = 48000.0;
// What our stream writer puts before the samples: a float format chunk holds 2 bytes more (cbSize).
constexpr int wavHeaderBytes (int bits)   { return bits == 32 ? 46 : 44; }
constexpr int toolTimeoutMs = 120000;

/** A scratch folder, and the tool run in it through bash, so that a test can build a pipeline. */
struct StreamTool : public ::testing::Test
{
    void SetUp() override
    {
        folder = renderTest::makeScratchFolder ("reelsmear-stream-test");
        ASSERT_TRUE (folder.isDirectory());
    }

    void TearDown() override   { folder.deleteRecursively(); }

    /** output: standard error, and standard output where the pipeline leaves it. */
    using Run = renderTest::ToolRun;

    /** Runs a bash pipeline in the folder, where "$R" is the tool on the built bundle. */
    Run shell (const juce::String& pipeline) const
    {
        const auto tool = juce::String (REELSMEAR_RENDER_TOOL).quoted ('\'') + " --plugin "
                        + reelsmear::host::builtBundle().getFullPathName().quoted ('\'');
        const auto script = "cd " + folder.getFullPathName().quoted ('\'') + " && R() { " + tool + " \"$@\"; }; " + pipeline;

        return renderTest::runCommand ({ "bash", "-c", script }, toolTimeoutMs);
    }

    juce::File file (const juce::String& name) const   { return folder.getChildFile (name); }

    void writeAudio (const juce::String& name, const juce::AudioBuffer<float>& audio, int bits, int quality = 0) const
    {
        renderTest::writeAudioFile (file (name), audio, rate, bits, quality);
    }

    std::unique_ptr<juce::AudioFormatReader> open (const juce::String& name) const
    {
        return renderTest::openAudioFile (file (name));
    }

    /** The sample bytes at the end of a WAV file: the last frames × bytes per frame of it. */
    juce::MemoryBlock lastBytes (const juce::String& name, juce::int64 numBytes) const
    {
        juce::MemoryBlock all;
        file (name).loadFileAsData (all);

        if ((juce::int64) all.getSize() < numBytes)
            return {};

        return { static_cast<const char*> (all.getData()) + all.getSize() - (size_t) numBytes, (size_t) numBytes };
    }

    juce::File folder;
};

juce::AudioBuffer<float> sine (int numChannels, int numSamples)
{
    juce::AudioBuffer<float> audio (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            audio.setSample (c, i, 0.25f * (float) std::sin (juce::MathConstants<double>::twoPi * 330.0 * (c + 1) * i / rate));

    return audio;
}

//==============================================================================
TEST_F (StreamTool, WavStreamThroughStandardInputAndOutputHoldsTheSamplesOfTheFileRender)
{
    // Full Warp: the drift noise, started from the seed, must run the same on both paths.
    const juce::String settings = "--warp 100 --feedback 80 --seed 11 --tail 0.3";

    struct Case { int channels; int bits; };

    for (const auto& c : { Case { 1, 16 }, Case { 2, 24 }, Case { 2, 32 } })
    {
        SCOPED_TRACE (juce::String (c.channels) + " channels, " + juce::String (c.bits) + " bits");
        writeAudio ("in.wav", sine (c.channels, 30000), c.bits);

        ASSERT_EQ (shell ("R in.wav file.wav --force " + settings).exitCode, 0);
        // cat: a pipe, which cannot seek, on both ends.
        const auto piped = shell ("cat in.wav | R - - " + settings + " | cat > stream.wav; exit ${PIPESTATUS[1]}");
        ASSERT_EQ (piped.exitCode, 0) << piped.output;
        EXPECT_TRUE (piped.output.contains ("wrote standard output")) << "results on standard error: " << piped.output;

        const auto reader = open ("file.wav");
        ASSERT_NE (reader, nullptr);
        const auto dataBytes = reader->lengthInSamples * c.channels * c.bits / 8;

        // Standard output held nothing but the header and the samples.
        EXPECT_EQ (file ("stream.wav").getSize(), wavHeaderBytes (c.bits) + dataBytes);
        EXPECT_TRUE (lastBytes ("stream.wav", dataBytes) == lastBytes ("file.wav", dataBytes)) << "the same samples";

        // The stream's header says "to the end", and the tool reads such a stream back.
        const auto back = shell ("R - back.wav --force --warp 0 --feedback 0 --tail 0 < stream.wav");
        ASSERT_EQ (back.exitCode, 0) << back.output;
        const auto backReader = open ("back.wav");
        ASSERT_NE (backReader, nullptr);
        EXPECT_EQ (backReader->lengthInSamples, reader->lengthInSamples);
    }
}

TEST_F (StreamTool, StreamWithZeroDataSizeAndChunksBeforeItsSamplesIsReadToItsEnd)
{
    writeAudio ("in.wav", sine (2, 20000), 16);
    ASSERT_EQ (shell ("R in.wav file.wav --warp 0 --tail 0.1").exitCode, 0);

    // The header a streaming writer leaves: sizes 0, and a LIST chunk of odd size (padded).
    juce::MemoryBlock samples = lastBytes ("in.wav", 20000 * 4);
    juce::MemoryOutputStream stream;
    stream.write ("RIFF", 4); stream.writeInt (0); stream.write ("WAVEfmt ", 8); stream.writeInt (16);
    stream.writeShort (1); stream.writeShort (2); stream.writeInt ((int) rate); stream.writeInt ((int) rate * 4);
    stream.writeShort (4); stream.writeShort (16);
    stream.write ("LIST", 4); stream.writeInt (3); stream.write ("abc\0", 4);
    stream.write ("data", 4); stream.writeInt (0); stream << samples;
    stream.writeByte (1);   // a torn last frame, dropped
    ASSERT_TRUE (file ("zero.wav").replaceWithData (stream.getData(), stream.getDataSize()));

    const auto result = shell ("cat zero.wav | R - out.wav --warp 0 --tail 0.1");
    ASSERT_EQ (result.exitCode, 0) << result.output;

    const auto reader = open ("file.wav");
    ASSERT_NE (reader, nullptr);
    const auto dataBytes = reader->lengthInSamples * 4;
    EXPECT_EQ (open ("out.wav")->lengthInSamples, reader->lengthInSamples);
    EXPECT_TRUE (lastBytes ("out.wav", dataBytes) == lastBytes ("file.wav", dataBytes));
}

TEST_F (StreamTool, BadStreamsAndStreamRequestsAreRefusedInOneLine)
{
    writeAudio ("in.wav", sine (2, 4800), 16);
    ASSERT_TRUE (file ("text.txt").replaceWithText ("not audio at all"));

    // 1: an input that cannot be read; 2: a command line to fix.
    struct Case { const char* pipeline; const char* message; int status; };
    const Case cases[] {
        { "R - out.wav < text.txt", "cannot read standard input: not a WAV stream", 1 },
        { "R - out.wav < /dev/null", "cannot read standard input: not a WAV stream", 1 },
        { "R - out.wav --plot p.png < in.wav", "--plot needs an input file", 2 },
        { "R - in.wav --out-dir o", "'-' (standard input) is for a single render", 2 },
        { "R in.wav out.ogg --bits 24", "--bits does not apply to Ogg Vorbis", 2 },
        { "R in.wav --out-dir o --format ogg --bits 16", "--bits does not apply to Ogg Vorbis", 2 },
        { "R in.wav out.mp3", "out.mp3: unsupported format '.mp3'", 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.pipeline);
        const auto result = shell (c.pipeline);
        EXPECT_EQ (result.exitCode, c.status);
        EXPECT_TRUE (result.output.contains (c.message)) << result.output;
        EXPECT_FALSE (file ("out.wav").exists() || file ("out.ogg").exists() || file ("out.mp3").exists() || file ("p.png").exists());
    }

    // Binary audio is never poured onto a terminal (script gives the tool one).
    const auto onTerminal = shell ("script -qec '" + juce::String (REELSMEAR_RENDER_TOOL) + " in.wav - --plugin "
                                   + reelsmear::host::builtBundle().getFullPathName() + "' /dev/null");
    EXPECT_EQ (onTerminal.exitCode, 2);
    EXPECT_TRUE (onTerminal.output.contains ("standard output is a terminal")) << onTerminal.output;
}

TEST_F (StreamTool, BrokenPipeEndsWithTheUsualStatusAndLeavesNoFile)
{
    writeAudio ("long.wav", sine (2, 20 * (int) rate), 16);

    // head takes a little audio and goes; the plot beside it is never written.
    const auto result = shell ("R long.wav - --block 64 --plot plot.png | head -c 1000 > /dev/null; exit ${PIPESTATUS[0]}");
    EXPECT_EQ (result.exitCode, 141) << result.output;
    EXPECT_TRUE (result.output.contains ("cannot write standard output: Broken pipe")) << result.output;
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 1) << "only the input, no hidden file";
}

TEST_F (StreamTool, OggAndMp3InputsRenderAndOggIsWrittenAtTheQualityAsked)
{
    const auto input = sine (2, 24000);
    writeAudio ("in.ogg", input, 16, 5);
    writeAudio ("in.wav", input, 16);
    // The MP3 from Debian's lame, as one made anywhere else.
    ASSERT_EQ (shell ("lame --quiet -b 128 in.wav in.mp3").exitCode, 0) << "lame (tools/install-deps.sh) is needed";

    for (auto name : { "in.ogg", "in.mp3" })
    {
        SCOPED_TRACE (name);
        const auto result = shell (juce::String ("R ") + name + " out.wav --force --warp 0 --feedback 60 --tail 0.5");
        ASSERT_EQ (result.exitCode, 0) << result.output;
        const auto reader = open ("out.wav");
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ ((int) reader->numChannels, 2);
        EXPECT_EQ (reader->sampleRate, rate);

        // MP3 adds the encoder's delay and padding, at most a couple of frames of 1152.
        EXPECT_GE (reader->lengthInSamples, 24000 + 24000);
        EXPECT_LE (reader->lengthInSamples, 24000 + 24000 + 3 * 1152);

        juce::AudioBuffer<float> start (2, 24000);
        reader->read (&start, 0, 24000, 0, true, true);
        EXPECT_GT (start.getMagnitude (0, 0, 24000), 0.1f) << "the sine came through";
    }

    // Smaller at a lower quality, and read back at the input's length.
    for (auto quality : { "0", "10" })
        ASSERT_EQ (shell (juce::String ("R in.wav q") + quality + ".ogg --warp 0 --tail 0 --quality " + quality).exitCode, 0);

    EXPECT_LT (file ("q0.ogg").getSize(), file ("q10.ogg").getSize());
    const auto ogg = open ("q10.ogg");
    ASSERT_NE (ogg, nullptr);
    EXPECT_EQ (ogg->lengthInSamples, 24000);
}

TEST_F (StreamTool, BatchRendersMp3InputsIntoWavAndTakesOggAsFormat)
{
    writeAudio ("a.wav", sine (1, 9600), 16);
    ASSERT_EQ (shell ("lame --quiet a.wav b.mp3").exitCode, 0);

    auto result = shell ("R a.wav b.mp3 --out-dir out --tail 0");
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (file ("out/a.wav").existsAsFile() && file ("out/b.wav").existsAsFile());

    result = shell ("R a.wav b.mp3 --out-dir ogg --format ogg --quality 2 --tail 0");
    ASSERT_EQ (result.exitCode, 0) << result.output;

    for (auto name : { "ogg/a.ogg", "ogg/b.ogg" })
        EXPECT_NE (open (name), nullptr) << name;
}
}
