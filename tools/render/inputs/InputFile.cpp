#include "InputFile.h"
#include "inputs/AudioFormats.h"
#include "inputs/ChunkCheck.h"
#include "inputs/FlacFileReader.h"
#include "inputs/LossyInputFile.h"
#include "inputs/StandardInput.h"
#include "setup/Failure.h"
#include "StandardStreams.h"


namespace reelsmear::render
{
namespace
{
    constexpr double lowestSampleRate = 8000.0, highestSampleRate = 768000.0;

    [[noreturn]] void refuseChannels (const juce::String& name, int numChannels)
    {
        fail (name + " has " + juce::String (numChannels) + " channels; REELSMEAR takes mono or stereo");
    }

    juce::String secondsText (juce::int64 frames, double sampleRate)
    {
        return juce::String ((double) frames / sampleRate, 2) + " s";
    }

    /** The frames that a WAV or AIFF file's size leaves room for after its headers. */
    juce::int64 framesInFile (const juce::File& file, const juce::AudioFormatReader& reader, bool aiff)
    {
        const auto bytesPerFrame = (juce::int64) reader.numChannels * (juce::int64) reader.bitsPerSample / 8;
        juce::FileInputStream in (file);

        if (bytesPerFrame <= 0 || in.failedToOpen())
            return 0;

        const auto dataStart = std::max<juce::int64> (0, checkChunks (in, aiff).sampleDataStart);
        return std::max<juce::int64> (0, in.getTotalLength() - dataStart) / bytesPerFrame;
    }

    /** The audio the file holds: for FLAC, what the decoder finds before its end of stream. */
    juce::int64 framesHeld (const juce::File& file, juce::AudioFormatReader& reader)
    {
        if (auto* flac = dynamic_cast<FlacFileReader*> (&reader))
            return flac->samplesToEndOfStream();

        return framesInFile (file, reader, reader.getFormatName().startsWithIgnoreCase ("AIFF"));
    }

    /** JUCE's reader for WAV and AIFF, seeing the chunk sizes the file can hold, and our own
        for FLAC; null if the file is not one. A header length the fixes changed counts as 0. */
    std::unique_ptr<juce::AudioFormatReader> createReader (const juce::File& file, juce::AudioFormat& format,
                                                           bool& lengthUnknown)
    {
        if (dynamic_cast<juce::FlacAudioFormat*> (&format) != nullptr)
        {
            auto flac = std::make_unique<FlacFileReader> (file);
            return flac->isValid() ? std::move (flac) : nullptr;
        }

        auto stream = file.createInputStream();

        if (stream == nullptr || stream->failedToOpen())
            fail ("cannot read " + file.getFullPathName()
                  + (stream != nullptr ? ": " + stream->getStatus().getErrorMessage() : juce::String()));

        const auto aiff = dynamic_cast<juce::AiffAudioFormat*> (&format) != nullptr;
        auto check = checkChunks (*stream, aiff);
        lengthUnknown = check.dataSizeWasZero;

        // Refused before the framework's reader builds a speaker layout for hundreds of channels.
        if (check.numChannels > 2)
            refuseChannels (file.getFullPathName(), check.numChannels);

        stream->setPosition (0);
        auto fixed = std::make_unique<FixedChunkStream> (std::move (stream), std::move (check), aiff);
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (fixed.get(), false));

        if (reader != nullptr)
            fixed.release();   // the reader owns it now

        return reader;
    }

    /** Cuts the reader's length to the audio the file holds, and says so when they differ. */
    juce::String boundLength (const juce::File& file, juce::AudioFormatReader& reader, bool lengthUnknown)
    {
        const auto claimed = lengthUnknown ? 0 : std::max<juce::int64> (0, reader.lengthInSamples);
        const auto held = framesHeld (file, reader);
        const auto isFlac = dynamic_cast<FlacFileReader*> (&reader) != nullptr;

        // Trailing chunks after a WAV's or AIFF's samples count into "held" but are no audio.
        const auto length = claimed == 0 || isFlac ? held : std::min (claimed, held);
        const auto agreed = length == claimed && ! lengthUnknown;
        reader.lengthInSamples = length;

        if (agreed)
            return {};

        const auto rate = reader.sampleRate;

        if (claimed == 0)
            return "the header gives no length (as streaming writers leave it); reading to the file's end, "
                   + secondsText (length, rate);

        return "the header claims " + secondsText (claimed, rate) + " of audio but the file holds "
               + secondsText (length, rate) + "; rendering what it holds";
    }
}

void checkInputLayout (const juce::AudioFormatReader& reader, const juce::String& name)
{
    if (reader.numChannels > 2)
        refuseChannels (name, (int) reader.numChannels);

    if (reader.numChannels < 1 || ! std::isfinite (reader.sampleRate))
        fail ("cannot read " + name + ": damaged header");

    if (reader.sampleRate < lowestSampleRate || reader.sampleRate > highestSampleRate)
        fail ("cannot render " + name + ": its sample rate, " + juce::String ((juce::int64) std::min (reader.sampleRate, 1.0e15))
              + " Hz, is one no audio interface runs at (8 kHz to 768 kHz)");
}

InputAudio openInputFile (const juce::File& file, juce::AudioFormatManager& formats)
{
    if (isStandardInput (file))
        return openStandardInput();

    const auto name = file.getFullPathName();

    if (! file.exists())
        fail ("cannot read " + name + ": no such file");

    if (file.isDirectory())
        fail ("cannot read " + name + ": it is a folder");

    auto* format = formats.findFormatForFileExtension (file.getFileExtension());

    if (format == nullptr)
        fail ("cannot read " + name + ": unsupported format '" + file.getFileExtension() + "' (" + supportedFormats + ")");

    if (! file.hasReadAccess())
        fail ("cannot read " + name + ": permission denied");

    InputAudio input;
    bool lengthUnknown = false;

    if (isLossy (*format))
        input = openLossyFile (file, *format);
    else
        input.reader = createReader (file, *format, lengthUnknown);

    if (input.reader == nullptr)
        fail ("cannot read " + name + ": not a valid " + formatName (*format) + " file (damaged?)");

    if (isLossy (*format))
        return input;   // laid out and bounded as the decoder reads it

    checkInputLayout (*input.reader, name);
    input.warning = boundLength (file, *input.reader, lengthUnknown);
    return input;
}
}
