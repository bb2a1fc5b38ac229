#pragma once

#include "outputs/ManifestReader.h"

#include <mutex>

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
        juce::String settings, automation, automationSha256;
        juce::String seed, runSeed;       // the file's own seed, and the run's it derives from
        juce::String outputSha256;
        double secondsTaken = 0.0;
    };

    /** The record of a batch, one line per input in CSV (a header line first) or JSON Lines,
        by the file name's extension. Each record is appended whole as its file ends, under a
        lock on the file that every run of this tool on the machine takes to write: a record
        that does not fit (no space, a file size limit) is cut back to where it began, and the
        append fails naming why, so the file holds whole records only. A line that a dying
        machine left cut short is dropped when the manifest is opened again. (On a file system
        shared between machines, such as NFS, neither the lock nor appending holds across them:
        each machine's runs need a manifest of their own.) */
    class Manifest
    {
    public:
        /** Opens the manifest, made if missing, and reads what its earlier records say. Refuses
            (exit status 2) a file that is not a manifest of ours, before anything changes it. */
        explicit Manifest (const juce::File& file);
        ~Manifest();

        /** What the last record that rendered this output says, if any. */
        std::optional<EarlierRender> earlierRender (const juce::String& output) const;

        /** Whether an earlier record rendered or skipped this output: it needs none again. */
        bool hasRecordOf (const juce::String& output) const   { return earlier.recorded.count (output) > 0; }

        /** The run seed the last record with one gives. */
        std::optional<juce::int64> recordedRunSeed() const   { return earlier.runSeed; }

        /** Appends the record whole, or fails leaving the file as it was. */
        void append (const ManifestRecord& record);

        /** Syncs the manifest to the disk; fails if that fails. */
        void close();

    private:
        void writeLine (const juce::String& line);

        const juce::File file;
        const bool isCsv;
        int fd = -1;
        std::mutex lock;
        EarlierRecords earlier;

        JUCE_DECLARE_NON_COPYABLE (Manifest)
    };
}
