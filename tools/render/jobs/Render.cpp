/*
 * Carries out one run of the render tool from its options. It refuses bad outputs first, then
 * reads the automation, opens the input and builds one renderer. That renderer's instance serves
 * the preset, the editor snapshot, and then the audio and plot through a RenderJob. File outputs
 * go where PendingOutputs::add points, and commit() makes them final only after all of them
 * succeeded; standard output streams as it goes. Result lines are gathered in written and printed
 * last.
 */
#include "Render.h"

#include "inputs/AudioFormats.h"
#include "inputs/DemoClip.h"
#include "inputs/InputFile.h"
#include "inputs/SameFile.h"
#include "jobs/RenderJob.h"
#include "outputs/EditorSnapshot.h"
#include "outputs/OutputFiles.h"
#include "PluginHost.h"
#include "report/Messages.h"
#include "report/Progress.h"
#include "setup/Automation.h"
#include "setup/DriftSeed.h"
#include "setup/Failure.h"
#include "setup/InstanceRenderer.h"
#include "setup/PluginSetup.h"
#include "StandardStreams.h"

#include <iostream>
#include <unistd.h>

namespace reelsmear::render
{
namespace
{
    // Compared with the lowercased extension, dot included, so "Plot.PNG" passes and "plot.jpeg"
    // is refused.
    constexpr auto presetExtension = ".vstpreset";
    constexpr auto pictureExtension = ".png";
    constexpr double sampleRateWithoutInput = 48000.0;   // for runs that only write a preset or a snapshot

    //==============================================================================
    struct OutputTarget
    {
        enum class Kind { audio, picture, preset };

        juce::File file;
        juce::String role;   // how the messages name it
        Kind kind;
    };

    // Lists only the outputs the options name, an empty File meaning not asked; the fixed order
    // OUT, plot, snapshot, preset decides which role a duplicate message names first.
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
        const auto extension = target.file.getFileExtension().toLowerCase();

        switch (target.kind)
        {
            case OutputTarget::Kind::audio:
                // A null format means the extension matches no registered format; a known one may
                // still be read-only, which canWrite rejects.
                if (const auto* format = formats.findFormatForFileExtension (extension); format == nullptr || ! canWrite (*format))
                    refuse ("cannot write " + nameOf (target.file) + ": unsupported format '" + extension + "' ("
                            + supportedFormats + ")");
                break;

            case OutputTarget::Kind::picture:
                if (extension != pictureExtension)
                    refuse (target.role + " needs a " + pictureExtension + " file name, not " + nameOf (target.file));
                break;

            case OutputTarget::Kind::preset:
                if (extension != presetExtension)
                    refuse (target.role + " needs a " + presetExtension + " file name, not " + nameOf (target.file));
                break;
        }
    }

    /** Every output may be written: none replaces an input, none exists unless --force, each
        has a folder to go to and a name that says what it holds. */
    void checkOutputs (const Options& o, AudioFormats& formats)
    {
        const auto targets = outputTargets (o);

        // Each target is compared only with those before it, so each pair of duplicates is found
        // once and reported with the earlier role first.
        for (size_t i = 0; i < targets.size(); ++i)
        {
            const auto& [file, role, kind] = targets[i];

            // Standard output takes a WAV stream, whatever it leads to.
            if (kind == OutputTarget::Kind::audio && isStandardOutput (file))
                continue;

            checkExtension (targets[i], formats);

            // The guard skips the comparison when no input file was named.
            if (o.input != juce::File() && sameFile (file, o.input))
                refuse (role + " " + nameOf (file) + " is the input file; it is never overwritten");

            if (o.preset != juce::File() && sameFile (file, o.preset))
                refuse (role + " " + nameOf (file) + " is the preset being read");

            for (size_t j = 0; j < i; ++j)
                if (sameFile (file, targets[j].file))
                    refuse (targets[j].role + " and " + role + " both name " + nameOf (file));

            if (file.isDirectory())
                refuse (role + " " + nameOf (file) + " is a folder");

            // Without --force an existing file stops the run here, before anything is rendered.
            if (file.exists() && ! o.force)
                refuse (nameOf (file) + " exists; add --force to overwrite it");

            // Folders are never created: the output's parent must already exist.
            if (! file.getParentDirectory().isDirectory())
                refuse ("the folder " + nameOf (file.getParentDirectory()) + " does not exist");
        }
    }

    //==============================================================================
    InputAudio openInput (const Options& o, AudioFormats& formats)
    {
        // The demo clip is decoded from an in-memory WAV rather than read from a file.
        if (! o.demo)
            return openInputFile (o.input, formats);

        InputAudio demo;
        // The reader takes the memory stream; JUCE's createReaderFor deletes it itself if the WAV
        // cannot be parsed.
        demo.reader.reset (juce::WavAudioFormat().createReaderFor (new juce::MemoryInputStream (makeDemoClip(), true), true));
        checkInputLayout (*demo.reader, "the demo clip");
        return demo;
    }

    /** The automation as the plot draws it, in each parameter's own units. */
    std::vector<WaveformPlot::Lane> lanesOf (const setup::Automation& automation, juce::AudioPluginInstance& plugin)
    {
        std::vector<WaveformPlot::Lane> lanes;

        // Only parameters with automation points get a lane; the rest are skipped.
        for (const auto& option : setup::parameterOptions)
        {
            const auto points = automation.pointsOf (option);

            if (points.empty())
                continue;

            // Each lane spans the values it takes, so that a small move still shows.
            const auto startValue = setup::realValueOf (setup::parameterFor (plugin, option));
            // The range starts as the single start value and grows with each point: start 0.5 with
            // points 0.2 and 0.8 ends as 0.2 to 0.8.
            WaveformPlot::Lane lane { option.name, option.unit, { startValue, startValue }, startValue, {}, automation.ramp };

            for (const auto& p : points)
            {
                lane.points.emplace_back (p.seconds, p.value);
                lane.range = lane.range.getUnionWith (p.value);
            }

            lanes.push_back (std::move (lane));
        }

        return lanes;
    }

    // Silent under the quiet option; warnings and notes go to std::cerr separately in renderFile.
    void say (const Options& o, const juce::String& line)
    {
        if (! o.quiet)
            printResult (line);
    }

    /** Renders the input into OUT, and the plot when asked; adds what it wrote to written. */
    void renderFile (const Options& o, AudioFormats& formats, InputAudio input, const setup::Automation* automation,
                     setup::InstanceRenderer& renderer, const juce::String& settings,
                     PendingOutputs& outputs, juce::StringArray& written)
    {
        const auto drawPlot = o.plot != juce::File();
        std::vector<WaveformPlot::Lane> lanes;

        // Read from the instance before RenderJob's constructor starts the renderer.
        if (drawPlot && automation != nullptr)
            lanes = lanesOf (*automation, renderer.instance());

        // Standard output is written as it goes: there is no file to rename into place.
        const auto toStream = isStandardOutput (o.output);
        // For standard output the target doubles as the temporary, since nothing is renamed;
        // otherwise the audio goes to the file PendingOutputs hands out.
        RenderJob job (o, std::move (input), renderer, automation, o.output, o.output.getFileName(),
                       toStream ? o.output : outputs.add (o.output), formats, drawPlot);

        // A stream's length is unknown until its end: no percentage to show.
        Progress progress (job.expectedSamples(), o.quiet || isStandardInput (o.input));
        // Order matters: render the whole input and tail, release the instance, then close the
        // output, which fails the run on any write error.
        job.render (&progress);
        job.finish();
        job.closeOutput();

        // Names the source in warnings, notes and the plot's title.
        const auto inputName = o.demo ? juce::String ("demo clip")
                             : isStandardInput (o.input) ? juce::String ("standard input") : o.input.getFileName();

        for (const auto& line : job.warnings())
            std::cerr << "reelsmear-render: warning: " << inputName << ": " << line << std::endl;

        if (job.note().isNotEmpty() && ! o.quiet)
            std::cerr << "reelsmear-render: note: " << inputName << ": " << job.note() << std::endl;

        // Only dereferenced for a file; the stream branch names its format directly.
        const auto* outputFormat = formats.findFormatForFileExtension (o.output.getFileExtension());
        const auto format = toStream ? juce::String ("WAV stream") : formatName (*outputFormat);

        if (drawPlot)
        {
            auto& plot = *job.plot();
            // Lanes built before the render are attached only now, after the waveforms were
            // collected.
            plot.setAutomation (std::move (lanes));
            writePng (plot.draw (juce::String (setup::pluginName) + "   " + inputName + "  >  " + o.output.getFileName(),
                                 settings + "   |   " + job.describe() + ", blocks of " + juce::String (o.blockSize)
                                     + (automation != nullptr ? ", automated" : "")),
                      outputs.add (o.plot), o.plot);
            written.add ("plot " + nameOf (o.plot));
        }

        // A lossy encoder has no bit depth to name; its quality says what it kept.
        const auto depth = outputFormat != nullptr && isLossy (*outputFormat)
                             ? "quality " + juce::String (o.quality.value_or (defaultOggQuality))
                             : bitDepthText (job.bitDepth());
        // Inserted at the front so the audio line prints before the preset and snapshot lines that
        // run() added earlier.
        written.insert (0, (toStream ? juce::String ("standard output") : nameOf (o.output)) + " (" + depth + " " + format + ", "
                               + job.describe() + ", peak " + levelText (job.peak()) + ")");
    }
}

void run (const Options& o)
{
    // The WAV stream needs standard output to itself, so it must not be a terminal and result
    // lines are sent to standard error.
    if (isStandardOutput (o.output))
    {
        if (isatty (STDOUT_FILENO) != 0)
            refuse ("standard output is a terminal; send the WAV stream into a pipe or a file (- | ..., - > out.wav)");

        sendResultsToStandardError();
    }

    AudioFormats formats;
    // All output checks run before the automation, input or plug-in is loaded, so a refused name
    // costs nothing.
    checkOutputs (o, formats);

    if (o.snapshot != juce::File() && ! hasDisplay())
        fail ("--snapshot needs an X display (on a headless machine, run under xvfb-run -a)");

    std::optional<setup::Automation> automation;

    if (o.automation != juce::File())
        automation = setup::readAutomation (o.automation, o.automateRamp);

    InputAudio input;

    if (o.rendersAudio())
        input = openInput (o, formats);

    // Without audio to render, the instance is prepared at 48 kHz for the preset or snapshot.
    const auto sampleRate = input.reader != nullptr ? input.reader->sampleRate : sampleRateWithoutInput;
    setup::InstanceRenderer renderer (o, sampleRate, bundleNamer (o.quiet));
    auto& plugin = renderer.instance();
    // The seed is named only when audio is rendered.
    const auto settings = renderer.describe() + (o.rendersAudio() ? setup::seedText (plugin, o) : juce::String());

    PendingOutputs outputs;
    juce::StringArray written;

    if (o.savePreset != juce::File())
    {
        // The preset is taken from the instance as set up, before any audio passes through it.
        writeBytes (host::getPresetFile (plugin), outputs.add (o.savePreset), o.savePreset);
        written.add ("preset " + nameOf (o.savePreset));
    }

    if (o.snapshot != juce::File())
    {
        writePng (snapshotEditor (plugin), outputs.add (o.snapshot), o.snapshot);
        written.add ("editor snapshot " + nameOf (o.snapshot));
    }

    // input.reader is null when no audio is asked for, since openInput then never ran.
    if (input.reader != nullptr)
        renderFile (o, formats, std::move (input), automation.has_value() ? &*automation : nullptr, renderer, settings,
                    outputs, written);

    // Reached only if every write succeeded; any earlier refuse or fail ends the run before
    // commit.
    outputs.commit();
    say (o, settings);

    for (const auto& line : written)
        say (o, "wrote " + line);

    // Checked last so that a closed standard output still fails the run after everything else was
    // reported.
    if (resultsLost())
        failForLostResults();
}
}
