/*
 * Turns the caller's list of timed parameter moves into the setup library's Automation, naming a
 * faulty entry as "automation:N", where N is its place from 1. Entries are checked one by one,
 * then sorted by time, then checked for two values of one parameter at one time.
 */
#include "AutomationList.h"
#include "setup/Failure.h"

#include <algorithm>
#include <cmath>

namespace reelsmear::python
{
namespace
{
    // How a refusal names the list: "automation:2: ..." is its second entry.
    const juce::File listName ("/automation");

    // Matches ignoring case, so "warp" and "WARP" both find Warp; nullptr when no option matches.
    const setup::ParameterOption* parameterNamed (const juce::String& name)
    {
        for (const auto& p : setup::parameterOptions)
            if (name.equalsIgnoreCase (p.name))
                return &p;

        return nullptr;
    }
}

setup::Automation automationOf (const std::vector<AutomationMove>& moves, bool ramp)
{
    setup::Automation automation { listName, {}, ramp };
    const auto where = listName.getFileName();

    for (size_t i = 0; i < moves.size(); ++i)
    {
        const auto& [seconds, name, value] = moves[i];
        const auto line = (int) i + 1;
        const auto failHere = [&] (const juce::String& reason) { refuse (where + ":" + juce::String (line) + ": " + reason); };

        if (! std::isfinite (seconds) || seconds < 0.0)
            failHere ("the time '" + juce::String (seconds) + "' is not a number of seconds from 0 on");

        const auto* parameter = parameterNamed (name);

        if (parameter == nullptr)
            failHere ("'" + juce::String (name) + "' is not a parameter (Warp, Stretch or Feedback)");

        if (! std::isfinite (value))
            failHere ("the value '" + juce::String (value) + "' is not a number");

        automation.points.push_back ({ seconds, parameter, (float) value, line });
    }

    // Stable, so entries at equal times keep list order and the check below names the later entry
    // first.
    std::stable_sort (automation.points.begin(), automation.points.end(),
                      [] (const auto& a, const auto& b) { return a.seconds < b.seconds; });

    // Walks back over earlier points at the same time; Warp at 0.5 s in entries 1 and 3 gives
    // "automation:3: ... (entry 1)".
    for (size_t i = 1; i < automation.points.size(); ++i)
        for (auto j = i; j-- > 0 && automation.points[j].seconds == automation.points[i].seconds;)
            if (automation.points[j].parameter == automation.points[i].parameter)
                refuse (where + ":" + juce::String (automation.points[i].line) + ": a second value for "
                        + automation.points[i].parameter->name + " at " + juce::String (automation.points[i].seconds)
                        + " s (entry " + juce::String (automation.points[j].line) + ")");

    return automation;
}
}
