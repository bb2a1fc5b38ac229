#include "Manifest.h"
#include "outputs/InPlaceRewrite.h"
#include "outputs/ManifestColumns.h"
#include "outputs/SharedFolder.h"
#include "setup/Failure.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace reelsmear::render
{
namespace
{
    juce::String csvField (const juce::String& text)
    {
        if (! text.containsAnyOf (",\"\n\r"))
            return text;

        return "\"" + text.replace ("\"", "\"\"") + "\"";
    }

    juce::var rounded (double value, double scale)   { return std::round (value * scale) / scale; }

    /** A field's text: a number as the shortest text that reads back as the same double
        ("-9.28", which JUCE's own would give as "-9.279999999999999"), a whole one with its ".0";
        anything else as JUCE writes it. */
    juce::String fieldText (const juce::var& value)
    {
        if (! value.isDouble())
            return value.toString();

        char digits[32];
        const auto end = std::to_chars (std::begin (digits), std::end (digits), (double) value).ptr;
        const auto text = juce::String (digits, (size_t) (end - digits));
        return text.containsAnyOf (".en") ? text : text + ".0";
    }

    /** The record's fields in the order of the columns; void where a field has no value (the
        audio of a file that was not rendered, a silent file's peak), which CSV leaves empty
        ("-inf" for the peak) and JSON gives as null. */
    std::vector<juce::var> valuesOf (const ManifestRecord& r)
    {
        const auto rendered = r.status == "rendered";
        const auto ifRendered = [&] (juce::var value) { return rendered ? value : juce::var(); };
        const auto wholeRate = (juce::int64) r.sampleRate;
        const auto isWhole = ! ((double) wholeRate < r.sampleRate || (double) wholeRate > r.sampleRate);
        const auto rate = isWhole ? juce::var (wholeRate) : juce::var (r.sampleRate);
        return { r.input, r.output, r.status, r.reason, ifRendered (rate), ifRendered (r.numChannels),
                 ifRendered (rounded (r.inputSeconds, 1.0e6)), ifRendered (rounded (r.tailSeconds, 1.0e6)),
                 r.peakDecibels.has_value() ? rounded (*r.peakDecibels, 100.0) : juce::var(),
                 r.settings, r.automation, r.automationSha256, r.seed, r.runSeed, r.outputSha256, rounded (r.secondsTaken, 1000.0) };
    }

    juce::String csvLine (const ManifestRecord& r)
    {
        juce::StringArray fields;

        for (const auto& value : valuesOf (r))
            fields.add (csvField (value.isVoid() ? juce::String (r.status == "rendered" ? "-inf" : "") : fieldText (value)));

        return fields.joinIntoString (",");
    }

    /** One JSON object on a line, in the columns' order, with numbers as fieldText() gives them. */
    juce::String jsonLine (const ManifestRecord& r)
    {
        juce::StringArray members;
        const auto values = valuesOf (r);

        for (size_t i = 0; i < values.size(); ++i)
            members.add (juce::JSON::toString (juce::String (manifestColumns[i])) + ": "
                         + (values[i].isDouble() ? fieldText (values[i]) : juce::JSON::toString (values[i], true)));

        return "{" + members.joinIntoString (", ") + "}";
    }

    /** Rewrites a CSV manifest of version 1.0.0 in the columns of today: its rows get a
        run_seed, which is their seed (every file of a run then took the run's). In place,
        through the same inode, so that the lock other runs take on it still holds, and through
        a journal, so that a kill leaves it whole, old or new. Called with the lock held and
        the cut line dropped. */
    void addRunSeedColumn (const juce::File& file)
    {
        const auto seedColumn = (int) (std::find_if (manifestColumns.begin(), manifestColumns.end(),
                                                     [] (const char* c) { return juce::String (c) == "seed"; })
                                       - manifestColumns.begin());
        std::ifstream in (file.getFullPathName().toStdString());
        std::string record;
        auto complete = false;
        auto text = juce::StringArray (manifestColumns.data(), (int) manifestColumns.size()).joinIntoString (",") + "\n";

        for (auto header = true; readCsvRecord (in, record, complete); header = false)
        {
            if (! record.empty() && record.back() == '\r')
                record.pop_back();

            if (header || record.empty())
                continue;

            auto fields = csvFields (juce::String::fromUTF8 (record.data(), (int) record.size()));
            fields.insert (seedColumn + 1, fields[seedColumn]);

            for (auto& f : fields)
                f = csvField (f);

            text += fields.joinIntoString (",") + "\n";
        }

        rewriteInPlace (file, text.toStdString());
    }

    /** Cuts the file after its last complete line; a record is complete only with its newline. */
    void dropCutLine (int fd, const juce::File& file)
    {
        const auto size = lseek (fd, 0, SEEK_END);

        if (size <= 0)
            return;

        auto end = size;
        char c = 0;

        while (end > 0 && pread (fd, &c, 1, end - 1) == 1 && c != '\n')
            --end;

        if (end != size && ftruncate (fd, end) != 0)
            fail ("cannot repair the manifest " + file.getFullPathName() + ": " + juce::String (std::strerror (errno)));
    }
}

Manifest::Manifest (const juce::File& manifestFile)
    : file (manifestFile), isCsv (manifestFile.hasFileExtension ("csv"))
{
    // A manifest usually sits in the output folder, which the first run over it has yet to make.
    if (const auto made = makeSharedFolder (file.getParentDirectory()); made.failed())
        fail ("cannot make the manifest's folder " + file.getParentDirectory().getFullPathName() + ": "
              + made.getErrorMessage());

    fd = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);

    if (fd < 0)
        fail ("cannot open the manifest " + file.getFullPathName() + ": " + juce::String (std::strerror (errno)));

    // Runs that start together on one machine check the file and write its header one at a
    // time: two would otherwise both find it empty and both write a header.
    if (::flock (fd, LOCK_EX) != 0)
        fail ("cannot lock the manifest " + file.getFullPathName() + ": " + juce::String (std::strerror (errno)));

    // A conversion that a killed run left half done is completed before anything reads the file.
    finishRewrite (file);
    earlier = readEarlierRecords (file, isCsv);
    dropCutLine (fd, file);

    if (earlier.firstVersionCsv)
        addRunSeedColumn (file);

    if (isCsv && lseek (fd, 0, SEEK_END) == 0)
        writeLine (juce::StringArray (manifestColumns.data(), (int) manifestColumns.size()).joinIntoString (","));

    ::flock (fd, LOCK_UN);
}

Manifest::~Manifest()
{
    if (fd >= 0)
        ::close (fd);
}

std::optional<EarlierRender> Manifest::earlierRender (const juce::String& output) const
{
    const auto found = earlier.rendered.find (output);
    return found != earlier.rendered.end() ? std::optional (found->second) : std::nullopt;
}

void Manifest::append (const ManifestRecord& record)
{
    const std::lock_guard<std::mutex> guard (lock);

    // Other runs on this machine append to the same file: while this record goes in, none
    // may, so that where it began is known and a record cut short can be taken back whole.
    if (::flock (fd, LOCK_EX) != 0)
        fail ("cannot lock the manifest " + file.getFullPathName() + ": " + juce::String (std::strerror (errno)));

    const auto unlock = [this] { ::flock (fd, LOCK_UN); };

    try
    {
        writeLine (isCsv ? csvLine (record) : jsonLine (record));
    }
    catch (...)
    {
        unlock();
        throw;
    }

    unlock();
}

void Manifest::writeLine (const juce::String& text)
{
    // Called with the file locked: the record starts at today's end, and a record that does
    // not fit is cut back to there, leaving every other record as it was.
    const auto line = text.toStdString() + "\n";
    const auto start = ::lseek (fd, 0, SEEK_END);
    size_t done = 0;

    while (done < line.size())
    {
        const auto n = ::write (fd, line.data() + done, line.size() - done);

        if (n > 0)
        {
            done += (size_t) n;
            continue;
        }

        if (n < 0 && errno == EINTR)
            continue;

        // A short write sets no errno: the cause is the next call's, which writes nothing.
        const auto error = n < 0 ? errno : EIO;

        // Best effort: a cut that fails too leaves a line without its newline, which the next
        // run that opens the manifest drops.
        if (done > 0 && start >= 0)
            juce::ignoreUnused (::ftruncate (fd, start));

        fail ("cannot write the manifest " + file.getFullPathName() + ": " + juce::String (std::strerror (error)));
    }
}

void Manifest::close()
{
    if (fsync (fd) != 0 || ::close (std::exchange (fd, -1)) != 0)
        fail ("cannot write the manifest " + file.getFullPathName() + ": " + juce::String (std::strerror (errno)));
}
}
