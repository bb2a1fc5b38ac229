#pragma once

#include <juce_core/juce_core.h>

// The SDK's base interface; its header shadows a member's name, which our flags report.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow")
#include <pluginterfaces/base/funknown.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

/** A VST3 interface of REELSMEAR's own, shared by the plug-in that offers it and the tools that
    use it: it starts the drift noise from a given seed, so that an offline render can be
    repeated byte for byte. The plug-in's component answers queryInterface with it for
    driftSeedIid only. A host that does not ask for that ID never meets it, and gets the plug-in
    as it always was: its drift seeded randomly, a sequence that runs on across prepareToPlay,
    and a saved state that holds the parameters and nothing else. */
namespace reelsmear
{
    class IDriftSeed : public Steinberg::FUnknown
    {
    public:
        /** Restarts the drift noise from seed, 0 to maxDriftSeed; any other value changes nothing
            and gives kInvalidArgument. Call it on the thread that prepares the plug-in, after
            prepareToPlay and before the first block: the audio thread reads the generator
            without a lock, so the two must never overlap. */
        virtual Steinberg::tresult PLUGIN_API setDriftSeed (Steinberg::int64 seed) = 0;
    };

    inline constexpr Steinberg::TUID driftSeedIid = INLINE_UID (0x1BF6D823, 0xF9744618, 0xBC8A38D9, 0xB0F031CA);

    /** The drift generator keeps 48 bits of state: a larger seed would repeat a smaller one's sequence. */
    inline constexpr juce::int64 maxDriftSeed = (juce::int64 { 1 } << 48) - 1;
}
