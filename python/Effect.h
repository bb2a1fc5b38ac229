#pragma once

#include "AutomationList.h"
#include "setup/InstanceRenderer.h"
#include "setup/PluginSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace reelsmear::python
{
    /** A caller's samples, one contiguous row per channel. */
    struct PlanarAudio
    {
        std::vector<const float*> channels;
        juce::int64 frames = 0;
        double sampleRate = 0.0;
    };

    /** The installed bundle hosted through the renderer the render tool uses, which brings its
        instance back before every render to where a fresh one with the settings as they are
        then starts, so that the same call gives the same samples. Whatever touches the instance's setup goes through the module's
        message thread; the audio runs on the caller's. One thread at a time: a second thread
        that comes in while one is inside is refused, never made to wait or allowed to mix in. */
    class Effect
    {
    public:
        /** Loads the bundle (scanned once per process) and applies the settings. */
        explicit Effect (setup::PluginSettings settings);
        ~Effect();

        /** A parameter's value in its own units. */
        float parameter (const setup::ParameterOption& option);

        /** Sets a parameter for the renders from now on, refused outside its range. */
        void setParameter (const setup::ParameterOption& option, double value);

        juce::int64 seed() const   { return renderer->getSettings().seed; }

        /** Refused at once where the instance takes no seed (an LV2 bundle). */
        void setSeed (juce::int64 seed);

        const setup::PluginSettings& getSettings() const   { return renderer->getSettings(); }

        /** "Warp 25.0 %, Stretch 300 ms, Feedback 40.0 %", as the plug-in prints them. */
        juce::String describe();

        /** The input and then the tail through the instance, from a cleared tape and the seed,
            into output (a channel each). */
        void process (const PlanarAudio& input, const setup::TailRule& tail, const setup::Automation* automation,
                      std::vector<std::vector<float>>& output);

    private:
        /** Holds the instance for one thread, or refuses a second one. */
        class InUse
        {
        public:
            explicit InUse (Effect& effect);
            ~InUse();

        private:
            Effect& owner;
        };

        void checkProcess() const;

        std::unique_ptr<setup::InstanceRenderer> renderer;
        const long madeIn;
        std::atomic<bool> busy { false };
    };
}
