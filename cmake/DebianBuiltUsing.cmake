# Run by CPack after it has built the .deb (CPACK_POST_BUILD_SCRIPTS): adds the Built-Using field,
# which Debian asks of binaries that compile in sources from another package (here JUCE's
# modules) and which CPack cannot write itself. The package is unpacked, its control file
# extended and the package built again with the same contents.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(NOT package MATCHES "\\.deb$")
        continue()
    endif()

    set(tree "${package}.tree")
    file(REMOVE_RECURSE "${tree}")
    execute_process(COMMAND dpkg-deb --raw-extract "${package}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)

    file(READ "${tree}/DEBIAN/control" control)
    string(REGEX REPLACE "\nBuilt-Using: [^\n]*" "" control "${control}")
    string(REGEX REPLACE "\n+$" "" control "${control}")
    file(WRITE "${tree}/DEBIAN/control" "${control}\nBuilt-Using: ${CPACK_DEBIAN_PACKAGE_BUILT_USING}\n")

    execute_process(COMMAND dpkg-deb --root-owner-group --build "${tree}" "${package}"
                    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE "${tree}")
endforeach()
