#include "inputs/InputList.h"
#include "jobs/Batch.h"
#include "jobs/Render.h"
#include "Options.h"
#include "outputs/EditorSnapshot.h"
#include "outputs/Manifest.h"
#include "outputs/OutputFiles.h"
#include "outputs/StaleTemporaries.h"
#include "plan/BatchPlan.h"
#include "setup/Failure.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
    constexpr auto version = "reelsmear-render " REELSMEAR_VERSION;
    constexpr auto introduction =
        "reelsmear-render: renders audio files through the REELSMEAR tape delay plug-in, loaded from\n"
        "its VST3 or LV2 bundle as a host loads it; writes and reads .vstpreset files; draws plots.";

    // One entry a line, "  STATUS  meaning": the manual page's EXIT STATUS section is made from it.
    constexpr auto exitStatuses =
        "Exit status:\n"
        "  0    everything done\n"
        "  1    a file failed (a batch's summary says how many), or an error while rendering\n"
        "  2    the command line is wrong, or a file it names is refused, before any audio is rendered\n"
        "  141  standard output was closed (a broken pipe)\n"
        "  129, 130, 143  ended by SIGHUP, SIGINT or SIGTERM\n";

    /** The command line as JUCE's command parser is to see it, and the names after "--".
        JUCE 7.0.5 looks for its commands in every argument and matches a short option by its
        character's code (so "-h" would also catch "--tail -1"): "--" and the short options are
        read here, before it sees them. */
    struct CommandLine
    {
        juce::ArgumentList options;
        juce::StringArray operands;
    };

    CommandLine readCommandLine (int argc, char* argv[])
    {
        juce::StringArray options, operands;
        int i = 1;

        for (; i < argc; ++i)
        {
            const juce::String argument { juce::CharPointer_UTF8 (argv[i]) };

            if (argument == "--")
            {
                ++i;
                break;
            }

            options.add (argument == "-h" ? "--help" : argument == "-q" ? "--quiet" : argument);
        }

        for (; i < argc; ++i)
            operands.add (juce::CharPointer_UTF8 (argv[i]));

        return { juce::ArgumentList (argv[0], options), operands };
    }

    /** A batch, stage by stage: the inputs found and listed; the plan of where each goes, cut to
        this run's shard; the temporary files of a killed run cleared away and the manifest
        opened; then the renders, each recorded as it ends. */
    void renderBatch (const reelsmear::render::Options& options)
    {
        using namespace reelsmear::render;

        AudioFormats formats;
        const auto inputs = listInputs (options, formats);
        const auto plan = planBatch (options, inputs, formats);

        if (const auto removed = removeStaleTemporaries (plan); removed > 0 && ! options.quiet)
            std::cerr << "reelsmear-render: removed " << removed << " temporary file" << (removed == 1 ? "" : "s")
                      << " that an interrupted run left behind" << std::endl;

        std::unique_ptr<Manifest> manifest;

        if (options.manifest != juce::File())
            manifest = std::make_unique<Manifest> (options.manifest);

        runBatch (options, plan, manifest.get());
    }

    /** Reads the options and does what they ask; a failure ends the run with its message. Every
        exception is caught here, so that the files being written are removed on the way out
        (an exception that nobody catches would end the program without that). */
    void parseAndRun (const juce::ArgumentList& args, const juce::StringArray& operands, bool demo)
    {
        const auto failWith = [] (const juce::String& message, int status = reelsmear::failedStatus)
        {
            juce::ConsoleApplication::fail ("reelsmear-render: " + message, status);
        };

        try
        {
            const auto options = reelsmear::render::parseOptions (args, operands, demo);

            if (options.isBatch())
                renderBatch (options);
            else
                reelsmear::render::run (options);
        }
        catch (const reelsmear::Failure& failure)
        {
            failWith (failure.message(), failure.exitStatus);
        }
        catch (const std::bad_alloc&)
        {
            failWith ("out of memory");
        }
        catch (const std::exception& e)
        {
            failWith (juce::String::fromUTF8 (e.what()));
        }
        catch (...)
        {
            failWith ("an unexpected error");
        }
    }
}

int main (int argc, char* argv[])
{
    reelsmear::render::initialiseXlibThreads();
    reelsmear::render::ignoreWriteSignals();

    // The hosted plug-in and its editor need JUCE's message manager, as in any host.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::ConsoleApplication app;
    const auto commandLine = readCommandLine (argc, argv);
    const auto& operands = commandLine.operands;

    app.addCommand ({ "--help", "-h, --help", "prints this help", {},
                      [&app] (const juce::ArgumentList& args)
                      {
                          std::cout << introduction << "\n\nUsage:\n";
                          app.printCommandList (args);
                          std::cout << reelsmear::render::describeOptions() << "\n" << exitStatuses;
                      } });

    app.addCommand ({ "--version", "--version", "prints the version", {},
                      [] (const juce::ArgumentList&) { std::cout << version << std::endl; } });

    app.addCommand ({ "--demo", "--demo OUT [options]",
                      "renders a built-in demo clip (plucked notes and a click) through the plug-in", {},
                      [&operands] (const juce::ArgumentList& args) { parseAndRun (args, operands, true); } });

    app.addDefaultCommand ({ "", "IN OUT [options] | IN... --out-dir DIR [options]",
                             "renders IN through the plug-in into OUT, or every IN into DIR", {},
                             [&operands] (const juce::ArgumentList& args) { parseAndRun (args, operands, false); } });

    if (argc < 2)
    {
        std::cerr << introduction << "\nTry --help.\n";
        return reelsmear::usageStatus;
    }

    return app.findAndRunCommand (commandLine.options);
}
