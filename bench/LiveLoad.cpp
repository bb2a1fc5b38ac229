// reelsmear-live-load: what a running JACK graph costs. It feeds noise into REELSMEAR's inputs
// (when there is a REELSMEAR client) and, over the given seconds, samples the server's DSP load
// (the share of each period that the graph's process callbacks take) and counts the xruns that
// the server reports. Run it once without reelsmear for the floor: the difference is REELSMEAR's.
// Usage: reelsmear-live-load SECONDS   (the server is JACK_DEFAULT_SERVER, as for any client)
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace
{
    constexpr int sampleEveryMs = 250;
    constexpr float noiseLevel = 0.25f;   // -12 dBFS, a played instrument's level

    struct Meter
    {
        jack_port_t* noise = nullptr;
        uint32_t seed = 22222;
        std::atomic<int> xruns { 0 };
    };

    int process (jack_nframes_t frames, void* arg)
    {
        auto& meter = *static_cast<Meter*> (arg);
        auto* out = static_cast<float*> (jack_port_get_buffer (meter.noise, frames));

        for (jack_nframes_t i = 0; i < frames; ++i)
        {
            meter.seed = meter.seed * 1664525u + 1013904223u;   // a plain LCG: no allocation, no lock
            out[i] = noiseLevel * ((float) (meter.seed >> 8) / 8388608.0f - 1.0f);
        }

        return 0;
    }

    int countXrun (void* arg)
    {
        ++static_cast<Meter*> (arg)->xruns;
        return 0;
    }

    void quiet (const char*) {}
}

int main (int argc, char** argv)
{
    const int seconds = argc == 2 ? std::atoi (argv[1]) : 0;

    if (seconds <= 0)
    {
        std::fprintf (stderr, "usage: reelsmear-live-load SECONDS\n");
        return 2;
    }

    jack_set_error_function (quiet);
    jack_set_info_function (quiet);
    jack_status_t status {};
    auto* client = jack_client_open ("reelsmear-live-load", JackNoStartServer, &status);

    if (client == nullptr)
    {
        std::fprintf (stderr, "reelsmear-live-load: no JACK server is running\n");
        return 1;
    }

    Meter meter;
    meter.noise = jack_port_register (client, "noise", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback (client, process, &meter);
    jack_set_xrun_callback (client, countXrun, &meter);
    jack_activate (client);

    const std::string noise = jack_port_name (meter.noise);
    const bool withReelsmear = jack_connect (client, noise.c_str(), "REELSMEAR:in_1") == 0
                            && jack_connect (client, noise.c_str(), "REELSMEAR:in_2") == 0;

    double sum = 0.0, peak = 0.0;
    int samples = 0;

    for (int waited = 0; waited < seconds * 1000; waited += sampleEveryMs)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (sampleEveryMs));
        const double load = jack_cpu_load (client);
        sum += load;
        peak = std::max (peak, load);
        ++samples;
    }

    std::printf ("%s, period %u frames at %u Hz, %d s: DSP load mean %.2f %%, max %.2f %%, xruns %d\n",
                 withReelsmear ? "with REELSMEAR" : "without REELSMEAR", jack_get_buffer_size (client),
                 jack_get_sample_rate (client), seconds, sum / samples, peak, meter.xruns.load());
    jack_client_close (client);
    return 0;
}
