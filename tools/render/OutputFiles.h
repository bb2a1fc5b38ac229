#pragma once

#include <juce_graphics/juce_graphics.h>

namespace reelsmear::render
{
    /** The files one render writes. Each is written first as a hidden temporary file beside its
        target and renamed into place only when every output is complete, so a failure or an
        interrupt (Ctrl-C, SIGTERM) never leaves a half-written file behind. Several may be
        alive at once, one per render of a batch, each on its own thread. */
    class PendingOutputs
    {
    public:
        PendingOutputs();
        ~PendingOutputs();

        /** The temporary file to write instead of target. */
        juce::File add (const juce::File& target);

        /** Moves every temporary file onto its target; fails through ConsoleApplication::fail. */
        void commit();

    private:
        juce::OwnedArray<juce::TemporaryFile> files;
        std::vector<int> slots;   // where the interrupt handler finds their paths

        JUCE_DECLARE_NON_COPYABLE (PendingOutputs)
    };

    /** Writes an image as a PNG file; fails through ConsoleApplication::fail. */
    void writePng (const juce::Image& image, const juce::File& file);

    /** Writes bytes to a file; fails through ConsoleApplication::fail. */
    void writeBytes (const juce::MemoryBlock& bytes, const juce::File& file);
}
