#pragma once

#include "outputs/TemporaryLock.h"

#include <juce_graphics/juce_graphics.h>

namespace reelsmear::render
{
    /** The files one render writes. Each is written first as a hidden temporary file beside its
        target and renamed into place only when every output is complete and synced, so that
        no way out (a failure, an exception, Ctrl-C, SIGTERM, SIGHUP) leaves a half-written file
        behind. Several may be alive at once, one per render of a batch, each on its own thread. */
    class PendingOutputs
    {
    public:
        PendingOutputs();
        ~PendingOutputs();

        /** The temporary file to write instead of target, made and locked against removal by
            another run. */
        juce::File add (const juce::File& target);

        /** Moves every temporary file onto its target and syncs the folders they are in, so
            that an output reported as written stays under its name through a power cut; fails
            if one cannot be moved or a folder cannot be synced. */
        void commit();

    private:
        juce::OwnedArray<juce::TemporaryFile> files;
        std::vector<std::unique_ptr<TemporaryLock>> locks;   // held until the files are moved or deleted
        std::vector<int> slots;   // where the interrupt handler finds their paths

        JUCE_DECLARE_NON_COPYABLE (PendingOutputs)
    };

    /** For the whole run: a write that fails on a closed pipe or at the file-size limit reports
        EPIPE or EFBIG, which ends that file with a message, instead of SIGPIPE or SIGXFSZ
        killing the tool with its temporary files left behind. */
    void ignoreWriteSignals();

    /** Writes an image as a PNG file, synced; fails on any error. */
    void writePng (const juce::Image& image, const juce::File& file, const juce::File& target);

    /** Writes bytes to a file, synced; fails on any error. */
    void writeBytes (const juce::MemoryBlock& bytes, const juce::File& file, const juce::File& target);
}
