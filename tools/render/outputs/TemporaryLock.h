#pragma once

#include <juce_core/juce_core.h>

namespace reelsmear::render
{
    /** The mark of a live writer on a temporary file: an exclusive flock held on it from before
        its first byte until the writer is done with it. A run that finds a temporary file of
        an output it is about to render (a Slurm requeue, the same command in another terminal)
        removes it only when no lock is held on it, that is when its writer is gone; the kernel
        lets a lock go as its process dies, however it dies. */
    class TemporaryLock
    {
    public:
        /** Makes the file if it is missing and locks it; fails with the reason if it cannot. */
        explicit TemporaryLock (const juce::File& file);
        ~TemporaryLock();

    private:
        int descriptor = -1;

        JUCE_DECLARE_NON_COPYABLE (TemporaryLock)
    };

    /** Removes a temporary file whose writer is gone, holding its lock while it does; leaves one
        that a living writer holds, and any on a file system without locks. Gives back whether
        it removed it; fails if it cannot. */
    bool removeIfAbandoned (const juce::File& file);
}
