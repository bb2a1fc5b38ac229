#include "LiveTestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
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

        /** Sends an impulse from the probe and returns the peaks that each of its first
            numPorts receiving ports recorded. */
        std::vector<std::vector<Peak>> echoesOfImpulse (ImpulseProbe& probe, size_t numPorts)
        {
            const auto recording = probe.sendImpulse (impulseAmplitude);
            lastTakeMetXrun = probe.lastImpulseMetXrun();
            EXPECT_FALSE (recording.empty()) << "the probe's recording did not complete";
            std::vector<std::vector<Peak>> peaks;

            for (size_t port = 0; port < numPorts; ++port)
                peaks.push_back (recording.empty() ? std::vector<Peak>() : peaksOf (probe.recordingOf (port)));

            return peaks;
        }

        static bool isDryAndEcho (const std::vector<Peak>& peaks, size_t delayFrames)
        {
            return peaks.size() == 2 && peaks[1].index - peaks[0].index == delayFrames;
        }

        /** The impulse and its echo, delayFrames apart, on each of the probe's first numPorts
            receiving ports. */
        void expectEchoesAfter (size_t delayFrames, ImpulseProbe& probe, size_t numPorts)
        {
            // Without real-time scheduling, the server now and then runs a cycle without a client
            // that was late, which shifts all that follows by a period; it reports an xrun then.
            // A take without one is decisive; one with an xrun is taken again. A fault of ours
            // shows in every take, a slip only beside an xrun.
            std::vector<std::vector<Peak>> echoes;

            for (int take = 0; take < maxTakes; ++take)
            {
                echoes = echoesOfImpulse (probe, numPorts);
                const auto allEcho = std::all_of (echoes.begin(), echoes.end(),
                                                  [delayFrames] (const auto& peaks) { return isDryAndEcho (peaks, delayFrames); });

                if (allEcho || ! lastTakeMetXrun)
                    break;
            }

            for (size_t port = 0; port < echoes.size(); ++port)
            {
                SCOPED_TRACE ("receiving port " + std::to_string (port + 1));
                const auto& peaks = echoes[port];
                ASSERT_EQ (peaks.size(), 2u) << "expected the dry impulse and one echo"
                                             << (lastTakeMetXrun ? ", in a take with an xrun" : "");
                EXPECT_EQ (peaks[1].index - peaks[0].index, delayFrames)
                    << (lastTakeMetXrun ? "in a take with an xrun" : "in a take without an xrun");
                EXPECT_FLOAT_EQ (peaks[0].value, impulseAmplitude);
                EXPECT_FLOAT_EQ (peaks[1].value, impulseAmplitude);
            }
        }

        /** An impulse through in_1, and its echo on out_1. */
        void expectEchoAfter (size_t delayFrames)
        {
            ImpulseProbe probe (recordFrames);
            ASSERT_TRUE (probe.isOpen());
            ASSERT_TRUE (probe.connect (probe.sendPort(), "REELSMEAR:in_1"));
            ASSERT_TRUE (probe.connect ("REELSMEAR:out_1", probe.receivePort()));
            expectEchoesAfter (delayFrames, probe, 1);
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

TEST_F (HeadlessTest, MonoSendsOneInputsEchoToEveryOutput)
{
    // A guitar on one input, two speakers: the probe's one sending port and two receiving ports,
    // connected by reelsmear itself as the command line asks.
    ASSERT_TRUE (server.isUp()) << server.errors();
    ImpulseProbe probe (recordFrames, 2);
    ASSERT_TRUE (probe.isOpen());
    start ({ "--mono", "--warp", "0", "--stretch", "300", "--feedback", "0", "--connect-in", probe.sendPort(),
             "--connect-out", probe.receivePort (0), "--connect-out", probe.receivePort (1) });
    EXPECT_NE (app->output().find ("ports: REELSMEAR:in_1 REELSMEAR:out_1\n"), std::string::npos) << app->output();
    expectEchoesAfter (300 * framesPerMs, probe, 2);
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

TEST_F (HeadlessTest, SecondClientOfTheSameNameIsToldToPassName)
{
    start ({});
    ChildProcess second (headless ({}), { "DISPLAY=" });
    EXPECT_EQ (second.waitForExit (exitMs), 1);
    EXPECT_EQ (second.errors(), "reelsmear: the JACK server already has a client named 'REELSMEAR' "
                                "(choose another with --name)\n");

    ChildProcess renamed (headless ({ "--name", "REELSMEAR-2" }), { "DISPLAY=" });
    ASSERT_TRUE (renamed.waitForOutput ("ports: REELSMEAR-2:in_1", startMs)) << renamed.errors();
    renamed.sendSignal (SIGTERM);
    EXPECT_EQ (renamed.waitForExit (exitMs), 0) << renamed.errors();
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
        { { "--headless", "--mono", "--connect-in", "a:1", "--connect-in", "a:1" },
          "--connect-in is given 2 times: --mono has one input port" },
        { { "--feedback", "50" },                      "work with --headless only" },
        { { "--mono" },                                "work with --headless only" },
        // Refused like the render tool refuses them, not clamped nor taken from the last.
        { { "--headless", "--warp", "500" },           "--warp 500 is outside its range: 0 to 100 %" },
        { { "--headless", "--stretch", "5" },          "--stretch 5 is outside its range: 10 to 2000 ms" },
        { { "--headless", "--feedback", "120.5" },     "--feedback 120.5 is outside its range: 0 to 120 %" },
        { { "--headless", "--warp", "1", "--warp", "2" }, "--warp is given more than once" },
        { { "--headless", "--name", "a", "--name", "b" }, "--name is given more than once" },
        { { "--snapshot", "a.png", "--snapshot", "b.png" }, "--snapshot is given more than once" },
        { { "--headless", "--snapshot", "x.png" },     "--snapshot pictures the window" },
        { { "--loud" },                                "unknown option '--loud'" },
        { { "--headless", "--preset", "/nonexistent/x.vstpreset" }, "cannot read the preset" },
    };

    for (const auto& c : cases)
    {
        auto arguments = c.arguments;
        arguments.insert (arguments.begin(), REELSMEAR_LIVE_APP);
        // No server: were a value let through, the program would end with status 1 instead.
        ChildProcess app (arguments, { "DISPLAY=", "JACK_DEFAULT_SERVER=" + unusedServerName() });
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
