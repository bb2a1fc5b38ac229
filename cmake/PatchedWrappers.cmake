# Builds the plug-in wrappers from copies of JUCE's sources with the patches in cmake/patches
# applied; each patch's header says why. The installed framework stays untouched.
find_program(PATCH_PROGRAM patch REQUIRED)

# format: VST3 or LV2; source: the patched file, relative to juce_audio_plugin_client; then the
# patches, applied in the order given.
function(reelsmear_patch_wrapper format source)
    set(wrapperModule "${JUCE_MODULES_DIR}/juce_audio_plugin_client")
    set(wrapperUnity "${wrapperModule}/juce_audio_plugin_client_${format}.cpp")
    set(patchedModule "${CMAKE_BINARY_DIR}/patched-juce/juce_audio_plugin_client")
    get_filename_component(sourceDir "${source}" DIRECTORY)

    file(MAKE_DIRECTORY "${patchedModule}/${sourceDir}")
    file(COPY_FILE "${wrapperModule}/${source}" "${patchedModule}/${source}.new")

    foreach(patchFile IN LISTS ARGN)
        set(wrapperPatch "${CMAKE_CURRENT_SOURCE_DIR}/cmake/patches/${patchFile}")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${wrapperPatch}")

        execute_process(
            COMMAND "${PATCH_PROGRAM}" --silent --force --no-backup-if-mismatch
                    "${patchedModule}/${source}.new" "${wrapperPatch}"
            RESULT_VARIABLE patchResult)

        if(NOT patchResult EQUAL 0)
            message(FATAL_ERROR "${wrapperPatch} does not apply to ${wrapperModule}/${source}")
        endif()
    endforeach()

    # Only a changed result touches the copy, so that reconfiguring does not rebuild the wrapper.
    file(COPY_FILE "${patchedModule}/${source}.new" "${patchedModule}/${source}" ONLY_IF_DIFFERENT)
    file(REMOVE "${patchedModule}/${source}.new")
    file(COPY_FILE "${wrapperUnity}" "${patchedModule}/juce_audio_plugin_client_${format}.cpp" ONLY_IF_DIFFERENT)

    # The wrapper target compiles the copy in place of the original.
    get_target_property(wrapperSources juce_audio_plugin_client_${format} INTERFACE_SOURCES)
    list(FIND wrapperSources "${wrapperUnity}" unityIndex)

    if(unityIndex LESS 0)
        message(FATAL_ERROR "JUCE's ${format} wrapper target does not list ${wrapperUnity}")
    endif()

    list(REMOVE_AT wrapperSources ${unityIndex})
    list(APPEND wrapperSources "${patchedModule}/juce_audio_plugin_client_${format}.cpp")
    set_target_properties(juce_audio_plugin_client_${format} PROPERTIES INTERFACE_SOURCES "${wrapperSources}")

    # The wrapper includes its neighbours as "../utility/…": let them resolve in the framework.
    set_source_files_properties("${patchedModule}/juce_audio_plugin_client_${format}.cpp"
        TARGET_DIRECTORY REELSMEAR_${format}
        PROPERTIES INCLUDE_DIRECTORIES "${wrapperModule}/${sourceDir}")
endfunction()

reelsmear_patch_wrapper(VST3 VST3/juce_VST3_Wrapper.cpp juce-7.0.5-vst3-private-state.patch)
reelsmear_patch_wrapper(LV2 LV2/juce_LV2_Client.cpp juce-7.0.5-lv2-turtle.patch juce-7.0.5-lv2-parameter-reports.patch)
