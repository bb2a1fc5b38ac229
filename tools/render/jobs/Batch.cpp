#include "Batch.h"

#include "Automation.h"
#include "BatchPlan.h"
#include "BatchProgress.h"
#include "DriftSeed.h"
#include "Failure.h"
#include "InputFile.h"
#include "Messages.h"
#include "OutputFiles.h"
#include "PluginSetup.h"
#include "RenderJob.h"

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

    /** A first plug-in instance checks the settings and the automation's values, so that a
        bad request fails before any file is written. Gives back the seed's text, which the
        summary repeats. */
    juce::String checkSettings (const Options& o, const Automation* automation)
    {
        auto plugin = loadPlugin (o, checkingSampleRate);
        applySettings (*plugin, o);

        if (automation != nullptr)
            AutomationPlayer check (*automation, *plugin, checkingSampleRate, 0);

        const auto seed = seedText (*plugin, o);

        if (! o.quiet)
            printResult (describeSettings (*plugin) + seed);

        return seed;
    }

    class Batch
    {
    public:
        Batch (const Options& options, std::vector<BatchItem> batchItems, const Automation* automationToApply)
            : o (options), items (std::move (batchItems)), automation (automationToApply),
              progress ((int) items.size(), options.quiet)
        {
        }

        /** Runs the renders on their threads while this, the message thread, serves them. */
        void run()
        {
            const auto numThreads = std::min<size_t> ((size_t) o.jobs, items.size());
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

            try
            {
                onMessageThread ([&]
                {
                    auto input = openInputFile (item.input, formats);
                    plugin = loadPlugin (o, input.reader->sampleRate);
                    applySettings (*plugin, o);
                    job = std::make_unique<RenderJob> (o, std::move (input), *plugin, automation, item.output,
                                                       outputs.add (item.output), formats, false);
                });

                progress.started (item.input, *job);
                job->render (nullptr);
                onMessageThread ([&] { job->finish(); });
                job->closeOutput();
                outputs.commit();
                progress.finished (item.input, *job, (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0);
            }
            catch (const Failure& failure)
            {
                progress.failed (item.input, failure.message());
            }
            catch (const std::bad_alloc&)
            {
                progress.failed (item.input, "out of memory");
            }
            catch (const std::exception& e)
            {
                progress.failed (item.input, e.what());
            }
            catch (...)
            {
                progress.failed (item.input, "an unexpected error");
            }

            onMessageThread ([&]
            {
                job.reset();
                plugin.reset();
            });
        }

        const Options& o;
        const std::vector<BatchItem> items;
        const Automation* automation;
        AudioFormats formats;   // used on the message thread only
        BatchProgress progress;
        std::atomic<size_t> next { 0 };
        std::atomic<int> running { 0 };
    };
}

void runBatch (const Options& o)
{
    AudioFormats formats;
    auto items = planBatch (o, formats);

    std::optional<Automation> automation;

    if (o.automation != juce::File())
        automation = readAutomation (o.automation, o.automateRamp);

    const auto* automationToApply = automation.has_value() ? &*automation : nullptr;
    const auto seed = checkSettings (o, automationToApply);

    if (! o.outDir.isDirectory() && ! o.outDir.createDirectory())
        fail ("cannot create the folder " + o.outDir.getFullPathName());

    Batch batch (o, std::move (items), automationToApply);
    batch.run();

    batch.report().end (seed);

    if (resultsLost())
        failForLostResults();

    if (const auto failed = batch.report().numFailed(); failed > 0)
        fail (juce::String (failed) + " of " + juce::String (o.inputs.size()) + " files failed");
}
}
