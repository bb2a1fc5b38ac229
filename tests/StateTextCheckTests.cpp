// The guard in front of the framework's XML parser, on its own: where each of its limits lies,
// and how it cuts the text out of a block as the framework does. What a refused block does to
// the processor's parameters is tested with the rest of the saved state.
#include "../plugin/StateTextCheck.h"
#include "StateBlocks.h"

#include <gtest/gtest.h>

namespace
{
bool passes (const juce::MemoryBlock& block)
{
    return isStateBlockSafeToParse (block.getData(), (int) block.getSize());
}

bool passes (const std::string& text)
{
    return passes (stateBlocks::fromBytes (text));
}

std::string params (const std::string& children)
{
    return "<PARAMS>" + children + "</PARAMS>";
}

TEST (StateTextCheck, LimitsLieWhereTheParserStartsToFail)
{
    struct Case { const char* name; std::string text; bool passes; };
    const Case table[] = {
        // The root and 255 elements inside it pass; one more is refused.
        { "Depth256",               params (stateBlocks::nestedElements (255)),  true },
        { "Depth257",               params (stateBlocks::nestedElements (256)),  false },
        { "LastUnicodeCharacter",   params ("&#1114111;&#x10FFFF;"),             true },
        { "BeyondUnicode",          params ("&#1114112;"),                       false },
        { "HexBeyondUnicode",       params ("&#x110000;"),                       false },
        { "TwelveDecimalDigits",    params ("&#000000000065;"),                  true },
        { "ThirteenDecimalDigits",  params ("&#0000000000065;"),                 false },
        { "EightHexDigits",         params ("&#x00000041;"),                     true },
        { "NineHexDigits",          params ("&#x000000041;"),                    false },
        { "LastFourByteLead",       params ("\xf4\x8f\xbf\xbf"),                 true },
        { "FourByteLeadTooHigh",    params ("\xf4\x90\x80\x80"),                 false },
        { "LeadByteF5",             params ("\xf5\x80\x80\x80"),                 false },
    };

    for (const auto& c : table)
        EXPECT_EQ (passes (c.text), c.passes) << c.name;
}

TEST (StateTextCheck, ReadsTheTextAsTheFrameworkCutsItFromTheBlock)
{
    // Behind a zero byte or past the length field, the parser never sees a damaged text.
    const std::string good = params ("");
    const std::string damaged = params (stateBlocks::nestedElements (300));
    EXPECT_FALSE (passes (damaged));
    EXPECT_TRUE (passes (good + std::string (1, '\0') + damaged));
    EXPECT_TRUE (passes (stateBlocks::withLengthField (stateBlocks::fromBytes (damaged), (juce::uint32) std::strlen ("<PARAMS>"))));

    // A length field beyond the block is cut to the block: the text is still read.
    EXPECT_FALSE (passes (stateBlocks::withLengthField (stateBlocks::fromBytes (damaged), 1u << 30)));

    // Blocks too short for the framework to read pass on to its own refusal; a null pointer and
    // a block far larger than any state do not.
    const char header[8] = {};
    EXPECT_TRUE (isStateBlockSafeToParse (header, 8));
    EXPECT_FALSE (isStateBlockSafeToParse (nullptr, 100));
    EXPECT_FALSE (passes (params ("<NOTE text=\"" + std::string (1 << 20, 'a') + "\"/>")));
}
} // namespace
