#pragma once

#include <juce_core/juce_core.h>

#include <sys/stat.h>

namespace reelsmear::render
{
    /** True also when two different paths lead to the same file (links, "./" and the like). */
    inline bool sameFile (const juce::File& a, const juce::File& b)
    {
        if (a == b)
            return true;

        struct stat statA {}, statB {};
        return stat (a.getFullPathName().toRawUTF8(), &statA) == 0 && stat (b.getFullPathName().toRawUTF8(), &statB) == 0
            && statA.st_dev == statB.st_dev && statA.st_ino == statB.st_ino;
    }
}
