// End to end: the render tool never loses or mislabels what it was given or wrote before:
// standard output as the caller opened it, automation times past the end, each file's seed
// through shards and resumes, manifests that are not ours, and temporary files of a run still
// writing them.
#include "LibraryFixture.h"

#include <algorithm>
#include <utility>

namespace
{
struct DataSafety : public reelsmear::tests::Library
{
    /** The seed a file's line ("ok      a.wav  ..., seed N, took ...") or the settings gave. */
    static juce::String seedIn (const juce::String& output, const juce::String& lineStart)
    {
        const auto line = output.fromFirstOccurrenceOf (lineStart, true, false).upToFirstOccurrenceOf ("\n", false, false);
        return line.fromFirstOccurrenceOf ("seed ", false, false).initialSectionContainingOnly ("0123456789");
    }

    /** The lines of a CSV file, the header first. */
    juce::StringArray linesOf (const juce::String& name) const
    {
        return juce::StringArray::fromLines (file (name).loadFileAsString().trimEnd());
    }
};

// Warp at 100 so that the drift, and with it the seed, shows in every byte.
const juce::String drift = " --warp 100 --stretch 40 --feedback 60 --tail 0.2 --quiet";

TEST_F (DataSafety, StandardOutputIsWrittenAsTheCallerOpenedIt)
{
    writeWav ("in.wav", 0.5f);
    ASSERT_EQ (shell ("render in.wav whole.wav --seed 7" + drift).exitCode, 0);
    const auto streamed = shell ("render in.wav - --seed 7" + drift + " > stream.wav");
    ASSERT_EQ (streamed.exitCode, 0) << streamed.output;

    // Appended to, not truncated: what the file held stays before the stream.
    const auto appended = shell ("printf 'keep\\n' > f; render in.wav - --seed 7" + drift + " >> f");
    ASSERT_EQ (appended.exitCode, 0) << appended.output;
    juce::MemoryBlock stream, got;
    ASSERT_TRUE (file ("stream.wav").loadFileAsData (stream));
    ASSERT_TRUE (file ("f").loadFileAsData (got));
    juce::MemoryBlock expected ("keep\n", 5);
    expected.append (stream.getData(), stream.getSize());
    EXPECT_TRUE (got == expected) << "f holds " << got.getSize() << " bytes, not 5 + " << stream.getSize();

    // A socket, as a service that runs the tool hands it: the whole stream arrives.
    const auto socket = shell ("perl -MSocket -e 'socketpair (my $r, my $w, AF_UNIX, SOCK_STREAM, PF_UNSPEC) or die;"
                               " my $pid = fork; if (! $pid) { close $r; open STDOUT, \">&\", $w or die; exec @ARGV }"
                               " close $w; local $/; my $data = <$r>; waitpid $pid, 0;"
                               " printf \"status %d, %d bytes, %s\\n\", $? >> 8, length $data, substr ($data, 0, 4)'"
                               " \"$tool\" in.wav - --seed 7" + drift + " --plugin \"$plugin\"");
    EXPECT_TRUE (socket.output.contains ("status 0, " + juce::String (file ("stream.wav").getSize()) + " bytes, RIFF"))
        << socket.output;

    // A file's render with a fixed tail has a known length: the header gives the real sizes,
    // which every reader takes quietly. With a tail that ends when the echoes do, it cannot.
    // A float stream's header: RIFF, WAVE, an 18-byte format chunk, the data chunk's id and size.
    constexpr juce::uint32 headerBytes = 46;
    const auto sizesOf = [&] (const juce::String& name)
    {
        juce::MemoryBlock bytes;
        EXPECT_TRUE (file (name).loadFileAsData (bytes));
        EXPECT_GT (bytes.getSize(), headerBytes);
        const auto* data = static_cast<const char*> (bytes.getData());
        return std::pair<juce::uint32, juce::uint32> (juce::ByteOrder::littleEndianInt (data + 4),
                                                      juce::ByteOrder::littleEndianInt (data + headerBytes - 4));
    };

    const auto size = (juce::uint32) file ("stream.wav").getSize();
    EXPECT_EQ (sizesOf ("stream.wav"), std::make_pair (size - 8, size - headerBytes));
    ASSERT_EQ (shell ("render in.wav - --seed 7" + drift.replace ("--tail 0.2", "--tail auto") + " > auto.wav").exitCode, 0);
    EXPECT_EQ (sizesOf ("auto.wav"), std::make_pair (0xFFFFFFFFu, 0xFFFFFFFFu));

    // A full device fails with one line that names standard output.
    const auto full = shell ("render in.wav - --seed 7" + drift + " > /dev/full");
    EXPECT_EQ (full.exitCode, 1);
    EXPECT_EQ (full.output.trim(), "reelsmear-render: cannot write standard output: No space left on device");
}

TEST_F (DataSafety, AutomationPastTheEndIsIgnoredWithAWarningNamingItsLine)
{
    writeWav ("in.wav", 0.5f);

    // Its time in samples overflows 64 bits: applied at sample 0 where the conversion wraps.
    file ("far.txt").replaceWithText ("# far\n1e300 Stretch 500\n");
    file ("ramp-far.txt").replaceWithText ("0.1 Stretch 300\n1e300 Stretch 500\n");
    file ("ramp-near.txt").replaceWithText ("0.1 Stretch 300\n");

    struct Case { const char* automation; const char* sameAs; const char* warning; };
    const Case cases[] {
        { "--automate far.txt",                         "",                         "far.txt:2: " },
        // A ramp towards it is flat over the render: as if the point were not there.
        { "--automate ramp-far.txt --automate-ramp",   "--automate ramp-near.txt", "ramp-far.txt:2: " },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.automation);
        const auto automated = shell (juce::String ("render in.wav a.wav --force --seed 7 ") + c.automation
                                      + drift.replace (" --quiet", ""));
        ASSERT_EQ (automated.exitCode, 0) << automated.output;
        EXPECT_TRUE (automated.output.contains (juce::String ("warning: in.wav: ") + c.warning)) << automated.output;
        EXPECT_TRUE (automated.output.contains ("is past the end of the render")) << automated.output;

        const auto plain = shell (juce::String ("render in.wav b.wav --force --seed 7 ") + c.sameAs + drift);
        ASSERT_EQ (plain.exitCode, 0) << plain.output;
        EXPECT_TRUE (file ("a.wav").hasIdenticalContentTo (file ("b.wav")));
    }
}

TEST_F (DataSafety, EachFileOfABatchHasASeedOfItsOwnThatRendersItAlone)
{
    // Two inputs of the same bytes: only their seeds can tell their renders apart.
    writeWav ("lib/a.wav", 0.5f);
    writeWav ("lib/sub/b.wav", 0.5f);

    const auto batch = shell ("render lib --recursive --out-dir out --seed 7" + drift.replace (" --quiet", ""));
    ASSERT_EQ (batch.exitCode, 0) << batch.output;
    EXPECT_FALSE (file ("out/a.wav").hasIdenticalContentTo (file ("out/sub/b.wav")));

    // The seed is the 64-bit FNV-1a hash of "7:a.wav" modulo 2^48, as docs/render.md gives it.
    EXPECT_EQ (seedIn (batch.output, "ok      a.wav"), "207413185484643") << batch.output;

    for (const auto* name : { "a.wav", "sub/b.wav" })
    {
        const auto seed = seedIn (batch.output, juce::String ("ok      ") + name);
        ASSERT_TRUE (seed.isNotEmpty()) << batch.output;
        const auto alone = shell ("render lib/" + juce::String (name) + " alone.wav --force --seed " + seed + drift);
        ASSERT_EQ (alone.exitCode, 0) << alone.output;
        EXPECT_TRUE (file ("alone.wav").hasIdenticalContentTo (file ("out/" + juce::String (name)))) << name;
    }
}

TEST_F (DataSafety, ResumesAndShardsWithoutSeedTakeTheRunSeedTheManifestRecords)
{
    writeWav ("lib/1.wav", 0.5f);
    writeWav ("lib/2.wav", 0.25f);

    const auto first = shell ("render lib --recursive --out-dir out --manifest m.csv" + drift.replace (" --quiet", ""));
    ASSERT_EQ (first.exitCode, 0) << first.output;
    const auto runSeed = seedIn (first.output, "Warp 100.0 %");
    ASSERT_TRUE (runSeed.isNotEmpty()) << first.output;

    // A file added since, rendered by resumes and shards that name no seed, quietly.
    writeWav ("lib/3.wav", 0.125f);
    writeWav ("lib/4.wav", 0.75f);

    for (const auto* run : { "--skip-existing", "--skip-existing --shard 1/2", "--skip-existing --shard 2/2", "--skip-existing" })
    {
        SCOPED_TRACE (run);
        const auto resumed = shell ("render lib --recursive --out-dir out --manifest m.csv " + juce::String (run) + drift);
        ASSERT_EQ (resumed.exitCode, 0) << resumed.output;
        EXPECT_EQ (resumed.output, "") << "nothing differs, nothing to warn of";
    }

    const auto whole = shell ("render lib --recursive --out-dir whole --seed " + runSeed + drift);
    ASSERT_EQ (whole.exitCode, 0) << whole.output;
    expectSameFiles ("out", "whole");

    // One record per output, however many runs: the header, then four lines with the run seed.
    const auto lines = linesOf ("m.csv");
    ASSERT_EQ (lines.size(), 5) << lines.joinIntoString ("\n");
    const auto header = juce::StringArray::fromTokens (lines[0], ",", "");
    ASSERT_TRUE (header.contains ("run_seed")) << lines[0];

    for (int i = 1; i < lines.size(); ++i)
        EXPECT_EQ (juce::StringArray::fromTokens (lines[i], ",", "\"")[header.indexOf ("run_seed")], runSeed) << lines[i];

    // A setting that does differ is named in the warning.
    const auto changed = shell ("render lib --recursive --out-dir out --manifest m.csv --skip-existing"
                                + drift.replace ("--stretch 40", "--stretch 60"));
    EXPECT_TRUE (changed.output.contains ("out/1.wav was rendered with other settings (Stretch 40 ms then, 60 ms now)"))
        << changed.output;
}

TEST_F (DataSafety, ShardWithoutSeedOrRecordedSeedIsRefused)
{
    writeWav ("lib/1.wav", 0.5f);

    const auto refused = shell ("render lib --recursive --out-dir out --shard 1/2 --manifest m1.csv" + drift);
    EXPECT_EQ (refused.exitCode, 2);
    EXPECT_TRUE (refused.output.contains ("--shard 1/2 needs --seed")) << refused.output;
    EXPECT_FALSE (file ("out/1.wav").exists());

    // A manifest of version 1.0.0, without run_seed: its seed is the run's.
    file ("old.csv").replaceWithText ("input,output,status,reason,sample_rate,channels,input_seconds,tail_seconds,peak_dbfs,"
                                      "settings,automation,automation_sha256,seed,output_sha256,seconds_taken\n"
                                      "lib/0.wav,0.wav,failed,cannot open,,,0,0,,Warp 100.0 %,,,4242,,0.001\n");
    const auto resumed = shell ("render lib --recursive --out-dir out --shard 1/2 --skip-existing --manifest old.csv"
                                + drift.replace (" --quiet", ""));
    ASSERT_EQ (resumed.exitCode, 0) << resumed.output;
    EXPECT_TRUE (resumed.output.contains (", seed 4242\n")) << resumed.output;

    // Its rows keep their fields under today's header, the run seed beside each seed.
    const auto lines = linesOf ("old.csv");
    ASSERT_GE (lines.size(), 2);
    EXPECT_TRUE (lines[0].contains (",seed,run_seed,output_sha256,")) << lines[0];
    EXPECT_TRUE (lines[1].endsWith (",4242,4242,,0.001")) << lines[1];

    for (int i = 2; i < lines.size(); ++i)
        EXPECT_TRUE (lines[i].contains (",4242,")) << lines[i];
}

TEST_F (DataSafety, ManifestsThatAreNotOursAreRefusedAndLeftAsTheyWere)
{
    writeWav ("lib/1.wav", 0.5f);

    // A line of 200,000 nested arrays, which a recursive parser follows to the end of its stack.
    file ("deep.jsonl").replaceWithText (juce::String::repeatedString ("[", 200000) + juce::String::repeatedString ("]", 200000) + "\n");
    file ("foreign.csv").replaceWithText ("name,price\napples,3\npears,4");   // no final newline
    file ("foreign.jsonl").replaceWithText ("{\"name\": \"apples\"}\n");
    file ("half.jsonl").replaceWithText ("{\"input\": \"lib/1.wav\", \"output\": \"1.wav\", \"status\": \"rendered\"");

    for (const auto* name : { "deep.jsonl", "foreign.csv", "foreign.jsonl" })
    {
        SCOPED_TRACE (name);
        const auto before = file (name).loadFileAsString();
        const auto result = shell ("render lib --recursive --out-dir out --seed 7 --manifest " + juce::String (name) + drift);
        EXPECT_EQ (result.exitCode, 2) << result.output;
        EXPECT_TRUE (result.output.contains ("is not a manifest of this tool")) << result.output;
        EXPECT_EQ (juce::StringArray::fromLines (result.output.trim()).size(), 1) << result.output;
        EXPECT_EQ (file (name).loadFileAsString(), before);
        EXPECT_FALSE (file ("out/1.wav").exists());
    }

    // A record of ours cut short by a machine that died is dropped, and the run goes on.
    const auto cut = shell ("render lib --recursive --out-dir out --seed 7 --manifest half.jsonl" + drift);
    ASSERT_EQ (cut.exitCode, 0) << cut.output;
    EXPECT_EQ (reelsmear::tests::readManifest (file ("half.jsonl")).size(), 1u);
}

TEST_F (DataSafety, ResumesRecordEachOutputOnceAndRunsSharingAManifestWriteOneHeader)
{
    for (int i = 0; i < 6; ++i)
        writeWav ("lib/" + juce::String (i) + ".wav", 0.1f * (float) (i + 1), 2400);

    // Rendered without a manifest, then resumed three times with one.
    ASSERT_EQ (shell ("render lib --recursive --out-dir out --seed 7" + drift).exitCode, 0);

    for (int i = 0; i < 3; ++i)
    {
        const auto resumed = shell ("render lib --recursive --out-dir out --skip-existing --manifest m.jsonl" + drift);
        ASSERT_EQ (resumed.exitCode, 0) << resumed.output;
    }

    const auto records = reelsmear::tests::readManifest (file ("m.jsonl"));
    EXPECT_EQ (records.size(), 6u);

    // Six shards started together on one machine, all into one manifest.
    const auto together = shell ("pids=; for k in 1 2 3 4 5 6; do render lib --recursive --out-dir shared --seed 7 --shard $k/6"
                                 " --manifest shared.csv" + drift + " & pids=\"$pids $!\"; done;"
                                 " for p in $pids; do wait $p || exit 1; done");
    ASSERT_EQ (together.exitCode, 0) << together.output;
    const auto lines = linesOf ("shared.csv");
    EXPECT_EQ (lines.size(), 7) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines[0].startsWith ("input,output,status,"));
    EXPECT_EQ (std::count_if (lines.begin(), lines.end(), [] (const auto& l) { return l.startsWith ("input,output,"); }), 1)
        << lines.joinIntoString ("\n");
}

TEST_F (DataSafety, ASecondRunOfTheSameShardLeavesTheTemporariesOfOneStillWriting)
{
    writeWav ("lib/long.wav", 0.25f, 2 * (int) rate);

    // The first run stopped while it writes its temporary file; the second runs whole meanwhile.
    const auto both = shell ("\"$tool\" --plugin \"$plugin\" lib --recursive --out-dir out --seed 7 --block 1" + drift
                             + " & pid=$!; while ! ls out/.long_temp* >/dev/null 2>&1; do kill -0 $pid || exit 3; sleep 0.01; done;"
                               " kill -STOP $pid; render lib --recursive --out-dir out --seed 7 --force" + drift + "; second=$?;"
                               " kill -CONT $pid; wait $pid; echo \"first $? second $second\"");
    EXPECT_TRUE (both.output.contains ("first 0 second 0")) << both.output;
    EXPECT_FALSE (both.output.contains ("cannot move")) << both.output;
    EXPECT_EQ (filesUnder ("out"), juce::StringArray ({ "long.wav" }));
}
}

TEST_F (DataSafety, NamesThatAnotherFileSystemMergesOrCannotShowAreRefusedBeforeAnythingRuns)
{
    writeWav ("case/Kick.wav", 0.5f);
    writeWav ("case/kick.wav", 0.25f);
    writeWav ("bytes/ok.wav", 0.5f);
    ASSERT_EQ (shell ("cp bytes/ok.wav \"$(printf 'bytes/caf\\351.wav')\"").exitCode, 0);

    struct Case { const char* command; const char* message; };
    const Case cases[] {
        // Whichever shard each would fall into.
        { "render case --recursive --out-dir out --seed 7 --shard 1/2", "case/Kick.wav and " },
        { "render case --recursive --out-dir out --seed 7 --shard 2/2", "out/Kick.wav and " },
        { "render bytes --recursive --out-dir out --seed 7",            "the file name caf\\xe9.wav is not valid UTF-8" },
        { "printf 'bytes/caf\\351.wav\\n' | render --files-from - --out-dir out --seed 7",
                                                                        "the file name bytes/caf\\xe9.wav is not valid UTF-8" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.command);
        const auto result = shell (c.command + drift);
        EXPECT_EQ (result.exitCode, 2) << "a clash of names is the command line's fault";
        EXPECT_TRUE (result.output.contains (c.message)) << result.output;
        EXPECT_FALSE (file ("out").exists());
    }
}
