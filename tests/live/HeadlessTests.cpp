#include "LiveTestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>

using namespace live_test;

namespace
{
// Instrumented builds, and builds whose programs run under an emulator, are too slow to finish
// every 1.3 ms cycle of a 64-frame period without a real-time server.
#if defined (REELSMEAR_UNDER_EMULATOR)
    constexpr bool isSlowBuild = true;
#elif defined (__has_feature)
 #if __has_feature (address_sanitizer) || __has_feature (thread_sanitizer)
    constexpr bool isSlowBuild = true;
 #else
    constexpr bool isSlowBuild = false;
 #endif
#else
    constexpr bool isSlowBuild = false;
#endif
    constexpr int slowBuildShortestPeriod = 256;
    constexpr int maxTakes = 10;

    // Bounds on every wait: far above what a loaded machine needs, and never asserted as timings.
    constexpr int startMs = 30000;
    constexpr int exitMs = 15000;

    constexpr float impulseAmplitude = 0.5f;
    constexpr int recordFrames = 48000;   // one second at the server's rate
    constexpr size_t framesPerMs = 48;

    std::vector<std::string> headless (std::vector<std::string> options)
    {
        options.insert (options.begin(), { REELSMEAR_LIVE_APP, "--headless" });
        return options;
    }

    int lineCount (const std::string& text)
    {
        return (int) std::count (text.begin(), text.end(), '\n');
    }

    /** A running server with reelsmear started on it. */
    class HeadlessTest : public testing::Test
    {
    protected:
        void start (const std::vector<std::string>& options)
        {
            ASSERT_TRUE (server.isUp()) << server.errors();
            // No display: the headless client must not need one.
            app = std::make_unique<ChildProcess> (headless (options), std::vector<std::string> { "DISPLAY=" });
            ASSERT_TRUE (app->waitForOutput ("settings:", startMs)) << app->errors();
        }

        /** Sends an impulse through in_1 and returns what out_1 gives back. */
        std::vector<Peak> echoOfImpulse()
        {
            ImpulseProbe probe (recordFrames);
            EXPECT_TRUE (probe.isOpen());
            EXPECT_TRUE (probe.connect (probe.sendPort(), "REELSMEAR:in_1"));
            EXPECT_TRUE (probe.connect ("REELSMEAR:out_1", probe.receivePort()));
            const auto recording = probe.sendImpulse (impulseAmplitude);
            lastTakeMetXrun = probe.lastImpulseMetXrun();
            EXPECT_FALSE (recording.empty()) << "the probe's recording did not complete";
            return peaksOf (recording);
        }

        void expectEchoAfter (size_t delayFrames)
        {
            // Without real-time scheduling, the server now and then runs a cycle without a client
            // that was late, which shifts all that follows by a period; it reports an xrun then.
            // A take without one is decisive; one with an xrun is taken again. A fault of ours
            // shows in every take, a slip only beside an xrun.
            std::vector<Peak> peaks;

            for (int take = 0; take < maxTakes; ++take)
            {
                peaks = echoOfImpulse();

                if (peaks.size() == 2 && peaks[1].index - peaks[0].index == delayFrames)
                    break;

                if (! lastTakeMetXrun)
                    break;
            }

            ASSERT_EQ (peaks.size(), 2u) << "expected the dry impulse and one echo"
                                         << (lastTakeMetXrun ? ", in a take with an xrun" : "");
            EXPECT_EQ (peaks[1].index - peaks[0].index, delayFrames)
                << (lastTakeMetXrun ? "in a take with an xrun" : "in a take without an xrun");
            EXPECT_FLOAT_EQ (peaks[0].value, impulseAmplitude);
            EXPECT_FLOAT_EQ (peaks[1].value, impulseAmplitude);
        }

        JackServer server;
        std::unique_ptr<ChildProcess> app;
        bool lastTakeMetXrun = false;
    };

    /** A preset written by the render tool through the built VST3 bundle, as a DAW writes one. */
    std::string savePreset (const std::string& name, const std::string& stretchMs)
    {
        const auto file = std::filesystem::temp_directory_path() / (unusedServerName() + "-" + name + ".vstpreset");
        ChildProcess render ({ REELSMEAR_RENDER_TOOL, "--plugin", REELSMEAR_BUILT_BUNDLE, "--quiet", "--force",
                               "--save-preset", file.string(), "--warp", "0", "--stretch", stretchMs, "--feedback", "0" });
        EXPECT_EQ (render.waitForExit (startMs), 0) << render.errors();
        return file.string();
    }
}

TEST_F (HeadlessTest, ImpulseEchoesAtStretchTime)
{
    start ({ "--warp", "0", "--stretch", "300", "--feedback", "0" });
    EXPECT_NE (app->output().find ("ports: REELSMEAR:in_1 REELSMEAR:in_2 REELSMEAR:out_1 REELSMEAR:out_2"), std::string::npos)
        << app->output();
    EXPECT_NE (app->output().find ("Warp 0.0 %, Stretch 300.0 ms, Feedback 0.0 %"), std::string::npos) << app->output();
    expectEchoAfter (300 * framesPerMs);
}

TEST_F (HeadlessTest, PresetSetsTheEchoAndOptionsOverrideIt)
{
    const auto preset = savePreset ("stretch100", "100");

    start ({ "--preset", preset });
    expectEchoAfter (100 * framesPerMs);
    app->sendSignal (SIGTERM);
    ASSERT_EQ (app->waitForExit (exitMs), 0) << app->errors();

    start ({ "--preset", preset, "--stretch", "200" });
    expectEchoAfter (200 * framesPerMs);
    std::filesystem::remove (preset);
}

TEST_F (HeadlessTest, PeriodChangePreparesTheEngineAgain)
{
    start ({ "--warp", "0", "--stretch", "300", "--feedback", "0" });

    // Larger than the period at start, then smaller: an engine left unprepared for the larger
    // period stays silent, and a missed change shows in the echo.
    for (const int period : { 1024, 64 })
    {
        SCOPED_TRACE ("period " + std::to_string (period));

        // A skipped cycle shifts the echo; the optimised native build checks the short period.
        if (period < slowBuildShortestPeriod && isSlowBuild)
            GTEST_SKIP() << "a " << period << "-frame period is checked by the optimised native build";

        ImpulseProbe changer (1);
        ASSERT_TRUE (changer.setPeriod (period));
        expectEchoAfter (300 * framesPerMs);
    }
}

TEST_F (HeadlessTest, TerminationSignalDisconnectsAndExitsWithZero)
{
    for (const int signalNumber : { SIGTERM, SIGINT })
    {
        SCOPED_TRACE (strsignal (signalNumber));
        start ({});
        ImpulseProbe probe (1);
        ASSERT_TRUE (probe.connect ("REELSMEAR:out_1", probe.receivePort()));

        app->sendSignal (signalNumber);
        EXPECT_EQ (app->waitForExit (exitMs), 0) << app->errors();
        EXPECT_TRUE (portsMatching ("^REELSMEAR:").empty());
        EXPECT_EQ (app->errors(), "");
    }
}

TEST_F (HeadlessTest, RefusesPresetOfAnotherPlugin)
{
    const auto preset = savePreset ("other", "100");
    {
        // The class ID follows the "VST3" tag and the version: make it another plug-in's.
        std::fstream file (preset, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp (8);
        file.put ('0');
    }

    ASSERT_TRUE (server.isUp());
    ChildProcess refused (headless ({ "--preset", preset }));
    EXPECT_EQ (refused.waitForExit (exitMs), 2);
    EXPECT_NE (refused.errors().find ("a preset for another plug-in"), std::string::npos) << refused.errors();
    EXPECT_EQ (lineCount (refused.errors()), 1) << refused.errors();
    std::filesystem::remove (preset);
}

TEST (LiveCommandLine, RefusesWrongOptionsWithOneLine)
{
    struct Case
    {
        std::vector<std::string> arguments;
        std::string reason;
    };

    const Case cases[] = {
        { { "--headless", "--warp", "lots" },          "--warp expects a number, not 'lots'" },
        { { "--headless", "--stretch" },               "--stretch expects a value" },
        { { "--headless", "--name", "" },              "--name expects a value" },
        { { "--headless", "--connect-in", "a:1", "--connect-in", "a:2", "--connect-in", "a:3" },
          "--connect-in is given more than 2 times" },
        { { "--feedback", "50" },                      "work with --headless only" },
        { { "--headless", "--snapshot", "x.png" },     "--snapshot pictures the window" },
        { { "--loud" },                                "unknown option '--loud'" },
        { { "--headless", "--preset", "/nonexistent/x.vstpreset" }, "cannot read the preset" },
    };

    for (const auto& c : cases)
    {
        auto arguments = c.arguments;
        arguments.insert (arguments.begin(), REELSMEAR_LIVE_APP);
        ChildProcess app (arguments, { "DISPLAY=" });
        SCOPED_TRACE (c.reason);
        EXPECT_EQ (app.waitForExit (exitMs), 2);
        EXPECT_EQ (lineCount (app.errors()), 1) << app.errors();
        EXPECT_NE (app.errors().find (c.reason), std::string::npos) << app.errors();
    }
}

TEST (HeadlessWithoutServer, MissingServerIsOneLineAndStatusOne)
{
    ChildProcess app (headless ({}), { "JACK_DEFAULT_SERVER=" + unusedServerName(), "DISPLAY=" });
    ASSERT_EQ (app.waitForExit (exitMs), 1) << "reelsmear did not end by itself";
    EXPECT_EQ (lineCount (app.errors()), 1) << app.errors();
    EXPECT_NE (app.errors().find ("reelsmear: no JACK server is running"), std::string::npos) << app.errors();
    EXPECT_EQ (app.output(), "");
}

TEST (HeadlessServerLoss, ServerThatGoesAwayIsOneLineAndStatusOne)
{
    for (const int signalNumber : { SIGKILL, SIGTERM })
    {
        SCOPED_TRACE (strsignal (signalNumber));
        JackServer doomed;
        ASSERT_TRUE (doomed.isUp()) << doomed.errors();
        ChildProcess app (headless ({}));
        ASSERT_TRUE (app.waitForOutput ("settings:", startMs)) << app.errors();

        doomed.process().sendSignal (signalNumber);
        ASSERT_EQ (app.waitForExit (exitMs), 1) << "reelsmear did not end by itself: " << app.errors();
        EXPECT_EQ (app.errors(), "reelsmear: the JACK server went away\n");
    }
}
