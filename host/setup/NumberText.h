#pragma once

#include <optional>
#include <string>

namespace reelsmear::setup
{
    /** The whole text as a finite number, or nothing: "12abc", "", "inf", "nan" and values that
        overflow a double are not numbers. Free of the framework, so that every program links
        the one copy, whichever JUCE modules it was built with. */
    std::optional<double> finiteNumberIn (const std::string& text);
}
