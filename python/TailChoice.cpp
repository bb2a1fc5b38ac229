/*
 * Turns the tail option into a TailRule, whether it arrives as text or as a number, and refuses
 * anything outside the accepted forms through refuse(). Text chooses a default-constructed rule
 * ("plugin"), an automatic rule with TailRule's default cap ("auto"), or an automatic rule whose
 * cap is parsed after "auto:". A number becomes a fixed-seconds rule. Both paths bound their value
 * through checkedSeconds to the range 0 to 3600.
 */
#include "TailChoice.h"
#include "setup/Failure.h"
#include "setup/NumberText.h"

#include <cmath>

namespace reelsmear::python
{
namespace
{
    constexpr double maxTailSeconds = 3600.0;

    double checkedSeconds (const juce::String& what, double seconds)
    {
        if (! std::isfinite (seconds))
            refuse (what + " expects a number of seconds, not " + juce::String (seconds));

        // The check is inclusive at both ends, so 0 and 3600 pass and 3600.5 is refused.
        if (seconds < 0.0 || seconds > maxTailSeconds)
            refuse (what + " is outside its range: 0 to " + juce::String (maxTailSeconds, 0) + " seconds");

        return seconds;
    }
}

setup::TailRule tailFromText (const std::string& text)
{
    const juce::String choice (text);

    if (choice == "plugin")
        return {};

    if (choice == "auto")
        return { setup::TailRule::Kind::automatic, 0.0, setup::TailRule().capSeconds };

    if (! choice.startsWith ("auto:"))
        refuse ("tail expects seconds, \"plugin\", \"auto\" or \"auto:SECONDS\", not '" + choice + "'");

    const auto cap = setup::finiteNumberIn (choice.fromFirstOccurrenceOf (":", false, false).toStdString());

    if (! cap.has_value())
        refuse ("tail " + choice + ": expects a number of seconds after auto:");

    // A cap of 0 passes the range check, so it is refused separately here: "auto:0" is refused,
    // while "auto:5" yields an automatic rule capped at 5 s.
    if (checkedSeconds ("tail " + choice, *cap) <= 0.0)
        refuse ("tail " + choice + ": the longest automatic tail must be more than 0 seconds");

    return { setup::TailRule::Kind::automatic, 0.0, *cap };
}

setup::TailRule tailFromSeconds (double seconds)
{
    return { setup::TailRule::Kind::seconds, checkedSeconds ("tail " + juce::String (seconds), seconds), 0.0 };
}
}
