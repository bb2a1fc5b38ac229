/*
 * Works out where each file of a batch is written and refuses the batch before any rendering if a
 * target cannot be used. It checks the output folder and the requested format first. Each input
 * then gets a path in that folder: its name without extension, plus the forced format or a default
 * extension for that input. A map from output name to input catches two inputs that would share a
 * name. An existing output is refused if it is any input of the batch, a folder, or if --force is
 * absent.
 */
#include "BatchPlan.h"
#include "Failure.h"
#include "SameFile.h"

#include <map>

namespace reelsmear::render
{
namespace
{
    juce::String nameOf (const juce::File& file)   { return file.getFullPathName(); }

    void checkFolder (const juce::File& folder)
    {
        if (folder.existsAsFile())
            fail ("--out-dir " + nameOf (folder) + " is a file, not a folder");

        // A folder that does not exist yet passes as long as its parent does; only a missing
        // parent fails.
        if (! folder.isDirectory() && ! folder.getParentDirectory().isDirectory())
            fail ("the folder " + nameOf (folder.getParentDirectory()) + " does not exist");
    }
}

std::vector<BatchItem> planBatch (const Options& o, AudioFormats& formats)
{
    checkFolder (o.outDir);

    if (o.format.isNotEmpty() && formats.findFormatForFileExtension (o.format) == nullptr)
        fail ("cannot write " + o.format + " files (" + juce::String (supportedFormats) + ")");

    std::vector<BatchItem> items;
    std::map<juce::String, juce::File> inputFor;   // output name, the input that gives it

    for (const auto& input : o.inputs)
    {
        const auto extension = o.format.isNotEmpty() ? o.format : defaultOutputExtension (input, formats);
        const auto output = o.outDir.getChildFile (input.getFileNameWithoutExtension() + extension);
        // emplace keeps the first input for a name, so with --format wav the inputs a.flac and
        // a.aiff both map to a.wav, and the second one fails here.
        const auto [previous, isNew] = inputFor.emplace (output.getFileName(), input);

        if (! isNew)
            fail (nameOf (previous->second) + " and " + nameOf (input) + " would both be rendered into "
                  + nameOf (output) + "; rename one or render them into different folders");

        // Only a file that exists can be an input (or a link to one).
        if (output.exists())
        {
            // Every input is compared, not just this one, so an output that would replace another
            // input of the batch is refused too; the message tells the two cases apart.
            for (const auto& other : o.inputs)
                if (sameFile (output, other))
                    fail (nameOf (output) + (sameFile (other, input) ? " would overwrite its own input" : " is an input")
                          + "; choose another --out-dir or --format");

            if (output.isDirectory())
                fail (nameOf (output) + " is a folder");

            if (! o.force)
                fail (nameOf (output) + " exists; add --force to overwrite it");
        }

        items.push_back ({ input, output });
    }

    return items;
}
}
