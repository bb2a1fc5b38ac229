/*
 * Deletes hidden temporary files that earlier runs left beside the outputs of a plan. It gathers,
 * per folder, the names of outputs the plan renders or finds existing, then lists each folder
 * once. Each entry whose name maps back, through targetNameOf, to one of those outputs and that is
 * a regular file goes to removeIfAbandoned, which spares files still locked by a live run. The
 * result counts the files it removed.
 */
#include "StaleTemporaries.h"
#include "outputs/TemporaryLock.h"
#include "setup/Failure.h"

#include <filesystem>
#include <map>
#include <set>

namespace reelsmear::render
{
namespace
{
    namespace fs = std::filesystem;

    /** "kick.wav" for ".kick_temp1a2b3c.wav"; empty for a name not of that pattern. */
    juce::String targetNameOf (const juce::String& name)
    {
        // ".kick_temp1a2b3c.wav" gives marker 5, rest "1a2b3c.wav", dot 6 and digits "1a2b3c", so
        // the result is "kick" + ".wav".
        const auto marker = name.lastIndexOf ("_temp");

        if (! name.startsWithChar ('.') || marker < 1)
            return {};

        const auto rest = name.substring (marker + 5);
        const auto dot = rest.indexOfChar ('.');
        const auto digits = dot < 0 ? rest : rest.substring (0, dot);

        // Only lower-case hex digits match, so "_tempABC" is not a temporary name.
        if (digits.isEmpty() || ! digits.containsOnly ("0123456789abcdef"))
            return {};

        return name.substring (1, marker) + (dot < 0 ? juce::String() : rest.substring (dot));
    }
}

int removeStaleTemporaries (const BatchPlan& plan)
{
    std::map<juce::File, std::set<juce::String>> outputsIn;   // folder, its outputs' names

    for (const auto* items : { &plan.toRender, &plan.existing })
        for (const auto& item : *items)
            outputsIn[item.output.getParentDirectory()].insert (item.output.getFileName());

    int removed = 0;

    for (const auto& [folder, names] : outputsIn)
    {
        std::error_code error;

        // An error ends the listing, so a folder that cannot be read is skipped without a message.
        for (fs::directory_iterator it (folder.getFullPathName().toStdString(), error), end; ! error && it != end; it.increment (error))
        {
            const auto name = juce::String::fromUTF8 (it->path().filename().c_str());
            const auto target = targetNameOf (name);

            // A run of the same shard that is still writing holds its files' locks: they stay.
            if (target.isNotEmpty() && names.count (target) > 0 && it->is_regular_file (error)
                && removeIfAbandoned (juce::File (juce::String::fromUTF8 (it->path().c_str()))))
                ++removed;
        }
    }

    return removed;
}
}
