// End to end: runs the reelsmear-render executable on the built bundle and checks the files it
// leaves behind: presets written and read, and damaged ones refused.
#include "RenderToolFixture.h"

#include <limits>

namespace
{
TEST_F (RenderTool, PresetWrittenThenReadGivesTheSameParameters)
{
    auto result = run ({ "--save-preset", "mine.vstpreset", "--warp", "12.3", "--stretch", "777", "--feedback", "99.9" });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    // A host reads it...
    juce::MemoryBlock preset;
    ASSERT_TRUE (file ("mine.vstpreset").loadFileAsData (preset));
    juce::String error;
    ASSERT_TRUE (reelsmear::host::setPresetFile (*plugin, preset, error)) << error;
    EXPECT_EQ (parameter ("Warp")->getCurrentValueAsText(), juce::String ("12.3"));
    EXPECT_EQ (parameter ("Stretch")->getCurrentValueAsText(), juce::String ("777"));
    EXPECT_EQ (parameter ("Feedback")->getCurrentValueAsText(), juce::String ("99.9"));

    // ...and so does the tool: what it reads, it writes back unchanged; an option overrides it.
    result = run ({ "--preset", "mine.vstpreset", "--save-preset", "again.vstpreset" });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (file ("again.vstpreset").hasIdenticalContentTo (file ("mine.vstpreset")));

    result = run ({ "--preset", "mine.vstpreset", "--stretch", "40", "--save-preset", "changed.vstpreset" });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (result.output.contains ("Warp 12.3 %, Stretch 40 ms, Feedback 99.9 %")) << result.output;
}

/** A copy of a preset whose chunk list places the plug-in state's bytes (field 0: their offset,
    field 1: their size) at value. */
void damagePresetChunk (const juce::File& preset, const juce::File& copy, int field, juce::int64 value)
{
    juce::MemoryBlock data;
    ASSERT_TRUE (preset.loadFileAsData (data));
    const auto* bytes = static_cast<const char*> (data.getData());

    // The header: "VST3", a version, 32 characters of class ID, then the chunk list's offset;
    // the list: "List", a count, then entries of a tag, a 64-bit offset and a 64-bit size.
    constexpr size_t listOffsetField = 40, listHeader = 8, entrySize = 20, tagSize = 4;
    const auto list = (size_t) juce::ByteOrder::littleEndianInt64 (bytes + listOffsetField);
    ASSERT_EQ (std::memcmp (bytes + list, "List", tagSize), 0);
    const auto count = (size_t) juce::ByteOrder::littleEndianInt (bytes + list + tagSize);

    for (size_t i = 0; i < count; ++i)
    {
        const auto entry = list + listHeader + i * entrySize;

        if (std::memcmp (bytes + entry, "Comp", tagSize) == 0)
        {
            const auto little = juce::ByteOrder::swapIfBigEndian ((juce::uint64) value);
            data.copyFrom (&little, (int) (entry + tagSize + (size_t) field * sizeof (little)), sizeof (little));
            ASSERT_TRUE (copy.replaceWithData (data.getData(), data.getSize()));
            return;
        }
    }

    FAIL() << "no plug-in state in " << preset.getFullPathName();
}

TEST_F (RenderTool, DamagedPresetsAreRefusedWithOneLineInSingleAndBatchRuns)
{
    writeWav ("in.wav", impulse (2, 4800));
    ASSERT_EQ (run ({ "--save-preset", "good.vstpreset", "--quiet" }).exitCode, 0);

    // Near 2^63, where adding the two fields overflows: an offset, and a size.
    constexpr auto huge = std::numeric_limits<juce::int64>::max() - 15;
    damagePresetChunk (file ("good.vstpreset"), file ("far.vstpreset"), 0, huge);
    damagePresetChunk (file ("good.vstpreset"), file ("big.vstpreset"), 1, huge);

    for (auto preset : { "far.vstpreset", "big.vstpreset" })
    {
        for (const auto& arguments : { juce::StringArray { "in.wav", "out.wav", "--preset", preset },
                                       juce::StringArray { "in.wav", "--out-dir", "out", "--preset", preset } })
        {
            SCOPED_TRACE (arguments.joinIntoString (" "));
            const auto before = listing();
            const auto result = run (arguments);
            EXPECT_EQ (result.exitCode, 2) << "a refused preset is the command line's fault";
            EXPECT_TRUE (result.output.contains ("a damaged VST3 preset file (its plug-in state lies outside the file)"))
                << result.output;
            EXPECT_EQ (withoutBundleLine (result.output).trim().indexOfChar ('\n'), -1) << "one line: " << result.output;
            EXPECT_EQ (listing(), before);
        }
    }
}
}
