/*
 * Turns the rule into a TailEnd: automatic goes to automaticTailFor with the cap; otherwise the
 * given or plug-in seconds become fixed samples, e.g. 2.5 s at 48 kHz gives 120,000.
 */
#include "TailRule.h"
#include "PluginHost.h"
#include "setup/AutomaticTail.h"

#include <cmath>

namespace reelsmear::setup
{
TailEnd TailRule::endFor (juce::AudioPluginInstance& plugin, const Automation* automation, double sampleRate) const
{
    if (kind == Kind::automatic)
        return automaticTailFor (plugin, automation, sampleRate, capSeconds);

    const auto tailSeconds = kind == Kind::seconds ? seconds : host::tailLengthSeconds (plugin);
    return TailEnd::fixed (std::llround (tailSeconds * sampleRate));
}
}
