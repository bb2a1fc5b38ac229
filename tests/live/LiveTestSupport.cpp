#include "LiveTestSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace live_test
{
namespace
{
    constexpr int pollStepMs = 20;
    constexpr int serverStartMs = 15000;
    constexpr int serverStopMs = 10000;
    constexpr int recordingMs = 15000;

    void quiet (const char*) {}

    void sleepMs (int ms) { std::this_thread::sleep_for (std::chrono::milliseconds (ms)); }

    std::string contentsOf (const std::string& path)
    {
        std::ifstream stream (path, std::ios::binary);
        return std::string ((std::istreambuf_iterator<char> (stream)), std::istreambuf_iterator<char>());
    }

    /** JACK's programs make their shared metadata database under a temporary name and then
        rename it; one killed in between (as the server-loss tests kill servers and clients)
        leaves that file, and every JACK program after it waits 100 s for a creator that is
        gone. Only in a /dev/shm of this test's own, where no other run can be mid-creation. */
    void removeHalfMadeMetadata()
    {
        if (std::getenv ("REELSMEAR_TEST_PRIVATE_SHM") != nullptr)
            unlink (("/dev/shm/jack_db-" + std::to_string (getuid()) + "/__db.metadata.db").c_str());
    }

    jack_client_t* openClient (const char* name)
    {
        jack_set_error_function (quiet);
        jack_set_info_function (quiet);
        jack_status_t status {};
        return jack_client_open (name, JackNoStartServer, &status);
    }
}

ChildProcess::ChildProcess (const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment)
{
    const auto capture = [] (std::string& path)
    {
        char name[] = "/tmp/reelsmear-live-test-XXXXXX";
        const int fd = mkstemp (name);
        path = name;
        return fd;
    };

    const int outFd = capture (outFile);
    const int errFd = capture (errFile);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, outFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, errFd, STDERR_FILENO);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back (const_cast<char*> (argument.c_str()));
    argv.push_back (nullptr);

    // A name given in extraEnvironment replaces the inherited variable of that name. Both copies
    // in one environment would leave the choice to the child: the C library takes the first,
    // a shell (as the emulator's launcher is) the last.
    const auto givenName = [&extraEnvironment] (const char* variable)
    {
        const auto name = std::string (variable, std::strcspn (variable, "=")) + "=";
        return std::any_of (extraEnvironment.begin(), extraEnvironment.end(),
                            [&name] (const std::string& given) { return given.rfind (name, 0) == 0; });
    };

    std::vector<std::string> environment (extraEnvironment);
    for (auto** variable = environ; *variable != nullptr; ++variable)
        if (! givenName (*variable))
            environment.emplace_back (*variable);

    std::vector<char*> envp;
    for (auto& variable : environment)
        envp.push_back (const_cast<char*> (variable.c_str()));
    envp.push_back (nullptr);

    if (outFd < 0 || errFd < 0 || posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;

    posix_spawn_file_actions_destroy (&actions);
    close (outFd);
    close (errFd);
}

ChildProcess::~ChildProcess()
{
    if (pid > 0 && ! status.has_value())
    {
        kill (pid, SIGKILL);
        waitpid (pid, nullptr, 0);
    }

    unlink (outFile.c_str());
    unlink (errFile.c_str());
}

std::string ChildProcess::output() const { return contentsOf (outFile); }
std::string ChildProcess::errors() const { return contentsOf (errFile); }

bool ChildProcess::waitForOutput (const std::string& text, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += pollStepMs)
    {
        if (output().find (text) != std::string::npos)
            return true;

        if (waitForExit (0).has_value())
            break;

        sleepMs (pollStepMs);
    }

    return output().find (text) != std::string::npos;
}

std::optional<int> ChildProcess::waitForExit (int timeoutMs)
{
    for (int waited = 0; pid > 0 && ! status.has_value(); waited += pollStepMs)
    {
        int raw = 0;

        if (waitpid (pid, &raw, WNOHANG) == pid)
            status = WIFEXITED (raw) ? WEXITSTATUS (raw) : 128 + WTERMSIG (raw);
        else if (waited >= timeoutMs)
            break;
        else
            sleepMs (pollStepMs);
    }

    return status;
}

void ChildProcess::sendSignal (int signalNumber) const
{
    if (pid > 0)
        kill (pid, signalNumber);
}

std::string unusedServerName()
{
    static std::atomic<int> counter { 0 };
    return "reelsmear-unused-" + std::to_string (getpid()) + "-" + std::to_string (++counter);
}

JackServer::JackServer (int framesPerPeriod)
{
    // JACK keeps one table of eight server entries per machine, in shared memory. A server that
    // dies without unregistering (killed on purpose by a test, or left by a crashed one) keeps
    // its entry, and JACK reclaims it only for a server that registers under the same name:
    // names unique to each run would fill the table for good. So the tests take their names
    // from a small pool, the first whose server is not running.
    removeHalfMadeMetadata();

    for (int slot = 1; slot <= serverNamePool && ! up; ++slot)
        start ("reelsmear-test-" + std::to_string (slot), framesPerPeriod);
}

void JackServer::start (const std::string& candidateName, int framesPerPeriod)
{
    serverName = candidateName;
    setenv ("JACK_DEFAULT_SERVER", serverName.c_str(), 1);

    // A name that answers already belongs to a server of another run: leave it to that run.
    if (auto* other = openClient ("reelsmear-test-ping"))
    {
        jack_client_close (other);
        return;
    }

    jackd = std::make_unique<ChildProcess> (std::vector<std::string> {
        "jackd", "-n", serverName, "--no-realtime", "-d", "dummy", "-r", "48000", "-p", std::to_string (framesPerPeriod) });

    for (int waited = 0; waited < serverStartMs && ! up; waited += pollStepMs)
    {
        if (auto* client = openClient ("reelsmear-test-ping"))
        {
            jack_client_close (client);
            // A server of another run under this name answers too; ours must still be running.
            up = ! jackd->waitForExit (0).has_value();

            if (! up)
                break;
        }
        else if (jackd->waitForExit (pollStepMs).has_value())
        {
            break;
        }
    }
}

std::string JackServer::errors() const
{
    return jackd != nullptr ? jackd->errors() : "every server name of the tests' pool is in use";
}

JackServer::~JackServer()
{
    if (jackd != nullptr && ! jackd->waitForExit (0).has_value())
    {
        jackd->sendSignal (SIGTERM);

        if (! jackd->waitForExit (serverStopMs).has_value())
            jackd->sendSignal (SIGKILL);
    }
}

std::vector<std::string> portsMatching (const std::string& pattern)
{
    std::vector<std::string> names;

    if (auto* client = openClient ("reelsmear-test-ports"))
    {
        if (const char** ports = jack_get_ports (client, pattern.c_str(), nullptr, 0))
        {
            for (auto** port = ports; *port != nullptr; ++port)
                names.emplace_back (*port);

            jack_free (ports);
        }

        jack_client_close (client);
    }

    return names;
}

ImpulseProbe::ImpulseProbe (int framesToRecord, int numReceivePorts)
    : recordings ((size_t) numReceivePorts, std::vector<float> ((size_t) framesToRecord, 0.0f))
{
    client = openClient ("reelsmear-test-probe");

    if (client == nullptr)
        return;

    send = jack_port_register (client, "send", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);

    for (int i = 1; i <= numReceivePorts; ++i)
    {
        const auto name = i == 1 ? std::string ("receive") : "receive_" + std::to_string (i);
        receives.push_back (jack_port_register (client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
    }

    jack_set_process_callback (client, process, this);
    jack_set_xrun_callback (client, countXrun, this);

    const auto unregistered = std::find (receives.begin(), receives.end(), nullptr) != receives.end();

    if (send == nullptr || unregistered || jack_activate (client) != 0)
    {
        jack_client_close (client);
        client = nullptr;
    }
}

ImpulseProbe::~ImpulseProbe()
{
    if (client != nullptr)
        jack_client_close (client);
}

bool ImpulseProbe::connect (const std::string& source, const std::string& destination)
{
    return jack_connect (client, source.c_str(), destination.c_str()) == 0;
}

std::string ImpulseProbe::sendPort() const    { return jack_port_name (send); }
std::string ImpulseProbe::receivePort (size_t index) const { return jack_port_name (receives[index]); }

bool ImpulseProbe::setPeriod (int frames)
{
    return jack_set_buffer_size (client, (jack_nframes_t) frames) == 0;
}

std::vector<float> ImpulseProbe::sendImpulse (float amplitude)
{
    impulse = amplitude;
    recorded = 0;
    const auto xrunsBefore = xruns.load();
    state.store (1);

    for (int waited = 0; waited < recordingMs && state.load() != 3; waited += pollStepMs)
        sleepMs (pollStepMs);

    metXrun = xruns.load() != xrunsBefore;

    if (state.exchange (0) != 3)
        return {};

    return recordings[0];
}

int ImpulseProbe::countXrun (void* self)
{
    ++static_cast<ImpulseProbe*> (self)->xruns;
    return 0;
}

int ImpulseProbe::process (jack_nframes_t frames, void* self)
{
    auto& probe = *static_cast<ImpulseProbe*> (self);
    auto* out = static_cast<float*> (jack_port_get_buffer (probe.send, frames));
    std::memset (out, 0, sizeof (float) * frames);

    if (probe.state.load() == 1)
    {
        out[0] = probe.impulse;
        probe.state.store (2);
    }

    if (probe.state.load() == 2)
    {
        const auto n = std::min ((size_t) frames, probe.recordings[0].size() - probe.recorded);

        for (size_t i = 0; i < probe.receives.size(); ++i)
            std::memcpy (probe.recordings[i].data() + probe.recorded, jack_port_get_buffer (probe.receives[i], frames),
                         sizeof (float) * n);

        probe.recorded += n;

        if (probe.recorded == probe.recordings[0].size())
            probe.state.store (3);
    }

    return 0;
}

std::vector<Peak> peaksOf (const std::vector<float>& recording, float floor)
{
    std::vector<Peak> peaks;

    for (size_t i = 0; i < recording.size(); ++i)
        if (std::abs (recording[i]) > floor)
            peaks.push_back ({ i, recording[i] });

    return peaks;
}
}
