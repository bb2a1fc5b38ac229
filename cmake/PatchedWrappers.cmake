# Builds parts of JUCE from copies of its sources with the patches in cmake/patches applied: the
# plug-in wrappers, and the LV2 hosting that the tools and tests load the plug-in through. Each
# patch's header says why. The installed framework stays untouched.
find_program(PATCH_PROGRAM patch REQUIRED)

# Copies one source of a JUCE module into the build tree with the patches applied in the order
# given, and the module's unity file beside it: that copy includes the patched source in place of
# the original, and finds the rest of the module once its folders are on its include path.
# source and unity are relative to the module's folder; sets <patchedUnity> to the copy's path.
function(reelsmear_patched_copy module source unity patchedUnity)
    set(originalModule "${JUCE_MODULES_DIR}/${module}")
    set(patchedModule "${CMAKE_BINARY_DIR}/patched-juce/${module}")
    get_filename_component(sourceDir "${source}" DIRECTORY)

    file(MAKE_DIRECTORY "${patchedModule}/${sourceDir}")
    file(COPY_FILE "${originalModule}/${source}" "${patchedModule}/${source}.new")

    foreach(patchFile IN LISTS ARGN)
        set(frameworkPatch "${CMAKE_CURRENT_SOURCE_DIR}/cmake/patches/${patchFile}")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${frameworkPatch}")

        execute_process(
            COMMAND "${PATCH_PROGRAM}" --silent --force --no-backup-if-mismatch
                    "${patchedModule}/${source}.new" "${frameworkPatch}"
            RESULT_VARIABLE patchResult)

        if(NOT patchResult EQUAL 0)
            message(FATAL_ERROR "${frameworkPatch} does not apply to ${originalModule}/${source}")
        endif()
    endforeach()

    # Only a changed result touches the copy, so that reconfiguring does not rebuild the module.
    file(COPY_FILE "${patchedModule}/${source}.new" "${patchedModule}/${source}" ONLY_IF_DIFFERENT)
    file(REMOVE "${patchedModule}/${source}.new")
    file(COPY_FILE "${originalModule}/${unity}" "${patchedModule}/${unity}" ONLY_IF_DIFFERENT)
    set(${patchedUnity} "${patchedModule}/${unity}" PARENT_SCOPE)
endfunction()

# format: VST3 or LV2; source: the patched file, relative to juce_audio_plugin_client; then the
# patches, applied in the order given.
function(reelsmear_patch_wrapper format source)
    set(wrapperModule "${JUCE_MODULES_DIR}/juce_audio_plugin_client")
    set(wrapperUnity "${wrapperModule}/juce_audio_plugin_client_${format}.cpp")
    get_filename_component(sourceDir "${source}" DIRECTORY)
    reelsmear_patched_copy(juce_audio_plugin_client "${source}" juce_audio_plugin_client_${format}.cpp patchedUnity ${ARGN})

    # The wrapper target compiles the copy in place of the original.
    get_target_property(wrapperSources juce_audio_plugin_client_${format} INTERFACE_SOURCES)
    list(FIND wrapperSources "${wrapperUnity}" unityIndex)

    if(unityIndex LESS 0)
        message(FATAL_ERROR "JUCE's ${format} wrapper target does not list ${wrapperUnity}")
    endif()

    list(REMOVE_AT wrapperSources ${unityIndex})
    list(APPEND wrapperSources "${patchedUnity}")
    set_target_properties(juce_audio_plugin_client_${format} PROPERTIES INTERFACE_SOURCES "${wrapperSources}")

    set(REELSMEAR_PATCHED_${format}_UNITY "${patchedUnity}" PARENT_SCOPE)

    # The wrapper includes its neighbours as "../utility/…": let them resolve in the framework.
    set_source_files_properties("${patchedUnity}"
        TARGET_DIRECTORY REELSMEAR_${format}
        PROPERTIES INCLUDE_DIRECTORIES "${wrapperModule}/${sourceDir}")
endfunction()

# host: the target that hosts plug-ins and writes audio files; module: the JUCE module it takes
# patched (its unity file is <module>.cpp); source: the patched file, relative to the module; then
# the patches. Only that target compiles the patched module: the plug-in keeps the framework's
# own. Sets REELSMEAR_PATCHED_<module>_UNITY.
function(reelsmear_patch_host_module host module source)
    set(originalModule "${JUCE_MODULES_DIR}/${module}")
    set(originalUnity "${originalModule}/${module}.cpp")
    get_filename_component(sourceDir "${source}" DIRECTORY)
    reelsmear_patched_copy(${module} "${source}" ${module}.cpp patchedUnity ${ARGN})

    get_target_property(moduleSources ${module} INTERFACE_SOURCES)
    list(FIND moduleSources "${originalUnity}" unityIndex)

    if(unityIndex LESS 0)
        message(FATAL_ERROR "JUCE's ${module} target does not list ${originalUnity}")
    endif()

    # Each target that takes the module picks its copy by this property of its own.
    list(REMOVE_AT moduleSources ${unityIndex})
    list(APPEND moduleSources "$<IF:$<BOOL:$<TARGET_PROPERTY:REELSMEAR_PATCHED_HOSTING>>,${patchedUnity},${originalUnity}>")
    set_target_properties(${module} PROPERTIES INTERFACE_SOURCES "${moduleSources}")
    set_target_properties(${host} PROPERTIES REELSMEAR_PATCHED_HOSTING ON)

    # The unity file includes the module's header and the patched source its neighbours by bare
    # name: let them resolve in the framework.
    set_source_files_properties("${patchedUnity}"
        TARGET_DIRECTORY ${host}
        PROPERTIES INCLUDE_DIRECTORIES "${originalModule};${originalModule}/${sourceDir}")
    set(REELSMEAR_PATCHED_${module}_UNITY "${patchedUnity}" PARENT_SCOPE)
endfunction()

reelsmear_patch_wrapper(VST3 VST3/juce_VST3_Wrapper.cpp juce-7.0.5-vst3-private-state.patch juce-7.0.5-vst3-compatibility-class.patch)
# The compatibility class's interface is declared once, beside the plug-in, for the wrapper and
# the hosts that read it alike.
set_property(SOURCE "${REELSMEAR_PATCHED_VST3_UNITY}" TARGET_DIRECTORY REELSMEAR_VST3
    APPEND PROPERTY INCLUDE_DIRECTORIES "${CMAKE_CURRENT_SOURCE_DIR}/plugin")
reelsmear_patch_wrapper(LV2 LV2/juce_LV2_Client.cpp juce-7.0.5-lv2-turtle.patch juce-7.0.5-lv2-parameter-reports.patch)

# JUCE's LV2 wrapper reads the host's time position as "atom + 1" also for a key the host leaves
# out, a null atom it then never reads through. With recovery off no suppression can stop that
# report from ending the process, so that one check is left out of the wrapper's unit; everything
# else stays checked.
if(REELSMEAR_SANITIZERS MATCHES "undefined")
    set_source_files_properties("${REELSMEAR_PATCHED_LV2_UNITY}"
        TARGET_DIRECTORY REELSMEAR_LV2 PROPERTIES COMPILE_OPTIONS -fno-sanitize=pointer-overflow)
endif()
