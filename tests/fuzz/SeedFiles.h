#pragma once

#include <juce_core/juce_core.h>

#include <iostream>
#include <optional>

/** What the seed generators share: the corpus directory named on the command line, and the
    seeds written into it, one file each. */
namespace seedFiles
{
    /** The directory argv names, made if missing; none (after saying why) on a wrong call. */
    inline std::optional<juce::File> directoryFrom (int argc, char** argv)
    {
        if (argc != 2)
        {
            std::cerr << "usage: " << argv[0] << " <corpus directory>\n";
            return std::nullopt;
        }

        const juce::File directory (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));

        if (! directory.createDirectory())
        {
            std::cerr << "cannot create " << argv[1] << "\n";
            return std::nullopt;
        }

        return directory;
    }

    /** Writes each seed as a file of its name; the generator's exit status. */
    template <size_t numSeeds>
    int write (const juce::File& directory, const std::pair<const char*, juce::MemoryBlock> (&seeds)[numSeeds])
    {
        for (const auto& [name, block] : seeds)
        {
            if (! directory.getChildFile (name).replaceWithData (block.getData(), block.getSize()))
            {
                std::cerr << "cannot write " << name << "\n";
                return 1;
            }
        }

        std::cout << numSeeds << " seeds in " << directory.getFullPathName() << "\n";
        return 0;
    }
}
