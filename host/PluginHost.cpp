#include "PluginHost.h"

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

#include <dlfcn.h>

namespace reelsmear::host
{
namespace
{
    constexpr auto componentStateTag = "IComponent";
    constexpr int maxNameLength = 1024;

    juce::String fromCString (const char* text, size_t capacity)
    {
        return juce::String::fromUTF8 (text, (int) strnlen (text, capacity));
    }

    juce::File libraryInside (const juce::File& bundle)
    {
        return bundle.getChildFile ("Contents/x86_64-linux").getChildFile (bundle.getFileNameWithoutExtension() + ".so");
    }

    FactoryClass readClass (Steinberg::IPluginFactory& factory, Steinberg::IPluginFactory2* factory2, int index)
    {
        FactoryClass entry;
        Steinberg::PClassInfo info {};

        if (factory.getClassInfo (index, &info) == Steinberg::kResultOk)
        {
            entry.category = fromCString (info.category, sizeof (info.category));
            entry.name = fromCString (info.name, sizeof (info.name));
            entry.cardinality = info.cardinality;
            entry.classId = juce::MemoryBlock (info.cid, sizeof (info.cid));
        }

        Steinberg::PClassInfo2 info2 {};

        if (factory2 != nullptr && factory2->getClassInfo2 (index, &info2) == Steinberg::kResultOk)
        {
            entry.subCategories = fromCString (info2.subCategories, sizeof (info2.subCategories));
            entry.vendor = fromCString (info2.vendor, sizeof (info2.vendor));
            entry.version = fromCString (info2.version, sizeof (info2.version));
            entry.sdkVersion = fromCString (info2.sdkVersion, sizeof (info2.sdkVersion));
            entry.classFlags = info2.classFlags;
        }

        return entry;
    }

    /** What a .vstpreset file holds for us; the class ID is empty if the file is not one. */
    struct PresetContents
    {
        juce::String classId;   // 32 hex digits, as the file spells the processor's class ID
        juce::MemoryBlock componentState;
    };

    PresetContents readPreset (const juce::MemoryBlock& file)
    {
        PresetContents contents;
        auto bytes = file;
        Steinberg::MemoryStream stream (bytes.getData(), (Steinberg::TSize) bytes.getSize());
        Steinberg::Vst::PresetFile preset (&stream);

        if (! preset.readChunkList())
            return contents;

        char classId[33] {};
        preset.getClassID().toString (classId);
        contents.classId = classId;

        if (const auto* chunk = preset.getEntry (Steinberg::Vst::kComponentState))
            if (chunk->offset >= 0 && chunk->size > 0 && chunk->offset + chunk->size <= (Steinberg::TSize) file.getSize())
                contents.componentState = juce::MemoryBlock (file.begin() + chunk->offset, (size_t) chunk->size);

        return contents;
    }
}

juce::File builtBundle()
{
    return juce::File (REELSMEAR_BUILT_BUNDLE);
}

std::unique_ptr<juce::PluginDescription> describe (const juce::File& bundle)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());

    if (found.isEmpty())
        return nullptr;

    return std::make_unique<juce::PluginDescription> (*found.getFirst());
}

std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& bundle, double sampleRate, int blockSize,
                                                 juce::String& errorMessage)
{
    const auto description = describe (bundle);

    if (description == nullptr)
    {
        errorMessage = "no VST3 plug-in found in " + bundle.getFullPathName();
        return nullptr;
    }

    juce::VST3PluginFormat format;
    return format.createInstanceFromDescription (*description, sampleRate, blockSize, errorMessage);
}

juce::MemoryBlock getComponentState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);

    juce::MemoryBlock componentState;

    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (const auto* element = xml->getChildByName (componentStateTag))
            componentState.fromBase64Encoding (element->getAllSubText());

    return componentState;
}

void setComponentState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& state)
{
    // JUCE's VST3 hosting keeps a project's component state base64-encoded in this envelope.
    juce::XmlElement hostState ("VST3PluginState");
    hostState.createNewChildElement (componentStateTag)->addTextElement (state.toBase64Encoding());

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (hostState, block);
    plugin.setStateInformation (block.getData(), (int) block.getSize());
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (maxNameLength) == name)
            return p;

    return nullptr;
}

void setRealValue (juce::AudioProcessorParameter& parameter, float value)
{
    // The host only speaks normalised values; the plug-in's own text parsing maps its units.
    parameter.setValueNotifyingHost (parameter.getValueForText (juce::String (value)));
}

juce::Range<float> realRange (const juce::AudioProcessorParameter& parameter)
{
    return { parameter.getText (0.0f, maxNameLength).getFloatValue(),
             parameter.getText (1.0f, maxNameLength).getFloatValue() };
}

juce::MemoryBlock getPresetFile (juce::AudioPluginInstance& plugin)
{
    struct PresetWriter : public juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override   { preset = client.getPreset(); }
        juce::MemoryBlock preset;
    };

    PresetWriter writer;
    plugin.getExtensions (writer);
    return writer.preset;
}

bool setPresetFile (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& presetFile, juce::String& errorMessage)
{
    const auto preset = readPreset (presetFile);

    if (preset.classId.isEmpty())
    {
        errorMessage = "not a VST3 preset file";
        return false;
    }

    // Only a preset made for this very processor class may touch its state.
    if (preset.classId != readPreset (getPresetFile (plugin)).classId)
    {
        errorMessage = "a preset for another plug-in (class ID " + preset.classId + ")";
        return false;
    }

    if (preset.componentState.isEmpty())
    {
        errorMessage = "the preset holds no plug-in state";
        return false;
    }

    // Through the host's own state path, so that the host's view of the parameters follows.
    setComponentState (plugin, preset.componentState);
    return true;
}

FactoryInfo readFactory (const juce::File& bundle)
{
    FactoryInfo result;
    auto* library = dlopen (libraryInside (bundle).getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);

    if (library == nullptr)
        return result;

    using ModuleEntry = bool (*) (void*);
    using ModuleExit = bool (*)();
    using GetFactory = Steinberg::IPluginFactory* (*)();

    auto moduleEntry = reinterpret_cast<ModuleEntry> (dlsym (library, "ModuleEntry"));
    auto moduleExit = reinterpret_cast<ModuleExit> (dlsym (library, "ModuleExit"));
    auto getFactory = reinterpret_cast<GetFactory> (dlsym (library, "GetPluginFactory"));

    if (moduleEntry != nullptr && getFactory != nullptr && moduleEntry (library))
    {
        if (auto* factory = getFactory())
        {
            Steinberg::PFactoryInfo info {};
            factory->getFactoryInfo (&info);
            result.loaded = true;
            result.vendor = fromCString (info.vendor, sizeof (info.vendor));
            result.url = fromCString (info.url, sizeof (info.url));
            result.email = fromCString (info.email, sizeof (info.email));
            result.flags = info.flags;

            Steinberg::IPluginFactory2* factory2 = nullptr;
            factory->queryInterface (Steinberg::IPluginFactory2::iid, reinterpret_cast<void**> (&factory2));

            for (int i = 0; i < factory->countClasses(); ++i)
                result.classes.push_back (readClass (*factory, factory2, i));

            if (factory2 != nullptr)
                factory2->release();

            factory->release();
        }

        if (moduleExit != nullptr)
            moduleExit();
    }

    dlclose (library);
    return result;
}
}
