// libFuzzer target: every input is an audio file that the render tool is asked to render, or a
// preset it is asked to apply. The first byte chooses the name's extension (WAV, AIFF, FLAC,
// .vstpreset), the rest is the file. An audio file goes
// through the tool's own input path: opened and bounded, then streamed block by block into a
// temporary output that is renamed into place, as a render does (without the plug-in, whose
// tail adds a fixed length).
//
// After every input: no crash, hang or sanitizer report; no more frames come out than the file
// can hold (for WAV and AIFF, the frames its bytes hold; for FLAC, a generous bound of what
// libFLAC can decode from that many bytes); and no file is left behind but the output. A preset
// goes through the preset reader that every program of ours applies presets with: it reads
// nothing outside the file, and what it returns lies within it.
#include "Failure.h"
#include "InputFile.h"
#include "OutputFiles.h"
#include "VstPresetFile.h"

#include <cstdlib>

namespace
{
constexpr const char* extensions[] { ".wav", ".aiff", ".flac", ".vstpreset" };
constexpr size_t presetExtension = 3;
constexpr int classIdLength = 32;
constexpr int blockSize = 4096;
// A FLAC frame of one constant subframe per channel takes about ten bytes for 65535 samples.
constexpr juce::int64 maxFlacFramesPerByte = 8192;

struct Setup
{
    Setup()
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("reelsmear-input-fuzz", {});
        folder.createDirectory();
        formats.registerFormat (new juce::WavAudioFormat(), true);
        formats.registerFormat (new juce::AiffAudioFormat(), false);
        formats.registerFormat (new juce::FlacAudioFormat(), false);
    }

    juce::File folder;
    juce::AudioFormatManager formats;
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

    if (file.hasFileExtension (".flac"))
        return bytes * maxFlacFramesPerByte;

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
        const auto numSamples = (int) std::min<juce::int64> (blockSize, reader.lengthInSamples - position);

        if (! reader.read (&block, 0, numSamples, position, true, true))
            reelsmear::render::fail ("cannot read the input");

        writer->writeFromAudioSampleBuffer (block, 0, numSamples);
        written += numSamples;
    }

    return written;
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
    catch (const reelsmear::render::Failure&)
    {
        // A file the tool refuses: it says why and writes nothing.
    }

    output.deleteFile();
    input.deleteFile();

    if (setup->folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*") != 0)
        fail ("a file was left behind");

    return 0;
}
