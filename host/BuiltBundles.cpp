#include "PluginHost.h"

// A unit of its own: a program that never asks for these paths links none of them.
namespace reelsmear::host
{
juce::File builtBundle()
{
    return juce::File (REELSMEAR_BUILT_BUNDLE);
}

juce::File builtLv2Bundle()
{
    return juce::File (REELSMEAR_BUILT_LV2_BUNDLE);
}
}
