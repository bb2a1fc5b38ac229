#pragma once

#include "Options.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <jack/jack.h>

#include <atomic>
#include <memory>

namespace reelsmear::live
{
    /** A JACK client that runs the processor in its process callback, as a host's audio thread
        would: the callback only copies, processes and clears; it allocates nothing, takes no lock
        and never waits. The server's rate and period reach the processor through prepareToPlay,
        at start and again whenever the server changes them. */
    class JackClient
    {
    public:
        /** Joins the running server (never starts one), with a port per channel of the
            processor's layout; on failure returns null and one line saying why in error. The
            processor must outlive the client and keep its layout. */
        static std::unique_ptr<JackClient> open (const juce::String& clientName, juce::AudioProcessor& processor,
                                                 juce::String& error);

        /** Deactivates (which disconnects every port) and leaves the server; after a loss, only
            leaves it. Either can wait without a bound on a server that is going away: the caller
            bounds it (see ServerLossWatch). */
        ~JackClient();

        /** Starts processing, then makes the connections the user asked for: the n-th to the
            n-th port, any beyond the last port to the last. */
        juce::Result start (const juce::StringArray& connectIn, const juce::StringArray& connectOut);

        /** Our ports' full names, inputs first. */
        juce::StringArray portNames() const;

        double sampleRateHz() const             { return preparedRateHz; }
        int framesPerPeriod() const             { return preparedFrames.load(); }

        /** Becomes readable (an eventfd) when the server shuts the client down or goes away; from
            the end of open() on, so a loss while starting is seen too. */
        int serverGoneEvent() const             { return serverGoneFd; }

    private:
        JackClient (jack_client_t* client, juce::AudioProcessor& processor);

        static int processCallback (jack_nframes_t numFrames, void* self);
        static int bufferSizeCallback (jack_nframes_t numFrames, void* self);
        static int sampleRateCallback (jack_nframes_t rateHz, void* self);
        static void shutdownCallback (jack_status_t, const char*, void* self);

        void process (jack_nframes_t numFrames);
        void prepare (double rateHz, int frames);
        juce::Result connect (const juce::StringArray& others, jack_port_t* const* ours, bool ourInputs);

        jack_client_t* const client;
        juce::AudioProcessor& processor;
        const int numPorts;   // per direction: 1 in mono, 2 in stereo
        jack_port_t* inputs[numPortsPerDirection] {};
        jack_port_t* outputs[numPortsPerDirection] {};
        juce::MidiBuffer noMidi;   // the processor neither reads nor writes MIDI

        // Keeps the process callback off the processor while it is prepared again, without a lock:
        // the preparing thread lowers engineReady and then waits for insideProcess to fall; the
        // callback raises insideProcess before it looks at engineReady. With sequentially
        // consistent order, either the callback sees the flag down (and outputs silence) or the
        // preparing thread sees the callback inside and waits for it. Only the preparing thread
        // ever waits.
        std::atomic<bool> engineReady { false };
        std::atomic<bool> insideProcess { false };
        std::atomic<int> preparedFrames { 0 };
        double preparedRateHz = 0.0;   // written and read by the notification thread, or before start
        bool active = false;
        std::atomic<bool> serverGone { false };   // set by libjack's shutdown callback
        int serverGoneFd = -1;
    };
}
