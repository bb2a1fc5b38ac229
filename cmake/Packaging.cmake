# Install rules in the system's layout, and the Debian package that CPack builds from them
# (cmake --build --preset release --target package). README command 1 installs the same files
# into the user's folders.
set(REELSMEAR_VST3_INSTALL_DIR "lib/vst3/REELSMEAR.vst3")
set(REELSMEAR_LV2_INSTALL_DIR "lib/lv2/REELSMEAR.lv2")
set(REELSMEAR_PRESET_INSTALL_DIR "share/vst3/presets/Wexla/REELSMEAR")
set(REELSMEAR_DOC_INSTALL_DIR "share/doc/reelsmear")
# VST3 bundles keep one folder per architecture, named as the processor plus "-linux".
set(REELSMEAR_VST3_ARCHITECTURE_DIR "Contents/${CMAKE_SYSTEM_PROCESSOR}-linux")

# A plug-in module is loaded, never run: readable, not executable.
set(moduleFilePermissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

install(TARGETS REELSMEAR_VST3
    LIBRARY DESTINATION "${REELSMEAR_VST3_INSTALL_DIR}/${REELSMEAR_VST3_ARCHITECTURE_DIR}" PERMISSIONS ${moduleFilePermissions})
install(TARGETS REELSMEAR_LV2
    LIBRARY DESTINATION "${REELSMEAR_LV2_INSTALL_DIR}" PERMISSIONS ${moduleFilePermissions})
install(DIRECTORY "$<GENEX_EVAL:$<TARGET_PROPERTY:REELSMEAR_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>/"
    DESTINATION "${REELSMEAR_LV2_INSTALL_DIR}" FILES_MATCHING PATTERN "*.ttl")
install(TARGETS reelsmear-render RUNTIME DESTINATION bin)
install(DIRECTORY "${REELSMEAR_VST3_PRESET_DIR}/" DESTINATION "${REELSMEAR_PRESET_INSTALL_DIR}")

# Debian keeps a package's copyright file and its compressed changelog beside each other.
set(changelogGz "${CMAKE_BINARY_DIR}/debian/changelog.gz")
add_custom_command(OUTPUT "${changelogGz}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/debian"
    COMMAND gzip -9nc "${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian/changelog" > "${changelogGz}"
    DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian/changelog")
add_custom_target(ReelsmearChangelog ALL DEPENDS "${changelogGz}")
install(FILES cmake/debian/copyright "${changelogGz}" DESTINATION "${REELSMEAR_DOC_INSTALL_DIR}")

# The render tool's manual page (cmake/ManualPages.cmake).
include(cmake/ManualPages.cmake)
reelsmear_manual_page(reelsmear-render reelsmear-render "render audio files through the REELSMEAR tape delay"
    --no-discard-stderr)
include(cmake/LiveInstall.cmake)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME reelsmear)
set(CPACK_PACKAGE_VENDOR Wexla)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tape-style delay audio plug-in (VST3 and LV2) and live program")
set(CPACK_PACKAGE_DESCRIPTION
    "REELSMEAR by Wexla is a tape-style delay: a read head trails the input by\n"
    "the Stretch time (10 to 2000 ms) and wanders under wow, flutter and drift\n"
    "scaled by Warp, and the delayed signal is fed back through a saturator at\n"
    "the Feedback amount (0 to 120 %).\n"
    "\n"
    "The package holds the plug-in as a VST3 bundle and as an LV2 bundle, its\n"
    "five factory presets for VST3 hosts (LV2 hosts find them in the LV2\n"
    "bundle), reelsmear-render, which runs audio files through the plug-in\n"
    "from the command line, and reelsmear, which plays it live: in a window,\n"
    "or as a headless JACK client for effect boxes without a screen.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Wexla <packages@wexla.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# The package's architecture is the binaries', not the build machine's; dpkg-shlibdeps then looks
# up their libraries among those of that architecture (cmake/DebianHostArchitecture.cmake).
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
else()
    message(FATAL_ERROR "No Debian architecture known for the processor ${CMAKE_SYSTEM_PROCESSOR}")
endif()

set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_SOURCE_DIR}/cmake/DebianHostArchitecture.cmake")
set(CPACK_STRIP_FILES ON)

# The JUCE modules compiled into the binaries come from juce-modules-source: Built-Using names
# its source package and the version this build used (Debian Policy 7.8 names source packages
# there, not binary ones).
execute_process(COMMAND dpkg-query "--showformat=\${source:Package} (= \${source:Version})" --show juce-modules-source
    OUTPUT_VARIABLE juceSource OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE juceQueryStatus)

if(NOT juceQueryStatus EQUAL 0 OR juceSource STREQUAL "")
    message(FATAL_ERROR "dpkg-query does not know the installed juce-modules-source")
endif()

set(CPACK_DEBIAN_PACKAGE_BUILT_USING "${juceSource}")
set(CPACK_POST_BUILD_SCRIPTS "${CMAKE_CURRENT_SOURCE_DIR}/cmake/DebianBuiltUsing.cmake")

set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
