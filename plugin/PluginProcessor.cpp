#include "PluginProcessor.h"
#include "PluginEditor.h"

#include <cmath>

ReelsmearAudioProcessor::ReelsmearAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, juce::Identifier ("PARAMS"), createParameterLayout())
{
    warpParam = apvts.getRawParameterValue (ParamIDs::warp);
    stretchParam = apvts.getRawParameterValue (ParamIDs::stretch);
    feedbackParam = apvts.getRawParameterValue (ParamIDs::feedback);
}

ReelsmearAudioProcessor::~ReelsmearAudioProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout ReelsmearAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // Stretch is skewed so that most of the knob's travel goes to short delay times.
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { ParamIDs::warp, 1 }, "Warp",
                                                             juce::NormalisableRange<float> (0.0f, 100.0f, 0.1f, 1.0f), 25.0f));
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { ParamIDs::stretch, 1 }, "Stretch",
                                                             juce::NormalisableRange<float> (10.0f, 2000.0f, 1.0f, 0.35f), 300.0f));
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { ParamIDs::feedback, 1 }, "Feedback",
                                                             juce::NormalisableRange<float> (0.0f, 120.0f, 0.1f, 1.0f), 40.0f));
    return layout;
}

//==============================================================================
const juce::String ReelsmearAudioProcessor::getName() const   { return "REELSMEAR"; }

bool ReelsmearAudioProcessor::acceptsMidi() const             { return false; }
bool ReelsmearAudioProcessor::producesMidi() const            { return false; }
bool ReelsmearAudioProcessor::isMidiEffect() const            { return false; }

bool ReelsmearAudioProcessor::hasEditor() const               { return true; }

juce::AudioProcessorEditor* ReelsmearAudioProcessor::createEditor()
{
    return new ReelsmearAudioProcessorEditor (*this);
}

int ReelsmearAudioProcessor::getNumPrograms()                                  { return 1; }
int ReelsmearAudioProcessor::getCurrentProgram()                               { return 0; }
void ReelsmearAudioProcessor::setCurrentProgram (int)                          {}
const juce::String ReelsmearAudioProcessor::getProgramName (int)               { return {}; }
void ReelsmearAudioProcessor::changeProgramName (int, const juce::String&)     {}

bool ReelsmearAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto mainOutput = layouts.getMainOutputChannelSet();

    if (mainOutput != juce::AudioChannelSet::mono() && mainOutput != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == mainOutput;
}

//==============================================================================
void ReelsmearAudioProcessor::prepareToPlay (double, int) {}

void ReelsmearAudioProcessor::releaseResources() {}

double ReelsmearAudioProcessor::getTailLengthSeconds() const   { return 2.0; }

void ReelsmearAudioProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
    // The tape engine is not in place yet: the audio passes untouched.
}

//==============================================================================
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
        sees it, and refuses what no saved state can contain and the parser cannot survive:
        nesting deep enough to overflow the stack, character references that it decodes wrongly
        or reads past the text's end on, and processing instructions inside the root element
        (one followed by text sends the parser into an endless loop). Everything the writer
        produces, including elements and attributes that the plug-in does not know, passes. */
    class StateTextCheck
    {
    public:
        StateTextCheck (const char* text, size_t numBytes) : pos (text), end (text + numBytes) {}

        bool passes()
        {
            if (! hasNoCodeAboveUnicode())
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

        /** `<name attr="value" ...>` or `.../>`; strict, so that the parser reads it the same way. */
        bool readStartTag()
        {
            ++pos;

            if (! readName())
                return false;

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

                if (pos == beforeSpace || ! readName())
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

        /** Raw UTF-8 whose lead byte announces more than 21 bits, or a four-byte sequence past
            U+10FFFF: the parser decodes these to characters that no reference may name. */
        bool hasNoCodeAboveUnicode() const
        {
            for (const auto* p = pos; p < end; ++p)
            {
                const auto byte = (juce::uint8) *p;

                if (byte >= 0xf5 || (byte == 0xf4 && p + 1 < end && (juce::uint8) p[1] >= 0x90 && (juce::uint8) p[1] <= 0xbf))
                    return false;
            }

            return true;
        }

        const char* pos;
        const char* const end;
        int depth = 0;
    };

    /** Checks the XML text inside a state block, cut as the framework cuts it before parsing:
        after the 8-byte header, no longer than the length field or the block, up to a zero byte. */
    bool isSafeToParse (const void* data, int sizeInBytes)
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
}

void ReelsmearAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = apvts.copyState();

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void ReelsmearAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (! isSafeToParse (data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (apvts.state.getType()))
        return;

    dropNonFiniteValues (*xml);
    apvts.replaceState (juce::ValueTree::fromXml (*xml));
}

void ReelsmearAudioProcessor::dropNonFiniteValues (juce::XmlElement& stateXml)
{
    static const juce::Identifier valueAttribute ("value");

    for (auto* child : stateXml.getChildIterator())
    {
        const auto id = child->getStringAttribute ("id");
        const bool namesParameter = id == ParamIDs::warp || id == ParamIDs::stretch || id == ParamIDs::feedback;

        // The parameter reads the stored text as a float, exactly as this conversion does.
        if (namesParameter && child->hasAttribute (valueAttribute.toString())
            && ! std::isfinite (static_cast<float> (juce::var (child->getStringAttribute (valueAttribute)))))
        {
            child->removeAttribute (valueAttribute);
        }
    }
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ReelsmearAudioProcessor();
}
