#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

// JUCE's message manager and leak detector must outlive every test.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
