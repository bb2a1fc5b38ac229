#pragma once

#include "Options.h"
#include "outputs/Manifest.h"
#include "plan/BatchPlan.h"

namespace reelsmear::render
{
    /** Renders the plan's files into the output folder, --jobs files at once. Each render
        thread keeps one plug-in instance for the run and rewinds it between files, so that each
        file renders as a fresh instance given its seed would, and nothing passes from one file
        to the next. It records each in the manifest (if any) as it ends, and
        records each in the manifest (if any) as it ends. A file that fails is reported and the
        others go on; the run fails at the end if any did. */
    void runBatch (const Options& options, const BatchPlan& plan, Manifest* manifest);
}
