#pragma once

#include "setup/PluginSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace reelsmear::setup
{
    /** One line of an automation file: at this time, this parameter goes to this value. */
    struct AutomationPoint
    {
        double seconds;
        const ParameterOption* parameter;
        float value;   // in the parameter's own units
        int line;
    };

    /** Parameter moves over time as an automation file gives them: lines of
        "SECONDS PARAMETER VALUE", the parameter by name, "#" starting a comment. */
    struct Automation
    {
        juce::File file;
        std::vector<AutomationPoint> points;   // in time order
        bool ramp = false;                     // linear ramps between a parameter's points

        /** The points of one parameter, in time order. */
        std::vector<AutomationPoint> pointsOf (const ParameterOption& option) const;
    };

    /** Reads an automation file; fails with the line number and the reason at the first bad line. */
    Automation readAutomation (const juce::File& file, bool ramp);

    /** The automation of one render as changes at exact samples, each a normalised value for a
        hosted parameter, handed to the plug-in through the host's parameter path. Built on the
        message thread (it asks the plug-in how its units map); played on the render's thread. */
    class AutomationPlayer
    {
    public:
        /** Ramps advance in steps this far apart: the plug-in reads its parameters once per block. */
        static constexpr int rampStepSamples = 32;

        /** Fails, naming the line, if a value lies outside its parameter's range. Changes from
            endSample on are left out, as the render ends before them. */
        AutomationPlayer (const Automation& automation, juce::AudioPluginInstance& plugin, double sampleRate,
                          juce::int64 endSample);

        /** How many of the next maxSamples from position come before the next change. */
        int samplesBeforeNextChange (juce::int64 position, int maxSamples) const;

        /** Hands the plug-in every change due at position. */
        void applyChangesAt (juce::int64 position);

        /** One line per point at or past endSample, naming its line: the render never reaches it. */
        const juce::StringArray& warnings() const   { return pointsPastTheEnd; }

    private:
        struct Change
        {
            juce::int64 sample;
            juce::AudioProcessorParameter* parameter;
            float normalised;
        };

        void addSteps (const AutomationPoint& from, const AutomationPoint& to, juce::AudioProcessorParameter& parameter,
                       double sampleRate, juce::int64 endSample);
        void add (juce::int64 sample, juce::AudioProcessorParameter& parameter, float realValue);

        std::vector<Change> changes;
        size_t next = 0;
        juce::StringArray pointsPastTheEnd;
    };
}
