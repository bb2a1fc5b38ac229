#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <mutex>
#include <optional>

namespace reelsmear::render
{
    /** What the manifest says of one input. */
    struct ManifestRecord
    {
        juce::String input, output;       // the output below the output folder, as sha256sum -c reads it
        juce::String status, reason;      // rendered, skipped (the output existed) or failed, and why
        double sampleRate = 0.0;
        int numChannels = 0;
        double inputSeconds = 0.0, tailSeconds = 0.0;
        std::optional<double> peakDecibels;   // none: silence, or not rendered
        juce::String settings, automation, automationSha256, seed, outputSha256;
        double secondsTaken = 0.0;
    };

    /** The record of a batch, one line per input in CSV (a header line first) or JSON Lines,
        by the file name's extension. Each record is written whole, with a single write to a
        file opened for appending, as its file ends: a run that is killed leaves every line
        before it complete, and a later run appends. A line that a dying machine left cut short
        is dropped when the manifest is opened again. Renders on several threads append at once. */
    class Manifest
    {
    public:
        /** Opens the manifest, made if missing, and reads what its earlier records say of each
            output: the settings and seed it was rendered with. */
        explicit Manifest (const juce::File& file);
        ~Manifest();

        /** "Warp 20 %, ...; seed 42" of the last record that rendered or found output, if any. */
        std::optional<juce::String> earlierSettings (const juce::String& output) const;

        void append (const ManifestRecord& record);

        /** Syncs the manifest to the disk; fails if that fails. */
        void close();

    private:
        void readEarlierRecords();
        void writeLine (const juce::String& line);

        const juce::File file;
        const bool isCsv;
        int fd = -1;
        std::mutex lock;
        std::map<juce::String, juce::String> settingsOf;   // output, settings and seed

        JUCE_DECLARE_NON_COPYABLE (Manifest)
    };

    /** How a record's settings and seed read together, as earlierSettings() gives them. */
    juce::String settingsAndSeed (const juce::String& settings, const juce::String& seed);
}
