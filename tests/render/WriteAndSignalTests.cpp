// End to end: runs the reelsmear-render executable on the built bundle and checks the files it
// leaves behind: nothing half-written when it is interrupted, runs out of room or
// loses its reader, and finished files kept.
#include "RenderToolFixture.h"

namespace
{
TEST_F (RenderTool, InterruptedRenderLeavesNoFile)
{
    writeWav ("long.wav", impulse (2, 60 * (int) rate));
    const auto before = listing();

    // One-sample blocks keep the render busy long enough to be caught in the middle.
    const auto pid = startTool ({ file ("long.wav").getFullPathName(), file ("out.wav").getFullPathName(),
                                  "--block", "1", "--quiet" });
    ASSERT_TRUE (interruptWhileWriting (pid, file ("out.wav"))) << "the render ended before it could be interrupted";
    EXPECT_EQ (listing(), before);
}

TEST_F (RenderTool, InterruptedBatchKeepsFinishedFilesAndLeavesNoPartialOne)
{
    writeWav ("short.wav", impulse (2, 4800));
    writeWav ("long.wav", impulse (2, 60 * (int) rate));
    ASSERT_TRUE (file ("out").createDirectory());

    // One job renders in order: the short file is rendered before the long one begins, and
    // synced and moved into place while it renders. The signal comes once it is in place.
    const auto pid = startTool ({ file ("short.wav").getFullPathName(), file ("long.wav").getFullPathName(),
                                  "--out-dir", file ("out").getFullPathName(), "--jobs", "1", "--block", "1", "--quiet" });

    for (int waitedMs = 0; ! file ("out/short.wav").exists() && waitedMs < toolTimeoutMs; waitedMs += 5)
        juce::Thread::sleep (5);

    ASSERT_TRUE (interruptWhileWriting (pid, file ("out/long.wav"))) << "the batch ended before it could be interrupted";

    EXPECT_EQ (readAudio ("out/short.wav").getNumSamples(), 4800 + 2 * (int) rate);
    EXPECT_FALSE (file ("out/long.wav").exists());
    EXPECT_EQ (file ("out").getNumberOfChildFiles (juce::File::findFiles, "*"), 1) << "no temporary file left";
}

TEST_F (RenderTool, FileSizeLimitFailsTheFileWithAMessageAndLeavesNoneOfIt)
{
    // 196 KiB, as a nearly full disk gives it: the short input rendered without a tail fits,
    // with the 2 s tail it does not, nor does the longer input.
    writeWav ("short.wav", impulse (2, 4800));
    writeWav ("long.wav", impulse (2, (int) rate));
    ASSERT_TRUE (file ("out").createDirectory());
    const auto tooLarge = [this] (const juce::String& name) { return "cannot write " + file (name).getFullPathName() + ": File too large"; };

    // Whether or not the caller ignores SIGXFSZ, the tool's own writes see the error.
    for (auto trap : { "", "trap '' XFSZ; " })
    {
        SCOPED_TRACE (trap);
        const juce::StringArray limited { "bash", "-c", juce::String (trap) + "ulimit -f 196; exec \"$0\" \"$@\"" };

        auto result = run ({ "short.wav", "single.wav", "--force" }, limited);
        EXPECT_EQ (result.exitCode, 1) << result.output;
        EXPECT_TRUE (result.output.contains (tooLarge ("single.wav"))) << result.output;
        EXPECT_FALSE (result.output.contains ("wrote")) << result.output;

        result = run ({ "short.wav", "long.wav", "--out-dir", "out", "--tail", "0", "--jobs", "1", "--force" }, limited);
        EXPECT_EQ (result.exitCode, 1) << result.output;
        EXPECT_TRUE (result.output.contains ("FAILED  long.wav  " + tooLarge ("out/long.wav"))) << result.output;
        EXPECT_EQ (readAudio ("out/short.wav").getNumSamples(), 4800) << "the file that fits is complete";

        EXPECT_FALSE (file ("single.wav").exists() || file ("out/long.wav").exists());
        EXPECT_EQ (file ("out").getNumberOfChildFiles (juce::File::findFiles, "*"), 1) << "no temporary file left";
        EXPECT_TRUE (file ("out/short.wav").deleteFile());
    }
}

TEST_F (RenderTool, BatchIntoAClosedPipeKeepsFinishedFilesAndLeavesNoHiddenOne)
{
    writeWav ("short.wav", impulse (2, 4800));
    writeWav ("long.wav", impulse (2, 60 * (int) rate));

    // head takes the settings line and goes; the next result line finds the pipe closed.
    const juce::StringArray intoHead { "bash", "-c", "\"$0\" \"$@\" | head -n 1; exit \"${PIPESTATUS[0]}\"" };
    const auto result = run ({ "short.wav", "long.wav", "--out-dir", "out", "--jobs", "2", "--block", "4" }, intoHead);

    EXPECT_EQ (result.exitCode, 141) << result.output;
    EXPECT_TRUE (result.output.contains ("cannot write to standard output: Broken pipe")) << result.output;
    EXPECT_EQ (readAudio ("out/short.wav").getNumSamples(), 4800 + 2 * (int) rate);
    EXPECT_FALSE (file ("out/long.wav").exists());
    EXPECT_EQ (file ("out").getNumberOfChildFiles (juce::File::findFiles, "*"), 1) << "no hidden file left";
}
}
