#pragma once

#include "inputs/AudioFormats.h"
#include "inputs/InputFile.h"
#include "Options.h"
#include "outputs/CheckedFile.h"
#include "report/Progress.h"
#include "report/WaveformPlot.h"
#include "setup/Automation.h"
#include "setup/InstanceRenderer.h"
#include "setup/TailEnd.h"

#include <atomic>

namespace reelsmear::render
{
    /** One input through a renderer's instance into one output file, streamed block by block
        as a host does, so that memory stays the size of a block whatever the file's length. */
    class RenderJob : private setup::RenderInput, private setup::RenderOutput
    {
    public:
        /** On the message thread: starts the renderer on the input (its instance brought back
            to where a fresh one starts, seeded from the settings the caller gave it, the tail
            and the automation's changes worked out) and opens the output (temporary, later
            renamed onto target). outputName is
            the output's path as the records give it (below the output folder in a batch, the
            file name alone for a single render): an Ogg stream's serial number follows from
            it where the plug-in takes no seed, and from the seed alone where it does. */
        RenderJob (const Options& options, InputAudio input, setup::InstanceRenderer& renderer,
                   const setup::Automation* automation, const juce::File& target, const juce::String& outputName,
                   const juce::File& temporary, AudioFormats& formats, bool drawPlot);
        ~RenderJob();

        /** On any thread: runs the input and then the tail's silence through the plug-in,
            writing what comes out. */
        void render (Progress* progress);

        /** On the message thread: releases the renderer's instance. */
        void finish();

        /** On the render's thread, after render(): the writer completes the output (its header)
            and the job lets go of the renderer, which may then render another file while this
            one is synced. Errors are kept for closeOutput(). */
        void endWriting();

        /** On any thread, after render(): completes the output file (its header) if endWriting()
            did not, syncs it and closes it, failing on any error the file met on the way. */
        void closeOutput();

        juce::int64 inputSamples() const      { return input.reader->lengthInSamples; }
        juce::int64 tailSamples() const       { return written - inputSamples(); }
        juce::int64 expectedSamples() const   { return inputSamples() + tail.maxSamples(); }
        juce::int64 samplesDone() const       { return done.load(); }
        double sampleRate() const             { return input.reader->sampleRate; }
        int numChannels() const               { return (int) input.reader->numChannels; }
        int bitDepth() const                  { return bits; }
        float peak() const                    { return peakLevel; }

        /** One line each: the input's header disagreed with the file; the tail was cut at its limit;
            an automation point lies past the end of the render. */
        juce::StringArray warnings() const;

        /** What the render chose that the command line did not name, in a line: a 32-bit input
            written as 24-bit into a format that holds no float samples, or a 32-bit integer one
            as float. Empty if nothing. */
        const juce::String& note() const      { return chosenNote; }
        WaveformPlot* plot()                  { return waveforms.get(); }

        /** "48000 Hz stereo, 2.40 s + 2.00 s tail". */
        juce::String describe() const;

    private:
        juce::int64 length() const override   { return inputSamples(); }
        int read (juce::AudioBuffer<float>& block, juce::int64 position, int numSamples) override;
        void blockIn (const juce::AudioBuffer<float>& block) override;
        void write (const juce::AudioBuffer<float>& output) override;
        void advanced (juce::int64 position) override;

        void openWriter (juce::AudioFormat& format, const juce::AudioFormatReader& reader, int quality, int oggSerial);
        void openStreamWriter (const juce::AudioFormatReader& reader, bool lengthKnown);

        [[noreturn]] void failToWrite() const;

        InputAudio input;
        setup::InstanceRenderer* renderer;   // null once the job let go of it
        juce::StringArray automationWarnings;
        Progress* progress = nullptr;
        juce::File target;
        std::unique_ptr<CheckedFile> outputFile;   // outlives the writer, which writes through it
        std::unique_ptr<juce::AudioFormatWriter> writer;
        std::unique_ptr<WaveformPlot> waveforms;
        setup::TailEnd tail;
        const int blockSize;
        int bits = floatBitDepth;
        juce::String chosenNote;
        float peakLevel = 0.0f;
        juce::int64 written = 0;
        std::atomic<juce::int64> done { 0 };
    };

    /** "-6.0 dBFS". */
    juce::String levelText (float gain);
}
