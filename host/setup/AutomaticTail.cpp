#include "AutomaticTail.h"
#include "setup/PluginSetup.h"

#include <algorithm>

namespace reelsmear::setup
{
namespace
{
    constexpr double millisecondsPerSecond = 1000.0;
    const ParameterOption& stretchOption = parameterOptions[1];
    const ParameterOption& feedbackOption = parameterOptions[2];
    constexpr float sustainingFeedbackPercent = 100.0f;   // from here on the loop never dies away

    /** The longest Stretch the render will have, in seconds: the echoes' spacing. */
    double longestEchoSeconds (juce::AudioPluginInstance& plugin, const Automation* automation)
    {
        auto ms = realValueOf (parameterFor (plugin, stretchOption));

        if (automation != nullptr)
            for (const auto& p : automation->pointsOf (stretchOption))
                ms = std::max (ms, p.value);

        return ms / millisecondsPerSecond;
    }

    /** Whether Feedback reaches 100 % anywhere in the render: as set, or in the automation. */
    bool echoesSustain (juce::AudioPluginInstance& plugin, const Automation* automation)
    {
        // Normalised, not the rounded text: 99.96 % shows as "100.0" and still dies away.
        auto& feedback = parameterFor (plugin, feedbackOption);

        if (feedback.getValue() >= feedback.getValueForText (juce::String (sustainingFeedbackPercent)))
            return true;

        if (automation != nullptr)
            for (const auto& p : automation->pointsOf (feedbackOption))
                if (p.value >= sustainingFeedbackPercent)
                    return true;

        return false;
    }
}

TailEnd automaticTailFor (juce::AudioPluginInstance& plugin, const Automation* automation, double sampleRate,
                          double capSeconds)
{
    return TailEnd::automatic (sampleRate, longestEchoSeconds (plugin, automation), capSeconds,
                               echoesSustain (plugin, automation));
}
}
