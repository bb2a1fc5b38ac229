#pragma once

#include "setup/Automation.h"

#include <string>
#include <vector>

namespace reelsmear::python
{
    /** One entry of process()'s automation list: at this time, this parameter goes to this value. */
    struct AutomationMove
    {
        double seconds;
        std::string parameter;   // "Warp", "Stretch" or "Feedback", in any case
        double value;            // in the parameter's own units
    };

    /** The list as the setup library plays an automation file: each entry stands for the line
        of that number (from 1), so that a refusal names the entry as the render tool names a
        line. Refused in the render tool's words: a bad time, an unknown name, a value that is
        no number, two values for one parameter at one time. */
    setup::Automation automationOf (const std::vector<AutomationMove>& moves, bool ramp);
}
