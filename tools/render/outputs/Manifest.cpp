#include "Manifest.h"
#include "setup/Failure.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace reelsmear::render
{
namespace
{
    const char* const columns[] { "input", "output", "status", "reason", "sample_rate", "channels",
                                  "input_seconds", "tail_seconds", "peak_dbfs", "settings", "automation",
                                  "automation_sha256", "seed", "output_sha256", "seconds_taken" };

    juce::String csvField (const juce::String& text)
    {
        if (! text.containsAnyOf (",\"\n\r"))
            return text;

        return "\"" + text.replace ("\"", "\"\"") + "\"";
    }

    /** The fields of one CSV line, quotes undone. */
    juce::StringArray csvFields (const juce::String& line)
    {
        juce::StringArray fields;
        juce::String field;
        bool quoted = false;

        for (auto p = line.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;

            if (quoted && c == '"' && *(p + 1) == '"')
                field += (++p, '"');
            else if (c == '"')
                quoted = ! quoted;
            else if (c == ',' && ! quoted)
                fields.add (std::exchange (field, {}));
            else
                field += juce::String::charToString (c);
        }

        fields.add (field);
        return fields;
    }

    juce::var rounded (double value, double scale)   { return std::round (value * scale) / scale; }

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
                 r.settings, r.automation, r.automationSha256, r.seed, r.outputSha256, rounded (r.secondsTaken, 1000.0) };
    }

    juce::String csvLine (const ManifestRecord& r)
    {
        juce::StringArray fields;

        for (const auto& value : valuesOf (r))
            fields.add (csvField (value.isVoid() ? juce::String (r.status == "rendered" ? "-inf" : "") : value.toString()));

        return fields.joinIntoString (",");
    }

    juce::String jsonLine (const ManifestRecord& r)
    {
        auto* object = new juce::DynamicObject();
        const auto values = valuesOf (r);

        for (size_t i = 0; i < values.size(); ++i)
            object->setProperty (columns[i], values[i]);

        return juce::JSON::toString (juce::var (object), true);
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

juce::String settingsAndSeed (const juce::String& settings, const juce::String& automationSha256, const juce::String& seed)
{
    return settings + (automationSha256.isNotEmpty() ? "; automation " + automationSha256 : juce::String())
         + (seed.isNotEmpty() ? "; seed " + seed : juce::String());
}

Manifest::Manifest (const juce::File& manifestFile)
    : file (manifestFile), isCsv (manifestFile.hasFileExtension ("csv"))
{
    // A manifest usually sits in the output folder, which the first run over it has yet to make.
    if (const auto made = file.getParentDirectory().createDirectory(); made.failed())
        fail ("cannot make the manifest's folder " + file.getParentDirectory().getFullPathName() + ": "
              + made.getErrorMessage());

    fd = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);

    if (fd < 0)
        fail ("cannot open the manifest " + file.getFullPathName() + ": " + juce::String (std::strerror (errno)));

    dropCutLine (fd, file);
    readEarlierRecords();

    if (isCsv && lseek (fd, 0, SEEK_END) == 0)
        writeLine (juce::StringArray (columns, (int) std::size (columns)).joinIntoString (","));
}

Manifest::~Manifest()
{
    if (fd >= 0)
        ::close (fd);
}

void Manifest::readEarlierRecords()
{
    std::ifstream lines (file.getFullPathName().toStdString());
    std::string line;
    juce::StringArray header;

    while (std::getline (lines, line))
    {
        const auto text = juce::String::fromUTF8 (line.data(), (int) line.size());
        juce::String output, status, settings, automation, seed;

        if (isCsv)
        {
            const auto fields = csvFields (text);

            if (header.isEmpty())
            {
                header = fields;
                continue;
            }

            const auto field = [&] (const char* name) { return fields[header.indexOf (name)]; };
            output = field ("output"), status = field ("status"), settings = field ("settings");
            automation = field ("automation_sha256"), seed = field ("seed");
        }
        else
        {
            const auto record = juce::JSON::parse (text);
            output = record["output"].toString(), status = record["status"].toString();
            settings = record["settings"].toString(), automation = record["automation_sha256"].toString();
            seed = record["seed"].toString();
        }

        if (output.isNotEmpty() && status == "rendered")
            settingsOf[output] = settingsAndSeed (settings, automation, seed);
    }
}

std::optional<juce::String> Manifest::earlierSettings (const juce::String& output) const
{
    const auto found = settingsOf.find (output);
    return found != settingsOf.end() ? std::optional<juce::String> (found->second) : std::nullopt;
}

void Manifest::append (const ManifestRecord& record)
{
    const std::lock_guard<std::mutex> guard (lock);
    writeLine (isCsv ? csvLine (record) : jsonLine (record));
}

void Manifest::writeLine (const juce::String& text)
{
    // One write of the whole line: appends from the renders' threads never interleave, and a
    // run that dies leaves no half record.
    const auto line = text.toStdString() + "\n";

    if (::write (fd, line.data(), line.size()) != (ssize_t) line.size())
        fail ("cannot write the manifest " + file.getFullPathName() + ": " + juce::String (std::strerror (errno)));
}

void Manifest::close()
{
    if (fsync (fd) != 0 || ::close (std::exchange (fd, -1)) != 0)
        fail ("cannot write the manifest " + file.getFullPathName() + ": " + juce::String (std::strerror (errno)));
}
}
