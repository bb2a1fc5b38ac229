/*
 * Checks the processor's saved state end to end through getStateInformation and
 * setStateInformation: the exact bytes of the envelope (four magic bytes, a little-endian length,
 * the text, a zero byte), round trips, and how restoring treats damaged blocks, missing entries,
 * duplicates, unknown elements and hostile texts. Each test gets a fresh processor from the
 * fixture, sets real values through its parameters, and compares raw stored values and re-saved
 * blocks. A refused block must leave both the values and the next saved block exactly as before;
 * an accepted one must restore the values its text names.
 */
#include "../plugin/PluginProcessor.h"

#include "StateBlocks.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// The exact text a freshly built processor writes, holding each parameter's default: Feedback 40,
// Stretch 300, Warp 25.
constexpr auto freshStateXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMS>"
    "<PARAM id=\"FEEDBACK\" value=\"40.0\"/>"
    "<PARAM id=\"STRETCH\" value=\"300.0\"/>"
    "<PARAM id=\"WARP\" value=\"25.0\"/>"
    "</PARAMS>";

// Builds the value with the lowest byte first, so the bytes 0x10 0x00 0x00 0x00 read as 16.
// Nothing checks bounds, so the block must hold four bytes from offset on.
uint32_t readLittleEndian32 (const juce::MemoryBlock& block, size_t offset)
{
    const auto* bytes = static_cast<const uint8_t*> (block.getData()) + offset;
    return (uint32_t) bytes[0] | ((uint32_t) bytes[1] << 8) | ((uint32_t) bytes[2] << 16) | ((uint32_t) bytes[3] << 24);
}

using stateBlocks::paramsXml;
using stateBlocks::withLengthField;
using stateBlocks::nestedElements;
using stateBlocks::makeBlock;

// Gives each test its own processor, so no test sees values another one left behind.
struct StateFixture : public ::testing::Test
{
    ReelsmearAudioProcessor processor;

    float raw (const char* id)  { return processor.apvts.getRawParameterValue (id)->load(); }

    // Goes through the parameter's own 0..1 conversion and host notification, as a host's edit
    // would, so a value read back with raw may differ in its last bits.
    void setReal (const char* id, float value)
    {
        auto& p = *processor.apvts.getParameter (id);
        p.setValueNotifyingHost (p.convertTo0to1 (value));
    }

    juce::MemoryBlock save()
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    void restore (const juce::MemoryBlock& block)  { processor.setStateInformation (block.getData(), (int) block.getSize()); }

    static juce::String textOf (const juce::MemoryBlock& block)
    {
        // Reads the text the envelope carries: it starts after the magic and the length field, and
        // the length field at offset 4 gives its size in bytes.
        return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) readLittleEndian32 (block, 4));
    }
};

TEST_F (StateFixture, FreshStateBlockByteForByte)
{
    const auto block = save();
    const auto expectedText = juce::String (freshStateXml);

    // Nine bytes besides the text: four of magic, four of length and the terminating zero.
    ASSERT_EQ (block.getSize(), (size_t) expectedText.getNumBytesAsUTF8() + 9);
    EXPECT_EQ (std::memcmp (block.getData(), "VC2!", 4), 0);
    EXPECT_EQ (readLittleEndian32 (block, 4), block.getSize() - 9);
    EXPECT_EQ (static_cast<const char*> (block.getData())[block.getSize() - 1], 0);
    EXPECT_EQ (textOf (block), expectedText);
}

TEST_F (StateFixture, SaveOverwritesFormerDestinationContents)
{
    // Destination starts at 4096 bytes of 0x7f; matching a save into an empty block shows the
    // writer neither appends to nor leaves behind the former contents.
    juce::MemoryBlock block (4096, true);
    block.fillWith (0x7f);
    processor.getStateInformation (block);
    EXPECT_EQ (block, save());
}

TEST_F (StateFixture, RoundTripRestoresSavedValues)
{
    setReal ("WARP", 71.3f);
    setReal ("STRETCH", 1234.0f);
    setReal ("FEEDBACK", 110.5f);
    const auto saved = save();

    setReal ("WARP", 1.0f);
    setReal ("STRETCH", 20.0f);
    setReal ("FEEDBACK", 3.0f);
    restore (saved);

    // Warp and Feedback pass through the normalised conversion and come back only close, while
    // 1234 for Stretch survives exactly.
    EXPECT_NEAR (raw ("WARP"), 71.3f, 1.0e-4f);
    EXPECT_EQ (raw ("STRETCH"), 1234.0f);
    EXPECT_NEAR (raw ("FEEDBACK"), 110.5f, 1.0e-4f);
    // Restoring and saving again must give back the same bytes, not just the same values.
    EXPECT_EQ (save(), saved);
}

//==============================================================================
struct DamagedCase
{
    const char* name;
    juce::MemoryBlock block;
};

// Works on a copy, so cutting it leaves the original block untouched.
juce::MemoryBlock truncated (juce::MemoryBlock block, size_t size)   { block.setSize (size); return block; }


std::vector<DamagedCase> rejectedBlocks()
{
    const auto good = makeBlock (paramsXml ("<PARAM id=\"WARP\" value=\"90.0\"/>"));
    // Cases, in order: nothing at all, the header without text, magic bytes in reverse order, a
    // length of zero, a length with the top bit set, an empty text, broken markup and a root
    // element with a foreign tag.
    return {
        { "Empty",            {} },
        { "EightBytes",       truncated (good, 8) },
        { "ReversedMagic",    makeBlock (paramsXml ("<PARAM id=\"WARP\" value=\"90.0\"/>"), 0x56433221) },
        { "LengthZero",       withLengthField (good, 0) },
        { "NegativeLength",   withLengthField (good, 0x80000000u) },
        { "TextStartsWithZero", makeBlock (juce::String()) },
        { "Unparsable",       makeBlock ("<PARAMS><PARAM id=") },
        { "ForeignRoot",      makeBlock (paramsXml ("<PARAM id=\"WARP\" value=\"90.0\"/>", "SETTINGS")) },
    };
}

TEST_F (StateFixture, DamagedOrForeignBlocksChangeNothing)
{
    // Warp is first moved off its default, so a restore that fell back to defaults would show up
    // as a change.
    setReal ("WARP", 12.5f);
    const auto before = save();

    for (const auto& c : rejectedBlocks())
    {
        SCOPED_TRACE (c.name);
        restore (c.block);
        EXPECT_EQ (raw ("WARP"), 12.5f);
        EXPECT_EQ (save(), before);
    }

    // Null data with size zero must be refused in the same way as the damaged blocks.
    processor.setStateInformation (nullptr, 0);
    EXPECT_EQ (save(), before);
}

TEST_F (StateFixture, OversizedLengthFieldIsCutToTheBlock)
{
    // The length field claims a million bytes; the reader cuts it to what the block holds.
    auto block = withLengthField (makeBlock (paramsXml ("<PARAM id=\"WARP\" value=\"90.0\"/>")), 1000000);
    block.setSize (block.getSize() - 1);   // no terminator either: the text runs to the block's end
    restore (block);
    EXPECT_EQ (raw ("WARP"), 90.0f);
}

TEST_F (StateFixture, RootTagIsComparedWithoutCase)
{
    restore (makeBlock (paramsXml ("<PARAM id=\"FEEDBACK\" value=\"77.0\"/>", "params")));
    EXPECT_EQ (raw ("FEEDBACK"), 77.0f);
}

TEST_F (StateFixture, MissingEntriesTakeDefaultsAndAreWrittenLast)
{
    setReal ("WARP", 80.0f);
    setReal ("STRETCH", 900.0f);
    // Stretch has an entry but no value, Warp has no entry at all, and Feedback's 150 lies beyond
    // the range; the test expects the defaults 300 and 25 and Feedback held at 120.
    restore (makeBlock (paramsXml ("<PARAM id=\"STRETCH\"/><PARAM id=\"FEEDBACK\" value=\"150\"/>")));

    EXPECT_NEAR (raw ("STRETCH"), 300.0f, 300.0f * 1.0e-7f);
    EXPECT_EQ (raw ("WARP"), 25.0f);
    EXPECT_EQ (raw ("FEEDBACK"), 120.0f);

    const auto text = textOf (save());
    // The entry missing from the text is added after the ones that were there, so Warp closes the
    // saved tree.
    EXPECT_TRUE (text.endsWith ("<PARAM id=\"WARP\" value=\"25.0\"/></PARAMS>")) << text;
}

TEST_F (StateFixture, UnknownElementsAreKeptAndWrittenAgain)
{
    // Carries an unknown parameter id and an unknown element; both must survive into the next save
    // unchanged.
    restore (makeBlock (paramsXml ("<PARAM id=\"WARP\" value=\"60.0\"/><PARAM id=\"COLOUR\" value=\"7\"/><NOTE text=\"hi\"/>")));
    EXPECT_EQ (raw ("WARP"), 60.0f);

    const auto text = textOf (save());
    EXPECT_TRUE (text.contains ("<PARAM id=\"COLOUR\" value=\"7\"/>")) << text;
    EXPECT_TRUE (text.contains ("<NOTE text=\"hi\"/>")) << text;
}

TEST_F (StateFixture, LaterDuplicateEntryWins)
{
    restore (makeBlock (paramsXml ("<PARAM id=\"WARP\" value=\"10.0\"/><PARAM id=\"WARP\" value=\"20.0\"/>")));
    EXPECT_EQ (raw ("WARP"), 20.0f);
}

TEST_F (StateFixture, NonFiniteStoredValuesFallBackToDefaults)
{
    // Covers spellings of NaN and infinity, plus 1e999 and -1e39, which lie beyond float's range.
    for (const char* text : { "nan", "NaN", "inf", "-inf", "Infinity", "1e999", "-1e39" })
    {
        SCOPED_TRACE (text);
        // Non-default values before each case, so defaults after the restore can only come from
        // the fallback.
        setReal ("WARP", 1.0f);
        setReal ("STRETCH", 20.0f);
        setReal ("FEEDBACK", 2.0f);

        const juce::String value (text);
        restore (makeBlock (paramsXml ("<PARAM id=\"WARP\" value=\"" + value + "\"/>"
                                       "<PARAM id=\"STRETCH\" value=\"" + value + "\"/>"
                                       "<PARAM id=\"FEEDBACK\" value=\"" + value + "\"/>")));

        EXPECT_EQ (raw ("WARP"), 25.0f);
        EXPECT_NEAR (raw ("STRETCH"), 300.0f, 300.0f * 1.0e-7f);
        EXPECT_EQ (raw ("FEEDBACK"), 40.0f);
    }
}

//==============================================================================
// Texts that no writer produces and that the framework's XML handling cannot survive (a crash
// or a hang of the host) or reads back other than it wrote.
// Kept as bytes: a juce::String made from a char array would re-encode bytes above 127.
std::string oversized()
{
    // A NOTE element with a one-mebibyte attribute (1 << 20 bytes), far larger than any state the
    // writer makes.
    return "<NOTE text=\"" + std::string (1 << 20, 'a') + "\"/>";
}

std::string rawParamsXml (const std::string& children)
{
    // Works on std::string so that bytes above 127 reach the block as they stand.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMS>" + children + "</PARAMS>";
}

TEST_F (StateFixture, TextsTheFrameworkMishandlesAreRefused)
{
    struct Case { const char* name; std::string text; };
    const std::string warp ("<PARAM id=\"WARP\" value=\"90.0\"/>");
    const Case table[] = {
        { "DeepNesting",                 rawParamsXml (warp + nestedElements (50000)) },
        { "JustTooDeep",                 rawParamsXml (warp + nestedElements (256)) },
        { "HalfOpenCommentHidesNesting", "<PARAMS><!--></PARAMS>-->" + nestedElements (50000) + "</PARAMS>" },
        { "InstructionThenReference",    "<PARAMS><?pi x?>&#99999999999;</PARAMS>" },
        { "InstructionThenText",         rawParamsXml (warp + "<?pi x?>text") },
        { "InstructionBetweenElements",  rawParamsXml ("<?pi?>" + warp) },
        { "ReferenceBeyondUnicode",      rawParamsXml ("<PARAM id=\"WARP\" value=\"&#99999999999;\"/>") },
        { "HexReferenceAtTheEnd",        "<PARAMS>" + warp + "&#x" },
        { "ReferenceWithTooManyDigits",  rawParamsXml (warp + "&#0000000000065;") },
        { "ReferenceWithoutSemicolon",   rawParamsXml ("<PARAM id=\"WARP\" value=\"90.0&#65\"/>") },
        { "NullCharacterReference",      rawParamsXml (warp + "&#0;") },
        { "UnknownEntity",               rawParamsXml (warp + "&lol;") },
        { "DocumentTypeWithEntities",    "<!DOCTYPE PARAMS [<!ENTITY a \"&a;&a;\">]><PARAMS>" + warp + "&a;</PARAMS>" },
        { "RawCodeBeyondUnicode",        rawParamsXml (warp + "\xf4\x90\x80\x80") },
        // Found by the fuzzer: the parser steps over the bytes a lead byte announces, here past
        // the text's end (a heap read out of bounds under AddressSanitizer).
        { "Utf8CutAtTheEnd",             "<PARAMS>" + warp + "<NOTE>\xf0" },
        { "Utf8LeadBeforeMarkup",        rawParamsXml (warp + "<NOTE>\xe0</NOTE><?pi?>x") },
        { "Utf8StrayContinuation",       rawParamsXml (warp + "\x80") },
        { "CommentInsideATag",           rawParamsXml ("<PARAM <!-- x --> id=\"WARP\" value=\"90.0\"/>") },
        { "UnquotedAttribute",           rawParamsXml ("<PARAM id=WARP value=\"90.0\"/>") },
        // Found by the fuzzer: the tree reads the first copy, the writer keeps the last, so the
        // saved block restored to other values ("0e999" reads as NaN).
        { "RepeatedAttribute",           rawParamsXml ("<PARAM id=\"WARP\" value=\"\" value=\"0e999\"/>") },
        { "RepeatedId",                  rawParamsXml ("<PARAM id=\"WARP\" value=\"90.0\" id=\"COLOUR\"/>") },
        { "Oversized",                   rawParamsXml (warp + oversized()) },
    };

    // Most cases also hold a valid Warp entry of 90; refusing the whole text means even that entry
    // must not apply.
    setReal ("WARP", 12.5f);
    const auto before = save();

    for (const auto& c : table)
    {
        SCOPED_TRACE (c.name);
        restore (stateBlocks::fromBytes (c.text));

        EXPECT_EQ (raw ("WARP"), 12.5f);
        EXPECT_EQ (save(), before);
    }
}

TEST_F (StateFixture, UnusualButWellFormedTextsAreAccepted)
{
    struct Case { const char* name; juce::String text; };
    const juce::String warp ("<PARAM id=\"WARP\" value=\"60.0\"/>");
    const Case table[] = {
        { "NoDeclaration",            "<PARAMS>" + warp + "</PARAMS>" },
        { "InstructionBeforeRoot",    "<?xml version=\"1.0\"?>\n<?style x?><!-- saved --><PARAMS>" + warp + "</PARAMS>" },
        { "DeepExtraElements",        paramsXml (warp + juce::String (nestedElements (255))) },
        { "CommentsAndCData",         paramsXml ("<!-- a > b -->" + warp + "<NOTE><![CDATA[<?x?> &#0; <]]></NOTE>") },
        { "EveryReferenceKind",       paramsXml (warp + "<NOTE a=\"&amp;&quot;&apos;&lt;&gt;&#233;&#x1F600;&#1114111;\">&#10;&#xd;</NOTE>") },
        { "SingleQuotesAndSpaces",    paramsXml ("<PARAM  id = 'WARP'\n\tvalue='60.0' />") },
        { "RawUtf8Text",              paramsXml (warp + juce::String::fromUTF8 ("<NOTE text=\"caf\xc3\xa9 \xf0\x9f\x8e\x9b\"/>")) },
        { "TextAfterTheRoot",         paramsXml (warp) + "<?trailing?> & < junk" },
    };

    for (const auto& c : table)
    {
        SCOPED_TRACE (c.name);
        // Reset before every case, so a Warp of 60 can only come from the text in hand.
        setReal ("WARP", 12.5f);
        restore (makeBlock (c.text));
        EXPECT_EQ (raw ("WARP"), 60.0f);
    }
}

TEST_F (StateFixture, EverythingTheWriterProducesRestores)
{
    // Every character class the writer escapes, in an attribute and in text of a foreign element.
    const auto awkward = juce::String::fromUTF8 ("<>&\"' \t\r\n\x01\x7f caf\xc3\xa9 \xf0\x9f\x8e\x9b ]]> <?x?> ;");
    juce::ValueTree note ("NOTE");
    note.setProperty ("text", awkward, nullptr);
    // The note joins the tree as an unknown element, so the writer has to escape its text and the
    // reader has to keep it.
    processor.apvts.state.appendChild (note, nullptr);
    setReal ("FEEDBACK", 99.9f);
    const auto saved = save();

    // A separate processor, so nothing restored can come from state the saving one still holds.
    ReelsmearAudioProcessor other;
    other.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_NEAR (other.apvts.getRawParameterValue ("FEEDBACK")->load(), 99.9f, 1.0e-4f);
    EXPECT_EQ (other.apvts.state.getChildWithName ("NOTE").getProperty ("text").toString(), awkward);

    juce::MemoryBlock again;
    other.getStateInformation (again);
    // Saving the restored state again must reproduce the original bytes exactly.
    EXPECT_EQ (again, saved);
}
} // namespace
