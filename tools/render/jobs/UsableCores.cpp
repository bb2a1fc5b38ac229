/*
 * Counts the cores this process may use: the CPUs in its affinity mask, lowered to the tightest
 * cgroup v2 quota found by walking from its own cgroup up to the root, and never below one.
 */
#include "UsableCores.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <optional>
#include <sched.h>

namespace reelsmear::render
{
namespace
{
    const juce::File cgroupRoot ("/sys/fs/cgroup");

    /** "200000 100000" in a cpu.max gives 2 cores, "150000 100000" 2 as well; "max 100000", or
        no file, none. */
    std::optional<int> quotaCores (const juce::File& group)
    {
        // cpu.max holds a quota and a period; a non-numeric quota such as "max" means no limit at
        // this level.
        const auto fields = juce::StringArray::fromTokens (group.getChildFile ("cpu.max").loadFileAsString(), false);

        if (fields.size() < 2 || ! fields[0].containsOnly ("0123456789") || ! fields[1].containsOnly ("0123456789"))
            return std::nullopt;

        const auto quota = fields[0].getLargeIntValue(), period = fields[1].getLargeIntValue();

        if (quota <= 0 || period <= 0)
            return std::nullopt;

        // Ceiling division, capped at 1<<20 so that a huge quota cannot overflow the int.
        return (int) std::min<juce::int64> ((quota + period - 1) / period, 1 << 20);
    }

    /** The tightest quota on this process's cgroup v2 and those above it. */
    std::optional<int> cgroupQuotaCores()
    {
        // "0::/user.slice/..." is the process's cgroup in the unified (v2) hierarchy.
        const auto lines = juce::StringArray::fromLines (juce::File ("/proc/self/cgroup").loadFileAsString());
        const auto line = std::find_if (lines.begin(), lines.end(), [] (const auto& l) { return l.startsWith ("0::"); });

        if (line == lines.end())
            return std::nullopt;

        std::optional<int> cores;

        // Starts at the process's own group and climbs one directory each pass.
        for (auto group = cgroupRoot.getChildFile (line->substring (3).trimCharactersAtStart ("/")); ;
             group = group.getParentDirectory())
        {
            if (const auto quota = quotaCores (group))
                cores = std::min (cores.value_or (*quota), *quota);

            // Stops after checking the root, or if the path ever leaves the cgroup tree.
            if (group == cgroupRoot || ! group.isAChildOf (cgroupRoot))
                break;
        }

        return cores;
    }
}

int usableCores()
{
    cpu_set_t set;
    CPU_ZERO (&set);
    // If the affinity mask cannot be read, every CPU JUCE reports counts.
    auto cores = sched_getaffinity (0, sizeof (set), &set) == 0 ? CPU_COUNT (&set) : juce::SystemStats::getNumCpus();

    if (const auto quota = cgroupQuotaCores())
        cores = std::min (cores, *quota);

    return std::max (1, cores);
}
}
