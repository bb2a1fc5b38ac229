# Builds the VST3 wrapper from a copy of JUCE's source with the patches in cmake/patches applied;
# each patch's header says why. The installed framework stays untouched.
find_program(PATCH_PROGRAM patch REQUIRED)

set(wrapperModule "${JUCE_MODULES_DIR}/juce_audio_plugin_client")
set(wrapperUnity "${wrapperModule}/juce_audio_plugin_client_VST3.cpp")
set(wrapperPatch "${CMAKE_CURRENT_SOURCE_DIR}/cmake/patches/juce-7.0.5-vst3-private-state.patch")
set(patchedModule "${CMAKE_BINARY_DIR}/patched-juce/juce_audio_plugin_client")

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${wrapperPatch}")
file(MAKE_DIRECTORY "${patchedModule}/VST3")

execute_process(
    COMMAND "${PATCH_PROGRAM}" --silent --force
            -o "${patchedModule}/VST3/juce_VST3_Wrapper.cpp.new"
            "${wrapperModule}/VST3/juce_VST3_Wrapper.cpp" "${wrapperPatch}"
    RESULT_VARIABLE patchResult)

if(NOT patchResult EQUAL 0)
    message(FATAL_ERROR "${wrapperPatch} does not apply to ${wrapperModule}/VST3/juce_VST3_Wrapper.cpp")
endif()

# Only a changed result touches the copy, so that reconfiguring does not rebuild the wrapper.
file(COPY_FILE "${patchedModule}/VST3/juce_VST3_Wrapper.cpp.new" "${patchedModule}/VST3/juce_VST3_Wrapper.cpp"
     ONLY_IF_DIFFERENT)
file(REMOVE "${patchedModule}/VST3/juce_VST3_Wrapper.cpp.new")
file(COPY_FILE "${wrapperUnity}" "${patchedModule}/juce_audio_plugin_client_VST3.cpp" ONLY_IF_DIFFERENT)

# The VST3 wrapper target compiles the copy in place of the original.
get_target_property(wrapperSources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
list(FIND wrapperSources "${wrapperUnity}" unityIndex)

if(unityIndex LESS 0)
    message(FATAL_ERROR "JUCE's VST3 wrapper target does not list ${wrapperUnity}")
endif()

list(REMOVE_AT wrapperSources ${unityIndex})
list(APPEND wrapperSources "${patchedModule}/juce_audio_plugin_client_VST3.cpp")
set_target_properties(juce_audio_plugin_client_VST3 PROPERTIES INTERFACE_SOURCES "${wrapperSources}")

# The wrapper includes its neighbours as "../utility/…": let them resolve in the framework.
set_source_files_properties("${patchedModule}/juce_audio_plugin_client_VST3.cpp"
    TARGET_DIRECTORY REELSMEAR_VST3
    PROPERTIES INCLUDE_DIRECTORIES "${wrapperModule}/VST3")
