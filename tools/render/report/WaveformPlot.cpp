/*
 * Draws a fixed-size image with an input and an output waveform panel, a time axis and, when lanes
 * are set, an automation panel. Audio arrives block by block through addInput and addOutput. Each
 * call folds the block into an Envelope that keeps a minimum and maximum per channel and column,
 * with the columns laid out over maxSamples. draw then renders both envelopes, so every block
 * should be added before drawing. setTotalSamples can later shorten the span the x axis covers,
 * and xForSample maps every position against that current length.
 */
#include "WaveformPlot.h"

namespace reelsmear::render
{
namespace
{
    constexpr int marginLeft = 64, marginRight = 24;
    constexpr int titleTop = 12, titleHeight = 30, captionHeight = 24;
    // Panels stack downwards: input from 88 to 318, output from 348 to 578, and the time axis from
    // 578 to 602.
    constexpr int firstPanelTop = 88, panelHeight = 230, panelGap = 30;
    constexpr int timeAxisHeight = 24;
    constexpr int plotColumns = WaveformPlot::width - marginLeft - marginRight;
    constexpr float titleFontSize = 22.0f, captionFontSize = 15.0f, labelFontSize = 13.0f;
    constexpr int maxTimeTicks = 12;
    // Kept in ascending order, because drawTimeAxis takes the first step that gives at most
    // maxTimeTicks intervals.
    constexpr double tickStepsSeconds[] { 0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 30, 60, 120, 300, 600, 1200 };
    constexpr float gridLevels[] { -1.0f, -0.5f, 0.0f, 0.5f, 1.0f };
    constexpr int columnsPerPixelWhenLengthUnknown = 64;   // so that a shorter final length still fills the width
    constexpr int automationGap = 34;

    namespace palette
    {
        const juce::Colour background { 0xff121418 };
        const juce::Colour panel { 0xff1b1e24 };
        const juce::Colour grid { 0xff2c313a };
        const juce::Colour text { 0xffd8dce4 };
        const juce::Colour dimText { 0xff8a909c };
        const juce::Colour tailMarker { 0xff6b7280 };
        const juce::Colour channels[] { juce::Colour { 0xff4fc3c9 }, juce::Colour { 0xfff0a24b } };
        const juce::Colour lanes[] { juce::Colour { 0xffb48ee8 }, juce::Colour { 0xff7fd67f }, juce::Colour { 0xffe8738a } };
    }

    constexpr const char* channelNames[] { "left", "right" };

    juce::Font font (float size, int style = juce::Font::plain)
    {
        return juce::Font (juce::Font::getDefaultSansSerifFontName(), size, style);
    }

    // Whole values print with no decimals and others with one, so 2 gives "2 s" and 0.5 gives "0.5
    // s".
    juce::String secondsText (double seconds)
    {
        return (seconds == std::floor (seconds) ? juce::String ((int) seconds) : juce::String (seconds, 1)) + " s";
    }
}

WaveformPlot::Envelope::Envelope (int channels, int numColumns)
    : columns ((size_t) channels, std::vector<juce::Range<float>> ((size_t) numColumns)),
      filled ((size_t) channels, std::vector<bool> ((size_t) numColumns, false))
{
}

void WaveformPlot::Envelope::add (const juce::AudioBuffer<float>& block, juce::int64 plotLength)
{
    // Every channel shares one column count, so the first channel's size stands for all of them.
    const auto numColumns = (juce::int64) columns.front().size();

    for (size_t c = 0; c < columns.size(); ++c)
    {
        const auto* samples = block.getReadPointer ((int) c);

        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            // Maps the absolute sample index in proportion to plotLength and clamps it to the last
            // column. With plotLength 44100 and 1112 columns, sample 22050 lands in column 556.
            const auto column = (size_t) std::min (numColumns - 1, (position + i) * numColumns / plotLength);
            auto& range = columns[c][column];
            // A column's first sample sets a zero-width range, and each later sample widens it.
            range = filled[c][column] ? range.getUnionWith (samples[i]) : juce::Range<float> (samples[i], samples[i]);
            filled[c][column] = true;
        }
    }

    position += block.getNumSamples();
}

// maxSamples is at least 1, so the column mapping and xForSample never divide by zero. With
// lengthMayShrink there are 1112 * 64 columns, so a final length down to a sixty-fourth of the
// maximum still gives one column per pixel.
WaveformPlot::WaveformPlot (juce::int64 total, juce::int64 inputLength, int channels, double rate, bool lengthMayShrink)
    : maxSamples (std::max<juce::int64> (total, 1)),
      inputSamples (inputLength),
      totalSamples (maxSamples),
      numChannels (channels),
      sampleRate (rate),
      input (channels, plotColumns * (lengthMayShrink ? columnsPerPixelWhenLengthUnknown : 1)),
      output (channels, plotColumns * (lengthMayShrink ? columnsPerPixelWhenLengthUnknown : 1))
{
}

void WaveformPlot::setTotalSamples (juce::int64 samples)
{
    // The upper bound is checked only by a debug assertion. The stored value has a floor of 1.
    jassert (samples <= maxSamples);
    totalSamples = std::max<juce::int64> (samples, 1);
}

void WaveformPlot::setAutomation (std::vector<Lane> lanes)
{
    automation = std::move (lanes);
}

// Both envelopes lay out their columns over maxSamples rather than the current total, so a later
// setTotalSamples only stretches what was gathered.
void WaveformPlot::addInput (const juce::AudioBuffer<float>& block)    { input.add (block, maxSamples); }
void WaveformPlot::addOutput (const juce::AudioBuffer<float>& block)   { output.add (block, maxSamples); }

juce::Image WaveformPlot::draw (const juce::String& title, const juce::String& caption) const
{
    juce::Image image (juce::Image::ARGB, width, height + (automation.empty() ? 0 : automationHeight), true);
    juce::Graphics g (image);
    g.fillAll (palette::background);

    g.setColour (palette::text);
    g.setFont (font (titleFontSize, juce::Font::bold));
    g.drawText (title, marginLeft, titleTop, plotColumns, titleHeight, juce::Justification::centredLeft);
    g.setColour (palette::dimText);
    g.setFont (font (captionFontSize));
    g.drawText (caption, marginLeft, titleTop + titleHeight, plotColumns, captionHeight, juce::Justification::centredLeft);

    const juce::Rectangle<int> inputArea (marginLeft, firstPanelTop, plotColumns, panelHeight);
    const auto outputArea = inputArea.translated (0, panelHeight + panelGap);
    drawPanel (g, inputArea, input, "Input");
    drawPanel (g, outputArea, output, "Output");
    drawTimeAxis (g, outputArea.withY (outputArea.getBottom()).withHeight (timeAxisHeight));

    // The automation panel starts automationGap below the output panel, clearing the time axis.
    // Its height, 130 - 34 + 15 = 111, ends it at 723 in the 770-pixel image.
    if (! automation.empty())
        drawAutomation (g, outputArea.withY (outputArea.getBottom() + automationGap)
                                     .withHeight (automationHeight - automationGap + panelGap / 2));

    return image;
}

float WaveformPlot::xForSample (juce::Rectangle<int> area, double sample) const
{
    // Positions are proportional to totalSamples, so a sample at totalSamples lands on the right
    // edge.
    return (float) area.getX() + (float) (sample / (double) totalSamples) * (float) area.getWidth();
}

void WaveformPlot::drawPanel (juce::Graphics& g, juce::Rectangle<int> area, const Envelope& envelope,
                              const juce::String& label) const
{
    g.setColour (palette::panel);
    g.fillRect (area);

    const auto yFor = [area] (float level)
    {
        // Level 1 maps to the top edge, -1 to the bottom and 0 to the centre, with other levels
        // clamped.
        return (float) area.getCentreY() - juce::jlimit (-1.0f, 1.0f, level) * (float) area.getHeight() * 0.5f;
    };

    g.setFont (font (labelFontSize));

    for (auto level : gridLevels)
    {
        g.setColour (palette::grid);
        // yFor(-1) is the bottom coordinate, one past the area's last row, so the line is pulled
        // up one pixel.
        g.drawHorizontalLine (juce::jmin (area.getBottom() - 1, (int) yFor (level)), (float) area.getX(), (float) area.getRight());
        g.setColour (palette::dimText);
        // Labels are right-aligned in the left margin and centred on their line.
        g.drawText (juce::String (level, level == std::floor (level) ? 0 : 1), 0, (int) yFor (level) - 8,
                    marginLeft - 8, 16, juce::Justification::centredRight);
    }

    // The tail marker shows only when the output runs past the input's end.
    if (inputSamples < totalSamples)
    {
        const auto x = xForSample (area, (double) inputSamples);
        const float dashes[] { 4.0f, 4.0f };
        g.setColour (palette::tailMarker);
        g.drawDashedLine ({ x, (float) area.getY(), x, (float) area.getBottom() }, dashes, 2);
        g.drawText ("tail", (int) x + 6, area.getY() + 4, 60, 16, juce::Justification::centredLeft);
    }

    for (int c = 0; c < numChannels; ++c)
    {
        // With two channels each is drawn at 75% opacity, so the overlap stays visible.
        g.setColour (palette::channels[c].withAlpha (numChannels > 1 ? 0.75f : 1.0f));

        const auto numColumns = envelope.columns[(size_t) c].size();

        for (size_t column = 0; column < numColumns; ++column)
        {
            if (! envelope.filled[(size_t) c][column])
                continue;

            const auto range = envelope.columns[(size_t) c][column];
            const auto top = yFor (range.getEnd());
            // Inverts the mapping in Envelope::add to find the column's first sample, then floors
            // the result to a pixel. The tiny offset keeps exact pixel boundaries from rounding
            // one pixel to the left.
            const auto x = std::floor (xForSample (area, (double) column * (double) maxSamples / (double) numColumns) + 0.001f);
            g.fillRect (x, top, 1.0f, juce::jmax (1.0f, yFor (range.getStart()) - top));
        }
    }

    g.setColour (palette::text);
    g.setFont (font (captionFontSize, juce::Font::bold));
    g.drawText (label, area.reduced (10, 6), juce::Justification::topLeft);

    if (numChannels > 1)
    {
        g.setFont (font (labelFontSize));

        for (int c = 0; c < numChannels; ++c)
        {
            g.setColour (palette::channels[c]);
            g.drawText (channelNames[c], area.getRight() - 110 + c * 50, area.getY() + 6, 46, 16, juce::Justification::centredRight);
        }
    }
}

void WaveformPlot::drawAutomation (juce::Graphics& g, juce::Rectangle<int> area) const
{
    g.setColour (palette::panel);
    g.fillRect (area);
    g.setColour (palette::text);
    g.setFont (font (captionFontSize, juce::Font::bold));
    g.drawText ("Automation", area.reduced (10, 6), juce::Justification::topLeft);

    // The top 28 pixels hold the title, and 8 pixels stay clear above and below the curves.
    const auto plotArea = area.withTrimmedTop (28).reduced (0, 8).toFloat();
    const auto endSeconds = (double) totalSamples / sampleRate;
    int labelX = area.getX() + 130;

    for (size_t i = 0; i < automation.size(); ++i)
    {
        const auto& lane = automation[i];
        const auto colour = palette::lanes[i % std::size (palette::lanes)];
        const auto yFor = [&] (float value)
        {
            // An empty range puts the lane at mid-height. Otherwise the range's start maps to the
            // bottom and its end to the top, clamped.
            const auto proportion = lane.range.isEmpty() ? 0.5f : (value - lane.range.getStart()) / lane.range.getLength();
            return plotArea.getBottom() - juce::jlimit (0.0f, 1.0f, proportion) * plotArea.getHeight();
        };
        // Times past the end clamp to it, so any later points stack at the right edge.
        const auto xFor = [&] (double seconds) { return xForSample (area, std::min (seconds, endSeconds) * sampleRate); };

        // Steps hold a value until the next point; ramps draw straight lines between points.
        juce::Path path;
        path.startNewSubPath ((float) area.getX(), yFor (lane.startValue));
        auto previous = lane.startValue;
        auto first = true;

        for (const auto& [seconds, value] : lane.points)
        {
            // Before its first point a parameter holds its setting, so that point is a step.
            if (! lane.ramp || first)
                path.lineTo (xFor (seconds), yFor (previous));

            // A step first runs level at the previous value, then jumps here. A ramp goes straight
            // from the previous point.
            path.lineTo (xFor (seconds), yFor (value));
            previous = value;
            first = false;
        }

        path.lineTo ((float) area.getRight(), yFor (previous));
        g.setColour (colour);
        g.strokePath (path, juce::PathStrokeType (2.0f));

        const auto label = lane.name + " " + juce::String (lane.range.getStart()) + " to "
                         + juce::String (lane.range.getEnd()) + " " + lane.unit;
        g.setFont (font (labelFontSize));
        g.drawText (label, labelX, area.getY() + 6, 220, 16, juce::Justification::centredLeft);
        labelX += 230;
    }
}

void WaveformPlot::drawTimeAxis (juce::Graphics& g, juce::Rectangle<int> area) const
{
    const auto totalSeconds = (double) totalSamples / sampleRate;
    // The largest step is the fallback when no step gives 12 or fewer intervals.
    auto step = tickStepsSeconds[std::size (tickStepsSeconds) - 1];

    for (auto candidate : tickStepsSeconds)
    {
        // For 10 seconds, 0.1, 0.2 and 0.5 give 100, 50 and 20 intervals, so 1 is chosen and the
        // ticks run from 0 to 10.
        if (totalSeconds / candidate <= maxTimeTicks)
        {
            step = candidate;
            break;
        }
    }

    g.setFont (font (labelFontSize));
    g.setColour (palette::dimText);

    for (int tick = 0; tick * step <= totalSeconds; ++tick)
    {
        const auto seconds = tick * step;
        const auto x = (int) xForSample (area, seconds * sampleRate);
        g.drawVerticalLine (x, (float) area.getY(), (float) area.getY() + 5.0f);
        g.drawText (secondsText (seconds), x - 40, area.getY() + 6, 80, 16, juce::Justification::centred);
    }
}
}
