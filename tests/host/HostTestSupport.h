#pragma once

#include "PluginHost.h"

#include <gtest/gtest.h>

/** A fresh instance of the built bundle per test, as a host creates one per track. */
struct HostedPlugin : public ::testing::Test
{
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;

    void SetUp() override;
    void TearDown() override;

    /** The hosted parameter whose name is given, or null. */
    juce::AudioProcessorParameter* parameter (const juce::String& name) const;

    /** Sets a hosted parameter from a value in its own units (percent, milliseconds). */
    void setReal (const juce::String& name, float value) const;

    /** Runs one block through the plug-in, as the host's audio thread would. */
    void process (juce::AudioBuffer<float>& buffer) const;

    /** A hosted parameter's current value in its own units, read back from the host's text. */
    float realValue (const juce::String& name) const;

    /** Runs one silent block, as a playing host does between edits: an LV2 plug-in tells the
        host about parameters that a state or preset changed only from its audio callback. */
    void runSilentBlock();

    /** The bundle that SetUp loads. */
    juce::File hostedBundle = reelsmear::host::builtBundle();
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    bool prepared = false;
};

/** The same checks through every format the plug-in is built as; the parameter names the format. */
struct HostedInFormat : public HostedPlugin, public ::testing::WithParamInterface<const char*>
{
    void SetUp() override;

    static std::string formatName (const ::testing::TestParamInfo<const char*>& format) { return format.param; }
};

/** Instantiates a suite of HostedInFormat tests once per format, named after the format. */
#define REELSMEAR_TEST_EACH_FORMAT(suite) \
    INSTANTIATE_TEST_SUITE_P (Formats, suite, ::testing::Values ("VST3", "LV2"), HostedInFormat::formatName)
