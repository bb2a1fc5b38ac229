#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace reelsmear::render
{
    /** Replaces a file's whole content in place, keeping its inode, so that a kill at any
        moment leaves it found whole in its old form or whole in its new one.

        The new content first goes into a journal beside the file, written under a temporary
        name and renamed, so that a journal is always whole; only then is the file overwritten,
        and the journal removed once the file is synced. A kill before the rename leaves the
        file untouched (and a stray temporary, which finishRewrite removes); a kill after it
        leaves a journal, from which finishRewrite writes the file again in full.

        The inode stays because other runs on the machine lock this very file (flock) to write
        it; renaming a new file over it would let a run that holds the old one append to a file
        nobody reads. Both are called with that lock held, and every run calls finishRewrite
        before it reads the file: so no run reads or appends to a half-written file, and a
        journal that is found means no run has appended since it was written. */
    void rewriteInPlace (const juce::File& file, const std::string& content);

    /** Completes a rewrite that a killed run left, if any; whether there was one. */
    bool finishRewrite (const juce::File& file);
}
