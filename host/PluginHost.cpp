/*
 * Finds, loads and inspects a plug-in bundle for the host tools, taking LV2 for a .lv2 extension
 * and VST3 for anything else. scan picks the JUCE format and keeps its first description, holding
 * back lilv's standard-error lines only for an LV2 bundle; load and instantiate build an instance
 * from that. Component state travels inside the host's own saved state: for LV2 as base64 text in
 * the quoted StateString value, for VST3 as base64 under an IComponent child of JUCE's XML
 * envelope. The drift seed and preset file are reached through the VST3 component with an
 * ExtensionsVisitor. readFactory instead opens the VST3 library itself with dlopen and reads its
 * factory, classes and compatibility JSON between ModuleEntry and ModuleExit.
 */
#include "PluginHost.h"
#include "VstPresetFile.h"
#include "LilvChatter.h"
#include "../plugin/DriftSeedInterface.h"
#include "../plugin/PluginCompatibilityInterface.h"

// Set only around this include and undefined straight after, so it reaches no other header; the
// include gives the SDK interface declarations used below (IPluginFactory, IComponent,
// MemoryStream).
#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

#include <dlfcn.h>
#include <sys/utsname.h>

namespace reelsmear::host
{
namespace
{
    // Name of the XML child holding the component state in JUCE's VST3 envelope, read by
    // getComponentState and written by setComponentState.
    constexpr auto componentStateTag = "IComponent";
    // JUCE's LV2 plug-ins keep their state as base64 text under the property <plug-in URI:StateString>.
    constexpr auto lv2StateProperty = ":StateString>";
    // Length limit for getName and getText, large enough that whole names are compared and parsed.
    constexpr int maxNameLength = 1024;

    // SDK char arrays need not end in a null when full; strnlen stops at the array's size, so a
    // 64-byte name with no terminator yields all 64 bytes and nothing past them.
    juce::String fromCString (const char* text, size_t capacity)
    {
        return juce::String::fromUTF8 (text, (int) strnlen (text, capacity));
    }

    // Counts UTF-16 units up to the first zero or the array's size, then builds the string from
    // that range.
    juce::String fromUtf16 (const Steinberg::char16* text, size_t capacity)
    {
        size_t length = 0;

        while (length < capacity && text[length] != 0)
            ++length;

        const auto* start = reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (text);
        return { juce::CharPointer_UTF16 (start), juce::CharPointer_UTF16 (start + length) };
    }

    // A bundle /x/Reelsmear.vst3 on an x86_64 machine gives
    // /x/Reelsmear.vst3/Contents/x86_64-linux/Reelsmear.so.
    juce::File libraryInside (const juce::File& bundle)
    {
        return bundle.getChildFile (vst3ArchitectureFolder()).getChildFile (bundle.getFileNameWithoutExtension() + ".so");
    }

    // Each block fills its fields only on kResultOk, so a failed call leaves the entry's defaults;
    // factory2 may be null.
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

    // The same class read through IPluginFactory3, whose name, vendor and versions are UTF-16.
    FactoryClass readUnicodeClass (Steinberg::IPluginFactory3& factory3, int index)
    {
        FactoryClass entry;
        Steinberg::PClassInfoW info {};

        if (factory3.getClassInfoUnicode (index, &info) == Steinberg::kResultOk)
        {
            entry.category = fromCString (info.category, sizeof (info.category));
            entry.name = fromUtf16 (info.name, std::size (info.name));
            entry.subCategories = fromCString (info.subCategories, sizeof (info.subCategories));
            entry.vendor = fromUtf16 (info.vendor, std::size (info.vendor));
            entry.version = fromUtf16 (info.version, std::size (info.version));
            entry.sdkVersion = fromUtf16 (info.sdkVersion, std::size (info.sdkVersion));
            entry.cardinality = info.cardinality;
            entry.classFlags = info.classFlags;
            entry.classId = juce::MemoryBlock (info.cid, sizeof (info.cid));
        }

        return entry;
    }

    /** Asks the first class of the compatibility category for its JSON, as a host does that
        looks for the older plug-ins a new one replaces. */
    std::optional<juce::String> readCompatibilityJson (Steinberg::IPluginFactory& factory,
                                                       const std::vector<FactoryClass>& classes)
    {
        // Takes the first class whose category matches; later ones are ignored.
        const auto found = std::find_if (classes.begin(), classes.end(), [] (const FactoryClass& entry)
                                         { return entry.category == reelsmear::pluginCompatibilityClass; });
        void* object = nullptr;

        // Nothing when no such class exists, creation fails or the object comes back null.
        if (found == classes.end()
            || factory.createInstance (static_cast<const char*> (found->classId.getData()),
                                       reelsmear::pluginCompatibilityIid, &object) != Steinberg::kResultOk
            || object == nullptr)
            return {};

        auto* compatibility = static_cast<reelsmear::IPluginCompatibility*> (object);
        Steinberg::MemoryStream stream;
        const auto answer = compatibility->getCompatibilityJSON (&stream);
        // The reference from createInstance is given back before the answer is checked; the JSON
        // bytes stay in the stream.
        compatibility->release();

        if (answer != Steinberg::kResultTrue)
            return {};

        return juce::String::fromUTF8 (stream.getData(), (int) stream.getSize());
    }

    FactoryInfo readFrom (Steinberg::IPluginFactory& factory)
    {
        FactoryInfo result;
        Steinberg::PFactoryInfo info {};
        // The result of getFactoryInfo is not checked: info starts zeroed, so a failed call leaves
        // empty strings and zero flags, while loaded still marks that the factory was reached.
        factory.getFactoryInfo (&info);
        result.loaded = true;
        result.vendor = fromCString (info.vendor, sizeof (info.vendor));
        result.url = fromCString (info.url, sizeof (info.url));
        result.email = fromCString (info.email, sizeof (info.email));
        result.flags = info.flags;

        Steinberg::IPluginFactory2* factory2 = nullptr;
        Steinberg::IPluginFactory3* factory3 = nullptr;
        // Both pointers start null, and each is released at the end only if the query set it.
        factory.queryInterface (Steinberg::IPluginFactory2::iid, reinterpret_cast<void**> (&factory2));
        factory.queryInterface (Steinberg::IPluginFactory3::iid, reinterpret_cast<void**> (&factory3));

        for (int i = 0; i < factory.countClasses(); ++i)
        {
            result.classes.push_back (readClass (factory, factory2, i));

            // Filled only when IPluginFactory3 is offered, then at the same indexes as classes.
            if (factory3 != nullptr)
                result.unicodeClasses.push_back (readUnicodeClass (*factory3, i));
        }

        // Read before the extra interfaces are released; the factory itself is released by the
        // caller.
        result.compatibilityJson = readCompatibilityJson (factory, result.classes);

        if (factory2 != nullptr)
            factory2->release();

        if (factory3 != nullptr)
            factory3->release();

        return result;
    }

    bool isLv2 (const juce::File& bundle)
    {
        return bundle.hasFileExtension ("lv2");
    }

    bool isLv2 (const juce::AudioPluginInstance& plugin)
    {
        return plugin.getPluginDescription().pluginFormatName == juce::LV2PluginFormat::getFormatName();
    }

    /** The VST3 component behind a hosted instance, or null for an instance of another format. */
    Steinberg::Vst::IComponent* componentOf (juce::AudioPluginInstance& plugin)
    {
        struct Visitor : public juce::ExtensionsVisitor
        {
            // Called only for a VST3 instance, so the component stays null for any other format.
            void visitVST3Client (const VST3Client& client) override   { component = client.getIComponentPtr(); }

            Steinberg::Vst::IComponent* component = nullptr;
        };

        Visitor visitor;
        plugin.getExtensions (visitor);
        return visitor.component;
    }

    /** Gives back the reference that a successful queryInterface handed over. */
    struct ReleaseInterface
    {
        // Deleter for DriftSeedPtr, so the queried reference is given back when the pointer goes
        // out of scope.
        void operator() (Steinberg::FUnknown* object) const   { object->release(); }
    };

    using DriftSeedPtr = std::unique_ptr<reelsmear::IDriftSeed, ReleaseInterface>;

    /** The plug-in's drift-seed interface, asked of its VST3 component, or null. */
    DriftSeedPtr driftSeedOf (juce::AudioPluginInstance& plugin)
    {
        auto* component = componentOf (plugin);
        void* found = nullptr;

        if (component == nullptr || component->queryInterface (reelsmear::driftSeedIid, &found) != Steinberg::kResultOk)
            return {};

        // The pointer owns the reference that queryInterface returned in found.
        return DriftSeedPtr (static_cast<reelsmear::IDriftSeed*> (found));
    }

    ScannedBundle scanBundle (const juce::File& bundle)
    {
        ScannedBundle result;
        juce::OwnedArray<juce::PluginDescription> found;

        // JUCE's LV2 hosting, as patched (cmake/patches), loads an LV2 bundle named by its path in
        // place of any copy of the same plug-in in the folders LV2 hosts search: the bundle asked
        // for is the one that plays.
        if (isLv2 (bundle))
            result.format = std::make_unique<juce::LV2PluginFormat>();
        else
            result.format = std::make_unique<juce::VST3PluginFormat>();

        // Only the first description found is kept.
        result.format->findAllTypesForFile (found, bundle.getFullPathName());

        if (! found.isEmpty())
            result.description = std::make_unique<juce::PluginDescription> (*found.getFirst());
        else
            result.error = "no " + result.format->getName() + " plug-in found in " + bundle.getFullPathName();

        return result;
    }

    /** Where the base64 text of the plug-in's own state sits in the host's saved LV2 state. */
    juce::Range<int> lv2StateText (const juce::String& hostState)
    {
        // Finds the property, then the first double quote after it and the next one; for
        // ':StateString> "QUJD" .' the range covers QUJD. If any of the three is missing the range
        // is empty at 0.
        const auto property = hostState.indexOf (lv2StateProperty);
        const auto open = property < 0 ? -1 : hostState.indexOfChar (property, '"');
        const auto close = open < 0 ? -1 : hostState.indexOfChar (open + 1, '"');
        return close < 0 ? juce::Range<int>() : juce::Range<int> (open + 1, close);
    }
}

juce::String vst3ArchitectureFolder()
{
    utsname names {};

    // Falls back to a fixed folder name when uname fails.
    if (uname (&names) != 0)
        return "Contents/unknown-linux";

    return "Contents/" + juce::String (names.machine) + "-linux";
}

ScannedBundle scan (const juce::File& bundle)
{
    // The filter lives until scanBundle returns, so lilv's lines from the scan are held and then
    // dropped.
    const LilvChatterFilter quiet (isLv2 (bundle));
    return scanBundle (bundle);
}

std::unique_ptr<juce::PluginDescription> describe (const juce::File& bundle)
{
    return scan (bundle).description;
}

std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& bundle, double sampleRate, int blockSize,
                                                 juce::String& errorMessage)
{
    // Scan first; without a description the scan's error is passed out and no instance is made.
    const auto found = scan (bundle);

    if (found.description == nullptr)
    {
        errorMessage = found.error;
        return nullptr;
    }

    return instantiate (found, sampleRate, blockSize, errorMessage);
}

std::unique_ptr<juce::AudioPluginInstance> instantiate (const ScannedBundle& found, double sampleRate, int blockSize,
                                                        juce::String& errorMessage)
{
    // found.description must be non-null; it is dereferenced here and below.
    const LilvChatterFilter quiet (found.description->pluginFormatName == juce::LV2PluginFormat::getFormatName());
    return found.format->createInstanceFromDescription (*found.description, sampleRate, blockSize, errorMessage);
}

juce::MemoryBlock getComponentState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);

    juce::MemoryBlock componentState;

    if (isLv2 (plugin))
    {
        const auto text = hostState.toString();
        // Decodes the base64 between the quotes; with no property the range is empty and an empty
        // string is decoded.
        componentState.fromBase64Encoding (text.substring (lv2StateText (text).getStart(), lv2StateText (text).getEnd()));
    }
    else if (const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
    {
        // For VST3 the host state is JUCE's binary XML; without it or its IComponent child the
        // result stays empty.
        if (const auto* element = xml->getChildByName (componentStateTag))
            componentState.fromBase64Encoding (element->getAllSubText());
    }

    return componentState;
}

void setComponentState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& state)
{
    if (isLv2 (plugin))
    {
        // The host's own saved state with the plug-in's part swapped, as a project file holds it.
        juce::MemoryBlock hostState;
        // Reads the current host state so that only the plug-in's base64 section is replaced
        // before writing it back.
        plugin.getStateInformation (hostState);
        const auto text = hostState.toString();
        const auto edited = text.replaceSection (lv2StateText (text).getStart(), lv2StateText (text).getLength(),
                                                 state.toBase64Encoding());
        // The size is the UTF-8 byte count.
        plugin.setStateInformation (edited.toRawUTF8(), (int) edited.getNumBytesAsUTF8());
        return;
    }

    // JUCE's VST3 hosting keeps a project's component state base64-encoded in this envelope.
    juce::XmlElement hostState ("VST3PluginState");
    // The new state, base64-encoded as the only child of a fresh envelope.
    hostState.createNewChildElement (componentStateTag)->addTextElement (state.toBase64Encoding());

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (hostState, block);
    plugin.setStateInformation (block.getData(), (int) block.getSize());
}

bool offersDriftSeed (juce::AudioPluginInstance& plugin)
{
    // The queried interface is released at once; only whether it exists is returned.
    return driftSeedOf (plugin) != nullptr;
}

bool setDriftSeed (juce::AudioPluginInstance& plugin, juce::int64 seed)
{
    const auto driftSeed = driftSeedOf (plugin);
    return driftSeed != nullptr && driftSeed->setDriftSeed (seed) == Steinberg::kResultOk;
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    // Linear search by display name; the first match wins.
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

double tailLengthSeconds (const juce::AudioPluginInstance& plugin)
{
    // The plug-in's own tail, the same through every format.
    constexpr double reelsmearTailSeconds = 2.0;

    // For LV2 the plug-in's known tail is returned instead of the instance's report.
    return isLv2 (plugin) ? reelsmearTailSeconds : plugin.getTailLengthSeconds();
}

juce::Range<float> realRange (const juce::AudioProcessorParameter& parameter)
{
    // The texts at normalised 0 and 1, read as numbers: a text "10 ms" gives 10.
    return { parameter.getText (0.0f, maxNameLength).getFloatValue(),
             parameter.getText (1.0f, maxNameLength).getFloatValue() };
}

juce::MemoryBlock getPresetFile (juce::AudioPluginInstance& plugin)
{
    struct PresetWriter : public juce::ExtensionsVisitor
    {
        // Runs only for a VST3 instance; for others the preset stays empty.
        void visitVST3Client (const VST3Client& client) override   { preset = client.getPreset(); }
        juce::MemoryBlock preset;
    };

    PresetWriter writer;
    plugin.getExtensions (writer);
    return writer.preset;
}

bool setPresetFile (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& presetFile, juce::String& errorMessage)
{
    VstPresetContents preset, own;
    // The class id from the plug-in's own preset, or an empty string when that preset cannot be
    // read.
    const auto ownClassId = readVstPreset (getPresetFile (plugin), own).wasOk() ? own.classId : juce::String();

    if (const auto read = readVstPresetFor (presetFile, ownClassId, preset); read.failed())
    {
        errorMessage = read.getErrorMessage();
        return false;
    }

    // Through the host's own state path, so that the host's view of the parameters follows.
    setComponentState (plugin, preset.componentState);
    // Success only means the state was handed over; the plug-in's acceptance is not checked.
    return true;
}

FactoryInfo readFactory (const juce::File& bundle)
{
    FactoryInfo result;
    // RTLD_NOW resolves every symbol at open and RTLD_LOCAL keeps them from other libraries; if
    // the open fails, a default FactoryInfo with loaded unset is returned.
    auto* library = dlopen (libraryInside (bundle).getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);

    if (library == nullptr)
        return result;

    using ModuleEntry = bool (*) (void*);
    using ModuleExit = bool (*)();
    using GetFactory = Steinberg::IPluginFactory* (*)();

    auto moduleEntry = reinterpret_cast<ModuleEntry> (dlsym (library, "ModuleEntry"));
    auto moduleExit = reinterpret_cast<ModuleExit> (dlsym (library, "ModuleExit"));
    auto getFactory = reinterpret_cast<GetFactory> (dlsym (library, "GetPluginFactory"));

    // GetPluginFactory is called only after ModuleEntry succeeds, and ModuleExit only after such
    // an entry.
    if (moduleEntry != nullptr && getFactory != nullptr && moduleEntry (library))
    {
        if (auto* factory = getFactory())
        {
            result = readFrom (*factory);
            // The factory is released before ModuleExit and dlclose, so no call reaches code from
            // an unloaded library.
            factory->release();
        }

        if (moduleExit != nullptr)
            moduleExit();
    }

    dlclose (library);
    return result;
}
}
