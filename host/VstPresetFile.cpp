/*
 * Parses a .vstpreset held in memory without the VST3 SDK. It checks the fixed header, jumps to
 * the chunk list and copies out the bytes of the "Comp" chunk. Reader keeps one cursor over the
 * block, and every read first checks that enough bytes remain. readVstPresetFor runs
 * readVstPreset, then refuses a preset for another class or one with no state.
 */
#include "VstPresetFile.h"

namespace reelsmear::host
{
namespace
{
    // The layout Steinberg's preset files share: a fixed header, then a list of chunks anywhere
    // in the file, each named by four characters and placed by a 64-bit offset and size.
    constexpr size_t classIdLength = 32;
    // 48 bytes: the "VST3" tag, a 32-bit version, the 32-character class ID and the list's 64-bit
    // offset.
    constexpr size_t headerSize = 4 + 4 + classIdLength + 8;
    constexpr size_t listHeaderSize = 4 + 4;
    // 20 bytes per entry: a four-character chunk name, then its 64-bit offset and size.
    constexpr size_t listEntrySize = 4 + 8 + 8;

    /** Reads little-endian fields from the file, failing instead of reading past its end. */
    class Reader
    {
    public:
        explicit Reader (const juce::MemoryBlock& fileToRead) : file (fileToRead) {}

        bool seek (juce::int64 offset)
        {
            // An offset equal to the file size is allowed: the cursor then sits at the end, and
            // any later read fails in canRead.
            if (offset < 0 || (juce::uint64) offset > file.getSize())
                return false;

            position = (size_t) offset;
            return true;
        }

        // Consumes the four bytes whenever they exist, whether or not they match.
        bool hasTag (const char* tag)
        {
            return canRead (4) && std::memcmp (at (4), tag, 4) == 0;
        }

        bool readTag (char (&tag)[4])
        {
            if (! canRead (4))
                return false;

            std::memcpy (tag, at (4), 4);
            return true;
        }

        bool readInt32 (juce::int32& value)
        {
            if (! canRead (4))
                return false;

            value = (juce::int32) juce::ByteOrder::littleEndianInt (at (4));
            return true;
        }

        bool readInt64 (juce::int64& value)
        {
            if (! canRead (8))
                return false;

            value = (juce::int64) juce::ByteOrder::littleEndianInt64 (at (8));
            return true;
        }

        bool readText (size_t length, juce::String& text)
        {
            if (! canRead (length))
                return false;

            text = juce::String (static_cast<const char*> (at (length)), length);
            return true;
        }

        /** The bytes [offset, offset + size) if the file holds them all. Compares the size with
            what remains after the offset, so that no sum of two file fields can overflow. */
        bool slice (juce::int64 offset, juce::int64 size, juce::MemoryBlock& bytes) const
        {
            if (offset < 0 || size < 0 || (juce::uint64) offset > file.getSize()
                || (juce::uint64) size > file.getSize() - (juce::uint64) offset)
                return false;

            bytes = juce::MemoryBlock (file.begin() + offset, (size_t) size);
            return true;
        }

    private:
        // Position never passes the file size, since seek checks it and at runs only after
        // canRead, so this subtraction cannot wrap.
        bool canRead (size_t length) const   { return length <= file.getSize() - position; }

        const void* at (size_t length)
        {
            const auto* data = file.begin() + position;
            position += length;
            return data;
        }

        const juce::MemoryBlock& file;
        size_t position = 0;
    };

    bool isHexDigits (const juce::String& text)
    {
        return text.length() == (int) classIdLength && text.containsOnly ("0123456789abcdefABCDEF");
    }
}

juce::Result readVstPreset (const juce::MemoryBlock& file, VstPresetContents& contents)
{
    // Cleared first, so every failure path below leaves contents empty.
    contents = {};
    Reader reader (file);
    juce::int32 version = 0;
    juce::String classId;
    juce::int64 listOffset = 0;

    if (file.getSize() < headerSize || ! reader.hasTag ("VST3") || ! reader.readInt32 (version)
        || ! reader.readText (classIdLength, classId) || ! isHexDigits (classId) || ! reader.readInt64 (listOffset))
        return juce::Result::fail ("not a VST3 preset file");

    juce::int32 entryCount = 0;

    // The count may not exceed the entries that fit after the list header; for example, a 200-byte
    // file with its list at 100 allows (200 - 100 - 8) / 20 = 4. The subtraction cannot wrap,
    // because seek and the two reads before it have already proven those 8 bytes exist.
    if (! reader.seek (listOffset) || ! reader.hasTag ("List") || ! reader.readInt32 (entryCount) || entryCount < 0
        || (juce::uint64) entryCount > (file.getSize() - (juce::uint64) listOffset - listHeaderSize) / listEntrySize)
        return juce::Result::fail ("a damaged VST3 preset file (its chunk list lies outside the file)");

    juce::MemoryBlock componentState;

    // Should several "Comp" chunks appear, each one replaces the last, so the final one wins.
    for (juce::int32 i = 0; i < entryCount; ++i)
    {
        char tag[4] {};
        juce::int64 offset = 0, size = 0;

        if (! reader.readTag (tag) || ! reader.readInt64 (offset) || ! reader.readInt64 (size))
            return juce::Result::fail ("a damaged VST3 preset file (its chunk list is cut short)");

        // Other chunks are skipped, and their offsets and sizes are never checked.
        if (std::memcmp (tag, "Comp", 4) != 0)
            continue;

        if (! reader.slice (offset, size, componentState))
            return juce::Result::fail ("a damaged VST3 preset file (its plug-in state lies outside the file)");
    }

    // Upper-cased here, so readVstPresetFor matches only an expectedClassId given in upper case.
    contents.classId = classId.toUpperCase();
    contents.componentState = std::move (componentState);
    return juce::Result::ok();
}

juce::Result readVstPresetFor (const juce::MemoryBlock& file, const juce::String& expectedClassId,
                               VstPresetContents& contents)
{
    if (const auto read = readVstPreset (file, contents); read.failed())
        return read;

    // Only a preset made for this very processor class may touch its state.
    if (contents.classId != expectedClassId)
        return juce::Result::fail ("a preset for another plug-in (class ID " + contents.classId + ")");

    // Empty when the file had no "Comp" chunk, or when that chunk's size was zero.
    if (contents.componentState.isEmpty())
        return juce::Result::fail ("the preset holds no plug-in state");

    return juce::Result::ok();
}
}
