#include "RenderJob.h"
#include "outputs/OggVorbisWriter.h"
#include "outputs/WavStreamWriter.h"
#include "plan/PathHash.h"
#include "PluginHost.h"
#include "report/Messages.h"
#include "setup/DriftSeed.h"
#include "setup/Failure.h"
#include "setup/PluginSetup.h"
#include "StandardStreams.h"

#include <csignal>

namespace reelsmear::render
{
namespace
{
    juce::String durationText (juce::int64 samples, double sampleRate)
    {
        return juce::String ((double) samples / sampleRate, 2) + " s";
    }

    constexpr int floatStandInBitDepth = 24;   // as sox writes a float input into FLAC

    // JUCE's writers hold 32 bits only as float (WAV; the stream follows it), which keeps every
    // sample the plug-in computes, past 0 dBFS too: a 32-bit integer input is written so.
    constexpr auto thirtyTwoBitsAsFloat = "the tool writes 32-bit samples only as float";

    juce::String integerInputAsFloatNote (const juce::String& format)
    {
        return "writing 32-bit float " + format + ": " + thirtyTwoBitsAsFloat
             + ", which holds every sample the plug-in computes (--bits sets the depth)";
    }

    /** The format that target's name asks for. A 32-bit input into a format without float samples
        (AIFF, FLAC) becomes 24-bit, bits changed and note set, unless --bits asked for 32 itself;
        a 32-bit integer one into WAV becomes float, with a note. */
    juce::AudioFormat& formatFor (AudioFormats& formats, const juce::File& target, int& bits, bool bitsGiven,
                                  bool integerInput, juce::String& note)
    {
        auto* format = formats.findFormatForFileExtension (target.getFileExtension());

        if (format == nullptr || ! canWrite (*format))
            refuse ("cannot write " + target.getFullPathName() + ": unsupported format '" + target.getFileExtension()
                    + "' (" + supportedFormats + ")");

        if (isLossy (*format) && ! bitsGiven)
            return *format;

        if (! bitsGiven && bits == floatBitDepth && ! format->getPossibleBitDepths().contains (bits)
            && format->getPossibleBitDepths().contains (floatStandInBitDepth))
        {
            bits = floatStandInBitDepth;
            note = "writing 24-bit " + formatName (*format)
                 + (integerInput ? ": " + juce::String (thirtyTwoBitsAsFloat) + ", which it does not hold"
                                 : juce::String (", which holds no 32-bit float samples"))
                 + " (--bits sets the depth)";
        }
        else if (! bitsGiven && bits == floatBitDepth && integerInput)
        {
            note = integerInputAsFloatNote (formatName (*format));
        }

        if (const auto conflict = bitDepthConflict (*format, bits); conflict.isNotEmpty())
            refuse (conflict);

        return *format;
    }

    setup::TailRule tailRuleOf (const Options& o)
    {
        if (o.tailAuto)
            return { setup::TailRule::Kind::automatic, 0.0, o.tailCapSeconds };

        if (o.tailSeconds.has_value())
            return { setup::TailRule::Kind::seconds, *o.tailSeconds };

        return {};
    }

    /** The renderer started on the input; the tail it will play. */
    setup::TailEnd startOn (setup::InstanceRenderer& renderer, const Options& o, const InputAudio& input,
                            const setup::Automation* automation)
    {
        const auto& reader = *input.reader;
        renderer.start ((int) reader.numChannels, reader.sampleRate, reader.lengthInSamples, tailRuleOf (o), automation);
        return renderer.tail();
    }

    /** An Ogg stream's serial number, from what a render of the same file alone also knows:
        where the instance takes a seed, the seed alone, which in a batch is the file's own,
        derived from its path, so that its render alone with that seed repeats it byte for byte
        from whatever folder; otherwise the output's name. Equal serials in separate files are
        valid Ogg: only streams chained or multiplexed into one file must differ. */
    int oggSerial (const juce::String& outputName, juce::AudioPluginInstance& plugin, const Options& o)
    {
        const auto hash = pathHash (host::offersDriftSeed (plugin) ? "seed " + juce::String (o.seed) : outputName);
        return (int) (juce::uint32) (hash ^ (hash >> 32));
    }
}

juce::String levelText (float gain)
{
    return gain > 0.0f ? juce::String (juce::Decibels::gainToDecibels (gain), 1) + " dBFS" : juce::String ("silent");
}

RenderJob::RenderJob (const Options& o, InputAudio in, setup::InstanceRenderer& r, const setup::Automation* automationFile,
                      const juce::File& targetFile, const juce::String& outputName, const juce::File& temporary,
                      AudioFormats& formats, bool drawPlot)
    : input (std::move (in)),
      renderer (&r),
      target (targetFile),
      tail (startOn (r, o, input, automationFile)),
      blockSize (o.blockSize)
{
    const auto& reader = *input.reader;
    const auto inputBits = reader.usesFloatingPointData ? floatBitDepth : (int) reader.bitsPerSample;
    bits = o.bitDepth.value_or (inputBits);
    const auto integerInput = ! reader.usesFloatingPointData && reader.bitsPerSample == floatBitDepth;
    const auto toStream = isStandardOutput (target);
    outputFile = toStream ? CheckedFile::standardOutput() : std::make_unique<CheckedFile> (temporary);

    if (! outputFile->opened())
        fail ((toStream ? juce::String ("cannot write standard output")
                        : "cannot write in " + target.getParentDirectory().getFullPathName())
              + ": " + outputFile->status().getErrorMessage());

    // A file's render with a fixed tail writes exactly the input and the tail, so a stream's
    // header can give the real sizes; not so from a stream, nor with a tail that ends when the
    // echoes do.
    if (toStream)
    {
        openStreamWriter (reader, ! isStandardInput (o.input) && ! tail.isAutomaticTail());

        if (integerInput && ! o.bitDepth.has_value())
            chosenNote = integerInputAsFloatNote ("WAV stream");
    }
    else
    {
        openWriter (formatFor (formats, target, bits, o.bitDepth.has_value(), integerInput, chosenNote), reader,
                    o.quality.value_or (defaultOggQuality), oggSerial (outputName, r.instance(), o));
    }

    if (drawPlot)
        waveforms = std::make_unique<WaveformPlot> (expectedSamples(), inputSamples(), numChannels(), reader.sampleRate,
                                                    tail.isAutomaticTail());
}

void RenderJob::openWriter (juce::AudioFormat& format, const juce::AudioFormatReader& reader, int quality, int serial)
{
    // The Ogg encoder takes floats whatever it is told; the summary then names what it was given.
    if (isLossy (format))
        bits = floatBitDepth;

    auto stream = outputFile->createStream();

    if (isOggVorbis (format))
        writer = OggVorbisWriter::create (stream.get(), reader.sampleRate, (int) reader.numChannels, quality, serial);
    else
        writer.reset (format.createWriterFor (stream.get(), reader.sampleRate, reader.numChannels, bits, {}, quality));

    if (writer == nullptr)
        fail ("cannot write " + bitDepthText (bits) + " " + formatName (format) + " at "
              + juce::String (reader.sampleRate) + " Hz");

    stream.release();   // the writer owns it now
}

void RenderJob::openStreamWriter (const juce::AudioFormatReader& reader, bool lengthKnown)
{
    // An 8-bit input becomes 16-bit: the stream writes the depths a WAV file of ours holds.
    if (! WavStreamWriter::possibleBitDepths().contains (bits))
        bits = 16;

    writer = std::make_unique<WavStreamWriter> (outputFile->createStream().release(), reader.sampleRate,
                                                (int) reader.numChannels, bits, lengthKnown ? expectedSamples() : -1);
}

RenderJob::~RenderJob() = default;

void RenderJob::render (Progress* progressToUpdate)
{
    progress = progressToUpdate;
    renderer->render (*this, *this);
    tail = renderer->tail();
    automationWarnings = renderer->automationWarnings();

    if (waveforms != nullptr)
        waveforms->setTotalSamples (written);

    if (progress != nullptr)
        progress->finish();
}

int RenderJob::read (juce::AudioBuffer<float>& block, juce::int64 position, int numSamples)
{
    if (resultsLost())
        fail ("stopped: standard output was closed");

    const auto wanted = (int) juce::jlimit<juce::int64> (0, numSamples, inputSamples() - position);

    if (wanted > 0 && ! input.reader->read (&block, 0, wanted, position, true, true))
        fail ("cannot read the input past sample " + juce::String (position) + " (damaged?)");

    return (int) juce::jlimit<juce::int64> (0, wanted, inputSamples() - position);
}

void RenderJob::blockIn (const juce::AudioBuffer<float>& block)
{
    if (waveforms != nullptr)
        waveforms->addInput (block);
}

void RenderJob::write (const juce::AudioBuffer<float>& output)
{
    const auto kept = output.getNumSamples();

    if (waveforms != nullptr)
        waveforms->addOutput (output);

    if (kept > 0 && ! writer->writeFromAudioSampleBuffer (output, 0, kept))
        failToWrite();

    for (int c = 0; c < numChannels(); ++c)
        peakLevel = std::max (peakLevel, output.getMagnitude (c, 0, kept));

    written += kept;
    done = written;
}

void RenderJob::advanced (juce::int64 position)
{
    if (progress != nullptr)
        progress->update (position);
}

void RenderJob::finish()
{
    renderer->release();
}

void RenderJob::endWriting()
{
    writer.reset();   // writes the file's header, through the checked file
    renderer = nullptr;
}

void RenderJob::closeOutput()
{
    writer.reset();

    if (const auto closed = outputFile->close(); closed.failed())
        failToWrite();
}

void RenderJob::failToWrite() const
{
    const auto status = outputFile->status();
    const auto name = isStandardOutput (target) ? juce::String ("standard output") : target.getFullPathName();

    // A reader that went away ends the run as a broken pipe ends any program in a pipeline.
    fail ("cannot write " + name + ": " + (status.failed() ? status.getErrorMessage() : juce::String ("the encoder failed")),
          outputFile->errorNumber() == EPIPE ? 128 + SIGPIPE : 1);
}

juce::StringArray RenderJob::warnings() const
{
    juce::StringArray lines;

    if (input.warning.isNotEmpty())
        lines.add (input.warning);

    lines.addArray (automationWarnings);

    const auto cap = durationText (tail.maxSamples(), sampleRate());

    if (tail.runsToCap())
        lines.add ("the tail ran to its cap of " + cap + ": with Feedback at 100 % or more the echoes never die "
                   "away (--tail auto:SECONDS sets the cap)");
    else if (tail.wasCut())
        lines.add ("the tail was cut at its cap of " + cap + "; the echoes had not died away");

    return lines;
}

juce::String RenderJob::describe() const
{
    const auto layout = numChannels() == 1 ? "mono" : "stereo";
    return juce::String (sampleRate(), 0) + " Hz " + layout + ", " + durationText (inputSamples(), sampleRate()) + " + "
         + durationText (tailSamples(), sampleRate()) + " tail";
}
}
