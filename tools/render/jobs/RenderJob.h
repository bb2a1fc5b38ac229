#pragma once

#include "inputs/AudioFormats.h"
#include "inputs/InputFile.h"
#include "Options.h"
#include "outputs/CheckedFile.h"
#include "report/Progress.h"
#include "report/WaveformPlot.h"
#include "setup/Automation.h"
#include "setup/TailEnd.h"

#include <atomic>

namespace reelsmear::render
{
    /** One input through one plug-in instance into one output file, streamed block by block
        as a host does, so that memory stays the size of a block whatever the file's length. */
    class RenderJob
    {
    public:
        /** On the message thread: works out the automation's changes and opens the output
            (temporary, later renamed onto target). The caller has prepared the plug-in for the
            input and seeded it: a fresh instance as a single render makes it, a batch's reused
            one through setup::rewind. outputName is
            the output's path as the records give it (below the output folder in a batch, the
            file name alone for a single render): an Ogg stream's serial number follows from
            it where the plug-in takes no seed, and from the seed alone where it does. */
        RenderJob (const Options& options, InputAudio input, juce::AudioPluginInstance& plugin,
                   const setup::Automation* automation, const juce::File& target, const juce::String& outputName,
                   const juce::File& temporary, AudioFormats& formats, bool drawPlot);
        ~RenderJob();

        /** On any thread: runs the input and then the tail's silence through the plug-in,
            writing what comes out. */
        void render (Progress* progress);

        /** On the message thread: releases the plug-in. */
        void finish();

        /** On the render's thread, after render(): the writer completes the output (its header)
            and the job lets go of the plug-in, which may then render another file while this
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
        /** The transport a DAW's offline render runs under: playing, at the block's sample. While
            it plays, a hosted VST3 plug-in takes parameter changes only with the audio, at their
            block, never from the host's message thread later on, so a render on its own thread
            stays exact. */
        struct Transport : public juce::AudioPlayHead
        {
            juce::Optional<PositionInfo> getPosition() const override;

            juce::int64 position = 0;
            double sampleRate = 0.0;
        };

        void openWriter (juce::AudioFormat& format, const juce::AudioFormatReader& reader, int quality, int oggSerial);
        void openStreamWriter (const juce::AudioFormatReader& reader, bool lengthKnown);

        /** Reads the input's part of a block into buffer; the frames it held. */
        int readInput (juce::AudioBuffer<float>& buffer, juce::int64 position, int numSamples);

        [[noreturn]] void failToWrite() const;

        InputAudio input;
        juce::AudioPluginInstance* plugin;   // null once the job let go of it
        Transport transport;
        std::unique_ptr<setup::AutomationPlayer> automation;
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
        juce::MidiBuffer midi;
    };

    /** "-6.0 dBFS". */
    juce::String levelText (float gain);
}
