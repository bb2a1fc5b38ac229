#include "StateTextCheck.h"

#include <juce_core/juce_core.h>

#include <cstring>
#include <set>
#include <string_view>

namespace
{
    /** A state block is a few hundred bytes; nothing near this size is one of ours. */
    constexpr int maxStateBlockBytes = 1 << 20;

    /** Far deeper than any tree the plug-in writes, far shallower than what overflows the stack
        in the framework's recursive XML parsing and tree building. */
    constexpr int maxElementDepth = 256;

    /** The framework's XML parser turns a character reference into a 32-bit character and
        cannot stop itself in a few malformed ones, so only references that name a Unicode
        character, spelled with no more digits than the parser reads, are let through. */
    constexpr juce::uint32 maxCharacterCode = 0x10ffff;
    constexpr int maxDecimalDigits = 12;
    constexpr int maxHexDigits = 8;

    /** Reads the XML text of a state block as the framework's parser will, before that parser
        sees it, and refuses what no saved state contains and the framework mishandles: nesting
        deep enough to overflow the stack, character references and UTF-8 sequences that the
        parser decodes wrongly or reads past the text's end on, repeated attributes, and
        processing instructions inside the root element (one followed by text sends the parser
        into an endless loop). Everything the writer produces passes, including elements and
        attributes that the plug-in does not know. */
    class StateTextCheck
    {
    public:
        StateTextCheck (const char* text, size_t numBytes) : pos (text), end (text + numBytes) {}

        bool passes()
        {
            if (! isWellFormedUtf8())
                return false;

            while (pos < end)
            {
                if (at ("<?"))
                {
                    if (depth > 0 || ! skipSection ("<?", "?>"))
                        return false;
                }
                else if (at ("<!--"))
                {
                    if (! skipSection ("<!--", "-->"))
                        return false;
                }
                else if (at ("<![CDATA["))
                {
                    if (depth == 0 || ! skipSection ("<![CDATA[", "]]>"))
                        return false;
                }
                else if (at ("</"))
                {
                    if (depth == 0 || ! skipSection ("</", ">"))
                        return false;

                    if (--depth == 0)
                        return true;   // the parser reads nothing after the root element
                }
                else if (*pos == '<')
                {
                    if (! readStartTag())
                        return false;

                    if (depth == 0)
                        return true;
                }
                else if (*pos == '&')
                {
                    if (! readReference())
                        return false;
                }
                else
                {
                    if (depth == 0 && ! isSpace (*pos))
                        return false;

                    ++pos;
                }
            }

            return true;
        }

    private:
        static bool isSpace (char c)        { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
        static bool isNameChar (char c)
        {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                || c == '_' || c == '-' || c == ':' || c == '.';
        }

        bool at (const char* token) const
        {
            const auto length = std::strlen (token);
            return (size_t) (end - pos) >= length && std::memcmp (pos, token, length) == 0;
        }

        /** Skips from an opening token to past its closing one, which the parser looks for only
            after the whole opening token (so "<!-->" opens a comment without closing it). */
        bool skipSection (const char* opening, const char* closing)
        {
            for (pos += std::strlen (opening); pos < end; ++pos)
            {
                if (at (closing))
                {
                    pos += std::strlen (closing);
                    return true;
                }
            }

            return false;
        }

        void skipSpaces()   { while (pos < end && isSpace (*pos)) ++pos; }

        bool readName()
        {
            const auto* start = pos;

            while (pos < end && isNameChar (*pos))
                ++pos;

            return pos > start;
        }

        /** `<name attr="value" ...>` or `.../>`, each attribute once; strict, so that the parser
            reads it the same way. */
        bool readStartTag()
        {
            ++pos;

            if (! readName())
                return false;

            // The tree would keep every copy of a repeated attribute and read the first, while
            // the writer keeps the last: a block that no writer produces and that does not
            // restore to what it saves.
            std::set<std::string_view> attributeNames;

            for (;;)
            {
                const auto* beforeSpace = pos;
                skipSpaces();

                if (at ("/>"))
                {
                    pos += 2;
                    return true;
                }

                if (at (">"))
                {
                    ++pos;
                    return ++depth <= maxElementDepth;
                }

                const auto* name = pos;

                if (pos == beforeSpace || ! readName() || ! attributeNames.insert ({ name, (size_t) (pos - name) }).second)
                    return false;

                skipSpaces();

                if (! at ("="))
                    return false;

                ++pos;
                skipSpaces();

                if (! readQuotedValue())
                    return false;
            }
        }

        bool readQuotedValue()
        {
            if (pos >= end || (*pos != '"' && *pos != '\''))
                return false;

            const auto quote = *pos++;

            while (pos < end && *pos != quote)
            {
                if (*pos == '&')
                {
                    if (! readReference())
                        return false;
                }
                else
                {
                    ++pos;
                }
            }

            return pos++ < end;
        }

        /** One of the five named entities, or a decimal or hexadecimal character reference. */
        bool readReference()
        {
            for (const auto* named : { "&amp;", "&quot;", "&apos;", "&lt;", "&gt;" })
            {
                if (at (named))
                {
                    pos += std::strlen (named);
                    return true;
                }
            }

            if (! at ("&#"))
                return false;

            pos += 2;
            const bool hex = pos < end && (*pos == 'x' || *pos == 'X');

            if (hex)
                ++pos;

            juce::uint64 code = 0;
            int digits = 0;

            for (; pos < end && *pos != ';'; ++pos, ++digits)
            {
                const auto value = hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (juce::uint8) *pos)
                                       : (juce::CharacterFunctions::isDigit (*pos) ? *pos - '0' : -1);

                if (value < 0 || digits >= (hex ? maxHexDigits : maxDecimalDigits))
                    return false;

                code = code * (hex ? 16u : 10u) + (juce::uint64) value;
            }

            if (pos++ >= end || digits == 0)
                return false;

            return code > 0 && code <= maxCharacterCode;
        }

        /** Every multi-byte sequence complete and no code past U+10FFFF. The parser steps over
            the bytes that a lead byte announces without looking at them, so a cut sequence
            takes it past the text's end and a broken one hides the markup behind it; and it
            decodes the longer sequences to characters that no reference may name. */
        bool isWellFormedUtf8() const
        {
            for (const auto* p = pos; p < end;)
            {
                const auto lead = (juce::uint8) *p++;

                if (lead < 0x80)
                    continue;

                const int extraBytes = lead >= 0xf0 ? 3 : (lead >= 0xe0 ? 2 : (lead >= 0xc0 ? 1 : -1));

                if (extraBytes < 0 || lead > 0xf4 || end - p < extraBytes || (lead == 0xf4 && (juce::uint8) *p >= 0x90))
                    return false;

                for (int i = 0; i < extraBytes; ++i)
                    if (((juce::uint8) *p++ & 0xc0) != 0x80)
                        return false;
            }

            return true;
        }

        const char* pos;
        const char* const end;
        int depth = 0;
    };
}

/** Checks the XML text inside a state block, cut as the framework cuts it before parsing:
    after the 8-byte header, no longer than the length field or the block, up to a zero byte. */
bool isStateBlockSafeToParse (const void* data, int sizeInBytes)
{
    constexpr int headerBytes = 8;

    if (data == nullptr || sizeInBytes > maxStateBlockBytes)
        return false;

    if (sizeInBytes <= headerBytes)
        return true;   // the framework's own checks refuse it

    const auto* bytes = static_cast<const char*> (data);
    const auto lengthField = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    const auto available = (size_t) juce::jmin (lengthField, sizeInBytes - headerBytes);

    if (lengthField <= 0)
        return true;

    const auto* text = bytes + headerBytes;
    const auto* zero = static_cast<const char*> (std::memchr (text, 0, available));
    return StateTextCheck (text, zero != nullptr ? (size_t) (zero - text) : available).passes();
}
