#include "TailChoice.h"
#include "PluginHost.h"
#include "setup/Failure.h"
#include "setup/NumberText.h"
#include "setup/PluginSetup.h"

#include <algorithm>
#include <cmath>

namespace reelsmear::python
{
namespace
{
    constexpr double maxTailSeconds = 3600.0;
    constexpr float sustainingFeedbackPercent = 100.0f;   // from here on the loop never dies away
    constexpr double millisecondsPerSecond = 1000.0;

    double checkedSeconds (const juce::String& what, double seconds)
    {
        if (! std::isfinite (seconds))
            refuse (what + " expects a number of seconds, not " + juce::String (seconds));

        if (seconds < 0.0 || seconds > maxTailSeconds)
            refuse (what + " is outside its range: 0 to " + juce::String (maxTailSeconds, 0) + " seconds");

        return seconds;
    }

    /** The largest value a parameter takes in the render, in its own units: as set, or where
        the automation moves it. */
    float highestValueOf (juce::AudioPluginInstance& plugin, const setup::Automation* automation, const char* name)
    {
        const auto& option = *std::find_if (std::begin (setup::parameterOptions), std::end (setup::parameterOptions),
                                            [name] (const auto& o) { return juce::String (o.name) == name; });
        auto highest = setup::realValueOf (setup::parameterFor (plugin, option));

        if (automation != nullptr)
            for (const auto& point : automation->pointsOf (option))
                highest = std::max (highest, point.value);

        return highest;
    }
}

TailChoice TailChoice::fromText (const std::string& text)
{
    const juce::String choice (text);

    if (choice == "plugin")
        return {};

    if (choice == "auto")
        return { Kind::automatic, 0.0, TailChoice().capSeconds };

    if (! choice.startsWith ("auto:"))
        refuse ("tail expects seconds, \"plugin\", \"auto\" or \"auto:SECONDS\", not '" + choice + "'");

    const auto cap = setup::finiteNumberIn (choice.fromFirstOccurrenceOf (":", false, false).toStdString());

    if (! cap.has_value())
        refuse ("tail " + choice + ": expects a number of seconds after auto:");

    if (checkedSeconds ("tail " + choice, *cap) <= 0.0)
        refuse ("tail " + choice + ": the longest automatic tail must be more than 0 seconds");

    return { Kind::automatic, 0.0, *cap };
}

TailChoice TailChoice::fromSeconds (double seconds)
{
    return { Kind::seconds, checkedSeconds ("tail " + juce::String (seconds), seconds), 0.0 };
}

setup::TailEnd TailChoice::endFor (juce::AudioPluginInstance& plugin, const setup::Automation* automation, double sampleRate) const
{
    if (kind == Kind::automatic)
    {
        // Feedback compared in its normalised form, not the rounded text: 99.96 % shows as
        // "100.0" and still dies away.
        auto& feedback = setup::parameterFor (plugin, setup::parameterOptions[2]);
        const auto sustainValue = feedback.getValueForText (juce::String (sustainingFeedbackPercent));
        auto sustains = feedback.getValue() >= sustainValue;

        if (automation != nullptr)
            for (const auto& point : automation->pointsOf (setup::parameterOptions[2]))
                sustains = sustains || point.value >= sustainingFeedbackPercent;

        const auto longestEcho = highestValueOf (plugin, automation, "Stretch") / millisecondsPerSecond;
        return setup::TailEnd::automatic (sampleRate, longestEcho, capSeconds, sustains);
    }

    const auto tailSeconds = kind == Kind::seconds ? seconds : host::tailLengthSeconds (plugin);
    return setup::TailEnd::fixed (std::llround (tailSeconds * sampleRate));
}
}
