// The headless client against many server losses, at random moments: right after it starts
// (while it joins the server or activates), while it runs (with the process callback inside
// the engine, more often at a short period) and while it prepares for a new period; SIGTERM and
// SIGKILL in turn, some beside two busy processes. Each must end by itself with status 1 and one
// line, also when libjack's close never returns. Minutes long: labelled serverloss, outside the
// everyday suite (ctest --preset serverloss).
#include "LiveTestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <thread>

using namespace live_test;

namespace
{
    constexpr int losses = 200;
    constexpr int busyProcesses = 2;

    // Bounds on waiting, far above what a loaded machine needs: the test fails on a hang, never
    // on a slow ending, and reports the slowest ending it saw. The client aims at well under 2 s.
    constexpr int startMs = 30000;
    constexpr int endedMs = 30000;
    constexpr int stacksMs = 60000;
    constexpr int watchStepMs = 5;
    constexpr long serverStopMs = 10000;
    constexpr long designGoalMs = 2000;

    enum class Moment { rightAfterStart, running, periodChange };

    const char* nameOf (Moment moment)
    {
        switch (moment)
        {
            case Moment::rightAfterStart: return "right after start";
            case Moment::running:         return "running";
            case Moment::periodChange:    return "during a period change";
        }

        return "";
    }

    /** One loss: which signal, when, at what period, with the machine loaded or not. */
    struct Loss
    {
        int signalNumber;
        Moment moment;
        int delayMs;        // after the start for rightAfterStart, after "settings:" otherwise
        int periodFrames;
        bool loaded;

        std::string describe() const
        {
            return std::string (strsignal (signalNumber)) + " " + nameOf (moment) + ", " + std::to_string (delayMs)
                 + " ms in, period " + std::to_string (periodFrames) + (loaded ? ", loaded" : "");
        }
    };

    /** The plan of every loss. SIGTERM and SIGKILL alternate, and each moment, period and load
        meets both. */
    std::vector<Loss> planLosses (unsigned seed)
    {
        std::mt19937 random (seed);
        const auto upTo = [&random] (int ms) { return std::uniform_int_distribution<int> (0, ms) (random); };
        std::vector<Loss> plan;

        for (int i = 0; i < losses; ++i)
        {
            const int pair = i / 2;
            const auto moment = pair % 4 == 0 ? Moment::rightAfterStart
                              : pair % 4 == 3 ? Moment::periodChange
                                              : Moment::running;
            // Right after start: the client takes a few hundred ms to join and activate.
            const int delayMs = moment == Moment::rightAfterStart ? upTo (400)
                              : moment == Moment::periodChange    ? upTo (30)
                                                                  : upTo (500);
            plan.push_back ({ i % 2 == 0 ? SIGTERM : SIGKILL, moment, delayMs, (pair / 4) % 2 == 0 ? 64 : 256,
                              (pair / 8) % 2 == 1 });
        }

        return plan;
    }

    unsigned seedOfRun()
    {
        // REELSMEAR_LOSS_SEED replays a failed run's moments.
        if (const char* given = std::getenv ("REELSMEAR_LOSS_SEED"))
            return (unsigned) std::strtoul (given, nullptr, 10);

        return std::random_device {}();
    }

    /** Every thread's stack of a process that did not end, if gdb is there to take them. */
    std::string stacksOf (pid_t pid)
    {
        ChildProcess gdb ({ "gdb", "-p", std::to_string (pid), "-batch", "-ex", "thread apply all bt" });
        gdb.waitForExit (stacksMs);
        return gdb.output();
    }

    int lineCount (const std::string& text)
    {
        return (int) std::count (text.begin(), text.end(), '\n');
    }

    const std::string lossLine = "reelsmear: the JACK server went away\n";

    /** How a loss ended, in ms after it: the client's status (nothing if it was still running
        after endedMs), when it ended and when jackd did (nothing if it outlived the client). */
    struct Ending
    {
        std::optional<int> status;
        long clientMs = 0;
        std::optional<long> serverMs;
        bool serverKilled = false;

        /** The part of the ending that is the client's own: after its server had ended. A
            server stopped with SIGTERM takes its time, and the client hears of it only then. */
        long clientAfterServerMs() const { return serverMs.has_value() ? std::max (0L, clientMs - *serverMs) : 0L; }
    };

    Ending watchEnding (ChildProcess& app, ChildProcess& jackd, std::chrono::steady_clock::time_point lostAt)
    {
        const auto since = [lostAt]
        {
            return (long) std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - lostAt).count();
        };
        Ending ending;

        while (! ending.status.has_value() && since() < endedMs)
        {
            ending.status = app.waitForExit (0);

            if (! ending.serverMs.has_value() && jackd.waitForExit (0).has_value())
                ending.serverMs = since();

            // jackd itself can hang on SIGTERM during a period change (two driver threads left
            // running); a server that never goes is no loss, so it is killed, as a service
            // manager kills one that does not stop.
            if (! ending.serverMs.has_value() && ! ending.serverKilled && since() > serverStopMs)
            {
                jackd.sendSignal (SIGKILL);
                ending.serverKilled = true;
            }

            if (! ending.status.has_value())
                std::this_thread::sleep_for (std::chrono::milliseconds (watchStepMs));
        }

        ending.clientMs = since();
        return ending;
    }

    /** The slowest of some endings, and which loss it was. */
    struct Slowest
    {
        long ms = -1;
        std::string loss;

        void note (long endingMs, const std::string& which)
        {
            if (endingMs > ms)
            {
                ms = endingMs;
                loss = which;
            }
        }
    };

    std::ostream& operator<< (std::ostream& stream, const Slowest& slowest)
    {
        return stream << slowest.ms << " ms (" << slowest.loss << ")";
    }
}

TEST (ServerLossInDepth, EveryLossEndsWithOneLineAndStatusOne)
{
    const auto seed = seedOfRun();
    std::cout << "moments from seed " << seed << " (REELSMEAR_LOSS_SEED replays them)" << std::endl;

    Slowest slowest, slowestAfterSettings, slowestAfterServer;
    int pastDesignGoal = 0;
    int serversKilled = 0;
    std::map<std::string, int> linesRightAfterStart;

    for (const auto& loss : planLosses (seed))
    {
        SCOPED_TRACE (loss.describe());
        JackServer server (loss.periodFrames);
        ASSERT_TRUE (server.isUp()) << server.errors();

        std::vector<std::unique_ptr<ChildProcess>> busy;
        for (int i = 0; loss.loaded && i < busyProcesses; ++i)
            busy.push_back (std::make_unique<ChildProcess> (std::vector<std::string> { "sh", "-c", "while :; do :; done" }));

        ChildProcess app ({ REELSMEAR_LIVE_APP, "--headless" }, { "DISPLAY=" });

        if (loss.moment != Moment::rightAfterStart)
        {
            ASSERT_TRUE (app.waitForOutput ("settings:", startMs)) << app.errors();
        }

        // jack_bufsize asks the server for the other period: the client prepares the engine again
        // on its notification thread while the server goes.
        std::unique_ptr<ChildProcess> periodChange;
        if (loss.moment == Moment::periodChange)
            periodChange = std::make_unique<ChildProcess> (std::vector<std::string> {
                "jack_bufsize", std::to_string (loss.periodFrames == 64 ? 256 : 64) });

        std::this_thread::sleep_for (std::chrono::milliseconds (loss.delayMs));
        const auto lostAt = std::chrono::steady_clock::now();
        server.process().sendSignal (loss.signalNumber);
        const auto ending = watchEnding (app, server.process(), lostAt);

        if (! ending.status.has_value())
        {
            const bool serverStillRuns = ! ending.serverMs.has_value();
            ADD_FAILURE() << "reelsmear did not end by itself; stderr: '" << app.errors() << "'; its threads:\n"
                          << stacksOf (app.id())
                          << (serverStillRuns ? "jackd still runs; its threads:\n" + stacksOf (server.process().id())
                                              : std::string ("jackd has ended\n"));
            continue;
        }

        EXPECT_EQ (*ending.status, 1) << app.errors();
        EXPECT_EQ (lineCount (app.errors()), 1) << app.errors();
        EXPECT_EQ (app.errors().rfind ("reelsmear: ", 0), 0u) << app.errors();

        // Once it has started, the loss is the only thing it can report.
        if (loss.moment != Moment::rightAfterStart)
        {
            EXPECT_EQ (app.errors(), lossLine);
            slowestAfterSettings.note (ending.clientMs, loss.describe());
        }
        else
        {
            ++linesRightAfterStart[app.errors()];
        }

        slowest.note (ending.clientMs, loss.describe());
        slowestAfterServer.note (ending.clientAfterServerMs(), loss.describe());
        pastDesignGoal += ending.clientMs > designGoalMs ? 1 : 0;
        serversKilled += ending.serverKilled ? 1 : 0;
    }

    std::cout << losses << " server losses. Slowest ending after the loss: " << slowest
              << "; after \"settings:\": " << slowestAfterSettings
              << "; after jackd itself had ended: " << slowestAfterServer << "\n"
              << pastDesignGoal << " endings took more than " << designGoalMs << " ms after the loss; "
              << serversKilled << " servers did not end on SIGTERM within " << serverStopMs << " ms and were killed\n"
              << "lines of the losses right after start:\n";

    for (const auto& [line, count] : linesRightAfterStart)
        std::cout << "  " << count << " x " << line;

    std::cout << std::flush;
}

TEST (ServerLossInDepth, CloseThatNeverReturnsIsAbandoned)
{
    // What a close that waits for good on a lock of libjack's looks like from outside, made
    // certain: the client must still end, after its line.
    for (const int signalNumber : { SIGTERM, SIGKILL })
    {
        SCOPED_TRACE (strsignal (signalNumber));
        const auto mark = std::filesystem::temp_directory_path() / (unusedServerName() + "-close-reached");
        JackServer doomed;
        ASSERT_TRUE (doomed.isUp()) << doomed.errors();
        ChildProcess app ({ REELSMEAR_LIVE_APP, "--headless" },
                          { "DISPLAY=", std::string ("LD_PRELOAD=") + REELSMEAR_HANGING_CLOSE,
                            "REELSMEAR_TEST_CLOSE_MARK=" + mark.string() });
        ASSERT_TRUE (app.waitForOutput ("settings:", startMs)) << app.errors();

        doomed.process().sendSignal (signalNumber);
        ASSERT_EQ (app.waitForExit (endedMs), 1) << "reelsmear did not end by itself: " << app.errors();
        EXPECT_EQ (app.errors(), lossLine);
        EXPECT_TRUE (std::filesystem::exists (mark)) << "the client never reached its close";
        std::filesystem::remove (mark);
    }
}
