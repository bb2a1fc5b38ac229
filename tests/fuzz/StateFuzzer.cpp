// libFuzzer target: every input is a component state that a host hands to the built bundle,
// through JUCE's VST3 wrapper to the processor's setStateInformation, followed by a save.
//
// After every input: no crash, hang or sanitizer report; the three parameters hold finite values
// inside their ranges; the plug-in's block changed only if the input held a block that the
// framework parses to a PARAMS tree; and the block saved then restores, in a second instance,
// to the same values and saves again byte for byte.
#include "PluginHost.h"
#include "../StateBlocks.h"

#include <cstdlib>
#include <cstring>

namespace
{
constexpr int numUserParameters = 3;
using stateBlocks::trailerIdentifier;

struct Instances
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    std::unique_ptr<juce::AudioPluginInstance> live, check;
    juce::MemoryBlock liveBaseline, checkBaseline;
};

Instances* instances = nullptr;

[[noreturn]] void fail (const char* what)
{
    fprintf (stderr, "invariant broken: %s\n", what);
    abort();
}

std::unique_ptr<juce::AudioPluginInstance> loadBundle()
{
    juce::String error;
    auto plugin = reelsmear::host::load (reelsmear::host::builtBundle(), 48000.0, 512, error);

    if (plugin == nullptr)
    {
        fprintf (stderr, "cannot load the bundle: %s\n", error.toRawUTF8());
        abort();
    }

    return plugin;
}

/** A saved state whose values differ from the defaults, so that any restore shows. */
juce::MemoryBlock baselineOf (juce::AudioPluginInstance& plugin, float normalisedValue)
{
    for (int i = 0; i < numUserParameters; ++i)
        plugin.getParameters()[i]->setValueNotifyingHost (normalisedValue);

    return reelsmear::host::getComponentState (plugin);
}

/** The plug-in's own block at the start of a component state, without the wrapper's trailer. */
juce::MemoryBlock pluginBlockOf (const juce::MemoryBlock& componentState)
{
    if (componentState.getSize() < 8)
        fail ("saved state shorter than its header");

    const auto length = (size_t) juce::ByteOrder::littleEndianInt (componentState.begin() + 4);

    if (length + 9 > componentState.getSize())
        fail ("saved length field runs past the saved state");

    return juce::MemoryBlock (componentState.getData(), length + 9);
}

void checkParameters (juce::AudioPluginInstance& plugin)
{
    for (int i = 0; i < numUserParameters; ++i)
    {
        const auto value = plugin.getParameters()[i]->getValue();

        if (! std::isfinite (value) || value < 0.0f || value > 1.0f)
            fail ("parameter outside its range");
    }
}

bool endsWithTrailer (const uint8_t* data, size_t size)
{
    const auto n = strlen (trailerIdentifier);
    return size >= n && memcmp (data + size - n, trailerIdentifier, n) == 0;
}

bool holdsParamsTree (const uint8_t* data, size_t size)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (data, (int) size);
    return xml != nullptr && xml->hasTagName ("PARAMS");
}
}

// The entry points that libFuzzer calls.
extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    instances = new Instances();
    instances->live = loadBundle();
    instances->check = loadBundle();
    instances->liveBaseline = baselineOf (*instances->live, 0.75f);
    instances->checkBaseline = baselineOf (*instances->check, 0.25f);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max())
        return 0;

    auto& live = *instances->live;
    auto& check = *instances->check;
    using namespace reelsmear::host;

    setComponentState (live, instances->liveBaseline);
    const auto before = pluginBlockOf (getComponentState (live));

    setComponentState (live, juce::MemoryBlock (data, size));
    checkParameters (live);
    const auto saved = getComponentState (live);
    const auto after = pluginBlockOf (saved);

    // The wrapper hands the processor less than the input when a trailer ends it; only inputs
    // without one are exactly the bytes that the processor judged.
    if (after != before && ! endsWithTrailer (data, size) && ! holdsParamsTree (data, size))
        fail ("a block that does not parse changed the state");

    setComponentState (check, instances->checkBaseline);
    setComponentState (check, saved);
    checkParameters (check);

    for (int i = 0; i < numUserParameters; ++i)
        if (check.getParameters()[i]->getValue() != live.getParameters()[i]->getValue())
            fail ("the saved block restores to other values");

    if (pluginBlockOf (getComponentState (check)) != after)
        fail ("the saved block does not save again unchanged");

    return 0;
}
