#include "PresetState.h"

#include "VstPresetFile.h"

#include <cstring>

namespace reelsmear::live
{
namespace
{
    // The words that JUCE's VST3 wrapper puts in front of the manufacturer and plug-in codes to
    // make the processor's class ID, when the plug-in does not replace a VST2 build.
    constexpr juce::uint32 processorIdWord1 = 0xABCDEF01;
    constexpr juce::uint32 processorIdWord2 = 0x9182FAEB;

    // What the wrapper appends to the plug-in's block: 8 zero bytes, its private data, the
    // private data's size (8 bytes, little endian) and this identifier.
    constexpr const char* wrapperTrailerIdentifier = "JUCEPrivateData";
}

juce::String processorClassId()
{
    juce::String id;

    for (const auto word : { processorIdWord1, processorIdWord2,
                             (juce::uint32) JucePlugin_ManufacturerCode, (juce::uint32) JucePlugin_PluginCode })
        id << juce::String::toHexString ((juce::int64) word).paddedLeft ('0', 8);

    return id.toUpperCase();
}

juce::MemoryBlock pluginBlockOf (const juce::MemoryBlock& componentState)
{
    const auto identifierSize = std::strlen (wrapperTrailerIdentifier);
    const auto trailerSize = identifierSize + 2 * sizeof (juce::uint64);
    const auto size = componentState.getSize();
    const auto* bytes = static_cast<const char*> (componentState.getData());

    if (size < trailerSize || std::memcmp (bytes + size - identifierSize, wrapperTrailerIdentifier, identifierSize) != 0)
        return componentState;

    const auto privateDataSize = juce::ByteOrder::littleEndianInt64 (bytes + size - identifierSize - sizeof (juce::uint64));

    if ((juce::uint64) privateDataSize > size - trailerSize)
        return componentState;

    return { bytes, size - trailerSize - (size_t) privateDataSize };
}

juce::Result applyVstPreset (const juce::File& presetFile, juce::AudioProcessor& processor)
{
    juce::MemoryBlock file;

    if (! presetFile.existsAsFile() || ! presetFile.loadFileAsData (file))
        return juce::Result::fail ("cannot read the preset " + presetFile.getFullPathName());

    host::VstPresetContents preset;

    if (const auto read = host::readVstPresetFor (file, processorClassId(), preset); read.failed())
        return juce::Result::fail (presetFile.getFullPathName() + ": " + read.getErrorMessage());

    const auto block = pluginBlockOf (preset.componentState);
    processor.setStateInformation (block.getData(), (int) block.getSize());
    return juce::Result::ok();
}
}
