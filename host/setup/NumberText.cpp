#include "NumberText.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace reelsmear::setup
{
std::optional<double> finiteNumberIn (const std::string& text)
{
    char* end = nullptr;
    errno = 0;
    const auto value = std::strtod (text.c_str(), &end);

    if (text.empty() || end != text.c_str() + text.size() || errno != 0 || ! std::isfinite (value))
        return std::nullopt;

    return value;
}
}
