#include "JackClient.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace reelsmear::live
{
namespace
{
    // libjack prints its own messages to stderr (a missing server takes several lines); ours say
    // what happened in one.
    void ignoreJackMessage (const char*) {}

    /** jackd refuses an exact name that another client holds without saying why (status 0x21,
        no JackNameNotUnique): asks it, under a name it may change, whether that is the reason. */
    bool nameIsTaken (const juce::String& clientName)
    {
        jack_status_t status {};
        auto* asking = jack_client_open ("reelsmear-asking", JackNoStartServer, &status);

        if (asking == nullptr)
            return false;

        auto* uuid = jack_get_uuid_for_client_name (asking, clientName.toRawUTF8());
        const bool taken = uuid != nullptr;

        if (taken)
            jack_free (uuid);

        jack_client_close (asking);
        return taken;
    }

    juce::String openingError (jack_status_t status, const juce::String& clientName)
    {
        const juce::String server (std::getenv ("JACK_DEFAULT_SERVER") != nullptr ? std::getenv ("JACK_DEFAULT_SERVER")
                                                                                  : "default");

        if ((status & JackServerFailed) != 0)
            return "no JACK server is running (server '" + server + "'); start one, e.g. with jackd or PipeWire";

        if ((status & JackNameNotUnique) != 0 || nameIsTaken (clientName))
            return "the JACK server already has a client named '" + clientName + "' (choose another with --name)";

        return "the JACK server '" + server + "' refused the client (status 0x"
             + juce::String::toHexString ((int) status) + ")";
    }
}

std::unique_ptr<JackClient> JackClient::open (const juce::String& clientName, juce::AudioProcessor& processor,
                                              juce::String& error)
{
    jack_set_error_function (ignoreJackMessage);
    jack_set_info_function (ignoreJackMessage);

    jack_status_t status {};
    // An exact name: a box's connections and scripts name our ports, so a second client of the
    // same name is an error rather than a silent rename.
    auto* client = jack_client_open (clientName.toRawUTF8(),
                                     static_cast<jack_options_t> (JackNoStartServer | JackUseExactName), &status);

    if (client == nullptr)
    {
        error = openingError (status, clientName);
        return nullptr;
    }

    std::unique_ptr<JackClient> jackClient (new JackClient (client, processor));

    if (jackClient->serverGoneFd < 0)
    {
        error = "cannot create an event: " + juce::String (std::strerror (errno));
        return nullptr;
    }

    // First, so that a server lost while the ports are registered or the client is activated
    // is reported like one lost later.
    jack_on_info_shutdown (client, shutdownCallback, jackClient.get());

    for (int i = 0; i < jackClient->numPorts; ++i)
    {
        const auto suffix = juce::String (i + 1);
        jackClient->inputs[i] = jack_port_register (client, ("in_" + suffix).toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE,
                                                    JackPortIsInput, 0);
        jackClient->outputs[i] = jack_port_register (client, ("out_" + suffix).toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE,
                                                     JackPortIsOutput, 0);

        if (jackClient->inputs[i] == nullptr || jackClient->outputs[i] == nullptr)
        {
            error = "the JACK server refused to register the ports of '" + clientName + "'";
            return nullptr;
        }
    }

    jack_set_process_callback (client, processCallback, jackClient.get());
    jack_set_buffer_size_callback (client, bufferSizeCallback, jackClient.get());
    jack_set_sample_rate_callback (client, sampleRateCallback, jackClient.get());

    // The callbacks above prepare again on every change; this is the state they start from.
    jackClient->prepare ((double) jack_get_sample_rate (client), (int) jack_get_buffer_size (client));
    return jackClient;
}

JackClient::JackClient (jack_client_t* c, juce::AudioProcessor& p)
    : client (c), processor (p),
      numPorts (juce::jlimit (1, numPortsPerDirection, p.getMainBusNumOutputChannels())),
      serverGoneFd (eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

JackClient::~JackClient()
{
    // Deactivating asks the server to take the client out of its graph and waits for the reply;
    // a server that has shut the client down is gone or going, and the reply may never come.
    if (active && ! serverGone.load())
        jack_deactivate (client);

    jack_client_close (client);
    processor.releaseResources();

    if (serverGoneFd >= 0)
        close (serverGoneFd);
}

juce::Result JackClient::start (const juce::StringArray& connectIn, const juce::StringArray& connectOut)
{
    if (jack_activate (client) != 0)
        return juce::Result::fail ("the JACK server refused to start the client");

    active = true;

    if (const auto connected = connect (connectIn, inputs, true); connected.failed())
        return connected;

    return connect (connectOut, outputs, false);
}

juce::Result JackClient::connect (const juce::StringArray& others, jack_port_t* const* ours, bool ourInputs)
{
    for (int i = 0; i < others.size(); ++i)
    {
        // More connections than ports (mono's one output to both speakers) share the last port.
        const auto* ourName = jack_port_name (ours[juce::jmin (i, numPorts - 1)]);
        const auto* otherName = others[i].toRawUTF8();
        const auto result = ourInputs ? jack_connect (client, otherName, ourName) : jack_connect (client, ourName, otherName);

        if (result != 0 && result != EEXIST)
            return juce::Result::fail ("cannot connect " + (ourInputs ? others[i] + " to " + ourName
                                                                     : juce::String (ourName) + " to " + others[i])
                                       + " (is there a port of that name?)");
    }

    return juce::Result::ok();
}

juce::StringArray JackClient::portNames() const
{
    juce::StringArray names;

    for (int i = 0; i < numPorts; ++i)
        names.add (jack_port_name (inputs[i]));

    for (int i = 0; i < numPorts; ++i)
        names.add (jack_port_name (outputs[i]));

    return names;
}

int JackClient::processCallback (jack_nframes_t numFrames, void* self)
{
    static_cast<JackClient*> (self)->process (numFrames);
    return 0;
}

void JackClient::process (jack_nframes_t numFrames)
{
    insideProcess.store (true);

    float* channels[numPortsPerDirection] {};
    const auto frames = static_cast<int> (numFrames);
    const bool ready = engineReady.load() && frames <= preparedFrames.load();

    for (int i = 0; i < numPorts; ++i)
    {
        const auto* in = static_cast<const float*> (jack_port_get_buffer (inputs[i], numFrames));
        channels[i] = static_cast<float*> (jack_port_get_buffer (outputs[i], numFrames));

        // The processor works in place, in our output buffers.
        if (! ready)
            std::memset (channels[i], 0, sizeof (float) * numFrames);
        else if (channels[i] != in)
            std::memcpy (channels[i], in, sizeof (float) * numFrames);
    }

    if (ready)
    {
        // Refers to JACK's buffers: up to 32 channels the pointer table lives inside the buffer
        // object, so nothing is allocated.
        juce::AudioBuffer<float> buffer (channels, numPorts, frames);
        processor.processBlock (buffer, noMidi);
    }

    insideProcess.store (false);
}

int JackClient::bufferSizeCallback (jack_nframes_t numFrames, void* self)
{
    // JACK stops the process cycle around a period change and calls this from its notification
    // thread, not the audio thread, so preparing (which allocates) is allowed here.
    auto* jackClient = static_cast<JackClient*> (self);
    jackClient->prepare (jackClient->preparedRateHz, static_cast<int> (numFrames));
    return 0;
}

int JackClient::sampleRateCallback (jack_nframes_t rateHz, void* self)
{
    // Also a notification, but JACK does not promise to stop the cycle for it: prepare() keeps
    // the callback off the processor itself.
    auto* jackClient = static_cast<JackClient*> (self);
    jackClient->prepare (static_cast<double> (rateHz), jackClient->preparedFrames.load());
    return 0;
}

void JackClient::prepare (double rateHz, int frames)
{
    if (rateHz == preparedRateHz && frames == preparedFrames.load() && engineReady.load())
        return;

    engineReady.store (false);

    while (insideProcess.load())
        std::this_thread::yield();

    processor.setRateAndBufferSizeDetails (rateHz, frames);
    processor.prepareToPlay (rateHz, frames);
    preparedRateHz = rateHz;
    preparedFrames.store (frames);
    engineReady.store (true);
}

void JackClient::shutdownCallback (jack_status_t, const char*, void* self)
{
    // Runs like a signal handler, on a thread of libjack's: it only marks the loss and wakes the
    // threads that wait for it (the main thread and the ServerLossWatch), which report and leave.
    auto* jackClient = static_cast<JackClient*> (self);
    jackClient->serverGone.store (true);
    const uint64_t one = 1;
    [[maybe_unused]] const auto written = write (jackClient->serverGoneFd, &one, sizeof one);
}
}
