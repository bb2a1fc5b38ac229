#pragma once

#include "plan/BatchPlan.h"

namespace reelsmear::render
{
    /** Removes the hidden temporary files that a run killed outright (kill -9, a machine that
        died) left beside this plan's outputs: ".NAME_tempHEX.EXT" for an output NAME.EXT, the
        names this tool writes under. Those of other outputs are left alone, so that shards
        sharing a folder never take each other's files away, and so are those that a living
        run still writes (it holds their locks). Gives back how many it removed. */
    int removeStaleTemporaries (const BatchPlan& plan);
}
