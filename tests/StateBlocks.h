#pragma once

#include <juce_core/juce_core.h>

#include <cstring>
#include <optional>
#include <string>

/** Hand-made state blocks for the tests and the fuzzer's seeds: the envelope around any text,
    damaged length fields and hostile nesting, built independently of the processor's writer. */
namespace stateBlocks
{
    constexpr juce::uint32 magic = 0x21324356;

    /** Any bytes in the envelope: magic, length, the bytes, terminating zero. Kept as bytes, so
        that texts with invalid UTF-8 reach the reader as they are. */
    inline juce::MemoryBlock fromBytes (const std::string& text, juce::uint32 magicNumber = magic)
    {
        juce::MemoryOutputStream out;
        out.writeInt ((int) magicNumber);
        out.writeInt ((int) text.size());
        out.write (text.data(), text.size());
        out.writeByte (0);
        return out.getMemoryBlock();
    }

    inline juce::MemoryBlock makeBlock (const juce::String& text, juce::uint32 magicNumber = magic)
    {
        return fromBytes (text.toStdString(), magicNumber);
    }

    /** The text of a state tree with the given root tag around the children. */
    inline juce::String paramsXml (const juce::String& children, const juce::String& rootTag = "PARAMS")
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + rootTag + ">" + children + "</" + rootTag + ">";
    }

    /** The block with its length field overwritten. */
    inline juce::MemoryBlock withLengthField (juce::MemoryBlock block, juce::uint32 length)
    {
        for (int i = 0; i < 4; ++i)
            block[4 + i] = (char) (length >> (8 * i));

        return block;
    }

    /** The text that ends the private trailer JUCE's VST3 wrapper appends to a plug-in's state. */
    constexpr auto trailerIdentifier = "JUCEPrivateData";

    /** A plug-in state block followed by such a trailer: a zero word, the private data, its
        size (or a forged one) and the identifier. */
    inline juce::MemoryBlock withTrailer (const juce::MemoryBlock& block, const juce::MemoryBlock& privateData,
                                          std::optional<juce::uint64> forgedSize = {})
    {
        juce::MemoryOutputStream out;
        out << block;
        out.writeInt64 (0);
        out << privateData;
        out.writeInt64 ((juce::int64) forgedSize.value_or (privateData.getSize()));
        out.write (trailerIdentifier, std::strlen (trailerIdentifier));
        return out.getMemoryBlock();
    }

    /** Empty elements nested depth deep: the shape of a hostile text that overflows a
        recursive XML reader. */
    inline std::string nestedElements (int depth)
    {
        std::string text;

        for (int i = 0; i < depth; ++i)
            text += "<X>";

        for (int i = 0; i < depth; ++i)
            text += "</X>";

        return text;
    }
}
