// End to end: the render tool over whole libraries (folder trees, lists of paths), resumed runs,
// manifests and shards, driven through a shell as people script it.
#include "LibraryFixture.h"

namespace
{
using reelsmear::tests::Library;
using reelsmear::tests::readManifest;

// Warp 0 leaves out the drift, so that a render depends only on its input and settings.
const juce::String settings = " --warp 0 --stretch 40 --feedback 60 --tail 0.2 --seed 7 --quiet";

TEST_F (Library, TreeRendersMirroredWithClashingNamesInTheirOwnFolders)
{
    writeWav ("lib/a/kick.wav", 0.5f);
    writeWav ("lib/b/kick.wav", 0.25f);
    writeWav ("lib/b/deep/snare.wav", 0.125f);
    writeWav ("lib/.hidden.wav", 0.5f);
    writeWav ("elsewhere/linked.wav", 0.75f);
    file ("lib/b/notes.txt").replaceWithText ("not audio");
    ASSERT_TRUE (file ("elsewhere/linked.wav").createSymbolicLink (file ("lib/b/linked.wav"), false));
    ASSERT_TRUE (file ("lib").createSymbolicLink (file ("lib/b/loop"), false));

    const auto result = shell ("render lib --recursive --out-dir out --jobs 2" + settings);
    ASSERT_EQ (result.exitCode, 0) << result.output;

    // Links to files are followed, links to folders are not; hidden and unreadable files stay out.
    EXPECT_EQ (filesUnder ("out"), juce::StringArray ({ "a/kick.wav", "b/deep/snare.wav", "b/kick.wav", "b/linked.wav" }));

    // Each output is its own input's render, as a single run gives it.
    for (const auto* name : { "a/kick.wav", "b/kick.wav", "b/deep/snare.wav" })
    {
        const auto single = shell (juce::String ("render lib/") + name + " single.wav --force" + settings);
        ASSERT_EQ (single.exitCode, 0) << single.output;
        EXPECT_TRUE (file (juce::String ("out/") + name).hasIdenticalContentTo (file ("single.wav"))) << name;
    }
}

TEST_F (Library, ListsAndTreesAreRefusedBeforeAnythingRuns)
{
    writeWav ("lib/a/kick.wav", 0.5f);
    writeWav ("lib/b/kick.wav", 0.25f);
    writeWav ("other/kick.wav", 0.25f);
    file ("list.txt").replaceWithText ("other/kick.wav\n");

    struct Case { const char* command; const char* message; };
    const Case cases[] {
        { "render lib/a/kick.wav lib/b/kick.wav --out-dir out",            "would both be rendered into" },
        { "render lib/a --recursive other/kick.wav --out-dir out",         "would both be rendered into" },
        { "render lib --out-dir out",                                      "is a folder; add --recursive" },
        { "render lib --recursive --out-dir lib/b/out",                    "is inside the input folder" },
        { "render --files-from list.txt --base lib --out-dir out",         "is not under --base" },
        { "render --files-from missing.txt --out-dir out",                 "cannot open the list" },
        { "render lib --recursive --out-dir out --shard 4/3",              "--shard 4/3: K 4 is outside its range" },
        { "render lib --recursive --out-dir out --shard 3",                "--shard expects K/N" },
        { "render lib --recursive --out-dir out --manifest m.txt",         "must end in .csv or .jsonl" },
        { "render lib --recursive --out-dir out --force --skip-existing",  "contradict each other" },
        { "render lib/a/kick.wav x.wav --recursive",                       "are for a batch" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.command);
        const auto result = shell (c.command);
        EXPECT_NE (result.exitCode, 0);
        EXPECT_TRUE (result.output.contains (c.message)) << result.output;
        EXPECT_FALSE (file ("out").exists());
        EXPECT_FALSE (file ("lib/b/out").exists());
    }
}

TEST_F (Library, FilesFromStandardInputKeepsPathsBelowBaseOrNamesAlone)
{
    writeWav ("lib/a/kick.wav", 0.5f);
    writeWav ("lib/b/deep/snare.wav", 0.25f);
    writeWav ("lib/b/unlisted.wav", 0.25f);

    // Blank lines and comments are skipped, a line may end in CR, and a path may be absolute.
    const auto list = juce::String ("printf '# drums\\n\\nlib/a/kick.wav\\r\\n  # more\\n%s/lib/b/deep/snare.wav\\n' \"$PWD\"");

    const auto based = shell (list + " | render --files-from - --base lib --out-dir out" + settings);
    ASSERT_EQ (based.exitCode, 0) << based.output;
    EXPECT_EQ (filesUnder ("out"), juce::StringArray ({ "a/kick.wav", "b/deep/snare.wav" }));

    const auto named = shell (list + " | render --files-from - --out-dir flat" + settings);
    ASSERT_EQ (named.exitCode, 0) << named.output;
    EXPECT_EQ (filesUnder ("flat"), juce::StringArray ({ "kick.wav", "snare.wav" }));
    EXPECT_TRUE (file ("flat/snare.wav").hasIdenticalContentTo (file ("out/b/deep/snare.wav")));
}

TEST_F (Library, KilledRunResumedWithSkipExistingEndsAsAnUninterruptedOne)
{
    for (auto name : { "lib/1.wav", "lib/2.wav", "lib/4.wav", "lib/sub/5.wav" })
        writeWav (name, 0.5f);

    // Long, and rendered in one-sample blocks, so that the run is caught while writing it.
    writeWav ("lib/3-long.wav", 0.25f, 30 * (int) rate);

    // The tool itself in the background, not the shell function, so that $! is its process.
    const auto killed = shell ("\"$tool\" --plugin \"$plugin\" lib --recursive --out-dir out --jobs 1 --block 1 --manifest m.jsonl"
                               + settings + " & pid=$!; "
                               "while kill -0 $pid 2>/dev/null && ! ls out/.3-long_temp* >/dev/null 2>&1; do sleep 0.01; done; "
                               "kill -9 $pid; wait $pid; echo \"status $?\"");
    ASSERT_TRUE (killed.output.contains ("status 137")) << "the run ended before it could be killed: " << killed.output;
    ASSERT_EQ (filesUnder ("out").size(), 3) << filesUnder ("out").joinIntoString (" ") << ": 1.wav, 2.wav and a temporary file";

    // Another block size renders the same at Warp 0, but the records say otherwise: a warning.
    const auto resumed = shell ("render lib --recursive --out-dir out --skip-existing --manifest m.jsonl" + settings.replace ("--quiet", ""));
    ASSERT_EQ (resumed.exitCode, 0) << resumed.output;
    EXPECT_TRUE (resumed.output.contains ("5 files: 3 rendered, 2 skipped, 0 failed")) << resumed.output;
    EXPECT_TRUE (resumed.output.contains ("removed 1 temporary file")) << resumed.output;
    EXPECT_TRUE (resumed.output.contains ("ok      sub/5.wav")) << "named by its path in the tree: " << resumed.output;
    EXPECT_TRUE (resumed.output.contains ("out/1.wav was rendered with other settings")) << resumed.output;

    const auto whole = shell ("render lib --recursive --out-dir whole" + settings);
    ASSERT_EQ (whole.exitCode, 0) << whole.output;
    expectSameFiles ("out", "whole");

    // Every output once in the manifest, and the data set checks against it.
    const auto records = readManifest (file ("m.jsonl"));
    EXPECT_EQ (records.size(), 5u);

    for (const auto& output : filesUnder ("whole"))
    {
        EXPECT_EQ (records.count (output), 1u) << output;
        EXPECT_EQ (records.find (output)->second["status"].toString(), "rendered") << output;
    }

    // As docs/libraries.md checks a data set.
    const auto check = shell ("jq -r 'select(.output_sha256 != \"\") | \"\\(.output_sha256)  \\(.output)\"' m.jsonl > SHA256SUMS"
                              " && cd out && sha256sum -c ../SHA256SUMS");
    EXPECT_EQ (check.exitCode, 0) << check.output;
    auto checked = juce::StringArray::fromLines (check.output.trim());
    checked.sort (false);   // in the order the files finished
    EXPECT_EQ (checked, juce::StringArray ({ "1.wav: OK", "2.wav: OK", "3-long.wav: OK", "4.wav: OK", "sub/5.wav: OK" }));
}

TEST_F (Library, ShardsTogetherRenderEveryFileOnceAsOneRunDoes)
{
    for (int i = 0; i < 24; ++i)
        writeWav ("lib/" + juce::String (i % 3) + "/take" + juce::String (i) + ".wav", 0.02f * (float) (i + 1), 2400);

    // Ogg as well: its stream serial number follows from the output's path and the seed, never
    // from which run wrote it.
    for (const juce::String format : { "wav", "ogg" })
    {
        SCOPED_TRACE (format);
        const auto run = " --format " + format + settings.replace ("--warp 0", "--warp 60");
        const auto one = shell ("render lib --recursive --out-dir one-" + format + " --jobs 2" + run);
        ASSERT_EQ (one.exitCode, 0) << one.output;

        // Shards in any order, into one folder, each with a manifest of its own.
        const auto shards = shell ("for k in 3 1 4 2; do render lib --recursive --out-dir sharded-" + format
                                   + " --shard $k/4 --manifest m$k-" + format + ".csv" + run + " || exit 1; done");
        ASSERT_EQ (shards.exitCode, 0) << shards.output;
        expectSameFiles ("one-" + format, "sharded-" + format);

        // The manifests merged as docs/libraries.md shows: one header, then every file once.
        const auto merged = shell ("head -n 1 m1-" + format + ".csv && tail -q -n +2 m1-" + format + ".csv m2-" + format
                                   + ".csv m3-" + format + ".csv m4-" + format + ".csv");
        auto lines = juce::StringArray::fromLines (merged.output.trim());
        ASSERT_GT (lines.size(), 1);
        EXPECT_TRUE (lines[0].startsWith ("input,output,status,"));
        lines.remove (0);

        juce::StringArray outputs;

        for (const auto& line : lines)
            outputs.add (juce::StringArray::fromTokens (line, ",", "\"")[1]);

        outputs.sort (false);
        EXPECT_EQ (outputs, filesUnder ("one-" + format));
    }
}
}
