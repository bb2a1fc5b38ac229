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
    constexpr auto version = "reelsmear-render 1.0.0";
    constexpr auto introduction =
        "reelsmear-render: renders audio files through the REELSMEAR tape delay plug-in, loaded from\n"
        "its VST3 or LV2 bundle as a host loads it; writes and reads .vstpreset files; draws plots.";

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
    void parseAndRun (const juce::ArgumentList& args, bool demo)
    {
        const auto failWith = [] (const juce::String& message, int status = 1)
        {
            juce::ConsoleApplication::fail ("reelsmear-render: " + message, status);
        };

        try
        {
            const auto options = reelsmear::render::parseOptions (args, demo);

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

    // No "-h": JUCE 7.0.5 matches a short option by the first digit of the character's code,
    // so "-h" would also catch a negative value such as "--tail -1".
    app.addCommand ({ "--help", "--help", "prints this help", {},
                      [&app] (const juce::ArgumentList& args)
                      {
                          std::cout << introduction << "\n\nUsage:\n";
                          app.printCommandList (args);
                          std::cout << reelsmear::render::describeOptions();
                      } });

    app.addVersionCommand ("--version", version);

    app.addCommand ({ "--demo", "--demo OUT [options]",
                      "renders a built-in demo clip (plucked notes and a click) through the plug-in", {},
                      [] (const juce::ArgumentList& args) { parseAndRun (args, true); } });

    app.addDefaultCommand ({ "", "IN OUT [options] | IN... --out-dir DIR [options]",
                             "renders IN through the plug-in into OUT, or every IN into DIR", {},
                             [] (const juce::ArgumentList& args) { parseAndRun (args, false); } });

    if (argc < 2)
    {
        std::cerr << introduction << "\nTry --help.\n";
        return 1;
    }

    return app.findAndRunCommand (argc, argv);
}
