#include "Automation.h"
#include "PluginHost.h"
#include "setup/Failure.h"
#include "setup/NumberText.h"
#include "setup/PluginSetup.h"

#include <cmath>
#include <functional>

namespace reelsmear::setup
{
namespace
{
    constexpr double largestSample = 0x1p62;   // far beyond any render, and llround's range

    /** The sample of a time, if it comes before endSample. The range is checked before the
        conversion: a time far past the end (1e300 s) would overflow llround, whose result is
        then up to the processor, and a render would differ from one machine to another. */
    std::optional<juce::int64> sampleBefore (double seconds, double sampleRate, juce::int64 endSample)
    {
        const auto exact = seconds * sampleRate;

        if (! (exact < (double) endSample - 0.5))
            return std::nullopt;

        return std::llround (exact);
    }

    const ParameterOption* parameterNamed (const juce::String& name)
    {
        for (const auto& p : parameterOptions)
            if (name.equalsIgnoreCase (p.name))
                return &p;

        return nullptr;
    }

    AutomationPoint parseLine (const juce::String& text, int line, const juce::String& where)
    {
        const auto failHere = [&] (const juce::String& reason) { refuse (where + ":" + juce::String (line) + ": " + reason); };

        auto fields = juce::StringArray::fromTokens (text, " \t", {});
        fields.removeEmptyStrings();

        if (fields.size() != 3)
            failHere ("expected SECONDS PARAMETER VALUE, got '" + text + "'");

        const auto seconds = finiteNumberIn (fields[0].toStdString());

        if (! seconds.has_value() || *seconds < 0.0)
            failHere ("the time '" + fields[0] + "' is not a number of seconds from 0 on");

        const auto* parameter = parameterNamed (fields[1]);

        if (parameter == nullptr)
            failHere ("'" + fields[1] + "' is not a parameter (Warp, Stretch or Feedback)");

        const auto value = finiteNumberIn (fields[2].toStdString());

        if (! value.has_value())
            failHere ("the value '" + fields[2] + "' is not a number");

        return { *seconds, parameter, (float) *value, line };
    }
}

std::vector<AutomationPoint> Automation::pointsOf (const ParameterOption& option) const
{
    std::vector<AutomationPoint> result;

    for (const auto& p : points)
        if (p.parameter == &option)
            result.push_back (p);

    return result;
}

Automation readAutomation (const juce::File& file, bool ramp)
{
    const auto where = file.getFileName();

    if (! file.existsAsFile())
        refuse ("cannot read the automation file " + file.getFullPathName());

    Automation automation { file, {}, ramp };
    juce::StringArray lines;
    lines.addLines (file.loadFileAsString());

    for (int i = 0; i < lines.size(); ++i)
    {
        const auto text = lines[i].upToFirstOccurrenceOf ("#", false, false).trim();

        if (text.isNotEmpty())
            automation.points.push_back (parseLine (text, i + 1, where));
    }

    if (automation.points.empty())
        refuse (where + ": no automation points (lines of SECONDS PARAMETER VALUE)");

    std::stable_sort (automation.points.begin(), automation.points.end(),
                      [] (const auto& a, const auto& b) { return a.seconds < b.seconds; });

    // Sorted by time, the points of one moment sit together, and a moment holds at most one
    // point per parameter: looking back through its own moment finds any second value within
    // a few steps, so that the check stays linear in the file's length.
    const auto& points = automation.points;

    for (size_t i = 1; i < points.size(); ++i)
    {
        const auto& [seconds, parameter, value, line] = points[i];

        for (auto j = i; j-- > 0 && points[j].seconds == seconds;)
            if (points[j].parameter == parameter)
                refuse (where + ":" + juce::String (line) + ": a second value for " + parameter->name + " at "
                        + juce::String (seconds) + " s (line " + juce::String (points[j].line) + ")");
    }

    return automation;
}

//==============================================================================
AutomationPlayer::AutomationPlayer (const Automation& automation, juce::AudioPluginInstance& plugin, double sampleRate,
                                    juce::int64 endSample)
{
    const auto where = automation.file.getFileName();

    for (const auto& option : parameterOptions)
    {
        const auto points = automation.pointsOf (option);

        if (points.empty())
            continue;

        auto& parameter = parameterFor (plugin, option);

        // The range asked for once: a long file would otherwise ask the plug-in twice a line.
        const auto range = host::realRange (parameter);

        for (const auto& p : points)
            if (p.value < range.getStart() || p.value > range.getEnd())
                checkInRange (parameter, option, p.value,
                              where + ":" + juce::String (p.line) + ": " + option.name + " " + juce::String (p.value));

        for (size_t i = 0; i < points.size(); ++i)
        {
            if (automation.ramp && i > 0)
                addSteps (points[i - 1], points[i], parameter, sampleRate, endSample);

            if (const auto sample = sampleBefore (points[i].seconds, sampleRate, endSample))
                add (*sample, parameter, points[i].value);
        }
    }

    // A check before any audio (endSample 0) has no render to be past the end of.
    if (endSample > 0)
        for (const auto& p : automation.points)
            if (! sampleBefore (p.seconds, sampleRate, endSample).has_value())
                pointsPastTheEnd.add (where + ":" + juce::String (p.line) + ": " + juce::String (p.seconds) + " s is past the end "
                                      "of the render at " + juce::String ((double) endSample / sampleRate, 2)
                                      + " s; the render never reaches it");

    std::stable_sort (changes.begin(), changes.end(), [] (const auto& a, const auto& b) { return a.sample < b.sample; });
}

void AutomationPlayer::addSteps (const AutomationPoint& from, const AutomationPoint& to,
                                 juce::AudioProcessorParameter& parameter, double sampleRate, juce::int64 endSample)
{
    const auto first = sampleBefore (from.seconds, sampleRate, endSample);

    if (! first.has_value())
        return;

    // A ramp towards a point far past the end heads for it at its own slope, and its steps are
    // counted only to the end of the render: the point's own sample may not fit in 64 bits.
    const auto start = *first;
    const auto toExact = to.seconds * sampleRate;
    const auto reachable = toExact < largestSample;
    const auto end = reachable ? std::llround (toExact) : endSample;
    const auto span = reachable ? (double) (end - start) : toExact - (double) start;
    const auto numSteps = (end - start + rampStepSamples - 1) / rampStepSamples + (reachable ? 0 : 1);   // step numSteps ends the ramp

    const auto sampleOf = [&] (juce::int64 step) { return start + step * rampStepSamples; };
    const auto normalisedAt = [&] (juce::int64 step)
    {
        const auto fraction = (double) (sampleOf (step) - start) / span;
        return parameter.getValueForText (juce::String ((float) (from.value + (to.value - from.value) * fraction)));
    };

    // Asking the plug-in for every step of a long ramp would take seconds: as its mapping is
    // monotonic, bisect for the steps where the normalised value changes and ask only there.
    std::function<void (juce::int64, juce::int64, float, float)> fill = [&] (juce::int64 low, juce::int64 high,
                                                                          float lowValue, float highValue)
    {
        if (lowValue == highValue || sampleOf (low) >= endSample)
            return;

        if (high - low == 1)
        {
            if (high < numSteps && sampleOf (high) < endSample)
                changes.push_back ({ sampleOf (high), &parameter, highValue });

            return;
        }

        const auto middle = low + (high - low) / 2;
        const auto middleValue = normalisedAt (middle);
        fill (low, middle, lowValue, middleValue);
        fill (middle, high, middleValue, highValue);
    };

    if (numSteps > 1)
        fill (0, numSteps, normalisedAt (0),
              reachable ? parameter.getValueForText (juce::String (to.value)) : normalisedAt (numSteps));
}

void AutomationPlayer::add (juce::int64 sample, juce::AudioProcessorParameter& parameter, float realValue)
{
    // The plug-in's own text parsing maps its units, as when a user types a value in a host.
    const auto normalised = parameter.getValueForText (juce::String (realValue));

    // A ramp's neighbouring steps often snap to the same value; one change is enough.
    for (auto it = changes.rbegin(); it != changes.rend(); ++it)
    {
        if (it->parameter == &parameter)
        {
            if (it->normalised == normalised)
                return;

            break;
        }
    }

    changes.push_back ({ sample, &parameter, normalised });
}

int AutomationPlayer::samplesBeforeNextChange (juce::int64 position, int maxSamples) const
{
    for (auto i = next; i < changes.size(); ++i)
        if (changes[i].sample > position)
            return (int) std::min<juce::int64> (maxSamples, changes[i].sample - position);

    return maxSamples;
}

void AutomationPlayer::applyChangesAt (juce::int64 position)
{
    for (; next < changes.size() && changes[next].sample <= position; ++next)
        changes[next].parameter->setValueNotifyingHost (changes[next].normalised);
}
}
