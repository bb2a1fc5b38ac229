# Debian's hardening flags for the release build, which the package ships: fortified libc calls,
# stack protector, format checks, read-only relocations bound at load time, position-independent
# executables. Asked of dpkg-buildflags so that they follow what Debian's own packages get.
# Sanitizer builds keep their own instrumentation, and builds without optimisation cannot
# fortify, so only the Release build takes them.
if(REELSMEAR_SANITIZERS OR NOT CMAKE_BUILD_TYPE STREQUAL "Release")
    return()
endif()

find_program(DPKG_BUILDFLAGS_PROGRAM dpkg-buildflags REQUIRED)

# Only the hardening area: the reproducible area's path mapping and date warnings are not ours
# to take from here.
function(reelsmear_debian_hardening_flags variable result)
    execute_process(
        COMMAND "${CMAKE_COMMAND}" -E env "DEB_BUILD_MAINT_OPTIONS=hardening=+all reproducible=-all qa=-all"
                "${DPKG_BUILDFLAGS_PROGRAM}" --get ${variable}
        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE status)

    if(NOT status EQUAL 0)
        message(FATAL_ERROR "dpkg-buildflags --get ${variable} failed")
    endif()

    # Optimisation and debug information stay the project's choice (-O3 and no -g): the
    # engine's output is tested bit for bit against builds with exactly those.
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-O|^-g")
    list(JOIN flags " " flags)
    set(${result} "${flags}" PARENT_SCOPE)
endfunction()

reelsmear_debian_hardening_flags(CPPFLAGS hardeningPreprocessorFlags)
reelsmear_debian_hardening_flags(CFLAGS hardeningCFlags)
reelsmear_debian_hardening_flags(CXXFLAGS hardeningCxxFlags)
reelsmear_debian_hardening_flags(LDFLAGS hardeningLinkFlags)

# Prepended, so that everything the project and its targets add later comes after them and wins.
set(CMAKE_C_FLAGS "${hardeningPreprocessorFlags} ${hardeningCFlags} ${CMAKE_C_FLAGS}")
set(CMAKE_CXX_FLAGS "${hardeningPreprocessorFlags} ${hardeningCxxFlags} ${CMAKE_CXX_FLAGS}")

foreach(kind EXE SHARED MODULE)
    set(CMAKE_${kind}_LINKER_FLAGS "${hardeningLinkFlags} ${CMAKE_${kind}_LINKER_FLAGS}")
endforeach()

# Executables link as PIE explicitly instead of through the compiler's default.
include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)

message(STATUS "Debian hardening: ${hardeningPreprocessorFlags} ${hardeningCxxFlags} ${hardeningLinkFlags}")
