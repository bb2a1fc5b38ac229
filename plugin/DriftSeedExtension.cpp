#include "PluginProcessor.h"
#include "DriftSeedInterface.h"

#include <atomic>
#include <cstring>

namespace
{
    bool sameId (const Steinberg::TUID a, const Steinberg::TUID b)
    {
        return std::memcmp (a, b, sizeof (Steinberg::TUID)) == 0;
    }

    /** What a host that asks for the drift-seed interface gets: one object per query, counted
        as every VST3 interface is, so that it lives as long as the host holds it. It reaches the
        processor by reference: a host releases what it queried from a component before it
        terminates and deletes that component. */
    class DriftSeedControl final : public reelsmear::IDriftSeed
    {
    public:
        explicit DriftSeedControl (ReelsmearAudioProcessor& p) : processor (p) {}

        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID requestedId, void** obj) override
        {
            if (sameId (requestedId, reelsmear::driftSeedIid) || sameId (requestedId, Steinberg::FUnknown_iid))
            {
                addRef();
                *obj = static_cast<reelsmear::IDriftSeed*> (this);
                return Steinberg::kResultOk;
            }

            *obj = nullptr;
            return Steinberg::kNoInterface;
        }

        Steinberg::uint32 PLUGIN_API addRef() override   { return ++references; }

        Steinberg::uint32 PLUGIN_API release() override
        {
            const auto left = --references;

            if (left == 0)
                delete this;

            return left;
        }

        Steinberg::tresult PLUGIN_API setDriftSeed (Steinberg::int64 seed) override
        {
            if (seed < 0 || seed > reelsmear::maxDriftSeed)
                return Steinberg::kInvalidArgument;

            processor.seedDriftNoise (seed);
            return Steinberg::kResultOk;
        }

    private:
        ReelsmearAudioProcessor& processor;
        std::atomic<Steinberg::uint32> references { 1 };   // the reference the query hands out
    };
}

void ReelsmearAudioProcessor::seedDriftNoise (juce::int64 seed)
{
    random.setSeed (seed);
}

int32_t ReelsmearAudioProcessor::queryIAudioProcessor (const Steinberg::TUID iid, void** obj)
{
    // Only our own ID: an interface the framework's wrapper implements itself must stay its own.
    if (! sameId (iid, reelsmear::driftSeedIid))
    {
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }

    // Asked on the host's message thread, never by the audio thread, so allocating here is fine.
    *obj = static_cast<reelsmear::IDriftSeed*> (new DriftSeedControl (*this));
    return Steinberg::kResultOk;
}
