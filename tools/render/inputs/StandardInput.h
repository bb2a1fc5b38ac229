#pragma once

#include "inputs/InputFile.h"

namespace reelsmear::render
{
    /** Opens standard input as a WAV stream ("-" as IN); fails if it does not start with a WAV
        header of mono or stereo audio at a rate an interface runs at. */
    InputAudio openStandardInput();
}
