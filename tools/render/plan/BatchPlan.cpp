#include "BatchPlan.h"
#include "inputs/SameFile.h"
#include "plan/Shard.h"
#include "setup/Failure.h"

#include <map>
#include <set>

namespace reelsmear::render
{
namespace
{
    void checkFolder (const juce::File& folder)
    {
        if (folder.existsAsFile())
            refuse ("--out-dir " + nameOf (folder) + " is a file, not a folder");

        if (! folder.isDirectory() && ! folder.getParentDirectory().isDirectory())
            refuse ("the folder " + nameOf (folder.getParentDirectory()) + " does not exist");
    }

    using FileId = std::pair<dev_t, ino_t>;

    std::optional<FileId> idOf (const juce::File& file)
    {
        struct stat info {};

        if (stat (file.getFullPathName().toRawUTF8(), &info) != 0)
            return std::nullopt;

        return FileId { info.st_dev, info.st_ino };
    }

    /** Tells whether an existing output is one of the inputs. The inputs' identities are read
        only when a first output exists, so that a fresh run over a long list stats nothing twice. */
    class InputIdentities
    {
    public:
        explicit InputIdentities (const std::vector<ListedInput>& listed) : inputs (listed) {}

        bool contains (const juce::File& file)
        {
            if (! read)
            {
                for (const auto& input : inputs)
                    if (const auto id = idOf (input.file))
                        ids.insert (*id);

                read = true;
            }

            const auto id = idOf (file);
            return id.has_value() && ids.count (*id) > 0;
        }

    private:
        const std::vector<ListedInput>& inputs;
        std::set<FileId> ids;
        bool read = false;
    };

    juce::String relativeOutputOf (const ListedInput& input, const Options& o, AudioFormats& formats)
    {
        const auto extension = input.file.getFileExtension();
        return input.relativePath.dropLastCharacters (extension.length())
             + (o.format.isNotEmpty() ? o.format : defaultOutputExtension (input.file, formats));
    }

    /** Whether an output that exists may stay (true), or be overwritten (false). */
    bool keepExisting (const BatchItem& item, const Options& o, InputIdentities& inputs)
    {
        if (inputs.contains (item.output))
            refuse (nameOf (item.output) + (sameFile (item.output, item.input) ? " would overwrite its own input" : " is an input")
                    + "; choose another --out-dir or --format");

        if (item.output.isDirectory())
            refuse (nameOf (item.output) + " is a folder");

        if (o.skipExisting)
            return true;

        if (! o.force)
            refuse (nameOf (item.output) + " exists; add --force to overwrite it, or --skip-existing to keep it");

        return false;
    }

    /** Refuses --bits where an output's format cannot take it, naming the first such output:
        known from the names alone, so refused before any audio, in every shard alike. */
    void checkBitDepth (const Options& o, const juce::String& relative, AudioFormats& formats, std::set<juce::String>& checked)
    {
        const auto output = o.outDir.getChildFile (relative);

        if (! o.bitDepth.has_value() || ! checked.insert (output.getFileExtension().toLowerCase()).second)
            return;

        if (auto* format = formats.findFormatForFileExtension (output.getFileExtension()); format != nullptr)
            if (const auto conflict = bitDepthConflict (*format, *o.bitDepth); conflict.isNotEmpty())
                refuse ((o.format.isNotEmpty() ? "--format " + o.format.substring (1) + " --bits " + juce::String (*o.bitDepth) + ": "
                                               : juce::String())
                        + conflict + " (" + nameOf (output) + " is one)");
    }
}

BatchPlan planBatch (const Options& o, const std::vector<ListedInput>& inputs, AudioFormats& formats)
{
    checkFolder (o.outDir);

    if (o.format.isNotEmpty() && formats.findFormatForFileExtension (o.format) == nullptr)
        refuse ("cannot write " + o.format + " files (" + juce::String (supportedFormats) + ")");

    if (inputs.empty())
        refuse ("no input files: the folders and lists given hold none that the tool reads (" + juce::String (supportedFormats) + ")");

    BatchPlan plan;
    InputIdentities inputIds (inputs);
    std::map<juce::String, const juce::File*> inputFor;   // output path, the input that gives it
    std::map<juce::String, const ListedInput*> inputForFolded;   // the same, lower-cased
    std::set<juce::String> extensionsChecked;

    // Every shard checks the whole list, so that a clash fails them all alike before any runs.
    for (const auto& input : inputs)
    {
        const auto relative = relativeOutputOf (input, o, formats);
        checkBitDepth (o, relative, formats, extensionsChecked);
        const auto [previous, isNew] = inputFor.emplace (relative, &input.file);

        if (! isNew)
            refuse (nameOf (*previous->second) + " and " + nameOf (input.file) + " would both be rendered into "
                    + nameOf (o.outDir.getChildFile (relative)) + "; rename one or render them into different folders");

        // Names that differ only in case are one file on a file system that ignores case (an
        // SMB share, casefold ext4), yet would go to different shards: refused on every one.
        if (const auto [earlier, isNewName] = inputForFolded.emplace (relative.toLowerCase(), &input); ! isNewName)
            refuse (nameOf (earlier->second->file) + " and " + nameOf (input.file) + " would be rendered into "
                    + nameOf (o.outDir.getChildFile (relativeOutputOf (*earlier->second, o, formats))) + " and "
                    + nameOf (o.outDir.getChildFile (relative)) + ", one file where case is ignored; rename one or render "
                    "them into different folders");

        if (o.quality.has_value() && ! relative.endsWithIgnoreCase (".ogg"))
            refuse ("--quality is for Ogg Vorbis outputs, and " + nameOf (input.file) + " would be rendered into "
                    + relative.fromLastOccurrenceOf (".", true, false) + " (--format ogg renders every file as Ogg Vorbis)");

        if (! inShard (relative, o.shard, o.numShards))
            continue;

        BatchItem item { input.file, o.outDir.getChildFile (relative), relative };

        if (item.output.exists() && keepExisting (item, o, inputIds))
            plan.existing.push_back (std::move (item));
        else
            plan.toRender.push_back (std::move (item));
    }

    return plan;
}
}
