#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <istream>
#include <optional>
#include <set>

namespace reelsmear::render
{
    /** What a manifest's last record of a rendered output says it was rendered with. */
    struct EarlierRender
    {
        juce::String settings, automationSha256, seed;
    };

    /** What a resumed run needs from the records that a manifest holds already. */
    struct EarlierRecords
    {
        std::map<juce::String, EarlierRender> rendered;   // by output, the last record that rendered it
        std::set<juce::String> recorded;                  // outputs with a record that rendered or skipped them
        std::optional<juce::int64> runSeed;               // the last run seed recorded
        bool firstVersionCsv = false;                     // a CSV header of version 1.0.0, without run_seed
    };

    /** Reads the complete lines of an existing manifest, checking first that it is one this tool
        wrote: a CSV file whose header is ours, or JSON Lines each a flat record with our fields.
        Anything else (another program's CSV, a record nested without end) is refused with exit
        status 2 before the file is touched. A last line without its newline, cut short by a
        machine that died, is left out. The records are read flat, by a reader of our own
        with no recursion, so no line can exhaust the stack. */
    EarlierRecords readEarlierRecords (const juce::File& manifest, bool isCsv);

    /** Reads the next record of a CSV file, which spans lines where a quoted field holds a
        newline (RFC 4180), without its final line end; complete: it ended with its newline.
        False at the end of the file. */
    bool readCsvRecord (std::istream& in, std::string& record, bool& complete);

    /** The fields of one CSV record, quotes undone. */
    juce::StringArray csvFields (const juce::String& line);

    /** The fields of a JSON object whose values are all strings, numbers, true, false or null,
        as text (null as empty); nothing for any other line, nested values included. */
    std::optional<std::map<juce::String, juce::String>> flatJsonFields (const std::string& line);
}
