#include "InputFile.h"
#include "AudioFormats.h"
#include "Failure.h"

#include <FLAC/stream_decoder.h>

namespace reelsmear::render
{
namespace
{
    constexpr double lowestSampleRate = 8000.0, highestSampleRate = 768000.0;
    constexpr int maxChunks = 100000;   // a damaged file's chunk list ends here at the latest

    juce::String secondsText (juce::int64 frames, double sampleRate)
    {
        return juce::String ((double) frames / sampleRate, 2) + " s";
    }

    juce::String chunkId (juce::InputStream& in)
    {
        char id[4] {};
        in.read (id, 4);
        return juce::String (id, 4);
    }

    /** Where the sample data starts: after the "data" chunk's header of a RIFF/RF64 WAV file,
        or after the "SSND" chunk's header and offset of an AIFF file; -1 if there is none. */
    juce::int64 findSampleData (juce::InputStream& in, bool aiff)
    {
        in.setPosition (12);

        for (int chunk = 0; chunk < maxChunks && in.getPosition() + 8 <= in.getTotalLength(); ++chunk)
        {
            const auto id = chunkId (in);
            const auto size = (juce::int64) (juce::uint32) (aiff ? in.readIntBigEndian() : in.readInt());
            const auto start = in.getPosition();

            if (! aiff && id == "data")
                return start;

            if (aiff && id == "SSND")
                return start + 8 + (juce::uint32) in.readIntBigEndian();

            in.setPosition (start + size + (size & 1));
        }

        return -1;
    }

    /** The frames that a WAV or AIFF file's size leaves room for after its headers. */
    juce::int64 framesInFile (const juce::File& file, const juce::AudioFormatReader& reader, bool aiff)
    {
        const auto bytesPerFrame = (juce::int64) reader.numChannels * (juce::int64) reader.bitsPerSample / 8;
        juce::FileInputStream in (file);

        if (bytesPerFrame <= 0 || in.failedToOpen())
            return 0;

        const auto dataStart = std::max<juce::int64> (0, findSampleData (in, aiff));
        return std::max<juce::int64> (0, in.getTotalLength() - dataStart) / bytesPerFrame;
    }

    /** The frames that libFLAC decodes before its end of stream, whatever the header claims. */
    juce::int64 framesInFlacFile (const juce::File& file)
    {
        struct Counter
        {
            static FLAC__StreamDecoderWriteStatus write (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                         const FLAC__int32* const[], void* counter)
            {
                static_cast<Counter*> (counter)->frames += frame->header.blocksize;
                return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
            }

            static void error (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

            juce::int64 frames = 0;
        };

        Counter counter;
        auto* decoder = FLAC__stream_decoder_new();

        if (decoder == nullptr)
            fail ("out of memory");

        if (FLAC__stream_decoder_init_file (decoder, file.getFullPathName().toRawUTF8(), Counter::write, nullptr,
                                            Counter::error, &counter) == FLAC__STREAM_DECODER_INIT_STATUS_OK)
            FLAC__stream_decoder_process_until_end_of_stream (decoder);

        FLAC__stream_decoder_delete (decoder);
        return counter.frames;
    }

    /** The audio the file holds; a header length of 0 means "unknown" (streaming writers). */
    juce::int64 framesHeld (const juce::File& file, const juce::AudioFormatReader& reader)
    {
        const auto format = reader.getFormatName();

        if (format.startsWithIgnoreCase ("FLAC"))
            return framesInFlacFile (file);

        return framesInFile (file, reader, format.startsWithIgnoreCase ("AIFF"));
    }

    /** Cuts the reader's length to the audio the file holds, and says so when they differ. */
    juce::String boundLength (const juce::File& file, juce::AudioFormatReader& reader)
    {
        const auto claimed = std::max<juce::int64> (0, reader.lengthInSamples);
        const auto held = framesHeld (file, reader);
        const auto isFlac = reader.getFormatName().startsWithIgnoreCase ("FLAC");

        // Trailing chunks after a WAV's or AIFF's samples count into "held" but are no audio.
        const auto length = claimed == 0 || isFlac ? held : std::min (claimed, held);
        const auto agreed = length == reader.lengthInSamples;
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
        fail (name + " has " + juce::String (reader.numChannels) + " channels; REELSMEAR takes mono or stereo");

    if (reader.numChannels < 1 || ! std::isfinite (reader.sampleRate))
        fail ("cannot read " + name + ": damaged header");

    if (reader.sampleRate < lowestSampleRate || reader.sampleRate > highestSampleRate)
        fail ("cannot render " + name + ": its sample rate, " + juce::String ((juce::int64) std::min (reader.sampleRate, 1.0e15))
              + " Hz, is one no audio interface runs at (8 kHz to 768 kHz)");
}

InputAudio openInputFile (const juce::File& file, juce::AudioFormatManager& formats)
{
    const auto name = file.getFullPathName();

    if (! file.exists())
        fail ("cannot read " + name + ": no such file");

    if (file.isDirectory())
        fail ("cannot read " + name + ": it is a folder");

    auto* format = formats.findFormatForFileExtension (file.getFileExtension());

    if (format == nullptr)
        fail ("cannot read " + name + ": unsupported format '" + file.getFileExtension() + "' (" + supportedFormats + ")");

    auto stream = file.createInputStream();

    if (stream == nullptr || stream->failedToOpen())
        fail ("cannot read " + name + (stream != nullptr ? ": " + stream->getStatus().getErrorMessage() : juce::String()));

    InputAudio input;
    input.reader.reset (format->createReaderFor (stream.get(), false));

    if (input.reader == nullptr)
        fail ("cannot read " + name + ": not a valid " + formatName (*format) + " file (damaged?)");

    stream.release();   // the reader owns it now
    checkInputLayout (*input.reader, name);
    input.warning = boundLength (file, *input.reader);
    return input;
}
}
