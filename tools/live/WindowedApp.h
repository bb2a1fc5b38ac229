#pragma once

#include "Options.h"

namespace reelsmear::live
{
    /** Runs the plug-in in JUCE's standalone window until the user quits; returns the exit
        status. The plug-in's state, the audio device and the input switch are kept between runs. */
    int runWindowed (const Options& options, int argc, char* argv[]);
}
