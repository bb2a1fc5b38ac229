/*
 * Adapts libmpg123 to JUCE's reader interface for MP3. The decoder pulls bytes from the JUCE
 * stream through two callbacks, and the reader hands the caller float samples taken out of one
 * interleaved buffer. The constructor opens the stream, holds the output to 32-bit float at the
 * first frame's rate and channels, and scans the whole file for its length. Only a reader that got
 * through all of that is valid, and createReaderFor hands back no other. Reads are cheapest in
 * order: position tracks where the decoder stands, and any other start sample costs a seek.
 */
#include "Mp3FileReader.h"

#include <climits>
#include <cstdio>
#include <mpg123.h>

namespace reelsmear::render
{
namespace
{
    constexpr int bufferFrames = 4096;
    constexpr int maxChannels = 2;
    constexpr int maxFormatNotices = 4;

    // libmpg123 reads through these, from the JUCE stream the reader owns.
    ssize_t readFromStream (void* handle, void* buffer, size_t numBytes)
    {
        auto* stream = static_cast<juce::InputStream*> (handle);
        // JUCE streams read at most an int of bytes, so a larger request is clamped to INT_MAX and
        // comes back as a short count.
        return stream->read (buffer, (int) std::min<size_t> (numBytes, INT_MAX));
    }

    off_t seekInStream (void* handle, off_t offset, int whence)
    {
        auto* stream = static_cast<juce::InputStream*> (handle);
        // The target is offset from the start, the current position or the end, as whence says;
        // for example, SEEK_END with offset -128 on a 1000-byte stream lands at 872.
        const juce::int64 base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? stream->getPosition() : stream->getTotalLength();

        // An unknown total length (negative base), a target before the start or a refused
        // setPosition returns -1 to the decoder.
        if (base < 0 || offset < -base || ! stream->setPosition (base + offset))
            return -1;

        // On success the callback returns where the stream really stands, as an absolute offset.
        return (off_t) stream->getPosition();
    }

    class Mp3Reader : public juce::AudioFormatReader
    {
    public:
        explicit Mp3Reader (juce::InputStream* stream)
            : juce::AudioFormatReader (stream, "MP3 file")
        {
            handle = mpg123_new (nullptr, nullptr);

            if (handle == nullptr)
                return;

            mpg123_param (handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
            // Every supported rate, mono or stereo, is accepted first so that mpg123_getformat can
            // report whatever the first frame holds.
            allowFloatOutput (-1, MPG123_MONO | MPG123_STEREO);

            long rate = 0;
            int channels = 0, encoding = 0;

            // Any failure here leaves valid false; the destructor still closes and deletes the
            // handle.
            if (mpg123_replace_reader_handle (handle, readFromStream, seekInStream, nullptr) != MPG123_OK
                || mpg123_open_handle (handle, input) != MPG123_OK
                || mpg123_getformat (handle, &rate, &channels, &encoding) != MPG123_OK
                || channels < 1 || channels > maxChannels || encoding != MPG123_ENC_FLOAT_32)
                return;

            // Held to the first frame's layout: a change mid-stream ends the audio instead.
            allowFloatOutput (rate, channels);

            // The whole stream is scanned once for its exact length (the file's size bounds the work).
            if (mpg123_scan (handle) != MPG123_OK)
                return;

            const auto length = mpg123_length (handle);
            sampleRate = (double) rate;
            numChannels = (unsigned int) channels;
            bitsPerSample = 32;
            usesFloatingPointData = true;
            // A negative length from mpg123_length is stored as 0 and also leaves the reader
            // invalid.
            lengthInSamples = std::max<juce::int64> (0, (juce::int64) length);
            // One buffer of bufferFrames interleaved frames, reused by every decode call.
            interleaved.malloc ((size_t) bufferFrames * (size_t) channels);
            valid = length >= 0;
        }

        ~Mp3Reader() override
        {
            if (handle != nullptr)
            {
                mpg123_close (handle);
                mpg123_delete (handle);
            }
        }

        bool isValid() const   { return valid; }

        /** Leaves the stream to whoever gave it, for a reader that is refused. */
        void releaseStream()   { input = nullptr; }

        bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                          juce::int64 startSampleInFile, int numSamples) override
        {
            if (startSampleInFile != position)
            {
                // A failed seek sets position to -1 and finished, so nothing is decoded, the whole
                // request is zero-filled, and the next call seeks again.
                const auto landed = mpg123_seek (handle, (off_t) startSampleInFile, SEEK_SET);
                position = landed < 0 ? -1 : (juce::int64) landed;
                finished = landed < 0;
            }

            int done = 0;

            // The position check stops decoding when a seek landed on a frame other than the one
            // asked for; those samples come back as silence.
            while (done < numSamples && ! finished && position == startSampleInFile + done)
            {
                const auto frames = decode (std::min (bufferFrames, numSamples - done));

                for (int c = 0; c < numDestChannels; ++c)
                    if (destChannels[c] != nullptr)
                        for (int i = 0; i < frames; ++i)
                            reinterpret_cast<float*> (destChannels[c])[startOffsetInDestBuffer + done + i]
                                = interleaved[(size_t) i * numChannels + (size_t) std::min (c, (int) numChannels - 1)];

                done += frames;
                position += frames;
            }

            // Whatever the decoder did not deliver, past its end or after a failure, is filled
            // with zeros, and the read still reports success.
            for (int c = 0; c < numDestChannels; ++c)
                if (destChannels[c] != nullptr && done < numSamples)
                    juce::zeromem (destChannels[c] + startOffsetInDestBuffer + done, sizeof (int) * (size_t) (numSamples - done));

            return true;
        }

    private:
        void allowFloatOutput (long rate, int channels)
        {
            // Clears every allowed format, then allows float output at each supported rate when
            // rate is negative, or at the given rate only.
            mpg123_format_none (handle);

            const long* rates = nullptr;
            size_t numRates = 0;
            mpg123_rates (&rates, &numRates);

            for (size_t i = 0; i < numRates; ++i)
                if (rate < 0 || rates[i] == rate)
                    mpg123_format (handle, rates[i], channels, MPG123_ENC_FLOAT_32);
        }

        /** Decodes up to numFrames frames into interleaved; the frames decoded (0 at the end). */
        int decode (int numFrames)
        {
            const auto frameBytes = sizeof (float) * numChannels;

            // The decoder announces the first frame's format again once; only that is passed over.
            for (int attempt = 0; attempt < maxFormatNotices; ++attempt)
            {
                size_t got = 0;
                const auto result = mpg123_read (handle, interleaved.get(), (size_t) numFrames * frameBytes, &got);

                // A format notice that delivered nothing and matches the first frame's layout is
                // passed over and the read tried again, at most maxFormatNotices times.
                if (result == MPG123_NEW_FORMAT && got == 0 && formatUnchanged())
                    continue;

                // Any other result, a real change of format included, ends the audio; frames
                // delivered with it still count.
                if (result != MPG123_OK || got == 0)
                    finished = true;

                // Bytes become frames: stereo float is 8 bytes a frame, so 32768 bytes are 4096
                // frames.
                return (int) (got / frameBytes);
            }

            finished = true;
            return 0;
        }

        bool formatUnchanged()
        {
            long rate = 0;
            int channels = 0, encoding = 0;
            return mpg123_getformat (handle, &rate, &channels, &encoding) == MPG123_OK && (double) rate == sampleRate
                && channels == (int) numChannels && encoding == MPG123_ENC_FLOAT_32;
        }

        mpg123_handle* handle = nullptr;
        juce::HeapBlock<float> interleaved;
        // The next frame the decoder will deliver; -1 after a failed seek.
        juce::int64 position = 0;
        bool finished = false, valid = false;
    };
}

Mp3ReadOnlyFormat::Mp3ReadOnlyFormat()
    : juce::AudioFormat ("MP3 file", ".mp3")
{
}

juce::Array<int> Mp3ReadOnlyFormat::getPossibleSampleRates()
{
    // The sample rates that the MPEG audio versions define.
    return { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 };
}

juce::AudioFormatReader* Mp3ReadOnlyFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    auto reader = std::make_unique<Mp3Reader> (sourceStream);

    if (reader->isValid())
        return reader.release();

    // AudioFormatReader deletes its input when destroyed, so clearing it leaves the stream with
    // the caller; otherwise the reader's destruction deletes it.
    if (! deleteStreamIfOpeningFails)
        reader->releaseStream();   // the caller keeps it

    return nullptr;
}

juce::AudioFormatWriter* Mp3ReadOnlyFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                             const juce::StringPairArray&, int)
{
    return nullptr;
}
}
