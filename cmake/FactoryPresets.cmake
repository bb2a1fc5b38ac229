# The factory presets, as "name|Warp %|Stretch ms|Feedback %", in the one list that the build
# writes both ways: VST3 preset files through the render tool, and LV2 presets into the bundle.
set(REELSMEAR_FACTORY_PRESETS
    "Slapback|5|95|10"
    "Default|25|300|40"
    "Wide Warble|100|420|45"
    "Dub Echo|20|750|100"
    "Runaway|35|380|120")

# Where the build leaves the VST3 preset files; the install rules take them from here.
set(REELSMEAR_VST3_PRESET_DIR "${CMAKE_BINARY_DIR}/factory-presets")
file(MAKE_DIRECTORY "${REELSMEAR_VST3_PRESET_DIR}")

set(vst3Bundle "$<GENEX_EVAL:$<TARGET_PROPERTY:REELSMEAR_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")
set(vst3PresetFiles "")

foreach(preset IN LISTS REELSMEAR_FACTORY_PRESETS)
    string(REPLACE "|" ";" fields "${preset}")
    list(GET fields 0 name)
    list(GET fields 1 warp)
    list(GET fields 2 stretch)
    list(GET fields 3 feedback)
    set(presetFile "${REELSMEAR_VST3_PRESET_DIR}/${name}.vstpreset")

    # Written by the plug-in itself, loaded through the built bundle as a host loads it.
    add_custom_command(OUTPUT "${presetFile}"
        COMMAND reelsmear-render --plugin "${vst3Bundle}" --quiet --force --save-preset "${presetFile}"
                --warp ${warp} --stretch ${stretch} --feedback ${feedback}
        DEPENDS reelsmear-render REELSMEAR_VST3
        COMMENT "Writing the factory preset ${name}.vstpreset"
        VERBATIM)
    list(APPEND vst3PresetFiles "${presetFile}")
endforeach()

add_custom_target(ReelsmearFactoryPresets ALL DEPENDS ${vst3PresetFiles})

# JUCE's manifest helper rewrites the LV2 bundle's Turtle files after every link; the presets
# go in after it.
add_custom_command(TARGET REELSMEAR_LV2 POST_BUILD
    COMMAND reelsmear-lv2-presets "$<GENEX_EVAL:$<TARGET_PROPERTY:REELSMEAR_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>"
            ${REELSMEAR_FACTORY_PRESETS}
    VERBATIM)
add_dependencies(REELSMEAR_LV2 reelsmear-lv2-presets)
# A changed preset writer relinks the plug-in, which runs the helper and then the writer again.
set_property(TARGET REELSMEAR_LV2 APPEND PROPERTY LINK_DEPENDS "$<TARGET_FILE:reelsmear-lv2-presets>")
