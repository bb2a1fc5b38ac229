#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

/** Loads and inspects the built REELSMEAR.vst3 or REELSMEAR.lv2 bundle the way a VST3 or LV2
    host does, through JUCE's own hosting; the bundle's extension picks the format. Shared by the
    host-level tests and the command-line tools. */
namespace reelsmear::host
{
    /** The VST3 bundle as the build tree produced it. For the tests only: an installed program
        finds its bundle where it is installed (the build tree's path is not in it). */
    juce::File builtBundle();

    /** The LV2 bundle as the build tree produced it; for the tests only, like builtBundle(). */
    juce::File builtLv2Bundle();

    /** The folder inside a VST3 bundle that holds this machine's module, "Contents/<machine>-linux",
        named from the kernel's machine name as VST3 hosts on Linux name it. */
    juce::String vst3ArchitectureFolder();

    /** A host's first look at a bundle: the format that reads it, which now knows the bundle and
        makes instances of what it found, the plug-in's description, or the reason it found none. */
    struct ScannedBundle
    {
        std::unique_ptr<juce::AudioPluginFormat> format;
        std::unique_ptr<juce::PluginDescription> description;
        juce::String error;
    };

    /** Scans a .vst3 or .lv2 bundle, the format chosen by its extension. Scanning instantiates
        the plug-in once; a host that makes many instances scans once and keeps the result. An
        LV2 bundle is the one that plays even where a copy of the same plug-in is installed in
        the folders LV2 hosts search, and the LV2 library's messages stay off standard error. */
    ScannedBundle scan (const juce::File& bundle);

    /** What a host learns from scanning the bundle; empty if the bundle holds no plug-in. */
    std::unique_ptr<juce::PluginDescription> describe (const juce::File& bundle);

    /** Another instance of what a scan found, as a host makes one per track; null with a reason
        in errorMessage on failure. Like scan, it keeps the LV2 library's own messages off
        standard error: the reason says what went wrong. */
    std::unique_ptr<juce::AudioPluginInstance> instantiate (const ScannedBundle& found, double sampleRate, int blockSize,
                                                            juce::String& errorMessage);

    /** Instantiates the plug-in in the bundle; null with a reason in errorMessage on failure. */
    std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& bundle, double sampleRate, int blockSize,
                                                     juce::String& errorMessage);

    /** The plug-in's own state bytes inside what the host stores in a project: the VST3 component
        state, or the LV2 plug-in's state string. */
    juce::MemoryBlock getComponentState (juce::AudioPluginInstance& plugin);

    /** Hands raw plug-in state bytes to the plug-in, as a host does when it reopens a project. */
    void setComponentState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& state);

    /** Whether the instance offers REELSMEAR's drift-seed interface (plugin/DriftSeedInterface.h):
        a VST3 instance of a build that has it does; an LV2 instance never does, since JUCE's LV2
        hosting gives no way to reach the plug-in's own extensions. */
    bool offersDriftSeed (juce::AudioPluginInstance& plugin);

    /** Starts the plug-in's drift noise from seed (0 to 2^48 - 1) through that interface; false
        where the instance has none or refuses the seed. Call it on the message thread after
        prepareToPlay and before the first block: the plug-in's audio thread reads the
        generator without a lock, and no block runs in between. */
    bool setDriftSeed (juce::AudioPluginInstance& plugin, juce::int64 seed);

    /** The hosted parameter with this display name, or null. */
    juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name);

    /** Sets a hosted parameter from a value in its own units (percent, milliseconds). */
    void setRealValue (juce::AudioProcessorParameter& parameter, float value);

    /** The ends of a hosted parameter's range in its own units, as the plug-in states them. */
    juce::Range<float> realRange (const juce::AudioProcessorParameter& parameter);

    /** How long the plug-in rings on after its input ends. LV2 has no way to report a tail and
        JUCE's LV2 hosting says 0, so an LV2 instance gets the tail the same plug-in reports as VST3. */
    double tailLengthSeconds (const juce::AudioPluginInstance& plugin);

    /** The plug-in's current state as a .vstpreset file, the way VST3 hosts store presets. */
    juce::MemoryBlock getPresetFile (juce::AudioPluginInstance& plugin);

    /** Loads a .vstpreset file into the plug-in; on failure returns false with the reason in
        errorMessage and leaves the plug-in as it was. */
    bool setPresetFile (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& presetFile,
                        juce::String& errorMessage);

    /** One class entry of the VST3 plug-in factory. */
    struct FactoryClass
    {
        juce::String category, name, subCategories, vendor, version, sdkVersion;
        int cardinality = 0;
        juce::uint32 classFlags = 0;
        juce::MemoryBlock classId;   // 16 bytes, as the factory reports them
    };

    /** The plug-in factory's own information and its class entries, read from the bundle's
        library directly, as a host does before it instantiates anything. */
    struct FactoryInfo
    {
        bool loaded = false;
        juce::String vendor, url, email;
        int flags = 0;
        std::vector<FactoryClass> classes;          // as the ASCII class queries give them
        std::vector<FactoryClass> unicodeClasses;   // the same entries, as the Unicode query gives them

        /** What the factory's "Plugin Compatibility Class" wrote through its compatibility
            interface (plugin/PluginCompatibilityInterface.h); empty if the factory has no such
            class or it did not answer. */
        std::optional<juce::String> compatibilityJson;
    };

    FactoryInfo readFactory (const juce::File& bundle);
}
