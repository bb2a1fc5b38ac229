#pragma once

#include "Options.h"
#include "outputs/Manifest.h"
#include "plan/BatchPlan.h"

namespace reelsmear::render
{
    /** Renders the plan's files into the output folder, --jobs files at once, each with a
        plug-in instance of its own so that nothing passes from one file to the next, and
        records each in the manifest (if any) as it ends. A file that fails is reported and the
        others go on; the run fails at the end if any did. */
    void runBatch (const Options& options, const BatchPlan& plan, Manifest* manifest);
}
