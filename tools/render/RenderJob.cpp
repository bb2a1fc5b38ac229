/*
 * Runs one offline pass of an input file through a plug-in instance and writes the result to a
 * temporary file. The constructor picks where the tail ends, opens the writer, sets up the
 * optional automation player and waveform plot, prepares the plug-in, applies the seed and
 * installs the job's transport as the play head. render() then reads block by block, applies
 * automation, processes each block and writes it, stopping once the tail reports its end. finish()
 * must follow render() to release the plug-in and close the writer, and the destructor detaches
 * the play head.
 */
#include "RenderJob.h"
#include "DriftSeed.h"
#include "Failure.h"
#include "PluginSetup.h"
#include "PluginHost.h"

namespace reelsmear::render
{
namespace
{
    constexpr double millisecondsPerSecond = 1000.0;
    const ParameterOption& stretchOption = parameterOptions[1];

    // Two decimals of seconds: 96000 samples at 48000 Hz gives "2.00 s".
    juce::String durationText (juce::int64 samples, double sampleRate)
    {
        return juce::String ((double) samples / sampleRate, 2) + " s";
    }

    // The format comes from the target's extension, but the stream is opened on the temporary
    // file. The sample rate and channel count come from the input reader, so the output keeps the
    // input's layout.
    std::unique_ptr<juce::AudioFormatWriter> createWriter (AudioFormats& formats, const juce::File& target,
                                                           const juce::File& temporary, const juce::AudioFormatReader& reader,
                                                           int bits)
    {
        auto* format = formats.findFormatForFileExtension (target.getFileExtension());

        if (format == nullptr)
            fail ("cannot write " + target.getFullPathName() + ": unsupported format '" + target.getFileExtension()
                  + "' (" + supportedFormats + ")");

        if (! format->getPossibleBitDepths().contains (bits))
        {
            juce::StringArray choices;

            // Only 16, 24 and float depths are offered as choices, even where the format allows
            // others.
            for (auto b : format->getPossibleBitDepths())
                if (b == 16 || b == 24 || b == floatBitDepth)
                    choices.add ("--bits " + juce::String (b));

            fail ("cannot write " + bitDepthText (bits) + " " + formatName (*format) + "; use "
                  + choices.joinIntoString (" or "));
        }

        auto stream = temporary.createOutputStream();

        if (stream == nullptr || stream->failedToOpen())
            fail ("cannot write in " + target.getParentDirectory().getFullPathName()
                  + (stream != nullptr ? ": " + stream->getStatus().getErrorMessage() : juce::String()));

        // The stream's unique_ptr still owns it until the writer is known to exist, so a failed
        // creation leaves no stream without an owner.
        std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), reader.sampleRate,
                                                                                  reader.numChannels, bits, {}, 0));

        if (writer == nullptr)
            fail ("cannot write " + bitDepthText (bits) + " " + formatName (*format) + " at "
                  + juce::String (reader.sampleRate) + " Hz");

        stream.release();   // the writer owns it now
        return writer;
    }

    /** The longest Stretch the render will have, in seconds: the echoes' spacing. */
    double longestEchoSeconds (juce::AudioPluginInstance& plugin, const Automation* automation)
    {
        auto ms = realValueOf (parameterFor (plugin, stretchOption));

        if (automation != nullptr)
            for (const auto& p : automation->pointsOf (stretchOption))
                ms = std::max (ms, p.value);

        return ms / millisecondsPerSecond;
    }

    // A fixed tail uses the given seconds, or the host's tail length when none is given, rounded
    // to samples: 2.5 s at 44100 Hz gives 110250.
    TailEnd tailFor (const Options& o, juce::AudioPluginInstance& plugin, const Automation* automation, double sampleRate)
    {
        if (o.tailAuto)
            return TailEnd::automatic (sampleRate, longestEchoSeconds (plugin, automation));

        return TailEnd::fixed (std::llround (o.tailSeconds.value_or (host::tailLengthSeconds (plugin)) * sampleRate));
    }
}

juce::String levelText (float gain)
{
    return gain > 0.0f ? juce::String (juce::Decibels::gainToDecibels (gain), 1) + " dBFS" : juce::String ("silent");
}

// tail is built in the initialiser list from input's reader, so input must be declared, and
// therefore initialised, before tail.
RenderJob::RenderJob (const Options& o, InputAudio in, juce::AudioPluginInstance& p, const Automation* automationFile,
                      const juce::File& target, const juce::File& temporary, AudioFormats& formats, bool drawPlot)
    : input (std::move (in)),
      plugin (p),
      tail (tailFor (o, p, automationFile, input.reader->sampleRate)),
      blockSize (o.blockSize)
{
    const auto& reader = *input.reader;
    // Float input maps to floatBitDepth. Otherwise the reader's bit depth is kept, so a 24-bit
    // input stays 24-bit unless --bits is given.
    const auto inputBits = reader.usesFloatingPointData ? floatBitDepth : (int) reader.bitsPerSample;
    bits = o.bitDepth.value_or (inputBits);
    // The writer is created before the plug-in is prepared, so an unwritable target fails before
    // any processing is set up.
    writer = createWriter (formats, target, temporary, reader, bits);

    if (automationFile != nullptr)
        automation = std::make_unique<AutomationPlayer> (*automationFile, plugin, reader.sampleRate, expectedSamples());

    if (drawPlot)
        waveforms = std::make_unique<WaveformPlot> (expectedSamples(), inputSamples(), numChannels(), reader.sampleRate,
                                                    tail.isAutomaticTail());

    prepare (plugin, numChannels(), reader.sampleRate, blockSize);
    // Here, prepared and before its first block, the instance runs no audio: the seed cannot race it.
    applySeed (plugin, o);
    // The rate is set before the play head is installed, so the plug-in never sees the transport
    // without it.
    transport.sampleRate = reader.sampleRate;
    plugin.setPlayHead (&transport);
}

RenderJob::~RenderJob()
{
    // Leaves the plug-in with no pointer to this job's transport once the job is gone.
    plugin.setPlayHead (nullptr);
}

juce::Optional<juce::AudioPlayHead::PositionInfo> RenderJob::Transport::getPosition() const
{
    // Always reports playing, at the block's first sample; seconds are position over rate, so
    // 96000 at 48000 Hz gives 2.0 s.
    PositionInfo info;
    info.setIsPlaying (true);
    info.setTimeInSamples (position);
    info.setTimeInSeconds ((double) position / sampleRate);
    return info;
}

void RenderJob::render (Progress* progress)
{
    // Allocated once at blockSize. Each block aliases its channel pointers with fewer samples, so
    // no block allocates.
    juce::AudioBuffer<float> storage (numChannels(), blockSize);
    const auto inputLength = inputSamples();
    const auto end = expectedSamples();

    for (juce::int64 position = 0; position < end;)
    {
        // Changes due at this position are applied before the block's length is chosen.
        if (automation != nullptr)
            automation->applyChangesAt (position);

        auto numSamples = (int) std::min<juce::int64> (blockSize, end - position);

        // A change lands at its exact sample: the block ends just before it.
        if (automation != nullptr)
            numSamples = automation->samplesBeforeNextChange (position, numSamples);

        juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), numChannels(), numSamples);
        block.clear();

        // Clamps the input left in this block. For example, with input length 1000, position 960
        // and 64 samples, 40 are read and the other 24 stay cleared, feeding the tail. Past the
        // input's end, the value is 0.
        const auto inputInBlock = (int) juce::jlimit<juce::int64> (0, numSamples, inputLength - position);

        if (inputInBlock > 0 && ! input.reader->read (&block, 0, inputInBlock, position, true, true))
            fail ("cannot read the input past sample " + juce::String (position) + " (damaged?)");

        // The plot takes the input before processBlock overwrites the block in place.
        if (waveforms != nullptr)
            waveforms->addInput (block);

        transport.position = position;
        plugin.processBlock (block, midi);

        // Blocks that are all input are kept whole. Once the input ends inside or before a block,
        // the tail decides how much follows it: 40 input samples plus 10 kept tail samples gives
        // 50.
        const auto kept = inputInBlock < numSamples ? inputInBlock + tail.samplesToKeep (block, inputInBlock) : numSamples;
        juce::AudioBuffer<float> output (storage.getArrayOfWritePointers(), numChannels(), kept);

        if (waveforms != nullptr)
            waveforms->addOutput (output);

        // kept can be 0 when the tail ended at the block's first sample.
        if (kept > 0 && ! writer->writeFromAudioSampleBuffer (output, 0, kept))
            fail ("cannot write the output (disk full?)");

        for (int c = 0; c < numChannels(); ++c)
            peakLevel = std::max (peakLevel, output.getMagnitude (c, 0, kept));

        written += kept;
        position += numSamples;
        // written counts only kept samples, while progress is reported by position, the samples
        // consumed.
        done = written;

        if (progress != nullptr)
            progress->update (position);

        // Fewer kept than processed means the tail has ended, so the loop stops before end.
        if (kept < numSamples)
            break;
    }

    // The plot was sized with expectedSamples; this gives it the length actually written, which
    // can be shorter.
    if (waveforms != nullptr)
        waveforms->setTotalSamples (written);

    if (progress != nullptr)
        progress->finish();
}

void RenderJob::finish()
{
    plugin.releaseResources();
    writer.reset();   // completes the file's header
}

juce::StringArray RenderJob::warnings() const
{
    juce::StringArray lines;

    if (input.warning.isNotEmpty())
        lines.add (input.warning);

    // Only an automatic tail can report a cut.
    if (tail.wasCut())
        lines.add ("the tail was cut at " + juce::String (TailEnd::maxAutomaticSeconds, 0)
                   + " s; the echoes had not died away (Feedback at 100 % or more?)");

    return lines;
}

juce::String RenderJob::describe() const
{
    // Any count other than one channel is described as stereo.
    const auto layout = numChannels() == 1 ? "mono" : "stereo";
    return juce::String (sampleRate(), 0) + " Hz " + layout + ", " + durationText (inputSamples(), sampleRate()) + " + "
         + durationText (tailSamples(), sampleRate()) + " tail";
}
}
