#pragma once

#include "Options.h"

namespace reelsmear::render
{
    /** Renders every input of a batch into the output folder, --jobs files at once, each with a
        plug-in instance of its own so that nothing passes from one file to the next. A file
        that fails is reported and the others go on; the run fails at the end if any did. */
    void runBatch (const Options& options);
}
