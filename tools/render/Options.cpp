/*
 * Turns the command line into an Options value and refuses any line it cannot make sense of.
 * readOptions works on a copy of the argument list and calls the takers in a fixed order. Each
 * taker removes what it reads, so whatever is left at the end is positional names, and any option
 * still there is unknown. Some takers check values set by earlier ones: the library settings read
 * --force, --format reads --bits, and the batch inputs read the file options. parseOptions wraps
 * the whole reading so that every failure raised inside it goes out through refuse.
 */
#include "Options.h"
#include "jobs/UsableCores.h"
#include "setup/DriftSeed.h"
#include "setup/Failure.h"
#include "setup/NumberText.h"
#include "StandardStreams.h"

#include <cmath>

namespace reelsmear::render
{
namespace
{
    constexpr int maxBlockSize = 65536;
    // One hour, the bound for both a fixed tail and the cap of an automatic one.
    constexpr double maxTailSeconds = 3600.0;
    constexpr int maxJobs = 64;
    constexpr int maxShards = 1000000;
    constexpr int maxQuality = 10;

    /** Takes "--name VALUE" or "--name=VALUE" out of the list. JUCE's ArgumentList reads a long
        option's value only after "=", and people type a space as often. */
    std::optional<juce::String> takeValue (juce::ArgumentList& args, const juce::String& option)
    {
        // The index covers both spellings, "--name VALUE" and "--name=VALUE", which the '=' test
        // below tells apart.
        const auto index = args.indexOfOption (option);

        if (index < 0)
            return std::nullopt;

        juce::String value;
        const auto argument = args[index];

        if (argument.text.containsChar ('='))
        {
            value = argument.getLongOptionValue();
            // The taken argument is removed so the duplicate check below and the final
            // unknown-option check do not see it again.
            args.arguments.remove (index);
        }
        else
        {
            // "--name" as the last argument has nothing after it to take.
            if (index + 1 >= args.size())
                fail (option + " needs a value");

            value = args[index + 1].text;
            // Name and value go together, so the value is not later read as a positional file
            // name.
            args.arguments.removeRange (index, 2);
        }

        if (value.isEmpty())
            fail (option + " needs a value");

        // After the first occurrence is removed, any further one is a repeat: "--tail 2 --tail=3"
        // fails here.
        if (args.containsOption (option))
            fail (option + " is given more than once");

        return value;
    }

    /** An on/off option: given twice it is given once, as GNU tools take one, so that a script
        may add it to a command line that may already hold it. */
    bool takeFlag (juce::ArgumentList& args, const juce::String& option)
    {
        bool found = false;

        // Every copy is removed, so "--force --force" counts as one and leaves nothing behind to
        // be reported as an unknown option.
        while (args.removeOptionIfFound (option))
            found = true;

        return found;
    }

    juce::File fileArgument (const juce::String& text)
    {
        // Resolves a name the way ArgumentList resolves file arguments, so positional names and
        // option values are treated alike.
        return juce::ArgumentList::Argument { text }.resolveAsFile();
    }

    std::optional<juce::File> takeFile (juce::ArgumentList& args, const juce::String& option)
    {
        const auto value = takeValue (args, option);

        if (! value.has_value())
            return std::nullopt;

        // Catches a forgotten value such as "--plot --force", which would otherwise take --force
        // as the file name.
        if (value->startsWith ("--"))
            fail (option + " needs a file name, not " + *value);

        return juce::ArgumentList::Argument { *value }.resolveAsFile();
    }

    /** The whole text as a finite number, or a failure naming the option. */
    double parseNumber (const juce::String& option, const juce::String& text)
    {
        const auto value = setup::finiteNumberIn (text.toStdString());

        if (! value.has_value())
            fail (option + " expects a number, not '" + text + "'");

        return *value;
    }

    int parseWholeNumber (const juce::String& option, const juce::String& text, int low, int high)
    {
        const auto value = parseNumber (option, text);

        // For example, --jobs 2.5 fails because its floor differs, and --jobs 65 fails above 64;
        // the cast is reached only for whole numbers inside the range.
        if (value != std::floor (value) || value < low || value > high)
            fail (option + " " + text + " is outside its range: a whole number from "
                  + juce::String (low) + " to " + juce::String (high));

        return (int) value;
    }

    double parseTailSeconds (const juce::String& what, const juce::String& text)
    {
        const auto seconds = parseNumber (what, text);

        // Zero is allowed and means no tail at all.
        if (seconds < 0.0 || seconds > maxTailSeconds)
            fail (what + " is outside its range: 0 to " + juce::String (maxTailSeconds, 0) + " seconds");

        return seconds;
    }

    void takeParameters (juce::ArgumentList& args, Options& options)
    {
        // Each parameter option may appear once; its number is kept with its text and table entry,
        // and no range is checked here.
        for (const auto& p : setup::parameterOptions)
            if (const auto text = takeValue (args, p.option))
                options.parameters.push_back ({ &p, *text, (float) parseNumber (p.option, *text) });
    }

    void takeRenderSettings (juce::ArgumentList& args, Options& options)
    {
        if (const auto text = takeValue (args, "--block"))
            options.blockSize = parseWholeNumber ("--block", *text, 1, maxBlockSize);

        // The value is taken once and then sorted: "auto" and "auto:N" set the automatic tail,
        // "autox" fails below, and a plain number such as "5" goes to the fixed tail.
        if (const auto text = takeValue (args, "--tail"); text.has_value() && text->startsWith ("auto"))
        {
            options.tailAuto = true;

            if (*text != "auto")
            {
                if (! text->startsWith ("auto:"))
                    fail ("--tail expects SECONDS, auto or auto:SECONDS, not '" + *text + "'");

                options.tailCapSeconds = parseTailSeconds ("--tail " + *text, text->fromFirstOccurrenceOf (":", false, false));

                // "auto:0" passes the range check above but would allow no tail at all, so it is
                // refused.
                if (options.tailCapSeconds <= 0.0)
                    fail ("--tail " + *text + ": the longest automatic tail must be more than 0 seconds");
            }
        }
        else if (text.has_value())
        {
            options.tailSeconds = parseTailSeconds ("--tail " + *text, *text);
        }

        if (const auto text = takeValue (args, "--bits"))
        {
            // The range check reports values such as 8 or 40; 20 is inside the range and fails
            // only at the set check below.
            const auto bits = parseWholeNumber ("--bits", *text, 16, 32);

            if (bits != 16 && bits != 24 && bits != 32)
                fail ("--bits " + *text + " is not one of 16, 24 (integer) or 32 (float)");

            options.bitDepth = bits;
        }

        if (const auto text = takeValue (args, "--quality"))
            options.quality = parseWholeNumber ("--quality", *text, 0, maxQuality);

        const auto seed = takeValue (args, "--seed");
        options.seedGiven = seed.has_value();
        // Without --seed a freshly drawn seed is still stored, and seedGiven tells the two cases
        // apart.
        options.seed = seed.has_value() ? setup::parseSeed (*seed) : setup::drawSeed();
    }

    void takeFiles (juce::ArgumentList& args, Options& options)
    {
        options.preset = takeFile (args, "--preset").value_or (juce::File());
        options.savePreset = takeFile (args, "--save-preset").value_or (juce::File());
        options.plot = takeFile (args, "--plot").value_or (juce::File());
        options.snapshot = takeFile (args, "--snapshot").value_or (juce::File());
        options.plugin = takeFile (args, "--plugin").value_or (juce::File());
        options.automation = takeFile (args, "--automate").value_or (juce::File());
        options.automateRamp = takeFlag (args, "--automate-ramp");

        // The ramp flag alone has nothing to ramp between, so it is refused.
        if (options.automateRamp && options.automation == juce::File())
            fail ("--automate-ramp needs --automate FILE");
    }

    /** "K/N", with K from 1 to N. */
    void takeShard (juce::ArgumentList& args, Options& options)
    {
        const auto text = takeValue (args, "--shard");

        if (! text.has_value())
            return;

        if (! text->containsChar ('/'))
            fail ("--shard expects K/N, such as 3/8, not '" + *text + "'");

        // N is read first so that it can bound K: "3/8" gives N 8 and K 3, "9/8" fails on K, and
        // "3/8/2" fails because "8/2" is not a number.
        options.numShards = parseWholeNumber ("--shard " + *text + ": N", text->fromFirstOccurrenceOf ("/", false, false), 1, maxShards);
        options.shard = parseWholeNumber ("--shard " + *text + ": K", text->upToFirstOccurrenceOf ("/", false, false), 1, options.numShards);
    }

    void takeLibrarySettings (juce::ArgumentList& args, Options& options)
    {
        options.recursive = takeFlag (args, "--recursive");
        options.skipExisting = takeFlag (args, "--skip-existing");
        options.filesFrom = takeValue (args, "--files-from").value_or (juce::String());

        // "-" stays as it is, meaning standard input; any other name becomes a full path.
        if (options.filesFrom.isNotEmpty() && options.filesFrom != "-")
            options.filesFrom = fileArgument (options.filesFrom).getFullPathName();

        options.base = takeFile (args, "--base").value_or (juce::File());
        options.manifest = takeFile (args, "--manifest").value_or (juce::File());
        takeShard (args, options);

        if (options.base != juce::File() && options.filesFrom.isEmpty())
            fail ("--base DIR is for the paths of --files-from");

        // This sees --force only because readOptions takes it before calling the batch settings.
        if (options.skipExisting && options.force)
            fail ("--skip-existing and --force contradict each other: keep the existing outputs, or overwrite them");

        // The extension list separated by ';' accepts either .csv or .jsonl.
        if (options.manifest != juce::File() && ! options.manifest.hasFileExtension ("csv;jsonl"))
            fail ("--manifest " + options.manifest.getFileName() + ": the name must end in .csv or .jsonl");
    }

    void takeBatchSettings (juce::ArgumentList& args, Options& options)
    {
        options.outDir = takeFile (args, "--out-dir").value_or (juce::File());
        // The default is the usable core count, clamped to 1..64, before --jobs can override it.
        options.jobs = juce::jlimit (1, maxJobs, usableCores());

        const auto jobs = takeValue (args, "--jobs");

        if (jobs.has_value())
            options.jobs = parseWholeNumber ("--jobs", *jobs, 1, maxJobs);

        if (const auto text = takeValue (args, "--format"))
        {
            if (! juce::StringArray { "wav", "aiff", "flac", "ogg" }.contains (text->toLowerCase()))
                fail ("--format " + *text + " is not one of wav, aiff, flac or ogg");

            // Stored in lower case with a leading dot, ready to be appended to a file name:
            // "--format FLAC" gives ".flac".
            options.format = "." + text->toLowerCase();

            // bitDepth is already set at this point because takeRenderSettings runs before this.
            if (options.format == ".ogg" && options.bitDepth.has_value())
                fail ("--bits does not apply to Ogg Vorbis: its encoder keeps no bit depth (--quality 0 to 10 sets its size)");
        }

        takeLibrarySettings (args, options);

        // The check uses jobs.has_value() rather than options.jobs, because options.jobs always
        // holds a default.
        if (! options.isBatch() && (options.format.isNotEmpty() || jobs.has_value()))
            fail ("--format and --jobs are for a batch: IN... --out-dir DIR");

        if (! options.isBatch() && options.isLibraryRun())
            fail ("--recursive, --files-from, --skip-existing, --manifest and --shard are for a batch: IN... --out-dir DIR");
    }

    /** A batch's inputs: every name left on the line. It draws no single plot or snapshot. */
    void takeBatchInputs (const juce::StringArray& positional, Options& options)
    {
        if (options.demo)
            fail ("--demo renders one clip; it takes no --out-dir");

        if (positional.isEmpty() && options.filesFrom.isEmpty())
            fail ("--out-dir DIR needs at least one input file, or --files-from (see --help)");

        if (options.plot != juce::File() || options.snapshot != juce::File() || options.savePreset != juce::File())
            fail ("--plot, --snapshot and --save-preset are for a single render, not a batch");

        for (const auto& name : positional)
        {
            if (name == "-")
                fail ("a batch reads files; '-' (standard input) is for a single render, - OUT");

            options.inputs.add (fileArgument (name));
        }
    }

    /** What is left must be the input and output files of a render, or nothing at all when the
        run only writes a preset or a snapshot. */
    void takeInputAndOutput (const juce::ArgumentList& args, const juce::StringArray& operands, Options& options)
    {
        juce::StringArray positional;

        for (const auto& a : args.arguments)
        {
            // Every known option has been taken by now, so any option left is unknown; the length
            // test lets a lone "-" (a standard stream) through as a name.
            if (a.isOption() && a.text.length() > 1)
                fail ("unknown option " + a.text + " (see --help)");

            positional.add (a.text);
        }

        // Names after "--" are added without the option check, so a file named "-x" can be given
        // there.
        positional.addArray (operands);

        if (options.isBatch())
            return takeBatchInputs (positional, options);

        if (options.demo)
        {
            if (! positional.isEmpty())
                fail ("--demo OUT takes no input file, but got " + positional.joinIntoString (" "));

            return;
        }

        const bool writesSomethingElse = options.savePreset != juce::File() || options.snapshot != juce::File();

        // A run that only writes a preset or a snapshot may have no IN and OUT at all.
        if (positional.isEmpty() && writesSomethingElse)
        {
            if (options.plot != juce::File() || options.automation != juce::File())
                fail ("--plot and --automate need a render: give IN and OUT, or --demo OUT");

            return;
        }

        if (positional.size() != 2)
            fail ("expected an input and an output file, IN OUT (see --help)");

        // "-" maps to the standard streams instead of a file in the current folder.
        options.input = positional[0] == "-" ? standardInput : fileArgument (positional[0]);
        options.output = positional[1] == "-" ? standardOutput : fileArgument (positional[1]);

        if (options.plot != juce::File() && isStandardInput (options.input))
            fail ("--plot needs an input file: a stream's length is known only at its end");
    }

    /** --quality sizes an Ogg Vorbis stream and means nothing to any other output: a single
        render that writes none is refused, as --bits is for Ogg. A batch's outputs are checked
        once they are planned. */
    void checkQualityHasOggOutput (const Options& options)
    {
        // A batch is skipped here, and so is an .ogg output, since quality applies to it.
        if (! options.quality.has_value() || options.isBatch() || options.output.hasFileExtension ("ogg"))
            return;

        // For example, "--quality 3 in.wav out.flac" is refused with "out.flac" named in the
        // message.
        const auto output = options.output == juce::File() ? juce::String ("no output")
                          : isStandardOutput (options.output) ? juce::String ("a WAV stream")
                          : options.output.getFileName();
        fail ("--quality is for Ogg Vorbis outputs, and this run writes " + output + " (--bits sets the depth of the others)");
    }

    Options readOptions (juce::ArgumentList args, const juce::StringArray& operands, bool demo)
    {
        Options options;

        if (demo)
        {
            options.demo = true;
            // For --demo OUT the output is the value of --demo itself.
            options.output = *takeFile (args, "--demo");
        }

        // These two flags are taken first because later takers check --force.
        options.force = takeFlag (args, "--force");
        options.quiet = takeFlag (args, "--quiet");
        takeParameters (args, options);
        takeRenderSettings (args, options);
        takeFiles (args, options);
        takeBatchSettings (args, options);
        // This comes last of the takers, as it treats everything still left as positional names.
        takeInputAndOutput (args, operands, options);
        checkQualityHasOggOutput (options);
        return options;
    }
}

Options parseOptions (const juce::ArgumentList& args, const juce::StringArray& operands, bool demo)
{
    // Whatever the options' reader refuses is the command line's fault.
    try
    {
        return readOptions (args, operands, demo);
    }
    catch (const Failure& failure)
    {
        refuse (failure.message());
    }
}

juce::String describeOptions()
{
    // Printed by --help. Nothing ties this text to the takers above, so an option added there must
    // be added here by hand.
    return "Options:\n"
           "  --warp N              Warp, 0 to 100 %\n"
           "  --stretch MS          Stretch, 10 to 2000 ms\n"
           "  --feedback N          Feedback, 0 to 120 %\n"
           "  --preset FILE         start from a .vstpreset (options above override it)\n"
           "  --save-preset FILE    write the resulting settings as a .vstpreset\n"
           "  --out-dir DIR         a batch: render every IN... into DIR under its own name\n"
           "  --format wav|aiff|flac|ogg  a batch's output format (default: as each input; WAV for MP3 inputs)\n"
           "  --jobs N              files rendered at once in a batch, 1 to 64 (default: the cores the process\n"
           "                        may use: its CPU affinity, within a cgroup CPU quota)\n"
           "  --recursive           a folder among the inputs renders every readable file under it into\n"
           "                        DIR at the same relative path (links to files followed, to folders not)\n"
           "  --files-from FILE|-   more inputs, one path a line (- reads standard input; blank lines and\n"
           "                        # comments skipped); each output goes under its file name alone\n"
           "  --base DIR            with --files-from: each output goes under its path below DIR instead\n"
           "  --skip-existing       leave inputs whose output exists alone, to resume a run\n"
           "  --manifest FILE       append a record per input to FILE.csv or FILE.jsonl as files end\n"
           "  --shard K/N           render only the K-th of N slices of the whole list (1 <= K <= N)\n"
           "  --automate FILE       parameter moves over time: lines 'SECONDS PARAMETER VALUE', # comments\n"
           "  --automate-ramp       ramp linearly between the automation's points instead of stepping\n"
           "  --block N             samples per processing block, 1 to 65536 (default 512)\n"
           "  --tail SECONDS|auto[:MAX]  silence rendered after the input (default: the plug-in's tail, 2 s);\n"
           "                        auto: until the echoes stay below -90 dBFS, for at most MAX seconds\n"
           "                        (default 60); where Feedback reaches 100 % the echoes never die, and the\n"
           "                        tail runs to MAX\n"
           "  --bits 16|24|32       output samples: 16/24-bit integer or 32-bit float (default: as the input);\n"
           "                        32 for WAV only (AIFF and FLAC hold no float); none for Ogg Vorbis\n"
           "  --quality N           Ogg Vorbis outputs only: 0 (smallest, about 64 kbps) to 10 (about 500 kbps),\n"
           "                        default 5\n"
           "  --seed N              start the drift noise from N, 0 to 281474976710655, to repeat a render\n"
           "                        (default: a new seed, printed with the settings; VST3 bundle only)\n"
           "  --plugin PATH         the .vst3 or .lv2 bundle to load; by default the first REELSMEAR.vst3 in\n"
           "                        ~/.vst3, beside this program (../lib/vst3), /usr/local/lib/vst3, /usr/lib/vst3\n"
           "  --plot PNG            draw input and output waveforms, and the automation, into a PNG\n"
           "  --snapshot PNG        save the plug-in's editor as a PNG (needs a display, e.g. xvfb-run -a)\n"
           "  --force               overwrite existing output files\n"
           "  -q, --quiet           no progress, no summary, no notes, no name of the bundle loaded\n"
           "  --                    the end of the options: the names after it are files, even one that\n"
           "                        starts with -\n"
           "A batch: reelsmear-render IN... --out-dir DIR [options].\n"
           "IN OUT may be left out when a run only writes --save-preset or --snapshot.\n"
           "IN or OUT may be '-': a WAV stream on standard input or output; messages then go to standard error.\n"
           "Formats, chosen by the file name's extension, mono or stereo: WAV, AIFF, FLAC and Ogg Vorbis are read\n"
           "and written; MP3 is read only.\n";
}
}
