#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

namespace reelsmear::render
{
    /** Input and output waveforms one above the other on a shared time axis, with the settings
        as a caption. The waveforms are gathered block by block as the lowest and highest
        sample of each pixel column, so a long file never has to sit in memory. */
    class WaveformPlot
    {
    public:
        static constexpr int width = 1200;
        static constexpr int height = 640;            // without automation lanes
        static constexpr int automationHeight = 130;  // added below when there are lanes

        /** totalSamples: the output's length (input and tail), or the most it can be when the
            tail's length is not known beforehand (lengthMayShrink); inputSamples: where the tail starts. */
        WaveformPlot (juce::int64 totalSamples, juce::int64 inputSamples, int numChannels, double sampleRate,
                      bool lengthMayShrink = false);

        /** The output's final length, when it came out shorter than the most it could be. */
        void setTotalSamples (juce::int64 samples);

        /** A parameter's automation, in its own units, drawn under the waveforms. */
        struct Lane
        {
            juce::String name, unit;
            juce::Range<float> range;
            float startValue;                               // before the first point
            std::vector<std::pair<double, float>> points;   // seconds, value
            bool ramp;
        };

        void setAutomation (std::vector<Lane> lanes);

        /** The next block going into the plug-in, then the same block coming out of it. */
        void addInput (const juce::AudioBuffer<float>& block);
        void addOutput (const juce::AudioBuffer<float>& block);

        juce::Image draw (const juce::String& title, const juce::String& caption) const;

    private:
        /** Lowest and highest sample per pixel column and channel. */
        struct Envelope
        {
            Envelope (int channels, int numColumns);
            void add (const juce::AudioBuffer<float>& block, juce::int64 plotLength);

            std::vector<std::vector<juce::Range<float>>> columns;   // [channel][column]
            std::vector<std::vector<bool>> filled;
            juce::int64 position = 0;
        };

        void drawPanel (juce::Graphics& g, juce::Rectangle<int> area, const Envelope& envelope,
                        const juce::String& label) const;
        void drawTimeAxis (juce::Graphics& g, juce::Rectangle<int> area) const;
        void drawAutomation (juce::Graphics& g, juce::Rectangle<int> area) const;
        float xForSample (juce::Rectangle<int> area, double sample) const;

        const juce::int64 maxSamples, inputSamples;
        juce::int64 totalSamples;
        std::vector<Lane> automation;
        const int numChannels;
        const double sampleRate;
        Envelope input, output;
    };
}
