# Sanitizer builds (see the asan, fuzz and tsan presets): REELSMEAR_SANITIZERS is the list given
# to clang's -fsanitize, applied to everything the build compiles, the framework included.
set(REELSMEAR_SANITIZERS "" CACHE STRING "Comma-separated list for -fsanitize, empty for none")

if(REELSMEAR_SANITIZERS)
    add_compile_options(-fsanitize=${REELSMEAR_SANITIZERS} -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${REELSMEAR_SANITIZERS})
endif()

# Called once the plug-in's targets exist. The sanitizer runtime lives in the executable that
# loads the bundle, so the bundle must be allowed to leave its symbols unresolved; JUCE links
# plug-in modules with --no-undefined, which this later option overrides.
function(reelsmear_allow_sanitizer_runtime_from_host target)
    if(REELSMEAR_SANITIZERS)
        target_link_options(${target} PRIVATE -Wl,-z,undefs)
    endif()
endfunction()
