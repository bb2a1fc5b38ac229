/*
 * Reads a whole string as a finite number with strtod, and writes the one refusal text used for a
 * value outside its range.
 */
#include "NumberText.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace reelsmear::setup
{
namespace
{
    std::string boundText (double value)
    {
        std::ostringstream text;
        // Default stream formatting writes 300 as "300" and 0.5 as "0.5".
        text << value;
        return text.str();
    }
}

std::optional<double> finiteNumberIn (const std::string& text)
{
    char* end = nullptr;
    errno = 0;
    const auto value = std::strtod (text.c_str(), &end);

    // The end test rejects trailing text, and errno catches a value that overflows.
    if (text.empty() || end != text.c_str() + text.size() || errno != 0 || ! std::isfinite (value))
        return std::nullopt;

    return value;
}

std::string outOfRangeText (const std::string& what, double low, double high, const std::string& unit)
{
    return what + " is outside its range: " + boundText (low) + " to " + boundText (high) + " " + unit;
}
}
