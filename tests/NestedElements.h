#pragma once

#include <string>

/** Empty elements nested depth deep: the shape of a damaged or hostile state text that
    overflows a recursive XML reader. Kept as bytes, not as a juce::String. */
inline std::string nestedElements (int depth)
{
    std::string text;

    for (int i = 0; i < depth; ++i)
        text += "<X>";

    for (int i = 0; i < depth; ++i)
        text += "</X>";

    return text;
}
