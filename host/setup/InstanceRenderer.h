#pragma once

#include "setup/Automation.h"
#include "setup/PluginSettings.h"
#include "setup/PluginSetup.h"
#include "setup/TailRule.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

/** The one place where a hosted instance renders audio: the render tool's single renders and
    batch workers (tools/render/jobs/RenderJob) and the Python module's Effect (python/Effect)
    all render through it, so that they give the same samples by construction. */
namespace reelsmear::setup
{
    /** Where a render's input comes from: a file's reader streaming it, or a caller's array. */
    class RenderInput
    {
    public:
        virtual ~RenderInput() = default;

        /** The input's frames as known so far: a stream's length is known once its end is read. */
        virtual juce::int64 length() const = 0;

        /** Reads at most numSamples frames from position into the start of block, which comes
            cleared; returns how many the input held. */
        virtual int read (juce::AudioBuffer<float>& block, juce::int64 position, int numSamples) = 0;
    };

    /** Where a render's output goes, block by block. */
    class RenderOutput
    {
    public:
        virtual ~RenderOutput() = default;

        /** The block as it goes into the plug-in. */
        virtual void blockIn (const juce::AudioBuffer<float>&) {}

        /** What came out of a block and belongs to the render (the tail's end cuts it short). */
        virtual void write (const juce::AudioBuffer<float>& output) = 0;

        /** After each block, the render's position in samples. */
        virtual void advanced (juce::int64) {}
    };

    /** One hosted instance with its settings, rendering one input after another. Before each
        render it brings the instance back to where a fresh one with the settings as they are
        then would start: a setting changed between renders holds for every later one, and a
        render's automation moves the parameters for that render only. A VST3 instance that
        finished its last render is rewound; an LV2 one (rewound after a render at another rate
        it plays dry) and any instance that stopped part way through its audio (parameter changes
        may wait for a next block) are replaced by a fresh one. An instance that played no audio
        is kept. Setting up happens on the message thread, the audio on any one thread.

        Each render runs its input and then the tail's silence through the instance from sample
        0, in blocks of the settings' size cut short at each automation change, under a playing
        transport, as a DAW's offline render does. */
    class InstanceRenderer
    {
    public:
        /** Loads the bundle the settings name at this rate and applies them; found is told which
            bundle the first time it is scanned. On the message thread. */
        InstanceRenderer (const PluginSettings& settings, double sampleRate, const BundleFound& found = {});

        /** On the message thread, as JUCE's VST3 hosting destroys instances there. */
        ~InstanceRenderer();

        InstanceRenderer (const InstanceRenderer&) = delete;
        InstanceRenderer& operator= (const InstanceRenderer&) = delete;

        /** The instance as set up between renders, for what a program reads of it (its preset, its editor). */
        juce::AudioPluginInstance& instance()         { return *plugin; }
        const PluginSettings& getSettings() const     { return settings; }

        /** A parameter in its own units as every render starts from it, whatever the last
            render's automation did. */
        float parameter (const ParameterOption& option) const;

        /** "Warp 25.0 %, Stretch 300 ms, Feedback 40.0 %", as the plug-in prints the settings. */
        const juce::String& describe() const   { return settledDescription; }

        /** Sets a parameter for every later render; refused outside its range, and then nothing
            changes. On the message thread. */
        void setParameter (const ParameterOption& option, double value);

        /** The seed that every later render's drift noise starts from. A seed given (not drawn)
            is refused at once where the instance takes none. */
        void setSeed (juce::int64 seed, bool given);

        /** Brings the instance to where a fresh one starts, prepared for this input, and works
            out the tail and the automation's changes. inputLength: the input's frames as known
            now (a stream's may grow). On the message thread. */
        void start (int numChannels, double sampleRate, juce::int64 inputLength, const TailRule& tailRule,
                    const Automation* automation);

        /** After start, on any one thread: the input and then the tail through the instance. */
        void render (RenderInput& input, RenderOutput& output);

        /** The render's tail: its length so far and how it ended. */
        const TailEnd& tail() const   { return *tailEnd; }

        /** The automation's warnings of the last render: points it never reached. */
        juce::StringArray automationWarnings() const;

        /** Lets go of what the instance holds for rendering. On the message thread. */
        void release();

    private:
        /** How the instance stands between renders. */
        enum class Use { fresh, finished, stopped };

        /** The transport of a DAW's offline render: playing, at the block's sample. While it
            plays, a hosted VST3 plug-in takes parameter changes only with the audio, at their
            block, never from the host's message thread later on, so a render on its own thread
            stays exact. */
        struct Transport : public juce::AudioPlayHead
        {
            juce::Optional<PositionInfo> getPosition() const override;

            juce::int64 position = 0;
            double sampleRate = 0.0;
        };

        void load (const PluginSettings& withSettings, double sampleRate);
        bool canRewind() const;

        PluginSettings settings;
        BundleFound announce;
        std::unique_ptr<juce::AudioPluginInstance> plugin;
        juce::MemoryBlock settledState;
        std::vector<float> settledValues;   // one per parameterOptions entry
        juce::String settledDescription;
        Use use = Use::fresh;

        Transport transport;
        std::optional<TailEnd> tailEnd;
        std::unique_ptr<AutomationPlayer> player;
        juce::AudioBuffer<float> storage;   // as the instance takes the channels
        bool monoAsStereo = false;
        juce::MidiBuffer midi;
    };
}
