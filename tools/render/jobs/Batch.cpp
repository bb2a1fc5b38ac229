#include "Batch.h"

#include "inputs/InputFile.h"
#include "jobs/RenderJob.h"
#include "outputs/OutputFiles.h"
#include "outputs/Sha256.h"
#include "plan/BatchPlan.h"
#include "report/BatchProgress.h"
#include "report/Messages.h"
#include "setup/Automation.h"
#include "setup/DriftSeed.h"
#include "setup/Failure.h"
#include "setup/PluginSetup.h"

#include <iostream>
#include <thread>

namespace reelsmear::render
{
namespace
{
    constexpr double checkingSampleRate = 48000.0;

    /** Runs fn on the message thread and waits for it, passing back its failure. A hosted
        VST3 plug-in is created, set up, prepared and deleted there: JUCE's hosting asserts
        it, and takes the message manager's lock for it. */
    template <typename Function>
    void onMessageThread (Function&& fn)
    {
        struct Call
        {
            Function* fn;
            std::exception_ptr error;
        };

        Call call { &fn, nullptr };
        juce::MessageManager::getInstance()->callFunctionOnMessageThread ([] (void* context) -> void*
        {
            auto& c = *static_cast<Call*> (context);

            try
            {
                (*c.fn)();
            }
            catch (...)
            {
                c.error = std::current_exception();
            }

            return nullptr;
        }, &call);

        if (call.error != nullptr)
            std::rethrow_exception (call.error);
    }

    /** What the records say of the run's settings: the plug-in's, the render's and the seed. */
    struct RunSettings
    {
        juce::String settings, automation, automationSha256, seed;
        juce::String seedNote;   // ", seed 42" for the summary; empty where the plug-in takes none
    };

    juce::String renderSettingsText (const Options& o)
    {
        const auto tail = o.tailAuto ? "auto:" + juce::String (o.tailCapSeconds) + " s"
                        : o.tailSeconds.has_value() ? juce::String (*o.tailSeconds) + " s" : juce::String ("plug-in's");
        return "tail " + tail + "; block " + juce::String (o.blockSize) + "; bits "
             + (o.bitDepth.has_value() ? juce::String (*o.bitDepth) : juce::String ("as input"))
             + (o.automateRamp ? "; automation ramped" : "");
    }

    /** A first plug-in instance checks the settings and the automation's values, so that a
        bad request fails before any file is written. */
    RunSettings checkSettings (const Options& o, const setup::Automation* automation)
    {
        auto plugin = setup::loadPlugin (o, checkingSampleRate, bundleNamer (o.quiet));
        setup::applySettings (*plugin, o);

        if (automation != nullptr)
            setup::AutomationPlayer check (*automation, *plugin, checkingSampleRate, 0);

        RunSettings run;
        run.seedNote = setup::seedText (*plugin, o);
        run.seed = run.seedNote.isNotEmpty() ? juce::String (o.seed) : juce::String();
        // Without commas, so that a CSV manifest's lines split plainly wherever paths have none.
        run.settings = setup::describeSettings (*plugin).replace (", ", "; ") + "; " + renderSettingsText (o);

        if (automation != nullptr)
        {
            run.automation = o.automation.getFullPathName();
            run.automationSha256 = sha256Of (o.automation);
        }

        if (! o.quiet)
            printResult (setup::describeSettings (*plugin) + run.seedNote);

        return run;
    }

    ManifestRecord recordOf (const BatchItem& item, const RunSettings& run, const juce::String& status)
    {
        ManifestRecord r;
        r.input = item.input.getFullPathName();
        r.output = item.relativeOutput;
        r.status = status;
        r.settings = run.settings;
        r.automation = run.automation;
        r.automationSha256 = run.automationSha256;
        r.seed = run.seed;
        return r;
    }

    /** Outputs that a run with --skip-existing leaves alone: a warning where the manifest says
        they were rendered otherwise, and a record where it does not list them yet, so that the
        manifest of a finished run lists every file once. */
    void recordExisting (const BatchPlan& plan, const RunSettings& run, Manifest* manifest)
    {
        if (manifest == nullptr)
            return;

        const auto thisRun = settingsAndSeed (run.settings, run.automationSha256, run.seed);

        for (const auto& item : plan.existing)
        {
            if (const auto earlier = manifest->earlierSettings (item.relativeOutput))
            {
                if (*earlier != thisRun)
                    std::cerr << "reelsmear-render: warning: " << item.output.getFullPathName()
                              << " was rendered with other settings (" << *earlier << ") than this run's ("
                              << thisRun << "); it is kept as it is" << std::endl;

                continue;
            }

            auto record = recordOf (item, run, "skipped");
            record.reason = "the output existed";
            record.outputSha256 = sha256Of (item.output);
            manifest->append (record);
        }
    }

    class Batch
    {
    public:
        Batch (const Options& options, const BatchPlan& plan, const setup::Automation* automationToApply,
               const RunSettings& runSettings, Manifest* manifestToWrite)
            : o (options), items (plan.toRender), automation (automationToApply), settings (runSettings),
              manifest (manifestToWrite), progress ((int) items.size(), (int) plan.existing.size(), options.quiet)
        {
        }

        /** Runs the renders on their threads while this, the message thread, serves them. */
        void run()
        {
            const auto numThreads = std::min<size_t> ((size_t) o.jobs, items.size());

            if (numThreads == 0)
                return;

            running = (int) numThreads;
            std::vector<std::thread> threads;

            for (size_t i = 0; i < numThreads; ++i)
                threads.emplace_back ([this] { renderFiles(); });

            juce::MessageManager::getInstance()->runDispatchLoop();

            for (auto& t : threads)
                t.join();
        }

        BatchProgress& report()   { return progress; }

    private:
        void renderFiles()
        {
            // With standard output closed, the files not begun are left alone.
            for (auto i = next++; i < items.size() && ! resultsLost(); i = next++)
                renderFile (items[i]);

            if (--running == 0)
                juce::MessageManager::getInstance()->stopDispatchLoop();
        }

        void renderFile (const BatchItem& item)
        {
            const auto startMs = juce::Time::getMillisecondCounterHiRes();
            PendingOutputs outputs;
            std::unique_ptr<juce::AudioPluginInstance> plugin;
            std::unique_ptr<RenderJob> job;
            auto record = recordOf (item, settings, "rendered");

            try
            {
                onMessageThread ([&]
                {
                    if (const auto folder = item.output.getParentDirectory(); ! folder.isDirectory())
                        if (const auto made = folder.createDirectory(); made.failed())
                            fail ("cannot create the folder " + folder.getFullPathName() + ": " + made.getErrorMessage());

                    auto input = openInputFile (item.input, formats);
                    plugin = setup::loadPlugin (o, input.reader->sampleRate, bundleNamer (o.quiet));
                    setup::applySettings (*plugin, o);
                    job = std::make_unique<RenderJob> (o, std::move (input), *plugin, automation, item.output,
                                                       item.relativeOutput, outputs.add (item.output), formats, false);
                });

                progress.started (item.displayName(), *job);
                job->render (nullptr);
                onMessageThread ([&] { job->finish(); });
                job->closeOutput();
                outputs.commit();
                describe (record, *job);

                if (manifest != nullptr)
                {
                    record.outputSha256 = sha256Of (item.output);
                    record.secondsTaken = (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;
                    manifest->append (record);
                }

                progress.finished (item.displayName(), *job, (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0);
            }
            catch (const Failure& failure)
            {
                failed (item, record, startMs, failure.message());
            }
            catch (const std::bad_alloc&)
            {
                failed (item, record, startMs, "out of memory");
            }
            catch (const std::exception& e)
            {
                failed (item, record, startMs, e.what());
            }
            catch (...)
            {
                failed (item, record, startMs, "an unexpected error");
            }

            onMessageThread ([&]
            {
                job.reset();
                plugin.reset();
            });
        }

        static void describe (ManifestRecord& record, const RenderJob& job)
        {
            record.sampleRate = job.sampleRate();
            record.numChannels = job.numChannels();
            record.inputSeconds = (double) job.inputSamples() / job.sampleRate();
            record.tailSeconds = (double) job.tailSamples() / job.sampleRate();

            if (job.peak() > 0.0f)
                record.peakDecibels = juce::Decibels::gainToDecibels ((double) job.peak(), -1000.0);
        }

        void failed (const BatchItem& item, ManifestRecord& record, double startMs, const juce::String& reason)
        {
            progress.failed (item.displayName(), reason);

            if (manifest == nullptr)
                return;

            record.status = "failed";
            record.reason = reason;
            record.outputSha256 = {};
            record.secondsTaken = (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;

            try
            {
                manifest->append (record);
            }
            catch (const Failure& failure)
            {
                progress.failed (item.displayName(), failure.message());
            }
        }

        const Options& o;
        const std::vector<BatchItem>& items;
        const setup::Automation* automation;
        const RunSettings& settings;
        Manifest* manifest;
        AudioFormats formats;   // used on the message thread only
        BatchProgress progress;
        std::atomic<size_t> next { 0 };
        std::atomic<int> running { 0 };
    };
}

void runBatch (const Options& o, const BatchPlan& plan, Manifest* manifest)
{
    std::optional<setup::Automation> automation;

    if (o.automation != juce::File())
        automation = setup::readAutomation (o.automation, o.automateRamp);

    const auto* automationToApply = automation.has_value() ? &*automation : nullptr;
    const auto run = checkSettings (o, automationToApply);

    if (! o.outDir.isDirectory() && ! o.outDir.createDirectory())
        fail ("cannot create the folder " + o.outDir.getFullPathName());

    recordExisting (plan, run, manifest);

    Batch batch (o, plan, automationToApply, run, manifest);
    batch.run();

    batch.report().end (run.seedNote);

    if (manifest != nullptr)
        manifest->close();

    if (resultsLost())
        failForLostResults();

    if (const auto failed = batch.report().numFailed(); failed > 0)
        fail (juce::String (failed) + " of " + juce::String (plan.size()) + " files failed");
}
}
