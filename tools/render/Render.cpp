/*
 * Carries out one run of the tool: checks every output path, opens the input (a file or the
 * generated demo clip), loads and configures the plug-in, then writes a preset, an editor
 * snapshot, and the rendered audio together with its plot. Every output goes through one
 * PendingOutputs, so none of them reaches its target until commit at the end of run, and the
 * "wrote" lines are printed only after that. Rendering feeds the input, followed by a tail of
 * silence, through the plug-in in blocks. It keeps the input's sample rate and channel count and,
 * unless --bits is given, its bit depth.
 */
#include "Render.h"

#include "DemoClip.h"
#include "EditorSnapshot.h"
#include "Failure.h"
#include "OutputFiles.h"
#include "PluginHost.h"
#include "Progress.h"
#include "WaveformPlot.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <sys/stat.h>
#include <unistd.h>

namespace reelsmear::render
{
namespace
{
    constexpr auto pluginName = "REELSMEAR";
    constexpr auto presetExtension = ".vstpreset";
    constexpr auto pictureExtension = ".png";
    constexpr double sampleRateWithoutInput = 48000.0;   // for runs that only write a preset or a snapshot
    // Float input counts as this depth, and bitDepthText names this depth "32-bit float".
    constexpr int floatBitDepth = 32;

    juce::String nameOf (const juce::File& file)   { return file.getFullPathName(); }

    /** The bundle that README command 1 installed, else the one in the build tree. */
    juce::File defaultBundle()
    {
        const auto installed = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                                   .getChildFile (".vst3").getChildFile (juce::String (pluginName) + ".vst3");
        return installed.isDirectory() ? installed : host::builtBundle();
    }

    /** The formats the tool reads and writes. */
    struct AudioFormats : public juce::AudioFormatManager
    {
        AudioFormats()
        {
            // true makes WAV the manager's default format. All the lookups below go by file
            // extension only.
            registerFormat (new juce::WavAudioFormat(), true);
            registerFormat (new juce::AiffAudioFormat(), false);
            registerFormat (new juce::FlacAudioFormat(), false);
        }
    };

    constexpr auto supportedFormats = "WAV, AIFF or FLAC";

    juce::String formatName (const juce::AudioFormat& format)
    {
        // "WAV file" becomes "WAV". A name that does not contain " file" (matched ignoring case)
        // is returned whole.
        return format.getFormatName().upToFirstOccurrenceOf (" file", false, true);
    }

    juce::String bitDepthText (int bits)
    {
        // 16 gives "16-bit"; 32 gives "32-bit float".
        return bits == floatBitDepth ? "32-bit float" : juce::String (bits) + "-bit";
    }

    /** True also when two different paths lead to the same file (links, "./" and the like). */
    bool sameFile (const juce::File& a, const juce::File& b)
    {
        // Equal paths match at once, even when the file does not exist yet.
        if (a == b)
            return true;

        // A device and inode pair identifies a file. A path that stat cannot resolve, such as an
        // output not yet created, never matches.
        struct stat statA {}, statB {};
        return stat (a.getFullPathName().toRawUTF8(), &statA) == 0 && stat (b.getFullPathName().toRawUTF8(), &statB) == 0
            && statA.st_dev == statB.st_dev && statA.st_ino == statB.st_ino;
    }

    //==============================================================================
    struct OutputTarget
    {
        enum class Kind { audio, picture, preset };

        juce::File file;
        juce::String role;   // how the messages name it
        Kind kind;
    };

    // Returns only the outputs that were asked for, always in the order audio, plot, snapshot,
    // preset. That order decides which role is named first in the duplicate message.
    std::vector<OutputTarget> outputTargets (const Options& o)
    {
        using Kind = OutputTarget::Kind;
        const OutputTarget all[] {
            { o.output, "OUT", Kind::audio }, { o.plot, "--plot", Kind::picture },
            { o.snapshot, "--snapshot", Kind::picture }, { o.savePreset, "--save-preset", Kind::preset }
        };

        std::vector<OutputTarget> targets;

        for (const auto& target : all)
            if (target.file != juce::File())
                targets.push_back (target);

        return targets;
    }

    void checkExtension (const OutputTarget& target, AudioFormats& formats)
    {
        // getFileExtension keeps the dot and the text is lower-cased, so "OUT.PNG" matches ".png".
        const auto extension = target.file.getFileExtension().toLowerCase();

        switch (target.kind)
        {
            case OutputTarget::Kind::audio:
                if (formats.findFormatForFileExtension (extension) == nullptr)
                    fail ("cannot write " + nameOf (target.file) + ": unsupported format '" + extension + "' ("
                          + supportedFormats + ")");
                break;

            case OutputTarget::Kind::picture:
                if (extension != pictureExtension)
                    fail (target.role + " needs a " + pictureExtension + " file name, not " + nameOf (target.file));
                break;

            case OutputTarget::Kind::preset:
                if (extension != presetExtension)
                    fail (target.role + " needs a " + presetExtension + " file name, not " + nameOf (target.file));
                break;
        }
    }

    /** Every output may be written: none replaces an input, none exists unless --force, each
        has a folder to go to and a name that says what it holds. */
    void checkOutputs (const Options& o, AudioFormats& formats)
    {
        const auto targets = outputTargets (o);

        for (size_t i = 0; i < targets.size(); ++i)
        {
            const auto& [file, role, kind] = targets[i];
            checkExtension (targets[i], formats);

            // Compared by identity rather than by name, so a link to the input is refused too.
            if (o.input != juce::File() && sameFile (file, o.input))
                fail (role + " " + nameOf (file) + " is the input file; it is never overwritten");

            if (o.preset != juce::File() && sameFile (file, o.preset))
                fail (role + " " + nameOf (file) + " is the preset being read");

            // Each target is compared only with the earlier ones, so each pair is tested once and
            // the earlier role is named first.
            for (size_t j = 0; j < i; ++j)
                if (sameFile (file, targets[j].file))
                    fail (targets[j].role + " and " + role + " both name " + nameOf (file));

            if (file.isDirectory())
                fail (role + " " + nameOf (file) + " is a folder");

            // --force allows replacing an existing file, but never the input or the preset being
            // read; those checks above ignore it.
            if (file.exists() && ! o.force)
                fail (nameOf (file) + " exists; add --force to overwrite it");

            // No folder is created; the parent of each output must already exist.
            if (! file.getParentDirectory().isDirectory())
                fail ("the folder " + nameOf (file.getParentDirectory()) + " does not exist");
        }
    }

    //==============================================================================
    std::unique_ptr<juce::AudioFormatReader> openInputFile (const juce::File& input, AudioFormats& formats)
    {
        if (! input.exists())
            fail ("cannot read " + nameOf (input) + ": no such file");

        if (input.isDirectory())
            fail ("cannot read " + nameOf (input) + ": it is a folder");

        // The format is chosen by extension alone. A file whose contents do not match its
        // extension fails below as not valid.
        auto* format = formats.findFormatForFileExtension (input.getFileExtension());

        if (format == nullptr)
            fail ("cannot read " + nameOf (input) + ": unsupported format '" + input.getFileExtension() + "' ("
                  + supportedFormats + ")");

        auto stream = input.createInputStream();

        if (stream == nullptr || stream->failedToOpen())
            fail ("cannot read " + nameOf (input)
                  + (stream != nullptr ? ": " + stream->getStatus().getErrorMessage() : juce::String()));

        // false: the reader does not delete the stream when it fails to open, so on that path the
        // unique_ptr still owns the stream and frees it.
        std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (stream.get(), false));

        if (reader == nullptr)
            fail ("cannot read " + nameOf (input) + ": not a valid " + formatName (*format) + " file (damaged?)");

        stream.release();   // the reader owns it now
        return reader;
    }

    std::unique_ptr<juce::AudioFormatReader> openInput (const Options& o, AudioFormats& formats)
    {
        std::unique_ptr<juce::AudioFormatReader> reader;

        if (o.demo)
            reader.reset (juce::WavAudioFormat().createReaderFor (new juce::MemoryInputStream (makeDemoClip(), true), true));
        else
            reader = openInputFile (o.input, formats);

        const auto name = o.demo ? juce::String ("the demo clip") : nameOf (o.input);

        // Checked before the header sanity test, so a six-channel file gets this message rather
        // than "damaged header".
        if (reader->numChannels > 2)
            fail (name + " has " + juce::String (reader->numChannels) + " channels; REELSMEAR takes mono or stereo");

        // A file with zero channels, a rate of zero or less, or a negative length would break the
        // block loop and the writer, so it is refused here.
        if (reader->numChannels < 1 || reader->sampleRate <= 0.0 || reader->lengthInSamples < 0)
            fail ("cannot read " + name + ": damaged header");

        return reader;
    }

    //==============================================================================
    std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const Options& o, double sampleRate)
    {
        const auto bundle = o.plugin != juce::File() ? o.plugin : defaultBundle();

        if (! bundle.exists())
            fail ("cannot load the plug-in " + nameOf (bundle) + ": no such bundle");

        juce::String error;
        // When host::load returns null, error holds its reason.
        auto plugin = host::load (bundle, sampleRate, o.blockSize, error);

        if (plugin == nullptr)
            fail ("cannot load the plug-in " + nameOf (bundle) + ": " + error);

        if (plugin->getName() != pluginName)
            fail (nameOf (bundle) + " holds " + plugin->getName() + ", not " + pluginName);

        return plugin;
    }

    juce::String numberText (float value)
    {
        return value == std::floor (value) ? juce::String ((int) value) : juce::String (value);
    }

    juce::AudioProcessorParameter& parameterFor (juce::AudioPluginInstance& plugin, const ParameterOption& option)
    {
        auto* parameter = host::findParameter (plugin, option.name);

        if (parameter == nullptr)
            fail ("the plug-in has no parameter " + juce::String (option.name));

        return *parameter;
    }

    /** The preset first, then the parameters given on the command line over it. */
    void applySettings (juce::AudioPluginInstance& plugin, const Options& o)
    {
        if (o.preset != juce::File())
        {
            juce::MemoryBlock preset;

            if (o.preset.isDirectory() || ! o.preset.loadFileAsData (preset))
                fail ("cannot read the preset " + nameOf (o.preset));

            juce::String error;

            if (! host::setPresetFile (plugin, preset, error))
                fail ("cannot use the preset " + nameOf (o.preset) + ": " + error);
        }

        // Command-line values are set after the preset, so they win over it. A value outside its
        // range stops the run, and the message states the range, for example "0 to 1000", followed
        // by the unit.
        for (const auto& p : o.parameters)
        {
            auto& parameter = parameterFor (plugin, *p.option);
            const auto range = host::realRange (parameter);

            if (p.value < range.getStart() || p.value > range.getEnd())
                fail (juce::String (p.option->option) + " " + p.text + " is outside its range: "
                      + numberText (range.getStart()) + " to " + numberText (range.getEnd()) + " " + p.option->unit);

            host::setRealValue (parameter, p.value);
        }
    }

    /** The settings as the plug-in itself prints them: "Warp 25.0 %, Stretch 300 ms, ...". */
    juce::String describeSettings (juce::AudioPluginInstance& plugin)
    {
        juce::StringArray settings;

        // Each option is read back from the plug-in after applySettings, so the text shows the
        // values the plug-in holds, including those the preset set.
        for (const auto& option : parameterOptions)
            settings.add (juce::String (option.name) + " " + parameterFor (plugin, option).getCurrentValueAsText()
                          + " " + option.unit);

        return settings.joinIntoString (", ");
    }

    //==============================================================================
    void prepare (juce::AudioPluginInstance& plugin, int numChannels, double sampleRate, int blockSize)
    {
        const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);

        if (! plugin.setBusesLayout (layout))
            fail ("the plug-in refused the " + set.getDescription() + " layout");

        plugin.setNonRealtime (true);
        plugin.prepareToPlay (sampleRate, blockSize);
    }

    std::unique_ptr<juce::AudioFormatWriter> createWriter (AudioFormats& formats, const juce::File& target,
                                                           const juce::File& temporary, const juce::AudioFormatReader& reader,
                                                           int bits)
    {
        // checkOutputs has already matched this extension to a format, so format is not null here.
        auto* format = formats.findFormatForFileExtension (target.getFileExtension());

        // The suggestions list only the depths 16, 24 and 32 that the format allows. For example,
        // a format offering 8, 16, 24 and 32 suggests "--bits 16 or --bits 24 or --bits 32".
        if (! format->getPossibleBitDepths().contains (bits))
        {
            juce::StringArray choices;

            for (auto b : format->getPossibleBitDepths())
                if (b == 16 || b == 24 || b == floatBitDepth)
                    choices.add ("--bits " + juce::String (b));

            fail ("cannot write " + bitDepthText (bits) + " " + formatName (*format) + "; use "
                  + choices.joinIntoString (" or "));
        }

        // The stream opens the temporary file, not the target. The message names the target's
        // folder, where the temporary file lives.
        auto stream = temporary.createOutputStream();

        if (stream == nullptr || stream->failedToOpen())
            fail ("cannot write in " + nameOf (target.getParentDirectory())
                  + (stream != nullptr ? ": " + stream->getStatus().getErrorMessage() : juce::String()));

        // {} and 0 mean no metadata and the format's first quality option.
        std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), reader.sampleRate,
                                                                                  reader.numChannels, bits, {}, 0));

        if (writer == nullptr)
            fail ("cannot write " + bitDepthText (bits) + " " + formatName (*format) + " at "
                  + juce::String (reader.sampleRate) + " Hz");

        stream.release();   // the writer owns it now
        return writer;
    }

    /** Runs the input and then the tail's silence through the plug-in, block by block as a
        host does, writing what comes out. */
    void renderAudio (juce::AudioFormatReader& reader, juce::AudioPluginInstance& plugin, juce::AudioFormatWriter& writer,
                      int blockSize, juce::int64 totalSamples, WaveformPlot* plot, Progress& progress)
    {
        const auto numChannels = (int) reader.numChannels;
        // One buffer sized for a full block. Each pass wraps its first numSamples frames without
        // allocating.
        juce::AudioBuffer<float> storage (numChannels, blockSize);
        juce::MidiBuffer midi;

        for (juce::int64 position = 0; position < totalSamples; position += blockSize)
        {
            // The last block is shorter. For example, 10,000 samples in blocks of 4,096 give
            // blocks of 4,096, 4,096 and 1,808.
            const auto numSamples = (int) std::min<juce::int64> (blockSize, totalSamples - position);
            juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), numChannels, numSamples);
            // Cleared first, so whatever the read does not fill reaches the plug-in as silence;
            // that silence is the tail.
            block.clear();

            // Zero or negative once position passes the end of the input, so the tail reads
            // nothing. For example, with 5,000 input samples and blocks of 4,096, the second block
            // reads 904 samples and leaves 3,192 silent.
            const auto inputSamples = std::min<juce::int64> (numSamples, reader.lengthInSamples - position);

            if (inputSamples > 0 && ! reader.read (&block, 0, (int) inputSamples, position, true, true))
                fail ("cannot read the input past sample " + juce::String (position) + " (damaged?)");

            // The plot sees each block before the plug-in overwrites it in place, and again after.
            if (plot != nullptr)
                plot->addInput (block);

            plugin.processBlock (block, midi);

            if (plot != nullptr)
                plot->addOutput (block);

            // Writes numSamples rather than the buffer's capacity, so the file holds exactly
            // totalSamples frames.
            if (! writer.writeFromAudioSampleBuffer (block, 0, numSamples))
                fail ("cannot write the output (disk full?)");

            // Progress is counted in samples out of totalSamples, tail included.
            progress.update (position + numSamples);
        }

        progress.finish();
    }

    juce::String durationText (juce::int64 samples, double sampleRate)
    {
        return juce::String ((double) samples / sampleRate, 2) + " s";
    }

    void say (const Options& o, const juce::String& line)
    {
        if (! o.quiet)
            std::cout << line << std::endl;
    }

    /** Renders the input into OUT, and the plot when asked; adds what it wrote to written. */
    void renderFile (const Options& o, AudioFormats& formats, juce::AudioFormatReader& reader,
                     juce::AudioPluginInstance& plugin, const juce::String& settings,
                     PendingOutputs& outputs, juce::StringArray& written)
    {
        const auto sampleRate = reader.sampleRate;
        const auto numChannels = (int) reader.numChannels;
        // The tail is --tail's seconds, or else the tail the plug-in reports, rounded to whole
        // samples. For example, 2.5 s at 48,000 Hz gives 120,000 samples.
        const auto tailSamples = (juce::int64) std::llround (o.tailSeconds.value_or (plugin.getTailLengthSeconds()) * sampleRate);
        const auto totalSamples = reader.lengthInSamples + tailSamples;
        const auto inputBits = reader.usesFloatingPointData ? floatBitDepth : (int) reader.bitsPerSample;
        // --bits wins. Otherwise the input's depth is kept, and float input stays 32-bit float.
        const auto bits = o.bitDepth.value_or (inputBits);

        // The writer fills the temporary file that add stages for OUT; commit in run later moves
        // it onto OUT.
        auto writer = createWriter (formats, o.output, outputs.add (o.output), reader, bits);
        std::unique_ptr<WaveformPlot> plot;

        // The plot is sized for the whole render and also told where the input ends and the tail
        // begins.
        if (o.plot != juce::File())
            plot = std::make_unique<WaveformPlot> (totalSamples, reader.lengthInSamples, numChannels, sampleRate);

        // The writer is opened before the plug-in is prepared, so an unusable bit depth or folder
        // fails before any processing starts.
        prepare (plugin, numChannels, sampleRate, o.blockSize);
        Progress progress (totalSamples, o.quiet);
        renderAudio (reader, plugin, *writer, o.blockSize, totalSamples, plot.get(), progress);
        // Pairs with the prepareToPlay in prepare.
        plugin.releaseResources();
        writer.reset();   // completes the file's header

        const auto format = formatName (*formats.findFormatForFileExtension (o.output.getFileExtension()));
        const auto inputName = o.demo ? juce::String ("demo clip") : o.input.getFileName();
        const auto layout = numChannels == 1 ? "mono" : "stereo";
        // For example, "48000 Hz stereo, 3.00 s + 2.50 s tail", shared by the summary line and the
        // plot's caption.
        const auto details = juce::String (sampleRate, 0) + " Hz " + layout + ", " + durationText (reader.lengthInSamples, sampleRate)
                           + " + " + durationText (tailSamples, sampleRate) + " tail";

        if (plot != nullptr)
        {
            // The plot's PNG goes to its own staged temporary file, committed together with the
            // audio.
            writePng (plot->draw (juce::String (pluginName) + "   " + inputName + "  >  " + o.output.getFileName(),
                                  settings + "   |   " + details + ", blocks of " + juce::String (o.blockSize)),
                      outputs.add (o.plot));
            written.add ("plot " + nameOf (o.plot));
        }

        // OUT's line is put first even though it is added last, after the preset, snapshot and
        // plot lines.
        written.insert (0, nameOf (o.output) + " (" + bitDepthText (bits) + " " + format + ", " + details + ")");
    }
}

void run (const Options& o)
{
    AudioFormats formats;
    // Every output is checked before anything is opened or loaded, so a bad name fails at once.
    checkOutputs (o, formats);

    if (o.snapshot != juce::File() && ! hasDisplay())
        fail ("--snapshot needs an X display (on a headless machine, run under xvfb-run -a)");

    std::unique_ptr<juce::AudioFormatReader> reader;

    // Only a run with OUT opens an input; runs that only write a preset or a snapshot leave reader
    // null.
    if (o.rendersAudio())
        reader = openInput (o, formats);

    // The input's own rate is used when there is one, so the plug-in runs at the rate it will
    // render at.
    const auto sampleRate = reader != nullptr ? reader->sampleRate : sampleRateWithoutInput;
    auto plugin = loadPlugin (o, sampleRate);
    applySettings (*plugin, o);
    // Described after applySettings, so the text shows the final values; it is printed at the end
    // and drawn on the plot.
    const auto settings = describeSettings (*plugin);

    PendingOutputs outputs;
    juce::StringArray written;

    // The preset is saved after the command-line parameters are applied, so it holds them too.
    if (o.savePreset != juce::File())
    {
        writeBytes (host::getPresetFile (*plugin), outputs.add (o.savePreset));
        written.add ("preset " + nameOf (o.savePreset));
    }

    if (o.snapshot != juce::File())
    {
        // The snapshot is taken before rendering, while the plug-in holds exactly the applied
        // settings.
        writePng (snapshotEditor (*plugin), outputs.add (o.snapshot));
        written.add ("editor snapshot " + nameOf (o.snapshot));
    }

    if (reader != nullptr)
        renderFile (o, formats, *reader, *plugin, settings, outputs, written);

    // No target is touched until this point; every file written before it is still a staged
    // temporary.
    outputs.commit();
    // Printed only after commit, so every "wrote" line names a file that is already in place.
    say (o, settings);

    for (const auto& line : written)
        say (o, "wrote " + line);
}
}
