#pragma once

#include "Options.h"
#include "outputs/Manifest.h"
#include "plan/BatchPlan.h"

namespace reelsmear::render
{
    /** Renders the plan's files into the output folder, --jobs files at once. Each render
        thread keeps one plug-in instance for the run and rewinds it between files, so that each
        file renders as a fresh instance given its seed would, and nothing passes from one file
        to the next. A rendered file is synced and moved into place on a write-behind thread
        while its render thread goes on to the next file; only then is it reported written: its
        line, its manifest record (if any) and its count in the summary. A file that fails is
        reported and the others go on; the run fails at the end if any did. */
    void runBatch (const Options& options, const BatchPlan& plan, Manifest* manifest);
}
