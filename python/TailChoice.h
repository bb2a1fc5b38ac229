#pragma once

#include "setup/TailRule.h"

#include <string>

/** What process() is asked to render after the input, as the render tool's --tail takes it:
    the plug-in's own tail (2 s), a number of seconds, or "auto[:MAX]", until the echoes have
    died away and for MAX seconds at most. */
namespace reelsmear::python
{
    /** "plugin", "auto" or "auto:MAX"; refused otherwise, as the render tool refuses it. */
    setup::TailRule tailFromText (const std::string& text);

    /** A tail of this many seconds, 0 to 3600. */
    setup::TailRule tailFromSeconds (double seconds);
}
