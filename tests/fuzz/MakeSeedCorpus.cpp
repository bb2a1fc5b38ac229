// Writes the seed corpus of the state fuzzer into the directory given: blocks saved by the
// processor itself, each way the restore refuses a block, texts that break the framework's XML
// parser, and the VST3 wrapper's private trailer, intact and with a damaged size field.
#include "../../plugin/PluginProcessor.h"
#include "../StateBlocks.h"
#include "SeedFiles.h"


namespace
{
using stateBlocks::paramsXml;
using stateBlocks::withLengthField;
using stateBlocks::nestedElements;
using stateBlocks::makeBlock;

juce::MemoryBlock savedBlock (float warp, float stretch, float feedback)
{
    ReelsmearAudioProcessor processor;
    const std::pair<const char*, float> values[] = { { ParamIDs::warp, warp }, { ParamIDs::stretch, stretch },
                                                     { ParamIDs::feedback, feedback } };

    for (const auto& [id, value] : values)
    {
        auto& parameter = *processor.apvts.getParameter (id);
        parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
    }

    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

/** The block followed by the trailer that JUCE's VST3 wrapper appends, holding the bypass
    switch the way the wrapper writes it. */
juce::MemoryBlock withTrailer (const juce::MemoryBlock& block, bool bypass, std::optional<juce::uint64> forgedSize = {})
{
    juce::MemoryOutputStream privateData;
    juce::ValueTree tree (stateBlocks::trailerIdentifier);
    tree.setProperty ("Bypass", bypass, nullptr);
    tree.writeToStream (privateData);
    return stateBlocks::withTrailer (block, privateData.getMemoryBlock(), forgedSize);
}
}

int main (int argc, char** argv)
{
    const auto directory = seedFiles::directoryFrom (argc, argv);

    if (! directory.has_value())
        return 2;

    const auto fresh = savedBlock (25.0f, 300.0f, 40.0f);
    const auto extreme = savedBlock (100.0f, 10.0f, 120.0f);
    const juce::String warp ("<PARAM id=\"WARP\" value=\"90.0\"/>");

    const std::pair<const char*, juce::MemoryBlock> seeds[] = {
        // Blocks that restore.
        { "fresh",                  fresh },
        { "extreme",                extreme },
        { "lowest",                 savedBlock (0.0f, 10.0f, 0.0f) },
        { "fresh-trailer",          withTrailer (fresh, false) },
        { "extreme-trailer-bypass", withTrailer (extreme, true) },
        { "missing-value",          makeBlock (paramsXml ("<PARAM id=\"STRETCH\"/><PARAM id=\"FEEDBACK\" value=\"150\"/>")) },
        { "unknown-elements",       makeBlock (paramsXml (warp + "<PARAM id=\"COLOUR\" value=\"7\"/><NOTE a='&amp;&#233;'><X/></NOTE>")) },
        { "duplicate",              makeBlock (paramsXml (warp + "<PARAM id=\"WARP\" value=\"-5\"/>")) },
        { "lowercase-root",         makeBlock (paramsXml (warp, "params")) },
        { "non-finite",             makeBlock (paramsXml ("<PARAM id=\"WARP\" value=\"nan\"/><PARAM id=\"STRETCH\" value=\"1e999\"/>")) },
        // Blocks that the restore refuses.
        { "empty",                  {} },
        { "eight-bytes",            juce::MemoryBlock (fresh.getData(), 8) },
        { "reversed-magic",         makeBlock (paramsXml (warp), 0x56433221) },
        { "length-zero",            withLengthField (makeBlock (paramsXml (warp)), 0) },
        { "length-negative",        withLengthField (makeBlock (paramsXml (warp)), 0x80000000u) },
        { "length-beyond-block",    withLengthField (makeBlock (paramsXml (warp)), 100000) },
        { "text-starts-with-zero",  makeBlock ({}) },
        { "unparsable",             makeBlock ("<PARAMS><PARAM id=") },
        { "foreign-root",           makeBlock (paramsXml (warp, "SETTINGS")) },
        // Texts that break the framework's XML parser.
        { "deep-nesting",           makeBlock (paramsXml (warp + juce::String (nestedElements (300)))) },
        { "instruction-reference",  makeBlock ("<PARAMS><?pi x?>&#99999999999;</PARAMS>") },
        { "instruction-text",       makeBlock (paramsXml (warp + "<?pi x?>text")) },
        { "reference-beyond",       makeBlock (paramsXml ("<PARAM id=\"WARP\" value=\"&#99999999999;\"/>")) },
        { "hex-reference-at-end",   makeBlock ("<PARAMS>" + warp + "&#x") },
        { "repeated-attribute",     makeBlock (paramsXml ("<PARAM id=\"WARP\" value=\"\" value=\"0e999\"/>")) },
        { "utf8-cut-at-end",        makeBlock ("<PARAMS>" + warp + "<NOTE>\xf0") },
        { "document-type",          makeBlock ("<!DOCTYPE PARAMS [<!ENTITY a \"&a;\">]><PARAMS>&a;</PARAMS>") },
        // The wrapper's trailer with a damaged size field.
        { "trailer-size-wraps",     withTrailer (extreme, false, ~(juce::uint64) 0) },
        { "trailer-size-top-bit",   withTrailer (extreme, false, (juce::uint64) 1 << 63) },
        { "trailer-size-too-big",   withTrailer (extreme, false, extreme.getSize() + 32) },
    };

    return seedFiles::write (*directory, seeds);
}
