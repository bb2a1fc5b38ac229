#include "LossyInputFile.h"
#include "setup/Failure.h"

namespace reelsmear::render
{
namespace
{
    // Far more than either codec can really pack into a byte (a Vorbis packet of a few bytes
    // holds at most 2048 frames; an MP3 frame of at least 24 bytes holds 1152).
    constexpr juce::int64 maxFramesPerByte = 8192;
}

InputAudio openLossyFile (const juce::File& file, juce::AudioFormat& format)
{
    auto stream = file.createInputStream();

    if (stream == nullptr || stream->failedToOpen())
        fail ("cannot read " + file.getFullPathName()
              + (stream != nullptr ? ": " + stream->getStatus().getErrorMessage() : juce::String()));

    InputAudio input;
    input.reader.reset (format.createReaderFor (stream.get(), false));

    if (input.reader == nullptr)
        return input;

    stream.release();   // the reader owns it now
    checkInputLayout (*input.reader, file.getFullPathName());

    const auto bound = file.getSize() * maxFramesPerByte;
    auto& length = input.reader->lengthInSamples;

    if (length < 0 || length > bound)
    {
        input.warning = "the file claims more audio than its size can hold; rendering at most "
                      + juce::String ((double) bound / input.reader->sampleRate, 2) + " s";
        length = juce::jlimit<juce::int64> (0, bound, length);
    }

    return input;
}
}
