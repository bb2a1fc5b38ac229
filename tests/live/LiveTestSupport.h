#pragma once

#include <jack/jack.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

/** What the live tests drive: real processes (jackd and reelsmear) and a JACK client of the
    test's own. Every wait is bounded, so a hang fails its test instead of stalling the run. */
namespace live_test
{
    /** A child process with its standard output and error captured in files (a pipe that
        nobody reads would stall a chatty child); killed (by its id) if it is still running when
        the object goes. */
    class ChildProcess
    {
    public:
        ChildProcess (const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment = {});
        ~ChildProcess();

        /** Waits until standard output holds text, up to timeoutMs; false if it never did. */
        bool waitForOutput (const std::string& text, int timeoutMs);

        /** The exit status once the process has ended, or nothing if it has not within timeoutMs
            (a death by signal reads as 128 + the signal). */
        std::optional<int> waitForExit (int timeoutMs);

        void sendSignal (int signalNumber) const;
        pid_t id() const { return pid; }
        std::string output() const;
        std::string errors() const;

    private:
        pid_t pid = -1;
        std::string outFile, errFile;
        std::optional<int> status;
    };

    /** Debian's jackd with its dummy backend under a name of its own, so that no other server
        (a desktop's PipeWire, another test run) is ever joined. Sets JACK_DEFAULT_SERVER for
        this process and its children. */
    class JackServer
    {
    public:
        explicit JackServer (int framesPerPeriod = 256);
        ~JackServer();

        bool isUp() const { return up; }
        const std::string& name() const { return serverName; }
        /** The server's process, once isUp(). */
        ChildProcess& process() { return *jackd; }

        /** Why the server is not up. */
        std::string errors() const;

    private:
        static constexpr int serverNamePool = 4;

        void start (const std::string& candidateName, int framesPerPeriod);

        std::string serverName;
        std::unique_ptr<ChildProcess> jackd;
        bool up = false;
    };

    /** A unique server name that no server uses. */
    std::string unusedServerName();

    /** The full names of the ports whose names match the pattern, as the server lists them. */
    std::vector<std::string> portsMatching (const std::string& pattern);

    /** The test's own JACK client: sends an impulse from its output port and records its input
        ports (receive, receive_2, ...) from the same period on. */
    class ImpulseProbe
    {
    public:
        explicit ImpulseProbe (int framesToRecord, int numReceivePorts = 1);
        ~ImpulseProbe();

        bool isOpen() const { return client != nullptr; }
        bool connect (const std::string& source, const std::string& destination);
        std::string sendPort() const;
        std::string receivePort (size_t index = 0) const;

        /** Sends one sample of the given amplitude and returns what came back to the first
            receiving port; empty if the recording did not complete in time. */
        std::vector<float> sendImpulse (float amplitude);

        /** What the last impulse brought back to a receiving port. */
        const std::vector<float>& recordingOf (size_t index) const { return recordings[index]; }

        /** Whether the server reported an xrun (a client late for a cycle) while the last
            impulse was out: a late client's output may then slip by a period. */
        bool lastImpulseMetXrun() const { return metXrun; }

        /** Asks the server for another period, as jack_bufsize does. */
        bool setPeriod (int frames);

    private:
        static int process (jack_nframes_t frames, void* self);
        static int countXrun (void* self);

        jack_client_t* client = nullptr;
        jack_port_t* send = nullptr;
        std::vector<jack_port_t*> receives;
        std::vector<std::vector<float>> recordings;
        std::atomic<int> state { 0 };   // 0 idle, 1 armed, 2 recording, 3 done
        float impulse = 0.0f;
        size_t recorded = 0;
        std::atomic<int> xruns { 0 };
        bool metXrun = false;
    };

    /** A sample found in a recording: where, and its value. */
    struct Peak
    {
        size_t index;
        float value;
    };

    /** Every sample whose magnitude is above the floor. */
    std::vector<Peak> peaksOf (const std::vector<float>& recording, float floor = 1.0e-3f);
}
