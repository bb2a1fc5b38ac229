# The hosting side: JUCE built with VST3 and LV2 hosting and audio-file support, plus our helpers
# for loading the built bundles as a DAW does. Host-level tests and command-line tools link it.
find_package(PkgConfig REQUIRED)
# Debian builds JUCE's FLAC and Ogg Vorbis code against the system libraries.
pkg_check_modules(AUDIO_CODECS REQUIRED IMPORTED_TARGET flac vorbisenc vorbisfile vorbis ogg)

add_library(ReelsmearHost STATIC host/PluginHost.cpp host/LilvChatter.cpp host/VstPresetFile.cpp host/BuiltBundles.cpp)

# An LV2 bundle named by its path plays in place of any installed copy of the same plug-in.
reelsmear_patch_host_module(ReelsmearHost juce_audio_processors format_types/juce_LV2PluginFormat.cpp
                            juce-7.0.5-lv2-named-bundle.patch)
# A 32-bit float WAV file's format chunk holds cbSize, as readers expect of a float file.
reelsmear_patch_host_module(ReelsmearHost juce_audio_formats codecs/juce_WavAudioFormat.cpp
                            juce-7.0.5-wav-float-format-chunk.patch)

target_compile_definitions(ReelsmearHost
    PUBLIC
        JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
        JUCE_STANDALONE_APPLICATION=1
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_LV2=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_USE_FLAC=1
        JUCE_USE_OGGVORBIS=1
        $<IF:$<CONFIG:Debug>,DEBUG=1 _DEBUG=1,NDEBUG=1 _NDEBUG=1>)

# The build tree's bundle paths go into one unit of their own, which only what calls builtBundle()
# (the tests) pulls out of the library: the tools are installed, and an absolute path of the
# machine that built them would mean nothing on another.
set_property(SOURCE host/BuiltBundles.cpp TARGET_DIRECTORY ReelsmearHost APPEND PROPERTY COMPILE_DEFINITIONS
    REELSMEAR_BUILT_BUNDLE="$<GENEX_EVAL:$<TARGET_PROPERTY:REELSMEAR_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>"
    REELSMEAR_BUILT_LV2_BUNDLE="$<GENEX_EVAL:$<TARGET_PROPERTY:REELSMEAR_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>")

target_include_directories(ReelsmearHost
    PUBLIC
        "${CMAKE_CURRENT_SOURCE_DIR}/host"
    PRIVATE
        "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK")

target_link_libraries(ReelsmearHost
    PRIVATE
        juce::juce_audio_utils
        juce::juce_audio_formats
        PkgConfig::AUDIO_CODECS
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS
    PUBLIC
        juce::juce_recommended_config_flags
        ${CMAKE_DL_LIBS})

reelsmear_enable_warnings(ReelsmearHost)

# The tests and tools that load the bundle must find it freshly built.
add_dependencies(ReelsmearHost REELSMEAR_VST3 REELSMEAR_LV2)

# clang's function-type check reports calls that are sound on every ABI we build for but that
# C++ types tell apart, and with recovery off no suppression can silence it. JUCE's LV2 hosting
# makes two kinds: the C libraries it carries (serd, sord, sratom, lilv), compiled as C++, call
# their callbacks through a void* handle, and the host calls the plug-in's lv2ui_descriptor
# through a type without the const that the framework's own client declares. That one check is
# left out of those two units; everything else stays checked.
if(REELSMEAR_SANITIZERS MATCHES "undefined")
    foreach(unit juce_audio_processors.cpp juce_audio_processors_lv2_libs.cpp)
        set_source_files_properties("${JUCE_MODULES_DIR}/juce_audio_processors/${unit}"
            TARGET_DIRECTORY ReelsmearHost PROPERTIES COMPILE_OPTIONS -fno-sanitize=function)
    endforeach()

    set_source_files_properties("${REELSMEAR_PATCHED_juce_audio_processors_UNITY}"
        TARGET_DIRECTORY ReelsmearHost PROPERTIES COMPILE_OPTIONS -fno-sanitize=function)
endif()
