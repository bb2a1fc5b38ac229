# The Python module's own Debian package, python3-reelsmear, beside the plug-in's: its install rules
# belong to the component "python", which neither the plug-in's package nor a plain install
# includes (cmake --build --preset release --target python-package).
set(REELSMEAR_PYTHON_PACKAGE "${CMAKE_BINARY_DIR}/python3-reelsmear_${PROJECT_VERSION}_${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}.deb")
add_custom_target(python-package
    COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/cmake/build-python-package.sh" "${CMAKE_BINARY_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}"
            "${PROJECT_VERSION}" "${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}" "${CPACK_DEBIAN_PACKAGE_BUILT_USING}"
            "${changelogGz}" "${REELSMEAR_PYTHON_PACKAGE}"
    DEPENDS ReelsmearPython ReelsmearChangelog
    VERBATIM)
