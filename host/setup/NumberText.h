#pragma once

#include <optional>
#include <string>

namespace reelsmear::setup
{
    /** The whole text as a finite number, or nothing: "12abc", "", "inf", "nan" and values that
        overflow a double are not numbers. Free of the framework, so that every program links
        the one copy, whichever JUCE modules it was built with. */
    std::optional<double> finiteNumberIn (const std::string& text);

    /** How every program refuses a value outside a range: "what is outside its range: low to
        high unit", the bounds written without a fraction where they are whole. */
    std::string outOfRangeText (const std::string& what, double low, double high, const std::string& unit);
}
