#include "Batch.h"

#include "inputs/InputFile.h"
#include "jobs/FileSeed.h"
#include "jobs/RenderJob.h"
#include "jobs/WriteBehind.h"
#include "outputs/OutputFiles.h"
#include "outputs/Sha256.h"
#include "outputs/SharedFolder.h"
#include "plan/BatchPlan.h"
#include "report/BatchProgress.h"
#include "report/Messages.h"
#include "setup/Automation.h"
#include "setup/DriftSeed.h"
#include "setup/Failure.h"
#include "setup/InstanceRenderer.h"
#include "setup/PluginSetup.h"
#include "TestPause.h"

#include <algorithm>
#include <iostream>
#include <thread>

namespace reelsmear::render
{
namespace
{
    constexpr double checkingSampleRate = 48000.0;

    // Syncs under way at once: the file system commits its journal for all that wait on it
    // together, so that more of them make each cheaper, up to about this many on a plain disk.
    constexpr int numSyncThreads = 16;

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
        juce::String settings, automation, automationSha256;
        juce::String seed;       // the run's, from which each file's derives; empty where the plug-in takes none
        juce::int64 seedValue = 0;
        juce::String seedNote;   // ", seed 42" for the summary; empty where the plug-in takes none
        bool seedOfEarlierRuns = false;   // given, or recorded: the one earlier runs over these files took

        /** The seed of one file's render, as its records and its line give it. */
        juce::String fileSeed (const BatchItem& item) const
        {
            return seed.isEmpty() ? juce::String() : juce::String (fileSeedOf (seedValue, item.relativeOutput));
        }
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
    RunSettings checkSettings (const Options& o, const setup::Automation* automation, bool seedMissing)
    {
        auto plugin = setup::loadPlugin (o, checkingSampleRate, bundleNamer (o.quiet));
        setup::applySettings (*plugin, o);

        // Shards that each drew a seed would give one data set several; a plug-in that takes
        // no seed has no drift to disagree on.
        if (seedMissing && seedText (*plugin, o).isNotEmpty())
            fail ("--shard " + juce::String (o.shard) + "/" + juce::String (o.numShards) + " needs --seed, or a manifest that "
                  "records the run's seed: shards that each drew a seed of their own would disagree", usageStatus);

        if (automation != nullptr)
            setup::AutomationPlayer check (*automation, *plugin, checkingSampleRate, 0);

        RunSettings run;
        run.seedNote = setup::seedText (*plugin, o);
        run.seed = run.seedNote.isNotEmpty() ? juce::String (o.seed) : juce::String();
        run.seedValue = o.seed;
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
        r.seed = run.fileSeed (item);
        r.runSeed = run.seed;
        return r;
    }

    /** "block 1 then, 512 now; seed 5 then, 7 now": each setting that differs between an
        earlier render and this run's; empty where none does. */
    juce::String differences (const EarlierRender& earlier, const EarlierRender& now)
    {
        juce::StringArray lines;
        const auto before = juce::StringArray::fromTokens (earlier.settings, ";", {});
        const auto after = juce::StringArray::fromTokens (now.settings, ";", {});

        // Each setting reads "name value" ("Warp 20.0 %", "bits as input"): those of one name are compared.
        const auto nameOf = [] (const juce::String& s) { return s.trim().upToFirstOccurrenceOf (" ", false, false); };
        const auto valueOf = [] (const juce::String& s) { return s.trim().fromFirstOccurrenceOf (" ", false, false); };

        for (const auto& a : after)
        {
            auto found = false;

            for (const auto& b : before)
            {
                if (nameOf (b) != nameOf (a))
                    continue;

                found = true;

                if (b.trim() != a.trim())
                    lines.add (b.trim() + " then, " + valueOf (a) + " now");
            }

            if (! found)
                lines.add (a.trim() + " now, not recorded then");
        }

        for (const auto& b : before)
            if (std::none_of (after.begin(), after.end(), [&] (const auto& a) { return nameOf (a) == nameOf (b); }))
                lines.add (b.trim() + " then, not now");

        const auto compare = [&] (const juce::String& name, const juce::String& then, const juce::String& current)
        {
            if (then != current)
                lines.add (name + " " + (then.isEmpty() ? juce::String ("none") : then) + " then, "
                           + (current.isEmpty() ? juce::String ("none") : current) + " now");
        };

        compare ("automation", earlier.automationSha256, now.automationSha256);
        compare ("seed", earlier.seed, now.seed);
        return lines.joinIntoString ("; ");
    }

    /** Outputs that a run with --skip-existing leaves alone: a warning where the manifest says
        they were rendered otherwise, naming what differs; a record where it does not list them
        yet, so that the manifest of a finished run lists every file once however often it was
        resumed, with the seed its file took where the run seed is the earlier runs'; and one
        line where the seed of outputs that were kept is on no record. */
    void recordExisting (const BatchPlan& plan, const RunSettings& run, Manifest* manifest)
    {
        int seedsUnknown = 0;

        for (const auto& item : plan.existing)
        {
            const auto earlier = manifest != nullptr ? manifest->earlierRender (item.relativeOutput) : std::nullopt;

            if (earlier.has_value())
            {
                const auto differ = differences (*earlier, { run.settings, run.automationSha256, run.fileSeed (item) });

                if (differ.isNotEmpty())
                    std::cerr << "reelsmear-render: warning: " << item.output.getFullPathName() << " was rendered with other "
                              "settings (" << differ << "); it is kept as it is" << std::endl;
            }
            else if (run.seed.isNotEmpty() && ! run.seedOfEarlierRuns)
            {
                ++seedsUnknown;
            }

            if (manifest == nullptr || manifest->hasRecordOf (item.relativeOutput))
                continue;

            // An output without a record, from a run stopped between its rename and its record:
            // with the run seed of the earlier runs, its seed is the one this run derives.
            auto record = recordOf (item, run, "skipped");
            record.reason = "the output existed";

            if (! run.seedOfEarlierRuns)
                record.seed = {};   // made before, with a seed nobody recorded

            record.outputSha256 = sha256Of (item.output);
            manifest->append (record);
        }

        if (seedsUnknown > 0)
            std::cerr << "reelsmear-render: warning: " << seedsUnknown << " existing output" << (seedsUnknown == 1 ? " was" : "s were")
                      << " kept whose seed no manifest records; the files rendered now take seeds from run seed "
                      << run.seed << std::endl;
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
            threadsRun = (int) numThreads;

            if (numThreads == 0)
                return;

            running = (int) numThreads;

            for (size_t i = 0; i < numThreads; ++i)
                workers.push_back (std::make_unique<Worker>());

            writeBehind = std::make_unique<WriteBehind> (numSyncThreads, numSyncThreads);
            std::vector<std::thread> threads;

            for (size_t i = 0; i < numThreads; ++i)
                threads.emplace_back ([this] { renderFiles(); });

            juce::MessageManager::getInstance()->runDispatchLoop();

            for (auto& t : threads)
                t.join();

            writeBehind.reset();   // every rendered file synced and reported
        }

        /** On the message thread, once the renders are over: the instances go. */
        ~Batch()
        {
            for (auto& w : workers)
                w->renderer.reset();
        }

        BatchProgress& report()   { return progress; }
        bool manifestWasLost() const   { return manifestFailed; }

        /** " with 4 jobs": the files rendered at once, as the summary gives them. */
        juce::String jobsNote() const
        {
            return threadsRun > 0 ? " with " + juce::String (threadsRun) + (threadsRun == 1 ? " job" : " jobs") : juce::String();
        }

    private:
        /** One render thread's renderer, made for its first file and kept for the next ones:
            creating, loading and destroying an instance, which starts and stops the bundle's
            own threads, costs more than a short file's audio. */
        struct Worker
        {
            std::unique_ptr<setup::InstanceRenderer> renderer;
            AudioFormats formats;   // the thread's own, as they are not made to be shared
        };

        void renderFiles()
        {
            auto& worker = *workers[(size_t) workerCount++];

            // With standard output closed, or a manifest that takes no more records, the files
            // not begun are left alone.
            while (! resultsLost() && ! manifestFailed)
            {
                const auto i = next++;

                if (i >= items.size())
                    break;

                progress.begun();
                renderFile (items[i], worker);
            }

            if (--running == 0)
                juce::MessageManager::getInstance()->stopDispatchLoop();
        }

        /** On the message thread: the worker's renderer, made if it has none, with this file's seed. */
        void rendererFor (Worker& worker, const Options& fileOptions, const juce::AudioFormatReader& reader)
        {
            if (worker.renderer == nullptr)
                worker.renderer = std::make_unique<setup::InstanceRenderer> (fileOptions, reader.sampleRate,
                                                                             bundleNamer (o.quiet));

            worker.renderer->setSeed (fileOptions.seed, fileOptions.seedGiven);
        }

        /** A rendered file on its way to the disk: its output, still under its temporary name
            and lock, and what its records and its line will say once it is synced. */
        struct Written
        {
            const BatchItem& item;
            ManifestRecord record;
            double startMs;
            std::unique_ptr<PendingOutputs> outputs;
            std::unique_ptr<RenderJob> job;
            juce::File temporary;
        };

        void renderFile (const BatchItem& item, Worker& worker)
        {
            auto written = std::make_shared<Written> (Written { item, recordOf (item, settings, "rendered"),
                                                                juce::Time::getMillisecondCounterHiRes(),
                                                                std::make_unique<PendingOutputs>(), nullptr, {} });
            auto& job = written->job;

            const auto rendered = guarded (*written, [&]
            {
                if (const auto folder = item.output.getParentDirectory(); ! folder.isDirectory())
                    if (const auto made = makeSharedFolder (folder); made.failed())
                        fail ("cannot create the folder " + folder.getFullPathName() + ": " + made.getErrorMessage());

                // Each file starts its drift from a seed of its own, derived from the run's.
                auto fileOptions = o;
                fileOptions.seed = fileSeedOf (o.seed, item.relativeOutput);
                auto input = openInputFile (item.input, worker.formats);
                written->temporary = written->outputs->add (item.output);

                // Only what the plug-in's hosting asks to run there: the other threads wait for it.
                onMessageThread ([&]
                {
                    rendererFor (worker, fileOptions, *input.reader);
                    job = std::make_unique<RenderJob> (fileOptions, std::move (input), *worker.renderer, automation, item.output,
                                                       item.relativeOutput, written->temporary, worker.formats, false);
                });

                progress.started (item.displayName(), *job);
                job->render (nullptr);
                job->endWriting();
            });

            if (rendered)
            {
                writeBehind->add ([this, written] { finishFile (*written); });
                return;
            }

            // A render that stopped part way is followed by a fresh instance: the renderer
            // sees to it when the worker's next file starts.
            job.reset();
        }

        /** On a write-behind thread: syncs the file, moves it into place and only then reports
            it, in its line, the manifest and the summary. Until then the temporary stays
            locked and known to the interrupt handler, which removes it on a signal. */
        void finishFile (Written& w)
        {
            guarded (w, [&]
            {
                w.job->closeOutput();

                // The writers seek back to finish a header, so the bytes are hashed once written
                // and synced, while still in the page cache, and before the name could change hands.
                if (manifest != nullptr)
                    w.record.outputSha256 = sha256Of (w.temporary);

                w.outputs->commit();
                describe (w.record, *w.job);
                const auto secondsTaken = (juce::Time::getMillisecondCounterHiRes() - w.startMs) / 1000.0;
                w.record.secondsTaken = secondsTaken;
                pauseForTests ("REELSMEAR_RENDER_TEST_PAUSE_BEFORE_RECORD", w.item.relativeOutput.toStdString(),
                               "before recording " + w.item.relativeOutput.toStdString());

                if (const auto notRecorded = record (w.record); notRecorded.isNotEmpty())
                    progress.failed (w.item.displayName(), w.item.output.getFullPathName() + " is written, but not recorded: "
                                                               + notRecorded);
                else
                    progress.finished (w.item.displayName(), *w.job, secondsTaken,
                                       w.record.seed.isNotEmpty() ? ", seed " + w.record.seed : juce::String());
            });

            w.job.reset();
            w.outputs.reset();   // removes the temporary if it was not moved, and lets its lock go
        }

        /** Appends the record to the manifest, if any; why it could not, if it could not. A
            manifest that cannot take this record cannot be trusted with the next: the run
            takes no more files, and those under way end as they can. */
        juce::String record (const ManifestRecord& r)
        {
            if (manifest == nullptr)
                return {};

            try
            {
                manifest->append (r);
                return {};
            }
            catch (const Failure& failure)
            {
                manifestFailed = true;
                return failure.message();
            }
        }

        /** Runs step, reporting the file as failed if it throws; whether it did not. */
        template <typename Step>
        bool guarded (Written& w, Step&& step)
        {
            try
            {
                step();
                return true;
            }
            catch (const Failure& failure)
            {
                failed (w.item, w.record, w.startMs, failure.message());
            }
            catch (const std::bad_alloc&)
            {
                failed (w.item, w.record, w.startMs, "out of memory");
            }
            catch (const std::exception& e)
            {
                failed (w.item, w.record, w.startMs, e.what());
            }
            catch (...)
            {
                failed (w.item, w.record, w.startMs, "an unexpected error");
            }

            return false;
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

        void failed (const BatchItem& item, ManifestRecord& r, double startMs, const juce::String& reason)
        {
            r.status = "failed";
            r.reason = reason;
            r.outputSha256 = {};
            r.secondsTaken = (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;
            const auto notRecorded = record (r);
            progress.failed (item.displayName(), reason + (notRecorded.isEmpty() ? juce::String() : "; not recorded: " + notRecorded));
        }

        const Options& o;
        const std::vector<BatchItem>& items;
        const setup::Automation* automation;
        const RunSettings& settings;
        Manifest* manifest;
        BatchProgress progress;
        std::atomic<size_t> next { 0 };
        std::atomic<int> running { 0 };
        std::vector<std::unique_ptr<Worker>> workers;   // one per render thread
        std::unique_ptr<WriteBehind> writeBehind;
        std::atomic<int> workerCount { 0 };
        std::atomic<bool> manifestFailed { false };
        int threadsRun = 0;
    };
}

void runBatch (const Options& options, const BatchPlan& plan, Manifest* manifest)
{
    // The run seed: --seed as given; else, for a resume or a shard, the one its manifest records,
    // so that a library finished by several runs holds one; else the seed drawn for this run.
    auto o = options;
    const auto recordedSeed = manifest != nullptr && ! o.seedGiven && (o.skipExisting || o.numShards > 1)
                                ? manifest->recordedRunSeed() : std::nullopt;

    if (recordedSeed.has_value())
        o.seed = *recordedSeed;

    std::optional<setup::Automation> automation;

    if (o.automation != juce::File())
        automation = setup::readAutomation (o.automation, o.automateRamp);

    const auto* automationToApply = automation.has_value() ? &*automation : nullptr;
    auto run = checkSettings (o, automationToApply, ! o.seedGiven && o.numShards > 1 && ! recordedSeed.has_value());
    run.seedOfEarlierRuns = o.seedGiven || recordedSeed.has_value();

    if (const auto made = makeSharedFolder (o.outDir); made.failed())
        fail ("cannot create the folder " + o.outDir.getFullPathName() + ": " + made.getErrorMessage());

    recordExisting (plan, run, manifest);

    Batch batch (o, plan, automationToApply, run, manifest);
    batch.run();

    batch.report().end (batch.jobsNote() + run.seedNote);

    if (manifest != nullptr)
        manifest->close();

    if (resultsLost())
        failForLostResults();

    const auto failed = batch.report().numFailed(), notStarted = batch.report().numNotStarted();

    if (failed > 0 || notStarted > 0)
        fail (juce::String (failed) + " of " + juce::String (plan.size()) + " files failed"
              + (notStarted > 0 ? ", " + juce::String (notStarted) + " not started" : juce::String())
              + (batch.manifestWasLost() ? ": the manifest takes no more records" : ""));
}
}
