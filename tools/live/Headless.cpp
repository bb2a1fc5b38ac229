#include "Headless.h"

#include "JackClient.h"
#include "PresetState.h"
#include "PluginProcessor.h"
#include "ServerLossWatch.h"
#include "setup/NumberText.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

namespace reelsmear::live
{
namespace
{
    sigset_t terminationSignals()
    {
        sigset_t signals;
        sigemptyset (&signals);
        sigaddset (&signals, SIGINT);
        sigaddset (&signals, SIGTERM);
        return signals;
    }

    int printFailure (const juce::String& message)
    {
        std::cerr << "reelsmear: " << message << std::endl;
        return 1;
    }

    juce::RangedAudioParameter* parameterNamed (ReelsmearAudioProcessor& processor, const char* name)
    {
        for (auto* parameter : processor.getParameters())
            if (parameter->getName (64) == name)
                return dynamic_cast<juce::RangedAudioParameter*> (parameter);

        return nullptr;
    }

    /** Sets a value typed on the command line, refusing it outside the parameter's range rather
        than clamping it: a player who types 500 % wants to know. */
    juce::Result setParameter (ReelsmearAudioProcessor& processor, const setup::ParameterValue& given)
    {
        auto* parameter = parameterNamed (processor, given.option->name);

        if (parameter == nullptr)
            return juce::Result::fail ("the plug-in has no parameter " + juce::String (given.option->name));

        const auto& range = parameter->getNormalisableRange();

        if (given.value < range.start || given.value > range.end)
            return juce::Result::fail (setup::outOfRangeText (given.option->option + (" " + given.text.toStdString()),
                                                              range.start, range.end, given.option->unit));

        parameter->setValueNotifyingHost (parameter->convertTo0to1 (given.value));
        return juce::Result::ok();
    }

    juce::Result applySettings (const Options& options, ReelsmearAudioProcessor& processor)
    {
        if (options.preset.has_value())
            if (const auto applied = applyVstPreset (*options.preset, processor); applied.failed())
                return applied;

        for (const auto& given : options.parameters)
            if (const auto set = setParameter (processor, given); set.failed())
                return set;

        return juce::Result::ok();
    }

    /** One instrument through the mono layout: one input port, one output port. */
    juce::Result chooseLayout (const Options& options, ReelsmearAudioProcessor& processor)
    {
        const auto set = options.mono ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();

        if (! processor.setBusesLayout ({ { set }, { set } }))
            return juce::Result::fail ("the plug-in refused the " + set.getDescription() + " layout");

        return juce::Result::ok();
    }

    void printStart (const JackClient& client, ReelsmearAudioProcessor& processor)
    {
        const auto value = [&] (const char* id) { return juce::String (processor.apvts.getRawParameterValue (id)->load(), 1); };

        std::cout << "REELSMEAR running at " << client.sampleRateHz() << " Hz, " << client.framesPerPeriod()
                  << " frames per period\n"
                  << "ports: " << client.portNames().joinIntoString (" ") << "\n"
                  << "settings: Warp " << value (ParamIDs::warp) << " %, Stretch " << value (ParamIDs::stretch)
                  << " ms, Feedback " << value (ParamIDs::feedback) << " %" << std::endl;
    }

    /** How long a failed start waits for the shutdown notice of a server that went away: libjack
        sees the closed socket on its own thread, a moment after the call that failed. */
    constexpr int lossNoticeMs = 500;

    enum class Ending { signal, serverGone };

    /** Sleeps until a termination signal arrives or the server goes away. */
    Ending waitForEnding (int serverGoneFd)
    {
        const auto signals = terminationSignals();
        const int signalFd = signalfd (-1, &signals, SFD_CLOEXEC);
        pollfd waits[] = { { signalFd, POLLIN, 0 }, { serverGoneFd, POLLIN, 0 } };

        while (poll (waits, 2, -1) < 0 && errno == EINTR) {}

        if (signalFd >= 0)
            close (signalFd);

        return (waits[1].revents & POLLIN) != 0 ? Ending::serverGone : Ending::signal;
    }
}

void holdTerminationSignals()
{
    const auto signals = terminationSignals();
    pthread_sigmask (SIG_BLOCK, &signals, nullptr);
}

int runHeadless (const Options& options)
{
    // No window and no message loop: the initialiser only sets up what the processor's
    // parameters use (their timer thread posts into a queue that nobody needs to read).
    const juce::ScopedJuceInitialiser_GUI juce;
    ReelsmearAudioProcessor processor;

    // A preset or a value that is refused is a wrong command line: a service manager is not to
    // retry it.
    if (const auto applied = applySettings (options, processor); applied.failed())
    {
        printFailure (applied.getErrorMessage());
        return usageStatus;
    }

    if (const auto laidOut = chooseLayout (options, processor); laidOut.failed())
        return printFailure (laidOut.getErrorMessage());

    juce::String error;
    auto client = JackClient::open (options.clientName, processor, error);

    if (client == nullptr)
        return printFailure (error);

    // From here on a lost server is reported at once, and ends the process within a bound,
    // wherever the main thread is waiting on it. The client is closed before the watch stops.
    ServerLossWatch lossWatch (client->serverGoneEvent(), [] { printFailure ("the JACK server went away"); });

    if (const auto started = client->start (options.connectIn, options.connectOut); started.failed())
    {
        // The server going away while the client starts fails the start too: that is a loss,
        // once the shutdown notice has come.
        if (lossWatch.lossWithin (lossNoticeMs))
            lossWatch.reportLoss();
        else if (lossWatch.claimLine())
            printFailure (started.getErrorMessage());

        client.reset();
        return 1;
    }

    printStart (*client, processor);
    const auto ending = waitForEnding (client->serverGoneEvent());

    // The line comes before the close, which may never return from a server that is going away.
    if (ending == Ending::serverGone)
        lossWatch.reportLoss();

    client.reset();

    if (ending == Ending::serverGone)
        return 1;

    std::cout << "REELSMEAR stopped" << std::endl;
    return 0;
}
}
