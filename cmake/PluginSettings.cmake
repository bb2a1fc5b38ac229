# Framework switches and compiler flags of the plug-in's shared code target.
target_compile_definitions(REELSMEAR
    PUBLIC
        # 7.0.5 defaults this to 1, which would change the class IDs and the state header.
        JUCE_VST3_CAN_REPLACE_VST2=0
        # Debian's 7.0.5 defines the URI as the plug-in's name before it reads the one given to
        # juce_add_plugin, which would make the Turtle files and the binary say <REELSMEAR>.
        JucePlugin_LV2URI="$<TARGET_PROPERTY:REELSMEAR,JUCE_LV2URI>"
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0)

target_link_libraries(REELSMEAR
    PRIVATE
        juce::juce_audio_processors
    PUBLIC
        juce::juce_recommended_config_flags)

# The engine's arithmetic is specified operation by operation: no fused multiply-add.
target_compile_options(REELSMEAR PUBLIC -ffp-contract=off)
# Floating-point exceptions are never trapped, so the compiler may turn a select between two
# float values into vector code; the results are the same.
target_compile_options(REELSMEAR PUBLIC -fno-trapping-math)

reelsmear_enable_warnings(REELSMEAR)
