// libFuzzer target: every input is an audio file that the render tool is asked to render, a WAV
// stream on its standard input, or a preset it is asked to apply. The first byte chooses the
// name's extension (WAV, AIFF, FLAC, .vstpreset, Ogg Vorbis, MP3) or the stream, the rest is the
// file. A stream goes through the tool's stream reader to its end. An audio file goes
// through the tool's own input path: opened and bounded, then streamed block by block into a
// temporary output that is renamed into place, as a render does (without the plug-in, whose
// tail adds a fixed length).
//
// After every input: no crash, hang or sanitizer report; no more frames come out than the file
// can hold (for WAV, AIFF and streams, the frames their bytes hold; for FLAC, Ogg and MP3, a
// generous bound of what a decoder can make of that many bytes); and no file is left behind but the output. A preset
// goes through the preset reader that every program of ours applies presets with: it reads
// nothing outside the file, and what it returns lies within it.
#include "inputs/AudioFormats.h"
#include "inputs/InputFile.h"
#include "inputs/WavStreamReader.h"
#include "outputs/OutputFiles.h"
#include "setup/Failure.h"
#include "VstPresetFile.h"

#include <cstdlib>

namespace
{
constexpr const char* extensions[] { ".wav", ".aiff", ".flac", ".vstpreset", ".ogg", ".mp3", "stream" };
constexpr size_t presetExtension = 3, streamExtension = 6;
constexpr int classIdLength = 32;
constexpr int blockSize = 4096;
// A FLAC frame of one constant subframe per channel takes about ten bytes for 65535 samples;
// Ogg and MP3 lengths are cut to the same bound by the tool.
constexpr juce::int64 maxCodedFramesPerByte = 8192;

struct Setup
{
    Setup()
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("reelsmear-input-fuzz", {});
        folder.createDirectory();
    }

    juce::File folder;
    reelsmear::render::AudioFormats formats;   // the tool's own set
};

Setup* setup = nullptr;

[[noreturn]] void fail (const char* what)
{
    fprintf (stderr, "invariant broken: %s\n", what);
    abort();
}

juce::int64 maxFramesIn (const juce::File& file, const juce::AudioFormatReader& reader)
{
    const auto bytes = file.getSize();

    if (file.hasFileExtension (".flac;.ogg;.mp3"))
        return bytes * maxCodedFramesPerByte;

    return bytes / std::max<juce::int64> (1, (juce::int64) reader.numChannels * reader.bitsPerSample / 8);
}

/** Streams every frame the input reports into the output, as a render does; the frames written. */
juce::int64 copyThrough (juce::AudioFormatReader& reader, const juce::File& output)
{
    auto stream = output.createOutputStream();

    if (stream == nullptr)
        fail ("cannot open the temporary output");

    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
        stream.get(), 48000.0, reader.numChannels, 32, {}, 0));

    if (writer == nullptr)
        fail ("cannot create the output's writer");

    stream.release();
    juce::AudioBuffer<float> block ((int) reader.numChannels, blockSize);
    juce::int64 written = 0;

    for (juce::int64 position = 0; position < reader.lengthInSamples; position += blockSize)
    {
        auto numSamples = (int) std::min<juce::int64> (blockSize, reader.lengthInSamples - position);

        if (! reader.read (&block, 0, numSamples, position, true, true))
            reelsmear::fail ("cannot read the input");

        // A stream's reader cuts its length where the stream ended, inside this block.
        const auto held = (int) juce::jlimit<juce::int64> (0, numSamples, reader.lengthInSamples - position);
        numSamples = held;

        writer->writeFromAudioSampleBuffer (block, 0, numSamples);
        written += numSamples;
    }

    return written;
}

/** A stream read to its end, as from standard input: never more frames than its bytes hold. */
void readStream (const uint8_t* data, size_t size)
{
    reelsmear::render::WavStreamReader reader (new juce::MemoryInputStream (data, size, false));

    if (! reader.isValid())
        return;

    try
    {
        reelsmear::render::checkInputLayout (reader, "stream");
        reelsmear::render::PendingOutputs outputs;
        const auto output = setup->folder.getChildFile ("stream.wav");
        const auto bytesPerFrame = (juce::int64) reader.numChannels * reader.bitsPerSample / 8;

        if (copyThrough (reader, outputs.add (output)) > (juce::int64) size / bytesPerFrame)
            fail ("more frames came out of a stream than it holds");
    }
    catch (const reelsmear::Failure&)
    {
    }

    if (setup->folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*") != 0)
        fail ("a file was left behind");
}

void readPreset (const uint8_t* data, size_t size)
{
    reelsmear::host::VstPresetContents contents;
    const auto read = reelsmear::host::readVstPreset (juce::MemoryBlock (data, size), contents);

    if (read.failed() && (contents.classId.isNotEmpty() || ! contents.componentState.isEmpty()))
        fail ("a refused preset left contents behind");

    if (read.wasOk() && (contents.classId.length() != classIdLength || contents.componentState.getSize() > size))
        fail ("a preset's contents do not lie within the file");
}
}

// The entry points that libFuzzer calls.
extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    setup = new Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;

    const auto extension = data[0] % std::size (extensions);

    if (extension == presetExtension)
    {
        readPreset (data + 1, size - 1);
        return 0;
    }

    if (extension == streamExtension)
    {
        readStream (data + 1, size - 1);
        return 0;
    }

    const auto input = setup->folder.getChildFile (juce::String ("input") + extensions[extension]);
    const auto output = setup->folder.getChildFile ("output.wav");
    input.replaceWithData (data + 1, size - 1);

    try
    {
        reelsmear::render::PendingOutputs outputs;
        auto opened = reelsmear::render::openInputFile (input, setup->formats);
        const auto written = copyThrough (*opened.reader, outputs.add (output));

        if (written > maxFramesIn (input, *opened.reader))
            fail ("more frames came out than the file can hold");

        opened.reader.reset();
        outputs.commit();

        if (! output.existsAsFile())
            fail ("the output was not renamed into place");
    }
    catch (const reelsmear::Failure&)
    {
        // A file the tool refuses: it says why and writes nothing.
    }

    output.deleteFile();
    input.deleteFile();

    if (setup->folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*") != 0)
        fail ("a file was left behind");

    return 0;
}
