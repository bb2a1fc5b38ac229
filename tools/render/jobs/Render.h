#pragma once

#include "Options.h"

namespace reelsmear::render
{
    /** Does what the options ask: renders, writes a preset, draws the plot and the editor
        snapshot. Fails through ConsoleApplication::fail without leaving any output behind. */
    void run (const Options& options);
}
