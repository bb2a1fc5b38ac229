// End to end: the render tool never loses or mislabels what it was given or wrote before:
// standard output as the caller opened it, automation times past the end, each file's seed
// through shards and resumes, manifests that are not ours, and temporary files of a run still
// writing them.
#include "LibraryFixture.h"
#include "outputs/ManifestReader.h"

#include <algorithm>
#include <fstream>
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

    // Ogg too: its stream's serial number repeats in a render alone, from whatever subfolder.
    for (const juce::String format : { "wav", "ogg" })
    {
        SCOPED_TRACE (format);
        const auto batch = shell ("render lib --recursive --out-dir out-" + format + " --format " + format + " --seed 7"
                                  + drift.replace (" --quiet", ""));
        ASSERT_EQ (batch.exitCode, 0) << batch.output;
        EXPECT_FALSE (file ("out-" + format + "/a." + format).hasIdenticalContentTo (file ("out-" + format + "/sub/b." + format)));

        // The seed is the 64-bit FNV-1a hash of "7:a.wav" modulo 2^48, as docs/render.md gives it.
        if (format == "wav")
        {
            EXPECT_EQ (seedIn (batch.output, "ok      a.wav"), "207413185484643") << batch.output;
        }

        for (const auto* name : { "a", "sub/b" })
        {
            const auto seed = seedIn (batch.output, juce::String ("ok      ") + name + ".wav");
            ASSERT_TRUE (seed.isNotEmpty()) << batch.output;
            const auto alone = shell ("render lib/" + juce::String (name) + ".wav alone." + format + " --force --seed " + seed + drift);
            ASSERT_EQ (alone.exitCode, 0) << alone.output;
            EXPECT_TRUE (file ("alone." + format).hasIdenticalContentTo (file ("out-" + format + "/" + name + "." + format))) << name;
        }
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

namespace
{
/** The number before word in a batch's summary ("12 files: 5 rendered, 2 failed, 5 not
    started"); 0 where the summary has none. */
int countIn (const juce::String& summary, const juce::String& word)
{
    for (const auto& part : juce::StringArray::fromTokens (summary.fromFirstOccurrenceOf (": ", false, false)
                                                                  .upToFirstOccurrenceOf (";", false, false), ",", ""))
        if (part.trim().endsWith (word))
            return part.trim().getIntValue();

    return 0;
}

TEST_F (DataSafety, AManifestThatCannotBeWrittenStopsTheRunAndCountsEachFileOnce)
{
    for (int i = 0; i < 12; ++i)
        writeWav ("lib/" + juce::String (i).paddedLeft ('0', 2) + ".wav", 0.05f * (float) (i + 1), 32);

    // Each record is some hundreds of bytes: a few fit, the rest do not. The manifest is kept
    // where the test can read it, and the tool's status passed on.
    const auto run = juce::String ("\"$tool\" --plugin \"$plugin\" lib --recursive --out-dir out --jobs 1 --seed 7"
                                   " --manifest %s --warp 100 --tail 0; status=$?; cp %s kept.jsonl; exit $status");

    struct Case { const char* name; const char* script; const char* manifest; const char* cause; };
    const Case cases[] {
        // The shell's limit is in 512-byte blocks.
        { "a file size limit", "ulimit -f 8; %s", "m.jsonl", "File too large" },
        // A file system of two pages, one of them taken, in a mount namespace of its own.
        { "a full file system",
          "mkdir small && exec unshare --map-root-user --mount --propagation private sh -c 'mount -t tmpfs -o size=8k t small"
          " || exit 99; head -c 4096 /dev/zero > small/fill; tool=$0 plugin=$1; eval \"$2\"' \"$tool\" \"$plugin\" '%s'",
          "small/m.jsonl", "No space left on device" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        file ("out").deleteRecursively();
        const auto result = shell (juce::String (c.script).replace ("%s", run.replace ("%s", c.manifest)));

        if (result.exitCode == 99)
        {
            std::cout << "no mount namespace for a small file system: " << c.name << " left out" << std::endl;
            continue;
        }

        EXPECT_EQ (result.exitCode, 1) << result.output;
        const auto summary = result.output.fromFirstOccurrenceOf ("12 files: ", true, false).upToFirstOccurrenceOf ("\n", false, false);
        const auto rendered = countIn (summary, "rendered"), failed = countIn (summary, "failed");
        EXPECT_EQ (rendered + failed + countIn (summary, "not started"), 12) << result.output;
        EXPECT_GT (failed, 0) << result.output;

        // Each file in place that has no record says so, with the cause the system gave.
        const auto lines = juce::StringArray::fromLines (result.output);
        const auto unrecorded = (int) std::count_if (lines.begin(), lines.end(), [] (const auto& l)
                                                     { return l.contains ("is written, but not recorded: cannot write the manifest"); });
        EXPECT_GT (unrecorded, 0) << result.output;
        EXPECT_TRUE (result.output.contains (c.cause)) << result.output;

        // Whole records only, one per file counted rendered.
        const auto text = file ("kept.jsonl").loadFileAsString();
        EXPECT_TRUE (text.endsWith ("\n")) << text;
        EXPECT_EQ ((int) reelsmear::tests::readManifest (file ("kept.jsonl")).size(), rendered);
        EXPECT_EQ (filesUnder ("out").size(), rendered + unrecorded);
    }
}
}

namespace
{
TEST_F (DataSafety, AnOutputLeftWithoutItsRecordIsRecordedOnResumeWithItsSeed)
{
    // The long file finishes last, after the others have recorded the run seed.
    writeWav ("lib/1.wav", 0.5f, 2400);
    writeWav ("lib/sub/2.wav", 0.25f, 2400);
    writeWav ("lib/sub/3.wav", 0.125f, 48000);

    // Interrupted between 3.wav's rename and its record.
    const auto interrupted = shell ("REELSMEAR_RENDER_TEST_PAUSE_BEFORE_RECORD=sub/3.wav \"$tool\" --plugin \"$plugin\" lib --recursive"
                                    " --out-dir out --manifest m.jsonl" + drift + " 2> err & pid=$!;"
                                    " while ! grep -q 'paused before recording' err; do kill -0 $pid || exit 3; sleep 0.01; done;"
                                    " kill -INT $pid; wait $pid; echo \"status $?\"");
    ASSERT_TRUE (interrupted.output.contains ("status 130")) << interrupted.output;
    ASSERT_EQ (filesUnder ("out"), juce::StringArray ({ "1.wav", "sub/2.wav", "sub/3.wav" }));
    ASSERT_EQ (reelsmear::tests::readManifest (file ("m.jsonl")).count ("sub/3.wav"), 0u);

    const auto resumed = shell ("render lib --recursive --out-dir out --skip-existing --manifest m.jsonl" + drift);
    ASSERT_EQ (resumed.exitCode, 0) << resumed.output;
    EXPECT_EQ (resumed.output, "") << "the seed is known: nothing to warn of";

    // Exactly the seeds and hashes that an uninterrupted run records.
    const auto records = reelsmear::tests::readManifest (file ("m.jsonl"));
    const auto runSeed = records.begin()->second["run_seed"].toString();
    ASSERT_TRUE (runSeed.isNotEmpty());
    ASSERT_EQ (shell ("render lib --recursive --out-dir whole --manifest whole.jsonl --seed " + runSeed + drift).exitCode, 0);
    const auto whole = reelsmear::tests::readManifest (file ("whole.jsonl"));

    for (const auto& output : filesUnder ("out"))
    {
        SCOPED_TRACE (output);
        ASSERT_EQ (records.count (output), 1u);
        const auto& record = records.find (output)->second;
        const auto& expected = whole.find (output)->second;
        EXPECT_EQ (record["seed"].toString(), expected["seed"].toString());
        EXPECT_FALSE (record["seed"].toString().isEmpty());
        EXPECT_EQ (record["output_sha256"].toString(), expected["output_sha256"].toString());
    }
}
}

namespace
{
TEST_F (DataSafety, NamesWithNewlinesCommasAndQuotesRoundTripThroughACsvManifest)
{
    const juce::StringArray names { "new\nline.wav", "comma, \"quoted\".wav", "back\\slash.wav" };

    for (const auto& name : names)
        writeWav ("lib/" + name, 0.5f, 2400);

    for (const auto* run : { "", " --skip-existing" })
    {
        const auto result = shell ("render lib --recursive --out-dir out --manifest m.csv --seed 7" + juce::String (run) + drift);
        ASSERT_EQ (result.exitCode, 0) << result.output;
    }

    // One record per output however often resumed, each name read back whole.
    std::ifstream in (file ("m.csv").getFullPathName().toStdString());
    std::string text;
    auto complete = false;
    juce::StringArray outputs;

    for (auto header = true; reelsmear::render::readCsvRecord (in, text, complete); header = false)
    {
        EXPECT_TRUE (complete);

        if (! header)
            outputs.add (reelsmear::render::csvFields (juce::String::fromUTF8 (text.data(), (int) text.size()))[1]);
    }

    outputs.sort (false);
    auto expected = names;
    expected.sort (false);
    EXPECT_EQ (outputs, expected);

    // The sums script gives sha256sum the names it escapes itself.
    const auto check = shell ("\"" REELSMEAR_CLUSTER_TOOLS "/manifest-sums.sh\" m.csv > SHA256SUMS && cd out && sha256sum -c ../SHA256SUMS");
    EXPECT_EQ (check.exitCode, 0) << check.output;
    EXPECT_EQ (juce::StringArray::fromLines (check.output.trim()).size(), 3) << check.output;
    const auto sums = juce::StringArray::fromLines (file ("SHA256SUMS").loadFileAsString().trim());
    EXPECT_EQ (sums.size(), 3) << "the newline written escaped";
    EXPECT_EQ (std::count_if (sums.begin(), sums.end(), [] (const auto& l) { return l.startsWith ("\\"); }), 2);
}
}

namespace
{
TEST_F (DataSafety, AnOldManifestIsFoundWholeOldOrNewWhereverItsConversionWasKilled)
{
    writeWav ("lib/1.wav", 0.5f, 2400);

    // A manifest of version 1.0.0, one of its names holding a newline.
    const juce::String row = "\"lib/0\n.wav\",\"0\n.wav\",failed,cannot open,,,0,0,,Warp 100.0 %,,,4242,";
    const juce::String old = "input,output,status,reason,sample_rate,channels,input_seconds,tail_seconds,peak_dbfs,"
                             "settings,automation,automation_sha256,seed,output_sha256,seconds_taken\n" + row + ",0.001\n";
    const juce::String converted = "input,output,status,reason,sample_rate,channels,input_seconds,tail_seconds,peak_dbfs,"
                                   "settings,automation,automation_sha256,seed,run_seed,output_sha256,seconds_taken\n"
                                   + row + "4242,,0.001\n";

    // Killed while the new text is written aside, and while it is written over the old.
    for (const auto* stage : { "journal", "file" })
    {
        SCOPED_TRACE (stage);
        file ("out").deleteRecursively();
        file ("m.csv").replaceWithText (old, false, false, "\n");
        const auto killed = shell ("REELSMEAR_RENDER_TEST_PAUSE_IN_REWRITE=" + juce::String (stage) + " \"$tool\" --plugin \"$plugin\""
                                   " lib --recursive --out-dir out --skip-existing --manifest m.csv" + drift + " 2> err & pid=$!;"
                                   " while ! grep -q paused err; do kill -0 $pid || exit 3; sleep 0.01; done;"
                                   " kill -KILL $pid; wait $pid; echo \"status $?\"");
        ASSERT_TRUE (killed.output.contains ("status 137")) << killed.output;

        const auto resumed = shell ("render lib --recursive --out-dir out --skip-existing --manifest m.csv" + drift);
        ASSERT_EQ (resumed.exitCode, 0) << resumed.output;
        const auto text = file ("m.csv").loadFileAsString();
        EXPECT_TRUE (text.startsWith (converted)) << text;
        EXPECT_EQ (text.fromFirstOccurrenceOf (converted, false, false).upToFirstOccurrenceOf (",", false, false),
                   file ("lib/1.wav").getFullPathName()) << "then the new run's record: " << text;
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, ".m.csv*"), 0) << "nothing left aside";
    }
}
}
